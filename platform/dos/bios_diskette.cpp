// bios_diskette.cpp — the BIOS diskette service (INT 13h) and the vector of its parameter table.
//
// Functions 08h and 18h hand back a far pointer in ES:DI; every call that loads or loses ES
// reloads it from DS right after the INT, since the compiled code relies on ES = DS for its
// string instructions.
#include "platform/platform.h"

void BiosReset(u8 drive) {
    u16 ax = 0x0000;
    asm volatile("int $0x13" : "+a"(ax) : "d"((u16)drive) : "cc");
}

// Functions 03h (write) and 05h (format): AL = count, CH = cylinder, CL = sector, DH = head,
// DL = drive, ES:BX = the buffer.
static int SectorCall(u16 ax, u16 cx, u16 dx, FarPtr buffer) {
    bool failed;
    asm volatile("movw %w5, %%es\n\t"
                 "int $0x13\n\t"
                 "pushw %%ds\n\t"
                 "popw %%es"
                 : "=@ccc"(failed), "+a"(ax)
                 : "b"(buffer.off), "c"(cx), "d"(dx), "S"(buffer.seg)
                 : "memory");
    return failed ? -1 : 0;
}

int BiosWriteSectors(u8 drive, u8 cylinder, u8 head, u8 sector, u8 count, FarPtr buffer) {
    return SectorCall((u16)(0x0300 | count), (u16)(cylinder << 8 | sector), (u16)(head << 8 | drive),
                      buffer);
}

int BiosVerifySectors(u8 drive, u8 cylinder, u8 head, u8 sector, u8 count) {
    return SectorCall((u16)(0x0400 | count), (u16)(cylinder << 8 | sector), (u16)(head << 8 | drive),
                      FarPtr{0, 0});
}

int BiosFormatTrack(u8 drive, u8 cylinder, u8 head, u8 count, FarPtr idList) {
    return SectorCall((u16)(0x0500 | count), (u16)(cylinder << 8), (u16)(head << 8 | drive), idList);
}

int BiosGetDriveParameters(u8 drive, u8* maxSector, u8* maxCylinder) {
    bool failed;
    u16 ax = 0x0800, cx, dx = drive;
    // ES:DI = 0:0 going in, as some BIOSes leave it untouched for a drive they do not know.
    asm volatile("xorw %%di, %%di\n\t"
                 "movw %%di, %%es\n\t"
                 "int $0x13\n\t"
                 "pushw %%ds\n\t"
                 "popw %%es"
                 : "=@ccc"(failed), "+a"(ax), "=c"(cx), "+d"(dx)
                 :
                 : "bx", "di");
    if (failed) return -1;
    *maxSector = (u8)cx;
    *maxCylinder = (u8)(cx >> 8);
    return 0;
}

int BiosGetDiskType(u8 drive, u8* type) {
    bool failed;
    u16 ax = 0x1500, dx = drive;
    asm volatile("int $0x13" : "=@ccc"(failed), "+a"(ax), "+d"(dx) : : "cx");
    if (failed) return -1;
    *type = (u8)(ax >> 8);
    return 0;
}

void BiosSetDasdType(u8 drive, u8 formatType) {
    u16 ax = (u16)(0x1700 | formatType);
    asm volatile("int $0x13" : "+a"(ax) : "d"((u16)drive) : "cc");
}

int BiosSetMediaType(u8 drive, u8 maxCylinder, u8 sectorsPerTrack) {
    bool failed;
    u16 ax = 0x1800;
    asm volatile("int $0x13\n\t"
                 "pushw %%ds\n\t"
                 "popw %%es"
                 : "=@ccc"(failed), "+a"(ax)
                 : "c"((u16)(maxCylinder << 8 | sectorsPerTrack)), "d"((u16)drive)
                 : "di");
    return failed ? -1 : 0;
}

FarPtr SwapDisketteVector(FarPtr table) {
    // The vector is one doubleword at 0000:0078, offset word first, as FarPtr is laid out.
    u32 vector = (u32)table.seg << 16 | table.off;
    asm volatile("pushfw\n\t"
                 "cli\n\t"
                 "movw %w1, %%gs\n\t"
                 "xchgl %0, %%gs:0x78\n\t"
                 "popfw"
                 : "+r"(vector)
                 : "r"((u16)0)
                 : "memory");
    return FarPtr{(u16)vector, (u16)(vector >> 16)};
}
