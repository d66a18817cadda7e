// lzhuf_literal.cpp — the LZHUF decoder written out step by step, routine for routine, with a
// one-bit-at-a-time reader and a linear search for the node to exchange with. It replaces
// image/lzhuf.cpp in decode-i386-literal, the yardstick for the program's decoder.
#include "image/image.h"
#include "image/lzhuf.h"

DecoderState Lz;

static const u8 DistanceRuns[] = {
    32, 1, 48, 2, 64, 3, 48, 4, 48, 5, 16, 6, 32, 0, 16, 1, 16, 2, 16, 3,
    8, 4, 8, 5, 8, 6, 8, 7, 8, 8, 8, 9, 8, 10, 8, 11,
    4, 12, 4, 13, 4, 14, 4, 15, 4, 16, 4, 17, 4, 18, 4, 19, 4, 20, 4, 21, 4, 22, 4, 23,
    2, 24, 2, 25, 2, 26, 2, 27, 2, 28, 2, 29, 2, 30, 2, 31, 2, 32, 2, 33, 2, 34, 2, 35,
    2, 36, 2, 37, 2, 38, 2, 39, 2, 40, 2, 41, 2, 42, 2, 43, 2, 44, 2, 45, 2, 46, 2, 47,
    1, 48, 1, 49, 1, 50, 1, 51, 1, 52, 1, 53, 1, 54, 1, 55,
    1, 56, 1, 57, 1, 58, 1, 59, 1, 60, 1, 61, 1, 62, 1, 63, 0};

static u16 BitBuffer, ValidBits, InputPosition, InputEnd;
static bool Starved;

void InitDecoder() {
    u8* p = (u8*)&Lz;
    for (unsigned n = 0; n < sizeof Lz; n++) p[n] = 0;
    u8* t = Lz.distanceTables;
    for (const u8* run = DistanceRuns; run[0]; run += 2)
        for (int n = 0; n < run[0]; n++) *t++ = run[1];
}

void ResetModel() {
    for (int s = 0; s < 314; s++) {
        Lz.count[s] = 1;
        Lz.child[s] = (u16)(s + 627);
        Lz.parent[627 + s] = (u16)s;
    }
    int i = 0;
    for (int j = 314; j <= 626; j++) {
        Lz.count[j] = (u16)(Lz.count[i] + Lz.count[i + 1]);
        Lz.child[j] = (u16)i;
        Lz.parent[i] = (u16)j;
        Lz.parent[i + 1] = (u16)j;
        i += 2;
    }
    Lz.count[627] = 0xFFFF;
    Lz.parent[626] = 0;
}

void RebuildModel() {
    int j = 0;
    for (int i = 0; i <= 626; i++)
        if (Lz.child[i] >= 627) {
            Lz.count[j] = (u16)((Lz.count[i] + 1) / 2);
            Lz.child[j] = Lz.child[i];
            j++;
        }
    int i = 0;
    for (j = 314; j <= 626; j++) {
        u16 f = (u16)(Lz.count[i] + Lz.count[i + 1]);
        Lz.count[j] = f;
        int k = j - 1;
        while (f < Lz.count[k]) k--;
        k++;
        for (int m = j; m > k; m--) {
            Lz.count[m] = Lz.count[m - 1];
            Lz.child[m] = Lz.child[m - 1];
        }
        Lz.count[k] = f;
        Lz.child[k] = (u16)i;
        i += 2;
    }
    for (i = 0; i <= 626; i++) {
        int k = Lz.child[i];
        Lz.parent[k] = (u16)i;
        if (k < 627) Lz.parent[k + 1] = (u16)i;
    }
}

void UpdateModel(u16 s) {
    if (Lz.count[626] == 0x8000) RebuildModel();
    int x = Lz.parent[627 + s];
    do {
        Lz.count[x]++;
        u16 k = Lz.count[x];
        if (k > Lz.count[x + 1]) {
            int l = x + 1;
            while (k > Lz.count[l + 1]) l++;
            Lz.count[x] = Lz.count[l];
            Lz.count[l] = k;
            int i = Lz.child[x], j = Lz.child[l];
            Lz.child[l] = (u16)i;
            Lz.child[x] = (u16)j;
            Lz.parent[i] = (u16)l;
            if (i < 627) Lz.parent[i + 1] = (u16)l;
            Lz.parent[j] = (u16)x;
            if (j < 627) Lz.parent[j + 1] = (u16)x;
            x = l;
        }
        x = Lz.parent[x];
    } while (x != 0);
}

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
    u16 x = Lz.child[626];
    while (x < 627) x = Lz.child[x + ReadBit()];
    u16 s = (u16)(x - 627);
    UpdateModel(s);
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
    ResetModel();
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
