// lzhuf_encoder.h — LZHUF blocks for the tracks of one diskette: LZ77 over the decoder's ring
// (hash chains; the parse planned as the cheapest path under the live adaptive code) and the
// decoder's own adaptive Huffman model, bits packed most significant first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class LzhufEncoder {
public:
    static constexpr int kRingSize = 4096;
    static constexpr int kCarried = 60;  // ring positions 4036..4095, which one block leaves the next
    static constexpr int kMatchMin = 3;
    static constexpr int kMatchMax = 60;

    LzhufEncoder();

    // The block for a track, given the ring as the blocks accepted so far left it.
    std::vector<uint8_t> Encode(const uint8_t* track, size_t count);
    // The track went into the image as an LZHUF block: its bytes now fill the decoder's ring.
    void Accept(const uint8_t* track, size_t count);

private:
    uint8_t carried_[kCarried];  // ring positions 4036..4095
};
