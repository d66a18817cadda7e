// image_check.cpp — listing and checking an image.
//
// The verdict comes from the carrier's own routines (OpenImage, ReadHeader, ReadExact,
// ReadTrack, Crc16Far) run on the virtual PC against the file, so that info accepts exactly what
// the carrier accepts. The listing of codings and the reasons for a fault come from a plain
// reading of the same bytes here.
#include "tool/check/image_check.h"
#include "tool/check/image_report.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <vector>

#include "app/app.h"
#include "console/console.h"
#include "diskette/diskette.h"
#include "image/image.h"
#include "image/lzhuf.h"
#include "platform/sim/sim.h"
#include "tool/maker/cipher.h"
#include "tool/maker/image_maker.h"
#include "tool/formats/output_file.h"
#include "tool/maker/password.h"

namespace {

uint16_t Word(const std::vector<uint8_t>& b, size_t at) {
    return static_cast<uint16_t>(b[at] | b[at + 1] << 8);
}

struct RecordView {
    bool present = false;   // at least its CRC and length lie within the file
    bool complete = false;  // the whole record lies within the file
    uint16_t crc = 0;
    int16_t length = 0;
};

std::string TrackName(int c, int h) {
    return "cylinder " + std::to_string(c) + ", head " + std::to_string(h);
}

}  // namespace

namespace {

// A fresh virtual PC with the file (or its bytes already read) as the program, and the
// program's state cleared as its start-up clears it.
void StartCarrier(const std::string& path, const std::vector<uint8_t>* bytes) {
    sim::Reset();
    sim::ClearProgramState();
    if (bytes)
        sim::SetProgramBytes("C:\\SELFDISK.EXE", *bytes);
    else
        sim::SetProgram("C:\\SELFDISK.EXE", path);
}

}  // namespace

CarrierReading ReadWithCarrierCode(const std::string& path, uint16_t streamKey, bool keepTracks) {
    return ReadWithCarrierCode(path, nullptr, streamKey, keepTracks);
}

CarrierReading ReadWithCarrierCode(const std::string& path, const std::vector<uint8_t>* bytes,
                                   uint16_t streamKey, bool keepTracks) {
    CarrierReading v;
    StartCarrier(path, bytes);
    sim::RunRoutine([&]() -> int {
        i16 handle = OpenImage();
        if (handle < 0) return 0;
        ImageHandle = static_cast<u16>(handle);
        v.opened = true;
        if (ReadHeader() != 0) return 0;
        v.header = true;
        static u8 comment[COMMENT_MAX];
        if (Header.commentLength >= 1 && Header.commentLength <= COMMENT_MAX)
            ReadExact(comment, Header.commentLength);
        CipherKey = streamKey;
        u16 segment = 0;
        if (DosAllocate(0x1000, &segment) != 0) return 0;
        LayOutWorkSegment(segment);
        InitDecoder();
        const int cylinders = Header.cylindersWithData < Header.cylindersToFormat
                                  ? Header.cylindersWithData
                                  : Header.cylindersToFormat;
        for (int t = 0; t < cylinders * Header.heads; ++t) {
            const TrackVerdict verdict = ReadTrack();
            if (verdict != TRACK_SOUND) {
                v.failedTrack = t;
                v.failedInRead = verdict == TRACK_BAD_RECORD;
                return 0;
            }
            if (keepTracks) {
                const u8* bytes = sim::Memory() + static_cast<u32>(segment) * 16;
                v.tracks.insert(v.tracks.end(), bytes, bytes + Header.trackBytes);
            }
        }
        return 0;
    });
    return v;
}

