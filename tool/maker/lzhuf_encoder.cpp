// lzhuf_encoder.cpp — LZ77 matching over the decoder's ring and the adaptive Huffman code.
//
// The ring is modelled as a straight buffer: the 4096 bytes "behind" the first byte of a block
// are the 60 carried ring bytes (positions 4036..4095) followed by 4036 zeros (positions
// 0..4035), then the track itself. A source d + 1 bytes back in that buffer is exactly the ring
// byte the decoder copies for distance value d, overlapping copies included.
#include "tool/maker/lzhuf_encoder.h"

#include <algorithm>
#include <cstring>

#include "image/lzhuf.h"

namespace {

constexpr int kHashBits = 15;
constexpr int kChainLimit = 256;  // candidates looked at per position
// The parse is planned over a piece of this many bytes and kept for its first half; the rest
// is planned again with the code lengths the model has learnt by then.
constexpr int kPiece = 1024;
constexpr int kSymbolOfLength = 253;  // symbol = match length + 253

struct DistanceCode {
    uint16_t prefix;  // the code bits in front of the low 6 bits of the distance
    uint8_t bits;
};

// The prefix code of a distance's high 6 bits, grouped as the decoder's distance tables are:
// 32 first-byte values for high bits 0, 16 each for 1..3, 8 each for 4..11, 4 each for 12..23,
// 2 each for 24..47 and 1 each for 48..63.
struct DistanceCodes {
    DistanceCode code[64];
    DistanceCodes() {
        int first = 0;
        int high = 0;
        auto group = [&](int count, int perHigh, int extra) {
            for (int k = 0; k < count; ++k, ++high, first += perHigh)
                code[high] = {static_cast<uint16_t>(first >> (6 - extra)),
                              static_cast<uint8_t>(extra + 2)};
        };
        group(1, 32, 1);
        group(3, 16, 2);
        group(8, 8, 3);
        group(12, 4, 4);
        group(24, 2, 5);
        group(16, 1, 6);
    }
};
const DistanceCodes kDistance;

int DistanceBits(int d) { return kDistance.code[d >> 6].bits + 6; }

class BitWriter {
public:
    explicit BitWriter(size_t reserve) { out_.reserve(reserve); }
    void Put(uint32_t bits, int count) {
        acc_ = (acc_ << count) | bits;
        used_ += count;
        while (used_ >= 8) {
            used_ -= 8;
            out_.push_back(static_cast<uint8_t>(acc_ >> used_));
        }
        acc_ &= (1u << used_) - 1;
    }
    // The last byte is filled with zero bits; the decoder reads words, and adds a zero byte
    // itself after a block of odd length.
    std::vector<uint8_t> Finish() {
        if (used_ > 0) out_.push_back(static_cast<uint8_t>(acc_ << (8 - used_)));
        used_ = 0;
        return std::move(out_);
    }

private:
    std::vector<uint8_t> out_;
    uint32_t acc_ = 0;
    int used_ = 0;
};

// Code length of a symbol under the model as it stands.
int CodeLength(int symbol) {
    int length = 0;
    for (int x = Lz.parent[LZ_NODES + symbol]; x != LZ_ROOT; x = Lz.parent[x]) ++length;
    return length;
}

// Emits a symbol's code, root to leaf, then lets the model learn it as the decoder will.
void PutSymbol(BitWriter& w, int symbol) {
    uint8_t bits[LZ_SYMBOLS];
    int length = 0;
    for (int x = Lz.parent[LZ_NODES + symbol]; x != LZ_ROOT;) {
        int parent = Lz.parent[x];
        bits[length++] = static_cast<uint8_t>(x - Lz.child[parent]);
        x = parent;
    }
    while (length > 0) w.Put(bits[--length], 1);
    UpdateModel(static_cast<u16>(symbol));
}

void PutDistance(BitWriter& w, int d) {
    const DistanceCode& c = kDistance.code[d >> 6];
    w.Put(c.prefix, c.bits);
    w.Put(static_cast<uint32_t>(d & 63), 6);
}

struct Match {
    int length = 0;
    int distance = 0;  // the coded value: the source is distance + 1 bytes back
};

class MatchFinder {
public:
    MatchFinder(const uint8_t* text, int size)
        : text_(text), size_(size), head_(1 << kHashBits, -1), prev_(size, -1) {}

    // Every length that a nearer source cannot give: pairs of (longest length, distance) in
    // order of growing length, each distance the smallest that reaches its length.
    int FindAll(int p, int limit, Match* out) {
        int found = 0;
        if (limit < LzhufEncoder::kMatchMin) return 0;
        InsertUpTo(p);
        const uint8_t* target = text_ + p;
        int best = LzhufEncoder::kMatchMin - 1;
        int chain = kChainLimit;
        for (int s = head_[Hash(p)]; s >= 0 && chain-- > 0; s = prev_[s]) {
            if (p - s > LzhufEncoder::kRingSize) break;
            const uint8_t* source = text_ + s;
            if (source[best] != target[best]) continue;
            int length = 0;
            while (length < limit && source[length] == target[length]) ++length;
            if (length > best) {
                best = length;
                out[found++] = Match{length, p - s - 1};
                if (length == limit) break;
            }
        }
        return found;
    }

private:
    uint32_t Hash(int p) const {
        uint32_t v = text_[p] | text_[p + 1] << 8 | text_[p + 2] << 16;
        return (v * 2654435761u) >> (32 - kHashBits);
    }
    void InsertUpTo(int p) {
        for (; inserted_ < p && inserted_ + 2 < size_; ++inserted_) {
            uint32_t h = Hash(inserted_);
            prev_[inserted_] = head_[h];
            head_[h] = inserted_;
        }
    }

