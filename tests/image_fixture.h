// image_fixture.h — the image reading side on the virtual PC: a WorkSegment in the machine's
// memory, and blocks placed in its block buffer.
#pragma once

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "app/app.h"
#include "image/image.h"
#include "image/lzhuf.h"
#include "platform/sim/sim.h"
#include "oracle/cipher.h"
#include "oracle/crc16.h"
#include "program_file.h"
#include "program_state.h"

namespace imagefx {

constexpr u16 kWorkSegment = 0x3000;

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

inline void Put16(std::vector<u8>& v, unsigned x) {
    v.push_back((u8)x);
    v.push_back((u8)(x >> 8));
}

// A sound header for tracks of `spt` sectors of 128 << code bytes; tweak fields, then Seal().
struct HeaderBytes {
    std::vector<u8> b = std::vector<u8>(33, 0);
    explicit HeaderBytes(u8 spt = 18, u8 code = 2) {
        b[0] = 'Q', b[1] = 'Z';
        Set16(3, (unsigned)spt * (128u << code));
        b[5] = spt, b[6] = 2, b[7] = 80, b[8] = 80, b[10] = 1, b[12] = code, b[13] = 4, b[14] = 1;
        Seal();
    }
    void Set16(int at, unsigned v) { b[at] = (u8)v, b[at + 1] = (u8)(v >> 8); }
    HeaderBytes& Seal() {
        Set16(31, oracle::Crc16(b.data(), 31));
        return *this;
    }
};

// A program file: an MZ header whose page counts put the image at the offset they give, the
// bytes up to there, then the image.
inline std::vector<u8> ProgramFile(u16 pages, u16 last, const std::vector<u8>& image) {
    return program_file::MzWithImage(pages, last, image);
}

// The program started as C:\SELFDISK.EXE from the given file, opened as the main sequence
// opens it; false when OpenImage refuses it.
inline bool Start(const std::vector<u8>& programFile, const char* dosPath = "C:\\SELFDISK.EXE") {
    sim::SetProgramBytes(dosPath, programFile);
    i16 h = OpenImage();
    if (h < 0) return false;
    ImageHandle = (u16)h;
    return true;
}

}  // namespace imagefx
