// quelnix-report: reading a bench's run record (RUN-HISTnnnn-CH48nnnn.json) and holding the logs
// to the sizes and digests it names.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "model/model.hpp"
#include "model/run_record.hpp"

namespace report {

// Reads the record at `path`; false with `problem` filled in when it is no run record.
bool readRunRecord(const std::string& path, RunRecord& run, Problem& problem);

// The run record `given` (none when empty), then those in the folders of `logPaths` that name one
// of those logs (by its name, in its folder), each file once. A RUN-*.json beside the logs that
// cannot be read as a run record is on the list too, so that reading it refuses the report: it may
// be the record of these very logs.
std::vector<std::string> runRecordsFor(const std::string& given, const std::vector<std::string>& logPaths);

// Every log of `run` that is among `logPaths` (the same file) must have the size and SHA-256 that
// the record names, and the rows it counts (`logs` are the logs as read, one for each path);
// `logSha256` holds each path's digest (empty for one that could not be read).
// False, with `problem`, at the first that does not. The names of the logs the record names but
// that were not given go to `missing`.
bool checkRunRecordLogs(const RunRecord& run, const std::vector<std::string>& logPaths, const std::vector<Log>& logs,
                        const std::vector<std::string>& logSha256, std::vector<std::string>& missing, Problem& problem);

// The range changes of the 48-channel log at `logPath` as a run record among `runs` names them (the
// first scan of each stretch whose range differs from the one before), or false when no record
// names that log.
bool recordedRangeChanges(const std::vector<RunRecord>& runs, const std::string& logPath,
                          std::vector<LevelChange>& changes);

// Where the log `name` of `run` is: in the record's folder.
std::string runRecordLogPath(const RunRecord& run, const std::string& name);

}  // namespace report
