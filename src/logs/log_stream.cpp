// The buffered text-mode stream under each log: fixed buffer, one write per line, cut back on failure;
// the syncing thread (log_sync.cpp) takes each file to stable storage.
#include "logs/log_stream.hpp"

#include "logs/log_sync.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <limits>

namespace logs::stream {

namespace {
constexpr mode_t newFileMode = 0666;  // as for any new file: the umask decides

// After a failed write or sync the log is given up, and what the file holds stays a whole number of
// lines. The file stays open for the syncing side, which takes the cut to the disk and closes it.
void stopAfterFailure(LogStream& log, int reason) {
    // Shrinking needs no new space, so this works on a full disk too; should it fail anyway there
    // is nothing further to try, and the write's reason is the one worth reporting.
    const int cutBack = ftruncate(log.descriptor, log.completeBytes);
    static_cast<void>(cutBack);
    log.sync.linesTaken.store(true, std::memory_order_release);
    log.descriptor = -1;
    log.pendingLength = 0;
    log.failure = reason;
}

bool handOver(LogStream& log) {
    std::size_t done = 0;
    while (done < log.pendingLength) {
        const ssize_t written = ::write(log.descriptor, log.pending + done, log.pendingLength - done);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) {
            stopAfterFailure(log, written < 0 ? errno : EIO);
            return false;
        }
        done += static_cast<std::size_t>(written);
        log.handedBytes += written;
    }
    log.pendingLength = 0;
    return true;
}

void forget(LogStream& log) {
    log.descriptor = -1;
    log.pendingLength = 0;
    log.handedBytes = 0;
    log.completeBytes = 0;
    log.completeLines = 0;
    log.failure = 0;
}

// Only a line longer than the buffer is handed over in pieces; the writers' lines all fit.
bool makeRoom(LogStream& log, std::size_t needed) { return log.pendingLength + needed <= bufferSize || handOver(log); }
}  // namespace

bool create(LogStream& log, const char* name) {
    if (log.sync.followed) sync::unfollow(log);
    // The thread first: should it not start, no file is left behind.
    if (const int failure = sync::startThread(); failure != 0) {
        log.failure = failure;
        return false;
    }
    // O_EXCL: an existing file, or a symbolic link even to nowhere, makes the creation fail instead
    // of being truncated or followed.
    const int descriptor = ::open(name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, newFileMode);
    if (descriptor < 0) {
        log.failure = errno;
        return false;
    }
    forget(log);
    log.descriptor = descriptor;
    sync::follow(log, name);
    return true;
}

void putByte(LogStream& log, char byte) {
    if (log.descriptor < 0 || !makeRoom(log, 2)) return;
    if (byte == '\n') log.pending[log.pendingLength++] = '\r';  // text mode, on every system
    log.pending[log.pendingLength++] = byte;
}

void putText(LogStream& log, const char* text) {
    for (; *text != '\0'; ++text) putByte(log, *text);
}

void putUnsigned(LogStream& log, unsigned value) {
    constexpr std::size_t longest = std::numeric_limits<unsigned>::digits10 + 1;
    if (log.descriptor < 0 || !makeRoom(log, longest)) return;
    char* const first = log.pending + log.pendingLength;
    log.pendingLength += static_cast<std::size_t>(std::to_chars(first, first + longest, value).ptr - first);
}

bool endLine(LogStream& log) {
    // Lines that might not reach the disk are not written on as if they would.
    if (log.descriptor >= 0) {
        if (const int syncFailure = log.sync.failure.load(std::memory_order_relaxed); syncFailure != 0) {
            stopAfterFailure(log, syncFailure);
            return false;
        }
    }
    putByte(log, '\n');
    if (log.descriptor < 0 || !handOver(log)) return false;
    log.completeBytes = log.handedBytes;
    ++log.completeLines;
    log.sync.linesTaken.store(true, std::memory_order_release);
    return true;
}

bool close(LogStream& log) {
    const bool wasOpen = log.descriptor >= 0;
    const int failure = sync::unfollow(log);
    log.descriptor = -1;
    log.pendingLength = 0;
    if (!wasOpen || failure == 0) return true;
    log.failure = failure;
    return false;
}

void reset(LogStream& log) {
    sync::unfollow(log);
    forget(log);
}

}  // namespace logs::stream
