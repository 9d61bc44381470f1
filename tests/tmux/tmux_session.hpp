// End-to-end tests in a real terminal: a program runs in tmux on a server of its own, the test types
// keys and reads the screen, and learns how the program ended and what it left of the terminal.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

extern char** environ;

namespace tmux {

using namespace std::chrono_literals;

// How long a test waits for the terminal to show something; generous for a loaded machine.
inline constexpr std::chrono::milliseconds defaultTimeout = 10s;

struct CommandResult {
    int status = -1;  // the exit status, or 128 + the signal that ended it
    std::string output;
    std::string errors;
};

// Runs a program (no shell between) and waits for it.
inline CommandResult run(const std::vector<std::string>& arguments) {
    int outputPipe[2], errorPipe[2];
    // Close-on-exec, so that a child another thread starts meanwhile (a tmux server that lives on)
    // holds no copy of these pipes, which would keep this read from ever seeing their end.
    if (pipe2(outputPipe, O_CLOEXEC) != 0 || pipe2(errorPipe, O_CLOEXEC) != 0)
        throw std::runtime_error(std::string("tmux harness: cannot make a pipe: ") + std::strerror(errno));
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, outputPipe[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, errorPipe[1], STDERR_FILENO);
    for (int fd : {outputPipe[0], outputPipe[1], errorPipe[0], errorPipe[1]}) posix_spawn_file_actions_addclose(&actions, fd);
    std::vector<char*> argv;
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t child = 0;
    const int spawned = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(outputPipe[1]);
    close(errorPipe[1]);
    CommandResult result;
    // Both pipes are read together, so a chatty one cannot block the child while the other waits.
    pollfd readers[2] = {{outputPipe[0], POLLIN, 0}, {errorPipe[0], POLLIN, 0}};
    std::string* sinks[2] = {&result.output, &result.errors};
    int openPipes = 2;
    while (spawned == 0 && openPipes > 0) {
        if (poll(readers, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (int index = 0; index < 2; ++index) {
            if (readers[index].fd < 0 || readers[index].revents == 0) continue;
            char buffer[4096];
            const ssize_t got = read(readers[index].fd, buffer, sizeof buffer);
            if (got > 0) {
                sinks[index]->append(buffer, static_cast<std::size_t>(got));
            } else if (got == 0 || errno != EINTR) {
                readers[index].fd = -1;
                --openPipes;
            }
        }
    }
    close(outputPipe[0]);
    close(errorPipe[0]);
    if (spawned != 0)
        throw std::runtime_error("tmux harness: cannot start " + arguments[0] + ": " + std::strerror(spawned) +
                                 " (is it installed?)");
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

// Polls the condition until it holds or the timeout passes; true when it held.
inline bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout = defaultTimeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (condition()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(20ms);
    }
}

inline std::string readWholeFile(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// One cell as capture-pane -e shows it. Colours are the terminal's numbers (0-7 normal, 8-15
// bright, up to 255), -1 for the terminal's default.
struct StyledCell {
    std::string text;  // the character, UTF-8
    int foreground = -1;
    int background = -1;
    bool bold = false;
};
using StyledRow = std::vector<StyledCell>;

// Applies the parameters of one SGR sequence ("\033[...m") to the style.
inline void applySelectGraphicRendition(std::string_view parameters, StyledCell& style) {
    std::vector<int> numbers;
    int number = 0;
    bool any = false;
    for (char c : parameters) {
        if (c >= '0' && c <= '9') {
            number = number * 10 + (c - '0');
            any = true;
        } else if (c == ';' || c == ':') {
            numbers.push_back(any ? number : 0);
            number = 0;
            any = false;
        }
    }
    numbers.push_back(any ? number : 0);
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        const int code = numbers[i];
        if (code == 0) {
            style.foreground = style.background = -1;
            style.bold = false;
        } else if (code == 1) {
            style.bold = true;
        } else if (code == 22) {
            style.bold = false;
        } else if (code >= 30 && code <= 37) {
            style.foreground = code - 30;
        } else if (code >= 90 && code <= 97) {
            style.foreground = code - 90 + 8;
        } else if (code == 39) {
            style.foreground = -1;
        } else if (code >= 40 && code <= 47) {
            style.background = code - 40;
        } else if (code >= 100 && code <= 107) {
            style.background = code - 100 + 8;
        } else if (code == 49) {
            style.background = -1;
        } else if ((code == 38 || code == 48) && i + 2 < numbers.size() && numbers[i + 1] == 5) {
            (code == 38 ? style.foreground : style.background) = numbers[i + 2];
            i += 2;
        } else if ((code == 38 || code == 48) && i + 4 < numbers.size() && numbers[i + 1] == 2) {
            i += 4;  // direct colours have no number; the terminal front-end never sends them
        }
    }
}

// Parses capture-pane -e -p output into rows of styled cells. tmux carries the style over from one
// line to the next, and so does this.
inline std::vector<StyledRow> parseStyledCapture(std::string_view capture) {
    std::vector<StyledRow> rows(1);
    StyledCell style;
    for (std::size_t i = 0; i < capture.size();) {
        const unsigned char byte = static_cast<unsigned char>(capture[i]);
        if (byte == '\033' && i + 1 < capture.size() && capture[i + 1] == '[') {
            const std::size_t end = capture.find_first_of("@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`abcdefghijklmnopqrstuvwxyz{|}~", i + 2);
            if (end == std::string_view::npos) break;
            if (capture[end] == 'm') applySelectGraphicRendition(capture.substr(i + 2, end - i - 2), style);
            i = end + 1;
        } else if (byte == '\n') {
            rows.emplace_back();
            ++i;
        } else {
            const std::size_t length = byte < 0x80 ? 1 : byte < 0xE0 ? 2 : byte < 0xF0 ? 3 : 4;
            StyledCell cell = style;
            cell.text = std::string(capture.substr(i, length));
            rows.back().push_back(cell);
            i += length;
        }
    }
    if (rows.back().empty()) rows.pop_back();
    return rows;
}

struct SessionOptions {
    int columns = 80;
    int rows = 50;
    std::string terminalType = "tmux-256color";  // TERM inside the pane
    std::string workingDirectory;                // the program's current directory; empty: the test's
    std::vector<std::string> environment;        // NAME=VALUE for the program (an empty value unsets a locale)
};

// The harness's helper that learns the program's wait status (tests/tmux/record_wait_status.cpp).
inline const std::string waitStatusRecorder = QUELNIX_BINARY_DIR "/tests/record-wait-status";

// How the program ended: its exit status (128 + signal when a signal ended it), its wait status,
// and the terminal settings (stty -g) just before it started and just after it ended.
struct Ending {
    int exitStatus = -1;
    std::string waitStatus;  // "exited N", "signal N", or "signal N core" when it dumped core
    std::string settingsBefore;
    std::string settingsAfter;
};

// A detached tmux session at a fixed size, on a server of its own (its own socket), running one
// program. The server is killed when the session goes, and with it anything still running.
class Session {
public:
    explicit Session(const std::vector<std::string>& program, const SessionOptions& options = {}) {
        std::string pattern = (std::filesystem::temp_directory_path() / "quelnix-tmux-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("tmux harness: cannot make a directory from " + pattern + ": " + std::strerror(errno));
        directory = pattern;
        socket = (directory / "socket").string();
        // No status line (it would take a row), the pane kept after the program so its screen can
        // still be read, and none of the user's own settings.
        std::ofstream(directory / "tmux.conf") << "set -g status off\n"
                                                  "set -g remain-on-exit on\n"
                                                  "set -g default-terminal \""
                                               << options.terminalType << "\"\n";
        // Records the settings around the program, its process id, its exit status and (through the
        // recorder) its wait status. Ctrl+C and Ctrl+\\ reach the whole foreground group, and a closed
        // terminal's hang-up the session: the script catches them (it does not ignore them, which the
        // program would inherit) so that it lives on to record how the program ended.
        std::ofstream(directory / "run.sh") << "harness=$1; recorder=$2; shift 2\n"
                                               "trap : INT QUIT HUP\n"
                                               "stty -g > \"$harness/settings-before\"\n"
                                               "\"$recorder\" \"$harness/wait-status\" "
                                               "sh -c 'echo $$ > \"$0/program-pid\"; exec \"$@\"' \"$harness\" \"$@\"\n"
                                               "echo $? > \"$harness/exit-status\"\n"
                                               "stty -g > \"$harness/settings-after\"\n"
                                               ": > \"$harness/ended\"\n";
        std::vector<std::string> arguments = {"-f", (directory / "tmux.conf").string(), "new-session", "-d", "-s", "test",
                                              "-x", std::to_string(options.columns), "-y", std::to_string(options.rows)};
        if (!options.workingDirectory.empty()) arguments.insert(arguments.end(), {"-c", options.workingDirectory});
        for (const std::string& variable : options.environment) arguments.insert(arguments.end(), {"-e", variable});
        arguments.insert(arguments.end(), {"sh", (directory / "run.sh").string(), directory.string(), waitStatusRecorder});
        arguments.insert(arguments.end(), program.begin(), program.end());
        try {
            command(arguments);
        } catch (...) {
            std::error_code ignored;
            std::filesystem::remove_all(directory, ignored);
            throw;
        }
    }

    ~Session() {
        try {
            run({"tmux", "-S", socket, "kill-server"});
        } catch (const std::exception&) {
            // tmux could not even be started again: there is no server left to kill
        }
        std::error_code ignored;
        std::filesystem::remove_all(directory, ignored);
    }

    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Keys by tmux's names: "Enter", "Escape", "BSpace", "C-c", "F1", "Left".
    void sendKeys(const std::vector<std::string>& keys) {
        std::vector<std::string> arguments = {"send-keys", "-t", "test"};
        arguments.insert(arguments.end(), keys.begin(), keys.end());
        command(arguments);
    }
    // Text typed as it is, character by character.
    void type(const std::string& text) { command({"send-keys", "-t", "test", "-l", text}); }

    // The screen as text, one string per row, trailing blanks removed.
    std::vector<std::string> rows() {
        std::vector<std::string> lines;
        const std::string text = command({"capture-pane", "-p", "-t", "test"});
        std::size_t start = 0;
        for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
            lines.push_back(text.substr(start, end - start));
        lastScreen = text;
        return lines;
    }
    // The screen and the lines scrolled off it, as text. Once the program has ended, tmux's "Pane is
    // dead" line scrolls the screen up by one: a program's last words may sit above the screen then.
    std::string textWithHistory() { return command({"capture-pane", "-p", "-S", "-", "-t", "test"}); }
    // The screen with every cell's colours, trailing blanks kept.
    std::vector<StyledRow> styledRows() { return parseStyledCapture(command({"capture-pane", "-p", "-e", "-N", "-t", "test"})); }

    // A tmux format about the pane ("#{cursor_x}", "#{alternate_on}").
    std::string query(const std::string& format) {
        std::string value = command({"display-message", "-p", "-t", "test", format});
        if (!value.empty() && value.back() == '\n') value.pop_back();
        return value;
    }
    bool alternateScreenOn() { return query("#{alternate_on}") == "1"; }
    // The cursor, 0-based (column, row).
    std::pair<int, int> cursor() { return {std::stoi(query("#{cursor_x}")), std::stoi(query("#{cursor_y}"))}; }

    // Closes the pane's terminal as closing its window would; the server ends with it, so that only
    // waitForEnd() answers afterwards.
    void closeTerminal() { command({"kill-pane", "-t", "test"}); }

    void resize(int columns, int rows) {
        command({"resize-window", "-t", "test", "-x", std::to_string(columns), "-y", std::to_string(rows)});
    }

    // Waits until the text shows anywhere on the screen.
    bool waitForText(std::string_view text, std::chrono::milliseconds timeout = defaultTimeout) {
        return waitUntil([&] {
            for (const std::string& row : rows())
                if (row.find(text) != std::string::npos) return true;
            return false;
        }, timeout);
    }
    // Waits until the row (1-based) holds the text from the column (1-based) on.
    bool waitForTextAt(int column, int row, std::string_view text, std::chrono::milliseconds timeout = defaultTimeout) {
        return waitUntil([&] {
            const std::vector<std::string> lines = rows();
            if (static_cast<int>(lines.size()) < row) return false;
            const std::string_view line = lines[static_cast<std::size_t>(row - 1)];
            const auto from = static_cast<std::size_t>(column - 1);
            return line.size() >= from + text.size() && line.substr(from, text.size()) == text;
        }, timeout);
    }

    // The program's process id, once it has started.
    std::optional<pid_t> programPid(std::chrono::milliseconds timeout = defaultTimeout) {
        const auto path = directory / "program-pid";
        std::string text;
        if (!waitUntil([&] { return !(text = readWholeFile(path)).empty() && text.back() == '\n'; }, timeout)) return std::nullopt;
        return static_cast<pid_t>(std::stol(text));
    }

    // Waits for the program to end; nothing when it is still running at the timeout.
    std::optional<Ending> waitForEnd(std::chrono::milliseconds timeout = defaultTimeout) {
        if (!waitUntil([&] { return std::filesystem::exists(directory / "ended"); }, timeout)) return std::nullopt;
        Ending ending;
        ending.exitStatus = std::stoi(readWholeFile(directory / "exit-status"));
        ending.waitStatus = readWholeFile(directory / "wait-status");
        if (!ending.waitStatus.empty() && ending.waitStatus.back() == '\n') ending.waitStatus.pop_back();
        ending.settingsBefore = readWholeFile(directory / "settings-before");
        ending.settingsAfter = readWholeFile(directory / "settings-after");
        return ending;
    }

    // The last screen read, as text: for failure messages.
    const std::string& lastScreenText() const { return lastScreen; }

private:
    std::string command(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), {"tmux", "-S", socket});
        const CommandResult result = run(arguments);
        if (result.status != 0) {
            std::string line;
            for (const std::string& argument : arguments) line += argument + " ";
            throw std::runtime_error("tmux harness: " + line + "failed with status " + std::to_string(result.status) +
                                     ": " + result.errors);
        }
        return result.output;
    }

    std::filesystem::path directory;
    std::string socket;
    std::string lastScreen;
};

}  // namespace tmux
