// The keyboard line editor: limits, Backspace, Esc, extended keys, capitals, masking, type-ahead.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "console/console.h"
#include "platform/sim/sim.h"
#include "program_state.h"

namespace {

// The echo of one erased character: back, blank over it, back again.
const std::string kErase = "\b \b";

// max counts the NUL, so max 20 stores at most 19 characters; result is the stored length or -1
// for a cancel.
struct LineCase {
    const char* name;
    std::vector<int> keys;
    u16 max;
    u8 flags;
    int result;
    std::string stored;   // the buffer up to and with its NUL; empty for a cancel
    std::string echoed;   // every character written, in order
};

std::vector<int> Keys(const std::string& s) { return std::vector<int>(s.begin(), s.end()); }
// Keys as ints carry the 0x00 lead byte of extended keys, which a string literal would end at.
std::vector<int> Keys(std::initializer_list<int> k) { return std::vector<int>(k); }

class ReadLineTest : public ::testing::TestWithParam<LineCase> {};

TEST_P(ReadLineTest, EditsTheLine) {
    const LineCase& c = GetParam();
    program_state::Fresh();
    sim::SetKeys(c.keys);
    char buffer[64];
    std::memset(buffer, 0x55, sizeof buffer);
    int result = 0;
    // The comma expression stores ReadLine's result and hands 0 to RunRoutine, whose nonzero
    // return means the keys ran out.
    ASSERT_EQ(sim::RunRoutine([&] { return result = ReadLine(buffer, c.max, c.flags), 0; }), 0)
        << "the line editor wanted more keys";
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(sim::KeysLeft(), 0u) << "the input ended early";
    // result + 1 bytes are compared so that the closing NUL is checked too.
    if (c.result >= 0) EXPECT_EQ(std::string(buffer, c.result + 1), c.stored);
    if (c.result < 0 && c.echoed.empty()) EXPECT_EQ((u8)buffer[0], 0x55) << "a cancel stores no NUL";
    std::string echoed;
    for (const sim::ConsoleWrite& w : sim::ConsoleWrites()) {
        EXPECT_EQ(w.function, 0x02) << "one character at a time";
        EXPECT_EQ(w.text.size(), 1u);
        echoed += w.text;
    }
    EXPECT_EQ(echoed, c.echoed);
}

const u8 U = LINE_UPPERCASE;
const u8 M = LINE_MASKED;

// Esc on a line with text erases it character by character and keeps reading; only Esc on an empty
// line cancels. In BackspaceOnFullLineMakesRoom, max 4 leaves room for three: d rings, Backspace
// removes c, x fits and y rings. Both bytes of an extended key are dropped, even when the scan
// code equals Enter, Esc or Backspace. Capitals touch only a to z, and a masked line still rings
// on refusal.
INSTANTIATE_TEST_SUITE_P(
    Keys, ReadLineTest,
    ::testing::Values(
        LineCase{"PlainLine", Keys("abc\r"), 20, 0, 3, std::string("abc\0", 4), "abc"},
        LineCase{"EnterOnEmptyLine", Keys("\r"), 20, 0, 0, std::string("\0", 1), ""},
        LineCase{"TwentiethCharacterRefused", Keys(std::string(20, 'x') + "\r"), 20, 0, 19,
                 std::string(19, 'x') + '\0', std::string(19, 'x') + "\a"},
        LineCase{"LimitOneTakesNothing", Keys("ab\r"), 1, 0, 0, std::string("\0", 1), "\a\a"},
        LineCase{"EscOnEmptyLineCancels", Keys("\x1b"), 20, 0, -1, "", ""},
        LineCase{"EscAfterBackspacesCancels", Keys("ab\b\b\x1b"), 20, 0, -1, "", "ab" + kErase + kErase},
        LineCase{"EscClearsThenCancels", Keys("abcde\x1b\x1b"), 20, 0, -1, "",
                 "abcde" + kErase + kErase + kErase + kErase + kErase},
        LineCase{"EscClearsThenTypingGoesOn", Keys("abcde\x1bxy\r"), 20, 0, 2, std::string("xy\0", 3),
                 "abcde" + kErase + kErase + kErase + kErase + kErase + "xy"},
        LineCase{"EscOnFullLineClearsAll", Keys(std::string(5, 'q') + "\x1b\r"), 6, 0, 0,
                 std::string("\0", 1), "qqqqq" + kErase + kErase + kErase + kErase + kErase},
        LineCase{"BackspaceOnEmptyLineIsSilent", Keys("\b\b\r"), 20, 0, 0, std::string("\0", 1), ""},
        LineCase{"BackspaceTakesBackOne", Keys("ab\bc\r"), 20, 0, 2, std::string("ac\0", 3), "ab" + kErase + "c"},
        LineCase{"BackspaceOnFullLineMakesRoom", Keys("abcd\bxy\r"), 4, 0, 3, std::string("abx\0", 4),
                 "abc\a" + kErase + "x\a"},
        LineCase{"ControlBytesIgnored", Keys("\t\x03\x01\x1f\n\x7f\r"), 20, 0, 1, std::string("\x7f\0", 2), "\x7f"},
        LineCase{"ExtendedKeyDropped", Keys({0x00, 0x48, 'a', 0x00, 0x4B, '\r'}), 20, 0, 1,
                 std::string("a\0", 2), "a"},
        LineCase{"ScanCodeIsNeverAKey", Keys({0x00, '\r', 0x00, 0x1B, 0x00, '\b', 'z', '\r'}), 20, 0, 1,
                 std::string("z\0", 2), "z"},
        LineCase{"UppercaseAndMasked", Keys("a\r"), 20, U | M, 1, std::string("A\0", 2), "*"},
        LineCase{"UppercaseOnlySmallLetters", Keys("az`{\x80\xff\xe9\r"), 20, U, 7,
                 std::string("AZ`{\x80\xff\xe9\0", 8), "AZ`{\x80\xff\xe9"},
        LineCase{"NoUppercaseWithoutFlag", Keys("aZ\r"), 20, M, 2, std::string("aZ\0", 3), "**"},
        LineCase{"MaskedRefusalStillRings", Keys("abc\r"), 3, U | M, 2, std::string("AB\0", 3), "**\a"}),
    [](const ::testing::TestParamInfo<LineCase>& info) { return std::string(info.param.name); });

TEST(ReadLine, TypeAheadIsDiscarded) {
    program_state::Fresh();
    // Keys already waiting before the call are thrown away; only those arriving afterwards make
    // the line.
    sim::SetTypeAhead("old\r");
    sim::SetKeys(std::string("new\r"));
    char buffer[20];
    int result = 0;
    ASSERT_EQ(sim::RunRoutine([&] { return result = ReadLine(buffer, 20, 0), 0; }), 0);
    EXPECT_EQ(result, 3);
    EXPECT_STREQ(buffer, "new");
}

}  // namespace
