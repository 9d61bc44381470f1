// The search for a log's name: the prefix, the first number from 0000 whose name is free, ".LOG".
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "logs/logs.hpp"

namespace logs {

int CreateUniqueFilename(const char* prefix, char* outName) {
    for (int i = 0; i <= lastSequenceNumber; ++i) {
        std::snprintf(outName, filenameSize, "%s%04d.LOG", prefix, i);
        // A name is taken when it opens for reading. Without blocking, so that a FIFO under the
        // name answers at once instead of waiting for a writer.
        const int descriptor = ::open(outName, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (descriptor < 0) return 1;
        ::close(descriptor);
    }
    outName[0] = '\0';  // no name at all, so that nothing is tried under the last one taken
    return 0;
}

}  // namespace logs
