// hfe.cpp — HFE files (the HxC floppy emulator's bitstream, revision 1): the virtual diskette
// saved as the MFM tracks a controller lays down when it formats and writes them, and HFE files
// of any maker read back by finding every ID and data mark on their tracks.
//
// The file: a 512-byte header, a track list (per cylinder the offset of its data in 512-byte
// blocks and the length in bytes of both sides' cells), then each cylinder's data in 512-byte
// blocks whose first 256 bytes belong to side 0 and the next 256 to side 1. Each byte holds 8
// MFM cells, the first one in the least significant bit; a data bit is a clock cell and a data
// cell.
#include <algorithm>
#include <cstring>
#include <set>

#include "diskette/diskette.h"
#include "platform/sim/track_capacity.h"
#include "tool/formats/diskette_file.h"
#include "tool/formats/source_image.h"

namespace {

constexpr size_t kBlock = 512;
constexpr size_t kHalf = 256;
constexpr uint8_t kGapByte = 0x4E;
constexpr uint8_t kIdMark = 0xFE, kDataMark = 0xFB, kDeletedDataMark = 0xF8, kIndexMark = 0xFC;
// The address mark bytes written with one clock cell left out (that of data bit 2), a pattern no
// ordinary byte makes: A1h as 4489h, C2h as 5224h.
constexpr uint16_t kSyncA1 = 0x4489;
constexpr uint8_t kEncodingIsoIbmMfm = 0;
constexpr uint8_t kInterfaceIbmPcDd = 0, kInterfaceIbmPcHd = 1;

// CRC-16/CCITT (polynomial 1021h, from FFFFh) over the mark bytes and the field.
uint16_t Crc(const uint8_t* p, size_t n, uint16_t crc = 0xFFFF) {
    for (size_t i = 0; i < n; ++i) {
        crc ^= static_cast<uint16_t>(p[i] << 8);
        for (int b = 0; b < 8; ++b) crc = static_cast<uint16_t>(crc & 0x8000 ? crc << 1 ^ 0x1021 : crc << 1);
    }
    return crc;
}
constexpr uint8_t kMarkLead[3] = {0xA1, 0xA1, 0xA1};

// One side of a track as MFM cells, packed as HFE stores them.
class MfmTrack {
public:
    void Byte(uint8_t b, bool missingClock = false) {
        for (int bit = 7; bit >= 0; --bit) {
            int d = b >> bit & 1;
            int clock = !d && !previous_;
            if (missingClock && bit == 2) clock = 0;
            Cell(clock);
            Cell(d);
            previous_ = d;
        }
        ++bytes_;
    }
    void Bytes(uint8_t b, unsigned n) {
        while (n--) Byte(b);
    }
    void Field(const std::vector<uint8_t>& f) {
        for (uint8_t b : f) Byte(b);
    }
    unsigned DataBytes() const { return bytes_; }
    const std::vector<uint8_t>& Cells() const { return cells_; }

private:
    void Cell(int c) {
        if (c) pending_ |= static_cast<uint8_t>(1u << filled_);
        if (++filled_ == 8) {
            cells_.push_back(pending_);
            pending_ = 0;
            filled_ = 0;
        }
    }
    std::vector<uint8_t> cells_;
    uint8_t pending_ = 0;
    int filled_ = 0;
    int previous_ = 0;
    unsigned bytes_ = 0;
};

// A mark and its field with the CRC that follows them: A1h ×3 (missing clocks), the mark, the
// field, the CRC high byte first.
void MarkedField(MfmTrack& m, uint8_t mark, const std::vector<uint8_t>& field) {
    std::vector<uint8_t> covered(kMarkLead, kMarkLead + 3);
    covered.push_back(mark);
    covered.insert(covered.end(), field.begin(), field.end());
    uint16_t crc = Crc(covered.data(), covered.size());
    for (int k = 0; k < 3; ++k) m.Byte(0xA1, true);
    m.Byte(mark);
    m.Field(field);
    m.Byte(static_cast<uint8_t>(crc >> 8));
    m.Byte(static_cast<uint8_t>(crc));
}

// The track as the format laid it out and the writes filled it, to the index. False when the
// format does not fit in one turn.
bool EncodeTrack(const sim::Track& t, unsigned trackLength, int c, int h, std::vector<uint8_t>& cells,
                 std::string& why) {
    MfmTrack m;
    m.Bytes(kGapByte, sim::kGap4a);
    m.Bytes(0x00, sim::kSync);
    for (int k = 0; k < 3; ++k) m.Byte(0xC2, true);
    m.Byte(kIndexMark);
    m.Bytes(kGapByte, sim::kGap1);
    for (const sim::Sector& s : t.sectors) {
        m.Bytes(0x00, sim::kSync);
        MarkedField(m, kIdMark, {s.c, s.h, s.r, s.n});
        m.Bytes(kGapByte, sim::kGap2);
        m.Bytes(0x00, sim::kSync);
        MarkedField(m, kDataMark, s.data);
        m.Bytes(kGapByte, t.gap);
    }
    if (m.DataBytes() > trackLength) {
        why = TrackName(c, h) + ": the format takes " + std::to_string(m.DataBytes()) +
              " bytes, more than the " + std::to_string(trackLength) + " of one turn";
        return false;
    }
    m.Bytes(kGapByte, trackLength - m.DataBytes());  // gap 4b, to the index
    cells = m.Cells();
    return true;
}

void Put16(std::vector<uint8_t>& out, size_t at, unsigned v) {
    out[at] = static_cast<uint8_t>(v);
    out[at + 1] = static_cast<uint8_t>(v >> 8);
}
unsigned Get16(const std::vector<uint8_t>& f, size_t at) { return f[at] | f[at + 1] << 8; }

// ---- Reading ---------------------------------------------------------------------------------

// One side's cells, read from the file.
class CellReader {
public:
    explicit CellReader(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
    size_t Size() const { return bytes_.size() * 8; }
    int Cell(size_t i) const { return bytes_[i >> 3] >> (i & 7) & 1; }
    // 16 cells from i in the order they pass the head, the first one highest.
    unsigned Word(size_t i) const {
        unsigned w = 0;
        for (size_t k = 0; k < 16; ++k) w = w << 1 | Cell(i + k);
        return w;
    }
    // The data byte whose clock cell for bit 7 is at i.
    uint8_t Byte(size_t i) const {
        unsigned b = 0;
        for (size_t k = 0; k < 8; ++k) b = b << 1 | Cell(i + 2 * k + 1);
        return static_cast<uint8_t>(b);
    }

private:
    std::vector<uint8_t> bytes_;
};

std::string SectorName(int c, int h, int r) { return TrackName(c, h) + " sector " + std::to_string(r); }

// Every sector of one side: the ID and data marks found at any cell, both CRCs checked. False
// with the place named for a CRC error, an ID without data, a sector twice, mixed sizes, or an ID
// naming another track.
bool DecodeSide(const CellReader& cells, int c, int h, PhysicalTrack& t, bool& deleted, std::string& why) {
    t.cylinder = c;
    t.head = h;
    const size_t n = cells.Size();
    bool pending = false;  // an ID waits for its data
    uint8_t id[4] = {0, 0, 0, 0};
    // A window of the last 16 cells slides over the track; three A1h marks in a row start a
    // field, wherever they stand.
    size_t i = 0, filled = 0;
    unsigned window = 0;
    while (i < n) {
        window = (window << 1 | cells.Cell(i++)) & 0xFFFF;
        if (++filled < 16 || window != kSyncA1) continue;
        const size_t p = i - 16;
        if (p + 64 > n || cells.Word(p + 16) != kSyncA1 || cells.Word(p + 32) != kSyncA1) continue;
        filled = 0;
        window = 0;
        size_t at = p + 48;  // the mark byte
        uint8_t mark = cells.Byte(at);
        std::vector<uint8_t> covered(kMarkLead, kMarkLead + 3);
        covered.push_back(mark);
        if (mark == kIdMark) {
            if (at + 16 * 7 > n) break;  // an ID cut by the index: nothing to read
            if (pending) {
                why = SectorName(c, h, id[2]) + " has an ID and no data";
                return false;
            }
            for (int k = 0; k < 4; ++k) id[k] = cells.Byte(at + 16 * (k + 1));
            covered.insert(covered.end(), id, id + 4);
            unsigned crc = cells.Byte(at + 16 * 5) << 8 | cells.Byte(at + 16 * 6);
            if (Crc(covered.data(), covered.size()) != crc) {
                // The sector number itself may be the damaged part: name the place on the track.
                why = TrackName(c, h) + ": CRC error in ID field " + std::to_string(t.ids.size() + 1) +
                      " from the index (read as sector " + std::to_string(id[2]) + ")";
                return false;
            }
            if (id[0] != c || id[1] != h) {
                why = SectorName(c, h, id[2]) + " has an ID naming cylinder " + std::to_string(id[0]) +
                      " head " + std::to_string(id[1]);
                return false;
            }
            if (id[3] > 6) {
                why = SectorName(c, h, id[2]) + " has the unknown size code " + std::to_string(id[3]);
                return false;
            }
            pending = true;
            i = at + 16 * 7;
        } else if (mark == kDataMark || mark == kDeletedDataMark) {
            if (!pending) {  // data of an ID not found: no sector to give it to
                i = at + 16;
                continue;
            }
            size_t size = static_cast<size_t>(128) << id[3];
            if (at + 16 * (size + 3) > n) {
                why = SectorName(c, h, id[2]) + ": the data runs past the end of the track";
                return false;
            }
            std::vector<uint8_t> data(size);
            for (size_t k = 0; k < size; ++k) data[k] = cells.Byte(at + 16 * (k + 1));
            covered.insert(covered.end(), data.begin(), data.end());
            unsigned crc = cells.Byte(at + 16 * (size + 1)) << 8 | cells.Byte(at + 16 * (size + 2));
            if (Crc(covered.data(), covered.size()) != crc) {
                why = SectorName(c, h, id[2]) + ": CRC error in the data field";
                return false;
            }
            if (!t.sectors.empty() && id[3] != t.sizeCode) {
                why = SectorName(c, h, id[2]) + " is of " + std::to_string(size) + " bytes among sectors of " +
                      std::to_string(128 << t.sizeCode);
                return false;
            }
            if (t.sectors.count(id[2])) {
                why = SectorName(c, h, id[2]) + " is on the track twice";
                return false;
            }
            deleted |= mark == kDeletedDataMark;
            t.sizeCode = id[3];
            t.ids.push_back(id[2]);
            t.sectors.emplace(id[2], std::move(data));
            pending = false;
            i = at + 16 * (size + 3);
        } else {
            i = at + 16;  // another mark (none of a sector's): go on after it
        }
    }
    if (pending) {
        why = SectorName(c, h, id[2]) + " has an ID and no data";
        return false;
    }
    return true;
}

}  // namespace

bool SaveHfe(int drive, int cylinders, int heads, std::vector<uint8_t>& out, std::string& why) {
    out.clear();
    sim::Diskette& d = sim::DisketteIn(drive);
    if (!Reachable(d, cylinders, heads, why)) return false;

    // One recording for the file: that of the formatted tracks.
    const sim::Track* model = nullptr;
    for (int c = 0; c < cylinders; ++c)
        for (int h = 0; h < heads; ++h) {
            const sim::Track& t = d.At(c, h);
            if (!t.formatted) continue;
            if (!UniformSize(t, c, h, why)) return false;
            if (t.recording.kbps == 0) {
                why = TrackName(c, h) + " was formatted at a density the drive cannot record";
                return false;
            }
            if (!model) model = &t;
            if (t.recording.kbps != model->recording.kbps || t.recording.rpm != model->recording.rpm) {
                why = TrackName(c, h) + " was formatted at another data rate than the first track";
                return false;
            }
        }
    if (!model) {
        why = "no track of the diskette was formatted";
        return false;
    }
    const unsigned trackLength = sim::TrackLength(model->recording);
    const size_t sideBytes = static_cast<size_t>(trackLength) * 2;  // 16 cells a data byte
    if (model->density == DENSITY_EXTENDED || 2 * sideBytes > 0xFFFF) {
        why = "HFE cannot hold an extended-density track: its 16-bit track length holds at most "
              "about 16 KB of data per side";
        return false;
    }
    const size_t blocksPerTrack = (2 * sideBytes + kBlock - 1) / kBlock;
    const size_t listBlocks = (static_cast<size_t>(cylinders) * 4 + kBlock - 1) / kBlock;
    out.assign(kBlock * (1 + listBlocks + blocksPerTrack * cylinders), 0);

    std::fill(out.begin(), out.begin() + kBlock, 0xFF);
    std::memcpy(out.data(), "HXCPICFE", 8);
    out[8] = 0;  // revision
    out[9] = static_cast<uint8_t>(cylinders);
    out[10] = static_cast<uint8_t>(heads);
    out[11] = kEncodingIsoIbmMfm;
    Put16(out, 12, model->recording.kbps);
    Put16(out, 14, model->recording.rpm);
    out[16] = model->density == DENSITY_LOW ? kInterfaceIbmPcDd : kInterfaceIbmPcHd;
    out[17] = 1;
    Put16(out, 18, 1);  // the track list, in block 1
    out[20] = 0xFF;     // writing allowed
    out[21] = 0xFF;     // one step per cylinder
    out[22] = 0xFF;     // track 0 of both sides in the file's own encoding
    out[23] = kEncodingIsoIbmMfm;
    out[24] = 0xFF;
    out[25] = kEncodingIsoIbmMfm;
    std::fill(out.begin() + kBlock, out.begin() + kBlock * (1 + listBlocks), 0xFF);

    for (int c = 0; c < cylinders; ++c) {
        size_t block = 1 + listBlocks + blocksPerTrack * c;
        Put16(out, kBlock + 4 * c, static_cast<unsigned>(block));
        Put16(out, kBlock + 4 * c + 2, static_cast<unsigned>(2 * sideBytes));
        for (int h = 0; h < 2; ++h) {
            // A track never formatted has no flux changes at all: no marks, nothing to find.
            std::vector<uint8_t> cells(sideBytes, 0);
            if (h < heads && d.At(c, h).formatted && !EncodeTrack(d.At(c, h), trackLength, c, h, cells, why))
                return false;
            for (size_t i = 0; i < sideBytes; ++i)
                out[block * kBlock + (i / kHalf) * kBlock + h * kHalf + i % kHalf] = cells[i];
        }
    }
    return true;
}

bool ParseHfe(const std::vector<uint8_t>& file, SourceImage& out, std::string& why) {
    if (file.size() < kBlock || std::memcmp(file.data(), "HXCPICFE", 8) != 0) {
        why = "HFE file without the HXCPICFE header";
        return false;
    }
    if (file[8] != 0) {
        why = "HFE revision " + std::to_string(file[8]) + " is not known (only revision 1 files, 0 in the header)";
        return false;
    }
    const int cylinders = file[9], sides = file[10];
    if (cylinders < 1 || cylinders > 84 || sides < 1 || sides > 2) {
        why = "HFE file of " + std::to_string(cylinders) + " cylinders and " + std::to_string(sides) +
              " sides; a diskette has 1 to 84 cylinders of 1 or 2 sides";
        return false;
    }
    if (file[11] != kEncodingIsoIbmMfm) {
        why = "HFE file of track encoding " + std::to_string(file[11]) + "; only ISO/IBM MFM diskettes can be written";
        return false;
    }
    const unsigned kbps = Get16(file, 12);
    const int density = kbps <= 300 ? DENSITY_LOW : kbps <= 500 ? DENSITY_HIGH : DENSITY_EXTENDED;
    const size_t list = static_cast<size_t>(Get16(file, 18)) * kBlock;
    if (list + static_cast<size_t>(cylinders) * 4 > file.size()) {
        why = "HFE file cut off before the end of its track list";
        return false;
    }

    std::vector<PhysicalTrack> tracks;
    bool deleted = false;
    for (int c = 0; c < cylinders; ++c) {
        const size_t start = static_cast<size_t>(Get16(file, list + 4 * c)) * kBlock;
        const size_t sideBytes = Get16(file, list + 4 * c + 2) / 2;
        for (int h = 0; h < sides; ++h) {
            std::vector<uint8_t> bytes(sideBytes);
            for (size_t i = 0; i < sideBytes; ++i) {
                size_t at = start + (i / kHalf) * kBlock + h * kHalf + i % kHalf;
                if (at >= file.size()) {
                    why = "HFE track cut short at " + TrackName(c, h) + ": the file ends inside it";
                    return false;
                }
                bytes[i] = file[at];
            }
            PhysicalTrack t;
            if (!DecodeSide(CellReader(std::move(bytes)), c, h, t, deleted, why)) {
                why = "HFE " + why;
                return false;
            }
            tracks.push_back(std::move(t));
        }
    }
    // Tracks without sectors: cylinders at the end that were never formatted are left out, and
    // a second side never formatted makes a single-sided diskette; any other is a fault.
    int heads = sides;
    if (heads == 2 && std::all_of(tracks.begin(), tracks.end(), [](const PhysicalTrack& t) {
            return t.head == 0 || t.ids.empty();
        })) {
        tracks.erase(std::remove_if(tracks.begin(), tracks.end(), [](const PhysicalTrack& t) { return t.head == 1; }),
                     tracks.end());
        heads = 1;
    }
    int used = cylinders;
    while (used > 0 && std::all_of(tracks.begin() + (used - 1) * heads, tracks.begin() + used * heads,
                                   [](const PhysicalTrack& t) { return t.ids.empty(); }))
        --used;
    tracks.resize(static_cast<size_t>(used) * heads);
    for (const PhysicalTrack& t : tracks)
        if (t.ids.empty()) {
            why = "HFE track without sectors at " + TrackName(t.cylinder, t.head);
            return false;
        }
    if (!SourceFromTracks(tracks, density, "HFE", true, out, why)) return false;
    if (deleted) out.warnings.push_back("deleted-data marks are not kept");
    return true;
}
