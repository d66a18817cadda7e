// lzhuf.cpp — the LZHUF block decoder and the model it shares with the image maker.
#include "image/lzhuf.h"

#include "image/image.h"

// The decoder's inner loops need every register a 386 has; the frame pointer would take one.
#pragma GCC optimize("omit-frame-pointer")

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

// The last node of the run of nodes of count c that holds node x, x + 1 being in it too. The
// counts never decrease with the index, so the run ends where a node of a higher count
// begins; the root counts more than c, so the scan ends at the root at the latest. It is
// needed only when the remembered end of the run is out of date.
static unsigned __attribute__((noinline)) FindRunEnd(unsigned x, unsigned c) {
    const u16* p = Lz.count + x + 1;
    while (p[1] == c) p++;
    return (unsigned)(p - Lz.count);
}

// Node x, of count c, is about to count c + 1 but its right neighbour counts c too: it changes
// places with the last node of count c (the last whose count is below c + 1), which takes the
// new count, and the index it moves to is returned. Where the last run of count c ended is
// remembered, and most often it is still the place: a node of count c followed by one of
// another count ends that run.
static unsigned __attribute__((noinline)) MoveUp(unsigned x, unsigned c) {
    u16* const count = Lz.count;
    u16* const hint = &Lz.runEnd[c & (LZ_RUN_HINTS - 1)];
    unsigned l = *hint;
    if (count[l] != c || count[l + 1] == c) {
        // The node remembered may have counted one more since, without an exchange: then the
        // run ends just before it.
        if (l > x + 1 && count[l - 1] == c && count[l] != c) l--;
        else l = FindRunEnd(x, c);
    }
    count[l] = (u16)(c + 1);
    *hint = (u16)(l - 1);
    unsigned i = Lz.child[x];
    unsigned j = Lz.child[l];
    Lz.child[x] = (u16)j;
    Lz.parent[j] = (u16)x;
    if (j < LZ_NODES) Lz.parent[j + 1] = (u16)x;
    Lz.child[l] = (u16)i;
    Lz.parent[i] = (u16)l;
    if (i < LZ_NODES) Lz.parent[i + 1] = (u16)l;
    return l;
}

// Counts one more symbol on every node from its leaf x up to the root.
static void __attribute__((noinline)) UpdateFromLeaf(unsigned x) {
    do {
        u16 c = Lz.count[x];
        if (c == Lz.count[x + 1]) x = MoveUp(x, c);
        else Lz.count[x] = (u16)(c + 1);
        x = Lz.parent[x];
    } while (x);
}

void UpdateModel(u16 symbol) {
    if (Lz.count[LZ_ROOT] == LZ_COUNT_LIMIT) RebuildModel();
    UpdateFromLeaf(Lz.parent[LZ_NODES + symbol]);
}

// The block being decoded: the next word to read and the end of the block (its bytes and the
// zero byte put behind an odd one); the ring position of the first byte not yet in the track
// buffer, where the next one goes in the track buffer, and how many are still missing.
static unsigned BlockIn STATE;
static unsigned BlockEnd STATE;
static unsigned RingFlushed STATE;
static unsigned TrackOut STATE;
static unsigned Missing STATE;
static u16 DecodedCrc STATE;   // of the bytes flushed so far
static u8 DecodedCrcReady STATE;  // set when a block has been decoded whole, until handed out

static inline __attribute__((always_inline)) unsigned BlockWord(unsigned in) {
    return (unsigned)FarPeek((u16)in) << 8 | FarPeek((u16)(in + 1));
}

// Bytes are produced into the ring only. Every byte of the track lands there at consecutive
// positions, so the ring goes to the track buffer in one copy whenever the write position
// wraps, and at the end.
static void FlushRing(unsigned r) {
    u16 n = (u16)(r - RingFlushed);
    const u8* from = Lz.ring + RingFlushed;
    FarWrite(FarPtr{(u16)TrackOut, WorkSegment}, from, n);
    DecodedCrc = Crc16From(DecodedCrc, from, n);
    TrackOut += n;
    RingFlushed = 0;
}

// Copies a match of len bytes from d + 1 bytes back to ring position r and returns the new r:
// forward, byte by byte, so that a source overlapping the bytes being written repeats them.
// Most matches lie inside the ring and end before its last byte; the few others go a byte at
// a time with both positions taken modulo the ring size.
static unsigned __attribute__((noinline)) CopyMatch(unsigned r, unsigned d, unsigned len) {
    u8* const ring = Lz.ring;
    unsigned q = (r - d - 1) & (RING_SIZE - 1);
    if (q + len <= RING_SIZE && r + len < RING_SIZE) {
        u8* to = ring + r;
        const u8* from = ring + q;
        u8* const end = to + len;
        do *to++ = *from++;
        while (to != end);
        return r + len;
    }
    do {
        ring[r] = ring[q];
        q = (q + 1) & (RING_SIZE - 1);
        if (++r == RING_SIZE) r = (FlushRing(r), 0);
    } while (--len);
    return r;
}

