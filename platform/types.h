// types.h — the words every room of the program shares: the integer types, the exit codes, the
// Ctrl-Break flag, the drive types and densities.
//
// It sits at the bottom, beside the platform interface, because the platform needs these words
// too: its Ctrl-Break handler sets BreakFlag, its start-up ends with an ExitCode, and the virtual
// PC's drives are described by DriveType and Density. A header any higher would make the platform
// reach up into a room above it.
#pragma once

#include <stddef.h>
#include <stdint.h>

typedef uint8_t u8;
typedef int8_t i8;
typedef uint16_t u16;
typedef int16_t i16;
typedef uint32_t u32;
typedef int32_t i32;

enum ExitCode : u8 {
    EXIT_OK = 0,            // every track formatted, written and verified
    EXIT_BAD_IMAGE = 1,     // no usable image, or a track record that cannot be read or checked
    EXIT_NOT_DONE = 2,      // cancelled, or a track failed all its attempts
    EXIT_NO_MEMORY = 3,     // DmaBuffer or WorkSegment not allocated
    EXIT_NO_DRIVE = 4,      // no drive can take the image's drive type
    EXIT_SOURCE_DRIVE = 5,  // the only suitable drive holds the program
    EXIT_BREAK = 6,         // Ctrl-Break was pressed
};

// Set to 0xFF by the Ctrl-Break handler that DosInstallBreakHandler puts in place.
extern "C" volatile u8 BreakFlag;

enum DriveType : u8 {
    DT_NONE = 0,
    DT_360K = 1,
    DT_1200K = 2,
    DT_720K = 3,
    DT_1440K = 4,
    DT_8INCH = 5,
    DT_2880K = 6,
};
enum Density : u8 { DENSITY_LOW = 0, DENSITY_HIGH = 1, DENSITY_EXTENDED = 2 };
