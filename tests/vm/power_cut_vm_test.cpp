// A power cut on a real kernel: quelnix-sim writes its logs onto an ext4 file system on a virtual disk
// that QEMU opens without a host cache, and the host kills QEMU at a moment it chooses. The host then
// replays the journal and takes the logs out of the image without mounting it, and checks them against
// the moment of the cut: every row that was complete 1.5 s before it is on the disk, every complete row
// is sound, and the report reads both logs, cut tails included.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "card/card.hpp"
#include "support/log_format.hpp"
#include "vm/vm_guest.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using testing_support::histHeader;
using testing_support::scanHeader;

const std::string sim = QUELNIX_BINARY_DIR "/src/quelnix-sim";
const std::string report = QUELNIX_BINARY_DIR "/src/quelnix-report";
const char* const mke2fs = "/usr/sbin/mke2fs";
const char* const e2fsck = "/usr/sbin/e2fsck";
const char* const debugfs = "/usr/sbin/debugfs";

// What the logs may lose: the rows of the last second, with half a second for the way the host learns
// of them (the guest looks at the logs every 50 ms) and for the guest's own pace under emulation.
constexpr auto lossAllowed = 1500ms;

// The guest mounts the disk, reports the logs' sizes on its second serial port whenever one changes
// (how far the program has handed rows to the kernel), and runs the program on the disk.
std::string guestScript() {
    return "sim=" + sim + "\n" +
           R"sh(stty rows 50 cols 80
export TERM=tmux-256color
mkdir /mnt && mount -t ext4 /dev/vda /mnt && cd /mnt || exit
( while sleep 0.05; do
    sizes=$(stat -c %s HIST0000.LOG CH480000.LOG 2>/dev/null)
    [ "$sizes" != "$last" ] && echo sizes $sizes; last=$sizes
  done > /dev/ttyS1 ) &
echo mounted > /dev/ttyS1
exec $sim
)sh";
}

// One cut: the monitor passes the host waits for, then either the cut in the monitor that long after
// the last of them, or Enter and the cut that long after the first scan row.
struct PowerCut {
    const char* name;
    std::size_t passes;
    bool inScan;
    std::chrono::milliseconds after;
};

// The logs' sizes in the guest at one moment, as the host received them.
struct Sizes {
    Clock::time_point seen;
    std::size_t hist;
    std::size_t scan;
};

// Where the last complete line ends: what follows is what the cut left of the next line.
std::size_t completeLength(const std::string& bytes) {
    const std::size_t end = bytes.rfind("\r\n");
    return end == std::string::npos ? 0 : end + 2;
}

// A plain decimal number up to `highest`, without sign or leading zeros; -1 otherwise.
long decimal(const std::string& field, long highest) {
    if (field.empty() || field.size() > 5 || field.find_first_not_of("0123456789") != std::string::npos ||
        (field.size() > 1 && field[0] == '0'))
        return -1;
    const long value = std::stol(field);
    return value <= highest ? value : -1;
}

std::string histRowProblem(const std::vector<std::string>& fields) {
    if (fields.size() != 2 + 4096) return std::to_string(fields.size()) + " fields";
    if (decimal(fields[0], 47) < 0) return "channel " + fields[0];
    if (std::find(std::begin(card::rangeTexts), std::end(card::rangeTexts), fields[1]) == std::end(card::rangeTexts))
        return "range " + fields[1];
    long samples = 0;
    for (std::size_t code = 0; code < 4096; ++code) {
        const long count = decimal(fields[2 + code], 1001);
        if (count < 0) return "count " + fields[2 + code] + " of code " + std::to_string(code);
        samples += count;
    }
    return samples == 1001 ? "" : std::to_string(samples) + " samples";
}

std::string scanRowProblem(const std::vector<std::string>& fields) {
    if (fields.size() != 48) return std::to_string(fields.size()) + " fields";
    for (std::size_t channel = 0; channel < 48; ++channel)
        if (decimal(fields[channel], 4095) < 0)
            return "code " + fields[channel] + " of channel " + std::to_string(channel);
    return "";
}

// The first fault among the log's complete lines: its header, then every row.
std::string completeLinesProblem(const std::string& bytes, const std::string& header,
                                 std::string (*rowProblem)(const std::vector<std::string>&)) {
    if (bytes.compare(0, header.size(), header) != 0) return "the header line is not on the disk whole";
    const std::size_t end = completeLength(bytes);
    std::size_t line = 1;
    for (std::size_t from = header.size(); from < end; ++line) {
        const std::size_t to = bytes.find("\r\n", from);
        if (const std::string problem = rowProblem(testing_support::logFields(bytes.substr(from, to - from)));
            !problem.empty())
            return "line " + std::to_string(line + 1) + ": " + problem;
        from = to + 2;
    }
    return "";
}

// One cut, in a directory of its own: a fresh disk image, a guest, the sizes it reported and the moment
// of the kill, then the checks of what the disk kept.
class PowerCutRun {
public:
    PowerCutRun(const PowerCut& chosenCut, fs::path runDirectory)
        : cut(chosenCut), directory(std::move(runDirectory)) {}

