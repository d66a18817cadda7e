// raw.cpp — raw diskette images: their geometry (given outright, from the FAT boot sector or
// from a standard size), the drive they are made for, and the virtual diskette saved as one.
#include <algorithm>
#include <cstdlib>

#include "diskette/diskette.h"
#include "platform/sim/track_capacity.h"
#include "tool/formats/diskette_file.h"
#include "tool/formats/source_image.h"

namespace {

const RawFormat kRawFormats[] = {
    {163840, 40, 1, 8},  {184320, 40, 1, 9},  {327680, 40, 2, 8},    {368640, 40, 2, 9},
    {737280, 80, 2, 9},  {1228800, 80, 2, 15}, {1474560, 80, 2, 18}, {2949120, 80, 2, 36},
};

struct Geometry {
    int cylinders = 0, heads = 0, sectors = 0, sectorBytes = 0;
    long Bytes() const { return static_cast<long>(cylinders) * heads * sectors * sectorBytes; }
    std::string Text() const {
        return std::to_string(cylinders) + "/" + std::to_string(heads) + "/" +
               std::to_string(sectors) + "/" + std::to_string(sectorBytes);
    }
};

const char kHowToGetItIn[] =
    "give its geometry with --geometry CYL/HEADS/SECTORS[/BYTES] or convert it to an .imd";

int Word(const std::vector<uint8_t>& f, size_t at) { return f[at] | f[at + 1] << 8; }

bool PowerOfTwo(long v, long low, long high) { return v >= low && v <= high && (v & (v - 1)) == 0; }

enum class Bpb { None, Inconsistent, Sound };

// The geometry a FAT boot sector states. None when the first sector does not look like one (no
// jump instruction or no media descriptor); Inconsistent, with the reason, when its fields do
// not describe a diskette.
Bpb ReadBpb(const std::vector<uint8_t>& f, Geometry& g, std::string& why) {
    if (f.size() < 512 || (f[0] != 0xEB && f[0] != 0xE9)) return Bpb::None;
    const int media = f[0x15];
    if (media != 0xF0 && media < 0xF8) return Bpb::None;
    g.sectorBytes = Word(f, 0x0B);
    g.sectors = Word(f, 0x18);
    g.heads = Word(f, 0x1A);
    // Total sectors: the 16-bit field, or the 32-bit one behind the hidden sectors when it is 0.
    long total = Word(f, 0x13);
    if (total == 0) total = Word(f, 0x20) | static_cast<long>(Word(f, 0x22)) << 16;
    const std::string says = "its FAT boot sector gives ";
    if (!PowerOfTwo(g.sectorBytes, 128, 8192)) {
        why = says + std::to_string(g.sectorBytes) + " bytes per sector";
        return Bpb::Inconsistent;
    }
    if (g.sectors < 1 || g.sectors > 63) {
        why = says + std::to_string(g.sectors) + " sectors per track";
        return Bpb::Inconsistent;
    }
    if (g.heads < 1 || g.heads > 2) {
        why = says + std::to_string(g.heads) + " heads";
        return Bpb::Inconsistent;
    }
    if (total < 1 || total % (g.sectors * g.heads) != 0) {
        why = says + std::to_string(total) + " sectors in all, no whole number of cylinders of " +
              std::to_string(g.heads) + " x " + std::to_string(g.sectors) + " sectors";
        return Bpb::Inconsistent;
    }
    g.cylinders = static_cast<int>(total / (g.sectors * g.heads));
    return Bpb::Sound;
}

}  // namespace

const RawFormat* FindRawFormat(long bytes) {
    for (const RawFormat& f : kRawFormats)
        if (f.bytes == bytes) return &f;
    return nullptr;
}