// Bits come as big-endian 16-bit words, most significant bit first. The bit buffer holds the
// bits not yet used left-aligned, then a marker bit 1, then zeros: when only the marker is
// left, the buffer is empty. A block is never read beyond its end: a code that needs more bits
// than the block holds makes the block bad (-1) at once, so an empty or cut block is refused
// rather than padded with zero bits.

constexpr unsigned NO_BITS = 0xFFFFFFFFu;

// With fewer than 16 bits in the buffer (the marker in its upper half), the next word of the
// block goes in behind them.
static inline __attribute__((always_inline)) u32 TopUp(u32 buf) {
    if (!(buf & 0xFFFF) && BlockIn < BlockEnd) {
        unsigned k = __builtin_ctz(buf);  // the marker's place
        buf ^= 1u << k;
        buf |= (BlockWord(BlockIn) << 1 | 1) << (k - 16);
        BlockIn += 2;
    }
    return buf;
}

// The walk down the tree for a code longer than the bits at hand: a bit at a time, with a
// word fetched whenever the buffer runs empty. The leaf's node, or NO_BITS when the block
// ends first.
static unsigned __attribute__((noinline)) ReadLeafNodeSlowly(u32* bufAt) {
    u32 buf = *bufAt;
    unsigned x = Lz.child[LZ_ROOT], node;
    do {
        if (buf == 0x80000000u) {
            if (BlockIn >= BlockEnd) return NO_BITS;
            buf = BlockWord(BlockIn) << 16 | 0x8000;
            BlockIn += 2;
        }
        node = x + (buf >> 31);
        buf <<= 1;
        x = Lz.child[node];
    } while (x < LZ_NODES);
    *bufAt = buf;
    return node;
}

i16 DecodeLzhuf(u16 block, u16 length, u16 track, u16 trackBytes) {
    FarSelect(WorkSegment);
    if (length & 1) FarPoke((u16)(block + length), 0);
    DecodedCrcReady = 0;
    DecodedCrc = 0;
    BlockIn = block;
    BlockEnd = block + length + (length & 1u);

    ResetModel();
    u8* const ring = Lz.ring;
    for (unsigned i = 0; i < RING_START; i++) ring[i] = 0;
    unsigned r = RING_START;
    RingFlushed = RING_START;
    TrackOut = track;
    Missing = trackBytes;
    u32 buf = 0x80000000u;  // empty

    while (Missing) {
        // Down the tree from the root, one bit per level; node ends as the leaf's index. With
        // 16 bits or more at hand most codes fit: the walk then tests no buffer, and a walk
        // that used up the marker (the buffer is 0 after it) is made again bit by bit.
        buf = TopUp(buf);
        u32 before = buf;
        unsigned x = Lz.child[LZ_ROOT], node;
        do x = Lz.child[x + __builtin_add_overflow(buf, buf, &buf)];
        while (x < LZ_NODES);
        node = Lz.parent[x];
        if (!buf) {
            buf = before;
            node = ReadLeafNodeSlowly(&buf);
            if (node == NO_BITS) return -1;
            x = Lz.child[node];
        }
        if (Lz.count[LZ_ROOT] == LZ_COUNT_LIMIT) {
            RebuildModel();
            node = Lz.parent[x];
        }
        UpdateFromLeaf(node);
        unsigned s = x - LZ_NODES;

        if (s < 256) {
            ring[r++] = (u8)s;
            if (r == RING_SIZE) r = (FlushRing(r), 0);
            Missing--;
            continue;
        }

        // A match: the distance code is 8 bits that give the upper 6 bits of the distance and
        // the number of bits that follow (1 to 6), whose last 6 are its lower 6 bits. It is
        // read even when the length is cut to what is missing.
        unsigned len = s - (256 - MATCH_MIN);
        if (len > Missing) len = Missing;
        Missing -= len;
        buf = TopUp(buf);
        unsigned i = buf >> 24;
        int n = 8 + Lz.distanceExtraBits[i];
        if (!(buf & 0x3FFFF)) {  // fewer than 14 bits at hand: only at the end of the block
            int valid = 31 - __builtin_ctz(buf);
            if (valid < 8 || valid < n) return -1;
        }
        unsigned d = (unsigned)Lz.distanceHighBits[i] << 6 | ((buf >> (32 - n)) & 63);
        buf <<= n;
        r = CopyMatch(r, d, len);
    }
    FlushRing(r);
    DecodedCrcReady = 1;
    return 0;
}

u16 TrackCrc(FarPtr track, u16 count) {
    if (DecodedCrcReady) {
        DecodedCrcReady = 0;
        return DecodedCrc;
    }
    return Crc16Far(track, count);
}
