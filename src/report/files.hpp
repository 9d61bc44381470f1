// quelnix-report: its files as the operator named them: logs given twice are read once, and an
// output can destroy nothing (no input, no log, no device, nothing behind a symbolic link, no older
// report left half written).
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "report/record.hpp"

namespace report {

struct Inputs {
    std::vector<std::string> paths;      // each log once, in the order first given
    std::vector<LogFile> files;          // [path]; zero for a path that cannot be looked at (the reading says why)
    std::vector<std::string> duplicates; // one sentence for each path left out, naming both paths
};

// Leaves out every path that names the same file as one before it (device and inode) or holds the
// same bytes.
Inputs distinctInputs(const std::vector<std::string>& paths);

// Why the report must not be written to `path`, or empty when it may. `inputs` are the logs as
// given on the command line.
std::string outputRefusal(const std::string& path, const std::vector<std::string>& inputs);

// Writes an output through `write` into a new temporary file in the same folder (mode 0666 less
// the umask), then renames it into place, so that the file there is either the older one, whole,
// or the new one, whole. On failure only the temporary file goes, and `error` says why.
bool writeOutput(const std::string& path, const std::function<bool(std::FILE*)>& write, std::string& error);

}  // namespace report