namespace {

// Everything of CheckImage on the file's bytes; without checkTracks it ends once header and
// comment are read.
InfoResult Examine(const std::string& path, const std::vector<uint8_t>& file,
                   const Password* password, ImageFacts& facts, bool checkTracks) {
    facts = ImageFacts();
    facts.fileBytes = file.size();
    facts.kind = ImageFacts::NOT_IMAGE;
    if (file.size() < 6 || file[0] != 'M' || file[1] != 'Z') {
        facts.fault = "not a carrier (no DOS executable at its start)";
        return INFO_DAMAGED;
    }
    size_t start = MzImageOffset(Word(file, 4), Word(file, 2));
    if (start + sizeof(ImageHeader) > file.size()) {
        facts.fault = "no image behind the carrier program";
        return INFO_DAMAGED;
    }
    ImageHeader h;
    std::memcpy(&h, file.data() + start, sizeof h);
    if (h.magic[0] != 'Q' || h.magic[1] != 'Z') {
        facts.fault = "not a diskette image behind the carrier (no QZ header)";
        return INFO_DAMAGED;
    }
    facts.kind = ImageFacts::IMAGE;
    facts.carrierBytes = start;
    facts.header = h;
    if (Crc16(&h, sizeof h - 2) != h.headerCrc) {
        facts.fault = "image header damaged (CRC differs)";
        return INFO_DAMAGED;
    }
    facts.headerSound = true;
    const int ts = h.trackBytes;
    const int cylinders = h.cylindersWithData < h.cylindersToFormat ? h.cylindersWithData
                                                                     : h.cylindersToFormat;
    const int tracks = cylinders * h.heads;
    facts.tracks = tracks;

    char date[32];
    FormatImageDate(h.creationTime, h.creationDate, date);
    facts.created = date;
    std::snprintf(date, sizeof date, "%04d-%02d-%02dT%02d:%02d:%02d", 1980 + (h.creationDate >> 9),
                  (h.creationDate >> 5) & 0x0F, h.creationDate & 0x1F, h.creationTime >> 11,
                  (h.creationTime >> 5) & 0x3F, (h.creationTime & 0x1F) * 2);
    facts.createdIso = date;

    // Nothing below may lean on a geometry the program would refuse (track bytes past the
    // WorkSegment leave a read chunk of 0, heads above 2 index no track): the program's own
    // header check decides first.
    if (CheckHeader(h) != 0) {
        facts.fault = "the carrier refuses the image header (geometry out of its limits)";
        return facts.verdict = INFO_DAMAGED;
    }

    bool damaged = false;
    std::string& fault = facts.fault;
    // A sound stream is of no use when no drive of the image's own type can format its
    // diskette: the program would write it and every verify would fail.
    if (!DisketteFitsDrive(h, facts.doesNotFit)) {
        damaged = true;
        fault = "the diskette cannot fit its own drive type: " + facts.doesNotFit;
    }
    size_t streamStart = start + sizeof h;
    if (h.commentLength >= 1 && h.commentLength <= COMMENT_MAX) {
        streamStart += h.commentLength;
        // A comment that cannot be shown is no fault of the diskette: the carrier leaves it out
        // and writes the tracks all the same, so the verdict stays with the tracks.
        if (streamStart > file.size()) {
            facts.comment = ImageFacts::CUT_OFF;
        } else {
            std::vector<uint8_t> comment(file.begin() + start + sizeof h, file.begin() + streamStart);
            StartCipher(h.passwordCrc);
            if (DecipherComment(reinterpret_cast<char*>(comment.data()), static_cast<u16>(comment.size()),
                                h.commentCrc) != 0) {
                facts.comment = ImageFacts::COMMENT_DAMAGED;
            } else {
                MaskControlBytes(reinterpret_cast<char*>(comment.data()),
                                 static_cast<u16>(comment.size()));
                facts.comment = ImageFacts::SHOWN;
                size_t i = 0;
                while (i < comment.size()) {
                    size_t end = i;
                    while (end < comment.size() && comment[end] != 0) ++end;
                    facts.commentLines.emplace_back(comment.begin() + i, comment.begin() + end);
                    i = end + 1;
                }
            }
        }
    } else if (h.commentLength > COMMENT_MAX) {
        facts.comment = ImageFacts::TOO_LONG;
    }

    facts.streamBytes = streamStart < file.size() ? file.size() - streamStart : 0;
    if (!checkTracks) return facts.verdict;
    uint16_t streamKey = 0;
    if (h.passwordCrc) {
        if (!password) {
            fault = "the image is protected; give --password-file";
            return facts.verdict = INFO_PASSWORD;
        }
        if (password->Crc() != h.passwordCrc || password->ForwardHash() != h.passwordHash) {
            fault = "wrong password";
            return facts.verdict = INFO_PASSWORD;
        }
        streamKey = password->StreamKey();
    }

    // The stream as the reader sees it: deciphered load by load, each load going on from the
    // state the previous one ended in.
    std::vector<uint8_t> stream;
    if (streamStart < file.size()) stream.assign(file.begin() + streamStart, file.end());
    const size_t load = ReadChunkSize(ts);
    CipherKey = streamKey;
    for (size_t at = 0; load > 0 && at < stream.size(); at += load) {
        size_t n = stream.size() - at < load ? stream.size() - at : load;
        CipherKey = Unscramble(stream.data() + at, static_cast<u16>(n));
    }

    std::vector<RecordView> records;
    size_t at = 0;
    for (int t = 0; t < tracks; ++t) {
        RecordView r;
        if (at + 4 > stream.size()) {
            records.push_back(r);
            break;
        }
        r.present = true;
        r.crc = Word(stream, at);
        r.length = static_cast<int16_t>(Word(stream, at + 2));
        size_t m = static_cast<uint16_t>(r.length < 0 ? -r.length : r.length);
        r.complete = at + 4 + m <= stream.size() && m <= static_cast<size_t>(ts) + 2;
        records.push_back(r);
        if (!r.complete) break;
        at += 4 + m;
    }

    CarrierReading v = ReadWithCarrierCode(path, &file, streamKey, false);
    facts.checked = true;
    if (!v.opened || !v.header) {
        damaged = true;
        if (fault.empty()) fault = "the carrier refuses the image header (geometry out of its limits)";
    }

    for (size_t t = 0; t < records.size(); ++t) {
        const RecordView& r = records[t];
        TrackRecordFacts f;
        f.cylinder = static_cast<int>(t) / h.heads;
        f.head = static_cast<int>(t) % h.heads;
        f.present = r.present;
        if (r.present) {
            f.bytes = static_cast<uint16_t>(r.length < 0 ? -r.length : r.length);
            f.lzhuf = r.length >= 0;
            ++(f.lzhuf ? facts.lzhufTracks : facts.runLengthTracks);
        }
        facts.records.push_back(f);
    }

    if (v.header && v.failedTrack >= 0) {
        int t = v.failedTrack;
        std::string where = TrackName(t / h.heads, t % h.heads);
        damaged = true;
        if (fault.empty()) {
            if (!v.failedInRead) {
                fault = where + ": the decoded track does not match its CRC";
            } else if (t >= static_cast<int>(records.size()) || !records[t].present) {
                fault = where + ": the file ends before its record";
            } else {
                const RecordView& r = records[t];
                int m = static_cast<uint16_t>(r.length < 0 ? -r.length : r.length);
                if (m > ts + 2)
                    fault = where + ": block of " + std::to_string(m) +
                            " bytes is longer than the track allows";
                else if (!r.complete)
                    fault = where + ": the file ends inside its record";
                else
                    fault = where + ": its " + (r.length >= 0 ? "LZHUF" : "run-length") +
                            " block does not decode to one track";
            }
        }
    }
    return facts.verdict = damaged ? INFO_DAMAGED : INFO_SOUND;
}

// Reads the image file (bounded by the largest image there can be) for Examine.
bool ReadImageFile(const std::string& path, std::vector<uint8_t>& file, ImageFacts& facts) {
    facts = ImageFacts();
    if (ReadInput(path, kImageFileMax, file, facts.fault, facts.readCode)) return true;
    facts.verdict = INFO_DAMAGED;
    return false;
}

}  // namespace

