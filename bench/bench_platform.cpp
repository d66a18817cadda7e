// bench_platform.cpp — the few DOS and far-memory services the image reading code needs, on the
// host, small enough to build for a 32-bit i386 target: a flat 1 MiB memory, an environment
// block holding the carrier's path, and the carrier read through stdio.
#include <cstdio>
#include <cstring>

#include "bench/bench_platform.h"

static u8 Memory[0x110000];
u8* SimFarBase = Memory;
static FILE* Files[8];
static const u16 kEnvironmentSegment = 0x0100;
static const u16 kFirstHandle = 5;

u8* SimMemoryAt(u16 segment, u16 offset) { return &Memory[(u32)segment * 16 + offset]; }
u8* BenchMemory(u16 segment, u16 offset) { return SimMemoryAt(segment, offset); }

void BenchSetProgramPath(const char* path) {
    u8* env = SimMemoryAt(kEnvironmentSegment, 0);
    static const char vars[] = "PATH=C:\\";
    memcpy(env, vars, sizeof vars);           // one variable and its NUL
    size_t at = sizeof vars;
    env[at++] = 0;                            // the empty string that ends the variables
    env[at++] = 1;                            // the word behind it
    env[at++] = 0;
    strcpy((char*)env + at, path);
}

u16 DosEnvironmentSegment() { return kEnvironmentSegment; }
u8 DosCurrentDrive() { return 2; }

int DosOpen(FarPtr path, u16* handle) {
    const char* name = (const char*)SimMemoryAt(path.seg, path.off);
    for (u16 i = 0; i < 8; i++)
        if (!Files[i]) {
            Files[i] = fopen(name, "rb");
            if (!Files[i]) return -1;
            *handle = (u16)(kFirstHandle + i);
            return 0;
        }
    return -1;
}

static FILE* FileOf(u16 handle) {
    return handle >= kFirstHandle && handle < kFirstHandle + 8 ? Files[handle - kFirstHandle] : nullptr;
}

int DosRead(u16 handle, void* buffer, u16 count, u16* got) {
    FILE* f = FileOf(handle);
    if (!f) return -1;
    *got = (u16)fread(buffer, 1, count, f);
    return ferror(f) ? -1 : 0;
}

int DosReadFar(u16 handle, FarPtr buffer, u16 count, u16* got) {
    return DosRead(handle, SimMemoryAt(buffer.seg, buffer.off), count, got);
}

void DosSeek(u16 handle, u32 offset) {
    if (FILE* f = FileOf(handle)) fseek(f, (long)offset, SEEK_SET);
}

void DosClose(u16 handle) {
    if (FILE* f = FileOf(handle)) {
        fclose(f);
        Files[handle - kFirstHandle] = nullptr;
    }
}

void FarRead(void* dst, FarPtr src, u16 count) { memcpy(dst, SimMemoryAt(src.seg, src.off), count); }
void FarWrite(FarPtr dst, const void* src, u16 count) { memcpy(SimMemoryAt(dst.seg, dst.off), src, count); }
void FarCopy(FarPtr dst, FarPtr src, u16 count) {
    memmove(SimMemoryAt(dst.seg, dst.off), SimMemoryAt(src.seg, src.off), count);
}
