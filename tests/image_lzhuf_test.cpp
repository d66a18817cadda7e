// LZHUF decoder: hand-built blocks for the edge cases, and the decoder checked against the plain
// reference decoder on random and compressed blocks.
#include <algorithm>
#include <fstream>
#include <random>
#include <string>
#include <cstdio>

#include "image_fixture.h"
#include "image_lzhuf_reference.h"

using imagefx::DecodeBlock;

namespace {

// A block from a list of steps: a literal byte, or a match (length, distance value).
struct Step {
    int literal;  // -1 for a match
    int length, distance;
};
Step Lit(int b) { return {b, 0, 0}; }
Step Match(int length, int distance) { return {-1, length, distance}; }

std::vector<u8> Block(const std::vector<Step>& steps) {
    lzref::Encoder e;
    for (const Step& s : steps) {
        if (s.literal >= 0) e.Literal((u8)s.literal);
        else e.Match(s.length, s.distance);
    }
    return e.w.Finish();
}

std::vector<u8> Bytes(std::initializer_list<int> list) { return std::vector<u8>(list.begin(), list.end()); }

class LzhufTest : public ::testing::Test {
protected:
    void SetUp() override {
        imagefx::FreshProgram();
        InitDecoder();
    }
};

TEST_F(LzhufTest, DistanceTablesExpandFromTheStoredRuns) {
    for (int i = 0; i < 256; i++) {
        EXPECT_EQ(Lz.distanceExtraBits[i], lzref::ExtraBits(i)) << i;
        EXPECT_EQ(Lz.distanceHighBits[i], lzref::HighBits(i)) << i;
    }
}

TEST_F(LzhufTest, HandBuiltBlocksDecodeToTheirTracks) {
    std::vector<u8> run61(61, 'b');
    struct Case {
        const char* what;
        std::vector<Step> steps;
        u16 ts;
        std::vector<u8> track;
    } cases[] = {
        {"distance 0 repeats the last byte", {Lit('b'), Match(60, 0)}, 61, run61},
        {"distance 1 repeats a pair", {Lit('x'), Lit('y'), Match(4, 1)}, 6, Bytes({'x', 'y', 'x', 'y', 'x', 'y'})},
        {"first symbol a match: zeros", {Match(10, 100), Lit(7)}, 11,
         Bytes({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 7})},
        {"first match longer than its distance + 1: zeros", {Match(60, 4), Lit(1)}, 61,
         [] { std::vector<u8> v(60, 0); v.push_back(1); return v; }()},
        {"ts = 1, match cut to one byte", {Match(60, 4035)}, 1, Bytes({0})},
        {"ts = 1, shortest match cut", {Match(3, 0)}, 1, Bytes({0})},
        {"symbol 256 is length 3", {Lit(1), Lit(2), Match(3, 1), Lit(9)}, 6, Bytes({1, 2, 1, 2, 1, 9})},
        {"symbol 313 is length 60", {Lit(5), Match(60, 0), Lit(6)}, 62,
         [] { std::vector<u8> v(61, 5); v.push_back(6); return v; }()},
        {"match cut to what is missing", {Lit(3), Match(60, 0)}, 10, std::vector<u8>(10, 3)},
    };
    for (const Case& c : cases) {
        imagefx::LayOut(c.ts);
        auto d = DecodeBlock(Block(c.steps), c.ts, true);
        EXPECT_EQ(d.result, 0) << c.what;
        EXPECT_EQ(d.track, c.track) << c.what;
    }
}

TEST_F(LzhufTest, MatchesPassRingPosition4095) {
    // 58 literals bring the ring to 4094: the copy's destination wraps. 70 literals bring it to
    // 10, and distance 15 starts the source at 4090: the source wraps.
    std::vector<Step> dest, source;
    std::vector<u8> destTrack, sourceTrack;
    for (int i = 0; i < 58; i++) dest.push_back(Lit(i + 1)), destTrack.push_back(i + 1);
    dest.push_back(Match(10, 0));
    destTrack.insert(destTrack.end(), 10, 58);
    for (int i = 0; i < 70; i++) source.push_back(Lit(100 + i)), sourceTrack.push_back(100 + i);
    source.push_back(Match(10, 15));
    for (int i = 54; i < 64; i++) sourceTrack.push_back(100 + i);
    for (auto* c : {&dest, &source}) {
        auto& track = c == &dest ? destTrack : sourceTrack;
        imagefx::LayOut((u16)track.size());
        auto d = DecodeBlock(Block(*c), (u16)track.size(), true);
        EXPECT_EQ(d.result, 0);
        EXPECT_EQ(d.track, track);
    }
}

TEST_F(LzhufTest, LastSixtyRingBytesCarryIntoTheNextBlock) {
    imagefx::LayOut(100);
    std::vector<Step> first;
    std::vector<u8> firstTrack;
    for (int i = 0; i < 100; i++) first.push_back(Lit(200 - i)), firstTrack.push_back(200 - i);
    ASSERT_EQ(DecodeBlock(Block(first), 100, true).track, firstTrack);
    // Distance 4095 from position 4036 reaches position 4036 itself, as the first block left it;
    // the rest of the track comes from the zeroed positions.
    auto d = DecodeBlock(Block({Match(60, 4095), Match(40, 100)}), 100, true);
    std::vector<u8> expected(firstTrack.begin(), firstTrack.begin() + 60);
    expected.resize(100, 0);
    EXPECT_EQ(d.result, 0);
    EXPECT_EQ(d.track, expected);
}

TEST_F(LzhufTest, OddBlockGetsAZeroByteAsTheLowHalfOfItsLastWord) {
    // Blocks whose last needed bits lie in a trailing zero byte: cut that byte off, and the
    // decoder's own zero byte must stand in for it (the byte behind the block holds FFh).
    std::mt19937 rng(7);
    int found = 0;
    for (int attempt = 0; attempt < 4000 && found < 5; attempt++) {
        lzref::Encoder e;
        std::vector<u8> track;
        int n = 5 + rng() % 40;
        for (int i = 0; i < n; i++) {
            u8 b = (u8)(rng() % 3);
            e.Literal(b);
            track.push_back(b);
        }
        size_t bits = e.w.bytes.size() * 8 + e.w.n;
        auto block = e.w.Finish();
        if (block.size() % 2 || block.back() || bits <= 8 * (block.size() - 1)) continue;
        block.pop_back();
        found++;
        imagefx::LayOut((u16)n);
        auto d = DecodeBlock(block, (u16)n, true, 0xFF);
        EXPECT_EQ(d.result, 0);
        EXPECT_EQ(d.track, track);
        EXPECT_EQ(*imagefx::At(BlockBuffer + block.size()), 0);
    }
    EXPECT_EQ(found, 5);
}

TEST_F(LzhufTest, ModelIsRebuiltOnTracksLongerThan32454Bytes) {
    const u16 ts = 32757;
    // Every byte value, skewed as in real data (value v about as often as 1 / (v + 1)): the
    // rebuild halves counts of all sizes and reorders a tree whose codes run from a few bits to
    // many, which a handful of values would leave untried.
    std::mt19937 rng(11);
    std::vector<double> weights;
    for (int v = 0; v < 256; ++v) weights.push_back(1.0 / (v + 1));
    std::discrete_distribution<int> zipf(weights.begin(), weights.end());
    lzref::Encoder e;
    std::vector<u8> track;
    bool seen[256] = {};
    for (int i = 0; i < ts; i++) {
        u8 b = (u8)zipf(rng);
        seen[b] = true;
        e.Literal(b);
        track.push_back(b);
    }
    ASSERT_GE(std::count(seen, seen + 256, true), 250) << "a rich alphabet";
    auto block = e.w.Finish();
    ASSERT_LE(block.size(), ts + 2u);
    lzref::Decoder ref;
    std::vector<u8> refTrack;
    ASSERT_EQ(ref.Decode(block, ts, refTrack), 0);
    ASSERT_TRUE(refTrack == track) << "the reference reads its own block back";
    imagefx::LayOut(ts);
    auto d = DecodeBlock(block, ts, true);
    EXPECT_EQ(d.result, 0);
    ASSERT_EQ(d.track.size(), track.size());
    EXPECT_EQ(std::mismatch(d.track.begin(), d.track.end(), track.begin()).first - d.track.begin(), ts)
        << "first byte that differs";
    // Without the rebuild the root would count 314 + 32757.
    EXPECT_LT(Lz.count[LZ_ROOT], 0x8000);
}

TEST_F(LzhufTest, CodesBeyondTheBlockMakeItBad) {
    imagefx::LayOut(512);
    // An empty block, and blocks cut short of their last codes, are refused; the bytes behind
    // the block are never taken as bits.
    EXPECT_EQ(DecodeBlock({}, 512, true).result, -1);
    std::vector<Step> steps;
    for (int i = 0; i < 512; i++) steps.push_back(Lit(i * 7 % 251));
    auto block = Block(steps);
    EXPECT_EQ(DecodeBlock(block, 512, true).result, 0);
    for (size_t cut : {1, 2, 3, 10, 100}) {
        std::vector<u8> shorter(block.begin(), block.end() - cut);
        EXPECT_EQ(DecodeBlock(shorter, 512, true, 0x00).result, -1) << cut;
        EXPECT_EQ(DecodeBlock(shorter, 512, true, 0xFF).result, -1) << cut;
    }
    // A match whose distance code (14 bits for distance 4000) ends one bit into a word that
    // the block does not hold: literals in front bring the bit count to 16n + 1.
    bool tried = false;
    for (int p = 1; p < 40 && !tried; p++) {
        lzref::Encoder e;
        for (int i = 0; i < p; i++) e.Literal(1);
        e.Match(3, 4000);
        size_t bits = e.w.bytes.size() * 8 + e.w.n;
        if (bits % 16 != 1) continue;
        tried = true;
        auto full = e.w.Finish();
        imagefx::LayOut((u16)(p + 3));
        EXPECT_EQ(DecodeBlock(full, (u16)(p + 3), true).result, 0);
        std::vector<u8> cut(full.begin(), full.begin() + bits / 16 * 2);
        EXPECT_EQ(DecodeBlock(cut, (u16)(p + 3), true, 0xFF).result, -1);
    }
    EXPECT_TRUE(tried);
}

// The decoder takes a track's CRC piece by piece, as the ring is flushed: a CRC continued over
// any split of the bytes is the CRC of the whole.
TEST_F(LzhufTest, CrcContinuedOverPiecesIsTheCrcOfTheWhole) {
    std::mt19937 rng(17);
    std::vector<u8> data(9000);
    for (u8& b : data) b = (u8)rng();
    struct Split {
        u16 first, second;
    } splits[] = {{0, 0}, {0, 7}, {1, 0}, {1, 1}, {2, 3}, {3, 5}, {4, 4093}, {60, 4096}, {4036, 4097}, {5, 8995}};
    for (const Split& sp : splits) {
        u16 crc = Crc16From(0, data.data(), sp.first);
        crc = Crc16From(crc, data.data() + sp.first, sp.second);
        EXPECT_EQ(crc, imagefx::Crc(data.data(), sp.first + sp.second)) << sp.first << "+" << sp.second;
    }
}

// The CRC that the decoder takes while it produces a track is handed out once, for that track
// only: the CRC asked for after a run-length track, or after a block that could not be
// decoded, is that of the bytes in the buffer.
TEST_F(LzhufTest, TrackCrcIsTheDecodersOnlyForTheTrackItDecoded) {
    const u16 ts = 5000;  // the ring wraps inside the track
    imagefx::LayOut(ts);
    const FarPtr track{0, WorkSegment};
    std::vector<Step> steps;
    for (int i = 0; i < 700; i++) steps.push_back(i % 3 ? Lit(i * 13 % 256) : Match(3 + i % 58, i % 4000));
    auto block = Block(steps);
    auto lz = DecodeBlock(block, ts, true);
    ASSERT_EQ(lz.result, 0);
    EXPECT_EQ(TrackCrc(track, ts), imagefx::Crc(lz.track));

    // A run-length track behind it: 5000 bytes of 0x5A.
    std::vector<u8> runs;
    imagefx::Put16(runs, (u16)-ts);
    runs.push_back(0x5A);
    auto rle = DecodeBlock(runs, ts, false);
    ASSERT_EQ(rle.result, 0);
    ASSERT_NE(imagefx::Crc(rle.track), imagefx::Crc(lz.track));
    EXPECT_EQ(TrackCrc(track, ts), imagefx::Crc(rle.track));

    // The LZHUF track again, then a cut block that is refused.
    ASSERT_EQ(DecodeBlock(block, ts, true).result, 0);
    std::vector<u8> cut(block.begin(), block.begin() + block.size() / 2);
    auto bad = DecodeBlock(cut, ts, true);
    ASSERT_EQ(bad.result, -1);
    ASSERT_NE(imagefx::Crc(bad.track), imagefx::Crc(lz.track));
    EXPECT_EQ(TrackCrc(track, ts), imagefx::Crc(bad.track));
}

// The program's decoder against the plain reference over a sequence of blocks (ring bytes
// carried from one to the next), byte for byte, result for result.
void ExpectSameAsReference(lzref::Decoder& ref, const std::vector<u8>& block, u16 ts, const char* what) {
    std::vector<u8> refTrack;
    int refResult = ref.Decode(block, ts, refTrack);
    auto d = DecodeBlock(block, ts, true);
    ASSERT_EQ(d.result, refResult) << what;
    if (refResult == 0) {
        ASSERT_TRUE(d.track == refTrack) << what;
        ASSERT_EQ(TrackCrc(FarPtr{0, WorkSegment}, ts), imagefx::Crc(refTrack)) << what;
    }
}

TEST_F(LzhufTest, RandomBlocksDecodeAsTheReferenceDoes) {
    std::mt19937 rng(1234);
    lzref::Decoder ref;
    for (int round = 0; round < 300; round++) {
        u16 ts = (u16)(1 + rng() % 3000);
        imagefx::LayOut(ts);
        std::vector<u8> block(rng() % (ts + 3));
        // Skewed bytes give long runs of short codes and many matches; uniform ones the rest.
        for (u8& b : block) b = round % 2 ? (u8)rng() : (u8)(rng() % 4 == 0 ? rng() : 0);
        ExpectSameAsReference(ref, block, ts, "random block");
    }
}

TEST_F(LzhufTest, CompressedTracksRoundTrip) {
    std::mt19937 rng(99);
    lzref::Decoder ref;
    u8 ring[4096] = {};
    for (int round = 0; round < 40; round++) {
        u16 ts = (u16)(round % 5 == 0 ? 18432 : 512 * (1 + rng() % 18));
        imagefx::LayOut(ts);
        // Text-like tracks with repeats near and far, some runs and some noise.
        std::vector<u8> track;
        const char* words[] = {"the ", "diskette ", "track ", "sector ", "image ", "\r\n", "00000000"};
        while (track.size() < ts) {
            int k = rng() % 10;
            if (k < 7) track.insert(track.end(), words[k], words[k] + strlen(words[k]));
            else if (k == 7) track.insert(track.end(), rng() % 200, (u8)rng());
            else track.push_back((u8)rng());
        }
        track.resize(ts);
        auto block = lzref::Compress(track.data(), ts, ring);
        ASSERT_LE(block.size(), ts + 2u);
        std::vector<u8> refTrack;
        ASSERT_EQ(ref.Decode(block, ts, refTrack), 0);
        ASSERT_TRUE(refTrack == track);
        auto d = DecodeBlock(block, ts, true);
        ASSERT_EQ(d.result, 0);
        ASSERT_TRUE(d.track == track) << round;
        ASSERT_EQ(TrackCrc(FarPtr{0, WorkSegment}, ts), imagefx::Crc(track)) << round;
    }
}

// Real diskette contents: the benchmark diskette's tracks that LZHUF can take.
TEST_F(LzhufTest, BenchmarkDisketteTracksRoundTrip) {
    std::string path = std::string(SELFDISK_SOURCE_DIR) + "/bench/data/perf-corpus.img.gz";
    ASSERT_TRUE(std::ifstream(path)) << "the benchmark diskette is missing: " << path;
    FILE* f = popen(("gzip -dc '" + path + "'").c_str(), "r");
    ASSERT_TRUE(f);
    std::vector<u8> disk(1474560);
    size_t got = fread(disk.data(), 1, disk.size(), f);
    pclose(f);
    ASSERT_EQ(got, disk.size());
    const u16 ts = 9216;
    imagefx::LayOut(ts);
    lzref::Decoder ref;
    u8 ring[4096] = {};
    int lzhufTracks = 0;
    for (size_t t = 0; t < disk.size() / ts; t += 3) {
        const u8* track = disk.data() + t * ts;
        u8 saved[4096];
        memcpy(saved, ring, sizeof ring);
        auto block = lzref::Compress(track, ts, ring, 64);
        if (block.size() > ts + 2u) {  // would be a run-length record: the ring stays
            memcpy(ring, saved, sizeof ring);
            continue;
        }
        lzhufTracks++;
        auto d = DecodeBlock(block, ts, true);
        ASSERT_EQ(d.result, 0) << t;
        ASSERT_TRUE(std::equal(d.track.begin(), d.track.end(), track)) << t;
        ASSERT_EQ(TrackCrc(FarPtr{0, WorkSegment}, ts), imagefx::Crc(track, ts)) << t;
    }
    EXPECT_GT(lzhufTracks, 40);
}

}  // namespace
