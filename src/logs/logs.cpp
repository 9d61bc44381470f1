// PLACEHOLDER: replaced by the log files work.
#include "logs/logs.hpp"
namespace logs {
int CreateUniqueFilename(const char*, char*) { return 0; }
void OpenLogs(const char*, const char*) {}
void WriteHistogramHeader() {}
void LogHistogramPass() {}
void WriteCh48Header() {}
void LogCh48Scan(const std::uint16_t[48]) {}
void CloseLogs() {}
bool histLogOpen() { return false; }
bool ch48LogOpen() { return false; }
bool ReportLogProblems(std::FILE*) { return true; }
void restoreStartValuesForTests() {}
}  // namespace logs
