// Finding the image in the program file and the header check.
#include <functional>

#include "image_fixture.h"

namespace {

using imagefx::HeaderBytes;
using imagefx::ProgramFile;
using imagefx::Start;

class ReaderTest : public ::testing::Test {
protected:
    // Each test starts from a fresh program state; the looping tests below also reset it before
    // every case, because a single SetUp covers all the cases of one test.
    void SetUp() override { imagefx::FreshProgram(); }
};

// The image begins at (pages − 1) × 512 + last, or at pages × 512 when last is 0. For example, 11
// pages with 191 gives 10 × 512 + 191 = 5311, and 11 pages with 0 gives 5632.
TEST_F(ReaderTest, ImageStartsWhereTheMzPageCountsSay) {
    struct Case {
        u16 pages, last;
        u32 offset;
    } cases[] = {{11, 191, 5311}, {11, 0, 5632}, {1, 0, 512}, {1, 511, 511}, {2, 1, 513}};
    for (const Case& c : cases) {
        imagefx::FreshProgram();
        std::vector<u8> marker = {'h', 'e', 'r', 'e'};
        auto file = ProgramFile(c.pages, c.last, marker);
        // The file holds exactly the four marker bytes after the offset, so a one-byte read past
        // them must fail.
        ASSERT_EQ(file.size(), c.offset + 4);
        ASSERT_TRUE(Start(file)) << c.pages << "/" << c.last;
        u8 got[4] = {};
        EXPECT_EQ(ReadExact(got, 4), 0);
        EXPECT_EQ(0, memcmp(got, "here", 4)) << c.pages << "/" << c.last;
        EXPECT_EQ(ReadExact(got, 1), -1) << "nothing behind the image";
    }
}

// A leading "x:" in the path gives the letter in upper case. Without it, the current drive number
// counts from 'A', so drive 3 gives 'D'.
TEST_F(ReaderTest, SourceDriveLetterFromThePath) {
    struct Case {
        const char* path;
        u8 currentDrive;
        u8 letter;
    } cases[] = {
        {"a:\\SELFDISK.EXE", 2, 'A'},
        {"A:\\SELFDISK.EXE", 2, 'A'},
        {"b:\\IMAGES\\DISK1.EXE", 0, 'B'},
        {"\\SELFDISK.EXE", 3, 'D'},
        {"SELFDISK.EXE", 0, 'A'},
    };
    for (const Case& c : cases) {
        imagefx::FreshProgram();
        sim::SetCurrentDrive(c.currentDrive);
        ASSERT_TRUE(Start(ProgramFile(1, 0, {}), c.path)) << c.path;
        EXPECT_EQ(SourceLetter, c.letter) << c.path;
    }
}

TEST_F(ReaderTest, FilesThatAreNoProgramAreRefusedAndClosed) {
    std::vector<u8> notMz = ProgramFile(1, 0, {});
    // The two signature bytes are swapped, so the length stays the same and only the MZ check can
    // refuse the file.
    notMz[0] = 'Z', notMz[1] = 'M';
    struct Case {
        const char* what;
        std::vector<u8> file;
    } cases[] = {{"no MZ", notMz}, {"shorter than the MZ fields", {'M', 'Z', 0}}};
    for (const Case& c : cases) {
        imagefx::FreshProgram();
        EXPECT_FALSE(Start(c.file)) << c.what;
        bool closed = false;
        // The refused file counts as closed only if the simulator logged an event with service 'D'
        // and function 0x3E.
        for (const sim::Event& e : sim::Log()) closed |= e.service == 'D' && e.function == 0x3E;
        EXPECT_TRUE(closed) << c.what;
    }
    imagefx::FreshProgram();
    // The program path names a file that does not exist, so opening the image fails with −1.
    sim::SetProgram("C:\\SELFDISK.EXE", ::testing::TempDir() + "no-such-file.exe");
    EXPECT_EQ(OpenImage(), -1);
}

// Set16 writes the key field at offset 15, and Seal makes the CRC match. The default header
// describes 18 sectors in 9216 track bytes.
TEST_F(ReaderTest, SoundHeaderIsReadAndSetsTheKey) {
    HeaderBytes h;
    h.Set16(15, 0xBEEF);
    h.Seal();
    auto image = h.b;
    image.push_back(0x77);  // first byte behind the header
    ASSERT_TRUE(Start(ProgramFile(3, 7, image)));
    EXPECT_EQ(ReadHeader(), 0);
    EXPECT_EQ(CipherKey, 0xBEEF);
    EXPECT_EQ(Header.trackBytes, 9216);
    EXPECT_EQ(Header.sectorsPerTrack, 18);
    u8 next = 0;
    // The first byte after the header comes next, so ReadHeader consumed exactly the header and
    // nothing more.
    EXPECT_EQ(ReadExact(&next, 1), 0);
    EXPECT_EQ(next, 0x77);
}

TEST_F(ReaderTest, EveryAlteredHeaderByteIsRefused) {
    // The header is 33 bytes. Flipping its lowest or highest bit, with no reseal, must break the
    // CRC match.
    for (int at = 0; at < 33; at++) {
        for (u8 flip : {0x01, 0x80}) {
            imagefx::FreshProgram();
            HeaderBytes h;
            h.b[at] ^= flip;
            ASSERT_TRUE(Start(ProgramFile(1, 0, h.b)));
            EXPECT_EQ(ReadHeader(), -1) << "byte " << at << " ^ " << (int)flip;
        }
    }
    imagefx::FreshProgram();
    HeaderBytes h;
    // One byte short of a full header is refused even before any field is looked at.
    h.b.resize(32);
    ASSERT_TRUE(Start(ProgramFile(1, 0, h.b)));
    EXPECT_EQ(ReadHeader(), -1) << "32 bytes only";
}

// Fields that would later make the program crash, loop or overrun a buffer are refused even
// with a matching CRC; the limits themselves and everything else are accepted.
TEST_F(ReaderTest, HeaderFieldsThatCannotBeWrittenAreRefused) {
    // spt and code go to the HeaderBytes constructor, change then edits fields, and the header is
    // sealed afterwards, so the CRC always matches and only the field checks decide the result.
    struct Case {
        const char* what;
        u8 spt, code;
        std::function<void(HeaderBytes&)> change;
        int result;
    } cases[] = {
        {"sound", 18, 2, [](HeaderBytes&) {}, 0},
        {"no heads", 18, 2, [](HeaderBytes& h) { h.b[6] = 0; }, -1},
        {"one head", 18, 2, [](HeaderBytes& h) { h.b[6] = 1; }, 0},
        {"three heads", 18, 2, [](HeaderBytes& h) { h.b[6] = 3; }, -1},
        {"255 heads", 18, 2, [](HeaderBytes& h) { h.b[6] = 255; }, -1},
        {"track bytes 32758", 18, 2, [](HeaderBytes& h) { h.Set16(3, 32758); }, -1},
        {"no cylinders to format", 18, 2, [](HeaderBytes& h) { h.b[7] = 0; }, -1},
        {"no cylinders with data", 18, 2, [](HeaderBytes& h) { h.b[8] = 0; }, 0},
        {"more cylinders with data than to format", 18, 2, [](HeaderBytes& h) { h.b[8] = 90; }, 0},
        {"no sectors", 18, 2, [](HeaderBytes& h) { h.b[5] = 0; h.Set16(3, 0); }, -1},
        {"50 sectors", 50, 2, [](HeaderBytes&) {}, 0},
        {"51 sectors", 51, 1, [](HeaderBytes&) {}, -1},
        {"sector size code 7", 1, 7, [](HeaderBytes&) {}, 0},
        {"sector size code 8", 1, 7, [](HeaderBytes& h) { h.b[12] = 8; }, -1},
        {"track bytes not spt x size", 18, 2, [](HeaderBytes& h) { h.Set16(3, 9218); }, -1},
        {"track bytes above 32757", 33, 3, [](HeaderBytes&) {}, -1},
        {"drive type 0", 18, 2, [](HeaderBytes& h) { h.b[13] = 0; }, -1},
        {"drive type 6", 18, 2, [](HeaderBytes& h) { h.b[13] = 6; }, 0},
        {"drive type 7", 18, 2, [](HeaderBytes& h) { h.b[13] = 7; }, -1},
        {"density 2", 18, 2, [](HeaderBytes& h) { h.b[14] = 2; }, 0},
        {"density 3", 18, 2, [](HeaderBytes& h) { h.b[14] = 3; }, -1},
        {"interleave = sectors", 18, 2, [](HeaderBytes& h) { h.b[10] = 18; }, 0},
        {"interleave above sectors", 18, 2, [](HeaderBytes& h) { h.b[10] = 19; }, -1},
        {"skew -18", 18, 2, [](HeaderBytes& h) { h.b[11] = (u8)-18; }, 0},
        {"skew 19", 18, 2, [](HeaderBytes& h) { h.b[11] = 19; }, -1},
        {"skew -19", 18, 2, [](HeaderBytes& h) { h.b[11] = (u8)-19; }, -1},
        {"skew -128", 18, 2, [](HeaderBytes& h) { h.b[11] = 0x80; }, -1},
    };
    for (const Case& c : cases) {
        imagefx::FreshProgram();
        HeaderBytes h(c.spt, c.code);
        c.change(h);
        h.Seal();
        ASSERT_TRUE(Start(ProgramFile(1, 0, h.b)));
        EXPECT_EQ(ReadHeader(), c.result) << c.what;
    }
}

TEST_F(ReaderTest, WorkSegmentLayout) {
    struct Case {
        u16 ts, block, read, chunk;
    } cases[] = {{10240, 10242, 20484, 45036}, {9216, 9218, 18436, 47084}, {32757, 32759, 65518, 2}};
    for (const Case& c : cases) {
        imagefx::LayOut(c.ts);
        // The segment itself does not depend on the track size.
        EXPECT_EQ(WorkSegment, imagefx::kWorkSegment);
        EXPECT_EQ(BlockBuffer, c.block);
        EXPECT_EQ(ReadBuffer, c.read);
        EXPECT_EQ(ReadChunk, c.chunk);
    }
}

}  // namespace
