// dos_services.cpp — the DOS services (INT 21h) the program uses, one small wrapper each.
//
// The compiled code assumes CS = DS = ES = SS. A call that takes a far buffer loads DS or ES for
// the one INT and reloads it right after; operands are registers, never stack slots, because
// the stack moves while the segment is saved on it.
#include "platform/platform.h"

extern "C" u16 EnvironmentSegment;  // PSP:2Ch, saved by the start-up before the state is cleared
extern "C" void DosBreakHandler();  // the INT 23h handler of the start-up

u16 DosVersion() {
    u16 ax;
    asm volatile("int $0x21" : "=a"(ax) : "a"((u16)0x3000) : "bx", "cx");
    return (u16)(ax << 8 | ax >> 8);  // DOS answers AL = major, AH = minor
}

u16 DosEnvironmentSegment() { return EnvironmentSegment; }

int DosAllocate(u16 paragraphs, u16* segment) {
    u16 ax;
    bool failed;
    asm volatile("int $0x21" : "=a"(ax), "=@ccc"(failed), "+b"(paragraphs) : "a"((u16)0x4800));
    if (failed) return -1;
    *segment = ax;
    return 0;
}

int DosResize(u16 segment, u16 paragraphs) {
    bool failed;
    asm volatile("movw %w3, %%es\n\t"
                 "int $0x21\n\t"
                 "pushw %%ds\n\t"
                 "popw %%es"
                 : "=@ccc"(failed), "+b"(paragraphs)
                 : "a"((u16)0x4A00), "d"(segment));
    return failed ? -1 : 0;
}

void DosInstallBreakHandler() {
    asm volatile("int $0x21" : : "a"((u16)0x2523), "d"((u16)(uintptr_t)DosBreakHandler));
}

u8 DosCurrentDrive() {
    u8 al;
    asm volatile("int $0x21" : "=a"(al) : "a"((u16)0x1900));
    return al;
}

int DosOpen(FarPtr path, u16* handle) {
    u16 ax;
    bool failed;
    asm volatile("pushw %%ds\n\t"
                 "movw %w3, %%ds\n\t"
                 "int $0x21\n\t"
                 "popw %%ds"
                 : "=a"(ax), "=@ccc"(failed)
                 : "a"((u16)0x3D40), "c"(path.seg), "d"(path.off)
                 : "memory");
    if (failed) return -1;
    *handle = ax;
    return 0;
}

int DosReadFar(u16 handle, FarPtr buffer, u16 count, u16* got) {
    u16 ax;
    bool failed;
    asm volatile("pushw %%ds\n\t"
                 "movw %w6, %%ds\n\t"
                 "int $0x21\n\t"
                 "popw %%ds"
                 : "=a"(ax), "=@ccc"(failed)
                 : "a"((u16)0x3F00), "b"(handle), "c"(count), "d"(buffer.off), "S"(buffer.seg)
                 : "memory");
    if (failed) return -1;
    *got = ax;
    return 0;
}

int DosRead(u16 handle, void* buffer, u16 count, u16* got) {
    return DosReadFar(handle, NearToFar(buffer), count, got);
}

void DosSeek(u16 handle, u32 offset) {
    u16 ax = 0x4200, dx = (u16)offset;
    asm volatile("int $0x21" : "+a"(ax), "+d"(dx) : "b"(handle), "c"((u16)(offset >> 16)));
}

void DosClose(u16 handle) {
    u16 ax = 0x3E00;
    asm volatile("int $0x21" : "+a"(ax) : "b"(handle));
}

void DosWrite(const char* text, u16 count) {
    u16 ax = 0x4000;
    asm volatile("int $0x21"
                 : "+a"(ax)
                 : "b"((u16)1), "c"(count), "d"((u16)(uintptr_t)text)
                 : "memory");
}

void DosPutChar(u8 c) {
    u16 ax = 0x0200;
    asm volatile("int $0x21" : "+a"(ax) : "d"(c));
}

u8 DosGetKey() {
    u8 al;
    asm volatile("int $0x21" : "=a"(al) : "a"((u16)0x0700));
    return al;
}

void DosFlushKeyboard() {
    u16 ax = 0x0C0B;
    asm volatile("int $0x21" : "+a"(ax));
}

u8 DosFlushGetKey() {
    u8 al;
    asm volatile("int $0x21" : "=a"(al) : "a"((u16)0x0C07));
    return al;
}

// Generic IOCTL, category 08h (disk), on a physical drive (0 = A:); BH = lock level 0.
static int DiskIoctl(u8 minor, u8 drive, u16 permissions) {
    bool failed;
    u16 ax = 0x440D;
    asm volatile("int $0x21"
                 : "=@ccc"(failed), "+a"(ax)
                 : "b"((u16)drive), "c"((u16)(0x0800 | minor)), "d"(permissions));
    return failed ? -1 : 0;
}

int DosLockVolume(u8 drive, u8 permissions) { return DiskIoctl(0x4B, drive, permissions); }

int DosUnlockVolume(u8 drive) { return DiskIoctl(0x6B, drive, 0); }
