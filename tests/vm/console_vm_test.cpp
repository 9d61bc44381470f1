// The bench screen on the Linux text console: quelnix-sim on the first virtual console of a guest with a
// standard VGA in text mode, as an operator logged in there would start it (TERM=linux, a UTF-8
// locale). The guest's keyboard is QEMU's, driven through its monitor; the host reads the console's
// cells and attributes back as /dev/vcsa1 shows them: glyph numbers in the loaded font and VGA
// attribute bytes, which is what the operator sees.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "vm/vm_guest.hpp"

namespace {

namespace fs = std::filesystem;

const std::string quelnixSim = QUELNIX_BINARY_DIR "/src/quelnix-sim";

// setfont from kbd and the console fonts from console-setup-linux, fetched once into the build tree.
fs::path debianPackage(const std::string& name) {
    const testing_support::ProgramRun fetched = testing_support::runProgram(
        {"bash", vm::guestTool().string(), "package", QUELNIX_BINARY_DIR "/vm-packages", name});
    if (fetched.status != 0) throw std::runtime_error("no Debian package " + name + " for the guest: " + fetched.err);
    return fetched.out.substr(0, fetched.out.find('\n'));
}

// The guest's script. The program runs on tty1 in a session of its own, with tty1 as its controlling
// terminal, so that the resize's SIGWINCH reaches it. The script then does what the host types on the
// serial console, one line at a time.
std::string guestScript() {
    return "quelnix_sim=" + quelnixSim + "\n" +
           R"sh(cd /tmp
( TERM=linux LANG=C.UTF-8 setsid -c $quelnix_sim </dev/tty1 >/dev/tty1 2>&1; echo "exit $?" > /dev/ttyS1 ) &
cells() { { echo "BEGIN $1"; cat /dev/vcsa1; echo "END $1"; } > /dev/ttyS1; }
font() { setfont -C /dev/tty1 Lat15-VGA8 > /dev/ttyS1 2>&1; echo "setfont $?" > /dev/ttyS1; }
while read -r command; do $command; done
)sh";
}

// What /dev/vcsa shows: a header of rows, columns and the cursor, then a glyph and an attribute byte
// for each cell, row by row.
struct ConsoleCells {
    int rows = 0, columns = 0;
    std::string glyphs, attributes;

    // Columns and rows count from 1, as on the program's screen.
    unsigned char glyph(int column, int row) const { return static_cast<unsigned char>(glyphs[index(column, row)]); }
    unsigned char attribute(int column, int row) const {
        return static_cast<unsigned char>(attributes[index(column, row)]);
    }
    std::string text(int column, int row, std::size_t length) const {
        return glyphs.substr(index(column, row), length);
    }
    bool inside(int column, int row) const { return column >= 1 && column <= columns && row >= 1 && row <= rows; }

    // The glyphs as text, for a failure message; glyphs outside ASCII show as '?'.
    std::string shown() const {
        std::string lines;
        for (int row = 1; row <= rows; ++row) {
            for (int column = 1; column <= columns; ++column) {
                const unsigned char g = glyph(column, row);
                lines += g >= 0x20 && g < 0x7F ? static_cast<char>(g) : '?';
            }
            lines += '\n';
        }
        return lines;
    }

private:
    std::size_t index(int column, int row) const { return static_cast<std::size_t>((row - 1) * columns + column - 1); }
};

std::optional<ConsoleCells> parseCells(const std::string& dump) {
    if (dump.size() < 4) return std::nullopt;
    ConsoleCells cells;
    cells.rows = static_cast<unsigned char>(dump[0]);
    cells.columns = static_cast<unsigned char>(dump[1]);
    const std::size_t count = static_cast<std::size_t>(cells.rows * cells.columns);
    if (dump.size() != 4 + 2 * count) return std::nullopt;
    for (std::size_t cell = 0; cell < count; ++cell) {
        cells.glyphs += dump[4 + 2 * cell];
        cells.attributes += dump[5 + 2 * cell];
    }
    return cells;
}

std::string hex(unsigned value) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", value);
    return text;
}

// One check on the console's cells: empty when it holds, else what is wrong.
struct CellCheck {
    std::string what;
    std::function<std::string(const ConsoleCells&)> problem;
};

