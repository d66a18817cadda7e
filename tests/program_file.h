// program_file.h — what the test fixtures share to build a program file by hand: the bitwise
// CRC-16/ARC (the tests' own oracle, not the program's table-driven routine), the image maker's
// side of the stream cipher, and a bare MZ executable with the image behind it.
#pragma once

#include <stddef.h>

#include <vector>

#include "image/format.h"
#include "platform/platform.h"

namespace program_file {

// CRC-16/ARC computed bit by bit (reflected 0xA001, initial 0, no final XOR).
inline u16 Crc(const u8* p, size_t n) {
    u16 crc = 0;
    while (n--) {
        crc ^= *p++;
        for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? (u16)((crc >> 1) ^ 0xA001) : (u16)(crc >> 1);
    }
    return crc;
}
inline u16 Crc(const std::vector<u8>& bytes) { return Crc(bytes.data(), bytes.size()); }

// The image maker's side of the stream cipher: each deciphering step undone in reverse order,
// the stored byte being the next control byte. Key 0 (no password) leaves the bytes as they are.
inline std::vector<u8> Encipher(std::vector<u8> bytes, u16 key) {
    if (key == 0) return bytes;
    u8 high = (u8)(key >> 8), control = (u8)key;
    auto rol = [](u8 x, int n) { return (u8)((x << n) | (x >> (8 - n))); };
    for (u8& b : bytes) {
        u8 x = b;
        if (control & 0x01) x ^= high;
        if (control & 0x02) x = rol(x, 1);
        if (control & 0x04) x = rol(x, 2);
        if (control & 0x08) x = (u8)(x + high);
        if (control & 0x10) x = (u8)(x + 2 * high);
        if (control & 0x20) x = rol(x, 4);
        if (control & 0x40) x = (u8)~x;
        if (control & 0x80) x = (u8)-x;
        b = control = x;
    }
    return bytes;
}

// An MZ executable whose header's page counts (pages of 512 bytes, bytes in the last one; 0 for
// a full last page) put the image at the offset they give: the header, `fill` up to there, then
// the image.
inline std::vector<u8> MzWithImage(u16 pages, u16 last, const std::vector<u8>& image, u8 fill = 0x90) {
    u32 at = MzImageOffset(pages, last);
    const u8 header[6] = {'M', 'Z', (u8)last, (u8)(last >> 8), (u8)pages, (u8)(pages >> 8)};
    std::vector<u8> f(at + image.size(), fill);
    for (size_t i = 0; i < sizeof header && i < at; ++i) f[i] = header[i];
    for (size_t i = 0; i < image.size(); ++i) f[at + i] = image[i];
    return f;
}

}  // namespace program_file
