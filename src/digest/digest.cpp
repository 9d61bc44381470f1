// SHA-256 digests through Debian's nettle library.
#include "digest/digest.hpp"

#include <fcntl.h>
#include <nettle/sha2.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>

namespace digest {
namespace {

// Turns bytes in memory, or a file read in 64 KiB chunks, into a SHA-256 digest in hexadecimal.
// Both entry points initialise a nettle context, feed it and finish here, where sha256_digest
// writes the result out and resets the context, so it must hold the whole input by then.
std::string hexOf(sha256_ctx& context) {
    std::array<std::uint8_t, SHA256_DIGEST_SIZE> digest{};
    sha256_digest(&context, digest.size(), digest.data());
    static constexpr char digits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(2 * digest.size());
    for (const std::uint8_t byte : digest) {
        // High nibble first: 0x0A becomes "0a", so leading zeros stay.
        hex += digits[byte >> 4];
        hex += digits[byte & 0xF];
    }
    return hex;
}

}  // namespace

std::string sha256(std::string_view bytes) {
    sha256_ctx context;
    sha256_init(&context);
    sha256_update(&context, bytes.size(), reinterpret_cast<const std::uint8_t*>(bytes.data()));
    return hexOf(context);
}

// `error` is written only on failure; an empty file still gives 64 digits, so an empty result
// means failure.
std::string sha256OfFile(const std::string& path, std::string& error) {
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC);
    if (descriptor < 0) {
        error = std::string("cannot open: ") + std::strerror(errno);
        return {};
    }
    sha256_ctx context;
    sha256_init(&context);
    std::array<std::uint8_t, 1 << 16> buffer{};
    for (;;) {
        const ssize_t got = ::read(descriptor, buffer.data(), buffer.size());
        if (got == 0) break;
        if (got < 0) {
            // A signal that interrupts the read before any data arrives loses nothing: the same
            // chunk is asked for again.
            if (errno == EINTR) continue;
            // The text is built before close, which may change errno.
            error = std::string("cannot read: ") + std::strerror(errno);
            ::close(descriptor);
            return {};
        }
        // A read may return less than the buffer holds, so only `got` bytes count; the rest may be
        // left from an earlier chunk.
        sha256_update(&context, static_cast<std::size_t>(got), buffer.data());
    }
    ::close(descriptor);
    return hexOf(context);
}

}  // namespace digest
