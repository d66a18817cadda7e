// lzhuf.cpp — the LZHUF block decoder and the model it shares with the image maker.
#include "image/lzhuf.h"

#include "image/image.h"

DecoderState Lz STATE;

// The two distance tables as (count, value) runs, extra bits first, then the upper distance
// bits; a count of 0 closes the list.
static const u8 DistanceRuns[] = {
    32, 1, 48, 2, 64, 3, 48, 4, 48, 5, 16, 6,
    32, 0, 16, 1, 16, 2, 16, 3,
    8, 4, 8, 5, 8, 6, 8, 7, 8, 8, 8, 9, 8, 10, 8, 11,
    4, 12, 4, 13, 4, 14, 4, 15, 4, 16, 4, 17, 4, 18, 4, 19, 4, 20, 4, 21, 4, 22, 4, 23,
    2, 24, 2, 25, 2, 26, 2, 27, 2, 28, 2, 29, 2, 30, 2, 31, 2, 32, 2, 33, 2, 34, 2, 35,
    2, 36, 2, 37, 2, 38, 2, 39, 2, 40, 2, 41, 2, 42, 2, 43, 2, 44, 2, 45, 2, 46, 2, 47,
    1, 48, 1, 49, 1, 50, 1, 51, 1, 52, 1, 53, 1, 54, 1, 55,
    1, 56, 1, 57, 1, 58, 1, 59, 1, 60, 1, 61, 1, 62, 1, 63,
    0};

void InitDecoder() {
    u8* p = (u8*)&Lz;
    for (u16 n = sizeof Lz; n; n--) *p++ = 0;
    u8* t = Lz.distanceTables;
    for (const u8* run = DistanceRuns; *run; run += 2)
        for (u8 n = run[0]; n; n--) *t++ = run[1];
}

void ResetModel() {
    u16* count = Lz.count;
    u16* child = Lz.child;
    u16* parent = Lz.parent;
    for (u16 s = 0; s < LZ_SYMBOLS; s++) {
        count[s] = 1;
        child[s] = (u16)(s + LZ_NODES);
        parent[s + LZ_NODES] = s;
    }
    for (u16 i = 0, j = LZ_SYMBOLS; j < LZ_NODES; i += 2, j++) {
        count[j] = (u16)(count[i] + count[i + 1]);
        child[j] = i;
        parent[i] = parent[i + 1] = j;
    }
    count[LZ_NODES] = 0xFFFF;
    parent[LZ_ROOT] = 0;
}

void RebuildModel() {
    u16* count = Lz.count;
    u16* child = Lz.child;
    u16* parent = Lz.parent;
    // The leaves, in their old order, with halved counts.
    u16 j = 0;
    for (u16 i = 0; i < LZ_NODES; i++)
        if (child[i] >= LZ_NODES) {
            count[j] = (u16)((count[i] + 1) >> 1);
            child[j] = child[i];
            j++;
        }
    // Each new internal node goes behind every node of equal count.
    for (u16 i = 0; j < LZ_NODES; i += 2, j++) {
        u16 f = (u16)(count[i] + count[i + 1]);
        u16 k = j;
        while (f < count[k - 1]) {
            count[k] = count[k - 1];
            child[k] = child[k - 1];
            k--;
        }
        count[k] = f;
        child[k] = i;
    }
    for (u16 i = 0; i < LZ_NODES; i++) {
        u16 k = child[i];
        parent[k] = i;
        if (k < LZ_NODES) parent[k + 1] = i;
    }
}

// Counts one more symbol from its leaf x up to the root. A node whose new count k exceeds its
// right neighbour's changes places with the last node whose count is below k. The counts never
// decrease with the index, so that node ends the run of nodes that share the old count k - 1:
// it is found by doubling steps and a binary search instead of a walk along the run (runs of
// leaves seen once or twice are long; the sentinel's FFFFh bounds the search).
static void __attribute__((noinline)) UpdateFromLeaf(unsigned x) {
    u16* const count = Lz.count;
    u16* const sentinel = count + LZ_NODES;
    do {
        u16* c = count + x;
        unsigned k = *c + 1u;
        *c = (u16)k;
        if (k > c[1]) {
            u16* below = c + 1;  // the last node known to count below k
            u16* above = c + 2;  // a node known to count k or more, once the search ends
            if (*above < k) {
                for (unsigned step = 2;; step <<= 1) {
                    below = above;
                    above = below + step;
                    if (above >= sentinel) {
                        above = sentinel;
                        break;
                    }
                    if (*above >= k) break;
                }
                while (above - below > 1) {
                    u16* m = below + ((above - below) >> 1);
                    if (*m < k) below = m;
                    else above = m;
                }
            }
            unsigned l = (unsigned)(below - count);
            *c = *below;
            *below = (u16)k;
            u16* const child = Lz.child;
            u16* const parent = Lz.parent;
            unsigned i = child[x];
            unsigned j = child[l];
            child[l] = (u16)i;
            child[x] = (u16)j;
            parent[i] = (u16)l;
            if (i < LZ_NODES) parent[i + 1] = (u16)l;
            parent[j] = (u16)x;
            if (j < LZ_NODES) parent[j + 1] = (u16)x;
            x = l;
        }
        x = Lz.parent[x];
    } while (x);
}

