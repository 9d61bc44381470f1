// A jig's plan run as quelnix-sim runs it, headless on the simulated card and the virtual clock:
// the fixture, the faults the card plays, and the run to its record. For the tests that link the
// plan and the process (`#include "support/planned_run.hpp"`).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "messages/program_name.hpp"
#include "plan/plan.hpp"
#include "ports/sim_card.hpp"
#include "process/plan_verdict.hpp"
#include "process/run_program.hpp"
#include "support/test_support.hpp"

namespace testing_support {

// The example jig file, whose [plan] has the nine steps the documents describe.
inline const std::string examplePlanFile = QUELNIX_SOURCE_DIR "/examples/sim-card-limits.toml";

// The simulated card plays the faults, as --fault has it do.
inline void playFaults(const std::vector<std::string>& faults) {
    for (const std::string& text : faults) {
        ports::sim_card::Fault fault{};
        ASSERT_EQ(plan::parseFault(text, fault), "");
        ASSERT_TRUE(ports::sim_card::addFault(fault));
    }
}

// Headless on the simulated card as quelnix-sim, in a temporary directory of the test's own.
class PlannedRunTest : public HeadlessTest {
protected:
    TemporaryDirectory directory;

    const ports::PortBus& bus() override { return ports::simulatedCard; }
    void SetUp() override {
        messages::setProgramName("quelnix-sim");
        HeadlessTest::SetUp();
    }

    // The plan run to its end or to 600 s of the virtual clock, with Esc typed at `escapeAt` (in ns;
    // 0: none); the run record's name goes to `record`. Returns the run's exit status.
    int runPlan(const plan::Plan& plan, std::int64_t escapeAt, std::string& record, std::FILE* progress = nullptr,
                const std::string& reportProgram = process::besideThisProgram("quelnix-report")) {
        constexpr std::int64_t second = 1'000'000'000;
        if (escapeAt != 0) frontend.typeAt(escapeAt, "\x1b");
        frontend.setTimeLimit(600 * second);
        return process::runProgram(ports::simulatedCard, frontend, plan, progress, &record, reportProgram);
    }
};

}  // namespace testing_support
