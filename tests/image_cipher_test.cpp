// CRC-16 and the stream cipher, near and far, and the cipher state across buffer loads.
#include <random>

#include "image_fixture.h"

namespace {

class CipherTest : public ::testing::Test {
protected:
    void SetUp() override { program_state::Fresh(); }
};

TEST_F(CipherTest, Crc16KnownValues) {
    struct Case {
        std::string bytes;
        u16 crc;
    } cases[] = {{"", 0}, {"123456789", 0xBB3D}, {std::string(1, '\0'), 0}, {"A", 0x30C0}};
    for (const Case& c : cases) {
        EXPECT_EQ(Crc16(c.bytes.data(), (u16)c.bytes.size()), c.crc) << c.bytes;
        u8* far = sim::Memory() + 0x20001;  // 2000:0001, an odd offset
        memcpy(far, c.bytes.data(), c.bytes.size());
        EXPECT_EQ(Crc16Far(FarPtr{1, 0x2000}, (u16)c.bytes.size()), c.crc) << c.bytes;
    }
}

TEST_F(CipherTest, Crc16MatchesBitwiseCrcOnRandomRanges) {
    std::mt19937 rng(5);
    std::vector<u8> data(20000);
    for (u8& b : data) b = (u8)rng();
    memcpy(sim::Memory() + 0x30000, data.data(), data.size());
    for (u16 n : {1, 2, 3, 255, 256, 9216, 18432, 20000}) {
        EXPECT_EQ(Crc16(data.data(), n), oracle::Crc16(data.data(), n)) << n;
        EXPECT_EQ(Crc16Far(FarPtr{0, 0x3000}, n), oracle::Crc16(data.data(), n)) << n;
    }
    // The fuzz harnesses' eight-bytes-a-step oracle, on every tail length after a whole step.
    for (size_t n : {0, 1, 7, 8, 9, 15, 16, 23, 9216, 19999})
        EXPECT_EQ(oracle::Crc16Fast(data.data() + 1, n), oracle::Crc16(data.data() + 1, n)) << n;
}

TEST_F(CipherTest, KeyZeroLeavesTheBufferAlone) {
    std::vector<u8> data = {1, 2, 3, 0, 0xFF};
    auto copy = data;
    CipherKey = 0;
    EXPECT_EQ(Unscramble(data.data(), (u16)data.size()), 0);
    EXPECT_EQ(data, copy);
    memcpy(sim::Memory() + 0x20000, copy.data(), copy.size());
    UnscrambleLoad(FarPtr{0, 0x2000}, (u16)copy.size());
    EXPECT_EQ(CipherKey, 0);
    EXPECT_EQ(0, memcmp(sim::Memory() + 0x20000, copy.data(), copy.size()));
}

TEST_F(CipherTest, ControlByteSelectsTheSteps) {
    // The first byte runs under the key's low byte, every later one under the byte stored
    // before it. Control 00h: as stored; control FFh with high 12h: 5Ah negated A6h,
    // complemented 59h, nibbles 95h, minus 24h 71h, minus 12h 5Fh, right 2 D7h, right 1 EBh,
    // XOR 12h F9h.
    struct Case {
        u16 key;
        std::vector<u8> stored, plain;
        u16 state;
    } cases[] = {
        {0x1200, {0x5A}, {0x5A}, 0x125A},
        {0x12FF, {0x5A}, {0xF9}, 0x125A},
        {0x1200, {0xFF, 0x5A}, {0xFF, 0xF9}, 0x125A},
        {0x1201, {0x00, 0x33}, {0x12, 0x33}, 0x1233},   // XOR only, then control 00h
        {0x0080, {0x01, 0x00}, {0xFF, 0x00}, 0x0000},   // negate; the state reaches 0
    };
    for (const Case& c : cases) {
        auto buf = c.stored;
        CipherKey = c.key;
        EXPECT_EQ(Unscramble(buf.data(), (u16)buf.size()), c.state) << std::hex << c.key;
        EXPECT_EQ(buf, c.plain) << std::hex << c.key;
        EXPECT_EQ(CipherKey, c.key) << "Unscramble does not store the state";
        memcpy(sim::Memory() + 0x2FFFE, c.stored.data(), c.stored.size());
        UnscrambleLoad(FarPtr{0xFFFE, 0x2000}, (u16)c.stored.size());
        EXPECT_EQ(CipherKey, c.state) << "a load hands its state on";
        EXPECT_EQ(0, memcmp(sim::Memory() + 0x2FFFE, c.plain.data(), c.plain.size()));
    }
}

TEST_F(CipherTest, TwoCallsEqualOne) {
    std::mt19937 rng(8);
    for (u16 key : {0x1234, 0xFF01, 0x00FE, 0x8080}) {
        std::vector<u8> data(1000);
        for (u8& b : data) b = (u8)(rng() | 1);  // no stored 0 byte: the state never reaches 0
        std::vector<u8> whole = data;
        CipherKey = key;
        u16 end = Unscramble(whole.data(), 1000);
        for (u16 cut : {1, 499, 999}) {
            std::vector<u8> parts = data;
            CipherKey = key;
            CipherKey = Unscramble(parts.data(), cut);
            EXPECT_EQ(Unscramble(parts.data() + cut, (u16)(1000 - cut)), end);
            EXPECT_EQ(parts, whole) << std::hex << key << " cut " << cut;
        }
    }
}

// The stream through the WorkSegment: with tracks of 32756 bytes the read chunk is 4 bytes, so
// a few bytes span several loads. A state of 0 at the end of a load (high byte 0, last stored
// byte 0) leaves every later load as stored.
TEST_F(CipherTest, StreamStateRunsOnAcrossLoadsAndStopsAtZero) {
    imagefx::LayOut(32756);
    ASSERT_EQ(ReadChunk, 4);
    // Key 0041h: high 0, so the steps that use it do nothing; control 41h complements and
    // XORs 0. Stored 00 41 42 00 | 41 42 43 44: the first load ends in a stored 0.
    std::vector<u8> stored = {0x00, 0x41, 0x42, 0x00, 0x41, 0x42, 0x43, 0x44};
    std::vector<u8> plain = {0xFF, 0x41, 0xBD, 0xFF, 0x41, 0x42, 0x43, 0x44};
    ASSERT_TRUE(imagefx::Start(imagefx::ProgramFile(1, 0, stored)));
    CipherKey = 0x0041;
    std::vector<u8> got(8);
    ASSERT_EQ(ReadStream(FarPtr{0x100, 0x4000}, 3), 0);
    ASSERT_EQ(ReadStream(FarPtr{0x103, 0x4000}, 5), 0);
    memcpy(got.data(), sim::Memory() + 0x40100, 8);
    EXPECT_EQ(got, plain);
    EXPECT_EQ(CipherKey, 0);
    EXPECT_EQ(ReadStream(FarPtr{0x200, 0x4000}, 1), -1) << "end of file";
}

TEST_F(CipherTest, StreamDecipheredAcrossLoadsAsOneStream) {
    imagefx::LayOut(32755);
    ASSERT_EQ(ReadChunk, 6);
    std::mt19937 rng(3);
    std::vector<u8> stored(50);
    for (u8& b : stored) b = (u8)(rng() | 0x80);
    auto plain = stored;
    CipherKey = 0x9C3A;
    Unscramble(plain.data(), (u16)plain.size());
    ASSERT_TRUE(imagefx::Start(imagefx::ProgramFile(2, 100, stored)));
    CipherKey = 0x9C3A;
    for (u16 at = 0, n = 1; at < 50; at += n, n = (u16)(n % 7 + 1)) {
        u16 take = (u16)std::min<int>(n, 50 - at);
        ASSERT_EQ(ReadStream(FarPtr{(u16)(0x100 + at), 0x4000}, take), 0);
    }
    EXPECT_EQ(0, memcmp(sim::Memory() + 0x40100, plain.data(), 50));
}

}  // namespace
