// The strict reading of JSON values shared by the run records and the JSON records of the report.
#include "read/json_values.hpp"

#include <cmath>
#include <set>
#include <string_view>
#include <vector>

#include "model/text.hpp"

namespace report {

namespace {

using nlohmann::json;

// Quotes the offending value in the refusals below. Arrays and objects are told by their type
// alone, and only the remaining kinds reach the writer.
std::string shown(const json& value) {
    // An array or an object is named, not written out: its text can be a megabyte, and nlohmann's
    // writer recurses once per level, so a record of 400000 nested arrays would overflow the stack.
    if (value.is_array()) return "an array";
    if (value.is_object()) return "an object";
    // A scalar as it reads, cut short: a megabyte of digits is no part of an error line.
    std::string text = value.dump(-1, ' ', true, json::error_handler_t::replace);
    // The dump is pure ASCII, so the cut cannot split a character. A string of 60 letters shows as
    // its opening quote, 39 letters and "...".
    if (text.size() > 40) text = text.substr(0, 40) + "...";
    return displayName(text);
}

}  // namespace

json parseWithoutDuplicateKeys(const std::string& text) {
    // One set of keys for each object still open, the innermost last. In {"a":{"a":1}} the two
    // keys land in different sets, so this is no duplicate.
    std::vector<std::set<std::string>> keysOfOpenObjects;
    std::string duplicate;
    const json::parser_callback_t noteKeys = [&](int, json::parse_event_t event, json& parsed) {
        if (event == json::parse_event_t::object_start) keysOfOpenObjects.emplace_back();
        if (event == json::parse_event_t::object_end && !keysOfOpenObjects.empty()) keysOfOpenObjects.pop_back();
        if (event == json::parse_event_t::key && !keysOfOpenObjects.empty() &&
            !keysOfOpenObjects.back().insert(parsed.get<std::string>()).second && duplicate.empty())
            duplicate = parsed.get<std::string>();
        // Returning true keeps the value; false would drop it from the document.
        return true;
    };
    json document = json::parse(text, noteKeys);
    // Thrown only once the whole text has parsed, so a syntax error anywhere is reported ahead of
    // a duplicate key.
    if (!duplicate.empty()) throw JsonValueError{"the key " + displayName(duplicate) + " is given twice in one object"};
    return document;
}

// The message is cut to 200 bytes before it is escaped, so the escaped text may come out longer.
std::string jsonFailure(const json::exception& failure) {
    constexpr std::size_t longest = 200;
    const std::string_view what = failure.what();
    return displayName(what.substr(0, longest)) + (what.size() > longest ? "..." : "");
}

// The reference points into `object`, which must outlive it. A member that is null is returned
// like any other; callers that allow null test for it themselves.
const json& memberOf(const json& object, const char* key) {
    if (!object.is_object()) throw JsonValueError{format("no object where the key %s belongs", key)};
    const auto found = object.find(key);
    if (found == object.end()) throw JsonValueError{format("no key %s", key)};
    return *found;
}

std::uint64_t wholeNumberOf(const json& value, const std::string& what, std::uint64_t lowest, std::uint64_t highest) {
    // This throws on every call, so each check below may rely on those above it.
    const auto refuse = [&](const char* fault) {
        throw JsonValueError{format("%s must be a whole number from %llu to %llu, not %s (%s)", what.c_str(),
                                    static_cast<unsigned long long>(lowest), static_cast<unsigned long long>(highest),
                                    shown(value).c_str(), fault)};
    };
    if (!value.is_number()) refuse("no number");
    // The parser stores an integer too large for 64 bits as a float, so it is refused here, and so
    // is 1.0 although it is whole.
    if (value.is_number_float()) refuse("a fraction or a number too large to be taken exactly");
    if (value.is_number_integer() && !value.is_number_unsigned() && value.get<std::int64_t>() < 0) refuse("negative");
    // Negative numbers are gone by now, so the conversion cannot wrap round.
    const std::uint64_t number = value.get<std::uint64_t>();
    if (number < lowest || number > highest || number > largestExactWhole) refuse("out of range");
    return number;
}

// The parser stores negative integers as signed and the others as unsigned, hence two branches.
// -9007199254740993 is one below the bound and falls through to the throw.
std::int64_t signedWholeNumberOf(const json& value, const std::string& what) {
    const auto largest = static_cast<std::int64_t>(largestExactWhole);
    if (value.is_number_integer() && !value.is_number_unsigned()) {
        const std::int64_t number = value.get<std::int64_t>();
        if (number >= -largest) return number;
    } else if (value.is_number_unsigned() && value.get<std::uint64_t>() <= largestExactWhole) {
        return static_cast<std::int64_t>(value.get<std::uint64_t>());
    }
    throw JsonValueError{format("%s must be a whole number from -%lld to %lld, not %s", what.c_str(),
                                static_cast<long long>(largest), static_cast<long long>(largest),
                                shown(value).c_str())};
}

double finiteNumberOf(const json& value, const std::string& what, double largestSize) {
    // NAN stands in for a value that is no number, so the one test below refuses both kinds.
    const double number = value.is_number() ? value.get<double>() : NAN;
    if (!std::isfinite(number) || std::fabs(number) > largestSize)
        throw JsonValueError{format("%s must be a number from -%g to %g, not %s", what.c_str(), largestSize,
                                    largestSize, shown(value).c_str())};
    return number;
}

std::string textOf(const json& value, const std::string& what) {
    if (!value.is_string())
        throw JsonValueError{format("%s must be a string, not %s", what.c_str(), shown(value).c_str())};
    return value.get<std::string>();
}

// `where` brings its own dot: "logs[0]." and "name" give "logs[0].name".
std::string textMemberOf(const json& object, const char* key, const std::string& where) {
    return textOf(memberOf(object, key), where + key);
}

const json& arrayMemberOf(const json& object, const char* key) {
    const json& value = memberOf(object, key);
    if (!value.is_array()) throw JsonValueError{format("%s must be an array", key)};
    return value;
}

}  // namespace report