CellCheck size(int columns, int rows) {
    return {"the console is " + std::to_string(columns) + "x" + std::to_string(rows), [=](const ConsoleCells& cells) {
                if (cells.columns == columns && cells.rows == rows) return std::string();
                return "it is " + std::to_string(cells.columns) + "x" + std::to_string(cells.rows);
            }};
}

// `text` in the console's glyph numbers, from the cell at column, row.
CellCheck textAt(int column, int row, const std::string& text) {
    return {"\"" + text + "\" at column " + std::to_string(column) + " of row " + std::to_string(row),
            [=](const ConsoleCells& cells) {
                if (!cells.inside(column + static_cast<int>(text.size()) - 1, row))
                    return std::string("the console is smaller");
                const std::string there = cells.text(column, row, text.size());
                return there == text ? std::string() : "there is \"" + there + "\"";
            }};
}

// Every cell of a rectangle (columns and rows inclusive) passes `holds`, shown by what it is.
CellCheck everyCell(const std::string& what, int left, int top, int right, int bottom,
                    std::function<bool(unsigned char glyph, unsigned char attribute)> holds) {
    return {what + " on every cell of columns " + std::to_string(left) + "-" + std::to_string(right) + ", rows " +
                std::to_string(top) + "-" + std::to_string(bottom),
            [=](const ConsoleCells& cells) {
                if (!cells.inside(right, bottom)) return std::string("the console is smaller");
                for (int row = top; row <= bottom; ++row)
                    for (int column = left; column <= right; ++column)
                        if (!holds(cells.glyph(column, row), cells.attribute(column, row)))
                            return "not at column " + std::to_string(column) + " of row " + std::to_string(row) +
                                   ": glyph " + hex(cells.glyph(column, row)) + ", attribute " +
                                   hex(cells.attribute(column, row));
                return std::string();
            }};
}

unsigned background(unsigned char attribute) { return attribute >> 4 & 7; }
constexpr unsigned blue = 1;

// What the guest does before a stage's checks, and those checks, which must all hold on one reading.
struct Stage {
    const char* name;
    std::function<void(vm::Guest&)> action;
    std::vector<CellCheck> checks;
};

