// Stored messages and console output: the text syntax, one DOS write per message, the store.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app_fixture.h"
#include "console/console.h"
#include "platform/sim/sim.h"

namespace {

// One entry as the image maker's side would store it: chained XOR from MessageSeed.
std::vector<u8> ScrambleEntry(const std::string& text) {
    std::vector<u8> out;
    u8 prev = MessageSeed;
    for (unsigned char t : text) out.push_back(prev = t ^ prev);
    out.push_back(prev = 0 ^ prev);
    return out;
}

struct ExpandCase {
    const char* name;
    std::string text;      // without its closing NUL
    std::string printed;
};

class ExpandTest : public ::testing::TestWithParam<ExpandCase> {};

TEST_P(ExpandTest, PrintsTheExpandedTextInOneWrite) {
    const ExpandCase& c = GetParam();
    std::vector<u8> stored = ScrambleEntry(c.text);
    stored.push_back(0xEE);  // the next entry's first byte
    program_state::Fresh();
    std::memset(MessageBuffer, 0x55, sizeof MessageBuffer);
    const u8* next = ExpandMessage(stored.data());
    EXPECT_EQ(next, stored.data() + stored.size() - 1) << "the following entry starts right after the NUL";
    EXPECT_EQ(std::string(MessageBuffer), c.printed);
    EXPECT_EQ(MessageBuffer[c.printed.size()], 0);
    if (c.printed.size() + 1 < sizeof MessageBuffer)
        EXPECT_EQ((u8)MessageBuffer[c.printed.size() + 1], 0x55) << "nothing written past the NUL";
    PrintString(MessageBuffer);
    ASSERT_EQ(sim::ConsoleWrites().size(), 1u);
    EXPECT_EQ(sim::ConsoleWrites()[0].function, 0x40);
    EXPECT_EQ(sim::ConsoleWrites()[0].text, c.printed);
}

INSTANTIATE_TEST_SUITE_P(
    TextSyntax, ExpandTest,
    ::testing::Values(
        ExpandCase{"LineEndGetsCarriageReturn", "A\nB", "A\r\nB"},
        ExpandCase{"RunOfFour", "`4*", "****"},
        ExpandCase{"RunOfOne", "x`1-y", "x-y"},
        ExpandCase{"RunCountAboveNine", "`:=", "=========="},
        ExpandCase{"RunOfLineFeedsHasNoCarriageReturns", "`3\n|", "\n\n\n|"},
        ExpandCase{"RunOfGraveAccents", "`2`", "``"},
        ExpandCase{"CarriageReturnStaysAlone", "a\rb", "a\rb"},
        ExpandCase{"Empty", "", ""},
        ExpandCase{"FullBuffer", "`o#`o#\n", std::string(128 - 2, '#') + "\r\n"}),
    [](const ::testing::TestParamInfo<ExpandCase>& info) { return std::string(info.param.name); });

TEST(PrintString, EmptyTextIsAZeroByteWrite) {
    program_state::Fresh();
    PrintString("");
    ASSERT_EQ(sim::ConsoleWrites().size(), 1u);
    EXPECT_EQ(sim::ConsoleWrites()[0].function, 0x40);
    EXPECT_EQ(sim::ConsoleWrites()[0].text, "");
}

TEST(EraseChar, BackspaceSpaceBackspaceOneCharacterEach) {
    program_state::Fresh();
    EraseChar();
    ASSERT_EQ(sim::ConsoleWrites().size(), 3u);
    std::string seen;
    for (const sim::ConsoleWrite& w : sim::ConsoleWrites()) {
        EXPECT_EQ(w.function, 0x02);
        seen += w.text;
    }
    EXPECT_EQ(seen, "\b \b");
}

// Every message of the store: one write, within MessageBuffer, identical on a second print, and
// equal to the test's own reading of the scrambled store.
TEST(MessageStore, EveryMessagePrintsAsStoredInOneWrite) {
    for (int id = 0; id < MESSAGE_COUNT; ++id) {
        SCOPED_TRACE(id);
        std::string expected = fixture::Message((MessageId)id);
        EXPECT_LT(expected.size(), sizeof MessageBuffer) << "fits MessageBuffer with its NUL";
        EXPECT_FALSE(expected.empty());
        program_state::Fresh();
        PrintMessage((MessageId)id);
        PrintMessage((MessageId)id);
        ASSERT_EQ(sim::ConsoleWrites().size(), 2u);
        EXPECT_EQ(sim::ConsoleWrites()[0].function, 0x40);
        EXPECT_EQ(sim::ConsoleWrites()[0].text, expected);
        EXPECT_EQ(sim::ConsoleWrites()[1].text, expected);
        EXPECT_EQ(std::string(MessageBuffer), expected);
        for (size_t i = 0; i < expected.size(); ++i)
            if (expected[i] == '\n') EXPECT_TRUE(i > 0 && expected[i - 1] == '\r') << "bare LF at " << i;
    }
}

TEST(MessageStore, HoldsNoPlainText) {
    // The store runs from the first entry to the last NUL; none of its texts may appear as is.
    const u8* end = MessageStore;
    for (int id = 0; id < MESSAGE_COUNT; ++id) fixture::DecodeEntry(end, &end);
    std::string raw(reinterpret_cast<const char*>(MessageStore), end - MessageStore);
    for (int id = 0; id < MESSAGE_COUNT; ++id) {
        std::string text = fixture::Message((MessageId)id);
        std::string word;
        for (char ch : text + ' ') {
            if (isalpha((unsigned char)ch)) {
                word += ch;
                continue;
            }
            if (word.size() >= 5) EXPECT_EQ(raw.find(word), std::string::npos) << word;
            word.clear();
        }
    }
}

// The copyright line is printed as it is, not through the store: it ends its own line the DOS way.
TEST(MessageStore, CopyrightLineEndsItsLine) {
    std::string copyright = CopyrightLine;
    ASSERT_GE(copyright.size(), 2u);
    EXPECT_EQ(copyright.substr(copyright.size() - 2), "\r\n");
    for (size_t i = 0; i < copyright.size(); ++i)
        if (copyright[i] == '\n') EXPECT_TRUE(i > 0 && copyright[i - 1] == '\r') << "bare LF at " << i;
}

}  // namespace

namespace {

std::string FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The plain texts exist only while the store is compiled: the DOS executable, which every image
// carries, holds no line of them. (A host build with debug information keeps the constant in its
// debug sections, so only the shipped program is searched.)
TEST(MessageStore, PlainTextsAreNotInTheDosProgram) {
    std::string program = FileBytes(SELFDISK_EXE);
    ASSERT_FALSE(program.empty()) << "the DOS program is not built (or not readable): " << SELFDISK_EXE;
    for (int id = 0; id < MESSAGE_COUNT; ++id) {
        std::string text = fixture::Message((MessageId)id);
        size_t start = 0;
        while (start < text.size()) {
            size_t end = text.find('\r', start);
            if (end == std::string::npos) end = text.size();
            std::string line = text.substr(start, end - start);
            if (line.size() >= 10) EXPECT_EQ(program.find(line), std::string::npos) << line;
            start = end + 2;
        }
    }
    // The store itself is there, scrambled, and the copyright line, plain, as the control.
    const u8* end = MessageStore;
    for (int id = 0; id < MESSAGE_COUNT; ++id) fixture::DecodeEntry(end, &end);
    EXPECT_NE(program.find(std::string(reinterpret_cast<const char*>(MessageStore), end - MessageStore)),
              std::string::npos);
    EXPECT_NE(program.find(CopyrightLine), std::string::npos);
}

}  // namespace
