// format.h — the image format's limits and the small sums that the program and the host tool
// both need: where the image starts behind the load module, and how much the reader loads at
// a time. Pure: no platform call, so the tool takes it as it is.
#pragma once

#include "platform/types.h"

constexpr u16 IMAGE_HEADER_BYTES = 33;
// Track bytes above this leave no read buffer in the 64 KiB WorkSegment.
constexpr u16 TRACK_BYTES_MAX = 32757;
constexpr u8 SECTORS_PER_TRACK_MAX = 50;  // the sector map's room
constexpr u8 SECTOR_SIZE_CODE_MAX = 7;
constexpr u8 DRIVE_TYPE_MAX = 6;
constexpr u8 DENSITY_MAX = 2;
constexpr u8 HEADS_MAX = 2;
constexpr u16 COMMENT_MAX = 1024;  // the longest comment shown

// Where the image starts in the program's file: right behind the MZ load module, whose size the
// MZ header gives as 512-byte pages, the last one holding `lastPageBytes` (0: a full page).
constexpr u32 MzImageOffset(u16 pages, u16 lastPageBytes) {
    return lastPageBytes ? (u32)(pages - 1) * 512 + lastPageBytes : (u32)pages * 512;
}

// The reader's load size for tracks of `trackBytes`: the 64 KiB WorkSegment holds the track and
// the block buffer (track bytes + 2 each), then the read buffer up to 16 bytes before its end.
// Protected streams are enciphered load by load, so the maker cuts them at the same size.
constexpr u32 ReadChunkSize(u32 trackBytes) { return 0x10000 - 16 - 2 * (trackBytes + 2); }
