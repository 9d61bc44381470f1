// The run record's contents: the program, the card, the unit, the plan, each step's rows, the scan
// stretches, the logs' sizes and digests, and how the run ended.
#include "record/run_record.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <nlohmann/json.hpp>

#include "card/card.hpp"
#include "digest/digest.hpp"
#include "logs/logs.hpp"
#include "messages/format.hpp"
#include "record/record_file.hpp"
#include "run/run.hpp"

#ifndef QUELNIX_VERSION
#error "QUELNIX_VERSION must come from the project version in CMakeLists.txt"
#endif

namespace record {

namespace {

// In the order a reader looks for them, not sorted by name.
using json = nlohmann::ordered_json;

// The range text in UTF-8: the code page 437 plus-minus as U+00B1.
std::string rangeText(std::uint16_t rangeCode) {
    std::string text = card::rangeTexts[rangeCode];
    // Only a leading plus-minus is replaced, one byte by two, so "0-10V" passes unchanged. Left
    // in, the single byte F1 would not be valid UTF-8, and the final dump would turn it into
    // U+FFFD.
    if (!text.empty() && text[0] == '\xF1') text.replace(0, 1, "\xC2\xB1");
    return text;
}

json rowsOf(const run::StepOutcome& outcome) {
    // A step that did nothing has no rows, whatever its outcome's row fields hold. Both keys stay,
    // as null, so that every step has the same shape.
    if (outcome.done == 0) return json{{"first_row", nullptr}, {"last_row", nullptr}};
    return json{{"first_row", outcome.firstRow}, {"last_row", outcome.lastRow}};
}

// What a record stands for: the run as it starts, as it stands after a step, or as it ended.
enum class Stage { start, soFar, ended };

// The provisional record's steps have done nothing yet, whatever the run's table holds. Once the
// run has ended short of its end, the steps it never began are skipped.
json steps(const plan::Plan& plan, const run::PlanOutcome& run, Stage stage) {
    json list = json::array();
    const bool cutShort = stage == Stage::ended && run.end != run::PlanEnd::Complete;
    for (std::size_t i = 0; i < plan.steps.size(); ++i) {
        const run::PlannedStep& planned = plan.steps[i];
        const run::StepOutcome outcome = stage == Stage::start ? run::StepOutcome{} : run.steps[i];
        json step{{"step", i + 1}, {"phase", planned.scan ? "scan" : "monitor"}};
        if (!planned.scan) step["channel"] = planned.channel;
        step["range"] = rangeText(planned.rangeCode);
        step["range_key"] = std::string(1, static_cast<char>('a' + planned.rangeCode));
        step[planned.scan ? "scans_planned" : "passes_planned"] = planned.count;
        step[planned.scan ? "scans_done" : "passes_done"] = outcome.done;
        step["log"] = planned.scan ? logs::ch48LogName() : logs::histLogName();
        step.update(rowsOf(outcome));
        if (cutShort && static_cast<int>(i) > run.current) step["skipped"] = true;
        list.push_back(step);
    }
    return list;
}

// The scan log's rows by range: the steps' rows, one stretch for neighbouring steps at one range.
json scanStretches(const plan::Plan& plan, const run::PlanOutcome& run, Stage stage) {
    json list = json::array();
    if (stage == Stage::start) return list;  // no row written yet
    for (std::size_t i = 0; i < plan.steps.size(); ++i) {
        const run::PlannedStep& planned = plan.steps[i];
        const run::StepOutcome& outcome = run.steps[i];
        if (!planned.scan || outcome.done == 0) continue;
        if (!list.empty() && list.back()["range"] == rangeText(planned.rangeCode) &&
            list.back()["last_row"].get<unsigned long>() + 1 == outcome.firstRow) {
            list.back()["last_row"] = outcome.lastRow;
            continue;
        }
        list.push_back(
            {{"range", rangeText(planned.rangeCode)}, {"first_row", outcome.firstRow}, {"last_row", outcome.lastRow}});
    }
    return list;
}

json logFile(const char* kind, const char* name, unsigned long rows, bool whole) {
    json log{{"kind", kind}, {"name", name[0] != '\0' ? json(name) : json(nullptr)}, {"rows", rows}, {"whole", whole}};
    // A log without a name has no file to measure, so its entry ends here, with a null name and no
    // size or digest.
    if (name[0] == '\0') return log;
    // The logs are closed: nothing changes them between the size and the digest.
    struct stat status {};
    std::string problem;
    const std::string sha256 = digest::sha256OfFile(name, problem);
    // A log that cannot be read is noted in its entry and does not stop the record. An empty
    // digest skips stat, so when `problem` is empty after a good digest, errno is the one stat has
    // just set.
    if (sha256.empty() || ::stat(name, &status) != 0) {
        log["unreadable"] = problem.empty() ? std::string(std::strerror(errno)) : problem;
        return log;
    }
    log["size"] = static_cast<unsigned long long>(status.st_size);
    log["sha256"] = sha256;
    return log;
}

// The monitor's measured sample period over its completed passes, in milliseconds (null before
// any pass): the report reasons about which phases of a periodic input the passes sample from it.
json samplePeriod(const run::PlanPace& pace, bool provisional) {
    if (provisional || pace.pacedPasses == 0) return nullptr;
    return json{{"mean", pace.samplePeriodSum / static_cast<double>(pace.pacedPasses) / 1e6},
                {"min", pace.samplePeriodLeast / 1e6},
                {"max", pace.samplePeriodMost / 1e6},
                {"passes", pace.pacedPasses}};
}

const char* endOf(run::PlanEnd end, int endingSignal) {
    if (endingSignal != 0) return "aborted";
    switch (end) {
        case run::PlanEnd::Complete: return "complete";
        case run::PlanEnd::Aborted:
        case run::PlanEnd::CardAbsent: return "aborted";
        case run::PlanEnd::FailedLog: return "failed log";
        case run::PlanEnd::StoppedAtFault: return "stopped at fault";
        case run::PlanEnd::Running: break;
    }
    return "aborted";
}

}  // namespace

std::string recordStem(const char* histName, const char* ch48Name) {
    auto stem = [](const char* name) {
        const std::string text = name;
        // Cuts at the first dot, so "HIST0003.LOG" gives "HIST0003". Without a dot, find returns
        // npos and substr keeps the whole name.
        return text.empty() ? std::string("none") : text.substr(0, text.find('.'));
    };
    return "RUN-" + stem(histName) + "-" + stem(ch48Name);
}

std::string rfc3339(const timespec& at) {
    tm local{};
    localtime_r(&at.tv_sec, &local);
    char text[40];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
    // tm_gmtoff is in seconds east of UTC, made minutes here. The sign is printed apart from the
    // size: -12600 s is -210 minutes, hence "-03:30", and an offset of -30 minutes would lose its
    // sign in an hour field of 0.
    const long offset = local.tm_gmtoff / 60;
    const long hours = (offset < 0 ? -offset : offset) / 60;
    return messages::format("%s%c%02ld:%02ld", text, offset < 0 ? '-' : '+', hours,
                            (offset < 0 ? -offset : offset) % 60);
}

namespace {

// The whole record; a provisional one says "running", with no step done and the start for its end,
// and one of the run so far "running" with the steps done so far.
std::string recordText(const RunFacts& facts, Stage stage) {
    const bool provisional = stage == Stage::start;
    const plan::Plan& plan = *facts.plan;
    const run::PlanOutcome& run = facts.planRun->outcome;
    json document{{"record", "quelnix run record"}, {"program", facts.program}, {"version", QUELNIX_VERSION}};
    if (facts.simulatedCard) {
        document["card_access"] = "simulated card";
        document["faults"] = plan.faults;
    } else {
        document["card_access"] = "I/O ports";
        document["card_ports"] = messages::format("0x%X-0x%X", facts.base, facts.base + 3);
    }
    document["base_address"] = messages::format("0x%X", facts.base);
    document["card"] = plan.unit.card;
    document["operator"] = plan.unit.operatorName;
    document["station"] = plan.unit.station;
    document["started"] = rfc3339(facts.started);
    document["ended"] = rfc3339(provisional ? facts.started : facts.ended);
    document["plan"] = {{"file", plan.file}, {"sha256", plan.fileSha256}};
    document["steps"] = steps(plan, run, stage);
    document["scan_stretches"] = scanStretches(plan, run, stage);
    document["sample_period_ms"] = samplePeriod(facts.planRun->pace, provisional);
    document["logs"] = {logFile("histogram", logs::histLogName(), logs::histRowCount(), logs::histLogWhole()),
                        logFile("48-channel", logs::ch48LogName(), logs::ch48RowCount(), logs::ch48LogWhole())};
    if (stage != Stage::ended) {
        document["end"] = "running";
    } else {
        document["end"] = endOf(run.end, facts.endingSignal);
        if (facts.endingSignal != 0) {
            document["aborted_by"] =
                messages::format("SIG%s", sigabbrev_np(facts.endingSignal) ? sigabbrev_np(facts.endingSignal) : "?");
        } else if (run.end == run::PlanEnd::Aborted) {
            document["aborted_by"] = "Esc";
        } else if (run.end == run::PlanEnd::CardAbsent) {
            document["aborted_by"] = "card absent";
        }
        if (run.current >= 0 && document["end"] != "complete") document["ended_in_step"] = run.current + 1;
    }
    // Texts from the command line may be any bytes: what is not UTF-8 becomes U+FFFD, not an error.
    return document.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}

}  // namespace

std::string writeProvisionalRunRecord(const RunFacts& facts, std::string& problem) {
    return writeNewFile(recordStem(logs::histLogName(), logs::ch48LogName()), ".json", recordText(facts, Stage::start),
                        problem);
}

bool writeRunRecordSoFar(const RunFacts& facts, const std::string& provisionalName, std::string& problem) {
    return replaceOwnFile(provisionalName, recordText(facts, Stage::soFar), problem);
}

std::string writeRunRecord(const RunFacts& facts, const std::string& provisionalName, std::string& problem) {
    const std::string text = recordText(facts, Stage::ended);
    if (provisionalName.empty())
        return writeNewFile(recordStem(logs::histLogName(), logs::ch48LogName()), ".json", text, problem);
    return replaceOwnFile(provisionalName, text, problem) ? provisionalName : "";
}

}  // namespace record
