// The syncing thread: every interval, fdatasync of each log that took lines since its last sync, and
// one fsync of each new log's directory. The writers never wait for it: they only set a flag.
#include "logs/log_sync.hpp"

#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

namespace logs::stream {

namespace {

void stopSyncing();

// Everything here, and the followed logs' descriptors and links, changes under `lock`; the thread
// holds it for a whole round, so a log is never closed under a sync.
struct Syncer {
    std::mutex lock;
    std::condition_variable wake;
    std::thread thread;
    bool stopping = false;
    LogStream* followed = nullptr;  // the logs being synced, linked through SyncShare::next
    SyncCalls calls{::fdatasync, ::fsync};
    std::atomic<unsigned long> rounds{0};

    // A program that ends with a log still open ends the thread too, instead of aborting in
    // std::thread's destructor.
    ~Syncer() { stopSyncing(); }
};
Syncer syncer;

void noteFailure(SyncShare& share, int error) {
    int none = 0;
    share.failure.compare_exchange_strong(none, error);
}

void syncDirectoryOnce(SyncShare& share) {
    if (share.directoryDescriptor < 0) return;
    if (syncer.calls.syncDirectory(share.directoryDescriptor) != 0) noteFailure(share, errno);
    ::close(share.directoryDescriptor);
    share.directoryDescriptor = -1;
}

// The flag is cleared before the sync: a line written while the sync runs sets it again and is
// taken by the next round.
void syncRound() {
    for (LogStream* log = syncer.followed; log != nullptr; log = log->sync.next) {
        SyncShare& share = log->sync;
        syncDirectoryOnce(share);
        if (share.linesTaken.exchange(false, std::memory_order_acquire) && syncer.calls.syncData(share.descriptor) != 0)
            noteFailure(share, errno);
    }
}

void syncEveryInterval() {
    pthread_setname_np(pthread_self(), "log sync");  // how ps and /proc/PID/task tell it from the run
    std::unique_lock<std::mutex> held(syncer.lock);
    for (;;) {
        syncer.wake.wait_for(held, syncInterval, [] { return syncer.stopping; });
        if (syncer.stopping) return;  // each log's last sync is unfollow's
        syncRound();
        syncer.rounds.fetch_add(1, std::memory_order_release);
    }
}

void stopSyncing() {
    {
        std::lock_guard<std::mutex> held(syncer.lock);
        if (!syncer.thread.joinable()) return;
        syncer.stopping = true;
    }
    syncer.wake.notify_one();
    syncer.thread.join();
}

// The directory that holds `name`, open for its one fsync. -1 when it cannot be opened for reading
// (a directory with write and search rights only): the log works as ever, its name is then left to
// the file system's own commit.
int openDirectoryOf(const char* name) {
    constexpr int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
    const char* const slash = std::strrchr(name, '/');
    if (slash == nullptr) return ::open(".", flags);
    char directory[PATH_MAX];
    const auto length = static_cast<std::size_t>(slash - name);
    if (length >= sizeof directory) return -1;
    std::memcpy(directory, name, length);
    directory[length] = '\0';
    return ::open(length == 0 ? "/" : directory, flags);
}

}  // namespace

namespace sync {

int startThread() {
    std::lock_guard<std::mutex> held(syncer.lock);
    if (syncer.thread.joinable()) return 0;
    // Signals must reach the program's own thread: a signal is what cuts its waits short.
    sigset_t all, previous;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &previous);
    int failure = 0;
    try {
        syncer.stopping = false;
        syncer.thread = std::thread(syncEveryInterval);
    } catch (const std::system_error& error) {
        failure = error.code().value();
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return failure;
}

void follow(LogStream& log, const char* name) {
    const int directory = openDirectoryOf(name);
    std::lock_guard<std::mutex> held(syncer.lock);
    SyncShare& share = log.sync;
    share.linesTaken.store(false);
    share.failure.store(0);
    share.descriptor = log.descriptor;
    share.directoryDescriptor = directory;
    share.followed = true;
    share.next = syncer.followed;
    syncer.followed = &log;
}

int unfollow(LogStream& log) {
    int failure = 0;
    {
        std::lock_guard<std::mutex> held(syncer.lock);
        SyncShare& share = log.sync;
        if (share.followed) {
            for (LogStream** link = &syncer.followed; *link != nullptr; link = &(*link)->sync.next) {
                if (*link == &log) {
                    *link = share.next;
                    break;
                }
            }
            share.followed = false;
            share.next = nullptr;
            syncDirectoryOnce(share);
            if (syncer.calls.syncData(share.descriptor) != 0) noteFailure(share, errno);
            if (::close(share.descriptor) != 0) noteFailure(share, errno);
            share.descriptor = -1;
            failure = share.failure.exchange(0);
        }
        if (syncer.followed != nullptr) return failure;
    }
    stopSyncing();
    return failure;
}

}  // namespace sync

void useSyncCalls(const SyncCalls& calls) {
    std::lock_guard<std::mutex> held(syncer.lock);
    syncer.calls = calls;
}

void useSystemSyncCalls() { useSyncCalls({::fdatasync, ::fsync}); }

unsigned long syncRounds() { return syncer.rounds.load(std::memory_order_acquire); }

}  // namespace logs::stream
