// image_report.cpp — info's listings of an image: a summary for people, a table of tracks, and
// JSON for scripts.
#include "tool/maker/code_page.h"
#include "tool/check/image_report.h"

#include <cstdio>
#include <ostream>

#include "diskette/diskette.h"
#include "tool/check/image_check.h"

const char* const kDriveTypeNames[6] = {"360K", "1.2M", "720K", "1.44M", "8inch", "2.88M"};

// DriveTypeName indexes this table with type - 1, so entry 0 belongs to DT_360K and the order must
// follow the DriveType values.
std::string DriveTypeName(int type) {
    // A type outside DT_360K..DT_2880K, such as 0 or a damaged header's byte, gives "unknown"
    // instead of reading outside kDriveTypeNames.
    return type >= DT_360K && type <= DT_2880K ? kDriveTypeNames[type - 1] : "unknown";
}

// A comma goes before digit i whenever the digits left from i are a multiple of three, never
// before the first: 1474560 has seven digits, so commas go before i=1 (six left) and i=4 (three
// left), giving 1,474,560; numbers under 1000 come back unchanged.
std::string Grouped(uint64_t n) {
    std::string digits = std::to_string(n), out;
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

namespace {

// Encodes one code point as one, two or three UTF-8 bytes, by the limits 80h and 800h; for example
// E9h becomes C3h A9h.
void Utf8(uint32_t c, std::string& out) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | c >> 6);
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | c >> 12);
        out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

const char* DensityName(int density) {
    // Only densities 0 to 2 index DensityNames; any other header value prints "unknown".
    return density >= 0 && density <= 2 ? DensityNames[density] : "unknown";
}

const char* VerdictName(InfoResult verdict) {
    // Every value but INFO_SOUND and INFO_PASSWORD, out-of-range ones included, is named
    // "damaged".
    return verdict == INFO_SOUND ? "sound" : verdict == INFO_PASSWORD ? "password" : "damaged";
}

const char* CommentStateName(ImageFacts::CommentState state) {
    switch (state) {
        case ImageFacts::NO_COMMENT: return "none";
        case ImageFacts::SHOWN: return "shown";
        case ImageFacts::CUT_OFF: return "cut off";
        case ImageFacts::COMMENT_DAMAGED: return "damaged";
        case ImageFacts::TOO_LONG: return "too long";
    }
    // Reached only for a value outside the enum.
    return "none";
}

// Multiplied in 64 bits so tracks times trackBytes cannot overflow int: 160 tracks of 9216 bytes
// give 1,474,560.
uint64_t DiskBytes(const ImageFacts& f) { return static_cast<uint64_t>(f.tracks) * f.header.trackBytes; }

// A comment line as the program shows it (code page 437), in the host's UTF-8: bytes from 80h
// on are characters of the PC's font, never terminal controls.
std::string Utf8OfCodePage437(const std::string& line) {
    std::string out;
    // Each byte is taken as unsigned char, so bytes from 80h index the code page table as 128 to
    // 255 rather than as negative values.
    for (unsigned char c : line) Utf8(UnicodeOfCodePage437(c), out);
    return out;
}

std::string Percent(uint64_t part, uint64_t whole) {
    char text[32];
    // One decimal place; a whole of 0 prints 0.0% instead of dividing by zero. For example,
    // 512,000 stored for 1,474,560 gives 34.7%.
    std::snprintf(text, sizeof text, "%.1f%%", whole ? 100.0 * part / whole : 0.0);
    return text;
}

}  // namespace

