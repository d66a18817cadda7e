// far_inline.h — far byte access of the real-mode build: the selected segment sits in FS, which
// the compiled code never uses, so a peek or a poke is one instruction.
//
// The statements are volatile so that they keep their order among themselves and with the DOS
// and BIOS calls that fill or read the same segment. A word access at offset 0xFFFF would fault
// on a 386 in real mode; the callers keep words inside their buffers.
#pragma once

inline void FarSelect(u16 segment) {
    asm volatile("movw %w0, %%fs" : : "rm"(segment));
}

inline u8 FarPeek(u16 offset) {
    u8 value;
    asm volatile("movb %%fs:(%k1), %0" : "=q"(value) : "r"((u32)offset));
    return value;
}

inline void FarPoke(u16 offset, u8 value) {
    asm volatile("movb %1, %%fs:(%k0)" : : "r"((u32)offset), "qi"(value));
}

inline u16 FarPeekWord(u16 offset) {
    u16 value;
    asm volatile("movw %%fs:(%k1), %0" : "=r"(value) : "r"((u32)offset));
    return value;
}

inline void FarPokeWord(u16 offset, u16 value) {
    asm volatile("movw %1, %%fs:(%k0)" : : "r"((u32)offset), "ri"(value));
}
