// The two logs: unique names, creation, the byte-exact rows, and closing.
#pragma once

#include <cstdint>
#include <cstdio>

#include "card/card.hpp"

namespace logs {

inline constexpr int filenameSize = 13;  // "HIST0000.LOG" and the terminating zero

inline constexpr int lastSequenceNumber = 9999;  // names run from prefix0000.LOG to prefix9999.LOG

// 1 with the first free name in `outName`; 0, with `outName` empty, when every name is taken. A
// name is taken when anything at all exists under it (a dangling link, a folder, a file nobody may
// open); what is not an old log is noted for ReportLogProblems.
int CreateUniqueFilename(const char* prefix, char* outName);

void OpenLogs(const char* histFilename, const char* ch48Filename);
void WriteHistogramHeader();
// The row of a completed histogram pass: the card's channel and range text, then the pass's count
// of every code, which the histogram pass hands over before it clears them.
void LogHistogramPass(const std::uint16_t (&fullCounts)[card::codeCount]);
void WriteCh48Header();
void LogCh48Scan(const std::uint16_t chValues[card::channelCount]);
void CloseLogs();

bool histLogOpen();
bool ch48LogOpen();
// The rows each log holds whole so far, the header line not counted, and its name ("" for none).
unsigned long histRowCount();
unsigned long ch48RowCount();
const char* histLogName();
const char* ch48LogName();
// Whether the log was created and written whole so far (or, once closed, to its end).
bool histLogWhole();
bool ch48LogWhole();

// After the screen is back to normal: one line on `out` for each prefix whose name search passed
// over names that held no old log (which, and the name chosen), and one for each log that was not created or
// stopped early (its name, the rows it holds, the reason), or that had no free name (its prefix's
// names and the folder). Returns true when both logs were created and written whole.
bool ReportLogProblems(std::FILE* out);

void restoreStartValuesForTests();

}  // namespace logs
