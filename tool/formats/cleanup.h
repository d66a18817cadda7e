// cleanup.h — what an interrupted command must not leave behind: its temporary output file and
// a terminal without echo. SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGABRT and exit() remove the one
// and restore the other; a signal then ends the process as it would have ended without them.
#pragma once

#include <termios.h>

// Installs the handlers once; later calls do nothing.
void CleanUpOnSignals();

// The temporary file a signal removes; nullptr when there is none (any more).
void CleanUpTemporary(const char* path);

// The terminal settings a signal restores on standard input; nullptr when the terminal is as
// it was.
void CleanUpTerminal(const termios* saved);
