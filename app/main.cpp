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

static_assert((int)MSG_BAD_IMAGE == EXIT_BAD_IMAGE && (int)MSG_CANCELLED == EXIT_NOT_DONE &&
                  (int)MSG_NO_MEMORY == EXIT_NO_MEMORY && (int)MSG_SOURCE_DRIVE == EXIT_SOURCE_DRIVE,
              "an early end prints the message numbered as its exit code");

void InstallBreakHandler() {
    BreakFlag = 0;
    DosInstallBreakHandler();
}

// Every failing step ends with its exit code and the one message of that code; Ctrl-Break is
// settled by the caller, at the one common end.
static u8 RunSequence() {
    u8 result;
    i16 handle;
    u8 type;
    u8 letter;
    u16 segment;

    InstallBreakHandler();
    PrintMessage(MSG_TITLE);
    PrintString(CopyrightLine);

    result = EXIT_BAD_IMAGE;
    handle = OpenImage();
    if (handle < 0) goto fail;
    ImageHandle = (u16)handle;
    if (ReadHeader() != 0) goto fail;

    ShowImageInfo();

    result = EXIT_NOT_DONE;
    if (CheckPassword() < 0) goto fail;

    result = EXIT_NO_MEMORY;
    if (AllocDmaBuffer() != 0) goto fail;

    // The first search tells "no drive at all" apart from "only the drive holding the program".
    type = Header.driveType;
    if (!SelectDrive(type, 0)) {
        PrintMessage(MSG_NO_DRIVE);
        // ReadHeader refuses a type byte outside 1..6, so the name is always there.
        PrintString(DriveTypeNames[type - 1]);
        PrintMessage(MSG_NO_DRIVE_END);
        return EXIT_NO_DRIVE;
    }
    result = EXIT_SOURCE_DRIVE;
    letter = SelectDrive(type, SourceLetter);
    if (!letter) goto fail;
    ChosenLetter = letter;
    ChosenDrive = letter - 'A';

    result = EXIT_NO_MEMORY;
    if (DosAllocate(WORK_SEGMENT_PARAGRAPHS, &segment) != 0) goto fail;
    LayOutWorkSegment(segment);

    return WriteDisk();

fail:
    PrintMessage((MessageId)result);
    return result;
}

extern "C" u8 MainSequence() {
    u8 result = RunSequence();
    if (BreakFlag) result = EXIT_BREAK;
    return result;
}
