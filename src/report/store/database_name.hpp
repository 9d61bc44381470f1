// quelnix-report: a database as the command line names it (an SQLite file or a postgresql://
// address) and as a line may show it: never with a password in it.
#pragma once

#include <string>

namespace report {

// Whether `target` is a postgresql:// (or postgres://) address.
bool isPostgresAddress(const std::string& target);

// Whether a postgresql:// address holds a password: in its user part, or as a parameter however
// its name is spelt or percent-encoded ("PASSWORD=", "pass%77ord=").
bool addressHoldsPassword(const std::string& address);

// Why `target` is refused before anything is opened: a libpq key=value connection string
// ("host=lab dbname=records"), which would otherwise be taken for the name of an SQLite file.
// Empty when it is not one.
std::string connectionStringRefusal(const std::string& target);

// The database as a line names it: an address that holds a password is not shown at all, nor is
// a key=value connection string; anything else is shown escaped.
std::string shownDatabase(const std::string& target);

}  // namespace report
