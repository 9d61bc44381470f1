// The bench programs' own options: the plan, the simulated card's faults and the unit under test.
#include <cstdio>
#include <string>
#include <vector>

#include "plan/plan.hpp"

namespace plan {

const std::string_view optionsWithValue[6] = {"--plan", "--fault", "--card", "--operator", "--station", "--record"};

namespace {

// The option and its value, as "--name VALUE" or "--name=VALUE"; null when the argument is no such option.
const std::string_view* matchOption(std::string_view argument, std::string_view& value, bool& valueInline) {
    for (const std::string_view& option : optionsWithValue) {
        if (argument == option) {
            valueInline = false;
            return &option;
        }
        if (argument.size() > option.size() && argument.starts_with(option) && argument[option.size()] == '=') {
            value = argument.substr(option.size() + 1);
            valueInline = true;
            return &option;
        }
    }
    return nullptr;
}

std::string* textOption(std::string_view option, Arguments& arguments) {
    if (option == "--plan") return &arguments.planFile;
    if (option == "--card") return &arguments.unit.card;
    if (option == "--operator") return &arguments.unit.operatorName;
    if (option == "--station") return &arguments.unit.station;
    if (option == "--record") return &arguments.database;
    return nullptr;
}

}  // namespace

int readArguments(int argc, char** argv, const command_line::Program& program, Card card, Arguments& arguments) {
    bool unitNamed = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        std::string_view value;
        bool valueInline = false;
        const std::string_view* option = matchOption(argument, value, valueInline);
        if (option == nullptr) {
            if (argument.size() > 1 && argument[0] == '-')
                return command_line::refuseUsage(program, "unknown option %s", printable(argument).c_str());
            return command_line::refuseUsage(program, "unexpected argument '%s'", printable(argument).c_str());
        }
        if (!valueInline) {
            if (i + 1 >= argc) return command_line::refuseUsage(program, "%s needs a value", argv[i]);
            value = argv[++i];
        }
        if (value.empty())
            return command_line::refuseUsage(program, "%.*s needs a value", static_cast<int>(option->size()),
                                             option->data());
        if (*option == "--fault") {
            if (card == Card::Hardware)
                return command_line::refuseUsage(program, "--fault is for quelnix-sim: the card plays its own faults");
            arguments.faults.emplace_back(value);
            continue;
        }
        std::string& target = *textOption(*option, arguments);
        if (!target.empty())
            return command_line::refuseUsage(program, "%.*s given twice: only one, please",
                                             static_cast<int>(option->size()), option->data());
        target = value;
        if (*option != "--plan") unitNamed = true;
    }
    if (unitNamed && arguments.planFile.empty())
        return command_line::refuseUsage(
            program, "--card, --operator, --station and --record are for a planned run: give --plan too");
    for (const std::string& text : arguments.faults) {
        ports::sim_card::Fault fault{};
        // The option names the fault here, in place of the word that starts the reason.
        if (const std::string problem = parseFault(text, fault); !problem.empty())
            return command_line::refuseUsage(program, "--%s", problem.c_str());
    }
    return command_line::goOn;
}

int readPlan(const Arguments& arguments, const command_line::Program& program, Card card, Plan& plan) {
    if (!arguments.planFile.empty()) {
        if (const std::string problem = readPlanFile(arguments.planFile, card, plan); !problem.empty()) {
            std::fprintf(stderr, "%s: %s\n", program.name, problem.c_str());
            return command_line::exitBadUsage;
        }
        // The command line names the unit over the plan file.
        if (!arguments.unit.card.empty()) plan.unit.card = arguments.unit.card;
        if (!arguments.unit.operatorName.empty()) plan.unit.operatorName = arguments.unit.operatorName;
        if (!arguments.unit.station.empty()) plan.unit.station = arguments.unit.station;
    }
    plan.database = arguments.database;
    plan.faults.insert(plan.faults.begin(), arguments.faults.begin(), arguments.faults.end());
    if (plan.faults.size() > static_cast<std::size_t>(ports::sim_card::faultCapacity))
        return command_line::refuseUsage(program, "at most %d faults at once", ports::sim_card::faultCapacity);
    for (const std::string& text : plan.faults) {
        ports::sim_card::Fault fault{};
        parseFault(text, fault);  // each was checked where it was read
        ports::sim_card::addFault(fault);
    }
    return command_line::goOn;
}

}  // namespace plan
