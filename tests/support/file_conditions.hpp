// Conditions a test sets up around files and the process: entries of every kind under a log's
// name, no capability that overrides file permissions, a file size limit.
#pragma once

#include <linux/capability.h>
#include <sys/resource.h>
#include <sys/types.h>

#include <csignal>
#include <string>

namespace testing_support {

enum class Entry { EmptyFile, ReadOnlyFile, Fifo, DanglingLink, LoopingLink, Socket, Folder };
// Makes a directory entry of that kind under `name`; a failure is the test's.
void make(Entry kind, const std::string& name);
// The file type bits (S_IFMT) of `name` itself, not of what a link names; 0 when there is none.
mode_t fileTypeOf(const std::string& name);

// Permission bits do not stop root: for as long as this lives, the process has no capability
// that overrides them (kept in the permitted set, so it comes back afterwards).
class WithoutAccessOverride {
public:
    WithoutAccessOverride();
    ~WithoutAccessOverride();
    WithoutAccessOverride(const WithoutAccessOverride&) = delete;
    WithoutAccessOverride& operator=(const WithoutAccessOverride&) = delete;
    explicit operator bool() const { return works; }

private:
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct saved[2] = {};
    bool works = false;
    bool dropped = false;
};

// No file may grow past `limit` bytes for as long as this lives. A write past it fails with EFBIG
// instead of raising SIGXFSZ, unless the signal is left at its default for the code under test to
// deal with. Only the code under test should write meanwhile.
class FileSizeLimit {
public:
    enum class Signal { Ignored, Default };
    explicit FileSizeLimit(rlim_t limit, Signal signal = Signal::Ignored);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit saved{};
    void (*previousHandler)(int) = SIG_DFL;
};

}  // namespace testing_support
