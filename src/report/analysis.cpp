// Every analysis of a set of logs that needs them all: the code density of the histogram passes.
// A 48-channel log's segments were found while it was read, when its sums and steps were at hand.
#include "report/analysis.hpp"

namespace report {

void analyse(const std::vector<Log>& logs, Analysis& analysis) { analysis.passes = analysePasses(logs); }

}  // namespace report
