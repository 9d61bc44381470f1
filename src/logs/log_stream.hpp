// The buffered text-mode stream under each log: fixed buffer, one write per line, cut back on failure.
#pragma once

#include <sys/types.h>

#include <cstddef>

namespace logs::stream {

// Room for the longest line the writers make: a histogram row is at most a 5-digit channel, a tab,
// a 33-byte range text and 4096 fields of a tab and 5 digits, about 24 KB with its line end.
inline constexpr std::size_t bufferSize = 32 * 1024;

// One log file. `descriptor` < 0 is the handle "none": every operation then does nothing.
struct LogStream {
    int descriptor = -1;
    std::size_t pendingLength = 0;   // bytes in `pending`, not yet handed to the file
    off_t handedBytes = 0;           // bytes handed to the file so far
    off_t completeBytes = 0;         // the file's length up to the end of its last complete line
    unsigned long completeLines = 0;
    int failure = 0;                 // errno of the failed create, write or close; 0 while all went well
    char pending[bufferSize];
};

// Creates `name` new and empty; never opens, truncates or follows anything that exists under it.
// False, with the reason in `failure`, when the file cannot be created.
bool create(LogStream& log, const char* name);

// Append to the line under way. A "\n" goes to the file as carriage return and line feed.
void putByte(LogStream& log, char byte);
void putText(LogStream& log, const char* text);
void putUnsigned(LogStream& log, unsigned value);

// Ends the line and hands the whole buffer to the file. When that, or handing over a full buffer
// in mid-line, fails, the file is cut back to the end of its last complete line and closed, and
// the handle becomes none. The result is whether the log is still open, its line written whole.
bool endLine(LogStream& log);

// Closes an open log. False, with the reason in `failure`, when the system reports the close failed.
bool close(LogStream& log);

// Closes without writing anything further and forgets everything, as at program start.
void reset(LogStream& log);

}  // namespace logs::stream
