// readline.cpp — the keyboard line editor: echo or asterisks, capitals, Backspace, Esc.
#include "console/console.h"

constexpr u8 KEY_EXTENDED = 0x00;
constexpr u8 KEY_BACKSPACE = 0x08;
constexpr u8 KEY_ENTER = 0x0D;
constexpr u8 KEY_ESC = 0x1B;
constexpr u8 BELL = 0x07;

i16 ReadLine(char* buffer, u16 max, u8 flags) {
    u16 count = 0;
    DosFlushKeyboard();  // keys typed before the prompt must not answer it
    for (;;) {
        u8 key = DosGetKey();
        if (key == KEY_EXTENDED) {
            DosGetKey();  // the scan code of an arrow or function key, never a key of its own
        } else if (key == KEY_ENTER) {
            buffer[count] = 0;
            return (i16)count;
        } else if (key == KEY_ESC) {
            if (count == 0) return -1;
            do EraseChar();
            while (--count);
        } else if (key == KEY_BACKSPACE) {
            if (count) {
                EraseChar();
                --count;
            }
        } else if (key >= ' ') {
            if ((flags & LINE_UPPERCASE) && key >= 'a' && key <= 'z') key -= 'a' - 'A';
            if (count + 1 >= max) {
                DosPutChar(BELL);
            } else {
                buffer[count++] = (char)key;
                DosPutChar((flags & LINE_MASKED) ? '*' : key);
            }
        }
    }
}
