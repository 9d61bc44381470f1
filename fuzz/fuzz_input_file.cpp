// The scratch file of a fuzz harness: made once under TMPDIR (or /tmp), rewritten for every input,
// removed when the process ends.
#include "fuzz_input_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace fuzz {

namespace {

// The destructor runs at normal process exit, since the one instance is a function-local static;
// an abort skips it and leaves the file on disk.
struct ScratchFile {
    std::string path;
    int descriptor = -1;
    ~ScratchFile() {
        if (descriptor >= 0) ::close(descriptor);
        if (!path.empty()) ::unlink(path.c_str());
    }
};

[[noreturn]] void giveUp(const std::string& path, const char* what) {
    std::fprintf(stderr, "fuzz harness: %s %s: %s\n", what, path.c_str(), std::strerror(errno));
    std::abort();
}

}  // namespace

// Each call overwrites the same file, so the returned path names the latest input only. The
// extension counts on the first call alone, when the file is made.
const std::string& inputFile(const std::uint8_t* data, std::size_t size, const char* extension) {
    static ScratchFile scratch;
    if (scratch.descriptor < 0) {
        const char* folder = std::getenv("TMPDIR");
        std::string pattern = std::string(folder && *folder ? folder : "/tmp") + "/quelnix-fuzz-XXXXXX" + extension;
        // mkstemps fills in the XXXXXX in place and must be told the suffix length, 5 for ".toml".
        scratch.descriptor = ::mkstemps(pattern.data(), static_cast<int>(std::strlen(extension)));
        if (scratch.descriptor < 0) giveUp(pattern, "cannot make");
        scratch.path = pattern;
    }
    // Without this, an input shorter than the last would keep the old tail.
    if (::ftruncate(scratch.descriptor, 0) != 0) giveUp(scratch.path, "cannot empty");
    std::size_t written = 0;
    while (written < size) {
        // The explicit offset needs no rewind between inputs, and a short write resumes where it
        // stopped.
        const ssize_t got = ::pwrite(scratch.descriptor, data + written, size - written, static_cast<off_t>(written));
        if (got <= 0) giveUp(scratch.path, "cannot write");
        written += static_cast<std::size_t>(got);
    }
    return scratch.path;
}

}  // namespace fuzz
