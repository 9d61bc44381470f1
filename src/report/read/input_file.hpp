// quelnix-report: the one way the report reads a small input whole (a limits file, a run record, a
// JSON record to compare): a regular file only, never waited on, never larger than its bound.
#pragma once

#include <cstddef>
#include <string>

#include "model/model.hpp"

namespace report {

// The largest run record or JSON record read: a record of a long plan is some tens of kilobytes.
constexpr std::size_t largestRecordFile = std::size_t{1} << 20;

// Reads the regular file at `path` into `text`. `kind` names it in the reasons ("run record");
// a FIFO, a device, a folder or a file of more than `largestBytes` is refused without reading it,
// and so is a file that grew past the bound while it was read. False with `problem` (the file
// and the reason) filled in.
bool readInputFile(const std::string& path, const char* kind, std::size_t largestBytes, std::string& text,
                   Problem& problem);

}  // namespace report
