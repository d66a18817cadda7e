// image_mutator.h — a structure-aware mutator for the carrier and info harnesses (the code is in
// image_mutator.cpp).
//
// Random bytes rarely pass a CRC, so a byte-level fuzzer mostly sees images refused at the
// header or at the first track. This mutator takes the input apart as the image it stands for
// (header, comment, track records, bytes behind them), deciphered under the harness password,
// changes one or a few of its parts, and puts it back together with every CRC right: the header
// CRC, the comment CRC, the CRC of each record the reading can decode, the password's CRC and
// hash, the comment and the stream enciphered again under the image's password. The fuzzer then
// spends its runs inside the image: geometry, record framing, codings, decoders, the write loop.
//
// Enciphering, the read-chunk size and the password's values are the maker's (tool/maker/);
// deciphering, the track decoding and the CRC are the independent oracles of the tests
// (tests/oracle/) and the harness (harness.h). The byte-level mutation is handed in
// (LLVMFuzzerMutate in the fuzz programs, a plain one in the tests).
#pragma once

#include "fuzz/harness.h"

FUZZ_HARNESS_BEGIN
namespace harness {

// Mutates bytes in place within maxSize; returns the new size (LLVMFuzzerMutate's contract).
using ByteMutator = size_t (*)(uint8_t* data, size_t size, size_t maxSize);

struct Record {
    uint16_t crc = 0;
    int16_t length = 0;  // as stored: >= 0 LZHUF, < 0 run-length; normally |length| == block size
    Bytes block;
};

// The image of a fuzz input, its comment and stream deciphered.
struct ImageModel {
    uint8_t flags = 0;  // only the drive bits survive: the model is always the stored image
    ImageHeader h{};
    Bytes comment;      // plain
    std::vector<Record> records;
    Bytes tail;         // plain bytes behind the last whole record
};

// Takes a fuzz input apart; false when it holds no whole header.
bool ParseModel(const uint8_t* data, size_t size, ImageModel& m);
// Puts the image together with every CRC right and the stored form enciphered.
Bytes SerializeModel(ImageModel& m);
// A run-length block of track[0..n) made greedily (repeats of four bytes or more), cheaply.
Bytes GreedyRunLength(const uint8_t* track, size_t n);
// The body of LLVMFuzzerCustomMutator for the carrier and info programs.
size_t MutateImageInput(uint8_t* data, size_t size, size_t maxSize, unsigned seed, ByteMutator bytes);

}  // namespace harness
FUZZ_HARNESS_END