void UpdateModel(u16 symbol) {
    if (Lz.count[LZ_ROOT] == LZ_COUNT_LIMIT) RebuildModel();
    UpdateFromLeaf(Lz.parent[LZ_NODES + symbol]);
}

// The bit reader of the block being decoded. Bits come as big-endian 16-bit words, most
// significant bit first; BitBuffer holds the BitsLeft bits not yet used left-aligned, zeros
// below them. The block is never read beyond BlockEnd (its bytes and the zero byte put behind
// an odd one): a code that needs more bits than the block holds makes the block bad (-1) at
// once, so an empty or cut block is refused rather than padded with zero bits.
static u32 BitBuffer STATE;
static int BitsLeft STATE;
static unsigned BlockIn STATE;
static unsigned BlockEnd STATE;

constexpr unsigned NO_BITS = 0xFFFFFFFFu;

static inline unsigned BlockWord(unsigned in) {
    return (unsigned)FarPeek((u16)in) << 8 | FarPeek((u16)(in + 1));
}

// Down the code tree from the root, one bit per level: the index of the leaf's node, or
// NO_BITS when the block ends first.
static unsigned __attribute__((noinline)) ReadLeafNode() {
    u32 buf = BitBuffer;
    int bits = BitsLeft;
    unsigned x = Lz.child[LZ_ROOT], node;
    do {
        if (--bits < 0) {
            if (BlockIn >= BlockEnd) return NO_BITS;
            buf = BlockWord(BlockIn) << 16;
            BlockIn += 2;
            bits = 15;
        }
        node = x + (buf >> 31);
        buf <<= 1;
        x = Lz.child[node];
    } while (x < LZ_NODES);
    BitBuffer = buf;
    BitsLeft = bits;
    return node;
}

// A distance value: 8 bits that give the upper 6 bits of the distance and the number of bits
// that follow (1 to 6), whose last 6 bits are its lower 6 bits. NO_BITS when the block ends.
static unsigned ReadDistance() {
    u32 buf = BitBuffer;
    int bits = BitsLeft;
    if (bits < 14 && BlockIn < BlockEnd) {
        buf |= BlockWord(BlockIn) << (16 - bits);
        BlockIn += 2;
        bits += 16;
    }
    if (bits < 8) return NO_BITS;
    unsigned i = buf >> 24;
    int n = 8 + Lz.distanceExtraBits[i];
    if (bits < n) return NO_BITS;
    unsigned d = (unsigned)Lz.distanceHighBits[i] << 6 | ((buf >> (32 - n)) & 63);
    BitBuffer = buf << n;
    BitsLeft = bits - n;
    return d;
}

// Bytes are produced into the ring only. Every byte of the track lands there at consecutive
// positions, so the ring goes to the track buffer in one copy whenever the write position
// wraps, and at the end.
static u16 TrackOut STATE;
static u16 RingFlushed STATE;  // ring bytes from here up to the write position are not copied yet

static void FlushRing(unsigned r) {
    u16 n = (u16)(r - RingFlushed);
    FarWrite(FarPtr{TrackOut, WorkSegment}, Lz.ring + RingFlushed, n);
    TrackOut += n;
    RingFlushed = 0;
}

i16 DecodeLzhuf(u16 block, u16 length, u16 track, u16 trackBytes) {
    FarSelect(WorkSegment);
    if (length & 1) FarPoke((u16)(block + length), 0);
    BlockIn = block;
    BlockEnd = block + length + (length & 1u);
    BitsLeft = 0;

    ResetModel();
    u8* const ring = Lz.ring;
    for (unsigned i = 0; i < RING_START; i++) ring[i] = 0;
    unsigned r = RING_START;
    RingFlushed = RING_START;
    TrackOut = track;
    unsigned missing = trackBytes;

    while (missing) {
        unsigned node = ReadLeafNode();
        if (node == NO_BITS) return -1;
        unsigned leaf = Lz.child[node];
        if (Lz.count[LZ_ROOT] == LZ_COUNT_LIMIT) {
            RebuildModel();
            node = Lz.parent[leaf];
        }
        UpdateFromLeaf(node);
        unsigned s = leaf - LZ_NODES;

        if (s < 256) {
            ring[r++] = (u8)s;
            if (r == RING_SIZE) r = (FlushRing(r), 0);
            missing--;
            continue;
        }

        // A match. Its distance is read even when its length is cut to what is missing.
        unsigned len = s - (256 - MATCH_MIN);
        if (len > missing) len = missing;
        unsigned d = ReadDistance();
        if (d == NO_BITS) return -1;
        missing -= len;
        // Forward, byte by byte, so that a source overlapping the bytes being written repeats
        // them; in pieces that end where the source or the destination wraps.
        unsigned q = (r - d - 1) & (RING_SIZE - 1);
        for (;;) {
            unsigned piece = len;
            if (piece > RING_SIZE - q) piece = RING_SIZE - q;
            if (piece > RING_SIZE - r) piece = RING_SIZE - r;
            len -= piece;
            u8* to = ring + r;
            const u8* from = ring + q;
            r += piece;
            q += piece;
            do *to++ = *from++;
            while (--piece);
            if (r == RING_SIZE) r = (FlushRing(r), 0);
            if (!len) break;
            q &= RING_SIZE - 1;
        }
    }
    FlushRing(r);
    return 0;
}
