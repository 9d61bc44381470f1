// A jig's plan judged step by step: the example plan on the simulated card, headless on the virtual
// clock, then the report on its run record. Each step's outcome in the text and the JSON follows
// from the checks the JSON lists for it by the verdict's rule; a fault shows in the steps whose rows
// hold it; and a plan that stops at its first fault skips the steps after it and ends at fault.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <ostream>

#include <algorithm>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "plan/plan.hpp"
#include "process/plan_verdict.hpp"
#include "support/planned_run.hpp"
#include "support/report_fixtures.hpp"
#include "support/run_program.hpp"
#include "support/test_support.hpp"

namespace {

using nlohmann::json;

constexpr std::int64_t second = 1'000'000'000;
const std::string reportProgram = QUELNIX_BINARY_DIR "/src/quelnix-report";

struct Case {
    std::string name;
    std::vector<std::string> faults;
    bool stopAtFirstFault;
    std::int64_t escapeAt;  // seconds of the virtual clock; 0: none
    int status;
    std::string end;  // the run record's
    // One letter a step of the example's nine: p pass, f fault, n not judged, s skipped.
    std::string outcomes;
};

std::ostream& operator<<(std::ostream& out, const Case& test) { return out << test.name; }

char letterOf(const std::string& outcome) { return outcome == "not judged" ? 'n' : outcome[0]; }

// The verdict's rule on the checks the JSON lists for a step: fault if any is at fault; else not
// judged if a required one is not judged, or none is within; else pass.
std::string ruleOn(const json& step, const json& checksById) {
    bool within = false, open = false;
    for (const json& id : step["checks"]) {
        const json& check = checksById.at(id.get<std::string>());
        if (check["outcome"] == "fault") return "fault";
        within = within || check["outcome"] == "within";
        open = open || (check["outcome"] == "not judged" && check["required"].get<bool>());
    }
    return within && !open ? "pass" : "not judged";
}

// The example plan file, with stop_at_first_fault = true in its [plan] when asked.
std::string planFile(bool stopAtFirstFault) {
    if (!stopAtFirstFault) return testing_support::examplePlanFile;
    std::string text = testing_support::readFile(testing_support::examplePlanFile);
    const std::size_t table = text.find("\n[plan]\n");
    text.insert(table + 8, "stop_at_first_fault = true\n");
    std::FILE* file = std::fopen("stopping-plan.toml", "w");
    std::fputs(text.c_str(), file);
    std::fclose(file);
    return "stopping-plan.toml";
}

class JigSteps : public testing_support::PlannedRunTest, public testing::WithParamInterface<Case> {};

TEST_P(JigSteps, EachStepHasTheOutcomeOfItsOwnChecks) {
    const Case& test = GetParam();
    const std::string file = planFile(test.stopAtFirstFault);
    plan::Plan plan;
    ASSERT_EQ(plan::readPlanFile(file, plan::Card::Simulated, plan), "");
    ASSERT_EQ(plan.stopAtFirstFault, test.stopAtFirstFault);
    ASSERT_NO_FATAL_FAILURE(testing_support::playFaults(test.faults));
    std::FILE* progress = std::fopen("progress.txt", "w");
    std::string record;
    const int runStatus = runPlan(plan, test.escapeAt * second, record, progress, reportProgram);
    std::fclose(progress);
    ASSERT_FALSE(record.empty());
    std::FILE* out = std::fopen("verdict.txt", "w");
    EXPECT_EQ(process::verdictOfPlannedRun(plan, runStatus, record, out, reportProgram), test.status);
    std::fclose(out);

    const std::string verdictBlock = testing_support::readFile("verdict.txt");
    EXPECT_EQ(verdictBlock.find("\n\n"), std::string::npos) << verdictBlock;
    EXPECT_EQ(verdictBlock.find("\n   "), std::string::npos) << "the steps' lines, not their tables";
    const testing_support::ProgramRun report =
        testing_support::runProgram({reportProgram, "--limits", file, "--run-record", record, "--json", "report.json"});
    ASSERT_EQ(report.status, test.status) << report.err;
    EXPECT_EQ(report_fixtures::schemaErrors("report.json"), "");
    const json document = json::parse(testing_support::readFile("report.json"));
    json checksById = json::object();
    for (const json& check : document["checks"]) checksById[check["id"].get<std::string>()] = check;

    ASSERT_EQ(testing_support::runProgram({reportProgram, "--limits", file, "--run-record", record, "-o", "page.html"})
                  .status,
              test.status);
    const testing_support::ProgramRun wellFormed =
        testing_support::runProgram({"/usr/bin/xmllint", "--noout", "page.html"});
    EXPECT_EQ(wellFormed.status, 0) << wellFormed.err;
    const std::string page = testing_support::readFile("page.html");
    std::size_t faultRows = 0;
    std::string outcomes;
    for (const json& step : document["steps"]) {
        SCOPED_TRACE("step " + step["index"].dump());
        const std::string outcome = step["outcome"];
        outcomes += letterOf(outcome);
        if (outcome != "skipped") {
            EXPECT_EQ(outcome, ruleOn(step, checksById));
        }
        for (const json& row : step["limits"]) {
            const json& check = checksById.at(row["check"].get<std::string>());
            EXPECT_EQ(row["result"], check["outcome"]);
            EXPECT_EQ(row["value"], check["figure"]);
            EXPECT_NE(std::find(step["checks"].begin(), step["checks"].end(), row["check"]), step["checks"].end());
            faultRows += row["result"] == "fault";
            // The low and high are the bound as the check holds its figure to it: a figure within
            // lies between them, one at fault outside.
            const double value = row["value"];
            const bool inside = (row["low"].is_null() || value >= row["low"].get<double>()) &&
                                (row["high"].is_null() || value <= row["high"].get<double>());
            if (row["result"] != "not judged") {
                EXPECT_EQ(inside, row["result"] == "within") << row.dump();
            }
        }
        // The page's heading of the step shows it in the outcome's colour.
        const std::string heading = "<h3 class=\"step\" id=\"step-" + step["index"].dump() + "\">";
        const std::size_t at = page.find(heading);
        ASSERT_NE(at, std::string::npos);
        const std::string shown = page.substr(at, page.find("</h3>", at) - at);
        const std::string colour = outcome == "not judged" ? "notjudged" : outcome;
        EXPECT_TRUE(shown.ends_with("<span class=\"step " + colour + "\">" + outcome + "</span>")) << shown;
        // The text shows the same outcome at the end of the step's line.
        const std::string title = "\nstep " + step["index"].dump() + ": ";
        const std::size_t line = report.out.find(title);
        ASSERT_NE(line, std::string::npos) << report.out;
        const std::string text = report.out.substr(line + 1, report.out.find('\n', line + 1) - line - 1);
        EXPECT_TRUE(text.ends_with(": " + outcome)) << text;
        // The bench shows each step's line under its verdict block.
        EXPECT_NE(verdictBlock.find("\n" + text + "\n"), std::string::npos) << verdictBlock;
    }
    EXPECT_EQ(outcomes, test.outcomes);
    // Every row at fault, and only those, in the fault's colour.
    std::size_t shownAtFault = 0;
    for (std::size_t at = page.find("<td class=\"l fault\">"); at != std::string::npos;
         at = page.find("<td class=\"l fault\">", at + 1))
        ++shownAtFault;
    EXPECT_EQ(shownAtFault, faultRows);

    // The run record says which steps the run never began; a plan stopped at a fault did less.
    const json run = json::parse(testing_support::readFile(record));
    std::uint64_t done = 0, planned = 0;
    for (std::size_t s = 0; s < run["steps"].size(); ++s) {
        const json& step = run["steps"][s];
        done += step.value("passes_done", std::uint64_t{0}) + step.value("scans_done", std::uint64_t{0});
        planned += step.value("passes_planned", std::uint64_t{0}) + step.value("scans_planned", std::uint64_t{0});
        EXPECT_EQ(step.value("skipped", false), test.outcomes[s] == 's') << "step " << s + 1;
    }
    const std::size_t firstSkipped = test.outcomes.find('s');
    EXPECT_EQ(done < planned, firstSkipped != std::string::npos);
    EXPECT_EQ(run["end"], test.end);
    const std::string lines = testing_support::readFile("progress.txt");
    if (test.end != "stopped at fault") {
        EXPECT_EQ(lines.find("at fault"), std::string::npos) << lines;
    } else {
        const std::string stopLine = "quelnix-sim: step " + std::to_string(firstSkipped) +
                                     " at fault: plan stopped at its first fault, in step " +
                                     std::to_string(firstSkipped) + ": steps " + std::to_string(firstSkipped + 1) +
                                     " to 9 skipped\n";
        EXPECT_NE(lines.find(stopLine), std::string::npos) << lines;
    }
}

// The example's steps: CH00 to CH04 at ±5V (1 to 5), CH44 at ±5V, 0-5V and 0-10V (6 to 8), the
// scan at ±5V (9). A noisy CH02 shows in its monitor step and in the scan; a missing code 2048 at
// 0-5V only in CH44's window there. Esc at 120 s cuts step 7 short, which is then not judged.
// A CH02 of 1.49 codes rms is at fault by so small a margin that only the report's default rate
// tells it: the judgements along the way, at their share of the smaller budget, let the plan go
// on, and the verdict at the end, at the default, finds it (at the default rate after step 3 the
// plan would stop there); in the last step, the scan, its noise is well beyond the scan's limit of
// 0.9 codes, which catches a quiet channel twice as noisy.
INSTANTIATE_TEST_SUITE_P(
    Plans, JigSteps,
    testing::Values(Case{"good_card", {}, false, 0, 0, "complete", "ppppppppp"},
                    Case{"noisy_channel", {"noisy-channel:2=3"}, false, 0, 3, "complete", "ppfpppppf"},
                    Case{"missing_code_at_0_5V", {"missing-code:2048@d"}, false, 0, 3, "complete", "ppppppfpp"},
                    Case{"esc_in_step_7", {}, false, 120, 4, "aborted", "ppppppnss"},
                    Case{"good_card_stopping", {}, true, 0, 0, "complete", "ppppppppp"},
                    Case{"noisy_channel_stopping", {"noisy-channel:2=3"}, true, 0, 3, "stopped at fault", "ppfssssss"},
                    Case{"missing_code_stopping", {"missing-code:2048@d"}, true, 0, 3, "stopped at fault", "ppppppfss"},
                    Case{"marginal_noise_stopping", {"noisy-channel:2=1.49"}, true, 0, 3, "complete", "ppfpppppf"}),
    testing_support::CaseNamed());

class JigStepsSoFar : public testing_support::PlannedRunTest {};

// The words each judgement gives the report: along the way, the run so far at a share of the
// budget of 1e-4 over the plan's steps but its last; at the end, the report's own words and so its
// default rate, which makes the bench's status the one the report gives run by hand afterwards.
struct WordsCase {
    std::string name;
    std::size_t steps;
    std::string rate;  // of each judgement along the way, as the bench writes it
};

void PrintTo(const WordsCase& c, std::ostream* out) { *out << c.name; }

class JigStepsWords : public testing::TestWithParam<WordsCase> {};

TEST_P(JigStepsWords, AlongTheWayAShareOfTheBudgetAtTheEndTheDefault) {
    const WordsCase& test = GetParam();
    testing_support::TemporaryDirectory directory;
    const std::string words = directory.path() + "/words";
    const std::string report = directory.path() + "/report";
    std::FILE* script = std::fopen(report.c_str(), "w");
    ASSERT_NE(script, nullptr);
    std::fprintf(script, "#!/bin/sh\nprintf '%%s\\n' \"$@\" > '%s'\nexit 3\n", words.c_str());
    std::fclose(script);
    ASSERT_EQ(chmod(report.c_str(), 0700), 0);
    plan::Plan plan;
    plan.given = true;
    plan.file = "jig.toml";
    plan.steps.resize(test.steps);
    std::string problem;
    EXPECT_EQ(process::statusOfRunSoFar(plan, "RUN.json", problem, report), 3);
    EXPECT_EQ(problem, "");
    EXPECT_EQ(report_fixtures::splitLines(testing_support::readFile(words)),
              (std::vector<std::string>{"--limits", "jig.toml", "--run-record", "RUN.json", "--false-fault-rate",
                                        test.rate}));
    std::FILE* out = std::fopen("/dev/null", "w");
    EXPECT_EQ(process::verdictOfPlannedRun(plan, 0, "RUN.json", out, report), 3);
    std::fclose(out);
    EXPECT_EQ(report_fixtures::splitLines(testing_support::readFile(words)),
              (std::vector<std::string>{"--limits", "jig.toml", "--run-record", "RUN.json"}));
}

INSTANTIATE_TEST_SUITE_P(Plans, JigStepsWords,
                         testing::Values(WordsCase{"two_steps", 2, "1e-04"},
                                         WordsCase{"the_example_s_nine", 9, "1.25e-05"},
                                         WordsCase{"forty_one_steps", 41, "2.5e-06"}),
                         testing_support::CaseNamed());

// A judgement of the run so far that cannot be made (no report program) stops nothing, even on a
// card at fault: the plan runs to its end, to be judged there, and says once, after the run, why.
TEST_F(JigStepsSoFar, AJudgementThatCannotBeMadeLetsThePlanGoOn) {
    plan::Plan plan;
    ASSERT_EQ(plan::readPlanFile(planFile(true), plan::Card::Simulated, plan), "");
    ASSERT_NO_FATAL_FAILURE(testing_support::playFaults({"noisy-channel:2=3"}));
    std::fflush(stderr);
    const int standardError = dup(STDERR_FILENO);
    std::FILE* lines = std::fopen("stderr.txt", "w");
    dup2(fileno(lines), STDERR_FILENO);
    std::string record;
    const int status = runPlan(plan, 0, record, nullptr, directory.path() + "/no-report");
    std::fflush(stderr);
    dup2(standardError, STDERR_FILENO);
    close(standardError);
    std::fclose(lines);
    EXPECT_EQ(status, 0);
    const json run = json::parse(testing_support::readFile(record));
    EXPECT_EQ(run["end"], "complete");
    EXPECT_EQ(run["steps"][8]["scans_done"], 600);
    const std::string said = testing_support::readFile("stderr.txt");
    const std::string line = "quelnix-sim: the run so far could not be judged after step 1: " + directory.path() +
                             "/no-report: No such file or directory (install quelnix-report beside quelnix-sim, or "
                             "on PATH); the plan went on\n";
    EXPECT_NE(said.find(line), std::string::npos) << said;
    EXPECT_EQ(said.find("could not be judged", said.find(line) + line.size()), std::string::npos) << "once: " << said;
}

}  // namespace
