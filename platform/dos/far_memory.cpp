// far_memory.cpp — copies between the data area and any segment, and the memory routines the
// compiler may call on its own (there is no C library in the real-mode build).
//
// String instructions here use 16-bit addressing (SI, DI, CX), so offsets wrap inside their
// segment; DS or ES is loaded for one copy and reloaded from the other right after.
#include "platform/platform.h"

FarPtr NearToFar(const void* p) {
    u16 ds;
    asm("movw %%ds, %0" : "=r"(ds));
    return FarPtr{(u16)(uintptr_t)p, ds};
}

void FarRead(void* dst, FarPtr src, u16 count) {
    u32 di = (u16)(uintptr_t)dst, si = src.off, cx = count;
    asm volatile("pushw %%ds\n\t"
                 "movw %w3, %%ds\n\t"
                 "rep movsb\n\t"
                 "popw %%ds"
                 : "+D"(di), "+S"(si), "+c"(cx)
                 : "r"(src.seg)
                 : "memory");
}

void FarWrite(FarPtr dst, const void* src, u16 count) {
    u32 di = dst.off, si = (u16)(uintptr_t)src, cx = count;
    asm volatile("movw %w3, %%es\n\t"
                 "rep movsb\n\t"
                 "pushw %%ds\n\t"
                 "popw %%es"
                 : "+D"(di), "+S"(si), "+c"(cx)
                 : "r"(dst.seg)
                 : "memory");
}

void FarCopy(FarPtr dst, FarPtr src, u16 count) {
    u32 di = dst.off, si = src.off, cx = count;
    asm volatile("movw %w3, %%es\n\t"
                 "pushw %%ds\n\t"
                 "movw %w4, %%ds\n\t"
                 "rep movsb\n\t"
                 "popw %%ds\n\t"
                 "pushw %%ds\n\t"
                 "popw %%es"
                 : "+D"(di), "+S"(si), "+c"(cx)
                 : "r"(dst.seg), "r"(src.seg)
                 : "memory");
}

// Kept through link-time optimisation: the code generator may call them after it has run.
extern "C" {

__attribute__((used)) void* memcpy(void* dst, const void* src, size_t n) {
    void* d = dst;
    asm volatile("rep movsb" : "+D"(d), "+S"(src), "+c"(n) : : "memory");
    return dst;
}

__attribute__((used)) void* memset(void* dst, int c, size_t n) {
    void* d = dst;
    asm volatile("rep stosb" : "+D"(d), "+c"(n) : "a"(c) : "memory");
    return dst;
}

__attribute__((used)) void* memmove(void* dst, const void* src, size_t n) {
    if (dst <= src) return memcpy(dst, src, n);
    // Overlap with the destination above: copy from the last byte down.
    void* d = (char*)dst + n - 1;
    src = (const char*)src + n - 1;
    asm volatile("std\n\t"
                 "rep movsb\n\t"
                 "cld"
                 : "+D"(d), "+S"(src), "+c"(n)
                 :
                 : "memory");
    return dst;
}

__attribute__((used)) int memcmp(const void* a, const void* b, size_t n) {
    const u8* p = (const u8*)a;
    const u8* q = (const u8*)b;
    for (; n; --n, ++p, ++q)
        if (*p != *q) return *p - *q;
    return 0;
}
}
