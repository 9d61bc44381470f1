// Conditions a test sets up around files and the process: entries of every kind under a log's
// name, no capability that overrides file permissions, a file size limit.
#include "support/file_conditions.hpp"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>

namespace testing_support {

void make(Entry kind, const std::string& name) {
    switch (kind) {
        case Entry::EmptyFile: std::ofstream{name}; break;
        case Entry::ReadOnlyFile:
            std::ofstream{name} << "from an earlier run\r\n";
            ASSERT_EQ(chmod(name.c_str(), 0444), 0);
            break;
        case Entry::Fifo: ASSERT_EQ(mkfifo(name.c_str(), 0644), 0) << std::strerror(errno); break;
        case Entry::Folder: ASSERT_EQ(mkdir(name.c_str(), 0755), 0) << std::strerror(errno); break;
        case Entry::DanglingLink: ASSERT_EQ(symlink("missing-target", name.c_str()), 0) << std::strerror(errno); break;
        case Entry::LoopingLink: ASSERT_EQ(symlink(name.c_str(), name.c_str()), 0) << std::strerror(errno); break;
        case Entry::Socket: {
            // A bound socket leaves a name that nobody, root included, can open as a file.
            const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            std::snprintf(address.sun_path, sizeof address.sun_path, "%s", name.c_str());
            ASSERT_EQ(bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0)
                << std::strerror(errno);
            close(listener);
            break;
        }
    }
}

mode_t fileTypeOf(const std::string& name) {
    struct stat status {};
    return lstat(name.c_str(), &status) == 0 ? status.st_mode & S_IFMT : 0;
}

WithoutAccessOverride::WithoutAccessOverride() {
    if (geteuid() != 0) {
        works = true;
        return;
    }
    if (syscall(SYS_capget, &header, saved) != 0) return;
    __user_cap_data_struct lowered[2] = {saved[0], saved[1]};
    lowered[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
    works = dropped = syscall(SYS_capset, &header, lowered) == 0;
}

WithoutAccessOverride::~WithoutAccessOverride() {
    if (dropped) syscall(SYS_capset, &header, saved);
}

FileSizeLimit::FileSizeLimit(rlim_t limit, Signal signal) {
    getrlimit(RLIMIT_FSIZE, &saved);
    previousHandler = std::signal(SIGXFSZ, signal == Signal::Ignored ? SIG_IGN : SIG_DFL);
    const rlimit lowered{limit, saved.rlim_max};
    EXPECT_EQ(setrlimit(RLIMIT_FSIZE, &lowered), 0) << std::strerror(errno);
}

FileSizeLimit::~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);
}

}  // namespace testing_support
