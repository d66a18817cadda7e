// cipher.cpp — the stream cipher of protected images: the CipherKey and Unscramble.
#include "image/image.h"

// Written here only: the header starts it, the password completes it, each load of the stream
// carries it on.
u16 CipherKey STATE;

void StartCipher(u16 key) { CipherKey = key; }
void CompleteKey(u16 reverseHash) { CipherKey ^= reverseHash; }

// One stored byte b under a control byte: each set bit of control applies one step, from
// bit 7 down. All steps are one-to-one on bytes, so the maker can invert them.
static u8 Decipher(u8 b, u8 control, u8 high) {
    u8 x = b;
    if (control & 0x80) x = (u8)-x;
    if (control & 0x40) x = (u8)~x;
    if (control & 0x20) x = (u8)(x << 4 | x >> 4);
    if (control & 0x10) x = (u8)(x - 2 * high);
    if (control & 0x08) x = (u8)(x - high);
    if (control & 0x04) x = (u8)(x >> 2 | x << 6);
    if (control & 0x02) x = (u8)(x >> 1 | x << 7);
    if (control & 0x01) x = (u8)(x ^ high);
    return x;
}

// A state of 0 means "not enciphered" at every call, not only at the start of a stream: a
// protected stream whose state reaches 0 at the end of a load is taken as stored from there
// on. Images already made rely on exactly this rule, so it must not be "fixed".
u16 Unscramble(u8* buffer, u16 count) {
    u16 key = CipherKey;
    if (!key) return 0;
    u8 high = (u8)(key >> 8);
    u8 control = (u8)key;
    for (; count; count--, buffer++) {
        u8 b = *buffer;
        *buffer = Decipher(b, control, high);
        control = b;  // the next byte runs under this byte as stored
    }
    return (u16)(high << 8 | control);
}

void UnscrambleLoad(FarPtr buffer, u16 count) {
    u16 key = CipherKey;
    if (!key) return;
    u8 high = (u8)(key >> 8);
    u8 control = (u8)key;
    FarSelect(buffer.seg);
    for (u16 off = buffer.off; count; count--, off++) {
        u8 b = FarPeek(off);
        FarPoke(off, Decipher(b, control, high));
        control = b;
    }
    CipherKey = (u16)(high << 8 | control);
}
