// Card registers and conversions on the recording bus: accesses, values, waits, the raw readout.
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "card/card.hpp"
#include "console/console.hpp"
#include "ports/recorder.hpp"
#include "support/test_support.hpp"

namespace {

using ports::recording::Access;

constexpr std::int64_t ms = 1'000'000;

class CardTest : public testing_support::RunWindowTest {
protected:
    // Accesses as text, with times relative to `origin` in ms: "W 201=00 @0".
    static std::vector<std::string> recorded(std::int64_t origin) {
        std::vector<std::string> lines;
        for (const Access& access : ports::recording::accesses()) {
            char line[48];
            std::snprintf(line, sizeof line, "%c %03X=%02X @%lld", access.direction == Access::Read ? 'R' : 'W',
                          access.port, access.value, static_cast<long long>((access.at - origin) / ms));
            lines.emplace_back(line);
        }
        return lines;
    }
};

struct OperationCase {
    const char* name;
    void (*operation)();
    std::vector<std::string> accesses;
    std::int64_t waited;
};

void PrintTo(const OperationCase& c, std::ostream* out) { *out << c.name; }

std::vector<OperationCase> operationCases() {
    return {
        {"StartConv", [] { card::StartConv(); }, {"W 201=00 @0"}, 1 * ms},
        {"GetConv", [] { card::GetConv(); }, {"R 200=FF @0", "R 201=FF @1"}, 1 * ms},
        {"SetChannel(47)", [] { card::SetChannel(47); }, {"W 202=2F @0"}, 1 * ms},
        {"SetChannel(0x130) keeps the low byte", [] { card::SetChannel(0x130); }, {"W 202=30 @0"}, 1 * ms},
        {"SetGain(8)", [] { card::SetGain(8); }, {"W 203=28 @0"}, 0},
        {"one scan step",
         [] {
             card::SetChannel(5);
             card::StartConv();
             console::delay(1);
             card::GetConv();
         },
         {"W 202=05 @0", "W 201=00 @1", "R 200=FF @3", "R 201=FF @4"},
         4 * ms},
    };
}

class CardTestOperations : public CardTest, public testing::WithParamInterface<OperationCase> {};

TEST_P(CardTestOperations, EachOperationsAccessesAndWaits) {
    const OperationCase& c = GetParam();
    ports::recording::clear();
    const std::int64_t origin = console::now();
    c.operation();
    EXPECT_EQ(recorded(origin), c.accesses);
    EXPECT_EQ(console::now() - origin, c.waited);
}

INSTANTIATE_TEST_SUITE_P(Cases, CardTestOperations, testing::ValuesIn(operationCases()), testing_support::CaseNamed());

TEST_F(CardTest, SetChannelKeepsTheWholeValue) {
    card::SetChannel(0x130);
    EXPECT_EQ(card::channel, 0x130);  // the whole value, not only the byte that reached the card
}

TEST_F(CardTest, RangeTableAndOutOfRangeCodes) {
    const char* expected[] = {
        "\xF1"
        "5V",
        "0-10V",
        "\xF1"
        "2.5V",
        "0-5V",
        "\xF1"
        "1.25V",
        "0-2.5V",
        "\xF1"
        "0.625V",
        "0-1.25V",
        "\xF1"
        "10V"};
    for (int code = 0; code < card::rangeCount; ++code) {
        SCOPED_TRACE(code);
        ports::recording::clear();
        card::SetGain(static_cast<std::uint16_t>(code));
        EXPECT_STREQ(card::gain, expected[code]);
        ASSERT_EQ(ports::recording::accesses().size(), 1u);
        EXPECT_EQ(ports::recording::accesses()[0].value, 0x20 | code);
    }
    ports::recording::clear();
    card::SetGain(9);  // written to the card all the same; the range text stays
    EXPECT_EQ(ports::recording::accesses().at(0).value, 0x29);
    EXPECT_STREQ(card::gain,
                 "\xF1"
                 "10V");
    card::SetGain(0x105);  // only the low byte is the range code
    EXPECT_EQ(ports::recording::accesses().at(1).value, 0x25);
    EXPECT_STREQ(card::gain, "0-2.5V");
}

struct ResultWordsReadoutCase {
    std::uint8_t high, low;
    std::uint16_t code;
    const char* readout;
};

void PrintTo(const ResultWordsReadoutCase& c, std::ostream* out) { *out << c.readout; }

std::vector<ResultWordsReadoutCase> resultWordsReadoutCases() {
    return {
        {0xAB, 0xCD, 0xABC, "+0=AB, +1=CD  "},
        {0x12, 0x3F, 0x123, "+0=12, +1=3F  "},
        {0xFF, 0xFF, 4095, "+0=FF, +1=FF  "},
        {0x00, 0x0F, 0, "+0=00, +1=0F  "},
    };
}

class CardTestResultWordsReadout : public CardTest, public testing::WithParamInterface<ResultWordsReadoutCase> {};

TEST_P(CardTestResultWordsReadout, ResultWordsReadoutAndCursorPutBack) {
    const ResultWordsReadoutCase& c = GetParam();
    SCOPED_TRACE(c.readout);
    console::clrscr();
    console::gotoxy(7, 3);
    ports::recording::scriptReads({c.high, c.low});
    EXPECT_EQ(card::GetConv(), c.code);
    EXPECT_EQ(card::temp, c.high * 256 + c.low);
    EXPECT_EQ(console::rowText(40), std::string(29, ' ') + c.readout + std::string(37, ' '));
    EXPECT_EQ(console::wherex(), 7);
    EXPECT_EQ(console::wherey(), 3);
    for (int row = 1; row <= 50; ++row) {
        if (row == 40) continue;
        EXPECT_EQ(console::rowText(row), std::string(80, ' ')) << "row " << row;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, CardTestResultWordsReadout, testing::ValuesIn(resultWordsReadoutCases()),
                         [](const testing::TestParamInfo<ResultWordsReadoutCase>& each) {
                             return testing_support::caseName(std::to_string(each.index) + " " + each.param.readout);
                         });

TEST_F(CardTest, PortsFollowTheBase) {
    console::window(1, 1, 80, 50);
    frontend.type("300\r");
    card::AskForBaseAddress();
    ports::recording::clear();
    card::StartConv();
    card::GetConv();
    card::SetChannel(1);
    card::SetGain(1);
    std::vector<std::uint16_t> portsUsed;
    for (const Access& access : ports::recording::accesses()) portsUsed.push_back(access.port);
    EXPECT_EQ(portsUsed, (std::vector<std::uint16_t>{0x301, 0x300, 0x301, 0x302, 0x303}));
}

// A program that forgot to install its bus stops at the first register access instead of driving a
// bus it did not choose.
TEST_F(CardTest, WithoutAnInstalledBusTheFirstRegisterAccessFailsLoudly) {
    ports::restoreStartValuesForTests();
    EXPECT_THROW(card::SetChannel(0), std::logic_error);
    EXPECT_THROW(card::GetConv(), std::logic_error);
}

}  // namespace
