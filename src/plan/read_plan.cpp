// Reads a jig file's [plan] table: the base address, the unit, the faults and the steps. Every key
// is known and every value checked, so that a typing error stops the run before the card is touched.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <toml++/toml.h>
#include <cerrno>
#include <cstring>

#include "card/card.hpp"
#include "digest/digest.hpp"
#include "messages/format.hpp"
#include "plan/plan.hpp"

namespace plan {

namespace {

// Enough for any jig, and a bound on what a plan file can make the run and its record hold.
static_assert(run::maxPlannedSteps >= 64);
constexpr std::int64_t mostPasses = 100000;   // a pass takes 3 s: more than three days
constexpr std::int64_t mostScans = 10000000;  // a scan takes a fifth of a second: more than three weeks
// The longest plan of most steps, each with a long comment, is far below this.
constexpr std::size_t mostPlanBytes = 256 * 1024;

struct PlanError {
    toml::source_position at;
    std::string reason;
};

[[noreturn]] void fail(const toml::source_region& where, std::string reason) {
    throw PlanError{where.begin, std::move(reason)};
}

const char* typeName(const toml::node& node) {
    switch (node.type()) {
        case toml::node_type::table: return "a table";
        case toml::node_type::array: return "an array";
        case toml::node_type::string: return "a string";
        case toml::node_type::boolean: return "a boolean";
        case toml::node_type::floating_point: return "a fraction";
        case toml::node_type::integer: return "a whole number";
        default: return "a date or time";
    }
}

std::int64_t wholeNumber(const toml::node& node, const char* key, std::int64_t lowest, std::int64_t highest,
                         const char* what) {
    if (!node.is_integer())
        fail(node.source(), messages::format("%s must be a whole number, not %s", key, typeName(node)));
    const std::int64_t value = *node.value<std::int64_t>();
    if (value < lowest || value > highest)
        fail(node.source(), messages::format("%s %lld is not %s (%lld to %lld)", key, static_cast<long long>(value),
                                             what, static_cast<long long>(lowest), static_cast<long long>(highest)));
    return value;
}

std::string text(const toml::node& node, const char* key) {
    if (!node.is_string()) fail(node.source(), messages::format("%s must be a string, not %s", key, typeName(node)));
    return *node.value<std::string>();
}

bool truth(const toml::node& node, const char* key) {
    if (!node.is_boolean())
        fail(node.source(), messages::format("%s must be true or false, not %s", key, typeName(node)));
    return *node.value<bool>();
}

std::uint16_t rangeOf(const toml::node& node) {
    const std::string name = text(node, "range");
    const int rangeCode = rangeByName(name);
    if (rangeCode < 0)
        fail(node.source(), "the card has no range \"" + printable(name) +
                                "\" (a range key a to i, or its text such as +-5V or 0-10V)");
    return static_cast<std::uint16_t>(rangeCode);
}

const toml::table& tableOf(const toml::node& node, const std::string& what) {
    const toml::table* table = node.as_table();
    if (table == nullptr) fail(node.source(), what + " must be a table, not " + typeName(node));
    return *table;
}

// Every key of a step is needed: a step without its count would run for ever.
const toml::node& needed(const toml::table& step, const char* key, const std::string& where) {
    const toml::node* node = step.get(key);
    if (node == nullptr) fail(step.source(), where + " has no " + key);
    return *node;
}

void readSteps(const toml::node& node, bool scan, Plan& plan) {
    const char* const phase = scan ? "scan" : "monitor";
    const toml::array* steps = node.as_array();
    if (steps == nullptr)
        fail(node.source(),
             messages::format("%s must be an array of steps ([[plan.%s]]), not %s", phase, phase, typeName(node)));
    for (const toml::node& stepNode : *steps) {
        const std::string where = messages::format("%s step %zu", phase, plan.steps.size() + 1);
        const toml::table& step = tableOf(stepNode, where);
        for (const auto& [key, value] : step) {
            const std::string_view name = key.str();
            const bool known = name == "range" || (scan ? name == "scans" : name == "channel" || name == "passes");
            if (!known)
                fail(key.source(), "unknown key " + printable(name) + " in a " + phase +
                                       " step; known here: " + (scan ? "range, scans" : "channel, range, passes"));
        }
        run::PlannedStep planned{};
        planned.scan = scan;
        planned.rangeCode = rangeOf(needed(step, "range", where));
        if (scan) {
            planned.count = static_cast<std::uint32_t>(
                wholeNumber(needed(step, "scans", where), "scans", 1, mostScans, "a number of scans"));
        } else {
            planned.channel = static_cast<std::uint16_t>(wholeNumber(needed(step, "channel", where), "channel", 0,
                                                                     card::channelCount - 1, "a channel of the card"));
            planned.count = static_cast<std::uint32_t>(
                wholeNumber(needed(step, "passes", where), "passes", 1, mostPasses, "a number of passes"));
        }
        if (plan.steps.size() == run::maxPlannedSteps)
            fail(stepNode.source(), messages::format("a plan holds at most %d steps", run::maxPlannedSteps));
        plan.steps.push_back(planned);
    }
}

void readFaults(const toml::node& node, Card card, Plan& plan) {
    if (card == Card::Hardware)
        fail(node.source(), "faults are played by the simulated card only (quelnix-sim); the card plays its own");
    const toml::array* faults = node.as_array();
    if (faults == nullptr)
        fail(node.source(), std::string("faults must be an array of strings, not ") + typeName(node));
    for (const toml::node& faultNode : *faults) {
        const std::string given = text(faultNode, "a fault");
        ports::sim_card::Fault fault{};
        if (const std::string problem = parseFault(given, fault); !problem.empty()) fail(faultNode.source(), problem);
        plan.faults.push_back(given);
    }
}

void readPlanTable(const toml::table& table, Card card, Plan& plan) {
    const toml::node* monitor = nullptr;
    const toml::node* scan = nullptr;
    for (const auto& [key, node] : table) {
        const std::string_view name = key.str();
        if (name == "base")
            plan.base = static_cast<std::uint16_t>(
                wholeNumber(node, "base", card::lowestBase, card::highestBase, "a base address the card can take"));
        else if (name == "card")
            plan.unit.card = text(node, "card");
        else if (name == "operator")
            plan.unit.operatorName = text(node, "operator");
        else if (name == "station")
            plan.unit.station = text(node, "station");
        else if (name == "faults")
            readFaults(node, card, plan);
        else if (name == "stop_at_first_fault")
            plan.stopAtFirstFault = truth(node, "stop_at_first_fault");
        else if (name == "monitor")
            monitor = &node;
        else if (name == "scan")
            scan = &node;
        else
            fail(key.source(), "unknown key " + printable(name) +
                                   " in [plan]; known here: base, card, operator, station, faults, "
                                   "stop_at_first_fault, monitor, scan");
    }
    // The monitor comes before the scan in every run, whatever the order of the keys.
    if (monitor != nullptr) readSteps(*monitor, false, plan);
    if (scan != nullptr) readSteps(*scan, true, plan);
    if (plan.steps.empty()) fail(table.source(), "the plan has no step ([[plan.monitor]] or [[plan.scan]])");
}

// Without blocking and without taking a terminal: a FIFO or a device named by mistake must neither
// hang the program nor become its controlling terminal. Only a regular file is read, and no more of
// it than a plan can need, so that a log or an image named by mistake is refused, not held whole.
std::string readText(const std::string& path, std::string& text) {
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (descriptor < 0) return messages::format("cannot open the plan file: %s", std::strerror(errno));
    const auto refuse = [descriptor](std::string reason) {
        ::close(descriptor);
        return reason;
    };
    struct stat status {};
    if (::fstat(descriptor, &status) != 0)
        return refuse(messages::format("cannot read the plan file: %s", std::strerror(errno)));
    if (!S_ISREG(status.st_mode)) return refuse("the plan file is not a regular file");
    const std::string tooLarge =
        messages::format("the plan file is larger than %zu KiB: no plan needs so much", mostPlanBytes / 1024);
    if (status.st_size > static_cast<off_t>(mostPlanBytes)) return refuse(tooLarge);
    char buffer[1 << 14];
    for (;;) {
        const ssize_t got = ::read(descriptor, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return refuse(messages::format("cannot read the plan file: %s", std::strerror(errno)));
        if (got == 0) break;
        // A file that grows while it is read is held to the same bound.
        if (text.size() + static_cast<std::size_t>(got) > mostPlanBytes) return refuse(tooLarge);
        text.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(descriptor);
    return "";
}

std::string placed(const std::string& path, const toml::source_position& at, const std::string& reason) {
    return messages::format("%s:%u:%u: %s", printable(path).c_str(), at.line, at.column, reason.c_str());
}

}  // namespace

std::string readPlanFile(const std::string& path, Card card, Plan& plan) {
    std::string bytes;
    if (const std::string problem = readText(path, bytes); !problem.empty()) return printable(path) + ": " + problem;
    plan.given = true;
    plan.file = path;
    plan.fileSha256 = digest::sha256(bytes);
    try {
        const toml::table root = toml::parse(bytes, path);
        const toml::node* table = root.get("plan");
        // The other tables of a jig file, its limits, are the report's to read.
        if (table == nullptr) return placed(path, {1, 1}, "no [plan] table in this file");
        readPlanTable(tableOf(*table, "plan"), card, plan);
    } catch (const toml::parse_error& error) {
        return placed(path, error.source().begin, "not valid TOML: " + std::string(error.description()));
    } catch (const PlanError& error) {
        return placed(path, error.at, error.reason);
    }
    return "";
}

int rangeByName(std::string_view name) {
    if (name.size() == 1 && name[0] >= 'a' && name[0] < 'a' + card::rangeCount) return name[0] - 'a';
    for (int rangeCode = 0; rangeCode < card::rangeCount; ++rangeCode) {
        const std::string_view screen = card::rangeTexts[rangeCode];
        if (name == screen) return rangeCode;
        if (!screen.starts_with('\xF1')) continue;
        const std::string_view rest = screen.substr(1);
        for (const std::string_view sign : {"\xC2\xB1", "+-"})
            if (name.size() == sign.size() + rest.size() && name.starts_with(sign) && name.ends_with(rest))
                return rangeCode;
    }
    return -1;
}

std::string printable(std::string_view text) {
    std::string shown;
    for (const char byte : text) {
        const auto code = static_cast<unsigned char>(byte);
        if (byte == '\\')
            shown += "\\\\";
        else if (code >= 0x20 && code < 0x7F)
            shown += byte;
        else
            shown += messages::format("\\x%02X", code);
    }
    return shown;
}

}  // namespace plan
