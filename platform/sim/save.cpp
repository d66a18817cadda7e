// save.cpp — the virtual diskette saved as a raw image or as an ImageDisk file.
#include <algorithm>
#include <ctime>

#include "platform/sim/internal.h"

namespace sim {

namespace {

// The sectors of a formatted track must share one size code to be saved in either form.
// Both forms hold at most 84 cylinders of one or two heads, as the drives can reach.
bool Reachable(Diskette& d, int cylinders, int heads, std::string& why) {
    // Both forms accept 1 to 84 cylinders and 1 or 2 heads.
    if (cylinders < 1 || cylinders > 84 || heads < 1 || heads > 2) {
        why = "geometry of " + std::to_string(cylinders) + " cylinders and " +
              std::to_string(heads) + " heads cannot be saved";
        return false;
    }
    d.At(cylinders - 1, 1);  // every track in reach exists from here on
    return true;
}

// Compares each sector's size code with the first sector's; a track with no sectors passes.
bool UniformSize(const Track& t, int c, int h, std::string& why) {
    for (const Sector& s : t.sectors)
        if (s.n != t.sectors[0].n) {
            why = "cylinder " + std::to_string(c) + " head " + std::to_string(h) +
                  " mixes sector sizes";
            return false;
        }
    return true;
}

std::string TrackName(int c, int h) {
    return "cylinder " + std::to_string(c) + " head " + std::to_string(h);
}

}  // namespace

// Writes tracks cylinder by cylinder, each head in turn, sectors in record order. Sector i of
// cylinder c, head h sits at byte ((c * heads + h) * sectors + i) * size.
bool SaveRaw(int drive, int cylinders, int heads, std::vector<u8>& out, std::string& why) {
    if (!M) Reset();
    Diskette& d = M->drives[drive].diskette;
    out.clear();
    if (!Reachable(d, cylinders, heads, why)) return false;
    // The geometry of the image comes from the first formatted track.
    const Track* model = nullptr;
    for (int c = 0; c < cylinders && !model; ++c)
        for (int h = 0; h < heads && !model; ++h)
            if (d.At(c, h).formatted && !d.At(c, h).sectors.empty()) model = &d.At(c, h);
    if (!model) {
        why = "no track of the diskette is formatted";
        return false;
    }
    size_t sectors = model->sectors.size();
    // The size code n gives 128 << n bytes, so n = 2 gives 512.
    u32 size = 128u << model->sectors[0].n;
    for (int c = 0; c < cylinders; ++c)
        for (int h = 0; h < heads; ++h) {
            const Track& t = d.At(c, h);
            if (!t.formatted) {
                // An unformatted track becomes zeros of the model track's size, keeping later
                // offsets in step. With 18 sectors of 512 bytes, that is 9216 bytes.
                out.insert(out.end(), sectors * size, 0);
                continue;
            }
            if (!UniformSize(t, c, h, why)) return false;
            // Every formatted track must match the model track in sector count and size, or the
            // offsets of the flat image would break.
            if (t.sectors.size() != sectors || (128u << t.sectors[0].n) != size) {
                why = TrackName(c, h) + " differs in sector count or size from the first track";
                return false;
            }
            std::vector<const Sector*> order;
            for (const Sector& s : t.sectors) order.push_back(&s);
            // Sorting by record number lays out an interleaved track in sector order.
            std::sort(order.begin(), order.end(),
                      [](const Sector* a, const Sector* b) { return a->r < b->r; });
            // After the sort, duplicates sit next to each other, so comparing neighbours finds any
            // repeated record number.
            for (size_t i = 1; i < order.size(); ++i)
                if (order[i]->r == order[i - 1]->r) {
                    why = TrackName(c, h) + " has sector " + std::to_string(order[i]->r) + " twice";
                    return false;
                }
            for (const Sector* s : order) out.insert(out.end(), s->data.begin(), s->data.end());
        }
    return true;
}

// Writes a header line, a comment and 1Ah, then one record per formatted track. Density 0 maps to
// mode 5 and 1 to mode 3; anything else is refused.
bool SaveImd(int drive, int cylinders, int heads, u8 density, std::vector<u8>& out,
             std::string& why) {
    if (!M) Reset();
    out.clear();
    u8 mode;
    if (density == 0) {
        mode = 5;  // MFM, 250 kbps
    } else if (density == 1) {
        mode = 3;  // MFM, 500 kbps
    } else {
        why = "extended density (1 Mbps) has no ImageDisk mode; save it as a raw image";
        return false;
    }
    Diskette& d = M->drives[drive].diskette;
    if (!Reachable(d, cylinders, heads, why)) return false;

    std::time_t now = std::time(nullptr);
    std::tm tm = *std::localtime(&now);
    char head[64];
    std::snprintf(head, sizeof head, "IMD 1.18: %02d/%02d/%04d %02d:%02d:%02d\r\n", tm.tm_mday,
                  tm.tm_mon + 1, tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
    // The comment text ends at the 1Ah byte pushed next.
    std::string text = std::string(head) + "selfdisk virtual PC\r\n";
    out.assign(text.begin(), text.end());
    out.push_back(0x1A);

    // Unformatted tracks get no record: ImageDisk has nothing to say about them.
    for (int c = 0; c < cylinders; ++c)
        for (int h = 0; h < heads; ++h) {
            const Track& t = d.At(c, h);
            if (!t.formatted || t.sectors.empty()) continue;
            if (!UniformSize(t, c, h, why)) return false;
            // A map is written when any sector's cylinder or head ID differs from its physical
            // track. Flag 80h in the head byte marks the cylinder map and 40h the head map.
            bool cylinderMap = false, headMap = false;
            for (const Sector& s : t.sectors) {
                cylinderMap |= s.c != c;
                headMap |= s.h != h;
            }
            // The record is: mode, cylinder, head with flags, sector count, size code, record
            // numbers, any maps, then the sector data.
            out.push_back(mode);
            out.push_back((u8)c);
            out.push_back((u8)(h | (cylinderMap ? 0x80 : 0) | (headMap ? 0x40 : 0)));
            out.push_back((u8)t.sectors.size());
            out.push_back(t.sectors[0].n);
            for (const Sector& s : t.sectors) out.push_back(s.r);
            if (cylinderMap)
                for (const Sector& s : t.sectors) out.push_back(s.c);
            if (headMap)
                for (const Sector& s : t.sectors) out.push_back(s.h);
            for (const Sector& s : t.sectors) {
                bool same = std::all_of(s.data.begin(), s.data.end(),
                                        [&](u8 b) { return b == s.data[0]; });
                // A sector filled with one byte value is stored as type 2 plus that byte, so 512
                // bytes of F6h take 2 bytes. Any other sector is stored as type 1 followed by its
                // full data.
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

}  // namespace sim
