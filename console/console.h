// console.h — the stored messages, console output, keyboard line input, the information display.
#pragma once

#include "platform/platform.h"

// The messages that end the main sequence early share their numbers with their exit codes
// (EXIT_BAD_IMAGE 1 to EXIT_SOURCE_DRIVE 5), so that one tail prints any of them.
enum MessageId : u8 {
    MSG_TITLE,
    MSG_BAD_IMAGE,
    MSG_CANCELLED,
    MSG_NO_MEMORY,
    MSG_NO_DRIVE,
    MSG_SOURCE_DRIVE,
    MSG_NO_DRIVE_END,
    MSG_CREATED,
    MSG_SEPARATOR,
    MSG_COMMENT_INDENT,
    MSG_NEWLINE,
    MSG_PASSWORD,
    MSG_BAD_PASSWORD,
    MSG_INSERT_1,
    MSG_INSERT_2,
    MSG_INSERT_3,
    MSG_DONE,
    MSG_WRITE_FAILED,
    MESSAGE_COUNT
};

constexpr u16 MESSAGE_BUFFER_SIZE = 129;  // 128 characters and the closing NUL
extern char MessageBuffer[MESSAGE_BUFFER_SIZE];
extern const char CopyrightLine[];

void PrintString(const char* text);
void PrintMessage(MessageId id);
void EraseChar();

// The scrambled store: the entries one after another in MessageId order, each a chained XOR of
// its text that starts from MessageSeed.
constexpr u8 MessageSeed = 0xA7;
extern const u8* const MessageStore;
// Descrambles and expands the stored entry into MessageBuffer; returns the next entry.
const u8* ExpandMessage(const u8* stored);

// Line input flags.
constexpr u8 LINE_UPPERCASE = 1;
constexpr u8 LINE_MASKED = 2;
i16 ReadLine(char* buffer, u16 max, u8 flags);

extern const char MonthNames[];  // 13 entries of 3 characters, entry 0 three spaces
// The date line, then the comment handed in (`length` bytes, lines ended by NUL, control bytes
// masked in place); a length of -1 stands for a damaged comment, shown not at all.
void ShowImageInfo(u16 time, u16 date, char* comment, i16 length);
// Control bytes of a comment other than tab and NUL become CONTROL_PLACEHOLDER, in place.
constexpr char CONTROL_PLACEHOLDER = '?';
void MaskControlBytes(char* text, u16 count);
void FormatImageDate(u16 time, u16 date, char* out);
