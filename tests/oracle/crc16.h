// crc16.h — the tests' CRC-16/ARC, computed bit by bit (reflected polynomial A001h, initial 0,
// no final XOR): the oracle for the program's table-driven routine, sharing no code with it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace oracle {

inline uint16_t Crc16(const uint8_t* p, size_t n) {
    uint16_t crc = 0;
    while (n--) {
        crc ^= *p++;
        for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? (uint16_t)((crc >> 1) ^ 0xA001) : (uint16_t)(crc >> 1);
    }
    return crc;
}
inline uint16_t Crc16(const std::vector<uint8_t>& bytes) { return Crc16(bytes.data(), bytes.size()); }
inline uint16_t Crc16(const std::string& s) { return Crc16((const uint8_t*)s.data(), s.size()); }

}  // namespace oracle