    const uint8_t* text_;
    int size_;
    int inserted_ = 0;
    std::vector<int> head_;
    std::vector<int> prev_;
};

}  // namespace

LzhufEncoder::LzhufEncoder() { std::memset(carried_, 0, sizeof carried_); }

std::vector<uint8_t> LzhufEncoder::Encode(const uint8_t* track, size_t count) {
    const int size = kRingSize + static_cast<int>(count);
    std::vector<uint8_t> text(size, 0);
    std::memcpy(text.data(), carried_, kCarried);
    std::memcpy(text.data() + kRingSize, track, count);

    MatchFinder finder(text.data(), size);
    ResetModel();
    BitWriter w(count / 2 + 16);

    constexpr int kInfinite = 1 << 30;
    std::vector<int> cost(kPiece + 1), stepLength(kPiece + 1), stepDistance(kPiece + 1);
    std::vector<Match> steps;
    // Every position's matches, found once in order (the hash chains then hold only earlier
    // positions): matches[first[i] .. first[i + 1]) for track byte i.
    std::vector<Match> matches;
    std::vector<int> first(count + 1);
    matches.reserve(count * 2);
    {
        Match found[LzhufEncoder::kMatchMax];
        for (size_t i = 0; i < count; ++i) {
            first[i] = static_cast<int>(matches.size());
            int at = kRingSize + static_cast<int>(i);
            int limit = size - at < kMatchMax ? size - at : kMatchMax;
            int n = finder.FindAll(at, limit, found);
            matches.insert(matches.end(), found, found + n);
        }
        first[count] = static_cast<int>(matches.size());
    }
    // The parse is chosen piece by piece: the cheapest path through each piece under the code
    // lengths the adaptive model has at its start; emitting it moves the model on.
    int literalBits[256];
    int lengthBits[LzhufEncoder::kMatchMax + 1];
    for (int p = kRingSize; p < size;) {
        const int span = size - p < kPiece ? size - p : kPiece;
        for (int b = 0; b < 256; ++b) literalBits[b] = CodeLength(b);
        for (int l = kMatchMin; l <= kMatchMax; ++l) lengthBits[l] = CodeLength(kSymbolOfLength + l);
        std::fill(cost.begin(), cost.begin() + span + 1, kInfinite);
        cost[0] = 0;
        for (int i = 0; i < span; ++i) {
            const int here = cost[i];
            int c = here + literalBits[text[p + i]];
            if (c < cost[i + 1]) {
                cost[i + 1] = c;
                stepLength[i + 1] = 1;
            }
            const int limit = span - i;
            const int track = p + i - kRingSize;
            int shorter = kMatchMin - 1;
            for (int k = first[track]; k < first[track + 1] && shorter < limit; ++k) {
                const int distanceBits = DistanceBits(matches[k].distance);
                const int longest = matches[k].length < limit ? matches[k].length : limit;
                for (int l = shorter + 1; l <= longest; ++l) {
                    c = here + lengthBits[l] + distanceBits;
                    if (c < cost[i + l]) {
                        cost[i + l] = c;
                        stepLength[i + l] = l;
                        stepDistance[i + l] = matches[k].distance;
                    }
                }
                shorter = matches[k].length;
            }
        }
        steps.clear();
        for (int j = span; j > 0; j -= stepLength[j]) steps.push_back(Match{stepLength[j], stepDistance[j]});
        int at = p;
        const int commit = span == size - p ? span : span / 2;
        for (auto it = steps.rbegin(); it != steps.rend() && at - p < commit; ++it) {
            if (it->length == 1) {
                PutSymbol(w, text[at]);
            } else {
                PutSymbol(w, kSymbolOfLength + it->length);
                PutDistance(w, it->distance);
            }
            at += it->length;
        }
        p = at;
    }
    return w.Finish();
}

void LzhufEncoder::Accept(const uint8_t* track, size_t count) {
    // The byte last written to ring position 4036 + j stands at a place p of the straight
    // buffer with p = j (mod 4096): the carried bytes, the zeros, or the track.
    const size_t size = kRingSize + count;
    uint8_t next[kCarried];
    for (int j = 0; j < kCarried; ++j) {
        size_t p = j + (size - 1 - j) / kRingSize * kRingSize;
        if (p < static_cast<size_t>(kCarried)) next[j] = carried_[p];
        else if (p < static_cast<size_t>(kRingSize)) next[j] = 0;
        else next[j] = track[p - kRingSize];
    }
    std::memcpy(carried_, next, sizeof next);
}
