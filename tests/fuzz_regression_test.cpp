// Replays every kept fuzz input — the seeds and every input that once made a harness fail —
// through the same harness code as the libFuzzer programs, under the ordinary host build.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/app.h"
#include "fuzz/harness.h"
#include "fuzz/image_mutator.h"
#include "image/image.h"
#include "oracle/cipher.h"
#include "oracle/crc16.h"

namespace {

namespace fs = std::filesystem;

std::vector<uint8_t> Slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The files of fuzz/<kind>/<harness>/, sorted by name.
std::vector<fs::path> Inputs(const std::string& kind, const std::string& harness) {
    std::vector<fs::path> files;
    const fs::path dir = fs::path(SELFDISK_SOURCE_DIR) / "fuzz" / kind / harness;
    if (fs::is_directory(dir))
        for (const auto& e : fs::directory_iterator(dir))
            if (e.is_regular_file()) files.push_back(e.path());
    std::sort(files.begin(), files.end());
    return files;
}

using Harness = std::string (*)(const uint8_t*, size_t);
std::string CarrierOnly(const uint8_t* d, size_t n) { return harness::Carrier(d, n); }

struct Case {
    const char* name;
    Harness run;
};
const Case kHarnesses[] = {
    {"carrier", CarrierOnly},
    {"info", harness::Info},
    {"lzhuf", harness::Lzhuf},
    {"run_length", harness::RunLength},
    {"imd", harness::Imd},
};

TEST(FuzzRegression, EveryKeptInputPassesItsHarness) {
    for (const Case& c : kHarnesses) {
        // Every harness has its seeds in the repository.
        EXPECT_FALSE(Inputs("corpus", c.name).empty()) << "no seeds in fuzz/corpus/" << c.name;
        for (const char* kind : {"corpus", "regressions"})
            for (const fs::path& file : Inputs(kind, c.name)) {
                const std::vector<uint8_t> bytes = Slurp(file);
                EXPECT_EQ(c.run(bytes.data(), bytes.size()), "") << file;
            }
    }
}

// The carrier seeds are sound images made by `selfdisk make`: each must be written whole, so
// the harness's check of a finished diskette is really reached.
TEST(FuzzRegression, CarrierSeedsAreWrittenWhole) {
    const std::vector<fs::path> seeds = Inputs("corpus", "carrier");
    ASSERT_FALSE(seeds.empty());
    for (const fs::path& file : seeds) {
        const std::vector<uint8_t> bytes = Slurp(file);
        int code = -2;
        EXPECT_EQ(harness::Carrier(bytes.data(), bytes.size(), &code), "") << file;
        EXPECT_EQ(code, EXIT_OK) << file;
        const harness::Expected e = harness::ExpectedTracks(harness::BuildImage(bytes.data(), bytes.size()));
        EXPECT_TRUE(e.headerSound) << file;
        EXPECT_FALSE(e.tracks.empty()) << file;
    }
}

// The harnesses read and make protected images with the tests' cipher, which must be the
// program's: deciphering agrees with Unscramble (also across a load boundary, with the state
// handed on), and enciphering is its inverse.
TEST(FuzzRegression, OracleCipherAgreesWithTheProgram) {
    std::mt19937 random(7);
    for (int round = 0; round < 50; ++round) {
        const uint16_t key = static_cast<uint16_t>(random());
        std::vector<uint8_t> stored(1 + random() % 300);
        for (uint8_t& b : stored) b = static_cast<uint8_t>(random());
        const size_t cut = random() % stored.size();

        std::vector<uint8_t> program = stored;
        CipherKey = key;
        CipherKey = Unscramble(program.data(), static_cast<u16>(cut ? cut : program.size()));
        if (cut) Unscramble(program.data() + cut, static_cast<u16>(program.size() - cut));

        std::vector<uint8_t> mine = stored;
        uint16_t state = oracle::DecipherLoad(mine.data(), cut ? cut : mine.size(), key);
        if (cut) oracle::DecipherLoad(mine.data() + cut, mine.size() - cut, state);
        ASSERT_EQ(mine, program) << "key " << key << " cut " << cut;

        state = oracle::EncipherLoad(mine.data(), cut ? cut : mine.size(), key);
        if (cut) oracle::EncipherLoad(mine.data() + cut, mine.size() - cut, state);
        ASSERT_EQ(mine, stored);
    }
}

// The oracle sees damage: a byte changed in a track's block (its CRC left alone) ends the sound
// tracks there, and the program, run on it, writes nothing of that track.
TEST(FuzzRegression, OracleStopsAtADamagedTrack) {
    const fs::path seed = fs::path(SELFDISK_SOURCE_DIR) / "fuzz/corpus/carrier/seed-text-rle";
    std::vector<uint8_t> bytes = Slurp(seed);
    ASSERT_GT(bytes.size(), 40u);
    ASSERT_EQ(bytes[0] & (harness::kFixTrackCrcs | harness::kProtect), 0);
    const harness::Expected whole = harness::ExpectedTracks(harness::BuildImage(bytes.data(), bytes.size()));
    ASSERT_EQ(whole.tracks.size(), 2u);
    // The last byte belongs to the block of the second (last) track.
    bytes.back() ^= 0x40;
    const harness::Expected damaged = harness::ExpectedTracks(harness::BuildImage(bytes.data(), bytes.size()));
    EXPECT_EQ(damaged.tracks.size(), 1u);
    int code = -2;
    EXPECT_EQ(harness::Carrier(bytes.data(), bytes.size(), &code), "");
    EXPECT_EQ(code, EXIT_BAD_IMAGE);
    // With the CRCs put right by the harness, the changed byte is simply data.
    bytes[0] |= harness::kFixTrackCrcs;
    EXPECT_EQ(harness::Carrier(bytes.data(), bytes.size(), &code), "");
    EXPECT_EQ(code, EXIT_OK);
}

// The byte mutation the image mutator is handed in the tests: a few bytes changed, the size kept.
size_t FlipBytes(uint8_t* data, size_t size, size_t maxSize) {
    static std::mt19937 random(11);
    if (!size) return 0;
    for (int i = 0; i < 3; ++i) data[random() % size] ^= static_cast<uint8_t>(1 + random() % 255);
    return std::min(size, maxSize);
}

// The image mutator keeps the inside reachable: from every carrier seed, mutated again and
// again, the header stays sound nearly always, the harness password opens it whenever the
// header asks for it, and the tracks decoded by the independent reading are mostly all there
// (the mutator put every CRC right). Its output always fits the room given.
TEST(FuzzRegression, ImageMutatorKeepsTheImageReadable) {
    const std::vector<fs::path> seeds = Inputs("corpus", "carrier");
    ASSERT_FALSE(seeds.empty());
    size_t mutations = 0, headerSound = 0, protectedSound = 0, whole = 0, withTracks = 0;
    for (const fs::path& file : seeds) {
        for (unsigned round = 0; round < 40; ++round) {
            // As the fuzzer does: a few mutations in a row from an input of the corpus.
            std::vector<uint8_t> input = Slurp(file);
            for (unsigned step = 0; step <= round % 4; ++step) {
                const size_t maxSize = 16384, before = input.size();
                input.resize(maxSize);
                const size_t size =
                    harness::MutateImageInput(input.data(), before, maxSize, round * 7919u + step, FlipBytes);
                ASSERT_LE(size, maxSize);
                input.resize(size);
            }
            ++mutations;
            const std::vector<uint8_t> image = harness::BuildImage(input.data(), input.size());
            const harness::Expected e = harness::ExpectedTracks(image);
            if (!e.headerSound) continue;
            ++headerSound;
            ImageHeader h;
            std::memcpy(&h, image.data(), sizeof h);
            if (h.passwordCrc == oracle::Crc16(harness::kPassword) && h.passwordHash == oracle::ForwardHash(harness::kPassword))
                ++protectedSound;
            const size_t records = harness::TrackCount(h);
            if (records && !e.tracks.empty()) ++withTracks;
            if (e.tracks.size() == records) ++whole;
        }
    }
    // Byte-level mutation (one step in ten) and the magic may break the header; nearly every
    // input must keep it sound, and many their tracks (counts and sizes are mutated as well).
    EXPECT_GT(headerSound, mutations * 85 / 100) << headerSound << " of " << mutations;
    EXPECT_GT(whole, mutations / 5) << whole << " of " << mutations;
    EXPECT_GT(withTracks, mutations * 35 / 100) << withTracks << " of " << mutations;
    EXPECT_GT(protectedSound, 0u);
}

// The mutator's cheap run-length blocks decode, by the plain reading, to the track they were
// made from, with no count beyond what a record may hold and no repeat shorter than four.
TEST(FuzzRegression, GreedyRunLengthBlocksDecodeToTheirTrack) {
    std::mt19937 random(11);
    auto noise = [&random](size_t n) {
        std::vector<uint8_t> t(n);
        for (uint8_t& b : t) b = static_cast<uint8_t>(random());
        return t;
    };
    std::vector<uint8_t> alternating(40000), runsOf3And4, mixed = noise(9216);
    for (size_t i = 0; i < alternating.size(); ++i) alternating[i] = static_cast<uint8_t>(i & 1);
    for (int k = 0; k < 300; ++k) runsOf3And4.insert(runsOf3And4.end(), 3 + k % 2, static_cast<uint8_t>(k));
    std::fill(mixed.begin() + 100, mixed.begin() + 5000, 0xF6);
    const std::vector<std::vector<uint8_t>> tracks = {
        {7}, {1, 1, 1}, {1, 1, 1, 1}, {1, 2, 2, 2, 2, 3},
        std::vector<uint8_t>(9216, 0xF6),
        std::vector<uint8_t>(40000, 0),  // longer than one repeat may be
        alternating,                      // longer than one literal run may be
        runsOf3And4, mixed, noise(1),
    };
    for (size_t c = 0; c < tracks.size(); ++c) {
        const std::vector<uint8_t>& track = tracks[c];
        const std::vector<uint8_t> block = harness::GreedyRunLength(track.data(), track.size());
        std::vector<uint8_t> decoded;
        ASSERT_EQ(0, harness::PlainRunLength(block.data(), block.size(), track.size(), decoded)) << "case " << c;
        EXPECT_EQ(track, decoded) << "case " << c;
        for (size_t at = 0; at + 2 <= block.size();) {
            const int16_t n = static_cast<int16_t>(block[at] | block[at + 1] << 8);
            ASSERT_NE(0, n) << "case " << c;
            if (n < 0) {
                EXPECT_GE(-n, 4) << "case " << c;
                at += 3;
            } else {
                at += 2 + static_cast<size_t>(n);
            }
        }
    }
}

// A stored image taken apart and put together again without change is the same image, with a
// password or without: the mutator's reading and its enciphering are each other's inverse.
TEST(FuzzRegression, ImageModelRoundTrip) {
    for (const fs::path& file : Inputs("corpus", "carrier")) {
        const std::vector<uint8_t> bytes = Slurp(file);
        std::vector<uint8_t> stored(1, bytes[0] & (3 << harness::kDriveShift));
        const std::vector<uint8_t> image = harness::BuildImage(bytes.data(), bytes.size());
        stored.insert(stored.end(), image.begin(), image.end());
        harness::ImageModel m;
        ASSERT_TRUE(harness::ParseModel(stored.data(), stored.size(), m)) << file;
        EXPECT_EQ(harness::SerializeModel(m), stored) << file;
    }
}

}  // namespace
