// SHA-256 digests of files and texts, as lower-case hexadecimal, for the records that name the files
// they were made from.
#pragma once

#include <string>
#include <string_view>

namespace digest {

// The SHA-256 of `bytes`: 64 hexadecimal digits.
std::string sha256(std::string_view bytes);

// The SHA-256 of the whole file at `path`, read from its start. On failure, empty, and `error`
// says why with the errno text ("cannot open: No such file or directory").
std::string sha256OfFile(const std::string& path, std::string& error);

}  // namespace digest
