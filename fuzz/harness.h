// harness.h — the bodies of the fuzz targets (harness.cpp), shared by the libFuzzer programs
// (fuzz/fuzz_*.cpp) and by the regression test that replays every kept input under the ordinary
// host build.
//
// Each harness takes arbitrary bytes and returns an empty string when the program behaved, or a
// description of what went wrong.
//
//   Carrier   the whole program on the virtual PC, the input the image behind an MZ stub
//   Lzhuf     DecodeLzhuf on one or two blocks in far memory, guarded on both sides
//   RunLength DecodeRunLength likewise
//   Info      the host tool's `info` check of a carrier, the input as for Carrier
//   Imd       the host tool's ImageDisk reader
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "image/image.h"

// The harness and its oracles are not what is fuzzed: under the fuzz build they carry no
// coverage, so the fuzzer is not rewarded for paths through them (and they run faster).
#if defined(__clang__)
#define FUZZ_HARNESS_BEGIN \
    _Pragma("clang attribute push(__attribute__((no_sanitize(\"coverage\"))), apply_to = function)")
#define FUZZ_HARNESS_END _Pragma("clang attribute pop")
#else
#define FUZZ_HARNESS_BEGIN
#define FUZZ_HARNESS_END
#endif

FUZZ_HARNESS_BEGIN
namespace harness {

using Bytes = std::vector<uint8_t>;

// The one password the carrier harness types.
constexpr char kPassword[] = "PASSWORD";

// Carrier and Info: flags in the first input byte.
enum : uint8_t {
    kFixHeaderCrc = 0x01,
    kFixCommentCrc = 0x02,
    kFixTrackCrcs = 0x04,
    kProtect = 0x08,       // the image is given plain: protect it with kPassword
    kDriveShift = 4,       // bits 4-5: drive A: of the image's own type, 1.44M, 360K, 2.88M
};

inline uint16_t Word(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
inline void PutWord(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

// What the independent reading finds in an image.
struct Expected {
    std::vector<Bytes> tracks;  // the sound tracks, from the first on
    bool headerSound = false;
};

// Turns the fuzz input into the image behind the carrier (the flags applied).
Bytes BuildImage(const uint8_t* data, size_t size);
// The tracks the program may write for an image, and whether it may pass the password.
Expected ExpectedTracks(const Bytes& image);
// The track records the program reads: the cylinders with data times the heads.
size_t TrackCount(const ImageHeader& h);
// Decodes trackCount records of a deciphered stream into tracks, up to the first unsound one;
// fixCrcs stores the right CRC into every decodable record instead.
void DecodeStream(Bytes& plain, const ImageHeader& h, size_t trackCount, bool fixCrcs,
                  std::vector<Bytes>& tracks);
// Plain run-length decoding of a block into ts bytes; 0, or -1 when the block is malformed.
int PlainRunLength(const uint8_t* block, size_t length, size_t ts, Bytes& track);

std::string Carrier(const uint8_t* data, size_t size, int* exitCode = nullptr);
std::string Info(const uint8_t* data, size_t size);
std::string Lzhuf(const uint8_t* data, size_t size);
std::string RunLength(const uint8_t* data, size_t size);
std::string Imd(const uint8_t* data, size_t size);

}  // namespace harness
FUZZ_HARNESS_END
