// Whole runs fed with random key streams on the simulated card: nothing crashes or hangs, every
// log row is whole and holds the codes the card's steady inputs give on its range, and no screen
// write leaves 80x50.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "console/console.hpp"
#include "console/screen.hpp"
#include "ports/sim_card.hpp"
#include "process/run_program.hpp"
#include "support/test_support.hpp"

namespace {

constexpr std::int64_t second = 1'000'000'000;

long number(const std::string& field) {
    if (field.empty() || field.find_first_not_of("0123456789") != std::string::npos) return -1;
    return std::strtol(field.c_str(), nullptr, 10);
}

// The range texts by range code, as the logs write them.
const std::string rangeTexts[] = {
    "\xF1"
    "5V",
    "0-10V",
    "\xF1"
    "2.5V",
    "0-5V",
    "\xF1"
    "1.25V",
    "0-2.5V",
    "\xF1"
    "0.625V",
    "0-1.25V",
    "\xF1"
    "10V"};
constexpr int rangeCount = 9;

// Inputs of the simulated card that hold one level with only the quiet noise: their codes on each
// range are known. The noise-free code is the card model's, which its own tests pin to the table in docs/card.md.
bool steadyInput(int channel) {
    return channel <= 4 || channel == 7 || channel == 8 || (channel >= 12 && channel <= 39) || channel >= 45;
}
int documentedCode(int channel, int rangeCode) {
    return ports::sim_card::codeForVolts(ports::sim_card::inputVolts(channel, 0), rangeCode);
}
// The noise's extremes over tens of thousands of conversions on 0-1.25 V, where a quiet input's
// own noise is a whole code rms.
constexpr int noiseTolerance = 6;

// The range on which every steady input of a scan row sits at its code; -1 when there is none.
int rangeOfScan(const std::vector<std::string>& row) {
    for (int range = 0; range < rangeCount; ++range) {
        bool all = true;
        for (int channel = 0; channel < 48 && all; ++channel)
            all = !steadyInput(channel) || std::abs(number(row[static_cast<std::size_t>(channel)]) -
                                                    documentedCode(channel, range)) <= noiseTolerance;
        if (all) return range;
    }
    return -1;
}

int rangeOfKey(char key) {
    const char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(key)));
    return upper >= 'A' && upper <= 'I' ? upper - 'A' : -1;
}

class KeyFuzzTest : public testing_support::HeadlessTest, public ::testing::WithParamInterface<unsigned> {
protected:
    const ports::PortBus& bus() override { return ports::simulatedCard; }

    std::mt19937 random{GetParam()};
    std::size_t keysTyped = 0;
    std::vector<std::pair<std::int64_t, std::string>> scanBursts;  // as typed, in no order
    int lastPassChannel = 0;
    int lastMonitorRange = 0;

    int uniform(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); }

    // Random key codes in bursts typed ahead at random times between `from` and `to`.
    void typeBursts(std::int64_t from, std::int64_t to, int bursts, bool monitorPhase) {
        for (int burst = 0; burst < bursts; ++burst) {
            const std::int64_t at =
                from + static_cast<std::int64_t>(std::uniform_real_distribution<double>(0, 1)(random) *
                                                 static_cast<double>(to - from));
            std::string codes;
            for (int key = uniform(1, 12); key > 0; --key) {
                if (uniform(0, 9) == 0) {
                    if (monitorPhase) continue;  // a two-code key would end the monitor early
                    codes += '\0';
                    codes += static_cast<char>(uniform(0, 255));
                    continue;
                }
                int code = uniform(0, 255);
                // In the monitor 0 and Enter end the phase; in the scan Esc ends the run: keep those
                // for the ends, so that every run goes through many keys.
                if ((monitorPhase && (code == 0 || code == 13)) || code == 27) code = 'x';
                codes += static_cast<char>(code);
            }
            keysTyped += codes.size();
            frontend.typeAt(at, codes);
            if (!monitorPhase) scanBursts.emplace_back(at, codes);
        }
    }

    // The ranges the scan's range keys can have given, in the order typed. Any letter counts, a
    // scan code too, since the oracle does not follow which codes the key buffer dropped.
    std::vector<int> scanRangeKeys() const {
        auto bursts = scanBursts;
        std::stable_sort(bursts.begin(), bursts.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        std::vector<int> ranges;
        for (const auto& [at, codes] : bursts)
            for (char code : codes)
                if (rangeOfKey(code) >= 0) ranges.push_back(rangeOfKey(code));
        return ranges;
    }

    void checkLogs() const {
        const auto histogramRows = testing_support::logRows("HIST0000.LOG");
        ASSERT_FALSE(histogramRows.empty());
        ASSERT_EQ(histogramRows[0].size(), 2u + 4096u);
        EXPECT_EQ(histogramRows[0][0], "Channel");
        EXPECT_EQ(histogramRows[0][1], "Range");
        for (std::size_t code = 0; code < 4096; ++code) ASSERT_EQ(histogramRows[0][2 + code], std::to_string(code));
        int passesChecked = 0;
        for (std::size_t r = 1; r < histogramRows.size(); ++r) {
            SCOPED_TRACE("histogram row " + std::to_string(r));
            const auto& row = histogramRows[r];
            ASSERT_EQ(row.size(), 2u + 4096u);
            long sum = 0;
            for (std::size_t f = 2; f < row.size(); ++f) sum += number(row[f]);
            EXPECT_EQ(sum, 1001);
            const long channel = number(row[0]);
            ASSERT_TRUE(channel >= 0 && channel <= 47) << row[0];
            const auto range = std::find(std::begin(rangeTexts), std::end(rangeTexts), row[1]) - std::begin(rangeTexts);
            ASSERT_LT(range, rangeCount) << "range field " << row[1];
            if (!steadyInput(static_cast<int>(channel))) continue;
            // Every sample of the pass at the channel's code for the range the row names.
            const int expected = documentedCode(static_cast<int>(channel), static_cast<int>(range));
            for (int code = 0; code < 4096; ++code) {
                const std::string& count = row[static_cast<std::size_t>(2 + code)];
                if (number(count) == 0) continue;
                ASSERT_LE(std::abs(code - expected), noiseTolerance)
                    << "channel " << channel << " on " << row[1] << ": " << count << " at " << code;
            }
            ++passesChecked;
        }
        ASSERT_GE(passesChecked, 1) << "no pass of a steady input was logged";
        EXPECT_EQ(histogramRows.back()[0], std::to_string(lastPassChannel)) << "the quiet pass at the monitor's end";
        EXPECT_EQ(histogramRows.back()[1], rangeTexts[lastMonitorRange]) << "the quiet pass at the monitor's end";

        const auto scanRows = testing_support::logRows("CH480000.LOG");
        ASSERT_FALSE(scanRows.empty());
        ASSERT_EQ(scanRows[0].size(), 48u);
        for (std::size_t channel = 0; channel < 48; ++channel) {
            char name[8];
            std::snprintf(name, sizeof name, "CH%02zu", channel);
            EXPECT_EQ(scanRows[0][channel], name);
        }
        ASSERT_GE(scanRows.size(), 2u) << "no scan was logged";
        // Each scan on one range: the monitor's last, then ranges changing only in the order their
        // keys were typed.
        const std::vector<int> keys = scanRangeKeys();
        std::size_t nextKey = 0;
        int scanRange = lastMonitorRange;
        for (std::size_t r = 1; r < scanRows.size(); ++r) {
            SCOPED_TRACE("scan row " + std::to_string(r));
            ASSERT_EQ(scanRows[r].size(), 48u);
            for (const auto& field : scanRows[r]) {
                const long code = number(field);
                ASSERT_TRUE(code >= 0 && code <= 4095) << field;
            }
            const int range = rangeOfScan(scanRows[r]);
            ASSERT_GE(range, 0) << "the steady inputs sit at the codes of no range";
            if (range == scanRange) continue;
            while (nextKey < keys.size() && keys[nextKey] != range) ++nextKey;
            ASSERT_LT(nextKey, keys.size()) << "range code " << range << " after " << scanRange << " without its key";
            scanRange = range;
            ++nextKey;
        }
    }
};

