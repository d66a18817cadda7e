// The virtual PC's DOS side: environment block, program file, arena, keyboard, console, start-up.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "app/app.h"
#include "diskette/diskette.h"
#include "image/image.h"
#include "platform/sim/sim.h"
#include "program_state.h"

namespace {

// A host file in the test's temporary folder, removed when the object goes.
struct TempFile {
    std::string path;
    // The process id in the name keeps test processes running at once from sharing a file.
    TempFile(const std::string& name, const std::string& bytes)
        : path(testing::TempDir() + name + "_" + std::to_string(getpid())) {
        // The temporary stream is closed at the end of the statement, so the bytes are on disk
        // before the file is used.
        std::ofstream(path, std::ios::binary) << bytes;
    }
    ~TempFile() { std::remove(path.c_str()); }
};

// The program's path as the program finds it: behind the strings, the empty string and a word.
std::string PathInEnvironment() {
    // Strings are scanned up to the double zero; e.g. "A=1\0\0" stops i on the first zero, the
    // second is the empty string, the word is at i+2 and i+3, and the path starts at i+4.
    const u8* env = sim::Memory() + DosEnvironmentSegment() * 16u;
    size_t i = 0;
    while (env[i] || env[i + 1]) ++i;
    EXPECT_EQ(1, env[i + 2] | env[i + 3] << 8) << "the word ahead of the path";
    return reinterpret_cast<const char*>(env + i + 4);
}

TEST(SimDos, EnvironmentBlockHoldsTheProgramPathBehindItsStrings) {
    for (const char* path : {"C:\\SELFDISK.EXE", "a:\\GAMES\\DISK1.EXE", "DISK.EXE"}) {
        program_state::Fresh();
        sim::SetProgram(path, "");
        const u8* psp = sim::Memory() + sim::PspSegment() * 16u;
        // PSP offset 2Ch holds the environment segment as a little-endian word.
        EXPECT_EQ(DosEnvironmentSegment(), psp[0x2C] | psp[0x2D] << 8);
        EXPECT_EQ(0xCD, psp[0]);  // INT 20h at PSP:0
        EXPECT_EQ(path, PathInEnvironment());
    }
}

TEST(SimDos, ProgramFileOpensByItsDosPathAndReadsLikeAFile) {
    program_state::Fresh();
    TempFile host("sim_program.bin", "MZ0123456789");
    // Maps the DOS path to the 12-byte host file.
    sim::SetProgram("A:\\DISK.EXE", host.path);
    struct Case {
        const char* path;
        bool opens;
    } cases[] = {{"A:\\DISK.EXE", true}, {"a:\\disk.exe", true}, {"A:\\OTHER.EXE", false},
                 {"A:\\DISK.EX", false}};
    for (const Case& c : cases) {
        // DosOpen takes a far pointer, so the path is copied into a host array and passed through
        // NearToFar.
        char near[32];
        std::strcpy(near, c.path);
        u16 handle = 0xFFFF;
        EXPECT_EQ(c.opens ? 0 : -1, DosOpen(NearToFar(near), &handle)) << c.path;
        if (c.opens) DosClose(handle);
    }
    // Opened through the environment block itself, as the program does.
    const u8* env = sim::Memory() + DosEnvironmentSegment() * 16u;
    u16 at = 0;
    while (env[at] || env[at + 1]) ++at;
    u16 handle;
    // Opens the path at its place in the environment segment, found by the same scan as
    // PathInEnvironment.
    ASSERT_EQ(0, DosOpen(FarPtr{(u16)(at + 4), DosEnvironmentSegment()}, &handle));
    char got6[6];
    u16 got = 0;
    ASSERT_EQ(0, DosRead(handle, got6, 6, &got));
    EXPECT_EQ(6, got);
    EXPECT_EQ(0, std::memcmp(got6, "MZ0123", 6));
    // From offset 10 only "89" of the 12 bytes remains; it lands at 3000:0010, linear 0x30010.
    DosSeek(handle, 10);
    ASSERT_EQ(0, DosReadFar(handle, FarPtr{0x10, 0x3000}, 100, &got));
    EXPECT_EQ(2, got) << "a read at the end of the file is short";
    EXPECT_EQ(0, std::memcmp(sim::Memory() + 0x30010, "89", 2));
    // A read past the end succeeds and delivers 0 bytes.
    DosSeek(handle, 50);
    ASSERT_EQ(0, DosRead(handle, got6, 6, &got));
    EXPECT_EQ(0, got);
    DosClose(handle);
    EXPECT_EQ(-1, DosRead(handle, got6, 1, &got)) << "a closed handle";
    EXPECT_TRUE(sim::Violations().empty());
}

TEST(SimDos, ArenaPlacesBlocksWhereTheTestChoosesAndKeepsCount) {
    program_state::Fresh();
    sim::SetNextAllocation(0x1F00);
    sim::SetFreeParagraphs(2000);
    u16 a = 0, b = 0, c = 0;
    // 2000 − 1280 leaves 720 paragraphs free.
    ASSERT_EQ(0, DosAllocate(1280, &a));
    EXPECT_EQ(0x1F00, a);
    EXPECT_EQ(0, DosResize(a, 896));                     // shrink: 1104 left
    // After the shrink, 2000 − 896 − 1000 leaves 104 paragraphs.
    ASSERT_EQ(0, DosAllocate(1000, &b));                 // 104 left
    // Placed after the first block's original 1280 paragraphs, not its shrunk size, plus one
    // paragraph of header.
    EXPECT_EQ(0x1F00 + 1280 + 1, b) << "behind the first block and its arena header";
    // 105 is one more than the 104 left.
    EXPECT_EQ(-1, DosAllocate(105, &c));
    EXPECT_EQ(-1, DosResize(b, 1105)) << "growing beyond what is left";
    // Growing by exactly 104 uses everything left.
    EXPECT_EQ(0, DosResize(b, 1104));
    EXPECT_EQ(-1, DosResize(0x5555, 10)) << "not a block of this program";
    // The failed allocation is logged with status 08h.
    EXPECT_NE(std::string::npos, sim::LogText().find("21h 48h n=105 -> fail 08h")) << sim::LogText();
}

// Keyboard: each case runs operations G (07h), F (0Ch then 07h) and K (0Ch then 0Bh) and lists
// the keys they deliver; "!" marks the read at which the run halts for want of keys. Without the
// program's handler installed a Ctrl-Break is logged and does nothing.
TEST(SimDos, KeyboardTypeAheadFlushAndBreak) {
    struct Case {
        const char* typeAhead;
        std::vector<int> keys;
        const char* ops;
        const char* delivered;
        int breaks;            // Ctrl-Breaks taken by the program's handler
        // Trace of "GFG" with type-ahead "xy" and key a: G takes x, F drops y and reads a, then G
        // finds no key and halts, giving "xa!".
        bool handler = true;   // the program's handler installed
    } cases[] = {
        {"xy", {'a', 'b'}, "GGGG", "xyab", 0},
        {"xy", {'a', 'b'}, "FG", "ab", 0},
        {"xy", {'a', 'b'}, "KGG", "ab", 0},
        {"xy", {'a'}, "GFG", "xa!", 0},
        {"", {sim::kBreak, '\r'}, "G", "\r", 1},
        {"", {'1', sim::kBreak, sim::kBreak}, "GG", "1!", 2},
        {"", {}, "K", "", 0},
        {"", {sim::kBreak, '\r'}, "G", "\r", 0, false},
    };
    for (const Case& c : cases) {
        program_state::Fresh();
        // Each case installs the handler anew, because Fresh has just run.
        if (c.handler) DosInstallBreakHandler();
        BreakFlag = 0;
        sim::SetTypeAhead(c.typeAhead);
        sim::SetKeys(c.keys);
        std::string got;
        // RunRoutine returns sim::kHalted when a read finds no keys left.
        int result = sim::RunRoutine([&]() {
            for (const char* op = c.ops; *op; ++op) {
                if (*op == 'G') got += (char)DosGetKey();
                if (*op == 'F') got += (char)DosFlushGetKey();
                if (*op == 'K') DosFlushKeyboard();
            }
            return 0;
        });
        if (result == sim::kHalted) got += "!";
        EXPECT_EQ(c.delivered, got) << c.ops << " with type-ahead " << c.typeAhead;
        int breaks = 0, unhandled = 0;
        for (const sim::Event& e : sim::Log()) {
            if (e.text == "23h Ctrl-Break: program's handler") ++breaks;
            if (e.text == "23h Ctrl-Break: no handler") ++unhandled;
        }
        EXPECT_EQ(c.breaks, breaks);
        EXPECT_EQ(c.handler ? 0 : 1, unhandled);
        // A Ctrl-Break taken by the handler leaves BreakFlag at FFh; without a handler it stays 0.
        EXPECT_EQ(c.breaks ? 0xFF : 0, BreakFlag);
    }
}

TEST(SimDos, ConsoleKeepsOneEntryPerDosCall) {
    program_state::Fresh();
    DosWrite("Hello\r\n", 7);
    DosPutChar('*');
    // Only one byte of "ab" is written.
    DosWrite("ab", 1);
    ASSERT_EQ(3u, sim::ConsoleWrites().size());
    // Write calls log function 40h and DosPutChar logs 02h; ConsoleText joins all entries.
    EXPECT_EQ(0x40, sim::ConsoleWrites()[0].function);
    EXPECT_EQ("Hello\r\n", sim::ConsoleWrites()[0].text);
    EXPECT_EQ(0x02, sim::ConsoleWrites()[1].function);
    EXPECT_EQ("Hello\r\n*a", sim::ConsoleText());
}

TEST(SimDos, FaultHookFailsTheChosenCallAndLogsIt) {
    program_state::Fresh();
    // Fails only IOCTL 440Dh, minor 4Bh, with value 4, giving status 05h; the unlock does not
    // match and succeeds.
    sim::SetFault([](const sim::Event& e) {
        return e.function == 0x440D && e.minor == 0x4B && e.value == 4 ? 0x05 : 0;
    });
    EXPECT_EQ(0, DosLockVolume(1, 0));
    EXPECT_EQ(-1, DosLockVolume(1, 4));
    EXPECT_EQ(0, DosUnlockVolume(1));
    // Each call logs one line, and only the failed one carries the status.
    EXPECT_EQ("21h 440Dh lock B: perm=0\n21h 440Dh lock B: perm=4 -> fail 05h\n"
              "21h 440Dh unlock B:\n",
              sim::LogText());
}

TEST(SimDos, FarAccessReachesHostObjectsThroughTheirSlots) {
    program_state::Fresh();
    u8 table[11] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    FarPtr p = NearToFar(table);
    // A host object's far address is in the data segment.
    EXPECT_EQ(sim::DataSegment(), p.seg);
    FarPtr inner = NearToFar(table + 4);
    EXPECT_EQ(p.off + 4, inner.off) << "a pointer inside an object shares its slot";
    // Far reads reach the host object itself, so a change made after NearToFar is still seen.
    table[3] = 0x77;  // changed after the address was taken: never stale
    u8 got[11];
    FarRead(got, p, 11);
    EXPECT_EQ(0x77, got[3]);
    u8 five[2] = {0xAA, 0xBB};
    // Writes table[4] and table[5] through the inner pointer.
    FarWrite(inner, five, 2);
    EXPECT_EQ(0xAA, table[4]);
    FarCopy(FarPtr{0, 0x2000}, p, 11);
    // 2000:0000 is linear 0x20000; byte 5 there is table[5], set to BBh by the far write above.
    EXPECT_EQ(0xBB, sim::Memory()[0x20005]);
    EXPECT_TRUE(sim::Violations().empty());
    // FFF8h + 11 passes offset FFFFh, which records exactly one violation.
    FarRead(got, FarPtr{0xFFF8, 0x2000}, 11);
    EXPECT_EQ(1u, sim::Violations().size()) << "a far range wrapping past offset FFFFh";
}

TEST(SimDos, StartUpRefusesOldDosAndLackingMemoryWithOneDollarText) {
    struct Case {
        u8 major, minor;
        bool memoryRefused;
        const char* text;
        // DOS 3.20 and 2.0 are refused; 1.25 is refused too but exits 0.
        int exit;  // DOS 1.x knows no exit code: the program ends through INT 20h, as 0
    } cases[] = {
        {3, 20, false, "\r\nRequires at least DOS 3.3\r\n", EXIT_NOT_DONE},
        {2, 0, false, "\r\nRequires at least DOS 3.3\r\n", EXIT_NOT_DONE},
        {1, 25, false, "\r\nRequires at least DOS 3.3\r\n", EXIT_OK},
        {3, 30, true, "\r\nNot enough memory to execute.\r\n", EXIT_NO_MEMORY},
    };
    for (const Case& c : cases) {
        program_state::Fresh();
        sim::SetDosVersion(c.major, c.minor);
        if (c.memoryRefused)
            sim::SetFault([](const sim::Event& e) {
                // Fails the resize (4Ah) of the program's own block, at the PSP segment, with
                // status 8.
                return e.function == 0x4A && e.segment == sim::PspSegment() ? 8 : 0;
            });
        EXPECT_EQ(c.exit, sim::RunProgram()) << int(c.major) << "." << int(c.minor);
        // Each refusal is a single 09h write of a $-terminated text.
        ASSERT_EQ(1u, sim::ConsoleWrites().size());
        EXPECT_EQ(0x09, sim::ConsoleWrites()[0].function);
        EXPECT_EQ(c.text, sim::ConsoleWrites()[0].text);
    }
}

TEST(SimDos, RunProgramZeroFillsTheProgramsStateFirst) {
    program_state::Fresh();
    ChosenLetter = 'Z';
    SourceLetter = 'Q';
    // Both letters are preset so that the zero-fill shows in the results.
    int code = sim::RunProgram();  // no program file: a bad image, before any drive is chosen
    EXPECT_EQ(EXIT_BAD_IMAGE, code);
    EXPECT_EQ(0, ChosenLetter);
    // After the zero-fill, start-up sets SourceLetter again, so it is 'C' rather than 0 or 'Q'.
    EXPECT_EQ('C', SourceLetter) << "set again from the program's path";
}

}  // namespace

