// A jig's test in one command: the example plan on the simulated card, headless on the virtual
// clock, ends with the report's verdict on its own logs as its exit status and its verdict block on
// standard output, for the good card and for each kind of fault the card can play.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "plan/plan.hpp"
#include "process/plan_verdict.hpp"
#include "support/planned_run.hpp"
#include "support/test_support.hpp"

namespace {

constexpr std::int64_t second = 1'000'000'000;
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

class JigVerdict : public testing_support::PlannedRunTest, public testing::WithParamInterface<Case> {};

TEST_P(JigVerdict, TheExamplePlanEndsWithTheVerdictAsItsStatus) {
    const Case& test = GetParam();
    plan::Plan plan;
    ASSERT_EQ(plan::readPlanFile(testing_support::examplePlanFile, plan::Card::Simulated, plan), "");
    ASSERT_NO_FATAL_FAILURE(testing_support::playFaults(test.faults));
    std::string record;
    const int runStatus = runPlan(plan, test.escapeAt * second, record);
    ASSERT_FALSE(record.empty());
    std::FILE* out = std::fopen("verdict.txt", "w");
    ASSERT_NE(out, nullptr);
    const int status = process::verdictOfPlannedRun(plan, runStatus, record, out, reportProgram);
    std::fclose(out);
    const std::string block = testing_support::readFile("verdict.txt");
    EXPECT_EQ(status, test.status) << block;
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
        // 0.6 codes rms made 1.2: a quiet channel's noise twice over, monitored and scanned, and
        // scanned only.
        Case{"twice_as_noisy", {"noisy-channel:2=1.04"}, 0, 3, "FAULT: ", {"CH02", "RMS noise"}},
        Case{"twice_as_noisy_in_the_scan", {"noisy-channel:20=1.04"}, 0, 3, "FAULT: ", {"CH20", "RMS noise"}},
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
    testing_support::CaseNamed());

// A planned run's record carries the monitor's pace, and the report's remedies are named at it:
// on the virtual clock a sample every 3.000 ms, so the even-phase sine for channel 5's 4 s sine
// (passes of 0.75 of its period) is 7.854 ms, 2.618 sample periods.
class PlannedRunPace : public testing_support::PlannedRunTest {};

TEST_F(PlannedRunPace, NamesTheRemedyAtThePaceTheRecordMeasured) {
    std::FILE* planFile = std::fopen("pace.toml", "w");
    ASSERT_NE(planFile, nullptr);
    std::fputs("[plan]\ncard = \"SN-9\"\n[[plan.monitor]]\nchannel = 5\nrange = \"a\"\npasses = 120\n", planFile);
    std::fclose(planFile);
    plan::Plan plan;
    ASSERT_EQ(plan::readPlanFile("pace.toml", plan::Card::Simulated, plan), "");
    std::string record;
    runPlan(plan, 0, record);
    ASSERT_FALSE(record.empty());
    const std::string text = testing_support::readFile(record);
    EXPECT_NE(text.find("\"sample_period_ms\": {\n    \"mean\": 3.0,\n    \"min\": 3.0,\n    \"max\": 3.0,\n    "
                        "\"passes\": 120\n  }"),
              std::string::npos)
        << text;
    const testing_support::ProgramRun report = testing_support::runProgram({reportProgram, "--run-record", record});
    EXPECT_NE(report.out.find("feed a sine of period 7.854 ms (2.618 sample periods at the pace the run record "
                              "measured, 3.0000 to 3.0000 ms a sample"),
              std::string::npos)
        << report.out << report.err;
}

}  // namespace
