// SHA-256 of bytes in memory and of a file, in lower-case hex, through the system's crypto library.
#pragma once

#include <cstddef>
#include <string>

namespace plan {

std::string sha256Hex(const void* bytes, std::size_t length);
// The file's SHA-256 and size; false, with errno's text in `problem`, when it cannot be read.
bool sha256OfFile(const char* path, std::string& hex, unsigned long long& size, std::string& problem);

}  // namespace plan