bool ParseGeometry(const std::string& text, RawOptions& options, std::string& why) {
    long v[4] = {0, 0, 0, 512};
    int n = 0;
    const char* p = text.c_str();
    while (n < 4) {
        char* end = nullptr;
        if (*p < '0' || *p > '9') break;
        v[n++] = std::strtol(p, &end, 10);
        p = end;
        if (*p != '/') break;
        ++p;
    }
    why = "--geometry " + text + ": ";
    if (*p != '\0' || n < 3 || text.back() == '/') {
        why += "write it as CYLINDERS/HEADS/SECTORS or CYLINDERS/HEADS/SECTORS/BYTES";
        return false;
    }
    if (v[0] < 1 || v[0] > 255 || v[1] < 1 || v[1] > 2 || v[2] < 1 || v[2] > 255) {
        why += "cylinders 1 to 255, heads 1 or 2, sectors 1 to 255";
        return false;
    }
    if (!PowerOfTwo(v[3], 128, 8192)) {
        why += "bytes per sector are 128, 256, 512, 1024 ... 8192";
        return false;
    }
    options.cylinders = static_cast<int>(v[0]);
    options.heads = static_cast<int>(v[1]);
    options.sectors = static_cast<int>(v[2]);
    options.sectorBytes = static_cast<int>(v[3]);
    why.clear();
    return true;
}

// A diskette is made for the smallest drive that can write it: the drive types in the order of
// what they can do (360K, 720K, 1.2M, 1.44M, 2.88M, each at its own density), the first whose
// head reaches the last cylinder and whose turn of track holds the format of one track. The
// format gap is taken at 10 bytes, the least the program lays between sectors, so a track that
// fits here also fits with the gap the program computes. The smallest type leaves the most
// drives that take the image: the program falls back only to larger types. 8-inch is never
// chosen, as no BIOS reports such a drive; --type 8inch asks for it.
bool ChooseDrive(int cylinders, int sectors, int sectorBytes, int& driveType, int& density,
                 std::string& why) {
    static const struct {
        u8 type, density;
    } kOrder[] = {{DT_360K, DENSITY_LOW},   {DT_720K, DENSITY_LOW}, {DT_1200K, DENSITY_HIGH},
                  {DT_1440K, DENSITY_HIGH}, {DT_2880K, DENSITY_EXTENDED}};
    constexpr unsigned kLeastGap = 10;
    bool reached = false;
    for (const auto& o : kOrder) {
        sim::Recording r;
        if (!sim::RecordingOf(o.type, o.density, r)) continue;
        if (cylinders - 1 > sim::LastCylinderOf(o.type)) continue;
        reached = true;
        if (sim::FormatLength(sectors, sectorBytes, kLeastGap) > sim::TrackLength(r)) continue;
        driveType = o.type;
        density = o.density;
        return true;
    }
    why = reached ? "no drive lays " + std::to_string(sectors) + " sectors of " +
                        std::to_string(sectorBytes) + " bytes on one track"
                  : std::to_string(cylinders) + " cylinders are beyond the reach of every drive (84 at most)";
    return false;
}

