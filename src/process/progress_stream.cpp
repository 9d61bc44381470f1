// Progress that never blocks: a description of its own without O_NONBLOCK's effect on others.
#include "process/progress_stream.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace process {

namespace {
int changedSocket = -1;
int socketFlags = 0;
}  // namespace

void makeNonBlocking(int descriptor) {
    struct stat status {};
    if (::fstat(descriptor, &status) != 0) return;
    if (S_ISFIFO(status.st_mode) || S_ISCHR(status.st_mode)) {
        const std::string path = "/proc/self/fd/" + std::to_string(descriptor);
        const int own = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (own < 0) return;  // no /proc: the descriptor stays as it was
        // The descriptor keeps its number (and loses O_CLOEXEC, which dup2 never copies).
        ::dup2(own, descriptor);
        ::close(own);
    } else if (S_ISSOCK(status.st_mode)) {
        const int flags = ::fcntl(descriptor, F_GETFL);
        if (flags < 0 || (flags & O_NONBLOCK) != 0) return;
        if (::fcntl(descriptor, F_SETFL, flags | O_NONBLOCK) != 0) return;
        changedSocket = descriptor;
        socketFlags = flags;
    }
}

void restoreBlocking() {
    if (changedSocket < 0) return;
    ::fcntl(changedSocket, F_SETFL, socketFlags);
    changedSocket = -1;
}

}  // namespace process
