// lzhuf.h — the LZHUF model: the adaptive Huffman code tree of literals and match lengths, and
// the fixed prefix code of match distances. The decoder and the image maker's encoder share
// these routines and tables, so that both always grow the same tree.
#pragma once

#include "platform/platform.h"

constexpr u16 RING_SIZE = 4096;            // the window; ring positions are taken modulo 4096
constexpr u16 RING_START = RING_SIZE - 60; // write position at the start of every block
constexpr u16 MATCH_MIN = 3;
constexpr u16 MATCH_MAX = 60;
constexpr u16 LZ_SYMBOLS = 314;            // 0..255 literals, 256..313 match lengths 3..60
constexpr u16 LZ_NODES = 2 * LZ_SYMBOLS - 1;
constexpr u16 LZ_ROOT = LZ_NODES - 1;
constexpr u16 LZ_COUNT_LIMIT = 0x8000;     // root count at which the tree is rebuilt
constexpr u16 LZ_RUN_HINTS = 256;          // remembered run ends, by the low bits of the count

struct DecoderState {
    // Node counts, never decreasing with the index; entry LZ_NODES is a sentinel (FFFFh) that
    // ends every upward search.
    u16 count[LZ_NODES + 1];
    // An internal node holds the index of its first child (the second is the next index, and
    // first children always sit at even indices); a leaf holds its symbol + LZ_NODES.
    u16 child[LZ_NODES];
    // Entries 0..LZ_NODES-1: the parent of each node (0 for the root). Entry LZ_NODES + s: the
    // node that is the leaf of symbol s.
    u16 parent[LZ_NODES + LZ_SYMBOLS];
    // By the first 8 bits i of a distance code: the extra bits that follow them (1..6) and the
    // upper 6 bits of the distance. Stored and expanded as one run of 512 bytes.
    union {
        u8 distanceTables[512];
        struct {
            u8 distanceExtraBits[256];
            u8 distanceHighBits[256];
        };
    };
    // By the low bits of a count c: where the run of nodes of count c ended after the last
    // node moved up from it (the node just below the one that moved). Only a hint, checked
    // before use: a node of count c followed by one of another count ends the run of count c.
    u16 runEnd[LZ_RUN_HINTS];
    u8 ring[RING_SIZE];
};
extern DecoderState Lz;

void ResetModel();
void UpdateModel(u16 symbol);  // counts one more symbol; rebuilds first at LZ_COUNT_LIMIT
void RebuildModel();

// CRC-16 of count bytes near, continued from start (0 for a fresh CRC).
u16 Crc16From(u16 start, const void* data, u16 count);

// The CRC of the track that the last ReadTrack put at track (count bytes): an LZHUF track's
// CRC is taken by the decoder as it produces the bytes and handed out once; any other track's
// is read back from the buffer.
u16 TrackCrc(FarPtr track, u16 count);