InfoResult CheckImage(const std::string& path, const std::vector<uint8_t>& file,
                      const Password* password, ImageFacts& facts) {
    return Examine(path, file, password, facts, true);
}

InfoResult CheckImage(const std::string& path, const Password* password, ImageFacts& facts) {
    std::vector<uint8_t> file;
    if (!ReadImageFile(path, file, facts)) return INFO_DAMAGED;
    return Examine(path, file, password, facts, true);
}

void ReadImageFacts(const std::string& path, ImageFacts& facts) {
    std::vector<uint8_t> file;
    if (ReadImageFile(path, file, facts)) Examine(path, file, nullptr, facts, false);
}

void ReadImageFacts(const std::string& path, const std::vector<uint8_t>& file, ImageFacts& facts) {
    Examine(path, file, nullptr, facts, false);
}

InfoResult CheckImage(const std::string& path, const std::vector<uint8_t>& file,
                      const Password* password, std::ostream& out, std::ostream& err) {
    ImageFacts facts;
    InfoResult verdict = CheckImage(path, file, password, facts);
    if (facts.kind == ImageFacts::IMAGE) {
        PrintSummary(facts, path, out);
        PrintTrackTable(facts, out);
    }
    if (verdict != INFO_SOUND) err << "selfdisk: " << path << ": " << facts.fault << "\n";
    return verdict;
}

InfoResult CheckImage(const std::string& path, const Password* password, std::ostream& out,
                      std::ostream& err) {
    std::vector<uint8_t> file;
    ImageFacts facts;
    if (!ReadImageFile(path, file, facts)) {
        err << "selfdisk: " << path << ": " << facts.fault << "\n";
        return INFO_DAMAGED;
    }
    return CheckImage(path, file, password, out, err);
}
