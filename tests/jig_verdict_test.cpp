// A jig's test in one command: the example plan on the simulated card, headless on the virtual
// clock, ends with the report's verdict on its own logs as its exit status and its verdict block on
// standard output, for the good card and for each kind of fault the card can play.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "messages/program_name.hpp"
#include "plan/plan.hpp"
#include "ports/sim_card.hpp"
#include "process/plan_verdict.hpp"
#include "process/run_program.hpp"
#include "support/test_support.hpp"

namespace {

constexpr std::int64_t second = 1'000'000'000;
const std::string exampleFile = QUELNIX_SOURCE_DIR "/examples/sim-card-limits.toml";
const std::string reportProgram = QUELNIX_BINARY_DIR "/src/quelnix-report";

struct Case {
    std::string name;
    std::vector<std::string> faults;
    std::int64_t escapeAt;  // seconds of the virtual clock; 0: none
    int status;
    std::string firstFlag;           // the start of the verdict block's first fault or not-judged line
    std::vector<std::string> cause;  // what that line must say: the fault the card plays, named
};

std::ostream& operator<<(std::ostream& out, const Case& test) { return out << test.name; }

class JigVerdict : public testing_support::HeadlessTest, public testing::WithParamInterface<Case> {
protected:
    const ports::PortBus& bus() override { return ports::simulatedCard; }
};

TEST_P(JigVerdict, TheExamplePlanEndsWithTheVerdictAsItsStatus) {
    const Case& test = GetParam();
    messages::setProgramName("quelnix-sim");
    testing_support::TemporaryDirectory directory;
    plan::Plan plan;
    ASSERT_EQ(plan::readPlanFile(exampleFile, plan::Card::Simulated, plan), "");
    for (const std::string& text : test.faults) {
        ports::sim_card::Fault fault{};
        ASSERT_EQ(plan::parseFault(text, fault), "");
        ASSERT_TRUE(ports::sim_card::addFault(fault));
    }
    if (test.escapeAt != 0) frontend.typeAt(test.escapeAt * second, "\x1b");
    frontend.setTimeLimit(600 * second);
    std::string record;
    const int runStatus = process::runProgram(ports::simulatedCard, frontend, plan, nullptr, &record);
    ASSERT_FALSE(record.empty());
    std::FILE* out = std::fopen("verdict.txt", "w");
    ASSERT_NE(out, nullptr);
    const int status = process::verdictOfPlannedRun(plan, runStatus, record, out, reportProgram);
    std::fclose(out);
    const std::string block = testing_support::readFile("verdict.txt");
    EXPECT_EQ(status, test.status) << block;
    if (std::getenv("SHOW_BLOCK")) std::fprintf(stderr, "%s\n", block.c_str());
    const char* verdict = test.status == 0 ? "pass" : test.status == 3 ? "fault" : "not judged";
    EXPECT_EQ(block.rfind(std::string("verdict: ") + verdict + "\n", 0), 0u) << block;
    EXPECT_EQ(block.find("\n\n"), std::string::npos) << "the block alone, not the whole report";
    const std::size_t flag = block.find("\n  ");
    if (test.firstFlag.empty()) {
        EXPECT_TRUE(flag == std::string::npos || block.compare(flag + 3, 27, "not judged (not required): ") == 0)
            << block;
    } else {
        ASSERT_NE(flag, std::string::npos) << block;
        EXPECT_EQ(block.substr(flag + 3, test.firstFlag.size()), test.firstFlag) << block;
        const std::string line = block.substr(flag + 3, block.find('\n', flag + 3) - flag - 3);
        for (const std::string& words : test.cause) EXPECT_NE(line.find(words), std::string::npos) << line;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cards, JigVerdict,
    testing::Values(
        Case{"good_card", {}, 0, 0, "", {}}, Case{"absent_card", {"absent-card"}, 0, 3, "FAULT: ", {"card absent"}},
        Case{"stuck_bit", {"stuck-bit:3=1"}, 0, 3, "FAULT: ", {"data bit 3 (value 8) never toggles"}},
        Case{"dead_channel", {"dead-channel:12=3072"}, 0, 3, "FAULT: ", {"CH12: dead channel"}},
        Case{"noisy_channel", {"noisy-channel:2=3"}, 0, 3, "FAULT: ", {"CH02", "RMS noise"}},
        Case{"offset", {"offset=12"}, 0, 3, "FAULT: ", {"every channel reads 12.0 codes above", "offset"}},
        Case{"gain", {"gain=1"}, 0, 3, "FAULT: ", {"a gain error of +1.00%"}},
        Case{"missing_code_at_a_major_carry",
             {"missing-code:2048@d"},
             0,
             3,
             "FAULT: ",
             {"CH44 0-5V", "missing codes 2048"}},
        Case{"wide_code_at_a_major_carry", {"wide-code:3072@a"}, 0, 3, "FAULT: ", {"CH44", "code 3072", "DNL"}},
        Case{"esc_in_the_scan", {}, 60, 4, "not judged: ", {"aborted (Esc)"}}),
    [](const testing::TestParamInfo<Case>& param) { return param.param.name; });

}  // namespace
