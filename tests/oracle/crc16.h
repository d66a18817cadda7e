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

// The same CRC a byte at a time through a table made of the bitwise steps, for callers that
// check long tracks again and again (the fuzz harnesses).
inline uint16_t Crc16Fast(const uint8_t* p, size_t n) {
    struct Table {
        uint16_t entry[256];
        Table() {
            for (int i = 0; i < 256; ++i) entry[i] = Crc16Step(0, (uint8_t)i);
        }
    };
    static const Table table;
    uint16_t crc = 0;
    while (n--) crc = (uint16_t)(crc >> 8 ^ table.entry[(crc ^ *p++) & 0xFF]);
    return crc;
}

}  // namespace oracle
