// run.cpp — starting the program on the virtual PC as DOS and its start-up code would.
#include <cstring>

#include "platform/sim/internal.h"

// The program's zero-filled state, gathered by the linker; weak, so that a program without
// state links too.
extern "C" __attribute__((weak)) u8 __start_selfdisk_state[];
extern "C" __attribute__((weak)) u8 __stop_selfdisk_state[];

namespace sim {

void ClearProgramState() {
    if (__start_selfdisk_state && __stop_selfdisk_state)
        std::memset(__start_selfdisk_state, 0, __stop_selfdisk_state - __start_selfdisk_state);
}

namespace {
constexpr u16 kVersionNeeded = 0x031E;                  // DOS 3.30
constexpr u16 kProgramParagraphs = 0x10 + 0x1000;       // PSP and the 64 KiB data area

// 09h: the text up to its '$'.
void PrintDollarText(const char* text) {
    const char* end = std::strchr(text, '$');
    AddConsoleWrite(0x09, std::string(text, end));
}
}  // namespace

int RunRoutine(const std::function<int()>& routine) {
    if (!M) Reset();
    M->keyboardCalls = 0;
    M->events = 0;
    try {
        return routine();
    } catch (Halt&) {
        return kHalted;
    }
}

int RunProgram() {
    return RunRoutine([]() -> int {
        // A refusal ends with an exit code (4Ch) from DOS 2.0 on; DOS 1.x knows none (INT 20h).
        const u16 version = DosVersion();
        if (version < kVersionNeeded) {
            PrintDollarText("\r\nRequires at least DOS 3.3\r\n$");
            return version >= 0x0200 ? EXIT_NOT_DONE : EXIT_OK;
        }
        if (DosResize(kPspSegment, kProgramParagraphs) != 0) {
            PrintDollarText("\r\nNot enough memory to execute.\r\n$");
            return EXIT_NO_MEMORY;
        }
        M->breakHandlerInstalled = false;
        ClearProgramState();
        return MainSequence();
    });
}

}  // namespace sim
