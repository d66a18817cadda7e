// What a track holds at each drive type and density, and what a format lays on it.
#include <gtest/gtest.h>

#include "app/app.h"
#include "app_fixture.h"
#include "platform/sim/track_capacity.h"

namespace {

struct CapacityCase {
    u8 driveType, density;
    bool records;
    unsigned bytes;
};

TEST(TrackCapacity, LengthOfATurnPerDriveAndDensity) {
    const CapacityCase cases[] = {
        {1, 0, true, 6250},   // 360K drive: 250 kbit/s at 300 rpm
        {1, 1, false, 0},
        {2, 0, true, 6250},   // low density in a 1.2M drive: 300 kbit/s at 360 rpm
        {2, 1, true, 10416},  // 500 kbit/s at 360 rpm
        {2, 2, false, 0},
        {3, 0, true, 6250},
        {3, 1, false, 0},
        {4, 1, true, 12500},
        {4, 2, false, 0},
        {5, 1, true, 10416},
        {6, 2, true, 25000},  // 1 Mbit/s
        {0, 0, false, 0},
        {7, 0, false, 0},
    };
    for (const CapacityCase& c : cases) {
        sim::Recording r;
        ASSERT_EQ(sim::RecordingOf(c.driveType, c.density, r), c.records)
            << "type " << int(c.driveType) << " density " << int(c.density);
        if (c.records) EXPECT_EQ(sim::TrackLength(r), c.bytes) << "type " << int(c.driveType);
    }
}

TEST(TrackCapacity, FormatOfAStandardTrack) {
    // 18 × 512 with the format gap of 108 a 1.44M BIOS uses leaves 78 bytes of gap 4b.
    EXPECT_EQ(sim::FormatLength(18, 512, 108), 12422u);
    // 18 × 512 can never be laid on a low-density track, whatever the gap.
    EXPECT_GT(sim::FormatLength(18, 512, 0), 6250u);
}

// Whole runs on the virtual PC: a format longer than one turn at the density the program set
// reports success, as a controller does, but its first sectors are overwritten past the index,
// so the verify fails on every attempt. The neighbours that fit are written.
struct FitCase {
    const char* what;
    u8 driveType, density, sectors, sizeCode;
    int exit;
};

TEST(TrackCapacity, FormatThatOverrunsTheTrackFailsItsVerify) {
    const FitCase cases[] = {
        {"9 x 512 low on 1.44M", DT_1440K, 0, 9, 2, EXIT_OK},
        {"18 x 512 low on 1.44M", DT_1440K, 0, 18, 2, EXIT_NOT_DONE},
        {"21 x 512 high on 1.44M", DT_1440K, 1, 21, 2, EXIT_OK},
        {"23 x 512 high on 1.44M", DT_1440K, 1, 23, 2, EXIT_NOT_DONE},
        {"8 KiB high on 1.44M", DT_1440K, 1, 1, 6, EXIT_OK},
        {"16 KiB high on 1.44M", DT_1440K, 1, 1, 7, EXIT_NOT_DONE},
        {"15 x 512 high on 1.2M", DT_1200K, 1, 15, 2, EXIT_OK},
        {"18 x 512 high on 1.2M", DT_1200K, 1, 18, 2, EXIT_NOT_DONE},
        {"36 x 512 extended on 2.88M", DT_2880K, 2, 36, 2, EXIT_OK},
        {"36 x 512 high on 2.88M", DT_2880K, 1, 36, 2, EXIT_NOT_DONE},
    };
    for (const FitCase& c : cases) {
        fixture::ImageSpec plan;
        plan.header.driveType = c.driveType;
        plan.header.density = c.density;
        plan.header.sectorsPerTrack = c.sectors;
        plan.header.sectorSizeCode = c.sizeCode;
        plan.header.trackBytes = (u16)(c.sectors * (128u << c.sizeCode));
        plan.header.cylindersToFormat = 1;
        plan.header.cylindersWithData = 0;
        sim::Reset();
        sim::SetDrive(0, c.driveType);
        fixture::InstallProgram(fixture::Carrier(fixture::BuildImage(plan)));
        sim::SetKeys(std::string("\r"));
        EXPECT_EQ(sim::RunProgram(), c.exit) << c.what;
        int overruns = 0, failedVerifies = 0;
        for (const sim::Event& e : sim::Log()) {
            if (e.service != 'B') continue;
            if (e.function == 0x05 && e.status == 0 && e.text.find("overruns") != std::string::npos) ++overruns;
            if (e.function == 0x04 && e.status == 0x04) ++failedVerifies;
        }
        if (c.exit == EXIT_OK) {
            EXPECT_EQ(overruns, 0) << c.what;
            EXPECT_EQ(failedVerifies, 0) << c.what;
        } else {
            EXPECT_EQ(overruns, TRACK_ATTEMPTS) << c.what;
            EXPECT_EQ(failedVerifies, TRACK_ATTEMPTS) << c.what;
            EXPECT_EQ(fixture::Writes().back(), fixture::Message(MSG_WRITE_FAILED)) << c.what;
        }
        EXPECT_TRUE(sim::Violations().empty()) << c.what << ": " << sim::Violations().front();
    }
}

}  // namespace
