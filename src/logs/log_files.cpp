// The two logs: creating them, their header lines and rows, closing them, and what went wrong.
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include "card/card.hpp"
#include "console/console.hpp"
#include "escape/escape.hpp"
#include "logs/log_stream.hpp"
#include "logs/logs.hpp"
#include "logs/skipped_names.hpp"
#include "messages/program_name.hpp"

namespace logs {

namespace {

// The longest histogram row (a five-digit channel, the longest range text, 4096 five-digit counts
// with their tabs, the line end) fits the stream's buffer, so every row goes out in one write.
static_assert(5 + 1 + (sizeof card::gain - 1) + card::codeCount * 6 + 2 <= stream::bufferSize);

enum class Outcome { NotTried, NoFreeName, NotCreated, Open, Closed, Stopped };

struct Log {
    const char* prefix;
    const char* writeFailureLine;
    Outcome outcome = Outcome::NotTried;
    char name[filenameSize] = "";
    stream::LogStream file;  // the handle: open, or none
};

Log histLog{"HIST", "Error writing histogram log file!\n", Outcome::NotTried, "", {}};
Log ch48Log{"CH48", "Error writing 48-channel log file!\n", Outcome::NotTried, "", {}};

// Creates the log's file and writes its header line; false when the file cannot be created. A log
// without a name (every name of its prefix taken) is not tried: the run already said so, and there
// is nothing to create.
bool create(Log& log, const char* name, void (*writeHeader)()) {
    std::snprintf(log.name, sizeof log.name, "%s", name);
    if (name[0] == '\0') {
        log.outcome = Outcome::NoFreeName;
        return true;
    }
    const bool created = stream::create(log.file, name);
    log.outcome = created ? Outcome::Open : Outcome::NotCreated;
    if (created) writeHeader();
    return created;
}

// Every writer ends its line here. A line that cannot be written ends the log for the rest of the
// run; the state is settled before the message, which may end the run on a pending signal.
void endLine(Log& log) {
    if (stream::endLine(log.file)) return;
    log.outcome = Outcome::Stopped;
    console::printf("%s", log.writeFailureLine);
}

// A log that a failure stopped is closed too: its file stays open for its last sync until here.
void close(Log& log) {
    const bool open = log.file.descriptor >= 0;
    const bool closed = stream::close(log.file);
    if (open) log.outcome = closed ? Outcome::Closed : Outcome::Stopped;
}

// One line for a log that was not created or stopped early; false then.
bool reportProblem(const Log& log, std::FILE* out) {
    const char* const reason = std::strerror(log.file.failure);
    const unsigned long lines = log.file.completeLines;
    switch (log.outcome) {
        case Outcome::NoFreeName: {
            char folder[PATH_MAX];
            // The folder's name is anyone's bytes: shown escaped, it cannot act on the terminal.
            const std::string shownFolder =
                getcwd(folder, sizeof folder) != nullptr ? escape::displayName(folder) : "the current folder";
            std::fprintf(out, "%s: %s%04d.LOG to %s%04d.LOG are all taken in %s (move old logs to another folder)\n",
                         messages::programName(), log.prefix, 0, log.prefix, lastSequenceNumber, shownFolder.c_str());
            return false;
        }
        case Outcome::NotCreated:
            std::fprintf(out, "%s: %s: not created: %s\n", messages::programName(), log.name, reason);
            return false;
        case Outcome::Stopped:
            if (lines == 0)
                std::fprintf(out, "%s: %s: stopped before its header line: %s\n", messages::programName(), log.name,
                             reason);
            else
                std::fprintf(out, "%s: %s: stopped after %lu %s: %s\n", messages::programName(), log.name, lines - 1,
                             lines - 1 == 1 ? "row" : "rows", reason);
            return false;
        case Outcome::NotTried:  // the run ended before the logs were created: nothing was lost
        case Outcome::Open:
        case Outcome::Closed: return true;
    }
    return true;
}

void restoreStartValues(Log& log) {
    stream::reset(log.file);
    log.outcome = Outcome::NotTried;
    log.name[0] = '\0';
}
}  // namespace

void OpenLogs(const char* histFilename, const char* ch48Filename) {
    if (!create(histLog, histFilename, WriteHistogramHeader)) console::printf("Error opening histogram log file!\n");
    if (!create(ch48Log, ch48Filename, WriteCh48Header)) console::printf("Error opening 48-channel log file!\n");
}

void WriteHistogramHeader() {
    stream::LogStream& file = histLog.file;
    if (file.descriptor < 0) return;
    stream::putText(file, "Channel\tRange");
    for (unsigned c = 0; c < card::codeCount; ++c) {
        stream::putByte(file, '\t');
        stream::putUnsigned(file, c);
    }
    endLine(histLog);
}

void LogHistogramPass(const std::uint16_t (&fullCounts)[card::codeCount]) {
    stream::LogStream& file = histLog.file;
    if (file.descriptor < 0) return;
    stream::putUnsigned(file, card::channel);
    stream::putByte(file, '\t');
    stream::putText(file, card::gain);
    for (const std::uint16_t count : fullCounts) {
        stream::putByte(file, '\t');
        stream::putUnsigned(file, count);
    }
    endLine(histLog);
}

void WriteCh48Header() {
    stream::LogStream& file = ch48Log.file;
    if (file.descriptor < 0) return;
    for (unsigned i = 0; i < card::channelCount; ++i) {
        stream::putText(file, i < 10 ? "CH0" : "CH");
        stream::putUnsigned(file, i);
        if (i < card::channelCount - 1) stream::putByte(file, '\t');
    }
    endLine(ch48Log);
}

void LogCh48Scan(const std::uint16_t chValues[card::channelCount]) {
    stream::LogStream& file = ch48Log.file;
    if (file.descriptor < 0) return;
    for (int i = 0; i < card::channelCount; ++i) {
        stream::putUnsigned(file, chValues[i]);
        if (i < card::channelCount - 1) stream::putByte(file, '\t');
    }
    endLine(ch48Log);
}

void CloseLogs() {
    close(histLog);
    close(ch48Log);
}

bool histLogOpen() { return histLog.file.descriptor >= 0; }
bool ch48LogOpen() { return ch48Log.file.descriptor >= 0; }

namespace {
unsigned long rowCount(const Log& log) { return log.file.completeLines > 0 ? log.file.completeLines - 1 : 0; }
bool whole(const Log& log) { return log.outcome == Outcome::Open || log.outcome == Outcome::Closed; }
}  // namespace

unsigned long histRowCount() { return rowCount(histLog); }
unsigned long ch48RowCount() { return rowCount(ch48Log); }
const char* histLogName() { return histLog.name; }
const char* ch48LogName() { return ch48Log.name; }
bool histLogWhole() { return whole(histLog); }
bool ch48LogWhole() { return whole(ch48Log); }

bool ReportLogProblems(std::FILE* out) {
    reportSkippedNames(out);
    const bool histWhole = reportProblem(histLog, out);
    const bool ch48Whole = reportProblem(ch48Log, out);
    return histWhole && ch48Whole;
}

void restoreStartValuesForTests() {
    restoreStartValues(histLog);
    restoreStartValues(ch48Log);
    forgetSkippedNames();
}

}  // namespace logs
