// diskette_file.h — the diskette files the tool reads and writes, and the checks every file
// format makes of the virtual diskette before saving it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/sim/sim.h"

// Raw image: cylinder-major, head-minor, sectors in ascending ID order, of the geometry given
// (the sector count and size of the first formatted track). Sectors never written hold the
// fill byte if formatted; unformatted tracks are zeros. ImageDisk keeps the physical order,
// writes no record for an unformatted track, mode 5 for density 0 and 3 for density 1, and a
// cylinder or head map when an ID's C or H differs from the track's. Both return false with a
// reason when the diskette in the drive cannot be saved so (extended density as ImageDisk,
// mixed sector sizes in a track, raw tracks that differ in count or size or repeat an ID).
bool SaveRaw(int drive, int cylinders, int heads, std::vector<uint8_t>& out, std::string& why);
// The date and comment lines an ImageDisk file opens with: those of the image the diskette
// was written from.
struct ImdLabel {
    int year = 1980, month = 1, day = 1, hour = 0, minute = 0, second = 0;
    std::vector<std::string> comment;  // lines, without line ends; code page 437
};
bool SaveImd(int drive, int cylinders, int heads, uint8_t density, const ImdLabel& label,
             std::vector<uint8_t>& out, std::string& why);
// HFE (revision 1): every track as the MFM cells a controller lays down, to the index: gap 4a,
// sync, index mark, gap 1; per sector in physical order sync, ID mark and field, gap 2, sync,
// data mark and data, the format gap the track was formatted with; gap 4b to the index. Data
// rate, spindle speed and track length from the density each track was formatted at; tracks
// never formatted carry no marks. False for extended density (a track longer than HFE's 16-bit
// length), tracks of different data rates, mixed sector sizes or a format longer than a turn.
bool SaveHfe(int drive, int cylinders, int heads, std::vector<uint8_t>& out, std::string& why);

// Both forms hold at most 84 cylinders of one or two heads, as the drives can reach; every
// track in reach exists in the diskette afterwards.
bool Reachable(sim::Diskette& d, int cylinders, int heads, std::string& why);
// The sectors of a formatted track must share one size code to be saved in any form.
bool UniformSize(const sim::Track& t, int c, int h, std::string& why);
std::string TrackName(int c, int h);
