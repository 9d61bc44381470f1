// A new file that comes whole under a name never taken before, and is on stable storage.
#pragma once

#include <string>

namespace record {

// Writes `text` to a temporary file in the current folder, takes it to stable storage and gives it
// the first free name of STEM+EXTENSION, STEM-1+EXTENSION, ... (never replacing a file), then syncs
// the folder. Returns the name; "" with the reason in `problem` when it cannot.
std::string writeNewFile(const std::string& stem, const char* extension, const std::string& text, std::string& problem);

// Replaces the file `name`, which this process made, whole with `text`: a temporary file beside it
// taken to stable storage, renamed over it, then the folder synced. On failure false with the reason
// in `problem`, and the file as it was.
bool replaceOwnFile(const std::string& name, const std::string& text, std::string& problem);

}  // namespace record
