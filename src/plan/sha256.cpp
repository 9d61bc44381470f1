// SHA-256 through OpenSSL's digest interface: the plan file and the logs a run record names.
#include "plan/sha256.hpp"

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

namespace plan {

namespace {

struct DigestContextFree {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
using DigestContext = std::unique_ptr<EVP_MD_CTX, DigestContextFree>;

std::string hexOf(const unsigned char* digest, unsigned length) {
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned i = 0; i < length; ++i) {
        hex += digits[digest[i] >> 4];
        hex += digits[digest[i] & 0xF];
    }
    return hex;
}

}  // namespace

std::string sha256Hex(const void* bytes, std::size_t length) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned digestLength = 0;
    if (EVP_Digest(bytes, length, digest, &digestLength, EVP_sha256(), nullptr) != 1) return "";
    return hexOf(digest, digestLength);
}

bool sha256OfFile(const char* path, std::string& hex, unsigned long long& size, std::string& problem) {
    const int descriptor = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) {
        problem = std::strerror(errno);
        return false;
    }
    const DigestContext context(EVP_MD_CTX_new());
    bool good = context != nullptr && EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) == 1;
    size = 0;
    char buffer[1 << 16];
    while (good) {
        const ssize_t got = ::read(descriptor, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) problem = std::strerror(errno);
        if (got <= 0) {
            good = got == 0;
            break;
        }
        size += static_cast<unsigned long long>(got);
        good = EVP_DigestUpdate(context.get(), buffer, static_cast<std::size_t>(got)) == 1;
    }
    ::close(descriptor);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned digestLength = 0;
    if (good) good = EVP_DigestFinal_ex(context.get(), digest, &digestLength) == 1;
    if (!good) {
        if (problem.empty()) problem = "the digest failed";
        return false;
    }
    hex = hexOf(digest, digestLength);
    return true;
}

}  // namespace plan
