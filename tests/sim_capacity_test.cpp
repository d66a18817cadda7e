// What a track holds at each drive type and density, and what a format lays on it.
#include <gtest/gtest.h>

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

}  // namespace
