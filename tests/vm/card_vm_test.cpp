// The card program on a real kernel: quelnix in a QEMU guest, on real port instructions, against
// recording ISA devices that answer fixed bytes. One boot runs every case: as root, through sudo, as a
// user with the file capability, as a user without it, and the hardware tests themselves. The guest
// reports what /proc shows and what the run left; the host reads the screens and the ports' records.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "messages/program_name.hpp"
#include "ports/hardware_access.hpp"
#include "support/proc_status.hpp"
#include "vm/vm_guest.hpp"

namespace {

namespace fs = std::filesystem;

const std::string quelnix = QUELNIX_BINARY_DIR "/src/quelnix";
const std::string report = QUELNIX_BINARY_DIR "/src/quelnix-report";
const std::string hardwareTests = QUELNIX_BINARY_DIR "/tests/hardware_access_test";
const std::string recordWaitStatus = QUELNIX_BINARY_DIR "/tests/record-wait-status";

// Two cards' worth of recording ports: each port writes every byte it is given to its file and answers
// every read with its readback byte. The high and low result bytes give the code 0x123 at 0x200 and
// 0x456 at 0x300; nothing answers at 0x280, where every read gives 0xFF as on an empty bus.
struct RecordingPort {
    unsigned port;
    unsigned readback;
};
const RecordingPort recordingPorts[] = {{0x200, 0x12}, {0x201, 0x30}, {0x202, 0x00}, {0x203, 0x00},
                                        {0x300, 0x45}, {0x301, 0x60}, {0x302, 0x00}, {0x303, 0x00}};

std::string portName(unsigned port) {
    char name[16];
    std::snprintf(name, sizeof name, "port-%X", port);
    return name;
}

// The guest's script: the host's paths of the programs as shell variables, a few helpers, then the
// cases in order. Each case waits for the host's "go", so that the host can mark where the case's
// port traffic begins.
std::string guestScript() {
    return "quelnix=" + quelnix + "\nreport=" + report + "\nrecord_wait_status=" + recordWaitStatus +
           "\nhardware_tests=" + hardwareTests + "\n" +
           R"sh(stty rows 50 cols 80
export TERM=tmux-256color
ready() { mkdir -p /tmp/$1 && chown bench:bench /tmp/$1 && cd /tmp/$1 && echo "ready $1" > /dev/ttyS1 && read go; }
# The running program's /proc status, once it has created its first log: the prompt is done by then,
# so the ports were granted and the privilege given up.
status_when_running() {
  ( for n in $(seq 600); do [ -e HIST0000.LOG ] && break; sleep 0.05; done
    { echo "BEGIN status $1"; cat /proc/$(pidof quelnix)/status; echo "END status $1"; } > /dev/ttyS1 ) &
}
finish() { echo "exit $1 $2" > /dev/ttyS1; { echo "BEGIN files $1"; stat -c '%u:%g %n' *; echo "END files $1"; } > /dev/ttyS1; }
block() { name=$1; shift; { echo "BEGIN $name"; "$@" 2>&1; echo "END $name"; } > /dev/ttyS1; }

ready root-200; status_when_running root-200; $quelnix; finish root-200 $?
ready sudo-300; status_when_running sudo-300; SUDO_UID=1000 SUDO_GID=1000 SUDO_USER=bench $quelnix; finish sudo-300 $?
# setcap needs a file system with security attributes: /tmp is a tmpfs.
mkdir /tmp/cap && cp $quelnix /tmp/cap/quelnix && setcap cap_sys_rawio+ep /tmp/cap/quelnix
ready capability-280; status_when_running capability-280; su bench -c /tmp/cap/quelnix; finish capability-280 $?
block report-280 $report HIST0000.LOG CH480000.LOG
ready no-capability; before=$(stty -g); su bench -c $quelnix 2> refusal; status=$?; after=$(stty -g)
finish no-capability $status; block refusal cat refusal
[ "$before" = "$after" ] && echo "terminal settings unchanged" > /dev/ttyS1
# The ways out after the grant: a privilege drop that fails, a narrowing the kernel refuses (strace
# makes every ioperm after the grant fail), and an ending signal once the logs hold rows.
ready sudo-nouser; SUDO_UID=4242424 SUDO_GID=4242424 $quelnix 2> ../sudo-nouser.err; finish sudo-nouser $?
block sudo-nouser-line cat ../sudo-nouser.err
ready narrowing-refused
strace -f -qq -o /dev/null -e trace=ioperm -e inject=ioperm:error=EIO:when=2+ $quelnix 2> ../narrowing.err
finish narrowing-refused $?; block narrowing-refused-line cat ../narrowing.err
ready signal-200
( for n in $(seq 1200); do [ -e CH480000.LOG ] && [ $(wc -l < CH480000.LOG) -ge 3 ] && break; sleep 0.05; done
  kill -TERM $(pidof quelnix) ) &
$record_wait_status ../signal-200.status $quelnix; echo "ended signal-200 $(cat ../signal-200.status)" > /dev/ttyS1
finish signal-200 -
block logs-signal-200 sh -c 'for f in HIST0000.LOG CH480000.LOG; do echo "$f $(tail -c 2 $f | od -An -tx1 | tr -d " ")"; done; awk -F"\t" "NR > 1 && NF != 48 { short++ } END { print short + 0, NR - 1 }" CH480000.LOG'
# A jig's plan, unattended (no terminal on its input), through sudo: the plan file is read as bench.
ready plan-300
printf '[plan]\nbase = 0x300\ncard = "SN-1"\n[[plan.monitor]]\nchannel = 2\nrange = "b"\npasses = 1\n[[plan.scan]]\nrange = "i"\nscans = 3\n' > ../jig.toml
SUDO_UID=1000 SUDO_GID=1000 SUDO_USER=bench $quelnix --plan ../jig.toml < /dev/null > /dev/null 2> ../plan.err; finish plan-300 $?
block plan-300-line cat ../plan.err
block plan-300-record cat RUN-HIST0000-CH480000.json
block plan-300-hist awk -F"\t" 'NR > 1 { print $1, $2, $1113 }' HIST0000.LOG
cd /; block hardware-tests $hardware_tests --gtest_color=no
)sh";
}