TEST_P(KeyFuzzTest, RandomKeysLoseNothing) {
    testing_support::TemporaryDirectory directory;
    std::string promptText;
    for (int length = uniform(0, 8); length > 0; --length) {
        const int code = uniform(1, 255);  // no Enter: the prompt's one Enter follows
        promptText += static_cast<char>(code == 13 ? 'q' : code);
    }
    frontend.type(promptText + "\r");
    const std::int64_t burstsEnd = uniform(10, 40) * second;
    typeBursts(second / 2, burstsEnd, uniform(5, 40), true);
    // Once every key so far is handled (each takes at most 102 ms), a steady channel and a range for
    // a quiet pass, so that every run logs a pass the oracle can check.
    const std::int64_t lastSettings = burstsEnd + static_cast<std::int64_t>(keysTyped) * 102'000'000 + second;
    const int steadyDigits[] = {0, 1, 2, 3, 4, 7};
    lastPassChannel = steadyDigits[uniform(0, 5)];
    lastMonitorRange = uniform(0, rangeCount - 1);
    const char settings[] = {static_cast<char>('0' + lastPassChannel),
                             static_cast<char>((uniform(0, 1) ? 'a' : 'A') + lastMonitorRange)};
    frontend.typeAt(lastSettings, std::string_view(settings, 2));
    const std::int64_t monitorEnd = lastSettings + 4 * second;
    frontend.typeAt(monitorEnd,
                    uniform(0, 1) ? std::string("\r") : std::string("\0", 1) + static_cast<char>(uniform(0, 255)));
    // Typed with the key that ends the monitor: the phase change discards them.
    typeBursts(monitorEnd, monitorEnd, uniform(1, 3), true);
    const std::int64_t scanEnd = monitorEnd + uniform(20, 200) * second;
    typeBursts(monitorEnd + second, scanEnd, uniform(20, 150), false);
    // Esc again and again at the end: a key buffer that overflowed may have dropped one.
    for (int i = 0; i < 40; ++i) frontend.typeAt(scanEnd + i * 60 * second, "\x1b");
    frontend.setTimeLimit(scanEnd + 3600 * second);

    const int status = process::runProgram(ports::simulatedCard, frontend);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(console::screen().clampedWrites, 0u) << "a screen write fell outside 80x50";
    checkLogs();
    RecordProperty("keys", static_cast<int>(keysTyped));
}

// A fixed seed list in CI; QUELNIX_FUZZ_RUNS=N runs N more seeds by hand.
std::vector<unsigned> seeds() {
    std::vector<unsigned> list = {1, 2, 3, 5, 8, 13, 21, 34, 55, 89, 144, 233};
    if (const char* extra = std::getenv("QUELNIX_FUZZ_RUNS"))
        for (unsigned seed = 1000, runs = static_cast<unsigned>(std::atoi(extra)); runs > 0; --runs)
            list.push_back(seed++);
    return list;
}

INSTANTIATE_TEST_SUITE_P(Seeds, KeyFuzzTest, ::testing::ValuesIn(seeds()));

}  // namespace
