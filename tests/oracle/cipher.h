// cipher.h — the stream cipher written apart from the program and from the tool: the image
// maker's side (each deciphering step undone in reverse order, the stored byte being the next
// control byte), the reader's side, and the password's hashes that give the key.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "crc16.h"

namespace oracle {

// Enciphers n bytes in place from state; returns the state the reader reaches after them. A
// state of 0 leaves the bytes as they are.
inline uint16_t EncipherLoad(uint8_t* p, size_t n, uint16_t state) {
    if (state == 0) return 0;
    const uint8_t high = (uint8_t)(state >> 8);
    uint8_t control = (uint8_t)state;
    auto rol = [](uint8_t x, int k) { return (uint8_t)((x << k) | (x >> (8 - k))); };
    for (size_t i = 0; i < n; ++i) {
        uint8_t x = p[i];
        if (control & 0x01) x ^= high;
        if (control & 0x02) x = rol(x, 1);
        if (control & 0x04) x = rol(x, 2);
        if (control & 0x08) x = (uint8_t)(x + high);
        if (control & 0x10) x = (uint8_t)(x + 2 * high);
        if (control & 0x20) x = rol(x, 4);
        if (control & 0x40) x = (uint8_t)~x;
        if (control & 0x80) x = (uint8_t)-x;
        p[i] = control = x;
    }
    return (uint16_t)(high << 8 | control);
}

// The reader's side, each step in the order the reader takes it, for checks that must read a
// stored stream without the program: deciphers n bytes in place from state; returns the state
// after them (the stored byte being the next control byte).
inline uint16_t DecipherLoad(uint8_t* p, size_t n, uint16_t state) {
    if (state == 0) return 0;
    const uint8_t high = (uint8_t)(state >> 8);
    uint8_t control = (uint8_t)state;
    auto ror = [](uint8_t x, int k) { return (uint8_t)((x >> k) | (x << (8 - k))); };
    for (size_t i = 0; i < n; ++i) {
        const uint8_t stored = p[i];
        uint8_t x = stored;
        if (control & 0x80) x = (uint8_t)-x;
        if (control & 0x40) x = (uint8_t)~x;
        if (control & 0x20) x = ror(x, 4);
        if (control & 0x10) x = (uint8_t)(x - 2 * high);
        if (control & 0x08) x = (uint8_t)(x - high);
        if (control & 0x04) x = ror(x, 2);
        if (control & 0x02) x = ror(x, 1);
        if (control & 0x01) x ^= high;
        p[i] = x;
        control = stored;
    }
    return (uint16_t)(high << 8 | control);
}

// The bytes enciphered as one load from key.
inline std::vector<uint8_t> Encipher(std::vector<uint8_t> bytes, uint16_t key) {
    EncipherLoad(bytes.data(), bytes.size(), key);
    return bytes;
}

// A track stream enciphered load by load, as the reader takes it: a state of 0 at the start of
// a load leaves that load, and so every later one, as stored.
inline void EncipherStream(std::vector<uint8_t>& s, uint16_t key, size_t load) {
    for (size_t at = 0; at < s.size(); at += load)
        key = EncipherLoad(s.data() + at, std::min(load, s.size() - at), key);
}

inline void DecipherStream(std::vector<uint8_t>& s, uint16_t key, size_t load) {
    for (size_t at = 0; at < s.size(); at += load)
        key = DecipherLoad(s.data() + at, std::min(load, s.size() - at), key);
}

// The password's hashes, over its bytes as typed (upper case): the forward one goes into the
// header, the reverse one completes the key.
inline uint16_t ForwardHash(const std::string& p) {
    uint16_t h = 0;
    for (unsigned char c : p) h = (uint16_t)((h << 1) ^ c);
    return h;
}
inline uint16_t ReverseHash(const std::string& p) {
    uint16_t h = 0;
    for (size_t i = p.size(); i-- > 0;) h = (uint16_t)(((uint16_t)~h << 1) ^ (unsigned char)p[i]);
    return h;
}
inline uint16_t StreamKey(const std::string& p) { return (uint16_t)(Crc16(p) ^ ReverseHash(p)); }

}  // namespace oracle
