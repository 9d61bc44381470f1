// Reads a test jig's limits from TOML. Every key is known, every value is a number of the right
// sign: a typing error in a limits file must not pass a card by leaving a limit out.
#include "read/limits_file.hpp"

#include <toml++/toml.h>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string_view>

#include "model/text.hpp"
#include "read/input_file.hpp"

namespace report {
namespace {

struct LimitsError {
    toml::source_position at;
    std::string reason;
};

[[noreturn]] void fail(const toml::node& node, std::string reason) {
    throw LimitsError{node.source().begin, std::move(reason)};
}
// At the key itself: where a misspelt name is.
[[noreturn]] void fail(const toml::key& key, std::string reason) {
    throw LimitsError{key.source().begin, std::move(reason)};
}

// A limit: a number (an integer will do) of at least 0.
const char* typeName(const toml::node& node) {
    switch (node.type()) {
        case toml::node_type::table: return "a table";
        case toml::node_type::array: return "an array";
        case toml::node_type::string: return "a string";
        case toml::node_type::boolean: return "a boolean";
        case toml::node_type::date:
        case toml::node_type::time:
        case toml::node_type::date_time: return "a date or time";
        default: return "a number";
    }
}

// The largest integer from which every smaller one is a double exactly: beyond it a limit would
// be some neighbour of what the file says.
constexpr std::int64_t largestExactInteger = std::int64_t{1} << std::numeric_limits<double>::digits;

// A finite number; an integer will do, if a double holds it exactly.
double levelValue(const toml::node& node, const std::string& key) {
    if (const toml::value<std::int64_t>* integer = node.as_integer()) {
        const std::int64_t value = integer->get();
        if (value > largestExactInteger || value < -largestExactInteger)
            fail(node, format("%s must be a number from -%lld to %lld to be taken exactly, not %lld", key.c_str(),
                              static_cast<long long>(largestExactInteger), static_cast<long long>(largestExactInteger),
                              static_cast<long long>(value)));
        return static_cast<double>(value);
    }
    const toml::value<double>* floating = node.as_floating_point();
    if (!floating) fail(node, format("%s must be a number, not %s", key.c_str(), typeName(node)));
    const double value = floating->get();
    if (!std::isfinite(value)) fail(node, format("%s must be a finite number, not %g", key.c_str(), value));
    return value;
}

// A limit: a finite number of at least 0.
double limitValue(const toml::node& node, const std::string& key) {
    const double value = levelValue(node, key);
    if (value < 0) fail(node, format("%s must be 0 or more, not %g", key.c_str(), value));
    return value;
}

const toml::table& tableOf(const toml::node& node, const std::string& key) {
    const toml::table* table = node.as_table();
    if (!table) fail(node, key + " must be a table ([" + key + "])");
    return *table;
}

[[noreturn]] void unknownKey(const toml::key& at, const std::string& key, const char* known) {
    fail(at, "unknown key " + key + "; known here: " + known);
}

// level_X and tolerance_X come as a pair: a level without its tolerance judges nothing.
std::optional<Level> levelPair(const toml::table& table, const std::string& where, const char* unit) {
    const std::string levelKey = std::string("level_") + unit;
    const std::string toleranceKey = std::string("tolerance_") + unit;
    const toml::node* level = table.get(levelKey);
    const toml::node* tolerance = table.get(toleranceKey);
    if (!level && !tolerance) return std::nullopt;
    if (!tolerance) fail(*level, where + "." + levelKey + " needs " + toleranceKey + " beside it");
    if (!level) fail(*tolerance, where + "." + toleranceKey + " needs " + levelKey + " beside it");
    Level pair{levelValue(*level, where + "." + levelKey), limitValue(*tolerance, where + "." + toleranceKey)};
    if (std::string_view(unit) == "codes" && (pair.level < 0 || pair.level > codeCount - 1))
        fail(*level, format("%s.%s must be a code from 0 to %d, not %g", where.c_str(), levelKey.c_str(), codeCount - 1,
                            pair.level));
    return pair;
}

// The keys of a table of ranges as they were written, one for each range: "+-5V" and "\xC2\xB1" "5V"
// are one range, and the second of them would replace the first. The table holds its keys in
// their sort order, so the one written later is told by its place in the file.
using RangeKeys = std::array<const toml::key*, inputRanges.size()>;

void takeRangeKeyOnce(RangeKeys& seen, int range, const toml::key& key, const std::string& table) {
    const toml::key*& other = seen[static_cast<std::size_t>(range)];
    if (!other) {
        other = &key;
        return;
    }
    const auto at = [](const toml::key& each) {
        return std::pair(each.source().begin.line, each.source().begin.column);
    };
    const toml::key& first = at(*other) < at(key) ? *other : key;
    const toml::key& second = &first == &key ? *other : key;
    fail(second, format("%s.\"%s\" is the same range as %s.\"%s\" on line %u: give each range once", table.c_str(),
                        displayName(std::string(second.str())).c_str(), table.c_str(),
                        displayName(std::string(first.str())).c_str(), static_cast<unsigned>(at(first).first)));
}

void readRanges(const toml::table& ranges, Limits& limits) {
    RangeKeys seen{};
    for (const auto& [key, node] : ranges) {
        const std::string name(key.str());
        const int range = rangeByName(name);
        if (range < 0) {
            std::string known;
            for (const InputRange& each : inputRanges)
                known += std::string(known.empty() ? "" : ", ") + each.displayText;
            fail(key, "ranges." + displayName(name) + ": no such range (" + known + ", or +- for \xC2\xB1)");
        }
        takeRangeKeyOnce(seen, range, key, "ranges");
        const std::string where = "ranges.\"" + displayName(name) + "\"";
        RangeLimits& target = limits.ranges[static_cast<std::size_t>(range)];
        for (const auto& [limitKey, value] : tableOf(node, where)) {
            const std::string limitName(limitKey.str());
            const std::string full = where + "." + displayName(limitName);
            if (limitName == "max_noise_codes")
                target.maxNoiseCodes = limitValue(value, full);
            else if (limitName == "max_span_codes")
                target.maxSpanCodes = limitValue(value, full);
            else if (limitName == "max_dnl_lsb")
                target.maxDnlLsb = limitValue(value, full);
            else if (limitName == "max_inl_lsb")
                target.maxInlLsb = limitValue(value, full);
            else
                unknownKey(limitKey, full, "max_noise_codes, max_span_codes, max_dnl_lsb, max_inl_lsb");
        }
    }
}

void readScan(const toml::table& scan, Limits& limits) {
    for (const auto& [key, node] : scan) {
        const std::string name(key.str());
        if (name == "max_noise_codes")
            limits.scanMaxNoiseCodes = limitValue(node, "scan.max_noise_codes");
        else if (name == "max_drift_codes")
            limits.scanMaxDriftCodes = limitValue(node, "scan.max_drift_codes");
        else
            unknownKey(key, "scan." + displayName(name), "max_noise_codes, max_drift_codes");
    }
}

void readChannel(const toml::table& table, const std::string& where, ChannelLimits& channel) {
    for (const auto& [key, node] : table) {
        const std::string name(key.str());
        const std::string full = where + "." + displayName(name);
        if (name == "level_volts" || name == "tolerance_volts" || name == "level_codes" || name == "tolerance_codes")
            continue;  // read as pairs below
        if (name == "scan_max_noise_codes") {
            channel.scanMaxNoiseCodes = limitValue(node, full);
        } else if (name == "scan_max_drift_codes") {
            channel.scanMaxDriftCodes = limitValue(node, full);
        } else if (name == "ranges") {
            RangeKeys seen{};
            for (const auto& [rangeKey, rangeNode] : tableOf(node, full)) {
                const std::string rangeName(rangeKey.str());
                const int range = rangeByName(rangeName);
                if (range < 0) fail(rangeKey, full + "." + displayName(rangeName) + ": no such range");
                takeRangeKeyOnce(seen, range, rangeKey, full);
                const std::string rangeWhere = full + ".\"" + displayName(rangeName) + "\"";
                const toml::table& levels = tableOf(rangeNode, rangeWhere);
                for (const auto& [levelKey, levelNode] : levels)
                    if (levelKey.str() != "level_volts" && levelKey.str() != "tolerance_volts" &&
                        levelKey.str() != "level_codes" && levelKey.str() != "tolerance_codes")
                        unknownKey(levelKey, rangeWhere + "." + displayName(std::string(levelKey.str())),
                                   "level_volts, tolerance_volts, level_codes, tolerance_codes");
                channel.voltsOnRange[static_cast<std::size_t>(range)] = levelPair(levels, rangeWhere, "volts");
                channel.codesOnRange[static_cast<std::size_t>(range)] = levelPair(levels, rangeWhere, "codes");
            }
        } else {
            unknownKey(key, full,
                       "level_volts, tolerance_volts, level_codes, tolerance_codes, scan_max_noise_codes, "
                       "scan_max_drift_codes, ranges");
        }
    }
    channel.volts = levelPair(table, where, "volts");
    channel.codes = levelPair(table, where, "codes");
}

// A channel's key, "0" to "47" without a leading zero; -1 for anything else.
int channelByName(const std::string& name) {
    bool number = !name.empty() && name.size() <= 2 && (name.size() == 1 || name[0] != '0');
    for (char digit : name) number = number && digit >= '0' && digit <= '9';
    const int channel = number ? std::stoi(name) : -1;
    return channel < channelCount ? channel : -1;
}

void readChannels(const toml::table& channels, Limits& limits) {
    for (const auto& [key, node] : channels) {
        const std::string name(key.str());
        const int channel = channelByName(name);
        if (channel < 0) fail(key, "channels." + displayName(name) + ": no such channel (0 to 47)");
        const std::string where = "channels." + name;
        readChannel(tableOf(node, where), where, limits.channels[static_cast<std::size_t>(channel)]);
    }
}

// A count of passes or scans: a whole number of at least 1.
std::uint64_t countValue(const toml::node& node, const std::string& key) {
    const auto* integer = node.as_integer();
    if (const auto* real = node.as_floating_point())
        fail(node, format("%s must be a whole number, not %g", key.c_str(), real->get()));
    if (!integer) fail(node, format("%s must be a whole number, not %s", key.c_str(), typeName(node)));
    if (integer->get() < 1)
        fail(node, format("%s must be 1 or more, not %lld", key.c_str(), static_cast<long long>(integer->get())));
    return static_cast<std::uint64_t>(integer->get());
}

// [requirements.channels.N."RANGE"]: the passes a test must hold of channel N on RANGE.
void readPassRequirement(const toml::table& table, const std::string& where, PassRequirement& required) {
    for (const auto& [key, node] : table) {
        const std::string name(key.str());
        const std::string full = where + "." + displayName(name);
        if (name == "steady_passes")
            required.steadyPasses = countValue(node, full);
        else if (name == "moving_passes")
            required.movingPasses = countValue(node, full);
        else if (name == "code_density") {
            if (!node.is_boolean()) fail(node, full + " must be true or false, not " + typeName(node));
            required.codeDensity = *node.value<bool>();
        } else
            unknownKey(key, full, "steady_passes, moving_passes, code_density");
    }
    if (required.codeDensity && required.movingPasses == 0) required.movingPasses = 1;
    if (required.steadyPasses == 0 && required.movingPasses == 0)
        fail(table, where + " requires nothing: give steady_passes, moving_passes or code_density = true");
}

void readRequirements(const toml::table& table, Limits& limits) {
    for (const auto& [key, node] : table) {
        const std::string name(key.str());
        if (name == "scans") {
            limits.required.scans = countValue(node, "requirements.scans");
            continue;
        }
        if (name != "channels") unknownKey(key, "requirements." + displayName(name), "scans, channels");
        for (const auto& [channelKey, channelNode] : tableOf(node, "requirements.channels")) {
            const std::string channelName(channelKey.str());
            const int channel = channelByName(channelName);
            if (channel < 0)
                fail(channelKey, "requirements.channels." + displayName(channelName) + ": no such channel (0 to 47)");
            const std::string channelWhere = "requirements.channels." + channelName;
            for (const auto& [rangeKey, rangeNode] : tableOf(channelNode, channelWhere)) {
                const std::string rangeName(rangeKey.str());
                const int range = rangeByName(rangeName);
                if (range < 0) fail(rangeKey, channelWhere + "." + displayName(rangeName) + ": no such range");
                const std::string where = channelWhere + ".\"" + displayName(rangeName) + "\"";
                PassRequirement& required = limits.required.passes.emplace_back();
                required.channel = static_cast<unsigned>(channel);
                required.range = range;
                readPassRequirement(tableOf(rangeNode, where), where, required);
            }
        }
    }
}

// [history]: limits on the changes since the card's previous test.
void readHistory(const toml::table& history, Limits& limits) {
    for (const auto& [key, node] : history) {
        const std::string name(key.str());
        if (name != "max_noise_growth") unknownKey(key, "history." + displayName(name), "max_noise_growth");
        limits.historyMaxNoiseGrowth = limitValue(node, "history.max_noise_growth");
    }
}

// [generator]: the jig's generator. Its harmonics below the fundamental, in dBc: a positive figure
// would be a harmonic above the fundamental, no sine generator, and is taken for a sign slip.
void readGenerator(const toml::table& generator, Limits& limits) {
    for (const auto& [key, node] : generator) {
        const std::string name(key.str());
        if (name != "harmonics_dbc") unknownKey(key, "generator." + displayName(name), "harmonics_dbc");
        const double dbc = levelValue(node, "generator.harmonics_dbc");
        if (dbc >= 0)
            fail(node, format("generator.harmonics_dbc must be below 0 dBc (harmonics under the fundamental, such as "
                              "-60), not %g",
                              dbc));
        limits.generatorHarmonicsDbc = dbc;
    }
}

// A limits file is a few hundred bytes; anything near this is not one, and is not read into memory.
constexpr std::size_t largestLimitsFile = std::size_t{1} << 20;

// A plan step's range: a range key (a for the first range of the table) or its text.
int planRange(const toml::node& node, const std::string& where) {
    if (!node.is_string()) fail(node, where + ".range must be a string, not " + typeName(node));
    const std::string name = *node.value<std::string>();
    if (name.size() == 1 && name[0] >= 'a' && name[0] < 'a' + static_cast<int>(inputRanges.size()))
        return name[0] - 'a';
    const int range = rangeByName(name);
    if (range < 0) fail(node, where + ".range: the card has no range \"" + displayName(name) + "\"");
    return range;
}

// [plan]: the bench reads every key of it (quelnix-sim --plan); the verdict takes each step's
// channel, range and count, which a pass needs.
void readPlanSteps(const toml::table& table, Limits& limits) {
    for (const char* kind : {"monitor", "scan"}) {
        const toml::node* steps = table.get(kind);
        if (!steps) continue;
        const toml::array* list = steps->as_array();
        const std::string where = std::string("plan.") + kind;
        if (!list) fail(*steps, where + " must be an array of tables ([[" + where + "]])");
        for (const toml::node& node : *list) {
            const toml::table& step = tableOf(node, where);
            PlanStep planned;
            planned.scan = kind[0] == 's';
            const toml::node* count = step.get(planned.scan ? "scans" : "passes");
            const toml::node* range = step.get("range");
            if (!count || !range) fail(step, where + " needs range and " + (planned.scan ? "scans" : "passes"));
            planned.count = countValue(*count, where + (planned.scan ? ".scans" : ".passes"));
            planned.range = planRange(*range, where);
            if (!planned.scan) {
                const toml::node* channel = step.get("channel");
                const auto* number = channel ? channel->as_integer() : nullptr;
                if (!number || number->get() < 0 || number->get() >= channelCount)
                    fail(channel ? *channel : static_cast<const toml::node&>(step),
                         where + ".channel must be a channel, 0 to 47");
                planned.channel = static_cast<unsigned>(number->get());
            }
            limits.plan.push_back(planned);
        }
    }
}

}  // namespace

int rangeByName(const std::string& name) {
    for (std::size_t i = 0; i < inputRanges.size(); ++i) {
        const std::string display = inputRanges[i].displayText;
        std::string ascii = display;
        if (ascii.starts_with("\xC2\xB1")) ascii.replace(0, 2, "+-");
        if (name == display || name == ascii) return static_cast<int>(i);
    }
    return -1;
}

bool readLimits(const std::string& path, Limits& limits, Problem& problem) {
    std::string text;
    if (!readInputFile(path, "limits file", largestLimitsFile, text, problem)) return false;
    limits = Limits{};
    limits.file = path;
    try {
        const toml::table root = toml::parse(text, path);
        for (const auto& [key, node] : root) {
            const std::string name(key.str());
            if (name == "ranges")
                readRanges(tableOf(node, name), limits);
            else if (name == "scan")
                readScan(tableOf(node, name), limits);
            else if (name == "channels")
                readChannels(tableOf(node, name), limits);
            else if (name == "requirements")
                readRequirements(tableOf(node, name), limits);
            else if (name == "history")
                readHistory(tableOf(node, name), limits);
            else if (name == "generator")
                readGenerator(tableOf(node, name), limits);
            else if (name == "plan")
                readPlanSteps(tableOf(node, name), limits);
            else
                unknownKey(key, displayName(name), "ranges, scan, channels, requirements, history, generator");
        }
    } catch (const toml::parse_error& error) {
        problem.line = error.source().begin.line;
        problem.column = error.source().begin.column;
        problem.reason = "not valid TOML: " + displayName(std::string(error.description()));
        return false;
    } catch (const LimitsError& error) {
        problem.line = error.at.line;
        problem.column = error.at.column;
        problem.reason = error.reason;
        return false;
    }
    return true;
}

}  // namespace report
