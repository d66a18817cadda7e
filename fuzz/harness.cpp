// harness.cpp — the bodies of the fuzz targets (see harness.h). Their oracles are independent of
// the program's own reading code: the tests' CRC, cipher and LZHUF decoder (tests/oracle/) and a
// plain run-length decoder here.
#include "fuzz/harness.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <utility>

#include "app/app.h"
#include "diskette/diskette.h"
#include "image/image.h"
#include "image/lzhuf.h"
#include "platform/sim/sim.h"
#include "tool/check/image_check.h"
#include "tool/formats/source_image.h"
#include "tool/maker/password.h"

FUZZ_HARNESS_BEGIN
#include "tests/oracle/cipher.h"
#include "tests/oracle/crc16.h"
#include "tests/oracle/lzhuf.h"

// FUZZ_ASAN: the program runs under AddressSanitizer, whether or not this file is compiled with
// it (the fuzz build compiles the harness plain and defines it).
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define FUZZ_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) && !defined(FUZZ_ASAN)
#define FUZZ_ASAN 1
#endif
#ifdef FUZZ_ASAN
#include <sanitizer/asan_interface.h>
#define FUZZ_POISON(p, n) __asan_poison_memory_region((p), (n))
#define FUZZ_UNPOISON(p, n) __asan_unpoison_memory_region((p), (n))
#else
#define FUZZ_POISON(p, n) ((void)(p), (void)(n))
#define FUZZ_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace harness {

// Run-length decoding: a signed 16-bit count, negative for a run of -count copies of the next
// byte, positive for count literal bytes, until the track is full; runs are never taken beyond
// the block.
int PlainRunLength(const uint8_t* block, size_t length, size_t ts, Bytes& track) {
    track.clear();
    size_t in = 0;
    while (track.size() < ts) {
        if (in + 2 > length) return -1;
        int16_t n = static_cast<int16_t>(Word(block + in));
        in += 2;
        size_t missing = ts - track.size();
        if (n < 0) {
            size_t k = static_cast<uint16_t>(-n);
            if (k > missing || in + 1 > length) return -1;
            track.insert(track.end(), k, block[in++]);
        } else {
            size_t k = static_cast<size_t>(n);
            if (k > missing || in + k > length) return -1;
            track.insert(track.end(), block + in, block + in + k);
            in += k;
        }
    }
    return 0;
}

// The tracks of an image: every record (stored CRC, signed block length: LZHUF when not
// negative, run-length when negative; the block) of the cylinders with data in stream order, decoded and checked against its CRC. Stops at the first record that cannot
// be read, decoded or checked; fixCrcs instead stores the right CRC into every decodable one
// (in the deciphered stream handed in).
void DecodeStream(Bytes& plain, const ImageHeader& h, size_t trackCount, bool fixCrcs,
                  std::vector<Bytes>& tracks) {
    const size_t ts = h.trackBytes;
    lzref::Decoder lz;
    size_t at = 0;
    for (size_t t = 0; t < trackCount; ++t) {
        if (at + 4 > plain.size()) return;
        int16_t l = static_cast<int16_t>(Word(&plain[at + 2]));
        size_t m = static_cast<uint16_t>(l < 0 ? -l : l);
        if (m > ts + 2 || at + 4 + m > plain.size()) return;
        Bytes track;
        int result;
        if (l >= 0) result = lz.Decode(Bytes(plain.begin() + at + 4, plain.begin() + at + 4 + m),
                                       static_cast<int>(ts), track);
        else result = PlainRunLength(&plain[at + 4], m, ts, track);
        if (result != 0) return;
        uint16_t crc = oracle::Crc16Fast(track.data(), track.size());
        if (fixCrcs) PutWord(&plain[at], crc);
        if (Word(&plain[at]) != crc) return;
        tracks.push_back(std::move(track));
        at += 4 + m;
    }
}

size_t TrackCount(const ImageHeader& h) {
    return static_cast<size_t>(std::min(h.cylindersWithData, h.cylindersToFormat)) * h.heads;
}

