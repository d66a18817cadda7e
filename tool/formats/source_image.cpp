// source_image.cpp — the diskette an image is made from, read from a file of any format the
// tool knows.
#include "tool/formats/source_image.h"

#include <sys/stat.h>
#include <sysexits.h>
#include <unistd.h>

#include <cstring>

#include "diskette/diskette.h"
#include "tool/formats/output_file.h"

std::vector<int> InterleavedOrder(int sectors, int interleave, int firstSector) {
    std::vector<u8> map(static_cast<size_t>(sectors), 0xFF);
    OrderSectors(map.data(), static_cast<u8>(sectors), static_cast<u8>(firstSector),
                 static_cast<u8>(interleave));
    return std::vector<int>(map.begin(), map.end());
}

bool LoadSource(const std::string& path, SourceImage& out, std::string& why) {
    int code;
    return LoadSource(path, out, why, code);
}

bool LoadSource(const std::string& path, SourceImage& out, std::string& why, int& code,
                const RawOptions& options) {
    std::vector<uint8_t> file;
    if (!ReadInput(path, kSourceFileMax, file, why, code)) return false;
    code = EX_DATAERR;  // from here on the file was read, its content is at fault
    // The date of the diskette: the file's modification time; a pipe has none, so now.
    struct stat st;
    if (path == "-" ? fstat(STDIN_FILENO, &st) == 0 && S_ISREG(st.st_mode)
                    : stat(path.c_str(), &st) == 0)
        out.modified = st.st_mtime;
    else
        out.modified = std::time(nullptr);

    const bool imd = file.size() >= 4 && std::memcmp(file.data(), "IMD ", 4) == 0;
    const bool hfe = file.size() >= 8 && std::memcmp(file.data(), "HXCPICFE", 8) == 0;
    if ((imd || hfe) && options.Any()) {
        why = std::string(imd ? "an ImageDisk" : "an HFE") + " file carries its own geometry; "
              "--geometry, --first-sector and --pad are for raw images";
        return false;
    }
    if (imd) return ParseImd(file, out, why);
    if (hfe) return ParseHfe(file, out, why);
    return ParseRaw(std::move(file), options, out, why);
}
