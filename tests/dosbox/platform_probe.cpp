// platform_probe.cpp — PROBE.EXE: every routine of platform/dos run against DOSBox's real DOS and
// BIOS, one line per check ("ok NAME" or "FAIL NAME"), exit code = number of failures.
// Run with a blank 1.44M diskette in A: and the keys "xy" on standard input.
#include "platform/platform.h"

STATE volatile u8 BreakFlag;

extern "C" void* memset(void*, int, size_t);
extern "C" void* memmove(void*, const void*, size_t);
extern "C" int memcmp(const void*, const void*, size_t);

namespace {

STATE u8 Failures;
STATE u8 Near[64];
STATE u8 Other[64];

void Report(bool passed, const char* name) {
    const char* verdict = passed ? "ok " : "FAIL ";
    DosWrite(verdict, passed ? 3 : 5);
    u16 n = 0;
    while (name[n]) ++n;
    DosWrite(name, n);
    DosWrite("\r\n", 2);
    if (!passed) ++Failures;
}

// ES must equal DS after a call: a string store into the data area shows it.
bool StoreLandsNear() {
    asm volatile("" : : : "memory");
    void* (*volatile fill)(void*, int, size_t) = memset;  // a real call, not an inlined store
    fill(Near, 0x5A, sizeof Near);
    volatile u8* p = Near;
    return p[0] == 0x5A && p[sizeof Near - 1] == 0x5A;
}

// INT 13h 02h, read sectors, which the program never needs: to look at what 03h wrote to
// cylinder 1, head 0, sector 1.
bool BiosRead(u16 segment) {
    bool failed;
    u16 ax = 0x0201;
    asm volatile("movw %w4, %%es\n\tint $0x13\n\tpushw %%ds\n\tpopw %%es"
                 : "=@ccc"(failed), "+a"(ax)
                 : "b"((u16)0), "c"((u16)0x0101), "S"(segment), "d"((u16)0x0000)
                 : "memory");
    return !failed;
}

}  // namespace

