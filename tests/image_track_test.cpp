// Track records and run-length blocks: the framing through the stream, the limits of a record,
// and the run-length decoder's edge cases.
#include "image_fixture.h"
#include "oracle/lzhuf.h"

namespace {

using imagefx::DecodeBlock;
using imagefx::Put16;

class TrackTest : public ::testing::Test {
protected:
    void SetUp() override {
        program_state::Fresh();
        InitDecoder();
    }
};

std::vector<u8> Bytes(std::initializer_list<int> list) { return std::vector<u8>(list.begin(), list.end()); }
std::vector<u8> Cat(std::vector<u8> a, const std::vector<u8>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST_F(TrackTest, RunLengthBlocks) {
    const u16 ts = 16;
    std::vector<u8> sixteen;
    for (int i = 0; i < 16; i++) sixteen.push_back(0x40 + i);
    std::vector<u8> abcde_z = {'a', 'b', 'c', 'd', 'e'};
    abcde_z.resize(16, 'z');
    struct Case {
        const char* what;
        std::vector<u8> block;
        int result;
        std::vector<u8> track;
    } cases[] = {
        {"one repeat run", {0xF0, 0xFF, 7}, 0, std::vector<u8>(16, 7)},
        {"literal 5, repeat 11", Bytes({5, 0, 'a', 'b', 'c', 'd', 'e', 0xF5, 0xFF, 'z'}), 0, abcde_z},
        {"counts of 0 add nothing", Bytes({0, 0, 5, 0, 'a', 'b', 'c', 'd', 'e', 0, 0, 0xF5, 0xFF, 'z', }), 0, abcde_z},
        {"one literal run of the whole track", Cat({16, 0}, sixteen), 0, sixteen},
        {"bytes after the last run are not looked at", Bytes({0xF0, 0xFF, 7, 0x99, 0x99}), 0, std::vector<u8>(16, 7)},
        {"repeat run one past the track", {0xEF, 0xFF, 7}, -1, {}},
        {"literal run one past the track", Cat({17, 0}, Cat(sixteen, {1})), -1, {}},
        {"second run one past the track", Bytes({5, 0, 'a', 'b', 'c', 'd', 'e', 0xF4, 0xFF, 'z'}), -1, {}},
        {"count -32768", {0x00, 0x80, 7}, -1, {}},
        {"block ends before the track", {0xF8, 0xFF, 7}, -1, {}},
        {"count word cut", {0xF8, 0xFF, 7, 8}, -1, {}},
        {"repeat run without its byte", {0xF0, 0xFF}, -1, {}},
        {"literal run short of bytes", Cat({16, 0}, std::vector<u8>(sixteen.begin(), sixteen.end() - 1)), -1, {}},
        {"empty block", {}, -1, {}},
    };
    imagefx::LayOut(ts);
    for (const Case& c : cases) {
        auto d = DecodeBlock(c.block, ts, false);
        EXPECT_EQ(d.result, c.result) << c.what;
        if (c.result == 0) EXPECT_EQ(d.track, c.track) << c.what;
    }
}

TEST_F(TrackTest, WholeTrackOfOneValueInSevenBytes) {
    imagefx::LayOut(10240);
    auto d = DecodeBlock({0x00, 0xD8, 0xE5}, 10240, false);
    EXPECT_EQ(d.result, 0);
    EXPECT_EQ(d.track, std::vector<u8>(10240, 0xE5));
}

// A track stream behind a header for 128-byte tracks (1 sector of 128 bytes).
struct Stream {
    std::vector<u8> bytes;
    void Record(u16 crc, i16 length, const std::vector<u8>& block) {
        Put16(bytes, crc);
        Put16(bytes, (u16)length);
        bytes.insert(bytes.end(), block.begin(), block.end());
    }
    void Rle(const std::vector<u8>& track, std::vector<u8> block) {
        Record(oracle::Crc16(track), (i16)-(int)block.size(), block);
    }
};

bool StartStream(const std::vector<u8>& stream, u8 spt = 1, u8 code = 0) {
    imagefx::HeaderBytes h(spt, code);
    if (!imagefx::Start(imagefx::ProgramFile(1, 0, Cat(h.b, stream))) || ReadHeader()) return false;
    LayOutWorkSegment(imagefx::kWorkSegment);
    InitDecoder();
    return true;
}

std::vector<u8> TrackBuffer(u16 ts) { return std::vector<u8>(imagefx::At(0), imagefx::At(0) + ts); }

TEST_F(TrackTest, RecordsFollowEachOtherWhateverTheDecodingTakes) {
    const u16 ts = 128;
    std::vector<u8> ones(ts, 0x11), ramp(ts), text(ts);
    for (int i = 0; i < ts; i++) ramp[i] = (u8)i, text[i] = "track data "[i % 11];
    u8 ring[4096] = {};
    auto lz = lzref::Compress(text.data(), ts, ring);
    Stream s;
    s.Rle(ones, {0x80, 0xFF, 0x11});
    s.Rle(ones, {0x80, 0xFF, 0x11, 0xAA, 0xBB, 0xCC});  // the rest of the block is skipped
    s.Record(oracle::Crc16(text), (i16)lz.size(), lz);
    s.Rle(ramp, Cat({0x80, 0x00}, ramp));               // |L| = ts + 2
    s.Record((u16)(oracle::Crc16(ones) ^ 1), -3, {0x80, 0xFF, 0x11});  // decodes, CRC off by one bit
    s.Record(0x1234, 0, {});                             // an empty LZHUF block
    ASSERT_TRUE(StartStream(s.bytes));
    struct Expect {
        TrackVerdict verdict;
        std::vector<u8> track;  // as decoded, whatever the CRC says
    } expected[] = {{TRACK_SOUND, ones},   {TRACK_SOUND, ones},   {TRACK_SOUND, text},
                    {TRACK_SOUND, ramp},   {TRACK_BAD_CRC, ones}, {TRACK_BAD_RECORD, {}}};
    for (const Expect& e : expected) {
        ASSERT_EQ(ReadTrack(), e.verdict);
        if (e.verdict != TRACK_BAD_RECORD) EXPECT_EQ(TrackBuffer(ts), e.track);
    }
}

// A record longer than ts + 2 is refused before its block is read: the stream stands right
// behind its length word.
TEST_F(TrackTest, RecordsLongerThanTheTrackPlusTwoAreRefusedUnread) {
    const u16 ts = 128;
    for (i16 length : {(i16)(ts + 3), (i16)-(ts + 3), (i16)-32768, (i16)32767}) {
        program_state::Fresh();
        Stream s;
        std::vector<u8> block(ts + 3, 0x5C);
        block[0] = 0xB1, block[1] = 0x0C;
        s.Record(0, length, block);
        ASSERT_TRUE(StartStream(s.bytes));
        EXPECT_EQ(ReadTrack(), TRACK_BAD_RECORD) << length;
        ASSERT_EQ(ReadStream(FarPtr{0, 0x5000}, 2), 0);
        EXPECT_EQ(sim::Memory()[0x50000], 0xB1) << length;
        EXPECT_EQ(sim::Memory()[0x50001], 0x0C) << length;
    }
}

// For an odd track size the zero byte behind an odd LZHUF block of ts + 2 bytes would land on
// the read buffer's first byte: such a record is refused. An odd block of ts bytes is decoded,
// its zero byte inside the block buffer.
TEST_F(TrackTest, OddTrackSizeLongestLzhufRecordIsRefused) {
    const u16 ts = 127;
    std::vector<u8> track(ts, 'q');
    u8 ring[4096] = {};
    auto lz = lzref::Compress(track.data(), ts, ring);
    std::vector<u8> padded = lz;
    padded.resize(ts + 2, 0);
    for (u16 length : {(u16)(ts + 2), ts}) {
        program_state::Fresh();
        Stream s;
        s.Record(oracle::Crc16(track), (i16)length, std::vector<u8>(padded.begin(), padded.begin() + length));
        s.Record(0, 0, {});
        ASSERT_TRUE(StartStream(s.bytes));
        Header.trackBytes = ts;
        LayOutWorkSegment(imagefx::kWorkSegment);
        TrackVerdict result = ReadTrack();
        if (length == ts + 2) {
            EXPECT_EQ(result, TRACK_BAD_RECORD);
        } else {
            EXPECT_EQ(result, TRACK_SOUND);
            EXPECT_EQ(TrackBuffer(ts), track);
            EXPECT_EQ(*imagefx::At(ReadBuffer), s.bytes[0]) << "read buffer untouched";
        }
    }
}

// 520 records of 134 bytes fill more than one read-buffer load (65260 bytes for 128-byte
// tracks): records, their fields and blocks straddle the cut, plain and enciphered.
TEST_F(TrackTest, RecordsStraddlingBufferLoads) {
    const u16 ts = 128;
    for (u16 key : {0x0000, 0x5AC3}) {
        program_state::Fresh();
        Stream s;
        std::vector<std::vector<u8>> tracks;
        for (int t = 0; t < 520; t++) {
            std::vector<u8> track(ts);
            for (int i = 0; i < ts; i++) track[i] = (u8)(t * 7 + i);
            s.Rle(track, Cat({0x80, 0x00}, track));
            tracks.push_back(track);
        }
        ASSERT_TRUE(StartStream(oracle::Encipher(s.bytes, key)));
        ASSERT_EQ(ReadChunk, 65260);
        CipherKey = key;
        for (size_t t = 0; t < tracks.size(); t++) {
            ASSERT_EQ(ReadTrack(), TRACK_SOUND) << t;  // the stored CRC read whole across the cut
            ASSERT_EQ(TrackBuffer(ts), tracks[t]) << t;
        }
        EXPECT_EQ(ReadTrack(), TRACK_BAD_RECORD) << "end of the stream";
    }
}

TEST_F(TrackTest, StreamCutInsideARecordFailsThatRecord) {
    const u16 ts = 128;
    std::vector<u8> track(ts, 3);
    for (size_t keep : {0, 1, 2, 3, 4, 5, 100}) {
        program_state::Fresh();
        Stream s;
        s.Rle(track, {0x80, 0xFF, 3});
        Stream cut;
        cut.Rle(track, Cat({0x80, 0x00}, track));
        cut.bytes.resize(keep);
        ASSERT_TRUE(StartStream(Cat(s.bytes, cut.bytes)));
        EXPECT_EQ(ReadTrack(), TRACK_SOUND);
        EXPECT_EQ(ReadTrack(), TRACK_BAD_RECORD) << keep;
    }
}

}  // namespace
