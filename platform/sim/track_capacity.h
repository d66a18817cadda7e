// track_capacity.h — what one track of a diskette holds: the bits that pass the head in one turn
// at the drive's data rate, and what an IBM MFM format lays on them (marks, gaps, CRCs).
#pragma once

#include "platform/platform.h"

namespace sim {

// How a drive records at a density: data rate in kbit/s and spindle speed in rpm.
struct Recording {
    unsigned kbps = 0;
    unsigned rpm = 0;
};

// The recording a drive type (1..6) uses at a density (0 low, 1 high, 2 extended): 360K and
// 720K drives low only, at 250 kbit/s and 300 rpm; 1.2M and 8-inch drives turn at 360 rpm, low
// density at 300 kbit/s (so a 360K diskette keeps its 250 kbit/s length) and high at 500; 1.44M
// low and high, 2.88M also extended at 1 Mbit/s, all at 300 rpm. False for what the drive
// cannot record.
bool RecordingOf(u8 driveType, u8 density, Recording& r);

// Cylinders the head of a drive type reaches: 42 for a 40-track 360K drive, 84 for the others.
unsigned CylindersReached(u8 driveType);

// Data bytes one turn of the track holds (MFM: 16 cells a byte): kbps × 1000 × 60 / rpm / 8.
unsigned TrackLength(const Recording& r);

// The IBM MFM layout a format writes: gap 4a (80 × 4Eh), sync (12 × 00h), index mark (4),
// gap 1 (50 × 4Eh) once per track; per sector sync (12), ID mark (4), C H R N (4), CRC (2),
// gap 2 (22 × 4Eh), sync (12), data mark (4), the data, CRC (2), then the format gap; gap 4b
// fills what is left to the index.
constexpr unsigned kGap4a = 80, kSync = 12, kMark = 4, kGap1 = 50, kGap2 = 22, kCrc = 2, kIdBytes = 4;
constexpr unsigned kTrackOverhead = kGap4a + kSync + kMark + kGap1;  // 146
constexpr unsigned kSectorOverhead = kSync + kMark + kIdBytes + kCrc + kGap2 + kSync + kMark + kCrc;  // 62

// Bytes a format of `sectors` sectors of `sectorBytes` with format gap `gap` lays on the track
// (without gap 4b).
unsigned FormatLength(unsigned sectors, unsigned sectorBytes, unsigned gap);

// The last cylinder the head of a drive type (1..6) reaches: real drives step a little past
// their nominal last cylinder, and diskettes such as the 1.72M one (82 cylinders) use that.
// 360K drives reach 41 (40 tracks nominal; the head stop leaves two more), 1.2M drives 82,
// 3.5-inch drives (720K, 1.44M, 2.88M) 83, 8-inch drives 76 (77 tracks; the stop is right
// behind the last). 0 for an unknown type.
int LastCylinderOf(u8 driveType);

}  // namespace sim
