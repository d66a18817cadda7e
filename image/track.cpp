// track.cpp — track records and run-length blocks.
#include "image/image.h"
#include "image/lzhuf.h"

TrackVerdict ReadTrack() {
    u16 ts = Header.trackBytes;
    u16 block = BlockBuffer;
    // The CRC and the length pass through the block buffer, which the block then overwrites.
    if (ReadStream(FarPtr{block, WorkSegment}, 4)) return TRACK_BAD_RECORD;
    FarSelect(WorkSegment);
    u16 stored = FarPeekWord(block);
    i16 length = (i16)FarPeekWord((u16)(block + 2));
    u16 m = length < 0 ? (u16)-length : (u16)length;
    // An odd LZHUF block gets a zero byte behind it; for the longest block of an odd track
    // that byte would land on the read buffer's first byte, so such a record is refused. (The
    // header check admits only even track sizes, so images never hold one.)
    if (m > ts + 2 || (length >= 0 && m == ts + 2 && (m & 1))) return TRACK_BAD_RECORD;
    if (ReadStream(FarPtr{block, WorkSegment}, m)) return TRACK_BAD_RECORD;
    i16 decoded = length >= 0 ? DecodeLzhuf(block, m, 0, ts) : DecodeRunLength(block, m, 0, ts);
    if (decoded) return TRACK_BAD_RECORD;
    return TrackCrc(FarPtr{0, WorkSegment}, ts) == stored ? TRACK_SOUND : TRACK_BAD_CRC;
}

// Runs are never read beyond the block's length: a block whose runs end before the track is
// complete is refused at once (-1), like a run that would reach past the end of the track.
i16 DecodeRunLength(u16 block, u16 length, u16 track, u16 trackBytes) {
    FarSelect(WorkSegment);
    u16 in = block;
    u16 left = length;  // block bytes not yet taken
    u16 out = track;
    u16 missing = trackBytes;
    while (missing) {
        if (left < 2) return -1;
        u16 n = FarPeekWord(in);
        in += 2;
        left -= 2;
        if (n & 0x8000) {
            u16 k = (u16)-n;
            if (k > missing || !left) return -1;
            u8 b = FarPeek(in++);
            left--;
            missing -= k;
            do FarPoke(out++, b); while (--k);
        } else {
            if (n > missing || n > left) return -1;
            left -= n;
            missing -= n;
            for (; n; n--) FarPoke(out++, FarPeek(in++));
        }
    }
    return 0;
}
