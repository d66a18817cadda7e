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
// leaves seen once or twice are long, and the sentinel bounds the search).
static inline __attribute__((always_inline)) void UpdateFromLeaf(u16 x) {
    u16* count = Lz.count;
    u16* child = Lz.child;
    u16* parent = Lz.parent;
    do {
        u16 k = (u16)(count[x] + 1);
        count[x] = k;
        if (k > count[x + 1]) {
            u16 l = (u16)(x + 1), hi;
            for (u16 step = 1;; step = (u16)(step << 1)) {
                hi = (u16)(l + step);
                if (hi >= LZ_NODES) {
                    hi = LZ_NODES;
                    break;
                }
                if (count[hi] >= k) break;
                l = hi;
            }
            while ((u16)(hi - l) > 1) {
                u16 m = (u16)((l + hi) >> 1);
                if (count[m] < k) l = m;
                else hi = m;
            }
            count[x] = count[l];
            count[l] = k;
            u16 i = child[x];
            u16 j = child[l];
            child[l] = i;
            child[x] = j;
            parent[i] = l;
            if (i < LZ_NODES) parent[i + 1] = l;
            parent[j] = x;
            if (j < LZ_NODES) parent[j + 1] = x;
            x = l;
        }
        x = parent[x];
    } while (x);
}

void UpdateModel(u16 symbol) {
    if (Lz.count[LZ_ROOT] == LZ_COUNT_LIMIT) RebuildModel();
    UpdateFromLeaf(Lz.parent[LZ_NODES + symbol]);
}

// Bits come as big-endian 16-bit words, most significant bit first; the bit buffer holds them
// left-aligned with zeros below. A block is never read beyond its bytes (and the zero byte put
// behind an odd one): a code that needs more bits than the block holds makes the block bad
// (-1) at once, so an empty or cut block is refused rather than padded with zero bits.
i16 DecodeLzhuf(u16 block, u16 length, u16 track, u16 trackBytes) {
    FarSelect(WorkSegment);
    if (length & 1) FarPoke((u16)(block + length), 0);
    u16 in = block;
    u16 words = (u16)((length >> 1) + (length & 1));
    u32 buf = 0;
    u16 bits = 0;

    ResetModel();
    u8* ring = Lz.ring;
    for (u16 i = 0; i < RING_START; i++) ring[i] = 0;
    u16 r = RING_START;
    u16 out = track;
    u16 missing = trackBytes;
    const u16* child = Lz.child;

    while (missing) {
        // Down the tree from the root, one bit per level; node ends as the leaf's index.
        u16 x = child[LZ_ROOT], node;
        do {
            if (!bits) {
                if (!words) return -1;
                words--;
                buf = (u32)(FarPeek(in) << 8 | FarPeek((u16)(in + 1))) << 16;
                in += 2;
                bits = 16;
            }
            node = (u16)(x + (buf >> 31));
            buf <<= 1;
            bits--;
            x = child[node];
        } while (x < LZ_NODES);
        if (Lz.count[LZ_ROOT] == LZ_COUNT_LIMIT) {
            RebuildModel();
            node = Lz.parent[x];
        }
        UpdateFromLeaf(node);
        u16 s = (u16)(x - LZ_NODES);

        if (s < 256) {
            ring[r] = (u8)s;
            r = (r + 1) & (RING_SIZE - 1);
            FarPoke(out++, (u8)s);
            missing--;
            continue;
        }

        // A match: its distance code is 8 bits, then 1 to 6 more; read even when the length is
        // cut to what the track still misses.
        u16 len = (u16)(s - (256 - MATCH_MIN));
        if (len > missing) len = missing;
        if (bits < 14 && words) {
            words--;
            buf |= (u32)(FarPeek(in) << 8 | FarPeek((u16)(in + 1))) << (16 - bits);
            in += 2;
            bits += 16;
        }
        if (bits < 8) return -1;
        u8 i = (u8)(buf >> 24);
        u16 n = (u16)(8 + Lz.distanceExtraBits[i]);
        if (bits < n) return -1;
        u16 d = (u16)(Lz.distanceHighBits[i] << 6 | ((buf >> (32 - n)) & 63));
        buf <<= n;
        bits -= n;

        // Byte by byte through the ring, so that a source overlapping the bytes being written
        // repeats them.
        u16 q = (u16)((r - d - 1) & (RING_SIZE - 1));
        missing -= len;
        do {
            u8 b = ring[q];
            ring[r] = b;
            FarPoke(out++, b);
            q = (q + 1) & (RING_SIZE - 1);
            r = (r + 1) & (RING_SIZE - 1);
        } while (--len);
    }
    return 0;
}
