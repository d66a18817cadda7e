// imd.cpp — ImageDisk files: read into a source image, and the virtual diskette saved as one.
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <map>

#include "diskette/diskette.h"
#include "platform/sim/track_capacity.h"
#include "tool/formats/diskette_file.h"
#include "tool/formats/source_image.h"

namespace {

// The byte a sector is filled with when the file records it without data (type 0).
constexpr uint8_t kFormatFill = 0xF6;

// ImageDisk data rates: modes 3..5 are MFM at 500, 300 and 250 kbps; 0..2 are FM.
bool DensityOfMode(int mode, int& density) {
    // Only the MFM modes 3 to 5 succeed; the FM modes 0 to 2 return false and leave density as it
    // was.
    switch (mode) {
    case 3: density = DENSITY_HIGH; return true;
    case 4:  // a 250 kbps diskette read in a 360 rpm drive
    case 5: density = DENSITY_LOW; return true;
    default: return false;
    }
}

// What a diskette can have: the drives reach 84 cylinders of 2 heads.
constexpr int kCylindersMax = 84, kTracksMax = 2 * kCylindersMax;

// The longest track any drive records at an ImageDisk mode's data rate (500 kbps: high density,
// 300 and 250 kbps: low), in data bytes; FM holds less, so this bounds it too.
unsigned LongestTurn(int mode) {
    // Modes 0 and 3 are the 500 kbps ones, FM and MFM; every other mode runs at 300 or 250 kbps
    // and is bounded by low density.
    const u8 density = (mode == 0 || mode == 3) ? DENSITY_HIGH : DENSITY_LOW;
    unsigned longest = 0;
    // Takes the longest track over the drive types 1 to 6 whose RecordingOf succeeds; if none does
    // the result stays 0 and any track is refused.
    for (u8 type = 1; type <= 6; ++type) {
        sim::Recording r;
        if (sim::RecordingOf(type, density, r)) longest = std::max(longest, sim::TrackLength(r));
    }
    return longest;
}

// Keeps each record's mode byte so that all tracks can be checked for one data rate once the whole
// file is read; the copy into PhysicalTrack drops it.
struct ImdTrack : PhysicalTrack {
    int mode = 0;
};

}  // namespace

