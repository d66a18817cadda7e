// lzhuf_literal.cpp — the LZHUF decoder written out step by step, with a one-bit-at-a-time
// reader and the tests' plain model (tests/oracle/lzhuf.h: a linear search for the node to
// exchange with). It replaces image/lzhuf.cpp in decode-i386-literal, the yardstick for the
// program's decoder.
#include "image/image.h"
#include "image/lzhuf.h"
#include "tests/oracle/lzhuf.h"

DecoderState Lz;

static lzref::Model Tree;

void InitDecoder() {
    u8* p = (u8*)&Lz;
    for (unsigned n = 0; n < sizeof Lz; n++) p[n] = 0;
    for (int i = 0; i < 256; i++) {
        Lz.distanceExtraBits[i] = (u8)lzref::ExtraBits(i);
        Lz.distanceHighBits[i] = (u8)lzref::HighBits(i);
    }
}

static u16 BitBuffer, ValidBits, InputPosition, InputEnd;
static bool Starved;

static void FetchWord() {
    if (InputPosition >= InputEnd) {
        Starved = true;
        BitBuffer = 0;
    } else {
        BitBuffer = (u16)(FarPeek(InputPosition) << 8 | FarPeek((u16)(InputPosition + 1)));
        InputPosition += 2;
    }
    ValidBits = 16;
}

static u16 ReadBit() {
    if (ValidBits == 0) FetchWord();
    u16 b = BitBuffer >> 15;
    BitBuffer = (u16)(BitBuffer << 1);
    ValidBits--;
    return b;
}

static u16 Read8Bits() {
    if (ValidBits >= 8) {
        u16 v = BitBuffer >> 8;
        BitBuffer = (u16)(BitBuffer << 8);
        ValidBits -= 8;
        return v;
    }
    u16 v = ValidBits;
    u16 top = (u16)(BitBuffer >> 8);  // the v valid bits, left-aligned in 8
    FetchWord();
    u16 result = (u16)(top | BitBuffer >> (8 + v));
    BitBuffer = (u16)(BitBuffer << (8 - v));
    ValidBits = (u16)(v + 8);
    return result;
}

static u16 DecodeSymbol() {
    u16 x = Tree.child[lzref::kRoot];
    while (x < lzref::kNodes) x = Tree.child[x + ReadBit()];
    u16 s = (u16)(x - lzref::kNodes);
    Tree.Update(s);
    return s;
}

static u16 DecodeDistance() {
    u16 i = Read8Bits();
    u16 h = Lz.distanceHighBits[i];
    u16 n = Lz.distanceExtraBits[i];
    while (n--) i = (u16)(2 * i + ReadBit());
    return (u16)(h * 64 + i % 64);
}

i16 DecodeLzhuf(u16 block, u16 length, u16 track, u16 trackBytes) {
    FarSelect(WorkSegment);
    if (length & 1) FarPoke((u16)(block + length), 0);
    InputPosition = block;
    InputEnd = (u16)(block + length + (length & 1));
    Starved = false;
    FetchWord();
    Tree.Reset();
    for (int i = 0; i < 4036; i++) Lz.ring[i] = 0;
    u16 r = 4036;
    u16 out = track;
    u16 missing = trackBytes;
    while (missing > 0) {
        u16 s = DecodeSymbol();
        if (Starved) return -1;
        if (s < 256) {
            Lz.ring[r] = (u8)s;
            r = (r + 1) % 4096;
            FarPoke(out++, (u8)s);
            missing--;
        } else {
            u16 length2 = (u16)(s - 253);
            if (length2 > missing) length2 = missing;
            u16 d = DecodeDistance();
            if (Starved) return -1;
            u16 q = (u16)((r - d - 1 + 4096) % 4096);
            for (u16 k = 0; k < length2; k++) {
                u8 b = Lz.ring[q];
                Lz.ring[r] = b;
                FarPoke(out++, b);
                q = (q + 1) % 4096;
                r = (r + 1) % 4096;
            }
            missing -= length2;
        }
    }
    return 0;
}

// The literal decoder takes no CRC of its own: the track is read back from the buffer.
u16 TrackCrc(FarPtr track, u16 count) { return Crc16Far(track, count); }