    void runAndCheck() {
        if (!runToTheCut()) return;
        const testing_support::ProgramRun checked = testing_support::runProgram({e2fsck, "-fy", image().string()});
        ASSERT_LE(checked.status, 1) << "the file system is damaged beyond a journal replay:\n"
                                     << checked.out << checked.err;
        std::string hist, scan;
        ASSERT_TRUE(logFromDisk("HIST0000.LOG", hist)) << "the histogram log's name was lost";
        ASSERT_TRUE(logFromDisk("CH480000.LOG", scan)) << "the 48-channel log's name was lost";

        EXPECT_EQ(completeLinesProblem(hist, histHeader(), histRowProblem), "");
        EXPECT_EQ(completeLinesProblem(scan, scanHeader(), scanRowProblem), "");
        // The report reads both logs up to the cut and gives its verdict on them (pass, fault or not
        // judged: a few scans are no test of the card, and that is not what this shows); a rejected
        // log would give status 1.
        const testing_support::ProgramRun reported = testing_support::runProgram(
            {report, (directory / "HIST0000.LOG").string(), (directory / "CH480000.LOG").string()});
        EXPECT_TRUE(reported.status == 0 || reported.status == 3 || reported.status == 4)
            << "status " << reported.status << "\n"
            << reported.err << reported.out;
        EXPECT_NE(reported.out.find("HIST0000.LOG ("), std::string::npos) << reported.out;
        EXPECT_NE(reported.out.find("CH480000.LOG ("), std::string::npos) << reported.out;

        // Every row that had been complete for longer than the loss allowed is on the disk.
        const std::chrono::milliseconds histLost = lostWindow(&Sizes::hist, completeLength(hist));
        const std::chrono::milliseconds scanLost = lostWindow(&Sizes::scan, completeLength(scan));
        EXPECT_LE(histLost, lossAllowed) << "on the disk: " << completeLength(hist) << " bytes; " << timeline();
        EXPECT_LE(scanLost, lossAllowed) << "on the disk: " << completeLength(scan) << " bytes; " << timeline();
        // A pass takes about 3 s, so that allows one lost pass at most: the one that ended last.
        const std::vector<std::size_t> ends = passEnds();
        const auto passesLost = static_cast<std::size_t>(
            std::count_if(ends.begin(), ends.end(), [&](std::size_t end) { return end > completeLength(hist); }));
        EXPECT_LE(passesLost, 1u) << timeline();
        std::printf(
            "power cut %s: %zu passes lost (the oldest complete for %lld ms), the scan log's rows of the last %lld ms lost; "
            "the disk holds %zu + %zu bytes of cut tail\n%s",
            cut.name, passesLost, static_cast<long long>(histLost.count()), static_cast<long long>(scanLost.count()),
            hist.size() - completeLength(hist), scan.size() - completeLength(scan), reported.err.c_str());
    }

private:
    fs::path image() const { return directory / "disk.img"; }

    // Boots a guest on a fresh file system, runs the program to the moment of the cut and kills QEMU.
    bool runToTheCut() {
        const testing_support::ProgramRun made =
            testing_support::runProgram({mke2fs, "-q", "-F", "-t", "ext4", "-E",
                                         "lazy_itable_init=0,lazy_journal_init=0", image().string(), "32M"});
        if (made.status != 0) {
            ADD_FAILURE() << "mke2fs " << image() << ": " << made.err;
            return false;
        }
        vm::GuestOptions options;
        options.directory = directory;
        options.script = guestScript();
        options.files = {sim, "/lib/terminfo/t/tmux-256color"};
        options.kernelModules = {"virtio_pci", "virtio_blk", "ext4", "crc32c_generic"};
        // cache=none: what the guest writes to its disk reaches the image file at once, through neither
        // QEMU's nor the host's cache; what only the guest's page cache holds dies with QEMU.
        options.qemuArguments = {"-drive", "file=" + image().string() + ",format=raw,if=virtio,cache=none"};
        vm::Guest guest(options);
        tmux::Session& screen = guest.screen();
        if (!guest.waitForResult("mounted", vm::bootTimeout)) {
            ADD_FAILURE() << "the guest did not mount its disk:\n" << guest.results() << screen.lastScreenText();
            return false;
        }
        if (!screen.waitForText("Please enter the Base Address", vm::stepTimeout)) {
            ADD_FAILURE() << "no prompt:\n" << screen.lastScreenText();
            return false;
        }
        screen.sendKeys({"Enter"});

        const Clock::time_point deadline = Clock::now() + vm::stepTimeout;
        bool monitorDone = false;
        std::optional<Clock::time_point> cutAt;
        while (!cutAt || Clock::now() < *cutAt) {
            if (Clock::now() > deadline) {
                cutTime = Clock::now();  // where the timeline ends
                ADD_FAILURE() << passEnds().size() << " passes seen\n" << timeline() << screen.lastScreenText();
                return false;
            }
            std::this_thread::sleep_for(10ms);
            takeSizes(guest, Clock::now());
            if (!monitorDone && passEnds().size() == cut.passes) {
                monitorDone = true;
                if (cut.inScan)
                    screen.sendKeys({"Enter"});
                else
                    cutAt = progress.back().seen + cut.after;
            }
            if (monitorDone && cut.inScan && !cutAt && progress.back().scan > scanHeader().size())
                cutAt = progress.back().seen + cut.after;
        }
        cutTime = Clock::now();
        guest.killQemu();
        takeSizes(guest, cutTime);  // what arrived between the last look and the kill
        return true;
    }