class LinuxConsole : public vm::GuestTest {
protected:
    // Reads the console again and again until every check of the stage holds on one reading, or the
    // step's time is up; the last reading is the one to judge. A reading may catch a frame halfway.
    ConsoleCells readWhenChecksHold(const Stage& stage) {
        ConsoleCells cells;
        const auto deadline = std::chrono::steady_clock::now() + vm::stepTimeout;
        for (int reading = 1; std::chrono::steady_clock::now() < deadline; ++reading) {
            const std::string name = std::string(stage.name) + "-" + std::to_string(reading);
            guest->screen().type("cells " + name);
            guest->screen().sendKeys({"Enter"});
            const auto dump = guest->resultBlock(name);
            if (!dump.has_value()) {
                ADD_FAILURE() << "the guest gave no reading " << name << ": " << guest->results();
                break;
            }
            const auto parsed = parseCells(*dump);
            if (!parsed.has_value()) {
                ADD_FAILURE() << "reading " << name << " is no /dev/vcsa image: " << dump->size() << " bytes";
                break;
            }
            cells = *parsed;
            bool allHold = true;
            for (const CellCheck& check : stage.checks) allHold = allHold && check.problem(cells).empty();
            if (allHold) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        return cells;
    }
};

TEST_F(LinuxConsole, NoticeNamesTheFontThenTheFontBringsUpTheWholeScreen) {
    const fs::path kbd = debianPackage("kbd"), fonts = debianPackage("console-setup-linux");
    vm::GuestOptions options;
    options.directory = directory;
    options.script = guestScript();
    options.files = {
        quelnixSim, "/lib/terminfo/l/linux", "/usr/lib/locale/C.utf8", (kbd / "bin/setfont").string() + "=/bin/setfont",
        (fonts / "usr/share/consolefonts/Lat15-VGA8.psf.gz").string() + "=/usr/share/consolefonts/Lat15-VGA8.psf.gz"};
    // A standard VGA left in text mode, as the PC's own display; nothing shows it on the host.
    options.qemuArguments = {"-vga", "std"};
    options.monitor = true;
    guest = std::make_unique<vm::Guest>(options);
    ASSERT_TRUE(guest->waitForResult("guest up", vm::bootTimeout)) << guest->results();

    auto loadEightPixelFont = [](vm::Guest& g) {
        g.screen().type("font");
        g.screen().sendKeys({"Enter"});
        ASSERT_TRUE(g.waitForResult("setfont 0\n")) << g.results();
    };
    auto lightGreyOnBlack = [](unsigned char glyph, unsigned char attribute) {
        return glyph == ' ' || attribute == 0x07;
    };
    const Stage stages[] = {
        {"notice",
         [](vm::Guest&) {},
         {size(80, 25), textAt(1, 1, "quelnix-sim needs a terminal of at least 80 x 50 characters;"),
          textAt(1, 2, "this one is 80 x 25."),
          textAt(1, 4, "setfont Lat15-VGA8 (the font is in the package console-setup-linux),")}},
        {"prompt",
         loadEightPixelFont,
         {size(80, 50),
          everyCell("a blue background", 5, 5, 75, 19,
                    [](unsigned char, unsigned char a) { return background(a) == blue; }),
          everyCell("bright white on blue text", 5, 5, 75, 19,
                    [](unsigned char glyph, unsigned char a) { return glyph == ' ' || a == 0x1F; }),
          everyCell("no blue left of the box", 4, 5, 4, 19,
                    [](unsigned char, unsigned char a) { return background(a) != blue; }),
          everyCell("no blue right of the box", 76, 5, 76, 19,
                    [](unsigned char, unsigned char a) { return background(a) != blue; }),
          everyCell("no blue above the box", 5, 4, 75, 4,
                    [](unsigned char, unsigned char a) { return background(a) != blue; }),
          everyCell("no blue below the box", 5, 20, 75, 20,
                    [](unsigned char, unsigned char a) { return background(a) != blue; }),
          everyCell("blanks before the lines", 5, 10, 9, 12,
                    [](unsigned char glyph, unsigned char) { return glyph == ' '; }),
          textAt(10, 10, "Please enter the Base Address for your card (in hex)"),
          textAt(10, 11, "or press ENTER for 200."), textAt(10, 12, ">")}},
        {"monitor",
         [](vm::Guest& g) { g.sendKey("ret"); },
         {size(80, 50), textAt(1, 1, "Quelnix is at base address 200."),
          textAt(1, 21,
                 "Current channel : 0    Current gain : \xF1"
                 "5V"),
          textAt(1, 8,
                 "Press 'a' to set range to \xF1"
                 "5V."),
          textAt(1, 22, "Press ENTER to quit."),
          everyCell("the key help in light grey on black", 1, 3, 34, 22, lightGreyOnBlack)}},
        // F1 arrives as the console's ESC [ [ A, which is the two codes 0 and 59: the first ends the
        // monitor, and the second, dropped at the phase change, changes nothing in the scan.
        {"scan",
         [](vm::Guest& g) { g.sendKey("f1"); },
         {size(80, 50), textAt(1, 1, "ch 00 "), textAt(40, 10, "Press ESC to exit."),
          textAt(40, 11,
                 "Current gain : \xF1"
                 "5V")}},
    };
    for (const Stage& stage : stages) {
        SCOPED_TRACE(stage.name);
        stage.action(*guest);
        if (HasFatalFailure()) return;
        const ConsoleCells cells = readWhenChecksHold(stage);
        for (const CellCheck& check : stage.checks) {
            SCOPED_TRACE(check.what);
            EXPECT_EQ(check.problem(cells), "") << cells.shown();
        }
        // Each stage starts from the screen of the one before: after a failed one, the rest would only
        // wait out their time.
        if (HasFailure()) return;
    }

    guest->sendKey("esc");
    EXPECT_TRUE(guest->waitForResult("exit 0\n")) << guest->results();
    guest->screen().type("exit");
    guest->screen().sendKeys({"Enter"});
    EXPECT_TRUE(guest->waitForPowerOff()) << guest->results();
}

}  // namespace
