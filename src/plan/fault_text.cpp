// The simulated card's fault descriptions: KIND[:WHERE][=VALUE][@RANGE], one per --fault or plan entry.
#include <charconv>
#include <limits>
#include <string>

#include "card/card.hpp"
#include "messages/format.hpp"
#include "plan/plan.hpp"

namespace plan {

namespace {

using ports::sim_card::Fault;
using ports::sim_card::FaultKind;

// What each kind takes: a place (a bit, a code or a channel) after ':', a value after '=', a range after '@'.
enum class Place { None, Bit, Code, Channel };
enum class Value { None, Bit, Code, Codes, Percent };

// The bounds of a value in codes or percent: past them the simulated card's arithmetic would reach
// infinity (and NaN from infinity less infinity) long before a code is cast, and nothing it could
// show would be more of a fault than a full scale of it.
struct ValueBounds {
    double lowest;
    bool lowestAllowed;
    double highest;
    const char* says;  // what the value is and its allowed range, for the refusal
};

struct KindSyntax {
    std::string_view name;
    FaultKind kind;
    Place place;
    Value value;
    bool onARange;  // may be narrowed to one range with @RANGE
    const char* form;
    ValueBounds bounds = {};  // Codes and Percent only
};

constexpr KindSyntax kinds[] = {
    {"stuck-bit", FaultKind::StuckBit, Place::Bit, Value::Bit, false,
     "stuck-bit:BIT=0 or stuck-bit:BIT=1 (BIT 0 to 11)"},
    {"missing-code", FaultKind::MissingCode, Place::Code, Value::None, true, "missing-code:CODE[@RANGE]"},
    {"wide-code", FaultKind::WideCode, Place::Code, Value::None, true, "wide-code:CODE[@RANGE]"},
    {"dead-channel", FaultKind::DeadChannel, Place::Channel, Value::Code, false, "dead-channel:CHANNEL=CODE"},
    {"noisy-channel",
     FaultKind::NoisyChannel,
     Place::Channel,
     Value::Codes,
     false,
     "noisy-channel:CHANNEL=RMS (codes)",
     {0, false, card::codeCount, "the extra noise must be more than 0 and at most 4096 codes rms"}},
    {"offset",
     FaultKind::Offset,
     Place::None,
     Value::Codes,
     true,
     "offset=CODES[@RANGE]",
     {-card::codeCount, true, card::codeCount, "the offset must be -4096 to 4096 codes"}},
    {"gain",
     FaultKind::Gain,
     Place::None,
     Value::Percent,
     true,
     "gain=PERCENT[@RANGE]",
     {-100, false, 1000, "a gain error must be more than -100 and at most 1000 percent"}},
    {"absent-card", FaultKind::AbsentCard, Place::None, Value::None, false, "absent-card"},
};

// A whole number, decimal or 0x hex, from `lowest` to `highest`.
bool wholeNumber(std::string_view text, int lowest, int highest, int& value) {
    int base = 10;
    if (text.starts_with("0x") || text.starts_with("0X")) {
        text.remove_prefix(2);
        base = 16;
    }
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    return !text.empty() && error == std::errc{} && end == text.data() + text.size() && value >= lowest &&
           value <= highest;
}

// A number in the text, whatever its size: one a double cannot hold is taken as NaN, and NaN and
// infinity are numbers here too, for the bounds to refuse with the allowed range.
bool number(std::string_view text, double& value) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || end != text.data() + text.size()) return false;
    if (error == std::errc::result_out_of_range) value = std::numeric_limits<double>::quiet_NaN();
    return error == std::errc{} || error == std::errc::result_out_of_range;
}

bool withinBounds(double value, const ValueBounds& bounds) {
    // Written so that NaN, for which every comparison is false, is outside.
    const bool aboveLowest = bounds.lowestAllowed ? value >= bounds.lowest : value > bounds.lowest;
    return aboveLowest && value <= bounds.highest;
}

std::string knownKinds() {
    std::string list;
    for (const KindSyntax& syntax : kinds) list += (list.empty() ? "" : ", ") + std::string(syntax.name);
    return list;
}

}  // namespace

std::string parseFault(std::string_view text, Fault& fault) {
    const std::string shown = printable(text);
    std::string_view rest = text;
    std::string_view range, value, place;
    bool hasRange = false, hasValue = false, hasPlace = false;
    if (const auto at = rest.find('@'); at != std::string_view::npos) {
        range = rest.substr(at + 1);
        rest = rest.substr(0, at);
        hasRange = true;
    }
    if (const auto equals = rest.find('='); equals != std::string_view::npos) {
        value = rest.substr(equals + 1);
        rest = rest.substr(0, equals);
        hasValue = true;
    }
    if (const auto colon = rest.find(':'); colon != std::string_view::npos) {
        place = rest.substr(colon + 1);
        rest = rest.substr(0, colon);
        hasPlace = true;
    }
    const KindSyntax* syntax = nullptr;
    for (const KindSyntax& candidate : kinds)
        if (candidate.name == rest) syntax = &candidate;
    if (syntax == nullptr) return "fault \"" + shown + "\": no such fault; known: " + knownKinds();
    const std::string wrongForm = "fault \"" + shown + "\": write it as " + syntax->form;
    if (hasPlace != (syntax->place != Place::None) || hasValue != (syntax->value != Value::None) ||
        (hasRange && !syntax->onARange))
        return wrongForm;

    fault = Fault{syntax->kind, 0, ports::sim_card::allRanges, 0};
    switch (syntax->place) {
        case Place::Bit:
            if (!wholeNumber(place, 0, 11, fault.target)) return wrongForm;
            break;
        case Place::Code:
            if (!wholeNumber(place, 0, card::codeCount - 1, fault.target))
                return "fault \"" + shown + "\": the code must be 0 to 4095 (or 0x000 to 0xFFF)";
            break;
        case Place::Channel:
            if (!wholeNumber(place, 0, card::channelCount - 1, fault.target))
                return "fault \"" + shown + "\": the channel must be 0 to 47";
            break;
        case Place::None: break;
    }
    int whole = 0;
    switch (syntax->value) {
        case Value::Bit:
            if (!wholeNumber(value, 0, 1, whole)) return wrongForm;
            fault.value = whole;
            break;
        case Value::Code:
            if (!wholeNumber(value, 0, card::codeCount - 1, whole))
                return "fault \"" + shown + "\": the code must be 0 to 4095 (or 0x000 to 0xFFF)";
            fault.value = whole;
            break;
        case Value::Codes:
        case Value::Percent:
            if (!number(value, fault.value)) return wrongForm;
            if (!withinBounds(fault.value, syntax->bounds)) return "fault \"" + shown + "\": " + syntax->bounds.says;
            break;
        case Value::None: break;
    }
    if (hasRange) {
        fault.rangeCode = rangeByName(range);
        if (fault.rangeCode < 0)
            return "fault \"" + shown + "\": the card has no range \"" + printable(range) +
                   "\" (a range key a to i, or its text such as +-5V)";
    }
    return "";
}

}  // namespace plan
