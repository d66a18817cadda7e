// The virtual diskette saved as a raw image (ascending sector IDs) and as ImageDisk (physical
// order kept).
#include <gtest/gtest.h>

#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "platform/sim/sim.h"
#include "program_state.h"
#include "tool/formats/diskette_file.h"

namespace {

// A two-cylinder, two-head diskette of three 128-byte sectors per track, numbered 3, 1, 2 around
// each track; sector 1 holds its track number in every byte, sector 2 a counting pattern,
// sector 3 is left as the format filled it (F6h).
void MakeDiskette() {
    // MakeDiskette runs again at the start of every refusal case, so one case's spoiling never
    // carries into the next.
    program_state::Fresh();
    sim::SetDrive(0, 3);
    sim::Diskette& d = sim::DisketteIn(0);
    for (int c = 0; c < 2; ++c)
        for (int h = 0; h < 2; ++h) {
            sim::Track& t = d.At(c, h);
            t.formatted = true;
            // The IDs go onto each track in the order 3, 1, 2, which is the physical order:
            // ImageDisk keeps it and the raw image sorts it into 1, 2, 3.
            for (u8 r : {3, 1, 2}) {
                sim::Sector s;
                s.c = (u8)c;
                s.h = (u8)h;
                s.r = r;
                s.n = 0;
                // Every sector starts as F6h, then sector 1 gets the track index c*2+h (cylinder 1
                // head 0 gives 2) and sector 2 the bytes 0 to 127.
                s.data.assign(128, 0xF6);
                if (r == 1) s.data.assign(128, (u8)(c * 2 + h));
                if (r == 2)
                    for (int i = 0; i < 128; ++i) s.data[i] = (u8)i;
                t.sectors.push_back(s);
            }
        }
}

// Rebuilds the contents MakeDiskette gives sector r of track index c*2+h, so expected images come
// without reading the virtual diskette.
std::vector<u8> Sector(int r, int track) {
    std::vector<u8> v(128, 0xF6);
    if (r == 1) v.assign(128, (u8)track);
    if (r == 2)
        for (int i = 0; i < 128; ++i) v[i] = (u8)i;
    return v;
}

TEST(SimSave, RawImageIsCylinderMajorWithSectorsInIdOrder) {
    MakeDiskette();
    std::vector<u8> raw, expected;
    std::string why;
    ASSERT_TRUE(SaveRaw(0, 2, 2, raw, why)) << why;
    // Cylinder-major order: track index c*2+h, IDs ascending within each track, 4 tracks × 3
    // sectors × 128 bytes = 1536 bytes.
    for (int track = 0; track < 4; ++track)
        for (int r = 1; r <= 3; ++r) {
            std::vector<u8> s = Sector(r, track);
            expected.insert(expected.end(), s.begin(), s.end());
        }
    EXPECT_EQ(expected, raw);

    // An unformatted track within the geometry is saved as zeros.
    sim::DisketteIn(0).At(1, 1) = sim::Track{};
    // Cylinder 1 head 1 is the last track, so its 3 × 128 = 384 bytes are the image's tail; the
    // size is unchanged and they read as zeros.
    ASSERT_TRUE(SaveRaw(0, 2, 2, raw, why)) << why;
    ASSERT_EQ(expected.size(), raw.size());
    EXPECT_EQ(std::vector<u8>(384, 0), std::vector<u8>(raw.end() - 384, raw.end()));
}

TEST(SimSave, ImageDiskKeepsThePhysicalOrderAndCompressesUniformSectors) {
    MakeDiskette();
    // Side 1 of cylinder 1 now has an ID naming head 0, which makes ImageDisk record a head map
    // for that track.
    sim::DisketteIn(0).At(1, 1).sectors[0].h = 0;  // an ID whose head differs from the side
    std::vector<u8> imd;
    std::string why;
    ASSERT_TRUE(SaveImd(0, 2, 2, 0, ImdLabel{}, imd, why)) << why;
    // The text header ends at the first 1Ah byte and the track records follow it.
    auto eof = std::find(imd.begin(), imd.end(), 0x1A);
    ASSERT_NE(imd.end(), eof);
    std::string head(imd.begin(), eof);
    EXPECT_TRUE(std::regex_search(head, std::regex("^IMD 1\\.18: \\d\\d/\\d\\d/\\d{4} \\d\\d:\\d\\d:\\d\\d")))
        << head;
    std::vector<u8> expected;
    for (int track = 0; track < 4; ++track) {
        int c = track / 2, h = track % 2;
        bool headMap = track == 3;
        // Each track record is mode 5, cylinder, head (with 40h set when a head map follows), 3
        // sectors, size code 0, then the sector map 3, 1, 2; only track 3 (cylinder 1 head 1)
        // carries the flag.
        expected.insert(expected.end(), {5, (u8)c, (u8)(h | (headMap ? 0x40 : 0)), 3, 0, 3, 1, 2});
        // The head map holds one head per sector in physical order: 0 for the altered first
        // sector, 1 for the others.
        if (headMap) expected.insert(expected.end(), {0, 1, 1});
        // Sectors 3 and 1 are uniform, so each is stored as type 2 with its single byte; sector 2
        // varies and is stored as type 1 followed by its 128 bytes.
        expected.insert(expected.end(), {2, 0xF6, 2, (u8)track, 1});  // sectors 3, 1, then 2
        std::vector<u8> s = Sector(2, track);
        expected.insert(expected.end(), s.begin(), s.end());
    }
    EXPECT_EQ(expected, std::vector<u8>(eof + 1, imd.end()));

    ASSERT_TRUE(SaveImd(0, 2, 2, 1, ImdLabel{}, imd, why));
    // The byte right after 1Ah is the first track's mode: density 1 gives 3, where density 0 gave
    // 5 above.
    EXPECT_EQ(3, *(std::find(imd.begin(), imd.end(), 0x1A) + 1)) << "high density: mode 3";
}

TEST(SimSave, RefusesWhatTheFormCannotHold) {
    struct Case {
        const char* name;
        bool raw;
        u8 density;
        int cylinders;
        void (*spoil)(sim::Diskette&);
        const char* why;
    } cases[] = {
        {"extended density", false, 2, 2, [](sim::Diskette&) {}, "extended density"},
        {"mixed sizes, imd", false, 0, 2,
         [](sim::Diskette& d) { d.At(0, 1).sectors[1].n = 1; d.At(0, 1).sectors[1].data.resize(256); },
         "mixes sector sizes"},
        {"mixed sizes, raw", true, 0, 2,
         [](sim::Diskette& d) { d.At(0, 1).sectors[1].n = 1; d.At(0, 1).sectors[1].data.resize(256); },
         "mixes sector sizes"},
        {"fewer sectors, raw", true, 0, 2, [](sim::Diskette& d) { d.At(1, 0).sectors.pop_back(); },
         "differs in sector count"},
        {"duplicate ID, raw", true, 0, 2, [](sim::Diskette& d) { d.At(1, 0).sectors[0].r = 1; },
         "sector 1 twice"},
        {"nothing formatted, raw", true, 0, 2, [](sim::Diskette& d) { d.tracks.clear(); },
         "no track"},
        {"too many cylinders", true, 0, 85, [](sim::Diskette&) {}, "cannot be saved"},
        {"16 KiB sectors, imd", false, 1, 2,
         [](sim::Diskette& d) {
             for (sim::Track& t : d.tracks)
                 for (sim::Sector& s : t.sectors) s.n = 7, s.data.resize(16384);
         },
         "larger than 8 KiB"},
    };
    for (const Case& c : cases) {
        MakeDiskette();
        c.spoil(sim::DisketteIn(0));
        std::vector<u8> out;
        std::string why;
        // The density field matters only for ImageDisk; SaveRaw takes no density, so the raw
        // cases' density of 0 is never used.
        bool ok = c.raw ? SaveRaw(0, c.cylinders, 2, out, why)
                        : SaveImd(0, c.cylinders, 2, c.density, ImdLabel{}, out, why);
        EXPECT_FALSE(ok) << c.name;
        EXPECT_NE(std::string::npos, why.find(c.why)) << c.name << ": " << why;
    }
}

}  // namespace
