// The track writer: the DmaBuffer, the skewed ID lists, and one track formatted, written and
// verified with our own parameter table in force only while the BIOS works on it.
#include "diskette_fixture.h"

namespace {

using namespace diskette_fixture;

TEST(DisketteAllocDmaBuffer, KeepsOneTrackOffAnyBoundaryAndShrinksTheBlock) {
    struct Case {
        u8 sectors, sizeCode;  // track bytes = sectors x (128 << sizeCode)
        u16 segment;           // where DOS puts the block
        u16 offset;            // of the buffer in the block
        u16 shrinkTo;          // paragraphs
    } cases[] = {
        {10, 3, 0x1F00, 4096, 896},    // linear 1F000h: the buffer starts at 20000h
        {10, 3, 0x1D80, 10240, 1280},  // the track would end exactly on the boundary
        {10, 3, 0x1D70, 0, 640},       // ends 256 bytes before it
        {9, 2, 0x2000, 0, 288},        // block at a boundary
        {18, 2, 0x3FF0, 256, 592},     // 256 bytes below it
    };
    for (const Case& c : cases) {
        Geometry g;
        g.sectors = c.sectors;
        g.sizeCode = c.sizeCode;
        program_state::Fresh();
        UseHeader(g);
        sim::SetNextAllocation(c.segment);
        ASSERT_EQ(AllocDmaBuffer(), 0);
        u16 trackBytes = g.TrackBytes();
        EXPECT_EQ(DmaBuffer.seg, c.segment);
        EXPECT_EQ(DmaBuffer.off, c.offset);
        EXPECT_LT((sim::Linear(DmaBuffer) & 0xFFFF) + trackBytes, 0x10000u);
        std::vector<sim::Event> dos;
        for (const sim::Event& e : sim::Log())
            if (e.service == 'D') dos.push_back(e);
        ASSERT_EQ(dos.size(), 2u) << sim::LogText();
        EXPECT_EQ(dos[0].function, 0x48);
        EXPECT_EQ(dos[0].value, trackBytes / 8);  // two tracks
        EXPECT_EQ(dos[1].function, 0x4A);
        EXPECT_EQ(dos[1].segment, c.segment);
        EXPECT_EQ(dos[1].value, c.shrinkTo);
    }
}

TEST(DisketteAllocDmaBuffer, RefusedAllocationFails) {
    Geometry g;
    program_state::Fresh();
    UseHeader(g);
    sim::SetFreeParagraphs(g.TrackBytes() / 8 - 1);
    EXPECT_EQ(AllocDmaBuffer(), -1);
    for (const sim::Event& e : sim::Log()) EXPECT_NE(e.function, 0x4A) << e.text;
}

std::vector<int> IdOrder(const Geometry& g, u8 cylinder, u8 head) {
    BuildIdList(cylinder, head);
    const u8* ids = sim::Memory() + sim::Linear(DmaBuffer);
    std::vector<int> order;
    for (int k = 0; k < g.sectors; ++k) {
        EXPECT_EQ(ids[4 * k], cylinder);
        EXPECT_EQ(ids[4 * k + 1], head);
        EXPECT_EQ(ids[4 * k + 3], g.sizeCode);
        order.push_back(ids[4 * k + 2]);
    }
    return order;
}

// The list that starts with sector `first` and runs on in the map's (plain) order.
std::vector<int> Turned(int sectors, int first) {
    std::vector<int> v;
    for (int k = 0; k < sectors; ++k) v.push_back((first - 1 + k) % sectors + 1);
    return v;
}

TEST(DisketteBuildIdList, SkewTurnsTheOrderPerCylinderOrPerTrack) {
    struct Case {
        u8 sectors, heads;
        i8 skew;
        u8 cylinder, head;
        int first;  // sector at the head of the list
    } cases[] = {
        {10, 2, 1, 0, 0, 1},   {10, 2, 1, 0, 1, 1},   {10, 2, 1, 1, 0, 10}, {10, 2, 1, 1, 1, 10},
        {10, 2, 1, 2, 0, 9},   {10, 2, 1, 2, 1, 9},   {10, 2, 0, 5, 1, 1},
        {18, 2, -2, 0, 0, 1},  {18, 2, -2, 0, 1, 17}, {18, 2, -2, 1, 0, 15},
        {18, 2, -2, 1, 1, 13},
        {18, 1, -2, 1, 0, 17},  // one head: as a skew of 2
        {18, 1, 2, 1, 0, 17},   {18, 1, -2, 2, 0, 15},
        {9, 2, 9, 3, 1, 1},     // a skew of a whole track turns nothing
        {9, 2, -9, 3, 1, 1},
        {18, 2, -2, 79, 1, 18 - (2 * 159) % 18 + 1},  // 2 x cylinder + head kept in a byte
        {18, 2, -2, 200, 1, 18 - ((2 * 200 + 1) & 0xFF) * 2 % 18 + 1},
    };
    for (const Case& c : cases) {
        Geometry g;
        g.sectors = c.sectors;
        g.heads = c.heads;
        g.skew = c.skew;
        program_state::Fresh();
        UseHeader(g);
        DmaBuffer = FarPtr{0x10, 0x3000};
        BuildSectorMap();
        EXPECT_EQ(IdOrder(g, c.cylinder, c.head), Turned(c.sectors, (c.first - 1) % c.sectors + 1))
            << int(c.sectors) << " sectors, " << int(c.heads) << " heads, skew " << int(c.skew)
            << ", C" << int(c.cylinder) << " H" << int(c.head);
    }
}

TEST(DisketteBuildIdList, FollowsTheInterleavedMap) {
    Geometry g;
    g.sectors = 9;
    g.interleave = 2;
    g.skew = 1;
    program_state::Fresh();
    UseHeader(g);
    DmaBuffer = FarPtr{0, 0x3000};
    BuildSectorMap();
    EXPECT_EQ(IdOrder(g, 0, 0), (std::vector<int>{1, 6, 2, 7, 3, 8, 4, 9, 5}));
    EXPECT_EQ(IdOrder(g, 1, 0), (std::vector<int>{5, 1, 6, 2, 7, 3, 8, 4, 9}));
}

// One drive, one prepared header, the DmaBuffer where DOS puts it, track bytes placed at `data`.
struct TrackBench {
    Geometry g;
    std::vector<u8> track;
    size_t mark = 0;  // log entries before WriteTrack