// Where the track stream starts in the image, and the key it is enciphered with when
// kPassword is typed (-1: that password is refused).
static size_t StreamStart(const Bytes& image, const ImageHeader& h) {
    size_t start = sizeof(ImageHeader);
    if (h.commentLength >= 1 && h.commentLength <= 1024) start += h.commentLength;
    return std::min(start, image.size());
}
static long StreamKey(const ImageHeader& h) {
    if (!h.passwordCrc) return 0;
    if (h.passwordCrc != oracle::Crc16(kPassword) || h.passwordHash != oracle::ForwardHash(kPassword)) return -1;
    return oracle::StreamKey(kPassword);
}

// ---- Carrier: the whole program ------------------------------------------------------------

// Turns the fuzz input into the image behind the carrier.
Bytes BuildImage(const uint8_t* data, size_t size) {
    if (!size) return {};
    const uint8_t flags = data[0];
    Bytes image(data + 1, data + size);
    if (image.size() < sizeof(ImageHeader)) return image;
    ImageHeader h;
    std::memcpy(&h, image.data(), sizeof h);
    if (flags & kProtect) {
        h.passwordCrc = oracle::Crc16(kPassword);
        h.passwordHash = oracle::ForwardHash(kPassword);
    }
    // The comment: enciphered from the password CRC, then its CRC.
    const size_t streamStart = StreamStart(image, h);
    if (h.commentLength >= 1 && h.commentLength <= 1024) {
        uint8_t* comment = image.data() + sizeof h;
        size_t n = streamStart - sizeof h;
        if (flags & kProtect) oracle::EncipherLoad(comment, n, h.passwordCrc);
        if ((flags & kFixCommentCrc) && n == h.commentLength) h.commentCrc = oracle::Crc16Fast(comment, n);
    }
    // The stream: deciphered as the reader would, CRCs put right, enciphered back.
    long key = StreamKey(h);
    if ((flags & (kProtect | kFixTrackCrcs)) && key >= 0 && h.trackBytes <= 32757) {
        Bytes stream(image.begin() + streamStart, image.end());
        if (!(flags & kProtect)) oracle::DecipherStream(stream, static_cast<uint16_t>(key), ReadChunkSize(h.trackBytes));
        if (flags & kFixTrackCrcs) {
            std::vector<Bytes> ignored;
            DecodeStream(stream, h, TrackCount(h), true, ignored);
        }
        oracle::EncipherStream(stream, static_cast<uint16_t>(key), ReadChunkSize(h.trackBytes));
        std::copy(stream.begin(), stream.end(), image.begin() + streamStart);
    }
    if (flags & kFixHeaderCrc) h.headerCrc = oracle::Crc16Fast(reinterpret_cast<const uint8_t*>(&h), sizeof h - 2);
    std::memcpy(image.data(), &h, sizeof h);
    return image;
}

// The tracks the program may write for an image, and whether it may pass the password.
Expected ExpectedTracks(const Bytes& image) {
    Expected e;
    if (image.size() < sizeof(ImageHeader)) return e;
    ImageHeader h;
    std::memcpy(&h, image.data(), sizeof h);
    if (h.magic[0] != 'Q' || h.magic[1] != 'Z' ||
        oracle::Crc16Fast(image.data(), sizeof h - 2) != h.headerCrc)
        return e;
    e.headerSound = true;
    long key = StreamKey(h);
    if (key < 0 || h.trackBytes > 32757) return e;
    size_t start = sizeof h;
    if (h.commentLength >= 1 && h.commentLength <= 1024) {
        // A comment cut short: its read fails at the end of the file, and so does the stream.
        if (start + h.commentLength > image.size()) return e;
        start += h.commentLength;
    }
    Bytes stream(image.begin() + start, image.end());
    oracle::DecipherStream(stream, static_cast<uint16_t>(key), ReadChunkSize(h.trackBytes));
    DecodeStream(stream, h, TrackCount(h), false, e.tracks);
    return e;
}

// The program file: a 32-byte MZ header whose page counts put the image right behind it.
static Bytes ProgramBytes(const Bytes& image) {
    Bytes program{'M', 'Z', 32, 0, 1, 0};
    program.resize(32);
    program.insert(program.end(), image.begin(), image.end());
    return program;
}

