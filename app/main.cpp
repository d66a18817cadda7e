// main.cpp — the main sequence: from the title line to the last track, every outcome one exit code.
#include "app/app.h"
#include "console/console.h"
#include "diskette/diskette.h"
#include "image/image.h"

STATE volatile u8 BreakFlag;
STATE u8 ChosenLetter;
STATE u8 ChosenDrive;
STATE u8 SourceLetter;
STATE u16 ImageHandle;

constexpr u16 WORK_SEGMENT_PARAGRAPHS = 4096;  // 64 KiB

void InstallBreakHandler() {
    BreakFlag = 0;
    DosInstallBreakHandler();
}

// Every failing step prints its message(s) and gives its exit code; Ctrl-Break is settled by
// the caller, at the one common end.
static u8 RunSequence() {
    InstallBreakHandler();
    PrintMessage(MSG_TITLE);
    PrintString(CopyrightLine);

    i16 handle = OpenImage();
    if (handle < 0) {
        PrintMessage(MSG_BAD_IMAGE);
        return EXIT_BAD_IMAGE;
    }
    ImageHandle = (u16)handle;
    if (ReadHeader() != 0) {
        PrintMessage(MSG_BAD_IMAGE);
        return EXIT_BAD_IMAGE;
    }

    ShowImageInfo();

    if (CheckPassword() < 0) {
        PrintMessage(MSG_CANCELLED);
        return EXIT_NOT_DONE;
    }

    if (AllocDmaBuffer() != 0) {
        PrintMessage(MSG_NO_MEMORY);
        return EXIT_NO_MEMORY;
    }

    // The first search tells "no drive at all" apart from "only the drive holding the program".
    u8 type = Header.driveType;
    if (!SelectDrive(type, 0)) {
        PrintMessage(MSG_NO_DRIVE);
        // ReadHeader refuses a type byte outside 1..6, so the name is always there.
        PrintString(DriveTypeNames[type - 1]);
        PrintMessage(MSG_NO_DRIVE_END);
        return EXIT_NO_DRIVE;
    }
    u8 letter = SelectDrive(type, SourceLetter);
    if (!letter) {
        PrintMessage(MSG_SOURCE_DRIVE);
        return EXIT_SOURCE_DRIVE;
    }
    ChosenLetter = letter;
    ChosenDrive = letter - 'A';

    u16 segment;
    if (DosAllocate(WORK_SEGMENT_PARAGRAPHS, &segment) != 0) {
        PrintMessage(MSG_NO_MEMORY);
        return EXIT_NO_MEMORY;
    }
    LayOutWorkSegment(segment);

    return WriteDisk();
}

extern "C" u8 MainSequence() {
    u8 result = RunSequence();
    if (BreakFlag) result = EXIT_BREAK;
    return result;
}
