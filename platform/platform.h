// platform.h — what the program needs of DOS (INT 21h) and of the BIOS diskette service (INT 13h).
//
// The program's own code (app/, console/, image/, diskette/) reaches the machine only through
// these routines. Two implementations exist: platform/dos/ (the real thing, real mode, tiny model)
// and platform/sim/ (the virtual PC of the host build).
//
// Conventions: routines return 0 for success and -1 for failure (DOS or BIOS carry set) unless
// a comment says otherwise. "Near" memory is the program's own data area (a plain pointer);
// "far" memory is any segment:offset of the 1 MiB address space.
#pragma once

#include "platform/types.h"

// A real-mode far address, laid out as an interrupt vector is: offset word, then segment word.
struct FarPtr {
    u16 off;
    u16 seg;
};

// Program state that the start-up zero-fills before the main sequence runs (the DOS build puts
// it in the zero-filled state area; the virtual PC clears it before every run). Every mutable
// variable of the program is declared with it.
#define STATE __attribute__((section("selfdisk_state")))

// The program's main sequence: the start-up (or the virtual PC's run) calls it once the
// machine has passed its checks, and ends with the exit code it returns.
extern "C" u8 MainSequence();

// ---- DOS services (INT 21h) -------------------------------------------------------------

u16 DosVersion();               // 30h: major * 256 + minor
u16 DosEnvironmentSegment();    // the environment block's segment, remembered at start-up
int DosAllocate(u16 paragraphs, u16* segment);  // 48h
int DosResize(u16 segment, u16 paragraphs);     // 4Ah
void DosInstallBreakHandler();  // 25h: INT 23h -> a handler that sets BreakFlag and returns (IRET)
u8 DosCurrentDrive();           // 19h: 0 = A:
int DosOpen(FarPtr path, u16* handle);                  // 3Dh, mode 40h (read only, deny none)
int DosRead(u16 handle, void* buffer, u16 count, u16* got);      // 3Fh into near memory
int DosReadFar(u16 handle, FarPtr buffer, u16 count, u16* got);  // 3Fh into far memory
void DosSeek(u16 handle, u32 offset);                   // 42h, method 0; result not looked at
void DosClose(u16 handle);                              // 3Eh
void DosWrite(const char* text, u16 count);             // 40h, handle 1; result not looked at
void DosPutChar(u8 c);                                  // 02h
u8 DosGetKey();                 // 07h: one key, no echo, no break test; 0 = extended key
void DosFlushKeyboard();        // 0Ch with 0Bh: type-ahead discarded, nothing returned is used
u8 DosFlushGetKey();            // 0Ch with 07h: type-ahead discarded, then one key as 07h
int DosLockVolume(u8 drive, u8 permissions);            // 440Dh, category 08h, minor 4Bh, level 0
int DosUnlockVolume(u8 drive);                          // 440Dh, category 08h, minor 6Bh

// ---- BIOS diskette service (INT 13h) ----------------------------------------------------
// drive: 0 = A:, 1 = B:. Calls that the program tests return 0, or -1 when the carry is set.

void BiosReset(u8 drive);                                          // 00h
int BiosWriteSectors(u8 drive, u8 cylinder, u8 head, u8 sector, u8 count, FarPtr buffer);  // 03h
int BiosVerifySectors(u8 drive, u8 cylinder, u8 head, u8 sector, u8 count);  // 04h, null buffer
int BiosFormatTrack(u8 drive, u8 cylinder, u8 head, u8 count, FarPtr idList);  // 05h
int BiosGetDriveParameters(u8 drive, u8* maxSector, u8* maxCylinder);  // 08h
int BiosGetDiskType(u8 drive, u8* type);                           // 15h
void BiosSetDasdType(u8 drive, u8 formatType);                     // 17h
int BiosSetMediaType(u8 drive, u8 maxCylinder, u8 sectorsPerTrack);  // 18h

// Exchanges interrupt vector 1Eh (the diskette parameter table) with the given address, with
// interrupts disabled, and returns the address it held before.
FarPtr SwapDisketteVector(FarPtr table);

// ---- Far memory -------------------------------------------------------------------------

FarPtr NearToFar(const void* p);   // the far address of an object of the data area
void FarRead(void* dst, FarPtr src, u16 count);         // far -> near
void FarWrite(FarPtr dst, const void* src, u16 count);  // near -> far
void FarCopy(FarPtr dst, FarPtr src, u16 count);        // far -> far, no overlap

// Fast byte access to one chosen segment (the WorkSegment while tracks are decoded): FarSelect
// makes a segment current, FarPeek/FarPoke/FarPeekWord/FarPokeWord reach offsets within it.
// Inline in both builds: each implementation brings its own far_inline.h, found on the include
// path its build sets (platform/dos or platform/sim).
#include "far_inline.h"
