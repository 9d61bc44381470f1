// The report's inputs as the operator named them: a log given twice, by any name or as a copy, is read once.
#include "read/inputs.hpp"

#include <sys/stat.h>

#include <cstring>
#include <memory>

#include "model/text.hpp"

namespace report {
namespace {

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

// Whether two regular files of the same size hold the same bytes; false on any read error, so
// that both are read and whatever is wrong gets reported there.
bool sameBytes(const std::string& first, const std::string& second) {
    std::unique_ptr<std::FILE, FileCloser> a(std::fopen(first.c_str(), "rb"));
    std::unique_ptr<std::FILE, FileCloser> b(std::fopen(second.c_str(), "rb"));
    if (!a || !b) return false;
    std::vector<char> bufferA(1 << 16), bufferB(1 << 16);
    for (;;) {
        const std::size_t gotA = std::fread(bufferA.data(), 1, bufferA.size(), a.get());
        const std::size_t gotB = std::fread(bufferB.data(), 1, bufferB.size(), b.get());
        if (gotA != gotB || std::memcmp(bufferA.data(), bufferB.data(), gotA) != 0) return false;
        if (gotA < bufferA.size()) return std::feof(a.get()) && std::feof(b.get());
    }
}

}  // namespace

Inputs distinctInputs(const std::vector<std::string>& paths) {
    Inputs inputs;
    std::vector<struct stat> kept;  // of inputs.paths
    const struct stat noStatus {};
    for (const std::string& path : paths) {
        struct stat status {};
        const bool regular = ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
        std::string duplicate;
        for (std::size_t i = 0; regular && duplicate.empty() && i < kept.size(); ++i) {
            const struct stat& other = kept[i];
            if (!S_ISREG(other.st_mode)) continue;
            if (other.st_dev == status.st_dev && other.st_ino == status.st_ino)
                duplicate = displayName(path) + " is the same file as " + displayName(inputs.paths[i]) +
                            " (same device and inode): read once";
            else if (other.st_size == status.st_size && sameBytes(inputs.paths[i], path))
                duplicate = displayName(path) + " holds the same bytes as " + displayName(inputs.paths[i]) +
                            ": read once, as " + displayName(inputs.paths[i]);
        }
        if (!duplicate.empty()) {
            inputs.duplicates.push_back(duplicate);
            continue;
        }
        inputs.paths.push_back(path);
        kept.push_back(regular ? status : noStatus);
        inputs.files.push_back(regular ? LogFile{static_cast<std::uint64_t>(status.st_size),
                                                 static_cast<std::int64_t>(status.st_mtim.tv_sec)}
                                       : LogFile{});
    }
    return inputs;
}

}  // namespace report