using testing_support::holdsRawIo;
using testing_support::statusField;

// What the privilege looks like during the monitor, for each way of starting the program.
struct Privilege {
    const char* uid;  // the Uid line: real, effective, saved, file system
    const char* gid;
    const char* groups;  // the Groups line, or null where it does not matter
    bool noCapabilityAtAll;
    const char* logOwner;
};

// One run of the program through the prompt, the monitor and the scan.
struct MonitorCase {
    const char* name;
    const char* typedBase;     // typed at the prompt; empty takes the default
    unsigned base;             // where the run's traffic must go
    const char* codeLine;      // the code list's first line at the end of a pass
    const char* rawBytes;      // the raw-byte readout of each conversion
    const char* scanCode;      // each channel's code in the scan
    const char* scanRangeKey;  // a range key pressed in the scan, or empty
    std::string rangeBytes;    // every byte base+3 must get
    Privilege privilege;
};

class CardProgram : public vm::GuestTest {
protected:
    void SetUp() override {
        vm::GuestTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        for (const auto& [tool, package] :
             {std::pair{"/usr/sbin/setcap", "libcap2-bin"}, std::pair{"/usr/bin/strace", "strace"}})
            ASSERT_TRUE(fs::exists(tool)) << tool << " is missing: install the Debian package " << package;
        ASSERT_TRUE(fs::exists(recordWaitStatus))
            << recordWaitStatus << " is missing: build the record-wait-status target";
    }

