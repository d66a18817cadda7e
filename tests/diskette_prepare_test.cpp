// Drive preparation: the format gap, the interleaved sector order, the media type and our own
// parameter table.
#include <algorithm>

#include "diskette_fixture.h"

namespace {

using namespace diskette_fixture;

TEST(DisketteFormatGap, FromTrackCapacitySectorsAndOverhead) {
    struct Case {
        u8 drive, density, sectors, sizeCode;
        u8 expected;
    } cases[] = {
        {DT_1440K, DENSITY_HIGH, 18, 2, 110},
        {DT_1440K, DENSITY_HIGH, 10, 3, 147},
        {DT_1440K, DENSITY_HIGH, 21, 2, 12},
        {DT_1440K, DENSITY_HIGH, 22, 2, 10},      // spare negative
        {DT_1440K, DENSITY_HIGH, 38, 1, 10},      // gap 5
        {DT_1440K, DENSITY_HIGH, 1, 2, 255},      // gap above 255
        {DT_1200K, DENSITY_EXTENDED, 17, 2, 10},  // overhead 83: gap 8
        {DT_360K, DENSITY_LOW, 9, 2, 102},
        {DT_1200K, DENSITY_HIGH, 15, 2, 107},
        {DT_2880K, DENSITY_EXTENDED, 36, 2, 95},
        {DT_1200K, DENSITY_LOW, 9, 2, 102},       // a 1.2M drive writing low density: 6250 bytes
        {DT_720K, DENSITY_EXTENDED, 9, 2, 83},    // 6250 bytes, overhead 83
        {DT_2880K, DENSITY_HIGH, 18, 2, 110},
        // The track overhead of 146 pinned from both sides: the spare bytes are exactly 8 x 187
        // (147 would give 186), and one byte short of 5 x 133 (145 would give 133).
        {DT_360K, DENSITY_LOW, 8, 2, 187},
        {DT_360K, DENSITY_LOW, 5, 3, 132},
    };
    for (const Case& c : cases) {
        Geometry g;
        g.sectors = c.sectors;
        g.sizeCode = c.sizeCode;
        g.density = c.density;
        UseHeader(g);
        EXPECT_EQ(FormatGap(c.drive), c.expected)
            << "drive " << int(c.drive) << " density " << int(c.density) << " " << int(c.sectors)
            << " x " << (128 << c.sizeCode);
    }
}

TEST(DisketteSectorMap, InterleavedOrders) {
    struct Case {
        u8 sectors, interleave, firstMinus1;
        std::vector<int> expected;
    } cases[] = {
        {9, 2, 0, {1, 6, 2, 7, 3, 8, 4, 9, 5}},
        {10, 2, 0, {1, 6, 2, 7, 3, 8, 4, 9, 5, 10}},
        {18, 3, 0, {1, 7, 13, 2, 8, 14, 3, 9, 15, 4, 10, 16, 5, 11, 17, 6, 12, 18}},
        {5, 0, 0, {1, 2, 3, 4, 5}},
        {5, 1, 0, {1, 2, 3, 4, 5}},
        {5, 5, 0, {1, 2, 3, 4, 5}},
        {4, 1, 64, {65, 66, 67, 68}},
        {3, 2, 0xFE, {0xFF, 1, 0}},  // numbers count on modulo 256
        {1, 1, 0, {1}},
    };
    for (const Case& c : cases) {
        Geometry g;
        g.sectors = c.sectors;
        g.interleave = c.interleave;
        g.firstMinus1 = c.firstMinus1;
        UseHeader(g);
        std::fill(SectorMap, SectorMap + SECTOR_MAP_SIZE, 0x5A);
        BuildSectorMap();
        std::vector<int> got(SectorMap, SectorMap + c.sectors);
        EXPECT_EQ(got, c.expected) << int(c.sectors) << "/" << int(c.interleave);
        for (int i = c.sectors; i < SECTOR_MAP_SIZE; ++i) EXPECT_EQ(SectorMap[i], 0xFF) << i;
    }
}

// Every track length and every interleave the map allows: each sector number in one slot.
TEST(DisketteSectorMap, EveryNumberExactlyOnce) {
    for (int sectors = 1; sectors <= SECTOR_MAP_SIZE; ++sectors)
        for (int interleave = 0; interleave <= sectors; ++interleave) {
            Geometry g;
            g.sectors = (u8)sectors;
            g.interleave = (u8)interleave;
            g.firstMinus1 = 0;
            UseHeader(g);
            BuildSectorMap();
            std::vector<int> got(SectorMap, SectorMap + sectors);
            EXPECT_EQ(got[0], 1);
            std::sort(got.begin(), got.end());
            for (int i = 0; i < sectors; ++i)
                ASSERT_EQ(got[i], i + 1) << sectors << "/" << interleave;
        }
}

struct PrepareCase {
    u8 drive, imageType, density;
    bool refuse18;
    u8 maxCylinder, sectors;  // what 18h is asked for
    int dasdType;             // 17h format type, -1: 17h not called
    u8 gap;                   // byte 7 of our table (9 sectors of 512 bytes)
};

TEST(DiskettePrepareDrive, MediaTypeAndOwnParameterTable) {
    const PrepareCase cases[] = {
        {DT_1200K, DT_360K, DENSITY_LOW, false, 39, 9, -1, 102},   // 360K image, 1.2M drive
        {DT_1440K, DT_1440K, DENSITY_HIGH, false, 79, 18, -1, 255},
        {DT_2880K, DT_1440K, DENSITY_HIGH, false, 79, 18, -1, 255},
        {DT_2880K, DT_2880K, DENSITY_EXTENDED, false, 79, 36, -1, 255},
        {DT_720K, DT_720K, DENSITY_LOW, false, 79, 9, -1, 102},
        {DT_1200K, DT_1200K, DENSITY_HIGH, true, 79, 15, 3, 255},  // 18h refused: 17h type 3
        {DT_1200K, DT_360K, DENSITY_LOW, true, 39, 9, 2, 102},
        {DT_360K, DT_360K, DENSITY_LOW, true, 39, 9, 1, 102},
        {DT_1440K, DT_720K, DENSITY_LOW, true, 79, 9, 2, 102},
        {DT_2880K, DT_2880K, DENSITY_EXTENDED, true, 79, 36, 3, 255},
    };
    for (const PrepareCase& c : cases) {
        Geometry g;
        g.sectors = 9;
        g.sizeCode = 2;
        g.driveType = c.imageType;
        g.density = c.density;
        sim::Reset();
        UseHeader(g);
        sim::SetDrive(0, c.drive);
        if (c.refuse18)
            sim::SetFault([](const sim::Event& e) { return IsBios(e, 0x18) ? 0x0C : 0; });
        PrepareDrive();
        SCOPED_TRACE(sim::LogText());
        auto set = BiosCalls(0x18);
        ASSERT_EQ(set.size(), 1u);
        EXPECT_EQ(set[0].drive, 0);
        EXPECT_EQ(set[0].cylinder, c.maxCylinder);
        EXPECT_EQ(set[0].count, c.sectors);
        auto dasd = BiosCalls(0x17);
        if (c.dasdType < 0) {
            EXPECT_TRUE(dasd.empty());
        } else {
            ASSERT_EQ(dasd.size(), 1u);
            EXPECT_EQ(dasd[0].value, c.dasdType);
        }
        for (int i = 0; i < 11; ++i) {
            u8 expected = sim::kSystemParamBytes[i];
            if (i == 3) expected = 2;
            if (i == 4) expected = 9;
            if (i == 5) expected = 4;
            if (i == 7) expected = c.gap;
            EXPECT_EQ(PrivateParamTable[i], expected) << "byte " << i;
        }
        EXPECT_TRUE(sim::Violations().empty());
    }
}

// The chosen drive answers "no drive" at preparation time: the image's own type stands in for
// it, so the tables are read at a row that exists.
TEST(DiskettePrepareDrive, DriveGoneAtPreparationUsesImageType) {
    Geometry g;
    g.sectors = 15;
    g.sizeCode = 2;
    g.driveType = DT_1200K;
    g.density = DENSITY_HIGH;
    sim::Reset();
    UseHeader(g);
    sim::SetDrive(0, DT_1200K);
    sim::SetFault([](const sim::Event& e) {
        if (IsBios(e, 0x08)) return 0x01;
        return 0;
    });
    sim::SetDrive(0, DT_NONE);
    PrepareDrive();
    SCOPED_TRACE(sim::LogText());
    auto set = BiosCalls(0x18);
    ASSERT_EQ(set.size(), 1u);
    EXPECT_EQ(set[0].cylinder, 79);
    EXPECT_EQ(set[0].count, 15);
    EXPECT_EQ(PrivateParamTable[7], 107);
}

// Preparing twice gives the same table and map: nothing is carried from the call before.
TEST(DiskettePrepareDrive, RebuildsFromScratch) {
    Geometry g;
    g.sectors = 10;
    g.interleave = 2;
    sim::Reset();
    UseHeader(g);
    sim::SetDrive(0, DT_1440K);
    PrepareDrive();
    std::vector<u8> table(PrivateParamTable, PrivateParamTable + 11);
    std::vector<u8> map(SectorMap, SectorMap + SECTOR_MAP_SIZE);
    std::fill(SectorMap, SectorMap + SECTOR_MAP_SIZE, 0x11);
    std::fill(PrivateParamTable, PrivateParamTable + 11, 0x22);
    PrepareDrive();
    EXPECT_EQ(std::vector<u8>(PrivateParamTable, PrivateParamTable + 11), table);
    EXPECT_EQ(std::vector<u8>(SectorMap, SectorMap + SECTOR_MAP_SIZE), map);
}

}  // namespace
