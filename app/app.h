// app.h — the main sequence, the exit codes and the state it shares with the other subsystems.
#pragma once

#include "platform/platform.h"

enum ExitCode : u8 {
    EXIT_OK = 0,            // every track formatted, written and verified
    EXIT_BAD_IMAGE = 1,     // no usable image, or a track record that cannot be read or checked
    EXIT_NOT_DONE = 2,      // cancelled, or a track failed all its attempts
    EXIT_NO_MEMORY = 3,     // DmaBuffer or WorkSegment not allocated
    EXIT_NO_DRIVE = 4,      // no drive can take the image's drive type
    EXIT_SOURCE_DRIVE = 5,  // the only suitable drive holds the program
    EXIT_BREAK = 6,         // Ctrl-Break was pressed
};

extern u8 ChosenLetter;   // 'A' or 'B'
extern u8 ChosenDrive;    // BIOS drive number: ChosenLetter - 'A'
extern u8 SourceLetter;   // drive the program file was opened from, set by OpenImage
extern u16 ImageHandle;   // DOS handle of the program file

void InstallBreakHandler();
extern "C" u8 MainSequence();