std::string Carrier(const uint8_t* data, size_t size, int* exitCode) {
    const uint8_t flags = size ? data[0] : 0;
    const Bytes image = BuildImage(data, size);
    const Expected expected = ExpectedTracks(image);
    ImageHeader h{};
    if (image.size() >= sizeof h) std::memcpy(&h, image.data(), sizeof h);

    static const u8 kDrives[4] = {0, DT_1440K, DT_360K, DT_2880K};
    u8 driveA = kDrives[(flags >> kDriveShift) & 3];
    if (!driveA) driveA = h.driveType >= 1 && h.driveType <= 6 ? h.driveType : DT_1440K;
    if (driveA == DT_8INCH) driveA = DT_1200K;

    sim::Reset();
    sim::SetProgramBytes("C:\\SELFDISK.EXE", ProgramBytes(image));
    sim::SetDrive(0, driveA);
    // The password (or keys the start prompt ignores), Enter to start (or an empty password),
    // then Esc to give up at whatever prompt is still waiting.
    sim::SetKeys(std::string(kPassword) + "\r\r\x1b");
    const int code = sim::RunProgram();
    if (exitCode) *exitCode = code;

    if (code == sim::kHalted) return "the run did not end (waited for a key that never came, or ran away)";
    if (code < 0 || code > 6) return "exit code " + std::to_string(code);
    if (!sim::Violations().empty()) return "virtual PC violation: " + sim::Violations()[0];

    // Every written sector holds the data of a sound track; exit 0 means all of them.
    const sim::Diskette& disk = sim::DisketteIn(0);
    const size_t sound = expected.tracks.size();
    const size_t wanted = expected.headerSound ? TrackCount(h) : 0;
    const int heads = h.heads ? h.heads : 1;
    for (size_t i = 0; i < disk.tracks.size(); ++i) {
        const sim::Track& t = disk.tracks[i];
        const int c = static_cast<int>(i / 2), hd = static_cast<int>(i % 2);
        const size_t index = static_cast<size_t>(c) * heads + hd;
        for (const sim::Sector& s : t.sectors) {
            if (!s.written) continue;
            if (hd >= heads || c >= h.cylindersWithData || index >= sound)
                return "sector " + std::to_string(s.r) + " written on cylinder " +
                       std::to_string(c) + ", head " + std::to_string(hd) +
                       " which has no sound track in the image";
            const size_t size = 128u << h.sectorSizeCode;
            const u8 k = static_cast<u8>(s.r - static_cast<u8>(h.firstSectorMinus1 + 1));
            if (k >= h.sectorsPerTrack || s.data.size() != size ||
                !std::equal(s.data.begin(), s.data.end(), expected.tracks[index].begin() + k * size))
                return "sector " + std::to_string(s.r) + " of cylinder " + std::to_string(c) +
                       ", head " + std::to_string(hd) + " differs from the image's track";
        }
    }
    if (code == EXIT_OK) {
        if (!expected.headerSound) return "exit 0 for an image whose header is damaged";
        if (sound < wanted)
            return "exit 0 although track " + std::to_string(sound) + " of " +
                   std::to_string(wanted) + " is damaged";
        if (heads > 2 || static_cast<size_t>(h.cylindersToFormat) * 2 > disk.tracks.size())
            return "exit 0 for a geometry the drive cannot hold";
        for (int c = 0; c < h.cylindersToFormat; ++c)
            for (int hd = 0; hd < heads; ++hd) {
                const sim::Track& t = disk.tracks[static_cast<size_t>(c) * 2 + hd];
                if (!t.formatted || t.sectors.size() != h.sectorsPerTrack)
                    return "exit 0 but cylinder " + std::to_string(c) + ", head " +
                           std::to_string(hd) + " is not formatted as the image says";
                if (c < h.cylindersWithData)
                    for (const sim::Sector& s : t.sectors)
                        if (!s.written)
                            return "exit 0 but sector " + std::to_string(s.r) + " of cylinder " +
                                   std::to_string(c) + ", head " + std::to_string(hd) +
                                   " was not written";
            }
    }
    return "";
}

// ---- Info: the host tool's check of a carrier ------------------------------------------------

