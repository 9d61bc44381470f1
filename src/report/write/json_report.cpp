// The JSON document. Units are in the key names (_codes, _volts, _lsb); a figure that does not
// apply is null, never left out, so that a record's reader can tell "none" from "not given". Every
// text from outside (file names, --card, --operator) is the same escaped text the terminal shows:
// valid UTF-8 for any name, so the document always dumps, and it matches the text report.
#include "write/json_report.hpp"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

#include "analyse/analysis_texts.hpp"
#include "analyse/verdict.hpp"
#include "model/number_text.hpp"
#include "model/text.hpp"
#include "write/test_document.hpp"

namespace report {
namespace {

using nlohmann::json;

template <typename T>
json orNull(const std::optional<T>& value) {
    return value ? json(*value) : json(nullptr);
}

json verdictLines(const std::vector<Check>& lines, const std::vector<LogRecord>& logs) {
    json list = json::array();
    for (const Check& line : lines)
        list.push_back({{"check", checkKindText(line.kind)},
                        {"log", line.log == noLog ? json(nullptr) : json(displayName(fileOf(logs[line.log].log)))},
                        {"where", line.where},
                        {"what", line.what},
                        {"figure", orNull(line.figure)},
                        {"bound", orNull(line.bound)},
                        {"unit", line.unit.empty() ? json(nullptr) : json(line.unit)}});
    return list;
}

json passJson(const Pass& pass, const PassJudgement& judgement) {
    const InputRange& range = inputRanges[static_cast<std::size_t>(pass.range)];
    const double lsb = lsbVolts(range);
    const double offset = pass.mean - codeCount / 2;
    json empty = json::array();
    for (const auto& [first, last] : emptyCodes(pass)) empty.push_back({first, last});
    return {{"line", pass.line},
            {"channel", pass.channel},
            {"range", range.displayText},
            {"mean_codes", pass.mean},
            {"rms_noise_codes", pass.sd},
            {"rms_noise_volts", pass.sd * lsb},
            {"span_codes", pass.span()},
            {"noise_free_bits", noiseFreeBits(pass.span())},
            {"min_code", pass.minCode},
            {"max_code", pass.maxCode},
            {"empty_code_ranges", empty},
            {"empty_codes", judgement.emptyCount},
            {"missing_codes", judgement.judged ? json(judgement.missing) : json(nullptr)},
            {"offset_codes", range.bipolar ? json(offset) : json(nullptr)},
            {"offset_volts", range.bipolar ? json(offset * lsb) : json(nullptr)},
            {"input", judgement.steady ? "steady" : "moving"}};
}

json channelsJson(const std::array<ChannelSummary, channelCount>& channels, std::uint64_t driftScans) {
    json list = json::array();
    for (std::size_t channel = 0; channel < channelCount; ++channel) {
        const ChannelSummary& summary = channels[channel];
        list.push_back({{"channel", channel},
                        {"mean_codes", summary.mean},
                        {"rms_noise_codes", summary.sd},
                        {"min_code", summary.min},
                        {"max_code", summary.max},
                        {"span_codes", summary.max - summary.min},
                        {"drift_codes", driftScans ? json(summary.drift()) : json(nullptr)}});
    }
    return list;
}

json logJson(const LogRecord& record, const DocumentFacts& facts) {
    const Log& log = record.log;
    const LogFile& file = record.file;
    const std::string& sha256 = facts.logSha256[record.index];
    const CutTailNote& cutTail = cutTailOf(log);
    json entry = {{"name", displayName(fileOf(log))},
                  {"bytes", file.bytes},
                  {"sha256", sha256.empty() ? json(nullptr) : json(sha256)},
                  {"modified", rfc3339(file.modified)},
                  {"modified_unix_seconds", file.modified},
                  {"cut_tail", cutTail.empty() ? json(nullptr) : json(cutTail)}};
    if (const auto* hist = std::get_if<HistLog>(&log)) {
        entry["kind"] = "histogram";
        json passes = json::array();
        for (std::size_t p = 0; p < hist->passes.size(); ++p)
            passes.push_back(passJson(hist->passes[p], record.judgements[p]));
        entry["passes"] = passes;
        return entry;
    }
    const ScanLog& scan = std::get<ScanLog>(log);
    const ScanAnalysis& analysis = scan.analysis;
    entry["kind"] = "48-channel";
    entry["scans"] = scan.scans;
    entry["bits_ever_set"] = scan.bitsEverSet;
    entry["bits_always_set"] = scan.bitsAlwaysSet;
    json changes = json::array();
    for (const LevelChange& change : analysis.changes)
        changes.push_back({{"scan", change.scan},
                           {"channels", change.channels},
                           {"from_range", change.recorded() ? json(change.fromRange) : json(nullptr)},
                           {"to_range", change.recorded() ? json(change.toRange) : json(nullptr)}});
    entry["level_changes"] = changes;
    json segments = json::array();
    for (const Stretch& stretch : stretchesOf(scan, analysis))
        segments.push_back({{"first_scan", stretch.first + 1},
                            {"last_scan", stretch.end},
                            {"drift_scans", stretch.driftScans},
                            {"channels", channelsJson(*stretch.channels, stretch.driftScans)}});
    entry["segments"] = segments;
    entry["channels"] = channelsJson(scan.channels, scan.driftScans);
    return entry;
}

json densityJson(const CodeDensity& density) {
    json entry = {
        {"channel", density.channel},  {"range", inputRanges[static_cast<std::size_t>(density.range)].displayText},
        {"passes", density.passes},    {"samples", density.samples},
        {"min_code", density.minCode}, {"max_code", density.maxCode},
        {"tested", density.tested}};
    if (!density.tested) {
        entry["not_tested_reason"] = densityNotTestedText(density);
        entry["more_passes_needed"] = density.morePassesNeeded;
        return entry;
    }
    const auto [lowest, highest] = std::minmax_element(density.dnl.begin(), density.dnl.end());
    const auto worstInl = std::max_element(density.inl.begin(), density.inl.end(),
                                           [](double a, double b) { return std::fabs(a) < std::fabs(b); });
    double expected = 0;
    for (double each : density.expected) expected += each;
    const auto codeAt = [&](auto at, const std::vector<double>& of) {
        return density.firstCode + static_cast<unsigned>(at - of.begin());
    };
    const bool sine = density.model == CodeDensity::Model::sine;
    entry.update({{"model", sine ? "sine" : "ramp"},
                  {"ramp_fit_chi_square_per_dof", density.rampFit},
                  {"sine_fit_chi_square_per_dof", density.sineFit},
                  {"sine_amplitude_codes", sine ? json(density.sineAmplitude) : json(nullptr)},
                  {"sine_offset_codes", sine ? json(density.sineOffset) : json(nullptr)},
                  {"first_tested_code", density.firstCode},
                  {"last_tested_code", density.lastCode()},
                  {"mean_samples_per_code", expected / static_cast<double>(density.dnl.size())},
                  {"dnl_max_lsb", *highest},
                  {"dnl_max_code", codeAt(highest, density.dnl)},
                  {"dnl_min_lsb", *lowest},
                  {"dnl_min_code", codeAt(lowest, density.dnl)},
                  {"dnl_bound_lsb", density.dnlBound},
                  {"inl_max_abs_lsb", std::fabs(*worstInl)},
                  {"inl_max_abs_code", codeAt(worstInl, density.inl)},
                  {"inl_bound_lsb", density.inlBound},
                  {"inl_judged", density.inlJudged},
                  {"inl_not_judged_reason", density.inlJudged ? json(nullptr) : json(density.inlNotJudged)},
                  {"missing_codes", density.missing},
                  {"dnl_lsb", density.dnl},
                  {"inl_lsb", density.inl}});
    return entry;
}

// Laid out as the limits file is, with the keys it gave and no others.
json limitsJson(const Limits& limits, const std::string& sha256) {
    if (limits.file.empty()) return nullptr;
    const auto put = [](json& object, const char* key, const std::optional<double>& value) {
        if (value) object[key] = *value;
    };
    const auto putLevel = [](json& object, const std::optional<Level>& level, const char* unit) {
        if (!level) return;
        object[std::string("level_") + unit] = level->level;
        object[std::string("tolerance_") + unit] = level->tolerance;
    };
    json ranges = json::object();
    for (std::size_t r = 0; r < inputRanges.size(); ++r) {
        const RangeLimits& range = limits.ranges[r];
        json entry = json::object();
        put(entry, "max_noise_codes", range.maxNoiseCodes);
        put(entry, "max_span_codes", range.maxSpanCodes);
        put(entry, "max_dnl_lsb", range.maxDnlLsb);
        put(entry, "max_inl_lsb", range.maxInlLsb);
        if (!entry.empty()) ranges[inputRanges[r].displayText] = entry;
    }
    json scan = json::object();
    put(scan, "max_noise_codes", limits.scanMaxNoiseCodes);
    put(scan, "max_drift_codes", limits.scanMaxDriftCodes);
    json channels = json::object();
    for (std::size_t c = 0; c < channelCount; ++c) {
        const ChannelLimits& channel = limits.channels[c];
        json entry = json::object();
        putLevel(entry, channel.volts, "volts");
        putLevel(entry, channel.codes, "codes");
        put(entry, "scan_max_noise_codes", channel.scanMaxNoiseCodes);
        put(entry, "scan_max_drift_codes", channel.scanMaxDriftCodes);
        for (std::size_t r = 0; r < inputRanges.size(); ++r)
            if (channel.voltsOnRange[r])
                putLevel(entry["ranges"][inputRanges[r].displayText], channel.voltsOnRange[r], "volts");
        if (!entry.empty()) channels[std::to_string(c)] = entry;
    }
    json history = json::object();
    put(history, "max_noise_growth", limits.historyMaxNoiseGrowth);
    return {{"file", displayName(limits.file)},
            {"sha256", sha256.empty() ? json(nullptr) : json(sha256)},
            {"ranges", ranges},
            {"scan", scan},
            {"channels", channels},
            {"history", history}};
}

json checksJson(const std::vector<DocumentCheck>& checks) {
    json list = json::array();
    for (const DocumentCheck& check : checks)
        list.push_back({{"id", check.id},
                        {"kind", check.kind},
                        {"outcome", check.outcome},
                        {"required", check.required},
                        {"log", orNull(check.log)},
                        {"log_kind", orNull(check.logKind)},
                        {"channel", orNull(check.channel)},
                        {"range", orNull(check.range)},
                        {"pass", orNull(check.pass)},
                        {"line", orNull(check.line)},
                        {"first_scan", orNull(check.firstScan)},
                        {"last_scan", orNull(check.lastScan)},
                        {"code", orNull(check.code)},
                        {"figure", orNull(check.figure)},
                        {"bound", orNull(check.bound)},
                        {"unit", check.unit.empty() ? json(nullptr) : json(check.unit)},
                        {"where", check.where},
                        {"what", check.what}});
    return list;
}

// Each step of the plan: its outcome, its checks by their ids in `documented` (the document's
// checks) and its limits table.
json stepsJson(const Verdict& verdict, const std::vector<DocumentCheck>& documented) {
    std::vector<std::string> ids(verdict.checks.size());
    for (const DocumentCheck& check : documented) ids[check.index] = check.id;
    json list = json::array();
    for (const StepResult& step : verdict.steps) {
        json checks = json::array();
        for (std::size_t c : step.checks) checks.push_back(ids[c]);
        json limits = json::array();
        for (const LimitRow& row : step.limits) {
            const Check& check = verdict.checks[row.check];
            limits.push_back({{"check", ids[row.check]},
                              {"figure", row.figure},
                              {"low", orNull(row.low)},
                              {"high", orNull(row.high)},
                              {"unit", check.unit.empty() ? json(nullptr) : json(check.unit)},
                              {"value", orNull(check.figure)},
                              {"result", checkResultName(check.outcome)}});
        }
        list.push_back({{"index", step.number},
                        {"kind", step.scan ? "scan" : "monitor"},
                        {"channel", step.scan ? json(nullptr) : json(step.channel)},
                        {"range", displayName(step.range)},
                        {"planned", step.planned},
                        {"done", step.done},
                        {"outcome", stepOutcomeName(step)},
                        {"checks", checks},
                        {"limits", limits}});
    }
    return list;
}

json figuresJson(const std::vector<Figure>& figures) {
    json list = json::array();
    for (const Figure& figure : figures)
        list.push_back({{"name", figureNameText(figure.name)},
                        {"channel", figure.channel < 0 ? json(nullptr) : json(figure.channel)},
                        {"range", figure.range.empty() ? json(nullptr) : json(figure.range)},
                        {"value", figure.value},
                        {"uncertainty", figure.uncertainty},
                        {"unit", figure.unit}});
    return list;
}

// What each bench run's record says of the run, as it says it (texts escaped as everywhere).
json runRecordsJson(const std::vector<RunRecord>& runs) {
    json list = json::array();
    for (const RunRecord& run : runs) {
        json steps = json::array();
        for (const RunStep& step : run.steps)
            steps.push_back({{"step", step.number},
                             {"phase", step.scan ? "scan" : "monitor"},
                             {"channel", step.scan ? json(nullptr) : json(step.channel)},
                             {"range", displayName(step.range)},
                             {"planned", step.planned},
                             {"done", step.done},
                             {"log", displayName(step.log)},
                             {"first_row", step.firstRow == 0 ? json(nullptr) : json(step.firstRow)},
                             {"last_row", step.lastRow == 0 ? json(nullptr) : json(step.lastRow)}});
        json stretches = json::array();
        for (const RunStretch& stretch : run.stretches)
            stretches.push_back({{"range", displayName(stretch.range)},
                                 {"first_row", stretch.firstRow},
                                 {"last_row", stretch.lastRow}});
        list.push_back({{"record", displayName(run.file)},
                        {"program", displayName(run.program)},
                        {"version", displayName(run.version)},
                        {"card_access", displayName(run.cardAccess)},
                        {"card_ports", run.cardPorts.empty() ? json(nullptr) : json(displayName(run.cardPorts))},
                        {"base_address", displayName(run.base)},
                        {"card", displayName(run.card)},
                        {"operator", displayName(run.operatorName)},
                        {"station", displayName(run.station)},
                        {"started", displayName(run.started)},
                        {"ended", displayName(run.ended)},
                        {"plan", {{"file", displayName(run.planFile)}, {"sha256", displayName(run.planSha256)}}},
                        {"steps", steps},
                        {"scan_stretches", stretches},
                        {"sample_period_ms", run.samplePeriod ? json{{"mean", run.samplePeriod->mean},
                                                                     {"min", run.samplePeriod->least},
                                                                     {"max", run.samplePeriod->most},
                                                                     {"passes", run.samplePeriod->passes}}
                                                              : json(nullptr)},
                        {"end", displayName(run.end)},
                        {"aborted_by", run.abortedBy.empty() ? json(nullptr) : json(displayName(run.abortedBy))}});
    }
    return list;
}

}  // namespace

std::string jsonReport(const ReportData& data, const DocumentFacts& facts) {
    const std::vector<DocumentCheck> checks = documentChecks(data);
    json document = {
        {"schema_version", documentSchemaVersion},
        {"program", {{"name", "quelnix-report"}, {"version", programVersion()}}},
        {"report_time", rfc3339(facts.madeAt)},
        {"verdict", outcomeName(data.verdict.outcome)},
        {"checks_judged", data.verdict.judged()},
        {"false_fault_rate_design", data.verdict.falseFaultRateDesign},
        {"faults", verdictLines(data.verdict.faults(), data.logs)},
        {"not_judged", verdictLines(data.verdict.notJudged(), data.logs)},
        {"changes", verdictLines(data.verdict.changes, data.logs)},
        {"checks", checksJson(checks)},
        {"card", data.provenance.card.empty() ? json(nullptr) : json(displayName(data.provenance.card))},
        {"operator",
         data.provenance.operatorName.empty() ? json(nullptr) : json(displayName(data.provenance.operatorName))},
        {"station", data.provenance.station.empty() ? json(nullptr) : json(displayName(data.provenance.station))},
        {"bench_runs", runRecordsJson(data.provenance.runRecords)},
        {"duplicates", data.provenance.duplicates},
        {"limits", limitsJson(data.limits, facts.limitsSha256)},
        {"figures", figuresJson(facts.figures)}};
    json logs = json::array();
    for (const LogRecord& record : data.logs) logs.push_back(logJson(record, facts));
    document["logs"] = logs;
    json densities = json::array();
    for (const CodeDensity& density : data.analysis.passes.densities) densities.push_back(densityJson(density));
    document["code_densities"] = densities;
    document["steps"] = stepsJson(data.verdict, checks);
    return document.dump(1, '\t') + "\n";
}

std::string limitsJsonText(const Limits& limits, const std::string& sha256) {
    return limitsJson(limits, sha256).dump();
}

bool writeJsonReport(std::FILE* out, const ReportData& data, const DocumentFacts& facts) {
    const std::string text = jsonReport(data, facts);
    return std::fwrite(text.data(), 1, text.size(), out) == text.size() && std::fflush(out) == 0;
}

}  // namespace report
