// The search for a log's name: the prefix, the first number from 0000 under which nothing at all
// exists, ".LOG"; and what the search passed over that was no old log.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "logs/logs.hpp"
#include "logs/skipped_names.hpp"
#include "messages/format.hpp"
#include "messages/program_name.hpp"

namespace logs {

namespace {

constexpr int namesShownInFull = 3;  // on the line; the rest are counted

struct SkippedNames {
    std::string prefix;
    std::vector<std::string> shown;  // "HIST0000.LOG (a symbolic link to nowhere)"
    int count = 0;
    std::string chosen;
};

std::vector<SkippedNames> skipped;

// What holds a name that exists, when it is not an old log (a regular file that opens for reading):
// such a name is passed over like an old log, but the operator is told, since every run would pass
// it over again. Empty for an old log.
std::string oddHolder(const char* name, const struct stat& entry) {
    if (S_ISLNK(entry.st_mode)) {
        struct stat target {};
        return ::stat(name, &target) == 0 ? "a symbolic link" : "a symbolic link to nowhere";
    }
    if (S_ISDIR(entry.st_mode)) return "a folder";
    if (S_ISFIFO(entry.st_mode)) return "a FIFO";
    if (S_ISSOCK(entry.st_mode)) return "a socket";
    if (!S_ISREG(entry.st_mode)) return "a device";
    // Without blocking, and never as a controlling terminal: only a regular file gets here, but it
    // may have changed since the lstat.
    const int descriptor = ::open(name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (descriptor < 0) return messages::format("a file that cannot be opened: %s", std::strerror(errno));
    ::close(descriptor);
    return "";
}

// A name is free only when nothing exists under it, not even a link that points nowhere: creation
// (O_EXCL) would refuse anything that does, and a run that chose such a name would lose its log.
// A name that cannot be looked at (a folder without search rights) counts as free, for its
// creation to fail with the true reason rather than every name to look taken.
bool taken(const char* name, SkippedNames& passedOver) {
    struct stat entry {};
    if (::lstat(name, &entry) != 0) return false;
    const std::string holder = oddHolder(name, entry);
    if (holder.empty()) return true;
    if (passedOver.count++ < namesShownInFull) passedOver.shown.push_back(std::string(name) + " (" + holder + ")");
    return true;
}

}  // namespace

int CreateUniqueFilename(const char* prefix, char* outName) {
    std::erase_if(skipped, [prefix](const SkippedNames& each) { return each.prefix == prefix; });
    SkippedNames passedOver{prefix, {}, 0, ""};
    int found = 0;
    for (int i = 0; i <= lastSequenceNumber && found == 0; ++i) {
        std::snprintf(outName, filenameSize, "%s%04d.LOG", prefix, i);
        if (!taken(outName, passedOver)) found = 1;
    }
    if (found == 0) outName[0] = '\0';  // no name at all, so that nothing is tried under the last one taken
    passedOver.chosen = outName;
    if (passedOver.count > 0) skipped.push_back(std::move(passedOver));
    return found;
}

void reportSkippedNames(std::FILE* out) {
    for (const SkippedNames& each : skipped) {
        std::string line;
        for (const std::string& name : each.shown) line += (line.empty() ? "" : ", ") + name;
        if (each.count > namesShownInFull) line += messages::format(" and %d more", each.count - namesShownInFull);
        const std::string chosen = each.chosen.empty() ? "no name was left" : "the log is " + each.chosen;
        std::fprintf(out, "%s: passed over %s: %s\n", messages::programName(), line.c_str(), chosen.c_str());
    }
}

void forgetSkippedNames() { skipped.clear(); }

}  // namespace logs