    void SetUp(u16 dmaSegment = 0x2000) {
        program_state::Fresh();
        UseHeader(g);
        sim::SetDrive(0, g.driveType);
        sim::SetNextAllocation(dmaSegment);
        ASSERT_EQ(AllocDmaBuffer(), 0);
        PrepareDrive();
        track = TrackBytes(g, 1, 1);
    }
    i16 Write(FarPtr data, u8 cylinder = 1, u8 head = 1) {
        if (data.seg | data.off)
            std::memcpy(sim::Memory() + sim::Linear(data), track.data(), track.size());
        mark = sim::Log().size();
        return WriteTrack(cylinder, head, data);
    }
    // The calls of the WriteTrack, as "V", "05", "03", "04", "00", "08", "18", ... in order.
    std::vector<std::string> Calls() const {
        std::vector<std::string> out;
        const auto& log = sim::Log();
        for (size_t i = mark; i < log.size(); ++i) {
            const sim::Event& e = log[i];
            if (e.service == 'V') out.push_back("V");
            if (e.service == 'B') {
                char s[8];
                std::snprintf(s, sizeof s, "%02X%s", e.function, e.status ? "!" : "");
                out.push_back(s);
            }
        }
        return out;
    }
    // The track's data by ascending sector ID.
    std::vector<u8> OnDiskette(int cylinder = 1, int head = 1) const {
        sim::Track& t = sim::DisketteIn(0).At(cylinder, head);
        std::vector<u8> out;
        for (int r = g.firstMinus1 + 1; r <= g.firstMinus1 + g.sectors; ++r)
            for (const sim::Sector& s : t.sectors)
                if (s.r == r) out.insert(out.end(), s.data.begin(), s.data.end());
        return out;
    }
};

using Calls = std::vector<std::string>;

TEST(DisketteWriteTrack, FormatsWritesVerifiesWithOwnTableInForce) {
    TrackBench b;
    b.g.sectors = 9;
    b.g.sizeCode = 2;
    b.g.interleave = 2;
    b.SetUp();
    ASSERT_EQ(b.Write(FarPtr{0, 0x5000}), 0);
    EXPECT_EQ(b.Calls(), (Calls{"V", "05", "03", "04", "V"}));
    const auto& log = sim::Log();
    std::vector<sim::Event> vectors;
    for (size_t i = b.mark; i < log.size(); ++i)
        if (log[i].service == 'V') vectors.push_back(log[i]);
    ASSERT_EQ(vectors.size(), 2u);
    EXPECT_EQ(vectors[0].segment, NearToFar(PrivateParamTable).seg);
    EXPECT_EQ(vectors[1].segment, sim::SystemParamTable().seg);
    EXPECT_TRUE(VectorIsSystemTable());
    EXPECT_TRUE(sim::Violations().empty()) << sim::Violations()[0];
    EXPECT_EQ(b.OnDiskette(), b.track);
    sim::Track& t = sim::DisketteIn(0).At(1, 1);
    std::vector<int> physical;
    for (const sim::Sector& s : t.sectors) physical.push_back(s.r);
    EXPECT_EQ(physical, (std::vector<int>{1, 6, 2, 7, 3, 8, 4, 9, 5}));
    auto writes = BiosCalls(0x03);
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].sector, 1);
    EXPECT_EQ(writes[0].count, 9);
}

