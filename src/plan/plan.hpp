// A jig's test plan and the unit under test: from the command line and a TOML plan file, checked
// whole before the card is touched.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "command_line/command_line.hpp"
#include "ports/sim_card.hpp"
#include "run/run.hpp"

namespace plan {

// What names the unit under test; shown escaped (printable), written as given into the run record.
struct Unit {
    std::string card;
    std::string operatorName;
    std::string station;
};

struct Plan {
    bool given = false;          // --plan was given: the run follows `steps`
    std::string file;            // the plan file as named on the command line
    std::string fileSha256;      // of the bytes that were read, in lower-case hex
    std::uint16_t base = 0x200;  // what the prompt is answered with
    Unit unit;
    std::string database;                 // --record: where the verdict keeps the card's test
    std::vector<std::string> faults;      // the simulated card's faults, as written
    std::vector<run::PlannedStep> steps;  // the monitor's steps first, then the scan's
    // stop_at_first_fault: after each step the run so far is judged, and a fault ends the plan there.
    bool stopAtFirstFault = false;
};

// Which program reads the arguments: only the simulated card plays faults.
enum class Card { Hardware, Simulated };

// The options each bench program shares: --plan FILE, --fault FAULT (the simulated card only,
// repeatable), --card, --operator and --station TEXT and --record DB, checked and kept in `arguments`.
// goOn (command_line) to go on, else the exit status, after one line on standard error.
struct Arguments {
    std::string planFile;
    std::string database;  // --record DB
    std::vector<std::string> faults;
    Unit unit;
};
int readArguments(int argc, char** argv, const command_line::Program& program, Card card, Arguments& arguments);
// Then the plan file, if one was named, into `plan` (the command line's unit over the file's), and
// the faults of both onto the simulated card. goOn, or exitBadUsage after one line on standard
// error: a plan that is wrong names its file, line and column.
int readPlan(const Arguments& arguments, const command_line::Program& program, Card card, Plan& plan);
// The value options, for command_line::Program::optionsWithValue.
extern const std::string_view optionsWithValue[6];

// Reads FILE's [plan] table into `plan` (other tables are the report's: left alone). Empty, or
// "FILE:LINE:COLUMN: reason".
std::string readPlanFile(const std::string& path, Card card, Plan& plan);

// The range code of a range key (a to i), of its text (the screen's, with ± in UTF-8 or as +-), or
// -1 when the card has no such range.
int rangeByName(std::string_view name);
// One fault description, as --fault takes it; empty, or why it is wrong.
std::string parseFault(std::string_view text, ports::sim_card::Fault& fault);

// The text with every byte that is not printable ASCII as \xNN, and the backslash doubled.
std::string printable(std::string_view text);

}  // namespace plan
