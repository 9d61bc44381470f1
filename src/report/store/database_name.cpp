// The names of the records' databases, and what of them a line may show.
#include "store/database_name.hpp"

#include <cctype>
#include <string_view>

#include "model/text.hpp"

namespace report {
namespace {

// libpq's connection keywords that a key=value string begins with; a file name seldom does.
constexpr std::string_view connectionKeywords[] = {
    "host",
    "hostaddr",
    "port",
    "dbname",
    "user",
    "password",
    "passfile",
    "service",
    "sslmode",
    "connect_timeout",
    "options",
    "application_name",
    "target_session_attrs",
    "sslcert",
    "sslkey",
    "sslrootcert",
};

// `text` percent-decoded and in lower case, so that "pass%77ord" and "PASSWORD" read "password".
std::string decodedLowerCase(const std::string& text) {
    std::string decoded;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '%' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
            c = static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        }
        decoded += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return decoded;
}

}  // namespace

bool addressHoldsPassword(const std::string& address) {
    const std::string decoded = decodedLowerCase(address);
    if (decoded.find("password") != std::string::npos) return true;
    // postgresql://user:secret@host/...: a colon in the part before the host's @.
    const std::size_t start = address.find("://") + 3, at = address.find('@', start);
    const std::size_t end = address.find_first_of("/?", start);
    return at != std::string::npos && at < end && address.find(':', start) < at;
}

bool isPostgresAddress(const std::string& target) {
    return target.starts_with("postgresql://") || target.starts_with("postgres://");
}

std::string connectionStringRefusal(const std::string& target) {
    if (isPostgresAddress(target)) return "";
    std::size_t start = 0;
    while (start < target.size() && std::isspace(static_cast<unsigned char>(target[start]))) ++start;
    const std::size_t equals = target.find('=', start);
    if (equals == std::string::npos) return "";
    std::string keyword = target.substr(start, equals - start);
    while (!keyword.empty() && std::isspace(static_cast<unsigned char>(keyword.back()))) keyword.pop_back();
    for (std::string_view known : connectionKeywords)
        if (decodedLowerCase(keyword) == known)
            return "a key=value connection string is not taken (it is not shown: it may hold a password); name the "
                   "server as postgresql://[user@]host[:port]/database, or an SQLite file";
    return "";
}

std::string shownDatabase(const std::string& target) {
    if (!connectionStringRefusal(target).empty()) return "the connection string given";
    if (isPostgresAddress(target) && addressHoldsPassword(target))
        return "the PostgreSQL address given (not shown: it holds a password)";
    return displayName(target);
}

}  // namespace report
