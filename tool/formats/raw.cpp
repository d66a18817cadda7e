// raw.cpp — raw diskette images: the standard sizes and their geometry, and the virtual
// diskette saved as one.
#include <algorithm>

#include "diskette/diskette.h"
#include "tool/formats/diskette_file.h"
#include "tool/formats/source_image.h"

namespace {

const RawFormat kRawFormats[] = {
    {163840, 40, 1, 8, DT_360K, DENSITY_LOW},
    {184320, 40, 1, 9, DT_360K, DENSITY_LOW},
    {327680, 40, 2, 8, DT_360K, DENSITY_LOW},
    {368640, 40, 2, 9, DT_360K, DENSITY_LOW},
    {737280, 80, 2, 9, DT_720K, DENSITY_LOW},
    {1228800, 80, 2, 15, DT_1200K, DENSITY_HIGH},
    {1474560, 80, 2, 18, DT_1440K, DENSITY_HIGH},
    {2949120, 80, 2, 36, DT_2880K, DENSITY_EXTENDED},
};

}  // namespace

const RawFormat* FindRawFormat(long bytes) {
    for (const RawFormat& f : kRawFormats)
        if (f.bytes == bytes) return &f;
    return nullptr;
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

