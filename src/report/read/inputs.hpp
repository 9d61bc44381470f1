// quelnix-report: its logs as the operator named them: logs given twice are read once.
#pragma once

#include <string>
#include <vector>

#include "model/provenance.hpp"

namespace report {

struct Inputs {
    std::vector<std::string> paths;       // each log once, in the order first given
    std::vector<LogFile> files;           // [path]; zero for a path that cannot be looked at (the reading says why)
    std::vector<std::string> duplicates;  // one sentence for each path left out, naming both paths
};

// Leaves out every path that names the same file as one before it (device and inode) or holds the
// same bytes.
Inputs distinctInputs(const std::vector<std::string>& paths);

}  // namespace report
