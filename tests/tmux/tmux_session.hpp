// End-to-end tests in a real terminal: a program runs in tmux on a server of its own, the test types
// keys and reads the screen, and learns how the program ended and what it left of the terminal.
#pragma once

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/run_program.hpp"

namespace tmux {

using namespace std::chrono_literals;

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
            const std::size_t end =
                capture.find_first_of("@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`abcdefghijklmnopqrstuvwxyz{|}~", i + 2);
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
            throw std::runtime_error("tmux harness: cannot make a directory from " + pattern + ": " +
                                     std::strerror(errno));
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
        std::vector<std::string> arguments = {"-f",          (directory / "tmux.conf").string(),
                                              "new-session", "-d",
                                              "-s",          "test",
                                              "-x",          std::to_string(options.columns),
                                              "-y",          std::to_string(options.rows)};
        if (!options.workingDirectory.empty()) arguments.insert(arguments.end(), {"-c", options.workingDirectory});
        for (const std::string& variable : options.environment) arguments.insert(arguments.end(), {"-e", variable});
        arguments.insert(arguments.end(),
                         {"sh", (directory / "run.sh").string(), directory.string(), waitStatusRecorder});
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
            testing_support::runProgram({"tmux", "-S", socket, "kill-server"});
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
    std::vector<StyledRow> styledRows() {
        return parseStyledCapture(command({"capture-pane", "-p", "-e", "-N", "-t", "test"}));
    }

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
    bool waitForText(std::string_view text, std::chrono::milliseconds timeout = testing_support::defaultTimeout) {
        return testing_support::waitUntil(
            [&] {
                for (const std::string& row : rows())
                    if (row.find(text) != std::string::npos) return true;
                return false;
            },
            timeout);
    }
    // Waits until the row (1-based) holds the text from the column (1-based) on.
    bool waitForTextAt(int column, int row, std::string_view text,
                       std::chrono::milliseconds timeout = testing_support::defaultTimeout) {
        return testing_support::waitUntil(
            [&] {
                const std::vector<std::string> lines = rows();
                if (static_cast<int>(lines.size()) < row) return false;
                const std::string_view line = lines[static_cast<std::size_t>(row - 1)];
                const auto from = static_cast<std::size_t>(column - 1);
                return line.size() >= from + text.size() && line.substr(from, text.size()) == text;
            },
            timeout);
    }

    // The program's process id, once it has started.
    std::optional<pid_t> programPid(std::chrono::milliseconds timeout = testing_support::defaultTimeout) {
        const auto path = directory / "program-pid";
        std::string text;
        if (!testing_support::waitUntil(
                [&] { return !(text = testing_support::readFile(path)).empty() && text.back() == '\n'; }, timeout))
            return std::nullopt;
        return static_cast<pid_t>(std::stol(text));
    }

    // Waits for the program to end; nothing when it is still running at the timeout.
    std::optional<Ending> waitForEnd(std::chrono::milliseconds timeout = testing_support::defaultTimeout) {
        if (!testing_support::waitUntil([&] { return std::filesystem::exists(directory / "ended"); }, timeout))
            return std::nullopt;
        Ending ending;
        ending.exitStatus = std::stoi(testing_support::readFile(directory / "exit-status"));
        ending.waitStatus = testing_support::readFile(directory / "wait-status");
        if (!ending.waitStatus.empty() && ending.waitStatus.back() == '\n') ending.waitStatus.pop_back();
        ending.settingsBefore = testing_support::readFile(directory / "settings-before");
        ending.settingsAfter = testing_support::readFile(directory / "settings-after");
        return ending;
    }

    // The last screen read, as text: for failure messages.
    const std::string& lastScreenText() const { return lastScreen; }

private:
    std::string command(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), {"tmux", "-S", socket});
        const testing_support::ProgramRun result = testing_support::runProgram(arguments);
        if (result.status != 0) {
            std::string line;
            for (const std::string& argument : arguments) line += argument + " ";
            throw std::runtime_error("tmux harness: " + line + "failed with status " + std::to_string(result.status) +
                                     ": " + result.err);
        }
        return result.out;
    }

    std::filesystem::path directory;
    std::string socket;
    std::string lastScreen;
};

}  // namespace tmux
