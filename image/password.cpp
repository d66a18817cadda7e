// password.cpp — asks for the password, checks it against the header and completes the key.
#include "console/console.h"
#include "image/image.h"

constexpr u16 PASSWORD_ROOM = 20;  // 19 characters and the NUL

// Zeroes the typed password; the barrier keeps the compiler from dropping a store to memory
// that is never read again.
static void Wipe(u8* buffer) {
    for (u8 i = 0; i < PASSWORD_ROOM; ++i) buffer[i] = 0;
    asm volatile("" : : "r"(buffer) : "memory");
}

u16 ForwardHash(const u8* password, u16 count) {
    u16 hash = 0;
    for (u16 i = 0; i < count; ++i) hash = (u16)((hash << 1) ^ password[i]);
    return hash;
}

u16 ReverseHash(const u8* password, u16 count) {
    u16 hash = 0;
    for (u16 i = count; i-- > 0;) hash = (u16)(((u16)~hash << 1) ^ password[i]);
    return hash;
}

i16 CheckPassword() {
    if (CipherKey == 0) return 0;  // no password: no prompt, no output

    u8 password[PASSWORD_ROOM];
    for (;;) {
        PrintMessage(MSG_PASSWORD);
        i16 n = ReadLine((char*)password, PASSWORD_ROOM, LINE_UPPERCASE | LINE_MASKED);
        if (n < 0) {
            Wipe(password);  // characters taken back with Esc are still in the buffer
            return -1;
        }
        // An empty entry has the CRC 0, which no password has, so it fails here.
        bool right = Crc16(password, (u16)n) == Header.passwordCrc;
        u16 forward = ForwardHash(password, (u16)n);
        u16 reverse = ReverseHash(password, (u16)n);
        Wipe(password);
        if (right && forward == Header.passwordHash) {
            CompleteKey(reverse);
            PrintMessage(MSG_NEWLINE);
            return 0;
        }
        PrintMessage(MSG_BAD_PASSWORD);
    }
}
