// far_inline.h — far byte access of the virtual PC: a selected segment is a base pointer into
// its memory, so the program's hot loops cost no more than plain array access.
#pragma once

extern u8* SimFarBase;  // host address of byte 0 of the selected segment
u8* SimMemoryAt(u16 segment, u16 offset);

inline void FarSelect(u16 segment) { SimFarBase = SimMemoryAt(segment, 0); }
inline u8 FarPeek(u16 offset) { return SimFarBase[offset]; }
inline void FarPoke(u16 offset, u8 value) { SimFarBase[offset] = value; }
inline u16 FarPeekWord(u16 offset) { return (u16)(SimFarBase[offset] | SimFarBase[(u16)(offset + 1)] << 8); }
inline void FarPokeWord(u16 offset, u16 value) {
    SimFarBase[offset] = (u8)value;
    SimFarBase[(u16)(offset + 1)] = (u8)(value >> 8);
}