// The verdict of `selfdisk info` on the carrier of the input: never "sound" for an image one of
// whose tracks cannot be read or checked, one line of fault at most, and only its three results.
std::string Info(const uint8_t* data, size_t size) {
    const uint8_t flags = size ? data[0] : 0;
    const Bytes image = BuildImage(data, size);
    const Expected expected = ExpectedTracks(image);
    Password password;
    std::string why;
    if (!password.Set(kPassword, sizeof kPassword - 1, why)) return "the harness password: " + why;
    std::ostringstream out, err;
    const InfoResult result =
        CheckImage("SELFDISK.EXE", ProgramBytes(image), (flags & kProtect) ? &password : nullptr, out, err);
    if (result != INFO_SOUND && result != INFO_DAMAGED && result != INFO_PASSWORD)
        return "info: result " + std::to_string(result);
    const std::string e = err.str();
    if (std::count(e.begin(), e.end(), '\n') != (result == INFO_SOUND ? 0 : 1))
        return "info: " + std::to_string(std::count(e.begin(), e.end(), '\n')) + " lines of fault: " + e;
    if (result == INFO_SOUND) {
        ImageHeader h{};
        std::memcpy(&h, image.data(), sizeof h);
        if (!expected.headerSound || expected.tracks.size() != TrackCount(h))
            return "info: sound, but track " + std::to_string(expected.tracks.size()) + " is not";
    }
    return "";
}

// ---- The decoders alone, in guarded far memory ---------------------------------------------

constexpr u16 kSegment = 0x2000;
constexpr u16 kTrackAt = 0x0100;
constexpr u16 kGap = 64;

struct DecodeRun {
    std::vector<int> results;
    std::vector<Bytes> tracks;  // as decoded; of a failed block, whatever it left
    std::vector<int> crcs;      // the CRC the write loop is handed for the track
    std::string fault;
};

// Two runs over different guard bytes agree: the same results and, where a block decoded, the
// same track. Otherwise a decoder took bytes from outside its block.
static bool SameOutcome(const DecodeRun& a, const DecodeRun& b) {
    if (a.results != b.results) return false;
    for (size_t i = 0; i < a.results.size(); ++i)
        if (a.results[i] == 0 && a.tracks[i] != b.tracks[i]) return false;
    return true;
}

// Lays a block and a track out in one segment, everything else filled with guard, and decodes
// it with the routine given. Bytes outside the track and the block (and the pad byte of an
// odd LZHUF block) must keep the guard; under AddressSanitizer they are poisoned as well, so a
// read of them stops the run at once.
template <typename Decode>
static void GuardedDecode(const std::vector<Bytes>& blocks, u16 ts, bool padOdd, uint8_t guard,
                          Decode decode, DecodeRun& run) {
    if (!sim::Memory()) return;
    uint8_t* seg = sim::Memory() + static_cast<size_t>(kSegment) * 16;
    for (const Bytes& block : blocks) {
        std::memset(seg, guard, 0x10000);
        const u16 l = static_cast<u16>(block.size());
        // The block ends on an 8-byte boundary, where the poisoned bytes start exactly.
        const size_t used = l + (padOdd ? (l & 1u) : 0u);
        const size_t blockEnd = (kTrackAt + ts + kGap + used + 7) & ~size_t(7);
        const u16 blockAt = static_cast<u16>(blockEnd - used);
        std::copy(block.begin(), block.end(), seg + blockAt);
        FUZZ_POISON(seg, kTrackAt);
        FUZZ_POISON(seg + kTrackAt + ts, kGap);
        FUZZ_POISON(seg + blockEnd, 0x10000 - blockEnd);
        WorkSegment = kSegment;
        const int result = decode(blockAt, l, kTrackAt, ts);
        FUZZ_UNPOISON(seg, 0x10000);
        run.results.push_back(result);
        run.tracks.emplace_back(seg + kTrackAt, seg + kTrackAt + ts);
        run.crcs.push_back(result == 0 ? TrackCrc(FarPtr{kTrackAt, kSegment}, ts) : -1);
        if (padOdd && (l & 1) && seg[blockAt + l] != 0) run.fault = "the byte behind an odd block is not 0";
        const size_t ranges[3][2] = {{0, kTrackAt}, {size_t(kTrackAt) + ts, blockAt}, {blockEnd, 0x10000}};
        static uint8_t pattern[0x10000];
        if (pattern[0] != guard) std::memset(pattern, guard, sizeof pattern);
        for (const auto& range : ranges) {
            if (range[1] <= range[0] || !std::memcmp(seg + range[0], pattern, range[1] - range[0])) continue;
            const uint8_t* bad = std::find_if(seg + range[0], seg + range[1],
                                              [guard](uint8_t b) { return b != guard; });
            if (run.fault.empty())
                run.fault = "byte " + std::to_string(bad - seg) +
                            " outside the track and the block was written";
        }
        if (!run.fault.empty() || result != 0) return;
    }
}

