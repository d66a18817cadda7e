// image_fixture.h — the image reading side on the virtual PC: a cleared program state, a
// WorkSegment in the machine's memory, and blocks placed in its block buffer.
#pragma once

#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "image/image.h"
#include "image/lzhuf.h"
#include "platform/sim/sim.h"

extern "C" __attribute__((weak)) u8 __start_selfdisk_state[];
extern "C" __attribute__((weak)) u8 __stop_selfdisk_state[];

namespace imagefx {

constexpr u16 kWorkSegment = 0x3000;

// A fresh machine and the program's state zero-filled, as the start-up leaves it.
inline void FreshProgram() {
    sim::Reset();
    if (__start_selfdisk_state && __stop_selfdisk_state)
        std::memset(__start_selfdisk_state, 0, __stop_selfdisk_state - __start_selfdisk_state);
}

inline u8* At(u16 offset) { return sim::Memory() + (u32)kWorkSegment * 16 + offset; }

// The WorkSegment laid out for tracks of ts bytes (the header's track bytes set to ts).
inline void LayOut(u16 ts) {
    Header.trackBytes = ts;
    LayOutWorkSegment(kWorkSegment);
}

struct Decoded {
    int result;
    std::vector<u8> track;
};

// Puts the block into the block buffer, the bytes behind it set to `behind` (so that a read
// past the block would show), and decodes it: LZHUF for lzhuf, else run-length.
inline Decoded DecodeBlock(const std::vector<u8>& block, u16 ts, bool lzhuf, u8 behind = 0xA5) {
    u16 b = BlockBuffer;
    std::memset(At(b), behind, 0x10000 - b);
    if (!block.empty()) std::memcpy(At(b), block.data(), block.size());
    std::memset(At(0), 0xEE, ts);
    Decoded d;
    d.result = lzhuf ? DecodeLzhuf(b, (u16)block.size(), 0, ts)
                     : DecodeRunLength(b, (u16)block.size(), 0, ts);
    d.track.assign(At(0), At(0) + ts);
    return d;
}

}  // namespace imagefx
