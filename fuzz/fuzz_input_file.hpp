// The fuzz harnesses' one scratch file: the readers under test take a path, as they do in the
// programs, so each input is written to a regular file of this process's own and read from there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzz {

// The path of the scratch file, holding exactly `size` bytes of `data`. Aborts (a crash the
// fuzzer reports) when the file cannot be made or written: a harness that reads nothing finds nothing.
const std::string& inputFile(const std::uint8_t* data, std::size_t size, const char* extension);

}  // namespace fuzz