// Track bytes from the first input word: mostly up to 4095 (quick to decode); top bits Eh any
// size up to the largest the image allows in steps of 8; top bits Fh a track just below that
// largest (where the code tree gets rebuilt).
static u16 TrackBytesOf(const uint8_t* data) {
    const u16 w = Word(data), low = w & 0x0FFF;
    switch (w >> 12) {
    case 0xE: return static_cast<u16>(std::min(low * 8, 32757));
    case 0xF: return static_cast<u16>(32757 - low);
    default: return low;
    }
}

// Under AddressSanitizer one run suffices: the poisoned bytes stop any read outside the block.
#ifdef FUZZ_ASAN
constexpr int kGuardRuns = 1;
#else
constexpr int kGuardRuns = 2;
#endif

// Input: track bytes (2), length of the first block (2), the first block, the second block.
std::string Lzhuf(const uint8_t* data, size_t size) {
    if (size < 4) return "";
    const u16 ts = TrackBytesOf(data);
    const size_t room = 0x10000 - kTrackAt - ts - kGap - 16;
    size_t l1 = std::min<size_t>({Word(data + 2), size - 4, room});
    std::vector<Bytes> blocks{Bytes(data + 4, data + 4 + l1)};
    if (4 + l1 < size) blocks.emplace_back(data + 4 + l1, data + std::min(size, 4 + l1 + room));

    sim::Memory();
    DecodeRun runs[2];
    for (int g = 0; g < kGuardRuns; ++g) {
        InitDecoder();
        GuardedDecode(blocks, ts, true, g ? 0xFF : 0x00,
                      [](u16 b, u16 l, u16 t, u16 n) { return static_cast<int>(DecodeLzhuf(b, l, t, n)); },
                      runs[g]);
        if (!runs[g].fault.empty()) return "LZHUF: " + runs[g].fault;
    }
    if (kGuardRuns == 2 && !SameOutcome(runs[0], runs[1]))
        return "LZHUF: the result depends on bytes outside the block";

    lzref::Decoder reference;
    for (size_t i = 0; i < runs[0].results.size(); ++i) {
        Bytes track;
        const int want = reference.Decode(blocks[i], ts, track);
        if (runs[0].results[i] != want)
            return "LZHUF block " + std::to_string(i) + ": result " + std::to_string(runs[0].results[i]) +
                   ", the plain decoder says " + std::to_string(want);
        if (want == 0 && runs[0].tracks[i] != track)
            return "LZHUF block " + std::to_string(i) + ": the track differs from the plain decoder's";
        if (want == 0 && runs[0].crcs[i] != oracle::Crc16Fast(track.data(), track.size()))
            return "LZHUF block " + std::to_string(i) + ": the CRC handed to the write loop is not the track's";
        if (want != 0) break;
    }
    return "";
}

// Input: track bytes (2), the block.
std::string RunLength(const uint8_t* data, size_t size) {
    if (size < 2) return "";
    const u16 ts = TrackBytesOf(data);
    const size_t room = 0x10000 - kTrackAt - ts - kGap - 16;
    std::vector<Bytes> blocks{Bytes(data + 2, data + 2 + std::min(size - 2, room))};

    sim::Memory();
    DecodeRun runs[2];
    for (int g = 0; g < kGuardRuns; ++g) {
        GuardedDecode(blocks, ts, false, g ? 0xFF : 0x00,
                      [](u16 b, u16 l, u16 t, u16 n) { return static_cast<int>(DecodeRunLength(b, l, t, n)); },
                      runs[g]);
        if (!runs[g].fault.empty()) return "run-length: " + runs[g].fault;
    }
    if (kGuardRuns == 2 && !SameOutcome(runs[0], runs[1]))
        return "run-length: the result depends on bytes outside the block";
    Bytes track;
    const int want = PlainRunLength(blocks[0].data(), blocks[0].size(), ts, track);
    if (runs[0].results[0] != want)
        return "run-length: result " + std::to_string(runs[0].results[0]) + ", the plain decoder says " +
               std::to_string(want);
    if (want == 0 && runs[0].tracks[0] != track) return "run-length: the track differs from the plain decoder's";
    if (want == 0 && runs[0].crcs[0] != oracle::Crc16Fast(track.data(), track.size()))
        return "run-length: the CRC handed to the write loop is not the track's";
    return "";
}

