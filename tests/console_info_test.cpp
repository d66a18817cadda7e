// The image information: the date text and the comment lines, shown before the password.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/app.h"
#include "app_fixture.h"
#include "console/console.h"
#include "image/image.h"
#include "platform/sim/sim.h"

namespace {

// Each case pairs the two packed header words, time first, with the exact text FormatImageDate
// must produce from them.
struct DateCase {
    u16 time, date;
    const char* text;
};

class DateTest : public ::testing::TestWithParam<DateCase> {};

TEST_P(DateTest, FormatsTheHeaderWords) {
    const DateCase& c = GetParam();
    char out[40];
    // The 0x55 fill makes an overrun visible: the byte after the terminator must still hold it,
    // which only works while the expected text is shorter than 39 characters.
    std::memset(out, 0x55, sizeof out);
    FormatImageDate(c.time, c.date, out);
    EXPECT_STREQ(out, c.text);
    EXPECT_EQ((u8)out[std::strlen(c.text) + 1], 0x55) << "nothing written past the NUL";
}

// Packs year minus 1980 into bits 9 to 15, month into bits 5 to 8 and day into bits 0 to 4;
// Date(2024, 1, 5) is 44<<9 | 1<<5 | 5 = 0x5825.
constexpr u16 Date(int year, int month, int day) { return (u16)((year - 1980) << 9 | month << 5 | day); }
// Hour goes in bits 11 to 15, minute in bits 5 to 10 and a count of two-second steps in bits 0 to
// 4, so the text doubles the last field: Time(9, 5, 1) shows 09:05:02.
constexpr u16 Time(int h, int m, int s2) { return (u16)(h << 11 | m << 5 | s2); }

// The first case decodes by hand: 0x536A gives hour 10, minute 27 and 10 steps, so 20 seconds;
// 0x2771 gives 19+1980 = 1999, month 11 and day 17. Date 0xFFFF is month 15, so its name shows as
// blanks.
INSTANTIATE_TEST_SUITE_P(
    Dates, DateTest,
    ::testing::Values(DateCase{0x536A, 0x2771, "Nov 17, 1999  10:27:20"},
                      DateCase{0, 0, "    0, 1980  00:00:00"},
                      DateCase{Time(9, 5, 1), Date(2024, 1, 5), "Jan 5, 2024  09:05:02"},
                      DateCase{Time(23, 59, 29), Date(2000, 12, 31), "Dec 31, 2000  23:59:58"},
                      DateCase{Time(0, 0, 0), Date(1980, 2, 10), "Feb 10, 1980  00:00:00"},
                      // Fields as they stand, without a range check.
                      DateCase{0xFFFF, Date(2107, 7, 31), "Jul 31, 2107  31:63:62"},
                      // Months 13 to 15 are not dates; they show blank like month 0.
                      DateCase{0, Date(1999, 13, 1), "    1, 1999  00:00:00"},
                      DateCase{0, 0xFFFF, "    31, 2107  00:00:00"}));

// Runs OpenImage, ReadHeader and ShowImageInfo on a program file; then reads `after` bytes to
// show where the file stands. Returns the console writes from MSG_SEPARATOR on.
struct InfoRun {
    // The first three writes, the created message, the date and the separator, are checked in
    // ShowInfo and left out here.
    std::vector<std::string> writes;  // everything printed after the date line's separator
    std::vector<u8> next;             // the bytes read after ShowImageInfo
    // CipherKey is read before and after ShowImageInfo, so a test can tell whether showing the
    // comment moves the key.
    u16 keyBefore = 0, keyAfter = 0;
};

// A cut of 5 drops the image's last five bytes before it is put in its carrier. The routine
// returns 1 or 2 when opening or reading the header fails, which the check on its result catches.
InfoRun ShowInfo(const fixture::ImageSpec& plan, size_t cut = 0, size_t after = 4) {
    std::vector<u8> image = fixture::BuildImage(plan);
    if (cut) image.resize(image.size() - cut);
    program_state::Fresh();
    fixture::InstallProgram(fixture::Carrier(image));
    InfoRun run;
    int result = sim::RunRoutine([&] {
        i16 handle = OpenImage();
        if (handle < 0) return 1;
        ImageHandle = (u16)handle;
        if (ReadHeader() != 0) return 2;
        run.keyBefore = CipherKey;
        // All arguments, the ReadComment call among them, are evaluated before ShowImageInfo runs,
        // so the buffer is already filled whatever order the compiler picks.
        char comment[COMMENT_MAX + 1];
        ShowImageInfo(Header.creationTime, Header.creationDate, comment, ReadComment(comment));
        run.keyAfter = CipherKey;
        run.next.resize(after);
        // A failed read empties next, so an empty next means the file held fewer than `after`
        // bytes past the comment.
        if (after && ReadExact(run.next.data(), (u16)after) != 0) run.next.clear();
        return 0;
    });
    EXPECT_EQ(result, 0);
    std::vector<std::string> all = fixture::Writes();
    EXPECT_GE(all.size(), 3u);
    if (all.size() >= 3) {
        EXPECT_EQ(all[0], fixture::Message(MSG_CREATED));
        // Every image the fixture builds is expected to carry the header words of the first date
        // case.
        EXPECT_EQ(all[1], "Nov 17, 1999  10:27:20");
        EXPECT_EQ(all[2], fixture::Message(MSG_SEPARATOR));
        run.writes.assign(all.begin() + 3, all.end());
    }
    return run;
}

std::vector<u8> Bytes(const std::string& s) { return std::vector<u8>(s.begin(), s.end()); }

// The writes of the comment lines given, and the closing line end.
std::vector<std::string> Lines(const std::vector<std::string>& lines) {
    std::vector<std::string> w;
    for (const std::string& l : lines) {
        w.push_back(fixture::Message(MSG_COMMENT_INDENT));
        w.push_back(l);
        w.push_back(fixture::Message(MSG_NEWLINE));
    }
    w.push_back(fixture::Message(MSG_NEWLINE));
    return w;
}

struct CommentCase {
    const char* name;
    std::string comment;
    std::vector<std::string> lines;
};

class CommentTest : public ::testing::TestWithParam<CommentCase> {};

TEST_P(CommentTest, ShowsOneLinePerNulSeparatedText) {
    const CommentCase& c = GetParam();
    fixture::ImageSpec plan;
    plan.comment = Bytes(c.comment);
    plan.tail = Bytes("TRAK");
    InfoRun run = ShowInfo(plan);
    EXPECT_EQ(run.writes, Lines(c.lines));
    // Reading TRAK right after ShowInfo proves exactly the comment's bytes were consumed, no more
    // and no less.
    EXPECT_EQ(run.next, Bytes("TRAK")) << "the file stands right behind the comment";
}

// A NUL ends a line and a closing NUL opens no new one, yet a lone NUL still gives one empty line.
// In the last case every byte below 20h except tab becomes '?', while 7Fh and high bytes pass
// unchanged.
INSTANTIATE_TEST_SUITE_P(
    Comments, CommentTest,
    ::testing::Values(CommentCase{"None", "", {}},
                      CommentCase{"TwoLinesNoClosingNul", std::string("ab\0cd", 5), {"ab", "cd"}},
                      CommentCase{"ClosingNulStartsNoLine", std::string("ab\0", 3), {"ab"}},
                      CommentCase{"TwoNulsGiveAnEmptyLine", std::string("ab\0\0cd", 6), {"ab", "", "cd"}},
                      CommentCase{"LoneNul", std::string("\0", 1), {""}},
                      // Control bytes but tab reach no terminal; the rest is printed byte for byte.
                      CommentCase{"ControlBytesShownAsPlaceholder",
                                  std::string("a\nb\rc\x1b[2J\td\x01\x1f\x7f\x80\xfe \0e\x07", 20),
                                  {"a?b?c?[2J\td??\x7f\x80\xfe ", "e?"}}),
    [](const ::testing::TestParamInfo<CommentCase>& info) { return std::string(info.param.name); });

TEST(ShowImageInfo, CommentOfTheLongestLengthIsShown) {
    fixture::ImageSpec plan;
    // 600 x, one NUL and 423 y make 1024 bytes, the largest length shown; 1025 bytes are refused
    // below.
    std::string comment = std::string(600, 'x') + '\0' + std::string(1024 - 601, 'y');
    plan.comment = Bytes(comment);
    plan.tail = Bytes("TRAK");
    InfoRun run = ShowInfo(plan);
    EXPECT_EQ(run.writes, Lines({std::string(600, 'x'), std::string(1024 - 601, 'y')}));
    EXPECT_EQ(run.next, Bytes("TRAK"));
}

TEST(ShowImageInfo, CommentOverTheLimitIsNotRead) {
    fixture::ImageSpec plan;
    // The only write is the closing line end, and the read after it still sees the comment's first
    // bytes.
    plan.comment = Bytes(std::string(1025, 'z'));
    InfoRun run = ShowInfo(plan);
    EXPECT_EQ(run.writes, Lines({}));
    EXPECT_EQ(run.next, Bytes("zzzz")) << "the file stays at the comment's first byte";
}

TEST(ShowImageInfo, WrongCommentCrcShowsNothingMore) {
    fixture::ImageSpec plan;
    plan.comment = Bytes(std::string("hello\0world", 11));
    plan.damageCommentCrc = true;
    plan.tail = Bytes("TRAK");
    InfoRun run = ShowInfo(plan);
    // Unlike a comment that is too long or cut off, a bad CRC suppresses even the closing line
    // end, while the file is still moved past the comment.
    EXPECT_TRUE(run.writes.empty()) << "not even the closing line end";
    EXPECT_EQ(run.next, Bytes("TRAK")) << "the file stands behind the comment";
}

TEST(ShowImageInfo, CommentCutOffByTheFileEndIsNotShown) {
    fixture::ImageSpec plan;
    plan.comment = Bytes("a comment that the file does not hold");
    // No bytes are read afterwards, since the file has no tail left to check.
    InfoRun run = ShowInfo(plan, /*cut=*/5, /*after=*/0);
    EXPECT_EQ(run.writes, Lines({}));
}

TEST(ShowImageInfo, ProtectedCommentIsShownDecipheredAndTheKeyIsKept) {
    fixture::ImageSpec plan;
    plan.password = "OPEN SESAME";
    plan.comment = Bytes(std::string("Disk 1 of 2\0Protected", 21));
    plan.tail = Bytes("TRAK");
    InfoRun run = ShowInfo(plan);
    // The stored comment really is enciphered, so the lines prove the deciphering.
    std::vector<u8> stored = oracle::Encipher(plan.comment, oracle::Crc16(plan.password));
    // Without this check an enciphering that changed nothing would let plain lines pass as proof
    // of deciphering.
    ASSERT_NE(stored, plan.comment);
    EXPECT_EQ(run.writes, Lines({"Disk 1 of 2", "Protected"}));
    // ReadHeader leaves the CRC of the password as the key, and showing the comment must not alter
    // it.
    EXPECT_EQ(run.keyBefore, oracle::Crc16(plan.password));
    EXPECT_EQ(run.keyAfter, run.keyBefore);
    EXPECT_EQ(run.next, Bytes("TRAK"));
}

}  // namespace
