// A JSON record of the report read strictly: no key twice, every number checked before it becomes
// a count, a channel or a time, so that a record edited or damaged by hand is refused, not misread.
#include "read/json_record.hpp"

#include "model/model.hpp"
#include "model/text.hpp"
#include "read/input_file.hpp"
#include "read/json_values.hpp"

namespace report {

namespace {

using nlohmann::json;

// A figure's size beyond any the report computes; past it a figure is damage, not a measurement.
constexpr double largestFigure = static_cast<double>(largestExactWhole);

// Every text of a record is shown by compare: escaped as the report escapes names, which leaves
// the text of a record the report wrote as it is.
std::string text(const json& object, const char* key, const std::string& where) {
    return displayName(textMemberOf(object, key, where));
}

// A string, or "" for a null.
std::string textOrNone(const json& object, const char* key, const std::string& where) {
    const json& value = memberOf(object, key);
    return value.is_null() ? std::string() : displayName(textOf(value, where + key));
}

Figure figureOf(const json& figure, const std::string& where) {
    Figure taken;
    const std::string name = textMemberOf(figure, "name", where);
    const std::optional<FigureName> named = figureNamed(name);
    if (!named)
        throw JsonValueError{where + "name must be a figure the report keeps, not \"" + displayName(name) + "\""};
    taken.name = *named;
    const json& channel = memberOf(figure, "channel");
    if (!channel.is_null())
        taken.channel = static_cast<int>(wholeNumberOf(channel, where + "channel", 0, channelCount - 1));
    taken.range = textOrNone(figure, "range", where);
    taken.value = finiteNumberOf(memberOf(figure, "value"), where + "value", largestFigure);
    taken.uncertainty = finiteNumberOf(memberOf(figure, "uncertainty"), where + "uncertainty", largestFigure);
    taken.unit = text(figure, "unit", where);
    return taken;
}

CheckOutcome checkOf(const json& check, const std::string& where) {
    CheckOutcome taken;
    taken.id = text(check, "id", where);
    taken.kind = text(check, "kind", where);
    taken.outcome = text(check, "outcome", where);
    const json& channel = memberOf(check, "channel");
    if (!channel.is_null())
        taken.channel = static_cast<unsigned>(wholeNumberOf(channel, where + "channel", 0, channelCount - 1));
    taken.range = textOrNone(check, "range", where);
    const json& figure = memberOf(check, "figure");
    if (!figure.is_null()) taken.figure = finiteNumberOf(figure, where + "figure", largestFigure);
    taken.unit = textOrNone(check, "unit", where);
    return taken;
}

StoredTest testOf(const json& document) {
    StoredTest test;
    if (const auto card = document.find("card"); card != document.end() && card->is_string())
        test.card = displayName(card->get<std::string>());
    if (const auto named = document.find("operator"); named != document.end() && named->is_string())
        test.operatorName = displayName(named->get<std::string>());
    test.verdict = text(document, "verdict", "");
    if (test.verdict != "pass" && test.verdict != "fault" && test.verdict != "not judged")
        throw JsonValueError{"verdict must be \"pass\", \"fault\" or \"not judged\", not \"" +
                             displayName(test.verdict) + "\""};
    test.checksJudged = wholeNumberOf(memberOf(document, "checks_judged"), "checks_judged", 0, largestExactWhole);
    const json& logs = arrayMemberOf(document, "logs");
    for (std::size_t i = 0; i < logs.size(); ++i) {
        const std::string where = format("logs[%zu].", i);
        test.logs.push_back(text(logs[i], "name", where));
        const std::int64_t modified =
            signedWholeNumberOf(memberOf(logs[i], "modified_unix_seconds"), where + "modified_unix_seconds");
        const std::string modifiedText = text(logs[i], "modified", where);
        if (modified >= test.testedUnix) {
            test.testedUnix = modified;
            test.testedAt = modifiedText;
        }
    }
    const json& figures = arrayMemberOf(document, "figures");
    for (std::size_t i = 0; i < figures.size(); ++i)
        test.figures.push_back(figureOf(figures[i], format("figures[%zu].", i)));
    const json& checks = arrayMemberOf(document, "checks");
    for (std::size_t i = 0; i < checks.size(); ++i)
        test.checks.push_back(checkOf(checks[i], format("checks[%zu].", i)));
    return test;
}

}  // namespace

bool readJsonRecord(const std::string& path, StoredTest& test, std::string& error) {
    std::string bytes;
    if (Problem problem; !readInputFile(path, "JSON record", largestRecordFile, bytes, problem)) {
        error = problem.reason;
        return false;
    }
    try {
        const json document = parseWithoutDuplicateKeys(bytes);
        // The version is looked at as it is: a value of 1e300 taken as an int would be undefined.
        const auto version = document.is_object() ? document.find("schema_version") : document.end();
        if (version == document.end() || !version->is_number_unsigned() || version->get<std::uint64_t>() != 1 ||
            !document.contains("figures")) {
            error = "not a record of quelnix-report --json (schema version 1)";
            return false;
        }
        test = testOf(document);
    } catch (const json::exception& failure) {
        error = "not a record of quelnix-report --json: " + jsonFailure(failure);
        return false;
    } catch (const JsonValueError& failure) {
        error = "not a record of quelnix-report --json: " + failure.reason;
        return false;
    }
    return true;
}

}  // namespace report
