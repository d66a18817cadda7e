// cleanup.cpp — the signal handlers behind cleanup.h. Everything they touch is set up before it
// is armed, so the handlers only call async-signal-safe functions (unlink, tcsetattr, raise).
#include "tool/formats/cleanup.h"

#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace {

// SIGABRT too: an abort (say, memory exhausted) must not leave the terminal without echo.
constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGABRT};

char gTemporary[4096];
volatile sig_atomic_t gTemporarySet = 0;
termios gTerminal;
volatile sig_atomic_t gTerminalSet = 0;
bool gInstalled = false;

void OnSignal(int sig) {
    if (gTemporarySet) unlink(gTemporary);
    if (gTerminalSet) tcsetattr(STDIN_FILENO, TCSANOW, &gTerminal);
    signal(sig, SIG_DFL);
    raise(sig);
}

// exit() from anywhere (no destructor runs) leaves things as tidy as a signal does.
void AtExit() {
    if (gTemporarySet) unlink(gTemporary);
    if (gTerminalSet) tcsetattr(STDIN_FILENO, TCSANOW, &gTerminal);
}

}  // namespace

void CleanUpOnSignals() {
    if (gInstalled) return;
    gInstalled = true;
    std::atexit(AtExit);
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    for (int sig : kSignals) sigaddset(&action.sa_mask, sig);  // one handler at a time
    for (int sig : kSignals) {
        struct sigaction old;
        // A signal ignored by whoever started us (nohup) stays ignored.
        if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
        sigaction(sig, &action, nullptr);
    }
}

void CleanUpTemporary(const char* path) {
    gTemporarySet = 0;
    if (!path || std::strlen(path) >= sizeof gTemporary) return;
    std::strcpy(gTemporary, path);
    gTemporarySet = 1;
}

void CleanUpTerminal(const termios* saved) {
    gTerminalSet = 0;
    if (!saved) return;
    gTerminal = *saved;
    gTerminalSet = 1;
}
