// The buffered text-mode stream under each log: fixed buffer, one write per line, cut back on failure,
// and a helper thread that takes what was written to stable storage.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstddef>

namespace logs::stream {

// Room for the longest line the writers make: a histogram row is at most a 5-digit channel, a tab,
// a 33-byte range text and 4096 fields of a tab and 5 digits, about 24 KB with its line end.
inline constexpr std::size_t bufferSize = 32 * 1024;

// How often the syncing thread looks for logs that took lines. A line is on stable storage at most
// this long plus one fdatasync after it was written; half a second leaves the other half of the
// promised second to a slow disk.
inline constexpr std::chrono::milliseconds syncInterval{500};

struct LogStream;

// What the syncing thread shares with the writer of one log. The writer only sets `linesTaken` and
// reads `failure`, so a line never waits for a sync under way; everything else belongs to the
// syncing side and changes under its lock.
struct SyncShare {
    std::atomic<bool> linesTaken{false};  // set after each line is written, cleared before its sync
    std::atomic<int> failure{0};          // errno of the first failed sync
    int descriptor = -1;                  // the file; closed only when the log stops being synced
    int directoryDescriptor = -1;         // the log's directory, until its one sync after creation
    bool followed = false;
    LogStream* next = nullptr;  // the next log being synced
};

// One log file. `descriptor` < 0 is the handle "none": every operation then does nothing.
struct LogStream {
    int descriptor = -1;
    std::size_t pendingLength = 0;  // bytes in `pending`, not yet handed to the file
    off_t handedBytes = 0;          // bytes handed to the file so far
    off_t completeBytes = 0;        // the file's length up to the end of its last complete line
    unsigned long completeLines = 0;
    int failure = 0;  // errno of the failed create, write, sync or close; 0 while all went well
    SyncShare sync;
    char pending[bufferSize];
};

// Creates `name` new and empty; never opens, truncates or follows anything that exists under it.
// From then on the syncing thread fsyncs the file's directory once, so that the name survives a
// power cut, and fdatasyncs the file after every interval in which it took lines.
// False, with the reason in `failure`, when the file cannot be created.
bool create(LogStream& log, const char* name);

// Append to the line under way. A "\n" goes to the file as carriage return and line feed.
void putByte(LogStream& log, char byte);
void putText(LogStream& log, const char* text);
void putUnsigned(LogStream& log, unsigned value);

// Ends the line and hands the whole buffer to the file. When that, or handing over a full buffer
// in mid-line, fails, or an earlier sync of the file failed, the file is cut back to the end of its
// last complete line and the handle becomes none. The result is whether the log is still open, its
// line written whole.
bool endLine(LogStream& log);

// Syncs the file a last time and closes it; the log is no longer synced. False, with the reason in
// `failure`, when an open log's sync or close failed. A log that endLine stopped is closed here too.
bool close(LogStream& log);

// Closes without writing anything further and forgets everything, as at program start.
void reset(LogStream& log);

// The calls that take a file or a directory to stable storage: fdatasync and fsync, unless tests or
// benchmarks put their own in to count or time them. Each is called with errno to set on failure.
struct SyncCalls {
    int (*syncData)(int descriptor);
    int (*syncDirectory)(int descriptor);
};
void useSyncCalls(const SyncCalls& calls);
void useSystemSyncCalls();

// How many rounds the syncing thread has finished since the program started: a test waits for two
// more to be sure that one whole round came after what it wrote.
unsigned long syncRounds();

}  // namespace logs::stream