namespace {

// A run can never hang: a routine that goes on calling DOS, or that keeps reading keys from a
// source that never runs dry, is halted.
TEST(SimDos, RunawayRoutinesAreHalted) {
    program_state::Fresh();
    long calls = 0;
    // Only DOS calls are made, no key reads, and the run is still halted after more than 10000 of
    // them.
    EXPECT_EQ(sim::kHalted, sim::RunRoutine([&] {
                  for (;;) {
                      DosVersion();
                      ++calls;
                  }
                  return 0;
              }));
    EXPECT_GT(calls, 10000);
    program_state::Fresh();
    // A key source that never runs dry is also halted.
    sim::SetKeySource([] { return (int)'x'; });
    EXPECT_EQ(sim::kHalted, sim::RunRoutine([] {
                  for (;;) DosGetKey();
                  return 0;
              }));
    program_state::Fresh();
    int left = 3;
    // A source answering -1 means no more keys; after three 'k' the next read halts the run.
    sim::SetKeySource([&] { return left-- > 0 ? (int)'k' : -1; });
    std::string got;
    EXPECT_EQ(sim::kHalted, sim::RunRoutine([&] {
                  for (;;) got += (char)DosGetKey();
                  return 0;
              }));
    EXPECT_EQ("kkk", got) << "the source is asked until it gives up";
}

}  // namespace