    // Takes every whole "sizes HIST CH48" line the guest has written since the last call, as seen then.
    void takeSizes(const vm::Guest& guest, Clock::time_point seen) {
        const std::string text = guest.results();
        for (std::size_t end; (end = text.find('\n', resultsTaken)) != std::string::npos; resultsTaken = end + 1) {
            Sizes sizes{seen, 0, 0};
            char extra = 0;
            if (std::sscanf(text.substr(resultsTaken, end - resultsTaken).c_str(), "sizes %zu %zu%c", &sizes.hist,
                            &sizes.scan, &extra) == 2)
                progress.push_back(sizes);
        }
    }

    // The histogram log's size after each pass row, as reported: a pass takes seconds, so every change
    // the guest reports is one row.
    std::vector<std::size_t> passEnds() const {
        std::vector<std::size_t> ends;
        for (const Sizes& sizes : progress)
            if (sizes.hist > histHeader().size() && (ends.empty() || sizes.hist != ends.back()))
                ends.push_back(sizes.hist);
        return ends;
    }

    // Takes the log out of the image; false when the disk has no such file.
    bool logFromDisk(const std::string& name, std::string& bytes) const {
        const fs::path copy = directory / name;
        const testing_support::ProgramRun dumped =
            testing_support::runProgram({debugfs, "-R", "dump /" + name + " " + copy.string(), image().string()});
        EXPECT_EQ(dumped.status, 0) << dumped.err;
        if (!fs::exists(copy)) return false;
        bytes = testing_support::readFile(copy);
        return true;
    }

    // How long before the cut the oldest row that the disk lacks had been complete, by the sizes the
    // guest reported for one log; zero when the disk holds every row reported.
    std::chrono::milliseconds lostWindow(std::size_t Sizes::*log, std::size_t onDisk) const {
        for (const Sizes& sizes : progress)
            if (sizes.*log > onDisk) return std::chrono::duration_cast<std::chrono::milliseconds>(cutTime - sizes.seen);
        return 0ms;
    }

    // The sizes the guest reported, for a failure's message.
    std::string timeline() const {
        std::string lines = "ms before the end, HIST and CH48 sizes in the guest:\n";
        for (const Sizes& sizes : progress)
            lines +=
                std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(cutTime - sizes.seen).count()) +
                " " + std::to_string(sizes.hist) + " " + std::to_string(sizes.scan) + "\n";
        return lines;
    }

    const PowerCut& cut;
    const fs::path directory;
    std::vector<Sizes> progress;
    std::size_t resultsTaken = 0;
    Clock::time_point cutTime;
};

class PowerCutTest : public vm::GuestTest {
protected:
    void SetUp() override {
        vm::GuestTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        for (const char* tool : {mke2fs, e2fsck, debugfs})
            ASSERT_TRUE(fs::exists(tool)) << tool << " is missing: install the Debian package e2fsprogs";
        // Fetched here once, so that the guests do not fetch it side by side.
        const testing_support::ProgramRun kernel =
            testing_support::runProgram({"bash", vm::guestTool().string(), "kernel", vm::kernelCache().string()});
        ASSERT_EQ(kernel.status, 0) << "no kernel for the guests: " << kernel.err;
    }
    // In the build tree, not in /tmp: QEMU opens the image with O_DIRECT, which a tmpfs refuses.
    fs::path scratchParent() const override { return QUELNIX_BINARY_DIR "/tests/vm"; }
};

TEST_F(PowerCutTest, LosesAtMostTheLastSecondOfRowsAndLeavesReadableLogs) {
    const PowerCut cuts[] = {
        {"in the monitor, 2 s after its first pass", 1, false, 2000ms},
        {"1 s into the scan, after two passes", 2, true, 1000ms},
        {"3 s into the scan, after one pass", 1, true, 3000ms},
    };
    // Side by side, a guest each, so that the boots do not add up; each run times its own cut.
    std::vector<std::thread> runs;
    for (std::size_t i = 0; i < std::size(cuts); ++i) {
        const fs::path cutDirectory = directory / ("cut" + std::to_string(i));
        fs::create_directory(cutDirectory);
        runs.emplace_back([&cut = cuts[i], cutDirectory] {
            SCOPED_TRACE(cut.name);
            try {
                PowerCutRun(cut, cutDirectory).runAndCheck();
            } catch (const std::exception& error) {
                ADD_FAILURE() << error.what();
            }
        });
    }
    for (std::thread& run : runs) run.join();
}

}  // namespace