std::string JsonString(const std::string& text, bool cp437) {
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c == 0x7F) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", c);
            out += escape;
        } else if (c >= 0x80 && cp437) {
            Utf8(UnicodeOfCodePage437(c), out);
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

void PrintSummary(const ImageFacts& f, const std::string& path, std::ostream& out) {
    const ImageHeader& h = f.header;
    out << path << ": selfdisk image behind a carrier of " << Grouped(f.carrierBytes) << " bytes\n";
    // Every other field depends on a header whose CRC matches, so a damaged header leaves only the
    // carrier's size and the fault.
    if (!f.headerSound) {
        out << "  result:      damaged: " << f.fault << "\n";
        return;
    }
    out << "  geometry:    " << int(h.cylindersToFormat) << " cylinders (" << int(h.cylindersWithData)
        << " with data), " << int(h.heads) << " head" << (h.heads == 1 ? "" : "s") << ", "
        << int(h.sectorsPerTrack) << " × " << (128 << (h.sectorSizeCode & 7))
        << "-byte sectors numbered from " << int(static_cast<uint8_t>(h.firstSectorMinus1 + 1)) << ", interleave "
        << int(h.interleave) << ", skew " << int(h.skew) << "\n";
    out << "  drive type:  " << DriveTypeName(h.driveType) << "\n";
    out << "  density:     " << DensityName(h.density) << "\n";
    out << "  created:     " << f.created << "\n";
    out << "  password:    " << (h.passwordCrc ? "yes" : "no") << "\n";
    // An empty doesNotFit means the image fits, so this line appears only when it does not.
    if (!f.doesNotFit.empty()) out << "  fits:        no, " << f.doesNotFit << "\n";
    switch (f.comment) {
        case ImageFacts::NO_COMMENT: out << "  comment:     none\n"; break;
        case ImageFacts::CUT_OFF: out << "  comment:     not shown, the file ends inside it\n"; break;
        case ImageFacts::COMMENT_DAMAGED: out << "  comment:     not shown, it is damaged (CRC differs)\n"; break;
        case ImageFacts::TOO_LONG:
            out << "  comment:     " << h.commentLength << " bytes, too long to be shown\n";
            break;
        case ImageFacts::SHOWN:
            out << "  comment:\n";
            for (const std::string& line : f.commentLines) out << "    " << Utf8OfCodePage437(line) << "\n";
            break;
    }
    out << "  tracks:      " << f.tracks << " with data, " << Grouped(h.trackBytes) << " bytes each";
    // The counts by coding exist only once the tracks were decoded; an unchecked image shows only
    // the number of tracks.
    if (f.checked)
        out << ": " << f.lzhufTracks << " LZHUF, " << f.runLengthTracks << " run-length";
    out << "\n";
    out << "  stored:      " << Grouped(f.streamBytes) << " bytes for " << Grouped(DiskBytes(f))
        << " (" << Percent(f.streamBytes, DiskBytes(f)) << ")\n";
    out << "  result:      ";
    if (f.verdict == INFO_SOUND) out << "sound, every track decodes and matches its CRC\n";
    else if (f.verdict == INFO_PASSWORD) out << "not checked: " << f.fault << "\n";
    else out << "damaged: " << f.fault << "\n";
}

void PrintTrackTable(const ImageFacts& f, std::ostream& out) {
    if (f.records.empty()) return;
    out << "  cylinder head  coding        bytes\n";
    for (const TrackRecordFacts& r : f.records) {
        char line[96];
        // A record cut off before its CRC and length has no coding or size to show.
        if (!r.present)
            std::snprintf(line, sizeof line, "  %8d %4d  missing\n", r.cylinder, r.head);
        else
            std::snprintf(line, sizeof line, "  %8d %4d  %-10s %8s\n", r.cylinder, r.head,
                          r.lzhuf ? "LZHUF" : "run-length", Grouped(r.bytes).c_str());
        out << line;
    }
}

// Each member line carries its own trailing comma because verdict and fault are always written
// last; only fault closes without one.
void PrintJson(const ImageFacts& f, const std::string& path, std::ostream& out) {
    const ImageHeader& h = f.header;
    auto boolean = [](bool b) { return b ? "true" : "false"; };
    out << "{\n";
    out << "  \"file\": " << JsonString(path) << ",\n";
    out << "  \"file_bytes\": " << f.fileBytes << ",\n";
    out << "  \"carrier_bytes\": " << f.carrierBytes << ",\n";
    out << "  \"header_sound\": " << boolean(f.headerSound) << ",\n";
    // As in PrintSummary, the header's fields are left out when its CRC does not match.
    if (f.headerSound) {
        out << "  \"geometry\": {\"cylinders\": " << int(h.cylindersToFormat)
            << ", \"cylinders_with_data\": " << int(h.cylindersWithData)
            << ", \"heads\": " << int(h.heads) << ", \"sectors_per_track\": " << int(h.sectorsPerTrack)
            << ", \"sector_bytes\": " << (128 << (h.sectorSizeCode & 7))
            << ", \"first_sector\": " << int(static_cast<uint8_t>(h.firstSectorMinus1 + 1))
            << ", \"interleave\": " << int(h.interleave) << ", \"skew\": " << int(h.skew) << "},\n";
        out << "  \"drive_type\": " << JsonString(DriveTypeName(h.driveType)) << ",\n";
        out << "  \"density\": " << JsonString(DensityName(h.density)) << ",\n";
        out << "  \"created\": " << JsonString(f.createdIso) << ",\n";
        out << "  \"password\": " << boolean(h.passwordCrc != 0) << ",\n";
        out << "  \"fits_drive_type\": " << boolean(f.doesNotFit.empty()) << ",\n";
        out << "  \"comment_state\": " << JsonString(CommentStateName(f.comment)) << ",\n";
        out << "  \"comment\": ";
        // Only a shown comment is listed, recoded from code page 437; every other state writes
        // null, and comment_state says why.
        if (f.comment == ImageFacts::SHOWN) {
            out << "[";
            for (size_t i = 0; i < f.commentLines.size(); ++i)
                out << (i ? ", " : "") << JsonString(f.commentLines[i], true);
            out << "],\n";
        } else {
            out << "null,\n";
        }
        out << "  \"tracks_with_data\": " << f.tracks << ",\n";
        out << "  \"track_bytes\": " << h.trackBytes << ",\n";
        out << "  \"stored_bytes\": " << f.streamBytes << ",\n";
        // A fraction rather than a percentage, and 0 when the image has no data tracks.
        out << "  \"ratio\": " << (DiskBytes(f) ? static_cast<double>(f.streamBytes) / DiskBytes(f) : 0.0)
            << ",\n";
        out << "  \"checked\": " << boolean(f.checked) << ",\n";
        if (f.checked) {
            out << "  \"lzhuf_tracks\": " << f.lzhufTracks << ",\n";
            out << "  \"run_length_tracks\": " << f.runLengthTracks << ",\n";
            out << "  \"records\": [";
            for (size_t i = 0; i < f.records.size(); ++i) {
                const TrackRecordFacts& r = f.records[i];
                out << (i ? ",\n    " : "\n    ") << "{\"cylinder\": " << r.cylinder
                    << ", \"head\": " << r.head << ", \"coding\": "
                    << (!r.present ? "null" : r.lzhuf ? "\"lzhuf\"" : "\"run-length\"")
                    << ", \"bytes\": " << r.bytes << "}";
            }
            // An empty list closes on the same line as "[]".
            out << (f.records.empty() ? "],\n" : "\n  ],\n");
        }
    }
    out << "  \"verdict\": " << JsonString(VerdictName(f.verdict)) << ",\n";
    // A sound image has a null fault; any other verdict carries facts.fault as a string.
    out << "  \"fault\": " << (f.verdict == INFO_SOUND ? "null" : JsonString(f.fault)) << "\n";
    out << "}\n";
}
