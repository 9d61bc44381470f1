// Whole runs, headless on the virtual clock: start-up, the monitor, the phase change, the scan.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "card/card.hpp"
#include "console/console.hpp"
#include "console/screen.hpp"
#include "logs/logs.hpp"
#include "ports/recorder.hpp"
#include "process/run_program.hpp"
#include "run/run.hpp"
#include "stats/stats.hpp"
#include "support/test_support.hpp"

namespace {

using console::rowText;
using ports::recording::Access;

// Clock values in these tests are whole nanoseconds in 64 bits, so a time plus 1 means one
// nanosecond later, and dividing a time by ms drops any part of a millisecond.
constexpr std::int64_t ms = 1'000'000;
constexpr std::int64_t second = 1000 * ms;
// With Enter typed ahead for the prompt and for the monitor: the start-up takes 102 ms of waits
// and the monitor's one redraw 101 ms, so the first scan begins at 203 ms and each takes 192 ms.
constexpr std::int64_t firstScan = 203 * ms;
constexpr std::int64_t scanTime = 192 * ms;
// Scans count from 1 and begin with their key check: scan 1 gives 203 ms, scan 2 gives 203 + 192 =
// 395 ms, scan 3 gives 587 ms. A key meant for a scan is typed 1 ms before its check, so that it
// is already waiting there. The figures hold only with both Enters typed ahead, since a later
// Enter moves the scans.
constexpr std::int64_t scanKeyCheck(int scan) { return firstScan + (scan - 1) * scanTime; }

// For a text of blanks only, or an empty one, find_last_not_of gives npos, and npos + 1 wraps to
// 0, so that the whole text is erased and an empty string comes back.
std::string trimmed(std::string text) { return text.erase(text.find_last_not_of(' ') + 1); }

// Tests derived from this type keys at chosen virtual times, let the program run to its end, and
// then judge it from two records: the screen rows kept by snapshotAt while it ran, and the port
// accesses. The snapshots are needed because the run clears the screen before it returns.
class RunTest : public testing_support::HeadlessTest {
protected:
    // As a member it is made before SetUp and goes away only after TearDown, so it spans the whole
    // of a test.
    testing_support::TemporaryDirectory directory;
    // The key is the time asked for, not the time of the wait that took the picture, so a test
    // looks a snapshot up with the same value it passed in. A time the run did not reach has no
    // entry, and at() then throws and fails the test.
    std::map<std::int64_t, std::vector<std::string>> snapshots;  // screen rows at chosen times

