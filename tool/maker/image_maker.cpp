// image_maker.cpp — header fields, per-track choice of coding, enciphering.
#include "tool/maker/image_maker.h"

#include <cstring>
#include <string>

#include "diskette/diskette.h"
#include "image/image.h"
#include "tool/maker/cipher.h"
#include "tool/maker/lzhuf_encoder.h"
#include "tool/maker/password.h"
#include "tool/maker/run_length.h"
#include "platform/sim/track_capacity.h"

namespace {

// Tracks past the cylinders with data are only formatted; OnlyFill checks them against this byte,
// and any other byte there draws a warning of lost data.
constexpr uint8_t kFormatFill = 0xF6;

// Little-endian: 0x1234 goes out as 34h then 12h.
void PutWord(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

// Returns true for n of 0.
bool OnlyFill(const uint8_t* p, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (p[i] != kFormatFill) return false;
    return true;
}

}  // namespace

// Packs local time into DOS fields: time is hour<<11 | minute<<5 | second/2, and date is
// (year−1980)<<9 | month<<5 | day. The 7-bit year holds 1980 to 2107, so earlier times clamp to
// the first moment and later ones to the last.
void DosDateTime(std::time_t when, uint16_t& time, uint16_t& date) {
    std::tm t{};
    localtime_r(&when, &t);
    int year = t.tm_year + 1900;
    if (year < 1980) {
        time = 0;
        date = (1 << 5) | 1;  // 1 January 1980
        return;
    }
    if (year > 2107) {
        time = static_cast<uint16_t>(23 << 11 | 59 << 5 | 29);
        date = static_cast<uint16_t>(127 << 9 | 12 << 5 | 31);
        return;
    }
    // A leap second of 60 is capped at 59 so second/2 stays within 5 bits. Example 14:30:45 gives
    // 14<<11 | 30<<5 | 22 = 28672 + 960 + 22 = 29654.
    time = static_cast<uint16_t>(t.tm_hour << 11 | t.tm_min << 5 | (t.tm_sec > 59 ? 59 : t.tm_sec) / 2);
    date = static_cast<uint16_t>((year - 1980) << 9 | (t.tm_mon + 1) << 5 | t.tm_mday);
}

namespace {

// Unlike DosDateTime, refuses an out-of-range year instead of clamping. The leap-year bool adds 1
// to February's 28.
bool DosFields(int year, int month, int day, int hour, int minute, int second, uint16_t& time,
               uint16_t& date, std::string& why) {
    if (year < 1980 || year > 2107) {
        why = "the year " + std::to_string(year) + " is outside the 1980 to 2107 that DOS dates hold";
        return false;
    }
    static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    if (month < 1 || month > 12 || day < 1 || day > kDays[month - 1] + (month == 2 && leap) ||
        hour > 23 || minute > 59 || second > 59) {
        why = "no such day or time";
        return false;
    }
    time = static_cast<uint16_t>(hour << 11 | minute << 5 | second / 2);
    date = static_cast<uint16_t>((year - 1980) << 9 | month << 5 | day);
    return true;
}

}  // namespace

// The shape is checked character by character first, so every field handed to stoi is digits only.
// No time zone is read; the fields are stored as written.
bool DosDateTimeOfIso(const std::string& text, uint16_t& time, uint16_t& date, std::string& why) {
    const char kForm[] = "dddd-dd-ddTdd:dd:dd";
    bool formed = text.size() == sizeof kForm - 1;
    for (size_t i = 0; formed && i < text.size(); ++i)
        formed = kForm[i] == 'd' ? text[i] >= '0' && text[i] <= '9' : text[i] == kForm[i];
    if (!formed) {
        why = "write the date as YYYY-MM-DDTHH:MM:SS";
        return false;
    }
    auto at = [&](size_t i, size_t n) { return std::stoi(text.substr(i, n)); };
    return DosFields(at(0, 4), at(5, 2), at(8, 2), at(11, 2), at(14, 2), at(17, 2), time, date, why);
}

// At most 12 digits keeps stoll from overflowing. The count is read as UTC through gmtime_r, while
// DosDateTime uses local time.
bool DosDateTimeOfEpoch(const std::string& text, uint16_t& time, uint16_t& date, std::string& why) {
    bool digits = !text.empty() && text.size() <= 12;
    for (char c : text) digits = digits && c >= '0' && c <= '9';
    if (!digits) {
        why = "SOURCE_DATE_EPOCH=" + text + " is no count of seconds since 1970";
        return false;
    }
    std::time_t when = static_cast<std::time_t>(std::stoll(text));
    std::tm t{};
    gmtime_r(&when, &t);
    if (!DosFields(t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, time,
                   date, why)) {
        why = "SOURCE_DATE_EPOCH=" + text + ": " + why;
        return false;
    }
    return true;
}

// CR LF and a lone LF both become one 0 byte, while a lone CR is kept. Example: "a\r\nb" gives
// 'a', 0, 'b', 3 bytes. The limit is checked after conversion, so it counts the bytes stored.
bool CommentFromText(const std::vector<uint8_t>& text, std::vector<uint8_t>& comment,
                     std::string& why) {
    comment.clear();
    for (size_t i = 0; i < text.size(); ++i) {
        uint8_t c = text[i];
        if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        comment.push_back(c == '\n' ? 0 : c);
    }
    if (comment.size() > static_cast<size_t>(COMMENT_MAX)) {
        why = "comment of " + std::to_string(comment.size()) +
              " bytes is longer than the " + std::to_string(COMMENT_MAX) + " bytes the program shows";
        return false;
    }
    return true;
}

// Checks three things in turn: that the drive records the density, that its head reaches the
// cylinders, and that a formatted track fits one turn.
bool DisketteFitsDrive(const ImageHeader& h, std::string& why) {
    std::string type = "drive of type " + std::to_string(h.driveType);
    if (h.driveType >= 1 && h.driveType <= 6) {
        type.clear();
        for (const char* c = DriveTypeNames[h.driveType - 1]; *c; ++c)  // the names are padded
            if (*c != ' ' || (!type.empty() && type.back() != ' ')) type += *c;
        type += type.back() == ' ' ? "drive" : " drive";
    }
    // A density above 2 is named "unknown" only in the message; RecordingOf decides whether it is
    // refused.
    const std::string density = h.density <= 2 ? DensityNames[h.density] : "unknown";
    sim::Recording recording;
    if (!sim::RecordingOf(h.driveType, h.density, recording)) {
        why = "a " + type + " cannot record " + density + " density";
        return false;
    }
    const unsigned reach = unsigned(sim::LastCylinderOf(h.driveType) + 1);
    if (h.cylindersToFormat > reach) {
        why = std::to_string(h.cylindersToFormat) + " cylinders do not fit a " + type +
              ", whose head reaches " + std::to_string(reach);
        return false;
    }
    // The gap the program itself will format with on such a drive.
    const ImageHeader saved = Header;
    // FormatGap reads the global Header, so h is put there for the call and the previous header is
    // put back, leaving global state as it was.
    Header = h;
    const unsigned gap = FormatGap(h.driveType);
    Header = saved;
    // The mask keeps the shift within 128 to 16384 bytes.
    const unsigned sectorBytes = 128u << (h.sectorSizeCode & 7);
    const unsigned laid = sim::FormatLength(h.sectorsPerTrack, sectorBytes, gap);
    const unsigned turn = sim::TrackLength(recording);
    if (laid > turn) {
        const bool one = h.sectorsPerTrack == 1;
        why = std::to_string(h.sectorsPerTrack) + (one ? " sector of " : " sectors of ") +
              std::to_string(sectorBytes) + (one ? " bytes does" : " bytes do") +
              " not fit a track of a " + type + " at " + density + " density: " +
              std::to_string(sim::kTrackOverhead) + " + " + std::to_string(h.sectorsPerTrack) +
              " x (" + std::to_string(sim::kSectorOverhead) + " + " + std::to_string(sectorBytes) +
              " + gap " + std::to_string(gap) + ") = " + std::to_string(laid) +
              " bytes, one turn holds " + std::to_string(turn);
        return false;
    }
    return true;
}

// Checks the geometry and settings, then writes the header, the stored comment, and one record per
// track with data. Each record is the CRC of the plain track, a signed length and the block. With
// a password, everything after the comment is then enciphered.
bool MakeImage(const SourceImage& source, const MakeSettings& settings,
               const std::vector<uint8_t>& comment, const Password* password, MadeImage& out,
               std::string& why) {
    const int spt = source.sectorsPerTrack;
    const int ts = source.TrackBytes();
    if (spt < 1 || spt > SECTORS_PER_TRACK_MAX) {
        why = std::to_string(spt) + " sectors per track; the program writes 1 to " + std::to_string(SECTORS_PER_TRACK_MAX);
        return false;
    }
    if (ts > TRACK_BYTES_MAX) {
        why = "tracks of " + std::to_string(ts) + " bytes; the program takes at most " + std::to_string(TRACK_BYTES_MAX);
        return false;
    }
    if (source.heads < 1 || source.heads > HEADS_MAX || source.cylinders < 1 || source.cylinders > 255) {
        why = "unsupported geometry: " + std::to_string(source.cylinders) + " cylinders, " +
              std::to_string(source.heads) + " heads";
        return false;
    }
    // A negative setting means the source's value is used; skew has its own skewGiven flag because
    // negative skews are valid.
    int interleave = settings.interleave >= 0 ? settings.interleave : source.interleave;
    if (interleave > spt) {
        why = "interleave " + std::to_string(interleave) + " exceeds the " + std::to_string(spt) +
              " sectors per track";
        return false;
    }
    int skew = settings.skewGiven ? settings.skew : source.skew;
    // The skew must lie within ±spt and also fit the header's signed byte.
    if (skew < -spt || skew > spt || skew < -128 || skew > 127) {
        why = "skew " + std::to_string(skew) + " is larger than the " + std::to_string(spt) +
              " sectors per track";
        return false;
    }
    int withData = settings.cylindersWithData >= 0 ? settings.cylindersWithData : source.cylinders;
    if (withData > source.cylinders) {
        why = "cylinders with data " + std::to_string(withData) + " exceeds the " +
              std::to_string(source.cylinders) + " cylinders of the diskette";
        return false;
    }
    if (comment.size() > static_cast<size_t>(COMMENT_MAX)) {
        why = "comment longer than " + std::to_string(COMMENT_MAX) + " bytes";
        return false;
    }
    if (password && !password->Enciphers()) {
        why = "this password leaves the tracks unenciphered (its stream key is 0); choose another";
        return false;
    }
    // Cylinders past withData are only formatted, so any other content there is lost.
    for (int c = withData; c < source.cylinders; ++c)
        for (int h = 0; h < source.heads; ++h)
            if (!OnlyFill(source.Track(c, h), ts)) {
                out.warnings.push_back("cylinder " + std::to_string(c) + " head " +
                                       std::to_string(h) +
                                       " holds data that is lost (only formatted, not written)");
                // Setting c past the end ends the outer loop as well, after break leaves the inner
                // one.
                c = source.cylinders;  // one warning is enough
                break;
            }

    ImageHeader h;
    // Zeroing the whole struct, padding included, keeps the header bytes and their CRC the same
    // from run to run.
    std::memset(&h, 0, sizeof h);
    h.magic[0] = 'Q';
    h.magic[1] = 'Z';
    h.trackBytes = static_cast<u16>(ts);
    h.sectorsPerTrack = static_cast<u8>(spt);
    h.heads = static_cast<u8>(source.heads);
    h.cylindersToFormat = static_cast<u8>(source.cylinders);
    h.cylindersWithData = static_cast<u8>(withData);
    // The header keeps the first sector ID minus 1.
    h.firstSectorMinus1 = static_cast<u8>(source.firstSector - 1);
    h.interleave = static_cast<u8>(interleave);
    h.skew = static_cast<i8>(skew);
    h.sectorSizeCode = static_cast<u8>(source.sectorSizeCode);
    h.driveType = static_cast<u8>(settings.driveType > 0 ? settings.driveType : source.driveType);
    h.density = static_cast<u8>(settings.density >= 0 ? settings.density : source.density);
    // Checked before the password and comment fields are set, since it uses only geometry, drive
    // type and density.
    if (!DisketteFitsDrive(h, why)) return false;
    if (password) {
        h.passwordCrc = password->Crc();
        h.passwordHash = password->ForwardHash();
    }
    h.commentLength = static_cast<u16>(comment.size());
    std::vector<uint8_t> storedComment = comment;
    // Without a password, passwordCrc is 0 and Encipher leaves the comment as it is. The CRC is
    // taken over the stored form.
    Encipher(storedComment.data(), storedComment.size(), h.passwordCrc);
    h.commentCrc = Crc16(storedComment.data(), static_cast<u16>(storedComment.size()));
    uint16_t time = settings.dosTime, date = settings.dosDate;
    if (!settings.dateGiven) DosDateTime(source.modified, time, date);
    h.creationTime = time;
    h.creationDate = date;
    // Covers every byte but the last two, so it is computed only after every other field is set.
    h.headerCrc = Crc16(&h, sizeof h - 2);

    out.bytes.assign(reinterpret_cast<const uint8_t*>(&h), reinterpret_cast<const uint8_t*>(&h) + sizeof h);
    out.bytes.insert(out.bytes.end(), storedComment.begin(), storedComment.end());
    // EncipherStream starts here, so the header and comment are not enciphered a second time.
    const size_t streamStart = out.bytes.size();

    // One encoder serves every track, and Accept is called only for tracks stored packed. Its
    // history therefore holds just the tracks actually written in LZHUF form.
    LzhufEncoder lzhuf;
    out.tracks.clear();
    for (int c = 0; c < withData; ++c)
        for (int head = 0; head < source.heads; ++head) {
            const uint8_t* track = source.Track(c, head);
            // Run-length coding is always made, as the fallback.
            std::vector<uint8_t> block = EncodeRunLength(track, ts);
            bool useLzhuf = false;
            if (settings.coding != Coding::RunLength) {
                std::vector<uint8_t> packed = lzhuf.Encode(track, ts);
                // A record longer than the track and its count is refused by the reader.
                if (packed.size() <= static_cast<size_t>(ts) + 2 &&
                    (settings.coding == Coding::Lzhuf || packed.size() < block.size())) {
                    block.swap(packed);
                    useLzhuf = true;
                    lzhuf.Accept(track, ts);
                }
            }
            // The CRC is of the plain track, for checking after decoding.
            PutWord(out.bytes, Crc16(track, static_cast<u16>(ts)));
            uint16_t length = static_cast<uint16_t>(block.size());
            // The sign gives the coding: a positive length means LZHUF, a negative one means run
            // length. Example: a 300-byte run-length block is stored as 0xFED4.
            PutWord(out.bytes, useLzhuf ? length : static_cast<uint16_t>(-length));
            out.bytes.insert(out.bytes.end(), block.begin(), block.end());
            out.tracks.push_back({useLzhuf, block.size()});
        }

    // Runs after every record is written, so the CRC and length words are enciphered too, cut into
    // loads of the reader's chunk size for this track length.
    if (password)
        EncipherStream(out.bytes.data() + streamStart, out.bytes.size() - streamStart,
                       password->StreamKey(), ReadChunkSize(ts));
    return true;
}
