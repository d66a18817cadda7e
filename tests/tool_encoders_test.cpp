// tool_encoders_test.cpp — the maker's encoders against the carrier's own decoders: run-length
// blocks, LZHUF blocks across a diskette (the ring carried from block to block), the cipher
// load by load, and the password's values.
#include <functional>

#include "app_fixture.h"
#include "image_fixture.h"
#include "tool/maker/cipher.h"
#include "tool/maker/lzhuf_encoder.h"
#include "tool/maker/password.h"
#include "tool/maker/run_length.h"
#include "tool_fixture.h"

namespace {

struct TrackCase {
    const char* name;
    std::function<std::vector<u8>()> make;
};

std::vector<u8> Repeat(size_t n, u8 b) { return std::vector<u8>(n, b); }
std::vector<u8> Text(size_t n) {
    std::string s;
    while (s.size() < n) s += "DIR A:\\ /W  COPY *.* B:  FORMAT B: /S  ";
    return std::vector<u8>(s.begin(), s.begin() + n);
}
std::vector<u8> Mixed(size_t n) {
    std::vector<u8> v = Text(n);
    std::vector<u8> noise = toolfx::Noise(n / 4, 3);
    std::copy(noise.begin(), noise.end(), v.begin() + n / 3);
    std::fill(v.begin() + n / 8, v.begin() + n / 8 + 700, 0xF6);
    return v;
}
std::vector<u8> Small(size_t n, u32 seed, int alphabet) {
    std::vector<u8> v = toolfx::Noise(n, seed);
    for (u8& b : v) b = static_cast<u8>(b % alphabet);
    return v;
}

const TrackCase kTracks[] = {
    {"fill", [] { return Repeat(9216, 0xF6); }},
    {"zeros", [] { return Repeat(4608, 0x00); }},
    {"noise", [] { return toolfx::Noise(9216, 11); }},
    {"text", [] { return Text(9216); }},
    {"mixed", [] { return Mixed(18432); }},
    {"short_runs", [] {
         std::vector<u8> v;
         for (int i = 0; v.size() < 3328; ++i) v.insert(v.end(), 1 + i % 7, static_cast<u8>(i));
         v.resize(3328);
         return v;
     }},
};

TEST(ToolRunLength, EveryTrackDecodesAndFitsTheRecordLimit) {
    for (const TrackCase& c : kTracks) {
        std::vector<u8> track = c.make();
        program_state::Fresh();
        imagefx::LayOut(static_cast<u16>(track.size()));
        std::vector<u8> block = EncodeRunLength(track.data(), track.size());
        EXPECT_LE(block.size(), track.size() + 2) << c.name;
        imagefx::Decoded d = imagefx::DecodeBlock(block, static_cast<u16>(track.size()), false);
        EXPECT_EQ(d.result, 0) << c.name;
        EXPECT_TRUE(d.track == track) << c.name;
    }
}

TEST(ToolRunLength, ShortestBlocksForKnownShapes) {
    struct { const char* name; std::vector<u8> track; std::vector<u8> block; } cases[] = {
        // One value over the whole track: one repeat run.
        {"one_value", Repeat(10240, 0xE5), {0x00, 0xD8, 0xE5}},
        // Nothing repeats: one literal run of the whole track.
        {"literal", {1, 2, 3, 4, 5}, {5, 0, 1, 2, 3, 4, 5}},
        // A run of 4 inside literals costs more as its own run (3 + 2) than as 4 literal bytes.
        {"short_run_stays_literal", {1, 2, 7, 7, 7, 7, 3, 4}, {8, 0, 1, 2, 7, 7, 7, 7, 3, 4}},
        // A run of 6 inside literals pays for itself.
        {"long_run_split_out", {1, 9, 9, 9, 9, 9, 9, 2}, {1, 0, 1, 0xFA, 0xFF, 9, 1, 0, 2}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(EncodeRunLength(c.track.data(), c.track.size()), c.block) << c.name;
    // The longest track is one repeat run.
    std::vector<u8> longest = Repeat(32757, 0);
    EXPECT_EQ(EncodeRunLength(longest.data(), longest.size()), (std::vector<u8>{0x0B, 0x80, 0x00}));
}

TEST(ToolRunLength, LongerThanOneCountHoldsTwoRuns) {
    // A repeat count reaches 32768 (count -32768): 32868 equal bytes are two repeat runs.
    std::vector<u8> zeros = Repeat(32768 + 100, 0);
    EXPECT_EQ(EncodeRunLength(zeros.data(), zeros.size()),
              (std::vector<u8>{0x9C, 0xFF, 0x00, 0x00, 0x80, 0x00}));
    // A literal count reaches 32767: 32777 bytes without repeats are two literal runs.
    std::vector<u8> noise = toolfx::Noise(32767 + 10, 5);
    std::vector<u8> block = EncodeRunLength(noise.data(), noise.size());
    ASSERT_EQ(block.size(), noise.size() + 4);
    const int first = static_cast<i16>(block[0] | block[1] << 8);
    ASSERT_GT(first, 0);
    ASSERT_LE(first, 32767);
    const int second = static_cast<i16>(block[2 + first] | block[3 + first] << 8);
    EXPECT_EQ(first + second, static_cast<int>(noise.size()));
    std::vector<u8> runs(block.begin() + 2, block.begin() + 2 + first);
    runs.insert(runs.end(), block.begin() + 4 + first, block.end());
    EXPECT_TRUE(runs == noise);
}

// Decodes a diskette's blocks one after the other with one InitDecoder, as the write loop does;
// blocks listed in runLength are run-length blocks.
std::vector<std::vector<u8>> DecodeDiskette(const std::vector<std::vector<u8>>& blocks, u16 ts,
                                            std::vector<size_t> runLength = {}) {
    program_state::Fresh();
    imagefx::LayOut(ts);
    InitDecoder();
    std::vector<std::vector<u8>> tracks;
    for (size_t i = 0; i < blocks.size(); ++i) {
        bool lzhuf = std::find(runLength.begin(), runLength.end(), i) == runLength.end();
        tracks.push_back(imagefx::DecodeBlock(blocks[i], ts, lzhuf).track);
    }
    return tracks;
}

TEST(ToolLzhuf, DisketteOfBlocksDecodesTrackForTrack) {
    const u16 ts = 9216;
    std::vector<std::vector<u8>> tracks = {Text(ts), toolfx::Noise(ts, 5), Repeat(ts, 0), Mixed(ts),
                                           Small(ts, 9, 16), Text(ts)};
    LzhufEncoder encoder;
    std::vector<std::vector<u8>> blocks;
    for (const auto& t : tracks) {
        blocks.push_back(encoder.Encode(t.data(), t.size()));
        encoder.Accept(t.data(), t.size());
    }
    EXPECT_TRUE(DecodeDiskette(blocks, ts) == tracks);
}

TEST(ToolLzhuf, MatchesReachIntoTheCarriedRingBytes) {
    // A block starts writing at ring position 4036, so positions 4036..4095 keep the bytes that
    // the previous LZHUF track wrote there last: track offsets 0..59 of a 512-byte track,
    // 4096..4155 of a 4200-byte one. A track that begins with those bytes gets them as one
    // match, and its block is smaller than after a fresh start.
    struct { u16 ts; size_t carriedFrom; } cases[] = {{512, 0}, {4200, 4096}};
    for (const auto& c : cases) {
        std::vector<u8> first = toolfx::Noise(c.ts, 21);
        std::vector<u8> second(first.begin() + c.carriedFrom, first.begin() + c.carriedFrom + 60);
        second.resize(c.ts, 0x20);

        LzhufEncoder carried;
        std::vector<std::vector<u8>> blocks = {carried.Encode(first.data(), c.ts)};
        carried.Accept(first.data(), c.ts);
        blocks.push_back(carried.Encode(second.data(), c.ts));
        LzhufEncoder fresh;
        std::vector<u8> alone = fresh.Encode(second.data(), c.ts);
        EXPECT_LT(blocks[1].size() + 40, alone.size()) << c.ts;
        std::vector<std::vector<u8>> decoded = DecodeDiskette(blocks, c.ts);
        EXPECT_TRUE(decoded[0] == first) << c.ts;
        EXPECT_TRUE(decoded[1] == second) << c.ts;
    }
}

TEST(ToolLzhuf, RunLengthTracksLeaveTheRingAlone) {
    // Between two LZHUF tracks a run-length track is not accepted into the ring; the third
    // track's matches into the carried bytes must still see the first track's end.
    const u16 ts = 1024;
    std::vector<u8> first = toolfx::Noise(ts, 31);
    std::vector<u8> second = toolfx::Noise(ts, 32);
    std::vector<u8> third(first.begin(), first.begin() + 60);
    third.resize(ts, 0x41);
    LzhufEncoder encoder;
    std::vector<u8> a = encoder.Encode(first.data(), ts);
    encoder.Accept(first.data(), ts);
    std::vector<u8> b = EncodeRunLength(second.data(), ts);
    std::vector<u8> c = encoder.Encode(third.data(), ts);
    std::vector<std::vector<u8>> decoded = DecodeDiskette({a, b, c}, ts, {1});
    EXPECT_TRUE(decoded[1] == second);
    EXPECT_TRUE(decoded[2] == third);
}

TEST(ToolLzhuf, LongTrackPassesTheModelRebuild) {
    // More than 32454 symbols in one block: the model is rebuilt midway, in both coders alike.
    const u16 ts = 32700;
    std::vector<u8> track = Small(ts, 77, 128);
    LzhufEncoder encoder;
    std::vector<u8> block = encoder.Encode(track.data(), ts);
    ASSERT_LE(block.size(), ts + 2u);
    EXPECT_TRUE(DecodeDiskette({block}, ts)[0] == track);
}

TEST(ToolCipher, StreamDecipheredLoadByLoadByTheReader) {
    struct { const char* name; u16 key; size_t load; size_t size; } cases[] = {
        {"one_load", 0xA55A, ReadChunkSize(9216), 3000},
        {"many_loads", 0x1234, 7, 100},
        {"all_steps", 0x7FFF, 13, 64},
    };
    for (const auto& c : cases) {
        std::vector<u8> plain = toolfx::Noise(c.size, c.key);
        std::vector<u8> stored = plain;
        EncipherStream(stored.data(), stored.size(), c.key, c.load);
        EXPECT_NE(stored, plain) << c.name;
        program_state::Fresh();
        CipherKey = c.key;
        for (size_t at = 0; at < stored.size(); at += c.load)
            CipherKey = Unscramble(stored.data() + at, static_cast<u16>(std::min(c.load, stored.size() - at)));
        EXPECT_EQ(stored, plain) << c.name;
    }
}

TEST(ToolCipher, LoadsAreTheReadersChunks) {
    // The maker enciphers load by load exactly where the reader's chunks end.
    for (u16 ts : {128, 9216, 10240, 32757}) {
        program_state::Fresh();
        imagefx::LayOut(ts);
        EXPECT_EQ(ReadChunkSize(ts), ReadChunk) << ts;
    }
}

TEST(ToolCipher, StateZeroAtALoadEndLeavesTheRestAsStored) {
    // High byte 0: when a load ends in a stored 0 byte, the state handed on is 0 and the reader
    // takes every later load as stored. The maker must store them so.
    const size_t load = 8;
    const u16 key = 0x00A7;
    std::vector<u8> plain = toolfx::Noise(24, 4);
    std::vector<u8> prefix(plain.begin(), plain.begin() + 7);
    u16 state = Encipher(prefix.data(), prefix.size(), key);
    // Choose byte 7 so that it is stored as 0.
    program_state::Fresh();
    u8 zero = 0;
    CipherKey = state;
    Unscramble(&zero, 1);
    plain[7] = zero;
    std::vector<u8> stored = plain;
    EncipherStream(stored.data(), stored.size(), key, load);
    ASSERT_EQ(stored[7], 0);
    EXPECT_TRUE(std::equal(plain.begin() + 8, plain.end(), stored.begin() + 8));
    CipherKey = key;
    for (size_t at = 0; at < stored.size(); at += load) CipherKey = Unscramble(stored.data() + at, load);
    EXPECT_EQ(stored, plain);
}

TEST(ToolPassword, ValuesForTheHeaderAndTheKey) {
    std::string why;
    Password p;
    ASSERT_TRUE(p.Set("q", 1, why));
    EXPECT_EQ(p.ForwardHash(), 'Q');
    EXPECT_EQ(p.ReverseHash(), 'Q' ^ 0xFFFE);
    ASSERT_TRUE(p.Set("open Sesame!", 12, why));
    EXPECT_EQ(p.Crc(), oracle::Crc16("OPEN SESAME!"));
    EXPECT_EQ(p.ForwardHash(), oracle::ForwardHash("OPEN SESAME!"));
    EXPECT_EQ(p.StreamKey(), oracle::Crc16("OPEN SESAME!") ^ oracle::ReverseHash("OPEN SESAME!"));
    // A byte above 7Fh means another character in every code page (a UTF-8 file's "é" is two
    // bytes); only printable ASCII is the same on the DOS keyboard as in the file.
    const char high[] = {'\xE9', 'T', 'E'};
    EXPECT_FALSE(p.Set(high, 3, why));
    EXPECT_NE(why.find("printable ASCII"), std::string::npos) << why;
}

TEST(ToolPassword, PasswordWhoseCrcIsZeroIsRefused) {
    // Such a password would mark the image as unprotected. "G@2" is one (no lower case, so it
    // is stored as typed).
    const std::string zero = "G@2";
    ASSERT_EQ(oracle::Crc16(zero), 0);
    Password p;
    std::string why;
    EXPECT_FALSE(p.Set(zero.data(), zero.size(), why));
    EXPECT_NE(why.find("CRC is 0"), std::string::npos);
    // One character more and it is taken.
    EXPECT_TRUE(p.Set("G@2A", 4, why)) << why;
}

}  // namespace