    // Keeps the screen's rows as they are at the first wait at or after each of the times.
    void snapshotAt(std::vector<std::int64_t> times) {
        // The list of times is captured by value because the handler runs long after snapshotAt
        // has returned. There is one handler, so a second call, or a test setting onWait itself,
        // replaces the earlier one; times that belong to one run go into one call.
        frontend.onWait = [this, times](std::int64_t now) {
            for (std::int64_t time : times) {
                // Later waits also satisfy the time, so the check for an existing entry is what
                // keeps the first picture from being overwritten.
                if (now < time || snapshots.count(time) != 0) continue;
                std::vector<std::string> rows;
                // Screen rows count from 1 but the vector from 0: screen[10] in a test is row 11
                // on the screen. The row count is read at the time of the picture, as the text
                // mode changes during a run.
                for (int row = 1; row <= console::screen().rows; ++row) rows.push_back(rowText(row));
                snapshots[time] = rows;
            }
        };
    }
    // Times at which the range byte was written, with its value.
    static std::vector<std::pair<std::int64_t, int>> rangeWrites() {
        // Port 0x203 is base+3 for the base 0x200, so a run at another base gives an empty list
        // here. Times come back in whole milliseconds.
        std::vector<std::pair<std::int64_t, int>> writes;
        for (const Access& access : ports::recording::accesses())
            if (access.direction == Access::Write && access.port == 0x203)
                writes.emplace_back(access.at / ms, access.value);
        return writes;
    }
    // Counts reads of the result's high byte at base+0. The low byte at base+1 is left out, so
    // that one conversion read in full counts once and not twice.
    static int conversionsRead() {
        return static_cast<int>(
            std::count_if(ports::recording::accesses().begin(), ports::recording::accesses().end(),
                          [](const Access& a) { return a.direction == Access::Read && a.port == 0x200; }));
    }
};

// Channel n is answered with the bytes n and 0x3F. The code is the high byte times 16 plus the
// upper half of the low byte, so channel 3 shows 0x03 * 16 + 3 = 0033 and channel 47 shows 02F3.
// The low half, F, must not appear in a code.
TEST_F(RunTest, FirstScanScreenAndItsTime) {
    std::vector<std::uint8_t> reads;
    for (int channel = 0; channel < 48; ++channel)
        reads.insert(reads.end(), {static_cast<std::uint8_t>(channel), 0x3F});
    // The 48 pairs cover the first scan only, which is why the screen is judged at the second
    // scan's key check.
    ports::recording::scriptReads(reads);
    frontend.type("\r\r");
    // Waiting since 1 ms before the third check, Esc lets two scans finish, which gives the 96
    // conversions expected below.
    frontend.typeAt(scanKeyCheck(3) - 1 * ms, "\x1b");
    snapshotAt({scanKeyCheck(2)});
    run::main();

    const auto& screen = snapshots.at(scanKeyCheck(2));
    // The channel text takes 10 columns and 29 blanks follow, so the menu text starts at column 39
    // counted from 0. Other tests cut rows with substr(39) for the same reason.
    EXPECT_EQ(trimmed(screen[0]), "ch 00 0003" + std::string(29, ' ') +
                                      "Press 'a' to set range to \xF1"
                                      "5V.");
    EXPECT_EQ(trimmed(screen[3]), "ch 03 0033" + std::string(29, ' ') + "Press 'd' to set range to 0-5V");
    EXPECT_EQ(trimmed(screen[8]), "ch 08 0083" + std::string(29, ' ') +
                                      "Press 'i' to set range to \xF1"
                                      "10V.");
    EXPECT_EQ(trimmed(screen[9]), "ch 09 0093" + std::string(29, ' ') + "Press ESC to exit.");
    EXPECT_EQ(trimmed(screen[10]), "ch 10 00A3" + std::string(29, ' ') +
                                       "Current gain : \xF1"
                                       "5V");
    // Row 40 shows the two raw bytes read last, and those belong to channel 47: 2F and 3F. This
    // text starts at column 29, ten columns left of the menu.
    EXPECT_EQ(trimmed(screen[39]), "ch 39 0273" + std::string(19, ' ') + "+0=2F, +1=3F");
    EXPECT_EQ(trimmed(screen[47]), "ch 47 02F3");
    EXPECT_EQ(trimmed(screen[48]), "");

    // Before each conversion of a scan its own channel byte, 0x00 to 0x2F in order.
    std::vector<std::pair<int, int>> channelThenStart;
    // Start-up and the monitor also write these two ports, so accesses before the first scan are
    // left out. What remains must match in order as well as in number: a channel byte after its
    // conversion start would fail.
    for (const Access& access : ports::recording::accesses())
        if (access.at >= firstScan && access.direction == Access::Write &&
            (access.port == 0x202 || access.port == 0x201))
            channelThenStart.emplace_back(access.port, access.value);
    std::vector<std::pair<int, int>> expected;
    for (int scan = 1; scan <= 2; ++scan)
        for (int channel = 0; channel < 48; ++channel) expected.insert(expected.end(), {{0x202, channel}, {0x201, 0}});
    EXPECT_EQ(channelThenStart, expected);

    // Esc at the third scan's key check: no conversion after it, and the screen back at 80x25.
    EXPECT_EQ(conversionsRead(), 2 * 48);
    // Equality shows that leaving the scan costs no wait: the clock stands at 587 ms, exactly
    // where Esc was seen.
    EXPECT_EQ(console::now(), scanKeyCheck(3));
    EXPECT_EQ(console::screen().rows, 25);
    for (int row = 1; row <= 25; ++row) EXPECT_EQ(trimmed(rowText(row)), "") << row;
}

// The base is typed in lower case and announced in upper case, and the accesses then go to 0x2F0
// plus an offset. The Enter at 50 ms falls within the start-up's wait and is still there for the
// monitor.
TEST_F(RunTest, StartUpAnnouncesTheCardAndSelectsChannelAndRangeZero) {
    frontend.type("2f0\r");
    frontend.typeAt(50 * ms, "\r");
    snapshotAt({2 * ms});  // the start-up's 100 ms wait
    frontend.typeAt(300 * ms, "\x1b");
    run::main();
    const auto& screen = snapshots.at(2 * ms);
    EXPECT_EQ(trimmed(screen[0]), "Quelnix is at base address 2F0.");
    EXPECT_EQ(trimmed(screen[1]), "");
    const auto& accesses = ports::recording::accesses();
    ASSERT_GE(accesses.size(), 3u);
    EXPECT_EQ(accesses[0].port, 0x2F2);  // channel 0 first, then range code 0, then a conversion
    EXPECT_EQ(accesses[1].port, 0x2F3);
    // Range code 0 with bit 5 set: a range byte is 0x20 plus the code.
    EXPECT_EQ(accesses[1].value, 0x20);
    EXPECT_EQ(accesses[2].port, 0x2F1);
    EXPECT_STREQ(card::gain,
                 "\xF1"
                 "5V");
}

// The range line is drawn from the range in force before the scan's key is handled, while the
// conversions of that scan already use the new one. So b, read by scan 2, writes 0x21 at 395 ms
// but appears as 0-10V in scan 3. The capital G stands for the same range as g.
TEST_F(RunTest, RangeKeysActInTheScanThatReadsThemAndShowOneScanLater) {
    frontend.type("\r\r");
    frontend.typeAt(scanKeyCheck(2) - 1 * ms, "b");
    frontend.typeAt(scanKeyCheck(3) - 1 * ms, "G");
    frontend.typeAt(scanKeyCheck(4) - 1 * ms, "a");
    frontend.typeAt(scanKeyCheck(6) - 1 * ms, "\x1b");
    // One nanosecond past a key check excludes a wait that falls exactly on it, so the picture
    // comes from a later wait of the scan.
    snapshotAt({scanKeyCheck(2) + 1, scanKeyCheck(3) + 1, scanKeyCheck(4) + 1, scanKeyCheck(5) + 1});
    run::main();

    // Each range byte is written at the key check, before the scan's first conversion.
    const std::vector<std::pair<std::int64_t, int>> expected = {
        {1, 0x20}, {scanKeyCheck(2) / ms, 0x21}, {scanKeyCheck(3) / ms, 0x26}, {scanKeyCheck(4) / ms, 0x20}};
    EXPECT_EQ(rangeWrites(), expected);
    const char* shown[] = {
        "\xF1"
        "5V",
        "0-10V",
        "\xF1"
        "0.625V",
        "\xF1"
        "5V"};
    // The four texts belong to scans 2 to 5, in step with the snapshot times.
    int scan = 2;
    for (const char* text : shown) {
        SCOPED_TRACE("scan " + std::to_string(scan));
        EXPECT_EQ(trimmed(snapshots.at(scanKeyCheck(scan) + 1)[10].substr(39)), std::string("Current gain : ") + text);
        ++scan;
    }
}

// Runs the same program against simulated inputs in place of scripted bytes. Results then carry
// noise, so tests on this fixture compare codes within a tolerance.
class SimulatedCardRunTest : public RunTest {
protected:
    const ports::PortBus& bus() override { return ports::simulatedCard; }
};

// Steady inputs of the simulated card, first, second, in the middle and last in the scan: 0 V,
// +0.300 V, +0.625 V and +3.300 V. Their codes within the noise, on screen and in the log.
constexpr int rangeKeyChannels[] = {0, 1, 24, 47};
constexpr int rangeKeyTolerance = 4;

// The codes stand in the order of rangeKeyChannels, and the array takes its length from that list,
// so that a channel added there needs a code in the same place in each case.
struct RangeKeyCase {
    std::string key;
    const char* gain;
    int codes[std::size(rangeKeyChannels)];
};

// GoogleTest finds this overload through the type's namespace and uses it to name the case in a
// failure; without it the struct would be printed as raw bytes.
void PrintTo(const RangeKeyCase& c, std::ostream* out) { *out << "key " << c.key; }

std::vector<RangeKeyCase> rangeKeyCases() {
    return {
        {"a",
         "\xF1"
         "5V",
         {0x800, 0x87B, 0x900, 0xD48}},
        {"b", "0-10V", {0x000, 0x07B, 0x100, 0x548}},
        {"c",
         "\xF1"
         "2.5V",
         {0x800, 0x8F6, 0xA00, 0xFFF}},
        {"d", "0-5V", {0x000, 0x0F6, 0x200, 0xA8F}},
        {"e",
         "\xF1"
         "1.25V",
         {0x800, 0x9EC, 0xC00, 0xFFF}},
        {"f", "0-2.5V", {0x000, 0x1EC, 0x400, 0xFFF}},
        {"g",
         "\xF1"
         "0.625V",
         {0x800, 0xBD7, 0xFFF, 0xFFF}},
        {"h", "0-1.25V", {0x000, 0x3D7, 0x800, 0xFFF}},
        {"i",
         "\xF1"
         "10V",
         {0x800, 0x83D, 0x880, 0xAA4}},
        {"I",
         "\xF1"
         "10V",
         {0x800, 0x83D, 0x880, 0xAA4}},
    };
}

// The fixture already brings testing::Test with it, so the parameter is added through
// WithParamInterface; TestWithParam would bring a second copy of that base.
class SimulatedCardRunTestRangeKey : public SimulatedCardRunTest, public testing::WithParamInterface<RangeKeyCase> {};

// The key is read at the check of scan 2, so scan 1 still uses the start range and scans 2 and 3
// use the new one. Esc waits at the check of scan 4, which leaves three logged scans.
TEST_P(SimulatedCardRunTestRangeKey, EachRangeKeyGivesTheScanItsRangesCodes) {
    const RangeKeyCase& c = GetParam();
    frontend.type("\r\r");
    frontend.typeAt(scanKeyCheck(2) - 1 * ms, c.key);
    frontend.typeAt(scanKeyCheck(4) - 1 * ms, "\x1b");
    snapshotAt({scanKeyCheck(3)});  // the second scan's codes, the range line of the third
    run::main();

    const auto& screen = snapshots.at(scanKeyCheck(3));
    EXPECT_EQ(trimmed(screen[10].substr(39)), std::string("Current gain : ") + c.gain);
    const auto scans = testing_support::logRows("CH480000.LOG");
    ASSERT_EQ(scans.size(), 4u) << "the header and three scans";
    for (std::size_t k = 0; k < std::size(rangeKeyChannels); ++k) {
        const auto channel = static_cast<std::size_t>(rangeKeyChannels[k]);
        SCOPED_TRACE("channel " + std::to_string(channel));
        char label[8];
        // The label is six characters and a terminating zero, which fits the 8 bytes for channels
        // up to 99.
        std::snprintf(label, sizeof label, "ch %02zu ", channel);
        ASSERT_EQ(screen[channel].substr(0, 6), label);
        // The four digits after the label are hexadecimal, while the log holds decimal numbers;
        // hence base 16 here and the default base below.
        EXPECT_NEAR(std::stoi(screen[channel].substr(6, 4), nullptr, 16), c.codes[k], rangeKeyTolerance)
            << "on the screen";
        // Row 0 is the header and row 1 the scan before the key, so the comparison starts at row
        // 2. A log row has no leading columns: column n is channel n.
        for (std::size_t scan = 2; scan <= 3; ++scan)
            EXPECT_NEAR(std::stoi(scans[scan].at(channel)), c.codes[k], rangeKeyTolerance)
                << "in the log, scan " << scan;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, SimulatedCardRunTestRangeKey, testing::ValuesIn(rangeKeyCases()),
                         [](const testing::TestParamInfo<RangeKeyCase>& each) {
                             return testing_support::caseName("key " + each.param.key);
                         });

// Channel 8 lies past the digit keys, so 7 and then Space is the way to it. The code follows from
// -9.500 V on a 20 V range: 0.5 / 20 * 4096 = 102.4, rounded to 102, or 0x066.
TEST_F(SimulatedCardRunTest, MonitorStatisticsAndLogOfASteadyInput) {
    // Channel 7, Space to 8 (-9.500 V) and range i: 0x066 on +-10 V, within the noise.
    constexpr int code = 0x066;
    constexpr int tolerance = 4;
    frontend.type("\r7 i");
    snapshotAt({31 * second});  // ten sets and ten passes from 0.4 s, 3.003 s each
    // Ten passes end at about 30.4 s and an eleventh would need until about 33.4 s. Enter just
    // after 31 s therefore leaves exactly ten passes in the log, and the snapshot is taken before
    // it.
    frontend.typeAt(31 * second + 1, "\r");
    frontend.typeAt(32 * second, "\x1b");
    run::main();

    const auto& screen = snapshots.at(31 * second);
    EXPECT_EQ(trimmed(screen[18]),
              "Current channel : 8    Current gain : \xF1"
              "10V");
    for (std::size_t set = 0; set < 10; ++set) {
        SCOPED_TRACE("span set " + std::to_string(set));
        // The ten span lines stand on every second row from row 2 to row 20. After the five
        // characters of " n : " comes the number, and stoi stops at the text behind it.
        const std::string row = screen[1 + 2 * set].substr(34, 15);
        ASSERT_EQ(row.substr(0, 5), " " + std::to_string(set) + " : ");
        const int span = std::stoi(row.substr(5));
        // A span under 2 would mean that the noise is missing. One above 8 cannot come from codes
        // that all lie within 4 of the same value.
        EXPECT_GE(span, 2) << row;
        EXPECT_LE(span, 2 * tolerance) << row;
    }
    int lowest = -1, highest = -1;
    ASSERT_EQ(std::sscanf(screen[2].substr(49).c_str(), "Minimum value is %d.", &lowest), 1) << screen[2];
    ASSERT_EQ(std::sscanf(screen[45].substr(49).c_str(), "Max=%d.", &highest), 1) << screen[45];
    EXPECT_NEAR(lowest, code, tolerance);
    EXPECT_NEAR(highest, code, tolerance);
    // The last pass's codes from row 5 on, lowest first; rows below them are left from earlier passes.
    int listed = 0;
    int previous = -1;
    // The list may fill rows 5 to 44. Counting ends it, not a blank row: once the counts reach
    // 1001, the size of a pass, the rows below are no longer part of this pass.
    for (std::size_t row = 4; row < 44 && listed < 1001; ++row) {
        int listedCode = -1, count = 0;
        ASSERT_EQ(std::sscanf(screen[row].substr(49).c_str(), "%d: %d", &listedCode, &count), 2) << screen[row];
        EXPECT_NEAR(listedCode, code, tolerance) << screen[row];
        // Strictly rising codes also rule out a code listed twice.
        EXPECT_GT(listedCode, previous) << screen[row];
        previous = listedCode;
        listed += count;
    }
    EXPECT_EQ(listed, 1001) << "the code list holds the whole pass";

    const auto passes = testing_support::logRows("HIST0000.LOG");
    ASSERT_EQ(passes.size(), 11u) << "the header and ten passes";
    for (std::size_t pass = 1; pass < passes.size(); ++pass) {
        SCOPED_TRACE("pass " + std::to_string(pass));
        // Two leading columns, channel and range, are followed by one count for each of the 4096
        // codes, so the count of code c stands in column 2 + c.
        ASSERT_EQ(passes[pass].size(), 2u + 4096u);
        EXPECT_EQ(passes[pass][0], "8");
        EXPECT_EQ(passes[pass][1],
                  "\xF1"
                  "10V");
        for (int c = 0; c < 4096; ++c) {
            // Only codes 98 to 106 may have counts. The assertion below stops at the first stray
            // count, so that one bad pass does not report thousands of failures.
            if (std::abs(c - code) <= tolerance) continue;
            ASSERT_EQ(passes[pass][static_cast<std::size_t>(2 + c)], "0") << "code " << c;
        }
    }
}

struct KeysWithoutMeaningCase {
    const char* name;
    std::string keys;
    std::vector<int> ranges;  // range bytes written after the start-up's
};

void PrintTo(const KeysWithoutMeaningCase& c, std::ostream* out) { *out << c.name; }

// The lengths are given because the strings contain zero bytes, at which a plain literal would
// end. In the two-code case H must not act as a range key: taken alone it would write 0x27 before
// the b writes 0x21.
std::vector<KeysWithoutMeaningCase> keysWithoutMeaningCases() {
    return {
        {"b and B alike", "bB", {0x21, 0x21}},
        {"digits, Space, Enter and letters past i", "07 \rjz", {}},
        {"a two-code key is dropped whole", std::string("\0H\0Ob", 5), {0x21}},
        {"code 0 alone", std::string("\0", 1), {}},
    };
}

class RunTestKeysWithoutMeaning : public RunTest, public testing::WithParamInterface<KeysWithoutMeaningCase> {};

// Keys are fed one to a scan, starting with scan 2, and Esc goes to the scan after the last key.
// For the bytes 0 H 0 O b that is scans 2, 3 and 4, Esc at scan 5, and 4 * 48 = 192 conversions.
TEST_P(RunTestKeysWithoutMeaning, KeysWithoutMeaningInTheScanChangeNothing) {
    const KeysWithoutMeaningCase& c = GetParam();
    frontend.type("\r\r");
    int scan = 2;
    std::size_t taken = 0;
    while (taken < c.keys.size()) {  // one key per scan; a two-code key as one
        // A zero byte takes the next one with it; a zero at the very end has no partner and goes
        // alone. Splitting a pair over two scans would turn its second code into a key of its own.
        const std::size_t length = c.keys[taken] == '\0' && taken + 1 < c.keys.size() ? 2 : 1;
        frontend.typeAt(scanKeyCheck(scan++) - 1 * ms, c.keys.substr(taken, length));
        taken += length;
    }
    frontend.typeAt(scanKeyCheck(scan) - 1 * ms, "\x1b");
    run::main();
    std::vector<int> ranges;
    for (const auto& [time, value] : rangeWrites()) ranges.push_back(value);
    // Drops the range byte of the start-up, which is always first.
    ranges.erase(ranges.begin());
    EXPECT_EQ(ranges, c.ranges);
    EXPECT_EQ(conversionsRead(), 48 * (scan - 1)) << "every scan before Esc converted all channels";
}

INSTANTIATE_TEST_SUITE_P(Cases, RunTestKeysWithoutMeaning, testing::ValuesIn(keysWithoutMeaningCases()),
                         testing_support::CaseNamed());

// The key at 150 ms makes the monitor redraw with channel 5, and by 400 ms the redraw has long
// finished while sampling goes on. Enter and Esc come after the snapshot and only bring the run to
// its end.
TEST_F(RunTest, MonitorScreenAfterAKey) {
    frontend.type("\r");
    frontend.typeAt(150 * ms, "5");
    frontend.typeAt(500 * ms, "\r");
    snapshotAt({400 * ms});
    frontend.typeAt(900 * ms, "\x1b");
    run::main();
    const auto& screen = snapshots.at(400 * ms);
    const std::map<int, std::string> rows = {
        {1, "Press SPACE for next channel."},
        {3, "Press 0-7 to set channel."},
        {6,
         "Press 'a' to set range to \xF1"
         "5V."},
        {7, "Press 'b' to set range to 0-10V."},
        {8,
         "Press 'c' to set range to \xF1"
         "2.5V."},
        {9, "Press 'd' to set range to 0-5V"},
        {10,
         "Press 'e' to set range to \xF1"
         "1.25V."},
        {11, "Press 'f' to set range to 0-2.5V."},
        {12,
         "Press 'g' to set range to \xF1"
         "0.625V."},
        {13, "Press 'h' to set range to 0-1.25V."},
        {16,
         "Press 'i' to set range to \xF1"
         "10V."},
        {19,
         "Current channel : 5    Current gain : \xF1"
         "5V"},
        {20, "Press ENTER to quit."},
    };
    for (int row = 1; row <= 50; ++row) {
        SCOPED_TRACE("row " + std::to_string(row));
        // Rows not in the map must be blank, so stray text anywhere on the 50 rows fails the test.
        std::string expected = rows.count(row) ? rows.at(row) : "";
        // The recorder has no scripted reads in this run, and both result bytes show as FF. The
        // text is padded out to column 29, where it begins.
        if (row == 40) expected = (expected + std::string(29, ' ')).substr(0, 29) + "+0=FF, +1=FF";
        EXPECT_EQ(trimmed(screen[static_cast<std::size_t>(row - 1)]), expected);
    }
}

// discards says that the key throws away the samples gathered so far in the pass. When endsMonitor
// is false the test sends an Enter behind the key, as getdata would not return otherwise.
struct MonitorKeyCase {
    const char* name;
    std::string key;
    std::uint16_t channelBefore;
    std::uint16_t channel;
    const char* range;
    bool discards;
    bool endsMonitor;
};

void PrintTo(const MonitorKeyCase& c, std::ostream* out) { *out << c.name; }

// Digits act from 0 to 7 only, so 8 and 9 change nothing, whereas Space goes on past 7 and wraps
// from 47 to 0. Esc has no effect in the monitor, and the leading zero code of F1 ends it just as
// Enter does.
std::vector<MonitorKeyCase> monitorKeyCases() {
    return {
        {"digit 0", "0", 3, 0,
         "\xF1"
         "5V",
         true, false},
        {"digit 7", "7", 3, 7,
         "\xF1"
         "5V",
         true, false},
        {"the channel in use", "3", 3, 3,
         "\xF1"
         "5V",
         true, false},
        {"Space at 5", " ", 5, 6,
         "\xF1"
         "5V",
         true, false},
        {"Space at 7, past the digits' reach", " ", 7, 8,
         "\xF1"
         "5V",
         true, false},
        {"Space at 47", " ", 47, 0,
         "\xF1"
         "5V",
         true, false},
        {"a", "a", 3, 3,
         "\xF1"
         "5V",
         true, false},
        {"i", "i", 3, 3,
         "\xF1"
         "10V",
         true, false},
        {"B", "B", 3, 3, "0-10V", true, false},
        {"H", "H", 3, 3, "0-1.25V", true, false},
        {"8", "8", 3, 3,
         "\xF1"
         "5V",
         false, false},
        {"9", "9", 3, 3,
         "\xF1"
         "5V",
         false, false},
        {"j", "j", 3, 3,
         "\xF1"
         "5V",
         false, false},
        {"Esc", "\x1b", 3, 3,
         "\xF1"
         "5V",
         false, false},
        {"Enter", "\r", 3, 3,
         "\xF1"
         "5V",
         false, true},
        {"F1", std::string("\0;", 2), 3, 3,
         "\xF1"
         "5V",
         false, true},
    };
}

class RunTestMonitorKeys : public RunTest, public testing::WithParamInterface<MonitorKeyCase> {};

// getdata is called without run::main, so the test first sets the text mode, channel and range
// that the start-up would have set.
TEST_P(RunTestMonitorKeys, MonitorKeysAndTheirEffects) {
    const MonitorKeyCase& c = GetParam();
    console::textmode(64);
    card::SetChannel(c.channelBefore);
    card::SetGain(0);
    // SetChannel has moved the clock to 1 ms, and cycles of 3 ms end at 298 and 301 ms. The key
    // typed at 300 ms is therefore seen at 301 ms, after exactly 100 samples.
    frontend.typeAt(300 * ms, c.key);                     // 100 samples into the pass
    if (!c.endsMonitor) frontend.typeAt(300 * ms, "\r");  // handled straight after, with no sample between
    const std::int64_t start = console::now();
    run::getdata();
    const std::int64_t handling = (console::now() - start) - 300 * ms;
    EXPECT_EQ(card::channel, c.channel);
    EXPECT_STREQ(card::gain, c.range);
    EXPECT_EQ(stats::sample_count, c.discards ? 0 : 100);
    const bool channelKey = (c.key[0] >= '0' && c.key[0] <= '7') || c.key == " ";
    // For the digit 7 followed by Enter this is 1 + 202 = 203 ms; for Enter alone it is 101 ms.
    EXPECT_EQ(handling, ((channelKey ? 1 : 0) + (c.endsMonitor ? 101 : 202)) * ms)
        << "each key: a redraw, a conversion started and 100 ms; SetChannel's own 1 ms";
    EXPECT_EQ(console::kbhit() != 0, c.key.size() == 2) << "the second code of a two-code key stays waiting";
    EXPECT_EQ(trimmed(rowText(20)), "Press ENTER to quit.");
}

INSTANTIATE_TEST_SUITE_P(Cases, RunTestMonitorKeys, testing::ValuesIn(monitorKeyCases()), testing_support::CaseNamed());

// A reading between two waiting keys would show up as a result read after 30 ms.
TEST_F(RunTest, TwoKeysTypedInOneCycleGetTwoRedrawsAndNoSampleBetween) {
    console::textmode(64);
    frontend.typeAt(30 * ms, "12\r");  // seen at the end of the tenth cycle
    run::getdata();
    // Accesses after the tenth sample: three keys, each only a conversion started and never read.
    std::vector<std::int64_t> starts;
    int readsAfterKeys = 0;
    for (const Access& access : ports::recording::accesses()) {
        if (access.at < 30 * ms) continue;
        if (access.direction == Access::Read) ++readsAfterKeys;
        if (access.direction == Access::Write && access.port == 0x201) starts.push_back(access.at / ms);
    }
    EXPECT_EQ(readsAfterKeys, 0);
    // Key 1 is seen at 30 ms and SetChannel takes 1 ms: 31. The rest of its redraw takes 101 ms
    // and key 2 adds its own 1 ms: 133. Enter sets no channel and follows 101 ms later: 234.
    EXPECT_EQ(starts, (std::vector<std::int64_t>{31, 133, 234}));
    EXPECT_EQ(card::channel, 2);
}

// The phase change drops every key code still waiting when the monitor returns: the second code of a
// two-code key that ended it, and keys typed ahead of its end. Any of them reaching the scan would
// change the range (b, or H from Up) or end the scan before the Esc typed at 2 s.
struct WaitingKeysCase {
    const char* name;
    std::string keys;  // typed at 200 ms, in the monitor
};

void PrintTo(const WaitingKeysCase& c, std::ostream* out) { *out << c.name; }

// A zero code ends the monitor, so in the first case the H is still waiting at that moment. The
// third case places a whole pair and a range letter behind the Enter.
std::vector<WaitingKeysCase> waitingKeysCases() {
    return {
        {"a two-code key ends the monitor: its second code is the letter H", std::string("\0H", 2)},
        {"a range key and Esc typed ahead of the monitor's end", "\rb\x1b"},
        {"Enter, then a two-code key and a range key", std::string("\r\0Hc", 4)},
    };
}

class RunTestWaitingKeys : public RunTest, public testing::WithParamInterface<WaitingKeysCase> {};

// The single range byte 0x20 from the start-up shows that no leftover key chose a range, and the
// lower bound on the time shows that no leftover Esc ended the scan.
TEST_P(RunTestWaitingKeys, KeysWaitingWhenTheMonitorEndsNeverReachTheScan) {
    const WaitingKeysCase& c = GetParam();
    const std::int64_t start = console::now();
    frontend.setTimeLimit(start + 10 * second);
    frontend.type("\r");
    frontend.typeAt(start + 200 * ms, c.keys);
    frontend.typeAt(start + 2000 * ms, "\x1b");
    run::main();
    std::vector<int> ranges;
    for (const auto& [time, value] : rangeWrites()) ranges.push_back(value);
    EXPECT_EQ(ranges, std::vector<int>{0x20});
    EXPECT_STREQ(card::gain,
                 "\xF1"
                 "5V");
    EXPECT_GE(console::now() - start, 2000 * ms) << "the scan ended before the Esc typed at 2 s";
}

INSTANTIATE_TEST_SUITE_P(Cases, RunTestWaitingKeys, testing::ValuesIn(waitingKeysCases()),
                         testing_support::CaseNamed());

// An end signal in any phase ends the run with 128 plus its number (the terminal front-end then dies
// of the signal itself; the headless one leaves the status to its caller), with each log created by
// then closed on whole lines.
struct EndSignalCase {
    const char* name;
    int signalNumber;
    // Earliest time of the signal; it is delivered at the first wait at or after it.
    std::int64_t at;
    std::vector<std::pair<std::int64_t, std::string>> keys;
    bool logsCreated;
    // Scan rows demanded below the header line. It is a lower bound, so the case does not depend
    // on the exact scan in which the signal lands.
    std::size_t leastScanRows;
};

void PrintTo(const EndSignalCase& c, std::ostream* out) { *out << c.name; }

// At time 0 the run is still waiting at the prompt, before any log is made. In the last case the
// scan starts at about 401 ms, so by 1500 ms five scans are complete, and the case asks for two.
std::vector<EndSignalCase> endSignalCases() {
    return {
        {"SIGHUP at the prompt", SIGHUP, 0, {{500 * ms, "3"}}, false, 0},
        {"SIGQUIT in the monitor", SIGQUIT, 1000 * ms, {{0, "\r"}}, true, 0},
        {"SIGTERM in the scan", SIGTERM, 1500 * ms, {{0, "\r"}, {300 * ms, "\r"}}, true, 2},
    };
}

class RunTestEndSignal : public RunTest, public testing::WithParamInterface<EndSignalCase> {};

TEST_P(RunTestEndSignal, AnEndSignalInEachPhaseEndsTheRunWith128PlusItsNumber) {
    const EndSignalCase& c = GetParam();
    frontend.setTimeLimit(10 * second);
    for (const auto& [at, keys] : c.keys) frontend.typeAt(at, keys);
    // The signal is noted directly instead of being raised, so the test process does not receive
    // one. It is noted again at later waits too, and the result must still be 128 plus the same
    // number, for example 143 for SIGTERM (15).
    frontend.onWait = [&c](std::int64_t now) {
        if (now >= c.at) console::noteEndSignal(c.signalNumber);
    };
    EXPECT_EQ(process::runProgram(ports::recorder, frontend), 128 + c.signalNumber);
    EXPECT_FALSE(logs::histLogOpen() || logs::ch48LogOpen()) << "a log was left open";
    EXPECT_EQ(std::filesystem::exists("HIST0000.LOG"), c.logsCreated);
    EXPECT_EQ(std::filesystem::exists("CH480000.LOG"), c.logsCreated);
    // Without logs there are no rows to read.
    if (!c.logsCreated) return;
    EXPECT_GE(testing_support::logRows("HIST0000.LOG").size(), 1u);
    EXPECT_GE(testing_support::logRows("CH480000.LOG").size(), 1 + c.leastScanRows);
}

INSTANTIATE_TEST_SUITE_P(Cases, RunTestEndSignal, testing::ValuesIn(endSignalCases()), testing_support::CaseNamed());

// Two ranges are chosen, e and then c, and the scan must open with the second one, both on the
// screen and in the last byte written.
TEST_F(RunTest, TheRangeChosenLastInTheMonitorIsTheScansRange) {
    frontend.type("\r");
    frontend.typeAt(150 * ms, "e");
    frontend.typeAt(300 * ms, "c\r");
    // The key typed at 300 ms may wait up to one 3 ms sample cycle, and then c and Enter take 101
    // ms each: 505 ms at the latest. The scan lasts 192 ms, so a snapshot just after that still
    // falls in the first scan.
    const std::int64_t scanStart = 300 * ms + 3 * ms + 2 * 101 * ms;
    snapshotAt({scanStart + 1});
    // Typed after the first key check, this Esc is read at the second, so the first scan runs to
    // its end.
    frontend.typeAt(scanStart + 10 * ms, "\x1b");
    run::main();
    EXPECT_EQ(trimmed(snapshots.at(scanStart + 1)[10].substr(39)),
              "Current gain : \xF1"
              "2.5V");
    EXPECT_EQ(rangeWrites().back().second, 0x22);
}

}  // namespace