// Reads each track record in turn: a 5-byte header (mode, cylinder, head with map flags, sector
// count, size code), the sector numbers in physical order, optional cylinder and head maps, then
// one typed data record per sector.
bool ParseImd(const std::vector<uint8_t>& file, SourceImage& out, std::string& why) {
    size_t pos = 0;
    while (pos < file.size() && file[pos] != 0x1A) ++pos;
    if (pos == file.size()) {
        why = "ImageDisk file without the end of its comment (1Ah)";
        return false;
    }
    ++pos;
    std::vector<ImdTrack> tracks;
    bool marksLost = false, missingData = false;
    // need(n) guards every read: true only while n more bytes remain after pos.
    auto need = [&](size_t n) { return pos + n <= file.size(); };
    while (pos < file.size()) {
        if (!need(5)) {
            why = "ImageDisk file cut off inside a track header";
            return false;
        }
        ImdTrack t;
        t.mode = file[pos];
        t.cylinder = file[pos + 1];
        int headByte = file[pos + 2];
        int count = file[pos + 3];
        int sizeCode = file[pos + 4];
        pos += 5;
        // The low nibble is the head; bits 80h and 40h flag the cylinder and head maps read below.
        t.head = headByte & 0x0F;
        if (t.mode > 5 || t.head > 1 || sizeCode > 6) {
            why = "ImageDisk track with an unknown mode, head or sector size at cylinder " +
                  std::to_string(t.cylinder);
            return false;
        }
        // Checked before the sectors are expanded: a few bytes of compressed sectors in a file
        // must not turn into gigabytes of tracks no diskette can have.
        const std::string where = "ImageDisk track at cylinder " + std::to_string(t.cylinder) +
                                  ", head " + std::to_string(t.head);
        // At most 168 records and cylinders 0 to 83, counted before this record is added.
        if (t.cylinder >= kCylindersMax || static_cast<int>(tracks.size()) >= kTracksMax) {
            why = where + ": more tracks than a diskette has (" + std::to_string(kCylindersMax) +
                  " cylinders of 2 heads at most)";
            return false;
        }
        // The layout is measured with no format gap, the least the sectors can take; a record
        // claiming 255 sectors of 8192 bytes is refused here before any of its sector bytes are
        // expanded.
        const unsigned layout = sim::FormatLength(count, 128u << sizeCode, 0);
        if (layout > LongestTurn(t.mode)) {
            why = where + ": " + std::to_string(count) + " sectors of " +
                  std::to_string(128 << sizeCode) + " bytes need " + std::to_string(layout) +
                  " bytes, more than a turn of the track holds (" +
                  std::to_string(LongestTurn(t.mode)) + ")";
            return false;
        }
        if (!need(count)) {
            why = "ImageDisk file cut off inside a sector map";
            return false;
        }
        // Sector numbers in file order, which is the physical order; a number given twice is
        // caught when its data is stored.
        t.ids.assign(file.begin() + pos, file.begin() + pos + count);
        pos += count;
        // Optional cylinder and head maps: the carrier writes the physical cylinder and head
        // into every ID, so only maps that agree with them can be kept.
        for (int map = 0; map < 2; ++map) {
            // Map 0 is the cylinder map (flag 80h), map 1 the head map (flag 40h), in the order
            // they follow the sector numbers.
            bool present = headByte & (map == 0 ? 0x80 : 0x40);
            if (!present) continue;
            if (!need(count)) {
                why = "ImageDisk file cut off inside a cylinder or head map";
                return false;
            }
            // Every entry must equal the track's own cylinder or head: a cylinder map naming
            // cylinder 1 on cylinder 0 rejects the whole file.
            for (int k = 0; k < count; ++k) {
                int expected = map == 0 ? t.cylinder : t.head;
                if (file[pos + k] != expected) {
                    why = "ImageDisk track (cylinder " + std::to_string(t.cylinder) + ", head " +
                          std::to_string(t.head) +
                          ") has sector IDs naming another cylinder or head; not supported";
                    return false;
                }
            }
            pos += count;
        }
        int size = 128 << sizeCode;
        for (int k = 0; k < count; ++k) {
            if (!need(1)) {
                why = "ImageDisk file cut off inside sector data";
                return false;
            }
            // Type 0 has no data; an odd type is followed by the full sector; an even nonzero type
            // by one byte that fills the whole sector; types above 2 also carry deleted-data or
            // data-error marks.
            int type = file[pos++];
            std::vector<uint8_t> bytes;
            if (type == 0) {
                missingData = true;
                bytes.assign(size, kFormatFill);
            } else if (type > 8) {
                why = "ImageDisk sector of unknown type " + std::to_string(type);
                return false;
            } else if (type % 2 == 1) {
                if (!need(size)) {
                    why = "ImageDisk file cut off inside sector data";
                    return false;
                }
                bytes.assign(file.begin() + pos, file.begin() + pos + size);
                pos += size;
            } else {
                if (!need(1)) {
                    why = "ImageDisk file cut off inside sector data";
                    return false;
                }
                bytes.assign(size, file[pos++]);
            }
            // Types 3 to 8 lose their marks, so they raise one warning for the whole file.
            if (type > 2) marksLost = true;
            // emplace fails when the sector number is already on the track.
            if (!t.sectors.emplace(t.ids[k], std::move(bytes)).second) {
                why = "ImageDisk track (cylinder " + std::to_string(t.cylinder) + ", head " +
                      std::to_string(t.head) + ") holds sector " + std::to_string(t.ids[k]) +
                      " twice";
                return false;
            }
        }
        t.sizeCode = sizeCode;
        tracks.push_back(std::move(t));
    }
    if (tracks.empty()) {
        why = "ImageDisk file without tracks";
        return false;
    }

    // One mode for the whole file: a track at another data rate than the first is refused.
    for (const ImdTrack& t : tracks)
        if (t.mode != tracks[0].mode) {
            why = "ImageDisk track of another data rate at cylinder " + std::to_string(t.cylinder) +
                  ", head " + std::to_string(t.head);
            return false;
        }
    int density = 0;
    if (!DensityOfMode(tracks[0].mode, density)) {
        why = "ImageDisk diskette recorded in FM (mode " + std::to_string(tracks[0].mode) +
              "); only MFM diskettes can be written";
        return false;
    }
    // Slicing copies that drop the mode, which has served its purpose.
    std::vector<PhysicalTrack> physical(tracks.begin(), tracks.end());
    if (!SourceFromTracks(physical, density, "ImageDisk", false, out, why)) return false;
    // Warnings are added only once the source image has been built.
    if (missingData)
        out.warnings.push_back("sectors without data are written as unused (F6h)");
    if (marksLost)
        out.warnings.push_back("deleted-data and data-error marks are not kept");
    return true;
}

