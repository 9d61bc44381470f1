// quelnix-report: JSON from outside read strictly: a key given twice is refused, and a number is
// taken only when it fits what it counts, before any cast.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

namespace report {

// Why a JSON document is not what it claims to be; `reason` names the key and the value's fault.
struct JsonValueError {
    std::string reason;
};

// The largest integer from which every smaller one is a double exactly.
constexpr std::uint64_t largestExactWhole = std::uint64_t{1} << 53;

// Parses `text`; throws nlohmann's parse error for text that is no JSON, and JsonValueError for an
// object that names one key twice (the parser would keep the last, so that two readers of one
// file could see two different records).
nlohmann::json parseWithoutDuplicateKeys(const std::string& text);

// What nlohmann's parser or a getter says, escaped and cut short: its "last read" may quote a
// whole megabyte of an unclosed string.
std::string jsonFailure(const nlohmann::json::exception& failure);

// The member `key` of `object`; throws when `object` is no object or has none.
const nlohmann::json& memberOf(const nlohmann::json& object, const char* key);

// `value` as a whole number from `lowest` to `highest` (at most largestExactWhole): a fraction, a
// negative number, one out of range or no number at all throws, naming `what`.
std::uint64_t wholeNumberOf(const nlohmann::json& value, const std::string& what, std::uint64_t lowest,
                            std::uint64_t highest);

// `value` as a signed whole number within +-largestExactWhole.
std::int64_t signedWholeNumberOf(const nlohmann::json& value, const std::string& what);

// `value` as a finite number whose size is at most `largestSize`.
double finiteNumberOf(const nlohmann::json& value, const std::string& what, double largestSize);

// `value` as a string.
std::string textOf(const nlohmann::json& value, const std::string& what);

// The member `key` of `object` as a string, named `where` + `key` in a refusal.
std::string textMemberOf(const nlohmann::json& object, const char* key, const std::string& where);

// The member `key` of `object`, which must be an array.
const nlohmann::json& arrayMemberOf(const nlohmann::json& object, const char* key);

}  // namespace report