extern "C" u8 MainSequence() {
    Report(DosVersion() == 0x0500, "version 5.0");
    Report(DosCurrentDrive() == 2, "current drive C:");

    // The program's path from the environment block, then its own file.
    FarPtr env = {0, DosEnvironmentSegment()};
    while (true) {
        u8 pair[2];
        FarRead(pair, env, 2);
        if (pair[0] == 0 && pair[1] == 0) break;
        ++env.off;
    }
    env.off += 4;
    char path[80];
    FarRead(path, env, sizeof path);
    u16 handle = 0, got = 0;
    Report(DosOpen(env, &handle) == 0, "open own file");
    u8 mz[4];
    Report(DosRead(handle, mz, 4, &got) == 0 && got == 4 && mz[0] == 'M' && mz[1] == 'Z', "read MZ");
    DosSeek(handle, 1);
    u16 segment = 0;
    Report(DosAllocate(0x1000, &segment) == 0 && segment != 0, "allocate 64 KiB");
    Report(DosReadFar(handle, FarPtr{0xFFF0, segment}, 3, &got) == 0 && got == 3, "read far");
    FarSelect(segment);
    Report(FarPeek(0xFFF0) == 'Z' && FarPeekWord(0xFFF1) == mz[2] + (mz[3] << 8), "seek and far bytes");
    DosClose(handle);
    Report(DosOpen(NearToFar("C:\\NOSUCH.FIL"), &handle) != 0, "open missing file fails");

    // Far memory through FS, ES and DS.
    FarPoke(0, 0x12);
    FarPokeWord(0xFFFD, 0xBEEF);
    Report(FarPeek(0) == 0x12 && FarPeek(0xFFFD) == 0xEF && FarPeek(0xFFFE) == 0xBE, "poke and peek");
    for (u8 i = 0; i < sizeof Near; ++i) Near[i] = (u8)(i * 7);
    FarWrite(FarPtr{0x8000, segment}, Near, sizeof Near);
    FarCopy(FarPtr{0x100, segment}, FarPtr{0x8000, segment}, sizeof Near);
    FarRead(Other, FarPtr{0x100, segment}, sizeof Near);
    Report(__builtin_memcmp(Near, Other, sizeof Near) == 0, "far write, copy, read");
    FarRead(Other, NearToFar(Near), sizeof Near);
    Report(__builtin_memcmp(Near, Other, sizeof Near) == 0, "near as far");
    Report(StoreLandsNear(), "ES after far copies");

    void* (*volatile move)(void*, const void*, size_t) = memmove;
    int (*volatile compare)(const void*, const void*, size_t) = memcmp;
    for (u8 i = 0; i < 16; ++i) Near[i] = i;
    move(Near + 1, Near, 10);
    Report(Near[0] == 0 && Near[1] == 0 && Near[10] == 9 && Near[11] == 11, "memmove up");
    for (u8 i = 0; i < 16; ++i) Near[i] = i;
    move(Near, Near + 2, 10);
    Report(Near[0] == 2 && Near[9] == 11 && Near[10] == 10, "memmove down");
    Report(compare("ab", "ac", 2) < 0 && compare("b", "a", 1) > 0 && compare("ab", "ab", 2) == 0,
           "memcmp order");

    // The BIOS diskette service on a 1.44M image in A:.
    u8 maxSector = 0, maxCylinder = 0, type = 0;
    Report(BiosGetDriveParameters(0, &maxSector, &maxCylinder) == 0 && maxSector == 18 &&
               maxCylinder == 79, "08h 1.44M geometry");
    Report(StoreLandsNear(), "ES after 08h");
    BiosGetDiskType(0, &type);  // DOSBox refuses 15h for its diskette drives
    Report(StoreLandsNear(), "ES after 15h");
    Report(BiosSetMediaType(0, 79, 18) != 0, "18h refused by DOSBox");
    Report(StoreLandsNear(), "ES after 18h");

    u8 table[11] = {0xDF, 2, 25, 2, 18, 0x1B, 0xFF, 0x6C, 0xF6, 15, 8};
    FarPtr mine = NearToFar(table);
    FarPtr old = SwapDisketteVector(mine);
    FarPtr vector;
    FarRead(&vector, FarPtr{0x78, 0}, 4);
    Report(vector.off == mine.off && vector.seg == mine.seg, "vector 1Eh set");
    FarPtr back = SwapDisketteVector(old);
    FarRead(&vector, FarPtr{0x78, 0}, 4);
    Report(back.off == mine.off && back.seg == mine.seg && vector.off == old.off && vector.seg == old.seg,
           "vector 1Eh restored");

    u8 ids[18 * 4];
    for (u8 s = 0; s < 18; ++s) {
        ids[s * 4] = 1;
        ids[s * 4 + 1] = 0;
        ids[s * 4 + 2] = (u8)(s + 1);
        ids[s * 4 + 3] = 2;
    }
    FarWrite(FarPtr{0, segment}, ids, sizeof ids);
    BiosFormatTrack(0, 1, 0, 18, FarPtr{0, segment});  // DOSBox answers 05h with status FFh
    Report(StoreLandsNear(), "ES after 05h");
    for (u16 i = 0; i < 512; ++i) FarPoke(i, (u8)(i ^ 0xA5));
    // Cylinder 1: DOSBox takes the geometry from the boot sector, which must stay as it is.
    Report(BiosWriteSectors(0, 1, 0, 1, 1, FarPtr{0, segment}) == 0, "03h write");
    Report(BiosVerifySectors(0, 1, 0, 1, 1) == 0, "04h verify");
    for (u16 i = 0; i < 512; ++i) FarPoke((u16)(0x1000 + i), 0);
    Report(BiosRead((u16)(segment + 0x100)), "02h read back");
    bool same = true;
    for (u16 i = 0; i < 512; ++i) same = same && FarPeek((u16)(0x1000 + i)) == (u8)(i ^ 0xA5);
    Report(same, "sector holds what 03h wrote");
    Report(BiosWriteSectors(1, 0, 0, 1, 1, FarPtr{0, segment}) != 0, "03h to absent B: fails");
    BiosSetDasdType(0, 3);
    BiosReset(0);
    Report(StoreLandsNear(), "ES after 17h and 00h");

    Report(DosResize(segment, 0x100) == 0, "shrink block");
    Report(DosResize(segment, 0xF000) != 0, "grow block beyond memory fails");
    Report(StoreLandsNear(), "ES after 4Ah");

    // Ctrl-Break: the handler raises the flag and returns.
    DosInstallBreakHandler();
    BreakFlag = 0;
    asm volatile("int $0x23" : : : "memory");
    Report(BreakFlag == 0xFF, "break handler sets the flag");

    // Keys: a flush keeps redirected input, 07h and 0Ch/07h read it in order.
    DosFlushKeyboard();
    Report(DosFlushGetKey() == 'x', "0Ch 07h key");
    Report(DosGetKey() == 'y', "07h key");
    DosPutChar('!');
    DosWrite("\r\n", 2);
    return Failures;
}
