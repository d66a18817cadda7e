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

bool LoadSource(const std::string& path, SourceImage& out, std::string& why,
                const RawOptions& options) {
    std::vector<uint8_t> file;
    if (!ReadWholeFile(path, file, why)) return false;
    struct stat st;
    if (stat(path.c_str(), &st) == 0) out.modified = st.st_mtime;

    if (file.size() >= 4 && std::memcmp(file.data(), "IMD ", 4) == 0) {
        if (options.Any()) {
            why = "an ImageDisk file carries its own geometry; --geometry, --first-sector and "
                  "--pad are for raw images";
            return false;
        }
        return ParseImd(file, out, why);
    }
    return ParseRaw(std::move(file), options, out, why);
}
