// Inside logs: the names the search for a log's name passed over that held no old log.
#pragma once

#include <cstdio>

namespace logs {

// One line on `out` for each prefix whose search passed over such names: the first few with what
// holds them, how many more, and the name the log got.
void reportSkippedNames(std::FILE* out);
void forgetSkippedNames();

}  // namespace logs