// ---- The ImageDisk reader ------------------------------------------------------------------

// The sectors of an ImageDisk file by (track index, ID), read plainly; false when malformed.
static bool PlainImd(const Bytes& f, std::vector<std::map<int, Bytes>>& tracks, int& sizeCode) {
    size_t p = 0;
    while (p < f.size() && f[p] != 0x1A) ++p;
    if (p++ >= f.size()) return false;
    sizeCode = -1;
    while (p < f.size()) {
        if (p + 5 > f.size()) return false;
        const int headByte = f[p + 2], count = f[p + 3], code = f[p + 4];
        p += 5;
        if (code > 6) return false;
        if (sizeCode < 0) sizeCode = code;
        const size_t size = 128u << code;
        std::vector<int> ids(f.begin() + std::min(p, f.size()), f.begin() + std::min(p + count, f.size()));
        p += count;
        if (headByte & 0x80) p += count;
        if (headByte & 0x40) p += count;
        if (p > f.size()) return false;
        std::map<int, Bytes> sectors;
        for (int k = 0; k < count; ++k) {
            if (p >= f.size()) return false;
            const int type = f[p++];
            Bytes b;
            if (type == 0) {
                b.assign(size, 0xF6);
            } else if (type % 2 == 1) {
                if (p + size > f.size()) return false;
                b.assign(f.begin() + p, f.begin() + p + size);
                p += size;
            } else {
                if (p >= f.size()) return false;
                b.assign(size, f[p++]);
            }
            sectors[ids[k]] = b;
        }
        tracks.push_back(sectors);
    }
    return true;
}

std::string Imd(const uint8_t* data, size_t size) {
    const Bytes file(data, data + size);
    SourceImage out;
    std::string why;
    if (!ParseImd(file, out, why)) {
        if (why.empty()) return "ImageDisk: refused without a reason";
        return "";
    }
    const int spt = out.sectorsPerTrack;
    if (out.heads < 1 || out.heads > 2 || out.cylinders < 1 || spt < 1 || out.sectorSizeCode < 0 ||
        out.sectorSizeCode > 6 || out.firstSector < 0 || out.firstSector + spt - 1 > 255)
        return "ImageDisk: accepted with an impossible geometry";
    if (out.interleave < 1 || out.interleave > spt || out.skew <= -spt || out.skew >= spt)
        return "ImageDisk: interleave " + std::to_string(out.interleave) + " or skew " +
               std::to_string(out.skew) + " outside the track";
    const size_t trackBytes = static_cast<size_t>(out.TrackBytes());
    if (out.data.size() != static_cast<size_t>(out.cylinders) * out.heads * trackBytes)
        return "ImageDisk: " + std::to_string(out.data.size()) + " bytes of data for the geometry";
    std::vector<std::map<int, Bytes>> tracks;
    int sizeCode = 0;
    if (!PlainImd(file, tracks, sizeCode) || sizeCode != out.sectorSizeCode ||
        tracks.size() != static_cast<size_t>(out.cylinders) * out.heads)
        return "ImageDisk: accepted a file the plain reading finds malformed";
    for (size_t t = 0; t < tracks.size(); ++t)
        for (int k = 0; k < spt; ++k) {
            auto it = tracks[t].find(out.firstSector + k);
            const size_t size = static_cast<size_t>(out.SectorSize());
            if (it == tracks[t].end() || it->second.size() != size ||
                !std::equal(it->second.begin(), it->second.end(),
                            out.data.begin() + t * trackBytes + k * size))
                return "ImageDisk: track " + std::to_string(t) + " sector " +
                       std::to_string(out.firstSector + k) + " differs from the file";
        }
    return "";
}

}  // namespace harness
FUZZ_HARNESS_END