bool SaveImd(int drive, int cylinders, int heads, uint8_t density, const ImdLabel& label,
             std::vector<uint8_t>& out, std::string& why) {
    out.clear();
    uint8_t mode;
    // Density 0 is saved as mode 5 (250 kbps) and density 1 as mode 3 (500 kbps); anything else
    // has no mode.
    if (density == 0) {
        mode = 5;  // MFM, 250 kbps
    } else if (density == 1) {
        mode = 3;  // MFM, 500 kbps
    } else {
        why = "extended density (1 Mbps) has no ImageDisk mode; save it as a raw image";
        return false;
    }
    sim::Diskette& d = sim::DisketteIn(drive);
    // After this every track up to the given geometry exists, so the d.At calls below stay in
    // reach.
    if (!Reachable(d, cylinders, heads, why)) return false;
    // ImageDisk's size codes end at 6 (8 KiB); a 16 KiB sector has none.
    for (int c = 0; c < cylinders; ++c)
        for (int h = 0; h < heads; ++h)
            for (const sim::Sector& s : d.At(c, h).sectors)
                if (d.At(c, h).formatted && s.n > 6) {
                    why = TrackName(c, h) + " holds sectors larger than 8 KiB (size code " +
                          std::to_string(s.n) + "), which ImageDisk cannot record; save it as a raw image";
                    return false;
                }

    char head[64];
    // Day, month and year in that order, then the time, from the label of the image the diskette
    // was written from.
    std::snprintf(head, sizeof head, "IMD 1.18: %02d/%02d/%04d %02d:%02d:%02d\r\n", label.day,
                  label.month, label.year, label.hour, label.minute, label.second);
    std::string text = head;
    for (const std::string& line : label.comment) text += line + "\r\n";
    // 1Ah ends the comment, so a comment cannot hold one.
    std::replace(text.begin(), text.end(), '\x1A', ' ');
    out.assign(text.begin(), text.end());
    out.push_back(0x1A);

    // Unformatted tracks get no record: ImageDisk has nothing to say about them.
    for (int c = 0; c < cylinders; ++c)
        for (int h = 0; h < heads; ++h) {
            const sim::Track& t = d.At(c, h);
            // A formatted track without sectors is skipped too; the reader finds nothing at its
            // place.
            if (!t.formatted || t.sectors.empty()) continue;
            if (!UniformSize(t, c, h, why)) return false;
            bool cylinderMap = false, headMap = false;
            for (const sim::Sector& s : t.sectors) {
                cylinderMap |= s.c != c;
                headMap |= s.h != h;
            }
            out.push_back(mode);
            out.push_back((uint8_t)c);
            // A map is written only when some ID differs from the physical track: a track at
            // cylinder 2 whose IDs name cylinder 0 gets a cylinder map, which ParseImd itself
            // refuses.
            out.push_back((uint8_t)(h | (cylinderMap ? 0x80 : 0) | (headMap ? 0x40 : 0)));
            out.push_back((uint8_t)t.sectors.size());
            // UniformSize has passed, so the first sector's size code holds for all of them.
            out.push_back(t.sectors[0].n);
            for (const sim::Sector& s : t.sectors) out.push_back(s.r);
            if (cylinderMap)
                for (const sim::Sector& s : t.sectors) out.push_back(s.c);
            if (headMap)
                for (const sim::Sector& s : t.sectors) out.push_back(s.h);
            for (const sim::Sector& s : t.sectors) {
                // A sector of one repeated byte is stored as type 2 and that byte, otherwise as
                // type 1 with all its data: 512 bytes of F6h take 2 bytes in the file.
                bool same = std::all_of(s.data.begin(), s.data.end(),
                                        [&](u8 b) { return b == s.data[0]; });
                if (same) {
                    out.push_back(2);
                    out.push_back(s.data[0]);
                } else {
                    out.push_back(1);
                    out.insert(out.end(), s.data.begin(), s.data.end());
                }
            }
        }
    return true;
}

