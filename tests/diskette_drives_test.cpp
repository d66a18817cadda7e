// Drive types, the BIOS answers behind them, and the choice of drive for an image.
#include "diskette_fixture.h"

namespace {

using namespace diskette_fixture;

// The start prompt names the image's density between its first two pieces, one write each.
// (The drive type names are seen where the program prints them: the no-drive message.)
TEST(DisketteWriteDisk, PromptNamesTheImagesDensity) {
    const std::string insert1 = MessageText(MSG_INSERT_1), insert2 = MessageText(MSG_INSERT_2);
    struct { u8 density; const char* name; } cases[] = {
        {DENSITY_LOW, "low"}, {DENSITY_HIGH, "high"}, {DENSITY_EXTENDED, "extended"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        program_state::Fresh();
        Header.density = c.density;
        ChosenLetter = 'A';
        sim::SetKeys(std::vector<int>{27});
        EXPECT_EQ(sim::RunRoutine([] { return (int)WriteDisk(); }), EXIT_NOT_DONE);
        const auto& w = sim::ConsoleWrites();
        ASSERT_GE(w.size(), 3u);
        EXPECT_EQ(w[0].text, insert1);
        EXPECT_EQ(w[1].text, c.name);
        EXPECT_EQ(w[2].text, insert2);
    }
}

TEST(DisketteQueryDriveType, EachDriveTypeIsKnownByItsGeometry) {
    for (u8 type : {DT_360K, DT_1200K, DT_720K, DT_1440K, DT_2880K}) {
        program_state::Fresh();
        sim::SetDrive(1, type);
        EXPECT_EQ(QueryDriveType('B'), type);
        // Asked afresh: the BIOS is called again at every query.
        EXPECT_EQ(QueryDriveType('B'), type);
        auto calls = BiosCalls(0x08);
        ASSERT_EQ(calls.size(), 2u);
        EXPECT_EQ(calls[0].drive, 1);
        EXPECT_TRUE(BiosCalls(0x15).empty()) << "15h asked although 08h answered";
    }
}

// An answer that matches no row of the geometry table counts as a 360K drive, so such a drive
// can take a 360K image; the pair is compared whole, not sector count alone.
TEST(DisketteQueryDriveType, UnknownGeometryCountsAs360K) {
    struct Case {
        u8 maxSector, maxCylinder;
        u8 expected;
    } cases[] = {
        {0, 0, DT_360K},     // a BIOS that answers zeros
        {18, 39, DT_360K},   // 1.44M sectors with 40 cylinders: no row
        {21, 79, DT_360K},
        {9, 79, DT_720K},    // the same pairs as the rows still find their types
        {36, 79, DT_2880K},
    };
    for (const Case& c : cases) {
        program_state::Fresh();
        sim::SetDrive(0, DT_1440K);
        sim::SetDriveGeometry(0, c.maxSector, c.maxCylinder);
        EXPECT_EQ(QueryDriveType('A'), c.expected) << int(c.maxSector) << "/" << int(c.maxCylinder);
        EXPECT_TRUE(BiosCalls(0x15).empty());
    }
    // A drive answering zeros is chosen for a 360K image.
    program_state::Fresh();
    sim::SetDrive(0, DT_1440K);
    sim::SetDriveGeometry(0, 0, 0);
    EXPECT_EQ(SelectDrive(DT_360K, 0), 'A');
}

// When 08h fails, the answer of 15h decides; when both fail, the drive counts as a 360K one.
TEST(DisketteQueryDriveType, FallsBackOnFunction15h) {
    struct Case {
        u8 driveType;     // what the virtual drive is
        bool fail15;      // 15h fails as well
        u8 expected;
    } cases[] = {
        {DT_1440K, false, DT_1200K},  // a drive with change line: type byte 2
        {DT_720K, false, DT_1200K},
        {DT_NONE, false, DT_NONE},    // type byte 0: no drive, the letter is skipped
        {DT_1440K, true, DT_360K},
        {DT_NONE, true, DT_360K},
    };
    for (const Case& c : cases) {
        program_state::Fresh();
        sim::SetDrive(0, c.driveType);
        sim::SetFault([&](const sim::Event& e) {
            if (e.service != 'B') return 0;
            if (e.function == 0x08) return 0x01;
            if (e.function == 0x15 && c.fail15) return 0x01;
            return 0;
        });
        EXPECT_EQ(QueryDriveType('A'), c.expected)
            << "drive " << int(c.driveType) << " fail15 " << c.fail15;
        EXPECT_EQ(BiosCalls(0x15).size(), 1u);
    }
}

TEST(DisketteSelectDrive, SearchesOwnTypeThenAlternativesOnBothDrivesSkippingTheExcluded) {
    struct Case {
        u8 image, a, b;
        u8 excluded;
        u8 expected;
    } cases[] = {
        {DT_8INCH, DT_1440K, DT_1200K, 0, 'B'},    // 8 inch goes to a 1.2M drive only
        {DT_8INCH, DT_1440K, DT_2880K, 0, 0},
        {DT_2880K, DT_1440K, DT_2880K, 0, 'B'},
        {DT_2880K, DT_1440K, DT_720K, 0, 0},
        {DT_360K, DT_1440K, DT_1200K, 0, 'B'},     // first alternative on both before the second
        {DT_720K, DT_1440K, DT_720K, 0, 'B'},      // own type wins over an alternative on A:
        {DT_720K, DT_2880K, DT_1440K, 0, 'B'},
        {DT_1440K, DT_1440K, DT_1440K, 'A', 'B'},  // started from A:
        {DT_1440K, DT_1440K, DT_1440K, 0, 'A'},
        {DT_1440K, DT_1440K, DT_NONE, 'A', 0},     // only suitable drive is the excluded one
        {DT_1440K, DT_1440K, DT_1440K, 'C', 'A'},  // a hard disk excludes nothing
        {DT_360K, DT_360K, DT_1200K, 'A', 'B'},    // own type excluded: an alternative
        {DT_1200K, DT_2880K, DT_NONE, 0, 'A'},
        {DT_1440K, DT_720K, DT_1200K, 0, 0},
        {DT_360K, DT_NONE, DT_NONE, 0, 0},
        {0, DT_1440K, DT_1440K, 0, 0},             // type bytes outside 1..6: no drive
        {7, DT_1440K, DT_1440K, 0, 0},
        {0xFF, DT_2880K, DT_2880K, 0, 0},
    };
    for (const Case& c : cases) {
        program_state::Fresh();
        sim::SetDrive(0, c.a);
        sim::SetDrive(1, c.b);
        EXPECT_EQ(SelectDrive(c.image, c.excluded), c.expected)
            << "image " << int(c.image) << " A " << int(c.a) << " B " << int(c.b) << " excluded "
            << c.excluded;
        for (const sim::Event& e : sim::Log())
            if (c.excluded == 'A' || c.excluded == 'B')
                EXPECT_FALSE(e.service == 'B' && e.drive == c.excluded - 'A') << e.text;
    }
}

// An absent drive fails 08h and 15h answers "no drive": the letter is skipped, even for a 360K
// image, which a drive whose BIOS answers nothing at all would take.
TEST(DisketteSelectDrive, DriveThatReportsNoneIsSkipped) {
    struct Case {
        bool fail15;
        u8 expected;
    } cases[] = {{false, 'B'}, {true, 'A'}};
    for (const Case& c : cases) {
        program_state::Fresh();
        sim::SetDrive(0, DT_NONE);
        sim::SetDrive(1, DT_1200K);
        if (c.fail15)
            sim::SetFault([](const sim::Event& e) { return IsBios(e, 0x15) ? 0x01 : 0; });
        EXPECT_EQ(SelectDrive(DT_360K, 0), c.expected) << "fail15 " << c.fail15;
    }
}

}  // namespace