bool ParseRaw(std::vector<uint8_t>&& file, const RawOptions& options, SourceImage& out,
              std::string& why) {
    const long size = static_cast<long>(file.size());
    Geometry g;
    std::string from;
    if (options.cylinders > 0) {
        g = {options.cylinders, options.heads, options.sectors, options.sectorBytes};
        from = "--geometry " + g.Text();
    } else {
        Geometry b;
        std::string bpbWhy;
        Bpb bpb = ReadBpb(file, b, bpbWhy);
        const RawFormat* f = FindRawFormat(size);
        // The boot sector's word goes first: a diskette cut short can have a standard size
        // (a 1.44M image cut at 720K), and a 3.5-inch single-sided 360K diskette has the size
        // of a 5.25-inch double-sided one.
        if (bpb == Bpb::Sound && b.Bytes() == size) {
            g = b;
        } else if (bpb == Bpb::Sound && b.Bytes() > size) {
            g = b;
            from = "its FAT boot sector (" + g.Text() + ")";
        } else if (f) {
            g = {f->cylinders, f->heads, f->sectors, 512};
        } else if (bpb == Bpb::Sound) {
            why = "its FAT boot sector gives " + b.Text() + ", " + std::to_string(b.Bytes()) +
                  " bytes, but the file holds " + std::to_string(size) + "; " + kHowToGetItIn;
            return false;
        } else if (bpb == Bpb::Inconsistent) {
            why = "not a diskette image: " + bpbWhy + "; " + kHowToGetItIn;
            return false;
        } else {
            why = "not a diskette image: " + std::to_string(size) +
                  " bytes is no standard size (160K, 180K, 320K, 360K, 720K, 1.2M, 1.44M, 2.88M), "
                  "with no FAT boot sector and no ImageDisk or HFE signature; " + kHowToGetItIn;
            return false;
        }
    }
    const long bytes = g.Bytes();
    if (bytes < size) {
        why = from + " makes " + std::to_string(bytes) + " bytes, but the file holds " +
              std::to_string(size);
        return false;
    }
    if (bytes > size) {
        if (!options.pad) {
            why = "the file is " + std::to_string(bytes - size) + " bytes shorter than the " +
                  std::to_string(bytes) + " of " + from + "; --pad fills the rest with zeros" +
                  (options.cylinders > 0 ? "" : ", or --geometry gives another geometry");
            return false;
        }
        out.note = "padded with " + std::to_string(bytes - size) + " zero bytes to the " +
                   std::to_string(bytes) + " of " + from;
        file.resize(static_cast<size_t>(bytes), 0);
    }
    std::string chooseWhy;
    int type = 0, density = 0;
    if (!ChooseDrive(g.cylinders, g.sectors, g.sectorBytes, type, density, chooseWhy)) {
        why = "geometry " + g.Text() + ": " + chooseWhy;
        return false;
    }
    if (options.firstSector >= 0 && options.firstSector + g.sectors > 256) {
        why = "--first-sector " + std::to_string(options.firstSector) + ": sector IDs of " +
              std::to_string(g.sectors) + " sectors would pass 255";
        return false;
    }
    int code = 0;
    while ((128 << code) < g.sectorBytes) ++code;
    out.cylinders = g.cylinders;
    out.heads = g.heads;
    out.sectorsPerTrack = g.sectors;
    out.sectorSizeCode = code;
    out.firstSector = options.firstSector >= 0 ? options.firstSector : 1;
    out.driveType = type;
    out.density = density;
    out.interleave = 1;
    out.skew = 0;
    out.fromImd = false;
    out.data = std::move(file);
    return true;
}

bool SaveRaw(int drive, int cylinders, int heads, std::vector<uint8_t>& out, std::string& why) {
    sim::Diskette& d = sim::DisketteIn(drive);
    out.clear();
    if (!Reachable(d, cylinders, heads, why)) return false;
    // The geometry of the image comes from the first formatted track.
    const sim::Track* model = nullptr;
    for (int c = 0; c < cylinders && !model; ++c)
        for (int h = 0; h < heads && !model; ++h)
            if (d.At(c, h).formatted && !d.At(c, h).sectors.empty()) model = &d.At(c, h);
    if (!model) {
        why = "no track of the diskette is formatted";
        return false;
    }
    size_t sectors = model->sectors.size();
    u32 size = 128u << model->sectors[0].n;
    for (int c = 0; c < cylinders; ++c)
        for (int h = 0; h < heads; ++h) {
            const sim::Track& t = d.At(c, h);
            if (!t.formatted) {
                out.insert(out.end(), sectors * size, 0);
                continue;
            }
            if (!UniformSize(t, c, h, why)) return false;
            if (t.sectors.size() != sectors || (128u << t.sectors[0].n) != size) {
                why = TrackName(c, h) + " differs in sector count or size from the first track";
                return false;
            }
            std::vector<const sim::Sector*> order;
            for (const sim::Sector& s : t.sectors) order.push_back(&s);
            std::sort(order.begin(), order.end(),
                      [](const sim::Sector* a, const sim::Sector* b) { return a->r < b->r; });
            for (size_t i = 1; i < order.size(); ++i)
                if (order[i]->r == order[i - 1]->r) {
                    why = TrackName(c, h) + " has sector " + std::to_string(order[i]->r) + " twice";
                    return false;
                }
            for (const sim::Sector* s : order) out.insert(out.end(), s->data.begin(), s->data.end());
        }
    return true;
}

