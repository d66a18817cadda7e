// output.cpp — plain text output, the shared text buffer and the copyright line.
#include "console/console.h"

STATE char MessageBuffer[MESSAGE_BUFFER_SIZE];

const char CopyrightLine[] __attribute__((aligned(1))) = "Copyright (C) 2026 the selfdisk authors\r\n";

void PrintString(const char* text) {
    u16 length = 0;
    while (text[length]) ++length;
    DosWrite(text, length);
}

void EraseChar() {
    DosPutChar('\b');
    DosPutChar(' ');
    DosPutChar('\b');
}
