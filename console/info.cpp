// info.cpp — what the user sees before anything is asked: the image's date and its comment.
#include "console/console.h"

const char MonthNames[] __attribute__((aligned(1))) = "   JanFebMarAprMayJunJulAugSepOctNovDec";

constexpr u8 MONTH_NAME_LENGTH = 3;
constexpr u8 LAST_MONTH = 12;

// Writes value as exactly `digits` decimal digits (leading zeros); returns the end.
static char* PutDecimal(char* out, u16 value, u8 digits) {
    out += digits;
    char* p = out;
    do {
        *--p = (char)('0' + value % 10);
        value /= 10;
    } while (--digits);
    return out;
}

void FormatImageDate(u16 time, u16 date, char* out) {
    u8 month = (date >> 5) & 0x0F;
    // A DOS date never holds months 13 to 15; they show like month 0, as three spaces.
    if (month > LAST_MONTH) month = 0;
    const char* name = MonthNames + month * MONTH_NAME_LENGTH;
    for (u8 i = 0; i < MONTH_NAME_LENGTH; ++i) *out++ = name[i];
    *out++ = ' ';
    u8 day = date & 0x1F;
    out = PutDecimal(out, day, day >= 10 ? 2 : 1);
    *out++ = ',';
    *out++ = ' ';
    out = PutDecimal(out, 1980 + (date >> 9), 4);
    *out++ = ' ';
    *out++ = ' ';
    out = PutDecimal(out, time >> 11, 2);
    *out++ = ':';
    out = PutDecimal(out, (time >> 5) & 0x3F, 2);
    *out++ = ':';
    out = PutDecimal(out, (time & 0x1F) * 2, 2);
    *out = 0;
}

// The comment comes from whoever made the image: a control byte in it could move the cursor,
// clear the screen or, through ANSI.SYS or a host terminal, start an escape sequence. Each one
// but tab is shown as '?', a byte every code page and terminal draws the same, so the program
// and the host tool show the same line. NUL stays: it ends the line.
void MaskControlBytes(char* text, u16 count) {
    for (; count; --count, ++text)
        if ((u8)*text < ' ' && *text && *text != '\t') *text = CONTROL_PLACEHOLDER;
}

void ShowImageInfo(u16 time, u16 date, char* comment, i16 length) {
    PrintMessage(MSG_CREATED);
    FormatImageDate(time, date, MessageBuffer);
    PrintString(MessageBuffer);
    PrintMessage(MSG_SEPARATOR);

    // A damaged comment is not shown at all, and the line is left open.
    if (length < 0) return;
    u16 remaining = (u16)length;
    MaskControlBytes(comment, remaining);
    const char* line = comment;
    while (remaining) {
        PrintMessage(MSG_COMMENT_INDENT);
        PrintString(line);
        PrintMessage(MSG_NEWLINE);
        while (remaining) {
            --remaining;
            if (*line++ == 0) break;
        }
    }
    PrintMessage(MSG_NEWLINE);
}
