// crc16.h — the tests' CRC-16/ARC, computed bit by bit (reflected polynomial A001h, initial 0,
// no final XOR): the oracle for the program's table-driven routine, sharing no code with it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace oracle {

// One byte into the CRC, bit by bit.
inline uint16_t Crc16Step(uint16_t crc, uint8_t byte) {
    crc ^= byte;
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? (uint16_t)((crc >> 1) ^ 0xA001) : (uint16_t)(crc >> 1);
    return crc;
}
inline uint16_t Crc16(const uint8_t* p, size_t n) {
    uint16_t crc = 0;
    while (n--) crc = Crc16Step(crc, *p++);
    return crc;
}
inline uint16_t Crc16(const std::vector<uint8_t>& bytes) { return Crc16(bytes.data(), bytes.size()); }
inline uint16_t Crc16(const std::string& s) { return Crc16((const uint8_t*)s.data(), s.size()); }

// The same CRC eight bytes a step through tables made of the bitwise steps, for callers that
// check long tracks again and again (the fuzz harnesses). Table k holds what a byte does to the
// CRC when k more bytes follow it.
inline uint16_t Crc16Fast(const uint8_t* p, size_t n) {
    struct Tables {
        uint16_t entry[8][256];
        Tables() {
            for (int i = 0; i < 256; ++i) entry[0][i] = Crc16Step(0, (uint8_t)i);
            for (int k = 1; k < 8; ++k)
                for (int i = 0; i < 256; ++i)
                    entry[k][i] = (uint16_t)(entry[k - 1][i] >> 8 ^ entry[0][entry[k - 1][i] & 0xFF]);
        }
    };
    static const Tables t;
    uint16_t crc = 0;
    for (; n >= 8; n -= 8, p += 8) {
        const unsigned x = crc ^ (p[0] | p[1] << 8);
        crc = (uint16_t)(t.entry[7][x & 0xFF] ^ t.entry[6][x >> 8] ^ t.entry[5][p[2]] ^ t.entry[4][p[3]] ^
                         t.entry[3][p[4]] ^ t.entry[2][p[5]] ^ t.entry[1][p[6]] ^ t.entry[0][p[7]]);
    }
    while (n--) crc = (uint16_t)(crc >> 8 ^ t.entry[0][(crc ^ *p++) & 0xFF]);
    return crc;
}

}  // namespace oracle
