// quelnix-report: an output can destroy nothing (no input, no log, no device, nothing behind a
// symbolic link, no older report left half written).
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace report {

// Why the report must not be written to `path`, or empty when it may. `inputs` are the logs as
// given on the command line.
std::string outputRefusal(const std::string& path, const std::vector<std::string>& inputs);

// Writes an output through `write` into a new temporary file in the same folder (mode 0666 less
// the umask), then renames it into place, so that the file there is either the older one, whole,
// or the new one, whole. On failure only the temporary file goes, and `error` says why.
bool writeOutput(const std::string& path, const std::function<bool(std::FILE*)>& write, std::string& error);

}  // namespace report
