// writedisk.cpp — the main loop: the start prompt, then every track of the diskette decoded,
// checked, formatted, written and verified, with the volume locked and the progress shown.
#include "console/console.h"
#include "diskette/diskette.h"
#include "image/image.h"

static const char ProgressTemplate[] = "\r000 percent";

// Both halves of the lock: level 0 first, then the lock for formatting. A DOS that does not
// know the call refuses the first, and we write without a lock.
void LockVolume(u8 letter) {
    u8 drive = (u8)(letter - 'A');
    if (DosLockVolume(drive, 0) == 0) DosLockVolume(drive, 4);
}

void UnlockVolume(u8 letter) {
    u8 drive = (u8)(letter - 'A');
    if (DosUnlockVolume(drive) == 0) DosUnlockVolume(drive);
}

static void ShowProgress(u8 cylinder) {
    char text[sizeof ProgressTemplate];
    for (u8 i = 0; i < sizeof text; ++i) text[i] = ProgressTemplate[i];
    text[1] = text[2] = ' ';
    u16 value = (u16)(cylinder * 100 / Header.cylindersToFormat);
    u8 place = 3;
    do {
        text[place--] = (char)('0' + value % 10);
        value /= 10;
    } while (value);
    PrintString(text);
}

// Waits for Enter (0) or Esc (-1); every other key is ignored. Type-ahead is dropped before
// every key, so nothing typed earlier can start the run. An extended key comes as 0 and then
// its scan code, which is read at once, without a flush, and ignored: a scan code that happens
// to equal 13 or 27 (Alt+] gives 0, 1Bh) must not pass for Enter or Esc.
static i16 AwaitStart() {
    for (;;) {
        u8 key = DosFlushGetKey();
        if (key == 13) return 0;
        if (key == 27) return -1;
        if (key == 0) DosGetKey();
    }
}

u8 WriteDisk() {
    PrintMessage(MSG_INSERT_1);
    PrintString(DensityNames[Header.density]);
    PrintMessage(MSG_INSERT_2);
    MessageBuffer[0] = (char)ChosenLetter;
    MessageBuffer[1] = ':';
    MessageBuffer[2] = 0;
    PrintString(MessageBuffer);
    PrintMessage(MSG_INSERT_3);
    if (AwaitStart() != 0) {
        PrintMessage(MSG_CANCELLED);
        return EXIT_NOT_DONE;
    }

    InitDecoder();
    PrepareDrive();
    PrintMessage(MSG_SEPARATOR);
    LockVolume(ChosenLetter);

    u8 result = EXIT_NOT_DONE;
    const FarPtr track = {0, WorkSegment};
    u8 cylinder = 0, head = 0;
    while (!BreakFlag) {
        FarPtr data = {0, 0};
        if (cylinder < Header.cylindersWithData) {
            if (ReadTrack() != TRACK_SOUND) {
                PrintMessage(MSG_BAD_IMAGE);
                result = EXIT_BAD_IMAGE;
                break;
            }
            data = track;
        }
        u8 attempts = TRACK_ATTEMPTS;
        while (WriteTrack(cylinder, head, data) != 0 && --attempts) {
        }
        if (!attempts) {
            PrintMessage(MSG_WRITE_FAILED);
            break;
        }
        if (++head != Header.heads) continue;
        head = 0;
        ++cylinder;
        ShowProgress(cylinder);
        if (cylinder == Header.cylindersToFormat) {
            PrintMessage(MSG_DONE);
            result = EXIT_OK;
            break;
        }
    }
    UnlockVolume(ChosenLetter);
    return result;
}
