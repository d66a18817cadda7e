// sim.h — the virtual PC: a strict host implementation of every DOS and BIOS service the
// program uses, with an event log, fault injection and a diskette model, so that the program's
// own code runs unchanged in tests and in `selfdisk run`.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/sim/track_capacity.h"

namespace sim {

// ---- The machine --------------------------------------------------------------------------

// A fresh machine: 1 MiB of zeroed memory, interrupt vector table with vector 1Eh on the system
// diskette parameter table in the ROM area (fill byte F6h), DOS 5.0, current drive C:, program
// path "C:\SELFDISK.EXE" with no host file, empty keyboard, no drives, empty log, no faults.
void Reset();

// Memory map: environment block at 0900h, PSP at 0A00h, the program's data area at 0A10h (the
// segment of every NearToFar address), free memory for 48h from 1A11h up to A000h, the system
// diskette table at F000:EFC7. NearToFar gives a host object a 256-byte slot of the data area;
// every far access (FarRead/FarWrite/FarCopy, DOS reads, BIOS transfers, vector 1Eh) that
// starts in a slot reaches the host object itself. FarSelect of the data area does not.
u8* Memory();  // 1 MiB + 64 KiB, linear address = segment * 16 + offset
u32 Linear(FarPtr p);

// The system's diskette parameter table (its ROM address and its 11 bytes).
FarPtr SystemParamTable();
extern const u8 kSystemParamBytes[11];

// ---- DOS side -----------------------------------------------------------------------------

void SetDosVersion(u8 major, u8 minor);
// Environment block path of the program, and the host file that DOS opens for it.
void SetProgram(const std::string& dosPath, const std::string& hostFile);
// The same with the program file's bytes held in memory (read once by the host, e.g. from a pipe).
void SetProgramBytes(const std::string& dosPath, const std::vector<u8>& bytes);
// The environment strings ahead of the path, each ended by its NUL; "" gives an environment of
// no strings, a lone 00h before the word and the path. Reset restores COMSPEC, PATH and PROMPT.
void SetEnvironment(const std::string& strings);
void SetCurrentDrive(u8 drive);  // 0 = A:
// Memory arena: where the next allocation (48h) is placed, and how many paragraphs DOS has
// left in all (allocations beyond it fail). The resize of a block to a smaller size succeeds.
void SetNextAllocation(u16 segment);
void SetFreeParagraphs(u32 paragraphs);

// Keyboard. Keys() are read by 07h one after the other; TypeAhead() keys stand in front of them
// and are dropped by the next flush (0Ch). kBreak as a key presses Ctrl-Break at that moment
// (the handler runs, the key is not delivered). When no key is left, KeySource (if set) is
// asked; when it returns -1 or is not set, the run halts (RunProgram returns kHalted).
constexpr int kBreak = 0x100;
void SetKeys(const std::vector<int>& keys);
void SetKeys(const std::string& keys);
void SetTypeAhead(const std::string& keys);
void SetKeySource(std::function<int()> source);
void PressBreak();  // calls the program's break handler if it is installed

// Console: every DOS output call is one entry (40h: the whole text; 02h: one character; 09h:
// the text up to '$'). ConsoleEcho(true) also shows output on the host's standard output.
struct ConsoleWrite {
    u8 function;
    std::string text;
};
const std::vector<ConsoleWrite>& ConsoleWrites();
std::string ConsoleText();  // everything written, in order
void SetConsoleEcho(bool on);

// ---- BIOS diskette side -------------------------------------------------------------------

struct Sector {
    u8 c, h, r, n;          // the ID field written by the format
    std::vector<u8> data;   // 128 << n bytes
    bool written = false;   // written by 03h since the format
    bool lost = false;      // overwritten by a format that ran past the index: not found
};
// What the last format (05h) of a track was given, as a controller lays it on the track: the
// density the drive recorded at (from the media type 18h/17h set, else the drive's own, the
// highest it can record) with its data rate and spindle speed, and from the table in vector 1Eh
// the size code, the format gap and the fill byte.
struct Track {
    bool formatted = false;
    std::vector<Sector> sectors;  // in physical order, as the format laid them out
    u8 density = 0;               // 0 low, 1 high, 2 extended
    Recording recording;          // zero if the drive cannot record at that density
    u8 sizeCode = 0, gap = 0, fill = 0;
};
struct Diskette {
    bool present = true;
    bool writeProtected = false;
    std::vector<Track> tracks;  // index cylinder * 2 + head, cylinders 0..83
    Track& At(int cylinder, int head);
};

// Drive A: (0) or B: (1): its DriveType (1..6), or 0 for no drive. A drive gets an empty,
// unformatted diskette. 08h answers (max sector, max cylinder) 9/39, 15/79, 9/79, 18/79, 15/79
// (an 8-inch drive looks like a 1.2M one), 36/79 and fails (01h) for no drive; 15h answers type 2
// for a drive, 0 for none. 18h accepts only media the drive can format (360K: 39/9; 1.2M: 39/9,
// 79/15; 720K: 79/9; 1.44M: 79/9, 79/18; 2.88M: 79/9, 79/18, 79/36), else fails with 0Ch.
// A format records at the density the last 18h or 17h set (by default the drive's highest): when
// its sectors and gaps are longer than one turn, the sectors run past the index and overwrite
// the first ones, which are then not found; the format itself reports success, as a controller
// does. Statuses: 01h bad command (no drive, head > 1, count 0), 02h unformatted track, 03h write-
// protected, 04h sector ID not found (or of another size than the table's), 09h DMA buffer
// across 64 KiB, 0Ch media not supported, 40h cylinder beyond the drive's reach, 80h no diskette.
void SetDrive(int drive, u8 driveType);
// What 08h answers for a present drive instead of its type's geometry (a BIOS of its own kind,
// e.g. all zeros). Set after SetDrive, which clears it.
void SetDriveGeometry(int drive, u8 maxSector, u8 maxCylinder);
Diskette& DisketteIn(int drive);


// ---- Event log and faults -----------------------------------------------------------------

struct Event {
    char service;     // 'D' DOS (INT 21h), 'B' BIOS (INT 13h), 'V' vector 1Eh exchanged
    u16 function;     // AH (or AX for 440Dh)
    u8 drive = 0, cylinder = 0, head = 0, sector = 0, count = 0;
    u16 value = 0;    // function specific: the IOCTL permissions, the 48h paragraphs, ...
    int status = 0;   // 0 = success, else the status the call failed with
    std::string text; // a readable line, e.g. "13h 05h A: C0 H1 n=18"
    u16 segment = 0;  // 48h: the block given; 4Ah: the block resized; 'V': the new vector's segment
    u8 minor = 0;     // 440Dh: the minor code (4Bh lock, 6Bh unlock)
};
const std::vector<Event>& Log();
std::string LogText();  // one Event::text per line

// Called for every BIOS diskette call and every DOS call that can fail (48h, 4Ah, 3Dh, 3Fh,
// 440Dh) before it takes effect; a non-zero result fails the call with that status (a BIOS
// status byte or a DOS error code). The Event passed has the call's fields and text filled in.
// RunProgram's own resize of the program's block (4Ah, segment PspSegment()) goes through it
// too: failing it makes the start-up report the lack of memory.
void SetFault(std::function<int(const Event&)> fault);
// Called after every event is logged (e.g. to press Ctrl-Break at a chosen moment).
void SetHook(std::function<void(const Event&)> hook);

// A check that a real PC would punish failed, the descriptions in order: 05h with a table whose
// sectors per track differ from the count or whose size code differs from an ID's; 03h/04h with
// a table of fewer sectors per track than the count or of another size code than the sectors';
// 03h/05h with a buffer across a 64 KiB boundary (failed with 09h); 03h to an unformatted track
// or to a sector the format did not make; 00h/08h/15h/17h/18h while vector 1Eh is not the
// system's table, or after the system's table was overwritten; a far access that wraps past
// offset FFFFh of its segment or runs beyond FFFF:FFFF.
const std::vector<std::string>& Violations();

// ---- Running the program ------------------------------------------------------------------

constexpr int kHalted = -1;   // the program waited for a key that never came
// Zero-fills the program's state, as its start-up code does before the main sequence.
void ClearProgramState();
// Runs the program as DOS would: the start-up (version check, memory, zero-filled state) and the
// main sequence. Returns its exit code, or kHalted.
int RunProgram();
// Runs any routine of the program with the same guard: its result, or kHalted when it waited
// for a key that never came (or ran away).
int RunRoutine(const std::function<int()>& routine);

// Where DOS put the program: its PSP and its data area (the segment of NearToFar addresses).
u16 PspSegment();
u16 DataSegment();
size_t KeysLeft();  // keys of SetKeys not yet read

}  // namespace sim
