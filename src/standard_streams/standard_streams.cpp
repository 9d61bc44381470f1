// The standard descriptors filled with /dev/null where they are closed.
#include "standard_streams/standard_streams.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace standard_streams {

bool openClosedOnDevNull() {
    for (int descriptor = STDIN_FILENO; descriptor <= STDERR_FILENO; ++descriptor) {
        if (::fcntl(descriptor, F_GETFD) != -1 || errno != EBADF) continue;
        // The lowest free descriptor is this one, since the lower ones are open by now; the dup2 is
        // for the case where something (a preloaded library) took it between the two calls.
        const int opened = ::open("/dev/null", (descriptor == STDIN_FILENO ? O_RDONLY : O_WRONLY) | O_NOCTTY);
        if (opened < 0) return false;
        if (opened != descriptor) {
            const bool moved = ::dup2(opened, descriptor) == descriptor;
            ::close(opened);
            if (!moved) return false;
        }
    }
    return true;
}

}  // namespace standard_streams