    std::string recording(unsigned port) const { return testing_support::readFile(directory / portName(port)); }
    std::map<unsigned, std::size_t> recordingSizes() const {
        std::map<unsigned, std::size_t> sizes;
        for (const RecordingPort& device : recordingPorts) sizes[device.port] = recording(device.port).size();
        return sizes;
    }
};

// The bytes each port got from the case that began when the sizes were `from`.
std::string trafficSince(const std::string& whole, std::size_t from) {
    return whole.substr(std::min(from, whole.size()));
}

// base+2 gets channel 0 at start-up, then 0 to 47 in order in every scan, and nothing else.
std::string channelBytesProblem(const std::string& bytes) {
    if (bytes.empty() || bytes[0] != 0) return "no channel 0 at start-up";
    const std::string scans = bytes.substr(1);
    if (scans.empty() || scans.size() % 48 != 0)
        return std::to_string(scans.size()) + " channel bytes after start-up, not whole scans";
    for (std::size_t i = 0; i < scans.size(); ++i)
        if (static_cast<unsigned char>(scans[i]) != i % 48)
            return "byte " + std::to_string(i + 1) + " is channel " +
                   std::to_string(static_cast<unsigned char>(scans[i]));
    return {};
}

void runMonitorAndScan(vm::Guest& guest, const MonitorCase& c) {
    tmux::Session& screen = guest.screen();
    ASSERT_TRUE(screen.waitForText("Please enter the Base Address", vm::stepTimeout)) << screen.lastScreenText();
    if (*c.typedBase != '\0') screen.type(c.typedBase);
    screen.sendKeys({"Enter"});
    char announcement[64];
    std::snprintf(announcement, sizeof announcement, "Quelnix is at base address %X.", c.base);
    ASSERT_TRUE(screen.waitForTextAt(1, 1, announcement)) << screen.lastScreenText();
    // One pass of 1001 conversions, every one of them the readback code.
    ASSERT_TRUE(screen.waitForTextAt(50, 5, c.codeLine, vm::stepTimeout)) << screen.lastScreenText();
    EXPECT_TRUE(screen.waitForTextAt(30, 40, c.rawBytes)) << screen.lastScreenText();

    const auto status = guest.resultBlock(std::string("status ") + c.name);
    ASSERT_TRUE(status.has_value()) << guest.results();
    const Privilege& p = c.privilege;
    EXPECT_EQ(statusField(*status, "Uid"), p.uid);
    EXPECT_EQ(statusField(*status, "Gid"), p.gid);
    if (p.groups != nullptr) {
        EXPECT_EQ(statusField(*status, "Groups"), p.groups);
    }
    for (const char* set : {"CapEff", "CapPrm", "CapInh", "CapAmb"}) {
        SCOPED_TRACE(set);
        const std::string mask = statusField(*status, set);
        EXPECT_FALSE(holdsRawIo(mask)) << mask;
        if (p.noCapabilityAtAll) {
            EXPECT_EQ(mask, "0000000000000000");
        }
    }
    if (!p.noCapabilityAtAll) {
        EXPECT_FALSE(holdsRawIo(statusField(*status, "CapBnd")));
    }
    EXPECT_EQ(statusField(*status, "NoNewPrivs"), "1");

    screen.sendKeys({"Enter"});
    ASSERT_TRUE(screen.waitForTextAt(1, 48, std::string("ch 47 ") + c.scanCode)) << screen.lastScreenText();
    const std::vector<std::string> rows = screen.rows();
    for (int channel = 0; channel < 48; ++channel) {
        char line[16];
        std::snprintf(line, sizeof line, "ch %02d %s", channel, c.scanCode);
        EXPECT_EQ(rows[static_cast<std::size_t>(channel)].substr(0, 10), line);
    }
    if (*c.scanRangeKey != '\0') {
        screen.type(c.scanRangeKey);
        EXPECT_TRUE(screen.waitForTextAt(40, 11, "Current gain : +10V")) << screen.lastScreenText();
    }
    screen.sendKeys({"Escape"});
    EXPECT_TRUE(guest.waitForResult(std::string("exit ") + c.name + " 0")) << guest.results();
    const auto files = guest.resultBlock(std::string("files ") + c.name);
    ASSERT_TRUE(files.has_value());
    EXPECT_EQ(*files, std::string(p.logOwner) + " CH480000.LOG\n" + p.logOwner + " HIST0000.LOG\n");
}

