// Whole runs fed with random key streams on the simulated card: nothing crashes or hangs, every
// log row is whole and sound, and no screen write leaves 80x50.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "console/console.hpp"
#include "console/screen.hpp"
#include "run/run.hpp"
#include "support/test_support.hpp"

namespace {

constexpr std::int64_t second = 1'000'000'000;


long number(const std::string& field) {
    if (field.empty() || field.find_first_not_of("0123456789") != std::string::npos) return -1;
    return std::strtol(field.c_str(), nullptr, 10);
}

void checkLogs() {
    const auto histogramRows = testing_support::logRows("HIST0000.LOG");
    ASSERT_FALSE(histogramRows.empty());
    for (std::size_t r = 1; r < histogramRows.size(); ++r) {
        const auto& row = histogramRows[r];
        ASSERT_EQ(row.size(), 2u + 4096u) << "histogram row " << r;
        long sum = 0;
        for (std::size_t f = 2; f < row.size(); ++f) sum += number(row[f]);
        EXPECT_EQ(sum, 1001) << "histogram row " << r;
        EXPECT_GE(number(row[0]), 0);
        EXPECT_LE(number(row[0]), 47);
    }
    const auto scanRows = testing_support::logRows("CH480000.LOG");
    ASSERT_FALSE(scanRows.empty());
    for (std::size_t r = 1; r < scanRows.size(); ++r) {
        ASSERT_EQ(scanRows[r].size(), 48u) << "scan row " << r;
        for (const auto& field : scanRows[r]) {
            const long code = number(field);
            ASSERT_TRUE(code >= 0 && code <= 4095) << "scan row " << r << ": " << field;
        }
    }
}

class KeyFuzzTest : public testing_support::HeadlessTest, public ::testing::WithParamInterface<unsigned> {
protected:
    const ports::PortBus& bus() override { return ports::simulatedCard; }

    std::mt19937 random{GetParam()};
    std::size_t keysTyped = 0;

    int uniform(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); }

    // Random key codes in bursts typed ahead at random times between `from` and `to`.
    void typeBursts(std::int64_t from, std::int64_t to, int bursts, bool monitorPhase) {
        for (int burst = 0; burst < bursts; ++burst) {
            const std::int64_t at = from + static_cast<std::int64_t>(std::uniform_real_distribution<double>(0, 1)(random) * (to - from));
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
        }
    }
};

TEST_P(KeyFuzzTest, RandomKeysLoseNothing) {
    testing_support::TemporaryDirectory directory;
    std::string promptText;
    for (int length = uniform(0, 8); length > 0; --length) promptText += static_cast<char>(uniform(1, 255) == 13 ? 'q' : uniform(1, 255));
    frontend.type(promptText + "\r");
    const std::int64_t monitorEnd = uniform(10, 40) * second;
    typeBursts(second / 2, monitorEnd, uniform(5, 40), true);
    frontend.typeAt(monitorEnd, uniform(0, 1) ? std::string("\r") : std::string("\0", 1) + static_cast<char>(uniform(0, 255)));
    const std::int64_t scanEnd = monitorEnd + uniform(20, 200) * second;
    typeBursts(monitorEnd + second, scanEnd, uniform(20, 150), false);
    // Esc again and again at the end: a key buffer that overflowed may have dropped one.
    for (int i = 0; i < 40; ++i) frontend.typeAt(scanEnd + i * 60 * second, "\x1b");
    frontend.setTimeLimit(scanEnd + 3600 * second);

    const int status = run::runProgram(ports::simulatedCard, frontend);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(console::screen().clampedWrites, 0u) << "a screen write fell outside 80x50";
    checkLogs();
    RecordProperty("keys", static_cast<int>(keysTyped));
}

// A fixed seed list in CI; QUELNIX_FUZZ_RUNS=N runs N more seeds by hand.
std::vector<unsigned> seeds() {
    std::vector<unsigned> list = {1, 2, 3, 5, 8, 13, 21, 34, 55, 89, 144, 233};
    if (const char* extra = std::getenv("QUELNIX_FUZZ_RUNS"))
        for (unsigned seed = 1000, runs = static_cast<unsigned>(std::atoi(extra)); runs > 0; --runs) list.push_back(seed++);
    return list;
}

INSTANTIATE_TEST_SUITE_P(Seeds, KeyFuzzTest, ::testing::ValuesIn(seeds()));

}  // namespace
