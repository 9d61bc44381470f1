// The two log formats as the tests build and read them: lines built byte for byte as the bench
// writes them (tab-separated fields, every line ended by CR LF), and a log read back into its lines
// and fields with its line ends checked.
#pragma once

#include <array>
#include <string>
#include <utility>
#include <vector>

namespace testing_support {

// The codes of one scan, channel 0 first.
using Scan = std::array<unsigned, 48>;

// The histogram log's header: "Channel", "Range" and the codes 0 to 4095.
std::string histHeader();
// A pass row from (code, count) pairs; every other code counts 0.
std::string passRow(unsigned channel, const std::string& range,
                    const std::vector<std::pair<unsigned, unsigned>>& counts);

// The scan log's header: CH00 to CH47.
std::string scanHeader();
std::string scanRow(const Scan& codes);
// A whole scan log: the header and a row for each scan.
std::string scanLog(const std::vector<Scan>& scans);

// How many rows a log that is still being written holds so far: its whole lines after the header,
// with no check of their line ends (the next one may be half written). -1 before the header is whole.
int rowsSoFar(const std::string& bytes);

// The fields of one line without its line end, split at every tab: "a\t" has two, the second empty.
std::vector<std::string> logFields(const std::string& line);

// A log's lines without their line ends. Every line must end in CR LF, the last one included,
// and no other CR or LF may appear.
std::vector<std::string> logLines(const std::string& path);

// The fields of every line of a log, which must hold at least one line, each ended by CR LF.
std::vector<std::vector<std::string>> logRows(const std::string& path);

}  // namespace testing_support
