// quelnix-report: an output can destroy nothing (no input, no log, no device, nothing behind a
// symbolic link, no older report left half written), not even when its name changes while it is written.
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace report {

// What the report reads, as given on the command line: no output may be one of them.
struct ReadFiles {
    std::vector<std::string> logs;
    std::string limits;  // empty: none
};

// Why the report must not be written to `path`, or empty when it may.
std::string outputRefusal(const std::string& path, const ReadFiles& inputs);

// Whether two output names are one file: the same folder (links resolved) and name, or the same
// device and inode.
bool sameOutputFile(const std::string& first, const std::string& second);

// Writes an output through `write` into a new temporary file in the same folder (mode 0666 less
// the umask), syncs it, then puts it in place so that the file there is either the older one,
// whole, or the new one, whole. What is swapped out is looked at once more at that moment: if it
// is something outputRefusal refuses, it is put back and the report is not written. On failure
// only the temporary file goes, and `error` says why; an ending signal removes it too.
bool writeOutput(const std::string& path, const ReadFiles& inputs, const std::function<bool(std::FILE*)>& write,
                 std::string& error);

}  // namespace report
