// quelnix-report: a test read back from a JSON record of the report (--json), for compare without
// a database.
#pragma once

#include <string>

#include "model/stored_test.hpp"

namespace report {

// Reads the JSON record at `path` (a regular file of at most 1 MiB). False, with `error` saying why
// (without the path), for a file that is no record of quelnix-report --json or whose values do not
// fit what they count.
bool readJsonRecord(const std::string& path, StoredTest& test, std::string& error);

}  // namespace report
