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
    sim::Reset();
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
    sim::Reset();
    PrintString("");
    ASSERT_EQ(sim::ConsoleWrites().size(), 1u);
    EXPECT_EQ(sim::ConsoleWrites()[0].function, 0x40);
    EXPECT_EQ(sim::ConsoleWrites()[0].text, "");
}

TEST(EraseChar, BackspaceSpaceBackspaceOneCharacterEach) {
    sim::Reset();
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
        EXPECT_LE(expected.size(), 128u);
        EXPECT_FALSE(expected.empty());
        sim::Reset();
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
    std::printf("message store: %zu bytes\n", raw.size());
}

TEST(MessageStore, NamesTheProgramAndItsFaults) {
    EXPECT_NE(fixture::Message(MSG_TITLE).find("selfdisk"), std::string::npos);
    EXPECT_NE(std::string(CopyrightLine).find("selfdisk"), std::string::npos);
    std::string copyright = CopyrightLine;
    ASSERT_GE(copyright.size(), 2u);
    EXPECT_EQ(copyright.substr(copyright.size() - 2), "\r\n");
    EXPECT_NE(fixture::Message(MSG_BAD_IMAGE).find("damaged"), std::string::npos);
    EXPECT_NE(fixture::Message(MSG_BAD_PASSWORD).find("password"), std::string::npos);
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
    if (program.empty()) GTEST_SKIP() << "the DOS program is not built: " << SELFDISK_EXE;
    int searched = 0;
    for (int id = 0; id < MESSAGE_COUNT; ++id) {
        std::string text = fixture::Message((MessageId)id);
        size_t start = 0;
        while (start < text.size()) {
            size_t end = text.find('\r', start);
            if (end == std::string::npos) end = text.size();
            std::string line = text.substr(start, end - start);
            if (line.size() >= 10) {
                ++searched;
                EXPECT_EQ(program.find(line), std::string::npos) << line;
            }
            start = end + 2;
        }
    }
    EXPECT_GE(searched, 10);
    // The plain texts are there, unscrambled, as the control.
    EXPECT_NE(program.find(CopyrightLine), std::string::npos);
}

}  // namespace
