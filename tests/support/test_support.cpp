// Shared test fixtures.
#include "support/test_support.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

#include "card/card.hpp"
#include "console/console.hpp"
#include "logs/logs.hpp"
#include "ports/recorder.hpp"
#include "ports/sim_card.hpp"
#include "run/run.hpp"
#include "stats/stats.hpp"

namespace testing_support {

// Puts the process-wide state that tests share into a known condition and provides scratch folders
// that vanish with their objects. A headless test restores every module, installs its bus and
// starts the console before its body, and finishes the console afterwards. The folder classes do
// their work in the constructor, which throws on failure, and clean up in the destructor, which
// ignores errors.
void restoreAllStartValues() {
    console::restoreStartValuesForTests();
    card::restoreStartValuesForTests();
    stats::restoreStartValuesForTests();
    logs::restoreStartValuesForTests();
    run::restoreStartValuesForTests();
    ports::restoreStartValuesForTests();
    ports::sim_card::restoreStartValuesForTests();
    ports::recording::clear();
}

void HeadlessTest::SetUp() { restart(); }

void HeadlessTest::restart() {
    // The restore comes first, so that the bus and the console are set up on start values.
    restoreAllStartValues();
    // bus() is virtual: a derived fixture chooses its bus by overriding it.
    ports::install(bus());
    console::start(frontend);
}

void RunWindowTest::SetUp() {
    // restart() does not repeat the two calls that follow.
    HeadlessTest::SetUp();
    console::textmode(64);
    console::window(1, 1, 79, 50);
}

void HeadlessTest::TearDown() { console::finish(); }

TemporaryDirectory::TemporaryDirectory() {
    std::string pattern = (std::filesystem::temp_directory_path() / "quelnix-test-XXXXXX").string();
    // mkdtemp writes the final name over the six X's in place.
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a temporary directory");
    directory = pattern;
    // Remembered before the change, so that the destructor can return there. The current directory
    // belongs to the whole process, so objects whose lives overlap must end in reverse order.
    previous = std::filesystem::current_path().string();
    std::filesystem::current_path(directory);
}

TemporaryDirectory::~TemporaryDirectory() {
    std::error_code ignored;
    std::filesystem::current_path(previous, ignored);
    // Read-only directories made by a test must not keep their contents from being removed.
    std::filesystem::permissions(directory, std::filesystem::perms::owner_all, ignored);
    // The body runs before the iterator descends, so a subfolder without permissions is opened up
    // just in time for its contents to be visited.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(directory, ignored))
        if (entry.is_directory(ignored))
            std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all, ignored);
    std::filesystem::remove_all(directory, ignored);
}

ProgramCopiesForAnyUser::ProgramCopiesForAnyUser() {
    // /tmp rather than TMPDIR, which may lie in a folder of the user running the tests.
    std::string pattern = "/tmp/quelnix-programs-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("cannot make a folder under /tmp for program copies: " +
                                 std::string(std::strerror(errno)));
    directory = pattern;
    // mkdtemp creates the folder with mode 0700, which would keep other users out.
    std::filesystem::permissions(directory, std::filesystem::perms(0755));
}

ProgramCopiesForAnyUser::~ProgramCopiesForAnyUser() {
    std::error_code ignored;
    std::filesystem::remove_all(directory, ignored);
}

std::string ProgramCopiesForAnyUser::copyOf(const std::string& program) {
    const std::filesystem::path copy = std::filesystem::path(directory) / std::filesystem::path(program).filename();
    // A later call for the same file name returns the existing copy without copying again.
    if (!std::filesystem::exists(copy)) {
        std::filesystem::copy_file(program, copy);
        std::filesystem::permissions(copy, std::filesystem::perms(0755));
    }
    return copy.string();
}

}  // namespace testing_support
