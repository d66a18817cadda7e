// main.cpp — the main sequence: from the title line to the last track, every outcome one exit code.
#include "app/app.h"
#include "console/console.h"
#include "diskette/diskette.h"
#include "image/image.h"

STATE volatile u8 BreakFlag;

constexpr u16 WORK_SEGMENT_PARAGRAPHS = 4096;  // 64 KiB

static_assert(int(MSG_BAD_IMAGE) == int(EXIT_BAD_IMAGE) && int(MSG_CANCELLED) == int(EXIT_NOT_DONE) &&
                  int(MSG_NO_MEMORY) == int(EXIT_NO_MEMORY) &&
                  int(MSG_SOURCE_DRIVE) == int(EXIT_SOURCE_DRIVE),
              "an early end prints the message numbered as its exit code");

// The comment's buffer lives only while it is shown: the track loop needs the stack.
static void ShowImage() {
    char comment[COMMENT_MAX + 1];
    ShowImageInfo(Header.creationTime, Header.creationDate, comment, ReadComment(comment));
}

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

    ShowImage();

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
