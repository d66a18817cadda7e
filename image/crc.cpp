// crc.cpp — CRC-16/ARC (reflected polynomial A001h, initial 0, no final XOR), table-driven.
#include "image/image.h"

// Built on the first call; entry 80h (A001h) is never 0 once built, so it tells whether the
// table is ready.
static u16 CrcTable[256] STATE;

static void BuildCrcTable() {
    for (u16 i = 0; i < 256; i++) {
        u16 e = i;
        for (u8 bit = 0; bit < 8; bit++) e = (e & 1) ? (u16)((e >> 1) ^ 0xA001) : (u16)(e >> 1);
        CrcTable[i] = e;
    }
}

static inline u16 CrcStep(u16 crc, u8 b) { return (u16)((crc >> 8) ^ CrcTable[(u8)(crc ^ b)]); }

u16 Crc16(const void* data, u16 count) {
    if (!CrcTable[0x80]) BuildCrcTable();
    const u8* p = (const u8*)data;
    u16 crc = 0;
    while (count--) crc = CrcStep(crc, *p++);
    return crc;
}

// A range of another segment; the offset wraps inside that segment as a real-mode address does.
// Two bytes a turn: the CRC of every decoded track is taken with it.
u16 Crc16Far(FarPtr data, u16 count) {
    if (!CrcTable[0x80]) BuildCrcTable();
    FarSelect(data.seg);
    u16 crc = 0;
    u16 off = data.off;
    if (count & 1) crc = CrcStep(crc, FarPeek(off++));
    for (count >>= 1; count; count--, off += 2)
        crc = CrcStep(CrcStep(crc, FarPeek(off)), FarPeek((u16)(off + 1)));
    return crc;
}
