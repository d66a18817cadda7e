// internal.h — the virtual PC's own state, shared by its source files and by nothing else.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "platform/sim/sim.h"
#include "platform/sim/track_capacity.h"

namespace sim {

// The run ends here: the program waits for a key that never comes, or it has gone on for longer
// than any real run could (a loop that never ends).
struct Halt {};

// Conventional memory map of the machine.
constexpr u16 kEnvironmentSegment = 0x0900;  // environment block, up to 4 KiB
constexpr u16 kPspSegment = 0x0A00;          // program segment prefix
constexpr u16 kDataSegment = 0x0A10;         // the program's 64 KiB data area (CS = DS = SS)
constexpr u16 kFirstFreeSegment = 0x1A11;    // behind the data area and its arena header
constexpr u16 kMemoryTop = 0xA000;           // end of conventional memory
constexpr u16 kRomSegment = 0xF000;
constexpr u16 kParamTableOffset = 0xEFC7;    // where PC BIOSes keep the diskette table
constexpr u16 kBreakHandlerOffset = 0x0100;  // the program's INT 23h handler, CS:0100
constexpr u16 kDosBreakOffset = 0x0200;      // DOS's own INT 23h handler (in its segment)
constexpr u16 kDosSegment = 0x0070;
constexpr u16 kDataSlotFirst = 0x0100;       // host objects get 256-byte slots from here on
constexpr int kDataSlots = 255;
constexpr u32 kMemorySize = 0x110000;        // 1 MiB + 64 KiB (FFFF:FFFF is reachable)

// A program object (a host variable) given a far address in the data segment.
struct DataSlot {
    const u8* host = nullptr;
};

struct OpenFile {
    std::vector<u8> bytes;
    u32 position = 0;
    bool open = false;
};

struct Block {
    u16 segment;
    u32 paragraphs;
};

struct DriveState {
    u8 type = 0;
    Diskette diskette;
    u8 mediaMaxCylinder = 0, mediaSectors = 0;  // set by 18h (0 = not set)
    u8 dasdType = 0;                             // set by 17h
    int density = -1;  // the density the last 18h or 17h set up for formats; -1: the drive's own
    bool geometryGiven = false;                  // 08h answers the pair below, not the type's
    u8 maxSector = 0, maxCylinder = 0;
};

struct Machine {
    std::vector<u8> memory;  // kMemorySize bytes, handed from machine to machine by Reset
    DataSlot slots[kDataSlots];
    int nextSlot = 0;

    u8 dosMajor = 5, dosMinor = 0;
    u8 currentDrive = 2;
    std::string programPath = "C:\\SELFDISK.EXE";
    std::string programHost;
    bool programInMemory = false;     // the program file's bytes given, not a host file
    std::vector<u8> programBytes;
    // The environment strings ahead of the path, each with its NUL; empty for no strings.
    std::string environment = std::string("COMSPEC=C:\\COMMAND.COM\0PATH=C:\\DOS\0PROMPT=$P$G\0", 47);
    std::vector<OpenFile> files;  // index = handle - kFirstHandle
    u16 nextAllocation = kFirstFreeSegment;
    u32 freeParagraphs = kMemoryTop - kFirstFreeSegment;
    std::vector<Block> blocks;
    bool breakHandlerInstalled = false;

    std::vector<int> keys;
    size_t nextKey = 0;
    std::vector<int> typeAhead;
    std::function<int()> keySource;
    long keyboardCalls = 0;

    std::vector<ConsoleWrite> console;
    bool echo = false;

    DriveState drives[2];

    std::vector<Event> log;
    long events = 0;
    std::function<int(const Event&)> fault;
    std::function<void(const Event&)> hook;
    bool inHook = false;
    std::vector<std::string> violations;
};

extern Machine* M;
constexpr u16 kFirstHandle = 5;
// Guards that keep a run from going on forever.
constexpr long kMaxKeyboardCalls = 100000;
constexpr long kMaxEvents = 200000;  // a whole 2.88M diskette takes a few thousand

// Asks the fault hook about a call; 0 = go on, else the status it fails with.
int FaultFor(const Event& e);
// Completes e (status, text with the status appended), logs it and calls the hook.
void Record(Event e);
void Violation(const std::string& what);
std::string Hex2(unsigned v);  // "1Eh"-style two-digit hex without the h
std::string FarText(FarPtr p);

// Byte access at a linear address that honours the data slots (host objects in far memory).
void ReadLinear(u32 linear, void* dst, u32 count);
void WriteLinear(u32 linear, const void* src, u32 count);
FarPtr Vector(u8 number);
void SetVector(u8 number, FarPtr p);
// A far range that wraps past offset FFFFh of its segment is a fault of the program.
void CheckFarRange(FarPtr p, u32 count, const char* what);

void ResetDos();
void ResetBios();
// Keeps the sector buffers of a machine about to be thrown away for the formats of the next.
void RecycleDiskettes(Machine& machine);
void AddConsoleWrite(u8 function, const std::string& text);

}  // namespace sim