TEST(DisketteWriteTrack, TrackWithoutDataIsFormattedAndVerifiedOnly) {
    TrackBench b;
    b.g.firstMinus1 = 64;
    b.SetUp();
    ASSERT_EQ(b.Write(FarPtr{0, 0}), 0);
    EXPECT_EQ(b.Calls(), (Calls{"V", "05", "04", "V"}));
    auto verify = BiosCalls(0x04);
    ASSERT_EQ(verify.size(), 1u);
    EXPECT_EQ(verify[0].sector, 65);
    EXPECT_EQ(b.OnDiskette(), std::vector<u8>(b.g.TrackBytes(), 0xF6));
}

// Track data is copied into the DmaBuffer exactly when it would reach or cross a boundary.
TEST(DisketteWriteTrack, CopiesDataThatReachesA64KBoundary) {
    struct Case {
        long endFromBoundary;  // where the track's last byte + 1 lies, from 60000h
        bool copied;
    } cases[] = {{0, true}, {-16, false}, {16, true}, {-4096, false}, {1024, true}};
    for (const Case& c : cases) {
        TrackBench b;
        b.g.sectors = 8;
        b.g.sizeCode = 2;
        b.SetUp(0x2000);
        u32 start = (u32)(0x60000 + c.endFromBoundary - b.g.TrackBytes());
        FarPtr data{(u16)(start & 0xF), (u16)(start >> 4)};
        std::vector<u8> before(sim::Memory() + sim::Linear(DmaBuffer),
                               sim::Memory() + sim::Linear(DmaBuffer) + b.g.TrackBytes());
        ASSERT_EQ(b.Write(data), 0) << sim::LogText();
        EXPECT_EQ(b.OnDiskette(), b.track) << c.endFromBoundary;
        std::vector<u8> dma(sim::Memory() + sim::Linear(DmaBuffer),
                            sim::Memory() + sim::Linear(DmaBuffer) + b.g.TrackBytes());
        // Without a copy the DmaBuffer still holds the ID list that the format used.
        EXPECT_EQ(dma == b.track, c.copied) << c.endFromBoundary;
        EXPECT_TRUE(sim::Violations().empty()) << c.endFromBoundary << ": " << sim::Violations()[0];
    }
}

// Whatever call fails, the vector goes back first, then the reset (drive 0) and a fresh
// preparation of the drive; the calls after the failing one are not made. A write-protected
// diskette fails at the format and leaves the track unformatted.
TEST(DisketteWriteTrack, FailureRestoresVectorResetsAndPreparesAgain) {
    struct Case {
        u16 failing;  // the BIOS function made to fail; 0: the diskette is write-protected
        Calls calls;
    } cases[] = {
        {0x05, {"V", "05!", "V", "00", "08", "18"}},
        {0x03, {"V", "05", "03!", "V", "00", "08", "18"}},
        {0x04, {"V", "05", "03", "04!", "V", "00", "08", "18"}},
        {0, {"V", "05!", "V", "00", "08", "18"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failing);
        TrackBench b;
        b.SetUp();
        ChosenLetter = 'B';
        ChosenDrive = 1;
        sim::SetDrive(1, b.g.driveType);
        PrepareDrive();
        if (c.failing)
            sim::SetFault([&](const sim::Event& e) { return IsBios(e, c.failing) ? 0x80 : 0; });
        else
            sim::DisketteIn(1).writeProtected = true;
        // Marks that only a fresh preparation clears: unused map slots, the format gap.
        for (int i = b.g.sectors; i < SECTOR_MAP_SIZE; ++i) SectorMap[i] = 0;
        PrivateParamTable[7] = 0;
        EXPECT_EQ(b.Write(FarPtr{0, 0x5000}), -1);
        EXPECT_EQ(b.Calls(), c.calls);
        auto resets = BiosCalls(0x00);
        ASSERT_EQ(resets.size(), 1u);
        EXPECT_EQ(resets[0].drive, 0);  // the reset is of the whole diskette system
        EXPECT_TRUE(VectorIsSystemTable());
        EXPECT_TRUE(sim::Violations().empty()) << sim::Violations()[0];
        EXPECT_EQ(SectorMap[SECTOR_MAP_SIZE - 1], 0xFF) << "map not built again";
        EXPECT_EQ(PrivateParamTable[7], FormatGap(b.g.driveType)) << "table not built again";
        EXPECT_EQ(sim::DisketteIn(1).At(1, 1).formatted, c.failing != 0x05 && c.failing != 0)
            << "formatted only when the format call succeeded";
    }
}

}  // namespace
