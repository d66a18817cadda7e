// password_prompt.cpp — asking for the password on the terminal.
#include "tool/maker/password_prompt.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstring>

namespace {

int gTerminal = -1;
termios gSaved;

// An interrupt while the echo is off must not leave the terminal silent.
void RestoreAndDie(int signal) {
    tcsetattr(gTerminal, TCSAFLUSH, &gSaved);
    ::signal(signal, SIG_DFL);
    raise(signal);
}

void Say(const char* text) {
    ssize_t ignored = write(gTerminal, text, std::strlen(text));
    (void)ignored;
}

// One line from the terminal; a line longer than the buffer keeps its first bytes and the
// count of all, so that "too long" is still told. False at the end of input or on an error.
bool ReadLine(char* buffer, size_t capacity, size_t& length) {
    length = 0;
    for (;;) {
        char c;
        ssize_t n = read(gTerminal, &c, 1);
        if (n <= 0) return false;
        if (c == '\n' || c == '\r') return true;
        if (length < capacity) buffer[length] = c;
        ++length;
    }
}

}  // namespace

bool AskPassword(Password& password, std::string& why) {
    gTerminal = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (gTerminal < 0 || tcgetattr(gTerminal, &gSaved) != 0) {
        if (gTerminal >= 0) close(gTerminal);
        gTerminal = -1;
        why = "--password asks on a terminal, and there is none; use --password-file";
        return false;
    }
    termios quiet = gSaved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    quiet.c_lflag |= ECHONL | ICANON;
    auto oldInt = signal(SIGINT, RestoreAndDie), oldTerm = signal(SIGTERM, RestoreAndDie),
         oldHup = signal(SIGHUP, RestoreAndDie);
    tcsetattr(gTerminal, TCSAFLUSH, &quiet);

    char first[64], second[64];
    size_t firstLength = 0, secondLength = 0;
    Say("Password: ");
    bool ok = ReadLine(first, sizeof first, firstLength);
    if (ok) {
        Say("Again: ");
        ok = ReadLine(second, sizeof second, secondLength);
    }
    tcsetattr(gTerminal, TCSAFLUSH, &gSaved);
    signal(SIGINT, oldInt);
    signal(SIGTERM, oldTerm);
    signal(SIGHUP, oldHup);
    close(gTerminal);
    gTerminal = -1;

    if (!ok) {
        why = "no password was typed";
    } else if (firstLength != secondLength ||
               std::memcmp(first, second, std::min(firstLength, sizeof first)) != 0) {
        why = "the two passwords typed differ";
        ok = false;
    } else {
        // A line cut at the buffer is still far over the longest password, so Set refuses it.
        ok = password.Set(first, std::min(firstLength, sizeof first), why);
    }
    explicit_bzero(first, sizeof first);
    explicit_bzero(second, sizeof second);
    return ok;
}