// The refusal the guest reads back is compared with the line built here, which begins with the name
// that the card program's entry point sets.
class CardProgramName : public ::testing::Environment {
    void SetUp() override { messages::setProgramName("quelnix"); }
};
const ::testing::Environment* const cardProgramName = ::testing::AddGlobalTestEnvironment(new CardProgramName);

TEST_F(CardProgram, RunsOnRealPortInstructionsAndHoldsNoPrivilegeAfterTheGrant) {
    vm::GuestOptions options;
    options.directory = directory;
    options.script = guestScript();
    options.files = {quelnix,
                     report,
                     hardwareTests,
                     recordWaitStatus,
                     "/usr/sbin/setcap",
                     "/usr/bin/strace",
                     "/lib/terminfo/t/tmux-256color"};
    for (const RecordingPort& device : recordingPorts) {
        const std::string id = portName(device.port);
        options.qemuArguments.insert(options.qemuArguments.end(),
                                     {"-chardev", "file,id=" + id + ",path=" + (directory / id).string(), "-device",
                                      "isa-debugcon,iobase=" + std::to_string(device.port) + ",chardev=" + id +
                                          ",readback=" + std::to_string(device.readback)});
    }
    guest = std::make_unique<vm::Guest>(options);

    const MonitorCase monitorCases[] = {
        {"root-200",
         "",
         0x200,
         " 291:   1001 100.00%",
         "+0=12, +1=30",
         "0123",
         "i",
         "\x20\x28",
         {"0\t0\t0\t0", "0\t0\t0\t0", nullptr, false, "0:0"}},
        {"sudo-300",
         "300",
         0x300,
         "1110:   1001 100.00%",
         "+0=45, +1=60",
         "0456",
         "",
         "\x20",
         {"1000\t1000\t1000\t1000", "1000\t1000\t1000\t1000", "20 1000 ", true, "1000:1000"}},
        {"capability-280",
         "280",
         0x280,
         "4095:   1001 100.00%",
         "+0=FF, +1=FF",
         "0FFF",
         "",
         "",
         {"1000\t1000\t1000\t1000", "1000\t1000\t1000\t1000", nullptr, true, "1000:1000"}},
    };
    for (const MonitorCase& c : monitorCases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(guest->waitForResult(std::string("ready ") + c.name, vm::bootTimeout)) << guest->results();
        const std::map<unsigned, std::size_t> before = recordingSizes();
        guest->screen().type("go");
        guest->screen().sendKeys({"Enter"});
        runMonitorAndScan(*guest, c);
        if (HasFatalFailure()) return;

        // Every access went to base+0 to base+3 of the settled base, and nowhere else.
        for (const RecordingPort& device : recordingPorts) {
            SCOPED_TRACE(portName(device.port));
            const std::string bytes = trafficSince(recording(device.port), before.at(device.port));
            if (device.port < c.base || device.port > c.base + 3) {
                EXPECT_EQ(bytes.size(), 0u) << "a port outside the card's four got traffic";
                continue;
            }
            switch (device.port - c.base) {
                case 0: EXPECT_EQ(bytes.size(), 0u) << "base+0 is only read"; break;
                case 1:
                    EXPECT_GE(bytes.size(), 1001u + 48u) << "a pass and a scan of conversions";
                    EXPECT_EQ(bytes.find_first_not_of('\0'), std::string::npos) << "base+1 gets only 0x00";
                    break;
                case 2: EXPECT_EQ(channelBytesProblem(bytes), ""); break;
                case 3: EXPECT_EQ(bytes, c.rangeBytes); break;
            }
        }
    }

    // The absent card's logs: the report says so.
    const auto absentCardReport = guest->resultBlock("report-280");
    ASSERT_TRUE(absentCardReport.has_value()) << guest->results();
    EXPECT_NE(absentCardReport->find("every code on every channel is 4095: card absent or set to another base"),
              std::string::npos)
        << *absentCardReport;

    // An ordinary user without the capability: the refusal, before the terminal is touched.
    ASSERT_TRUE(guest->waitForResult("ready no-capability")) << guest->results();
    guest->screen().type("go");
    guest->screen().sendKeys({"Enter"});
    EXPECT_TRUE(guest->waitForResult("exit no-capability 1")) << guest->results();
    const auto refusal = guest->resultBlock("refusal");
    ASSERT_TRUE(refusal.has_value());
    EXPECT_EQ(*refusal,
              ports::hardware_access::refusalLine(EPERM, false, false, "[none] integrity confidentiality\n") + "\n");
    EXPECT_TRUE(guest->waitForResult("terminal settings unchanged")) << guest->results();

    // The ways out after the grant: each its line on standard error and status 1, with the logs
    // closed whole where the run got that far.
    const struct {
        const char* name;
        bool runs;  // the run gets to its logs, and the screen is driven to the end of the scan
        std::string line;
        const char* files;
    } failedCases[] = {
        {"sudo-nouser", false,
         "quelnix: cannot give up privilege after the I/O ports were granted: SUDO_UID 4242424 names no user in the user "
         "database: No such file or directory (the run stops rather than go on with part of it)\n",
         ""},
        {"narrowing-refused", true,
         "quelnix: could not give up the I/O ports 0x100-0x3F3 other than 0x200-0x203: Input/output error (the run kept "
         "access to all of them)\n",
         "0:0 CH480000.LOG\n0:0 HIST0000.LOG\n"},
    };
    for (const auto& c : failedCases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(guest->waitForResult(std::string("ready ") + c.name)) << guest->results();
        guest->screen().type("go");
        guest->screen().sendKeys({"Enter"});
        if (c.runs) {
            tmux::Session& screen = guest->screen();
            ASSERT_TRUE(screen.waitForText("Please enter the Base Address", vm::stepTimeout))
                << screen.lastScreenText();
            screen.sendKeys({"Enter"});
            ASSERT_TRUE(screen.waitForTextAt(50, 5, " 291:   1001 100.00%", vm::stepTimeout))
                << screen.lastScreenText();
            screen.sendKeys({"Enter"});
            ASSERT_TRUE(screen.waitForTextAt(1, 48, "ch 47 0123")) << screen.lastScreenText();
            screen.sendKeys({"Escape"});
        }
        EXPECT_TRUE(guest->waitForResult(std::string("exit ") + c.name + " 1")) << guest->results();
        const auto line = guest->resultBlock(std::string(c.name) + "-line");
        ASSERT_TRUE(line.has_value()) << guest->results();
        EXPECT_EQ(*line, c.line);
        const auto files = guest->resultBlock(std::string("files ") + c.name);
        ASSERT_TRUE(files.has_value());
        EXPECT_EQ(*files, c.files);
    }

    // An ending signal in the scan: the program dies of it, after closing both logs on whole rows.
    {
        tmux::Session& screen = guest->screen();
        ASSERT_TRUE(guest->waitForResult("ready signal-200")) << guest->results();
        screen.type("go");
        screen.sendKeys({"Enter"});
        ASSERT_TRUE(screen.waitForText("Please enter the Base Address", vm::stepTimeout)) << screen.lastScreenText();
        screen.sendKeys({"Enter"});
        ASSERT_TRUE(screen.waitForTextAt(50, 5, " 291:   1001 100.00%", vm::stepTimeout)) << screen.lastScreenText();
        screen.sendKeys({"Enter"});
        EXPECT_TRUE(guest->waitForResult("ended signal-200 signal 15\n")) << guest->results();
        const auto logs = guest->resultBlock("logs-signal-200");
        ASSERT_TRUE(logs.has_value()) << guest->results();
        std::smatch counts;
        ASSERT_TRUE(std::regex_match(*logs, counts, std::regex("HIST0000.LOG 0d0a\nCH480000.LOG 0d0a\n0 ([0-9]+)\n")))
            << *logs;
        EXPECT_GE(std::stoi(counts[1]), 2) << "scan rows before the signal";
    }

    // A plan on the ports, unattended: its one pass of channel 2 at 0-10V and its three scans at
    // +-10V went to the card at 0x300 through the card's own operations, and the record says so.
    {
        ASSERT_TRUE(guest->waitForResult("ready plan-300")) << guest->results();
        const std::map<unsigned, std::size_t> before = recordingSizes();
        guest->screen().type("go");
        guest->screen().sendKeys({"Enter"});
        // The plan's status is the report's verdict on its logs: three scans of the recording
        // device's steady codes decide nothing.
        EXPECT_TRUE(guest->waitForResult("exit plan-300 4", vm::stepTimeout)) << guest->results();
        const auto files = guest->resultBlock("files plan-300");
        ASSERT_TRUE(files.has_value()) << guest->results();
        EXPECT_EQ(*files, "1000:1000 CH480000.LOG\n1000:1000 HIST0000.LOG\n1000:1000 RUN-HIST0000-CH480000.json\n");
        const auto line = guest->resultBlock("plan-300-line");
        ASSERT_TRUE(line.has_value());
        EXPECT_NE(line->find("quelnix: plan complete, recorded in RUN-HIST0000-CH480000.json\n"), std::string::npos)
            << *line;
        const auto hist = guest->resultBlock("plan-300-hist");
        ASSERT_TRUE(hist.has_value());
        EXPECT_EQ(*hist, "2 0-10V 1001\n") << "one pass of channel 2 at 0-10V, every conversion 0x456";
        const auto record = guest->resultBlock("plan-300-record");
        ASSERT_TRUE(record.has_value());
        for (const char* expected :
             {"\"card_access\": \"I/O ports\"", "\"card_ports\": \"0x300-0x303\"", "\"base_address\": \"0x300\"",
              "\"card\": \"SN-1\"", "\"end\": \"complete\"", "\"scans_done\": 3", "\"passes_done\": 1"})
            EXPECT_NE(record->find(expected), std::string::npos) << expected << " in\n" << *record;
        EXPECT_EQ(trafficSince(recording(0x303), before.at(0x303)), "\x20\x21\x28") << "range a at start-up, b, then i";
        std::string channels("\x00\x02", 2);
        for (int scan = 0; scan < 3; ++scan)
            for (char channel = 0; channel < 48; ++channel) channels += channel;
        EXPECT_EQ(trafficSince(recording(0x302), before.at(0x302)), channels)
            << "channel 0 at start-up, 2, then three scans";
        EXPECT_EQ(trafficSince(recording(0x202), before.at(0x202)), "") << "nothing at another base";
    }

    // The hardware tests on this kernel, where ioperm works: nothing skips.
    const auto tests = guest->resultBlock("hardware-tests");
    ASSERT_TRUE(tests.has_value()) << guest->results();
    EXPECT_NE(tests->find("[       OK ] CardPorts.OnlyTheSettledBasesFourPortsStayOpen"), std::string::npos) << *tests;
    EXPECT_EQ(tests->find("[  SKIPPED ]"), std::string::npos) << *tests;
    EXPECT_EQ(tests->find("[  FAILED  ]"), std::string::npos) << *tests;
    EXPECT_NE(tests->find("[  PASSED  ]"), std::string::npos) << *tests;
    EXPECT_TRUE(guest->waitForPowerOff()) << guest->results();
}

}  // namespace
