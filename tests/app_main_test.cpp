// Whole runs of the program on the virtual PC: the main sequence's order and its exit codes.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/app.h"
#include "app_fixture.h"
#include "console/console.h"
#include "diskette/diskette.h"
#include "platform/sim/sim.h"

namespace {

using fixture::Message;

// A program file whose image has one cylinder to format and none with data: a run that gets
// past the start prompt needs no track records.
fixture::ImageSpec FormatOnly(u8 driveType = DT_1440K) {
    fixture::ImageSpec plan;
    // Only the type byte changes. Every other field keeps Header1440's 1.44M geometry, even when
    // the type is another one.
    plan.header.driveType = driveType;
    plan.header.cylindersToFormat = 1;
    plan.header.cylindersWithData = 0;
    return plan;
}

void Install(const fixture::ImageSpec& plan, const std::string& dosPath = "C:\\SELFDISK.EXE") {
    // The image, with its CRCs filled in, goes behind a 1000-byte MZ executable and is held by the
    // virtual PC under dosPath. Tests read the path's drive letter back as SourceLetter.
    fixture::InstallProgram(fixture::Carrier(fixture::BuildImage(plan)), dosPath);
}

bool Contains(const std::vector<std::string>& writes, const std::string& text) {
    // Matches one whole console entry exactly. Text that only appears inside a longer write does
    // not count.
    return std::find(writes.begin(), writes.end(), text) != writes.end();
}

// Diskette calls that put anything on the diskette (05h format, 03h write).
int DisketteWrites() {
    int n = 0;
    // Failed calls are logged with their status too, so failed formats and writes are counted as
    // well.
    for (const sim::Event& e : sim::Log())
        if (e.service == 'B' && (e.function == 0x03 || e.function == 0x05)) ++n;
    return n;
}

// The first two writes of every run. The bad-image cases show they come before the image is
// checked.
std::vector<std::string> Opening() { return {Message(MSG_TITLE), CopyrightLine}; }

TEST(MainSequence, FormatOnlyImageRunsToTheEnd) {
    sim::Reset();
    sim::SetDrive(0, DT_1440K);
    Install(FormatOnly());
    // A single Enter answers the start prompt. Asking for a further key would halt the run instead
    // of ending it with EXIT_OK.
    sim::SetKeys(std::string("\r"));
    EXPECT_EQ(sim::RunProgram(), EXIT_OK);
    std::vector<std::string> w = fixture::Writes();
    ASSERT_GE(w.size(), 6u);
    EXPECT_EQ(std::vector<std::string>(w.begin(), w.begin() + 3),
              (std::vector<std::string>{Message(MSG_TITLE), CopyrightLine, Message(MSG_CREATED)}));
    EXPECT_EQ(w.back(), Message(MSG_DONE));
    EXPECT_TRUE(Contains(w, "A:"));
    EXPECT_EQ(ChosenLetter, 'A');
    EXPECT_EQ(ChosenDrive, 0);
    EXPECT_EQ(DisketteWrites(), 2) << "both heads of cylinder 0 formatted";
    // front() is streamed only when the expectation fails, that is, when the list is not empty.
    EXPECT_TRUE(sim::Violations().empty()) << sim::Violations().front();
}

TEST(MainSequence, WorkSegmentIs64KiBFromDos) {
    sim::Reset();
    sim::SetDrive(0, DT_1440K);
    Install(FormatOnly());
    // Esc at the start prompt cancels the run. The counted allocation must therefore already have
    // been made before the prompt.
    sim::SetKeys(std::string("\x1b"));
    EXPECT_EQ(sim::RunProgram(), EXIT_NOT_DONE);
    int workSegments = 0;
    for (const sim::Event& e : sim::Log())
        if (e.service == 'D' && e.function == 0x48 && e.value == 4096 && e.status == 0) ++workSegments;
    EXPECT_EQ(workSegments, 1);
    EXPECT_EQ(fixture::Writes().back(), Message(MSG_CANCELLED));
}

struct BadCase {
    const char* name;
    // Builds the broken program file for its case.
    std::vector<u8> (*file)();
};

std::vector<u8> CarrierAlone() { return fixture::Carrier({}); }
std::vector<u8> ShortHeader() {
    std::vector<u8> image = fixture::BuildImage(FormatOnly());
    // Cuts the image to 32 bytes, which leaves out byte 32, the byte HeaderCrcAltered flips.
    image.resize(32);
    return fixture::Carrier(image);
}
std::vector<u8> WrongMagic() {
    std::vector<u8> image = fixture::BuildImage(FormatOnly());
    // magic[1] is 'Z' in Header1440.
    image[1] = 'Y';
    return fixture::Carrier(image);
}
std::vector<u8> ReservedByteAltered() {
    std::vector<u8> image = fixture::BuildImage(FormatOnly());
    // Byte 24 is inside the 31 bytes the header CRC covers, so the stored CRC no longer matches
    // either.
    image[24] ^= 0x01;
    return fixture::Carrier(image);
}
std::vector<u8> HeaderCrcAltered() {
    std::vector<u8> image = fixture::BuildImage(FormatOnly());
    // Byte 32 lies past the 31 bytes the CRC covers, so the header's data is untouched and only
    // the stored value is off.
    image[32] ^= 0x80;
    return fixture::Carrier(image);
}
std::vector<u8> NotAnExecutable() {
    std::vector<u8> file = fixture::Carrier(fixture::BuildImage(FormatOnly()));
    // Replaces the 'M' of the MZ signature.
    file[0] = 'X';
    return file;
}

class BadImageTest : public ::testing::TestWithParam<BadCase> {};

TEST_P(BadImageTest, EndsWithBadImage) {
    sim::Reset();
    sim::SetDrive(0, DT_1440K);
    fixture::InstallProgram(GetParam().file());
    EXPECT_EQ(sim::RunProgram(), EXIT_BAD_IMAGE);
    std::vector<std::string> expected = Opening();
    expected.push_back(Message(MSG_BAD_IMAGE));
    // No keys are given, and a key read would halt the run. An exact match therefore also shows
    // that nothing else was printed.
    EXPECT_EQ(fixture::Writes(), expected);
}

INSTANTIATE_TEST_SUITE_P(Files, BadImageTest,
                         ::testing::Values(BadCase{"CarrierAlone", CarrierAlone},
                                           BadCase{"ShortHeader", ShortHeader},
                                           BadCase{"WrongMagic", WrongMagic},
                                           BadCase{"ReservedByteAltered", ReservedByteAltered},
                                           BadCase{"HeaderCrcAltered", HeaderCrcAltered},
                                           BadCase{"NotAnExecutable", NotAnExecutable}),
                         [](const ::testing::TestParamInfo<BadCase>& info) { return std::string(info.param.name); });

TEST(MainSequence, MissingProgramFileIsABadImage) {
    sim::Reset();
    // No drive is set, yet the result is a bad image rather than no drive: an unreadable program
    // file ends the run first.
    sim::SetProgram("C:\\SELFDISK.EXE", ::testing::TempDir() + "console_no_such_file.exe");
    EXPECT_EQ(sim::RunProgram(), EXIT_BAD_IMAGE);
    EXPECT_EQ(fixture::Writes().back(), Message(MSG_BAD_IMAGE));
}

// The program finds its own path behind the environment strings, whether there are some or
// none (an environment of a lone 00h, then the word and the path).
TEST(MainSequence, ProgramPathFoundBehindAnyEnvironment) {
    // The cases are no strings, an ordinary string, a one-letter string, and a string holding only
    // a control byte.
    for (const std::string& strings : {std::string(), std::string("A=1\0", 4),
                                       std::string("X\0", 2), std::string("\x01\0", 2)}) {
        sim::Reset();
        sim::SetDrive(0, DT_1440K);
        sim::SetEnvironment(strings);
        // The program is on B: while the target is A:, so the source drive is no obstacle, and
        // SourceLetter shows the path was parsed.
        Install(FormatOnly(), "B:\\SELFDISK.EXE");
        sim::SetKeys(std::string("\r"));
        EXPECT_EQ(sim::RunProgram(), EXIT_OK) << strings.size() << " bytes of strings";
        EXPECT_EQ(SourceLetter, 'B');
        EXPECT_EQ(fixture::Writes().back(), Message(MSG_DONE));
    }
}

TEST(MainSequence, BreakAtTheTitleStopsBeforeTheFirstTrack) {
    sim::Reset();
    sim::SetDrive(0, DT_1440K);
    Install(FormatOnly());
    sim::SetKeys(std::string("\r"));
    bool pressed = false;
    // The break falls on the first 40h write, the title. The run still takes the Enter and prints
    // the insert message, but it must stop before any format or write.
    sim::SetHook([&](const sim::Event& e) {
        if (!pressed && e.service == 'D' && e.function == 0x40) {
            pressed = true;
            sim::PressBreak();
        }
    });
    EXPECT_EQ(sim::RunProgram(), EXIT_BREAK);
    EXPECT_TRUE(pressed);
    EXPECT_EQ(sim::KeysLeft(), 0u) << "the start prompt was answered";
    std::vector<std::string> w = fixture::Writes();
    EXPECT_TRUE(Contains(w, Message(MSG_INSERT_3)));
    EXPECT_FALSE(Contains(w, Message(MSG_DONE)));
    EXPECT_EQ(DisketteWrites(), 0);
}

// Ctrl-Break outranks every ending: pressed at a moment of its row, the run still reaches that
// row's own ending (its message is the last one printed) and exits with 6 all the same.
struct BreakCase {
    const char* name;
    // Runs after the test has set drive A: and the Enter key, so a case can undo them, as NoDrive
    // does with SetDrive(0, 0).
    void (*setup)();
    // The event after which Ctrl-Break is pressed.
    bool (*moment)(const sim::Event&);
    // The message that must be printed last.
    MessageId last;
};

bool AtTheTitle(const sim::Event& e) { return e.service == 'D' && e.function == 0x40; }
bool AtTheStreamRead(const sim::Event& e) { return e.service == 'D' && e.function == 0x3F && e.value > 1024; }
// With the diskette write-protected, the first 05h fails, with status 03h.
bool AtAFailedFormat(const sim::Event& e) { return e.service == 'B' && e.function == 0x05 && e.status != 0; }
bool AtTheLastVerify(const sim::Event& e) {
    // A 04h on cylinder 0, head 1 is the last track of a FormatOnly image, so the break lands
    // after all the work is done.
    return e.service == 'B' && e.function == 0x04 && e.status == 0 && e.cylinder == 0 && e.head == 1;
}

class BreakEnding : public ::testing::TestWithParam<BreakCase> {};

TEST_P(BreakEnding, ExitsWithBreak) {
    const BreakCase& c = GetParam();
    sim::Reset();
    sim::SetDrive(0, DT_1440K);
    sim::SetKeys(std::string("\r"));
    c.setup();
    bool pressed = false;
    sim::SetHook([&](const sim::Event& e) {
        // The hook runs after every logged event, so pressed keeps the break to a single press.
        if (!pressed && c.moment(e)) {
            pressed = true;
            sim::PressBreak();
        }
    });
    EXPECT_EQ(sim::RunProgram(), EXIT_BREAK);
    EXPECT_TRUE(pressed);
    EXPECT_EQ(fixture::Writes().back(), Message(c.last));
}

INSTANTIATE_TEST_SUITE_P(
    Endings, BreakEnding,
    ::testing::Values(
        BreakCase{"DamagedHeader", [] { fixture::InstallProgram(HeaderCrcAltered()); }, AtTheTitle, MSG_BAD_IMAGE},
        BreakCase{"NoDrive", [] { sim::SetDrive(0, 0); Install(FormatOnly()); }, AtTheTitle, MSG_NO_DRIVE_END},
        BreakCase{"OnlyTheSourceDriveFits", [] { Install(FormatOnly(), "A:\\SELFDISK.EXE"); }, AtTheTitle,
                  MSG_SOURCE_DRIVE},
        BreakCase{"NoMemory",
                  [] {
                      Install(FormatOnly());
                      // Every 48h allocation fails with DOS error code 8.
                      sim::SetFault([](const sim::Event& e) { return e.service == 'D' && e.function == 0x48 ? 8 : 0; });
                  },
                  AtTheTitle, MSG_NO_MEMORY},
        BreakCase{"DamagedTrack",
                  [] {
                      fixture::ImageSpec plan = FormatOnly();
                      // One cylinder with data makes the run read a track record from the tail.
                      plan.header.cylindersWithData = 1;
                      // A run-length record of one byte value whose stored CRC is wrong.
                      plan.tail = {0x34, 0x12, 0xFD, 0xFF, 0x00, 0xDC, 0xAA};
                      Install(plan);
                  },
                  AtTheStreamRead, MSG_BAD_IMAGE},
        BreakCase{"FailedTrack", [] { Install(FormatOnly()); sim::DisketteIn(0).writeProtected = true; },
                  AtAFailedFormat, MSG_WRITE_FAILED},
        BreakCase{"LastVerifyDone", [] { Install(FormatOnly()); }, AtTheLastVerify, MSG_DONE}),
    [](const ::testing::TestParamInfo<BreakCase>& info) { return std::string(info.param.name); });

TEST(MainSequence, BreakDuringThePasswordThenEscIsABreak) {
    fixture::ImageSpec plan = FormatOnly();
    plan.password = "SECRET";
    sim::Reset();
    sim::SetDrive(0, DT_1440K);
    Install(plan);
    // The Esc after the break ends the prompt with the cancelled message, as in the next test. The
    // break pressed before it makes the exit code 6 instead of 2.
    sim::SetKeys(std::vector<int>{'s', sim::kBreak, 0x1B, 0x1B});
    EXPECT_EQ(sim::RunProgram(), EXIT_BREAK);
    std::vector<std::string> w = fixture::Writes();
    EXPECT_EQ(w.back(), Message(MSG_CANCELLED));
    EXPECT_EQ(DisketteWrites(), 0);
}

TEST(MainSequence, EscAtThePasswordWithoutBreakIsNotDone) {
    fixture::ImageSpec plan = FormatOnly();
    plan.password = "SECRET";
    sim::Reset();
    sim::SetDrive(0, DT_1440K);
    Install(plan);
    // The same Esc without a break gives EXIT_NOT_DONE.
    sim::SetKeys(std::string("\x1b"));
    EXPECT_EQ(sim::RunProgram(), EXIT_NOT_DONE);
    EXPECT_EQ(fixture::Writes().back(), Message(MSG_CANCELLED));
}

TEST(MainSequence, ProtectedImageShowsItsCommentBeforeThePrompt) {
    fixture::ImageSpec plan = FormatOnly();
    plan.password = "SECRET";
    // The NUL is stored with the comment, but the printed entry is exactly "Hi".
    plan.comment = {'H', 'i', 0};
    sim::Reset();
    sim::SetDrive(0, DT_1440K);
    Install(plan);
    // Lower-case "secret" is accepted for the password "SECRET", as EXIT_OK shows. The second
    // Enter answers the start prompt.
    sim::SetKeys(std::string("secret\r\r"));
    EXPECT_EQ(sim::RunProgram(), EXIT_OK);
    std::vector<std::string> w = fixture::Writes();
    auto line = std::find(w.begin(), w.end(), "Hi");
    auto prompt = std::find(w.begin(), w.end(), Message(MSG_PASSWORD));
    EXPECT_NE(line, w.end());
    // If the prompt were never printed, prompt would be w.end() and this check would still pass.
    // The NE check on line only covers the comment.
    EXPECT_LT(line, prompt);
}

struct DriveCase {
    u8 imageType;
    u8 driveA, driveB;
    // Compared exactly with the write, spaces included.
    const char* name;  // the image's own type name
};

class NoDriveTest : public ::testing::TestWithParam<DriveCase> {};

TEST_P(NoDriveTest, NamesTheImagesOwnType) {
    const DriveCase& c = GetParam();
    sim::Reset();
    sim::SetDrive(0, c.driveA);
    sim::SetDrive(1, c.driveB);
    Install(FormatOnly(c.imageType));
    EXPECT_EQ(sim::RunProgram(), EXIT_NO_DRIVE);
    std::vector<std::string> w = fixture::Writes();
    ASSERT_GE(w.size(), 3u);
    // The last three writes: the no-drive line, the type's name as a write of its own, and the
    // closing line.
    EXPECT_EQ(std::vector<std::string>(w.end() - 3, w.end()),
              (std::vector<std::string>{Message(MSG_NO_DRIVE), c.name, Message(MSG_NO_DRIVE_END)}));
}

// The last three cases keep drives that are present but of other types. A 2.88M image, for
// example, takes neither a 1.44M A: nor a 1.2M B:.
INSTANTIATE_TEST_SUITE_P(Types, NoDriveTest,
                         ::testing::Values(DriveCase{DT_360K, 0, 0, "360K 5.25\""},
                                           DriveCase{DT_1200K, 0, 0, "1.2M 5.25\""},
                                           DriveCase{DT_720K, 0, 0, "720K  3.5\""},
                                           DriveCase{DT_1440K, 0, 0, "1.44M 3.5\""},
                                           DriveCase{DT_8INCH, 0, 0, "   8 inch "},
                                           DriveCase{DT_2880K, 0, 0, "2.88M 3.5\""},
                                           // Present drives that are no alternative do not count.
                                           DriveCase{DT_360K, DT_720K, 0, "360K 5.25\""},
                                           DriveCase{DT_2880K, DT_1440K, DT_1200K, "2.88M 3.5\""},
                                           DriveCase{DT_8INCH, DT_1440K, DT_720K, "   8 inch "}));

TEST(MainSequence, TypeByteWithoutANameIsABadImage) {
    // The no-drive message names the image's type, so a type without a name never gets there.
    for (u8 type : {0, 7, 255}) {
        SCOPED_TRACE(type);
        sim::Reset();
        sim::SetDrive(0, DT_1440K);
        // Types 0, 7 and 255 fall outside the named types 1..6.
        Install(FormatOnly(type));
        EXPECT_EQ(sim::RunProgram(), EXIT_BAD_IMAGE);
        EXPECT_EQ(fixture::Writes().back(), Message(MSG_BAD_IMAGE));
    }
}

TEST(MainSequence, OnlyTheSourceDriveFitsEndsWithSourceDrive) {
    // The drive-letter check ignores case, so "a:" counts as A: too.
    for (const char* path : {"A:\\SELFDISK.EXE", "a:\\selfdisk.exe"}) {
        SCOPED_TRACE(path);
        sim::Reset();
        sim::SetDrive(0, DT_1440K);
        Install(FormatOnly(), path);
        // The only drive holds the program, so the run ends before any prompt. It shows no
        // no-drive message and makes no diskette call that writes.
        EXPECT_EQ(sim::RunProgram(), EXIT_SOURCE_DRIVE);
        std::vector<std::string> w = fixture::Writes();
        EXPECT_EQ(w.back(), Message(MSG_SOURCE_DRIVE));
        EXPECT_FALSE(Contains(w, Message(MSG_NO_DRIVE)));
        EXPECT_EQ(DisketteWrites(), 0);
    }
}

TEST(MainSequence, SourceDriveIsPassedOverForTheOther) {
    sim::Reset();
    sim::SetDrive(0, DT_1440K);
    sim::SetDrive(1, DT_1440K);
    Install(FormatOnly(), "A:\\SELFDISK.EXE");
    // Esc at the start prompt cancels, but the drive has already been chosen by then.
    sim::SetKeys(std::string("\x1b"));
    EXPECT_EQ(sim::RunProgram(), EXIT_NOT_DONE);
    EXPECT_EQ(ChosenLetter, 'B');
    EXPECT_EQ(ChosenDrive, 1);
    EXPECT_TRUE(Contains(fixture::Writes(), "B:"));
}

TEST(MainSequence, NoMemoryForTheBuffers) {
    // Room for nothing, then room for the DmaBuffer but not for the 64 KiB WorkSegment.
    for (u32 free : {0u, 2000u}) {
        SCOPED_TRACE(free);
        sim::Reset();
        sim::SetDrive(0, DT_1440K);
        Install(FormatOnly());
        // Only further allocations are limited. RunProgram's own 4Ah resize to a smaller size
        // still succeeds.
        sim::SetFreeParagraphs(free);
        EXPECT_EQ(sim::RunProgram(), EXIT_NO_MEMORY);
        EXPECT_EQ(fixture::Writes().back(), Message(MSG_NO_MEMORY));
        EXPECT_EQ(DisketteWrites(), 0);
    }
}

}  // namespace
