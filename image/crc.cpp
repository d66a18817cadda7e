// crc.cpp — CRC-16/ARC (reflected polynomial A001h, initial 0, no final XOR), table-driven.
#include "image/image.h"

// Built on the first call; entry 80h (A001h) is never 0 once built, so it tells whether the
// tables are ready. CrcPairTable takes two bytes a step: the CRC is linear, so after the word w
// (first byte low) x = crc ^ w gives crc = CrcTable[x >> 8] ^ CrcPairTable[x & FFh], where
// CrcPairTable[a] = (CrcTable[a] >> 8) ^ CrcTable[CrcTable[a] & FFh].
static u16 CrcTable[256] STATE;
static u16 CrcPairTable[256] STATE;

static void BuildCrcTable() {
    for (u16 i = 0; i < 256; i++) {
        u16 e = i;
        for (u8 bit = 0; bit < 8; bit++) e = (e & 1) ? (u16)((e >> 1) ^ 0xA001) : (u16)(e >> 1);
        CrcTable[i] = e;
    }
    for (u16 i = 0; i < 256; i++) {
        u16 e = CrcTable[i];
        CrcPairTable[i] = (u16)((e >> 8) ^ CrcTable[e & 0xFF]);
    }
}

static inline u16 CrcStep(u16 crc, u8 b) { return (u16)((crc >> 8) ^ CrcTable[(u8)(crc ^ b)]); }

// Two bytes a step, four a turn; the bytes that do not fill a turn go first.
static inline __attribute__((always_inline)) unsigned CrcPair(unsigned crc, const u8* p) {
    u16 w;
    __builtin_memcpy(&w, p, 2);
    unsigned x = crc ^ w;
    return CrcTable[x >> 8] ^ CrcPairTable[x & 0xFF];
}

u16 Crc16From(u16 start, const void* data, u16 count) {
    if (!CrcTable[0x80]) BuildCrcTable();
    const u8* p = (const u8*)data;
    unsigned crc = start;
    if (count & 1) crc = CrcStep((u16)crc, *p++);
    if (count & 2) crc = CrcPair(crc, p), p += 2;
    for (const u8* const end = p + (count & ~3u); p != end; p += 4)
        crc = CrcPair(CrcPair(crc, p), p + 2);
    return (u16)crc;
}

u16 Crc16(const void* data, u16 count) { return Crc16From(0, data, count); }

// A range of another segment; the offset wraps inside that segment as a real-mode address does.
// A byte a step: the tracks that the LZHUF decoder produces have their CRC taken as they are
// made, so this one serves the run-length tracks only.
u16 Crc16Far(FarPtr data, u16 count) {
    if (!CrcTable[0x80]) BuildCrcTable();
    FarSelect(data.seg);
    u16 crc = 0;
    for (u16 off = data.off; count; count--) crc = CrcStep(crc, FarPeek(off++));
    return crc;
}
