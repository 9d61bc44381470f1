// quelnix-report: the faults and warnings that show in the codes of a 48-channel log.
#pragma once

#include <string>
#include <vector>

#include "report/model.hpp"

namespace report {

// What the report has to say about a 48-channel log beyond its figures.
enum class Severity { fault, warning };
struct Finding {
    Severity severity;
    std::string text;
};
std::vector<Finding> findings(const ScanLog& log);

}  // namespace report
