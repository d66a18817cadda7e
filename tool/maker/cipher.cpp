// cipher.cpp — the inverse steps of the stream cipher, applied in reverse order.
#include "tool/maker/cipher.h"

namespace {

// Rotates an 8-bit value left by n; the callers here pass only 1, 2 or 4, so both shifts stay
// within the byte's width.
uint8_t RotateLeft(uint8_t x, int n) { return static_cast<uint8_t>((x << n) | (x >> (8 - n))); }

}  // namespace

// Each byte goes through up to eight steps, each chosen by one bit of the control byte. The
// control byte starts as state's low byte and is then each byte's stored form. Example: state
// 0x1203 (high 0x12, bits 0 and 1) turns 0x01 into 0x13 by the XOR, then into 0x26 by the
// rotation.
uint16_t Encipher(uint8_t* buffer, size_t count, uint16_t state) {
    if (state == 0) return 0;
    const uint8_t high = static_cast<uint8_t>(state >> 8);
    uint8_t control = static_cast<uint8_t>(state);
    for (size_t i = 0; i < count; ++i) {
        uint8_t x = buffer[i];
        if (control & 0x01) x ^= high;
        if (control & 0x02) x = RotateLeft(x, 1);
        if (control & 0x04) x = RotateLeft(x, 2);
        if (control & 0x08) x = static_cast<uint8_t>(x + high);
        if (control & 0x10) x = static_cast<uint8_t>(x + 2 * high);
        if (control & 0x20) x = RotateLeft(x, 4);
        if (control & 0x40) x = static_cast<uint8_t>(~x);
        if (control & 0x80) x = static_cast<uint8_t>(-x);
        buffer[i] = x;
        control = x;  // the reader takes the next control byte from the stored form
    }
    return static_cast<uint16_t>(high << 8 | control);
}

// The last load may be shorter than loadSize, and each load starts from the state the previous one
// returned.
void EncipherStream(uint8_t* stream, size_t count, uint16_t key, size_t loadSize) {
    for (size_t at = 0; at < count; at += loadSize) {
        size_t n = count - at < loadSize ? count - at : loadSize;
        key = Encipher(stream + at, n, key);
    }
}
