// source_image.cpp — the diskette an image is made from, read from a file of any format the
// tool knows.
#include "tool/formats/source_image.h"

#include <sys/stat.h>

#include <cstring>

#include "tool/formats/output_file.h"

std::vector<int> InterleavedOrder(int sectors, int interleave, int firstSector) {
    std::vector<int> slots(sectors, -1);
    int slot = 0;
    for (int k = 0; k < sectors; ++k) {
        if (slot >= sectors) slot -= sectors;
        while (slots[slot] != -1)
            if (++slot >= sectors) slot -= sectors;
        slots[slot] = (firstSector + k) & 0xFF;
        slot += interleave;
    }
    return slots;
}

bool LoadSource(const std::string& path, SourceImage& out, std::string& why) {
    std::vector<uint8_t> file;
    if (!ReadWholeFile(path, file, why)) return false;
    struct stat st;
    if (stat(path.c_str(), &st) == 0) out.modified = st.st_mtime;

    if (file.size() >= 4 && std::memcmp(file.data(), "IMD ", 4) == 0) return ParseImd(file, out, why);
    if (file.size() >= 8 && std::memcmp(file.data(), "HXCPICFE", 8) == 0) return ParseHfe(file, out, why);

    const RawFormat* f = FindRawFormat(static_cast<long>(file.size()));
    if (!f) {
        why = "not a diskette image: " + std::to_string(file.size()) +
              " bytes is no standard size (160K, 180K, 320K, 360K, 720K, 1.2M, 1.44M, 2.88M) and "
              "no ImageDisk or HFE signature";
        return false;
    }
    out.cylinders = f->cylinders;
    out.heads = f->heads;
    out.sectorsPerTrack = f->sectors;
    out.sectorSizeCode = 2;
    out.firstSector = 1;
    out.driveType = f->driveType;
    out.density = f->density;
    out.interleave = 1;
    out.skew = 0;
    out.fromImd = false;
    out.data = std::move(file);
    return true;
}
