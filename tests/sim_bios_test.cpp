// The virtual PC's BIOS diskette service: drive answers, the diskette model and the checks a
// real machine would punish.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/sim/sim.h"
#include "program_state.h"

namespace {

// The program's own copy of the diskette table, a host object as in the program.
struct PrivateTable {
    // Eleven bytes, the size of sim::kSystemParamBytes that the constructor copies in before it
    // changes three of them.
    u8 bytes[11];
    // Starts from the system's own table and overrides byte 3 (sector size code, 128 << code
    // bytes, so 1 gives 256), byte 4 (sectors per track) and byte 8 (the byte a format fills
    // sectors with).
    PrivateTable(u8 sizeCode, u8 sectors, u8 fill = 0xF6) {
        std::memcpy(bytes, sim::kSystemParamBytes, 11);
        bytes[3] = sizeCode;
        bytes[4] = sectors;
        bytes[8] = fill;
    }
};

// Splits a linear address into segment and offset with the offset below 16, e.g. 0x2FFE0 gives
// 2FFE:0000; a 16-bit segment holds it only for addresses below 1 MiB.
FarPtr At(u32 linear) { return FarPtr{(u16)(linear & 0xF), (u16)(linear >> 4)}; }

// Lays one 4-byte ID (cylinder, head, sector, size code) per entry of `order` at `linear` in the
// virtual memory, so the sectors' physical order on the track is the order given.
void PutIds(u32 linear, u8 c, u8 h, const std::vector<u8>& order, u8 n) {
    for (size_t k = 0; k < order.size(); ++k) {
        u8* id = sim::Memory() + linear + 4 * k;
        id[0] = c;
        id[1] = h;
        id[2] = order[k];
        id[3] = n;
    }
}

// Consecutive sector numbers, e.g. Numbers(1, 18) gives 1 to 18.
std::vector<u8> Numbers(int first, int count) {
    std::vector<u8> v;
    for (int i = 0; i < count; ++i) v.push_back((u8)(first + i));
    return v;
}

// Status of the newest logged event; read only after a call has returned nonzero, which has logged
// its failure, so the log is not empty.
int LastStatus() { return sim::Log().back().status; }

// One track formatted, written and verified as the track writer does it, with one thing
// changed per case; the statuses of the three calls (-1: not reached) and the violation.
TEST(SimBios, TrackWorkIsCheckedAsARealMachineWould) {
    // -1 in format, write or verify means the call was skipped because an earlier one failed; an
    // empty violation means none is expected. The boundary cases add up as follows: 18 IDs of 4
    // bytes from 0x2FFE0 run to 0x30028; 18 × 512 = 0x2400 bytes from 0x4E000 run to 0x50400; from
    // 0x4DC00 they end exactly at 0x50000, which is accepted.
    struct Case {
        const char* name;
        bool swapVector;
        u8 tableN, tableSectors;
        u8 idN, count;
        u32 idList, data;
        u8 writeFirst;
        u8 cylinder;
        bool writeProtected, noDiskette;
        int format, write, verify;
        const char* violation;
    } cases[] = {
        {"sound", true, 2, 18, 2, 18, 0x20000, 0x30000, 1, 5, false, false, 0, 0, 0, ""},
        {"system table for 9 sectors", false, 0, 0, 2, 9, 0x20000, 0x30000, 1, 5, false, false,
         0, 0, 0, "the table in force has 18 sectors per track"},
        {"table size code differs", true, 2, 9, 3, 9, 0x20000, 0x30000, 1, 5, false, false, 0, 4,
         -1, "ID 0 has size code 3, the table in force 2"},
        {"ID list across 64 KiB", true, 2, 18, 2, 18, 0x2FFE0, 0x30000, 1, 5, false, false, 9,
         -1, -1, "crosses a 64 KiB boundary"},
        {"data across 64 KiB", true, 2, 18, 2, 18, 0x20000, 0x4E000, 1, 5, false, false, 0, 9,
         -1, "crosses a 64 KiB boundary"},
        {"data ending on 64 KiB", true, 2, 18, 2, 18, 0x20000, 0x4DC00, 1, 5, false, false, 0, 0,
         0, ""},
        {"write past the formatted IDs", true, 2, 18, 2, 18, 0x20000, 0x30000, 2, 5, false,
         false, 0, 4, -1, "sector 19 was not made by the format"},
        {"write-protected", true, 2, 18, 2, 18, 0x20000, 0x30000, 1, 5, true, false, 3, -1, -1,
         ""},
        {"no diskette", true, 2, 18, 2, 18, 0x20000, 0x30000, 1, 5, false, true, 0x80, -1, -1,
         ""},
        {"beyond the last cylinder", true, 2, 18, 2, 18, 0x20000, 0x30000, 1, 84, false, false,
         0x40, -1, -1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from an empty log, no violations and no tracks.
        program_state::Fresh();
        sim::SetDrive(0, 4);
        sim::DisketteIn(0).writeProtected = c.writeProtected;
        sim::DisketteIn(0).present = !c.noDiskette;
        PrivateTable table(c.tableN, c.tableSectors);
        FarPtr saved{};
        // The previous vector is kept so it can be put back before BiosReset, which wants the
        // system's table in force.
        if (c.swapVector) saved = SwapDisketteVector(NearToFar(table.bytes));
        // Head 1 throughout; sectors 1 to count, carrying the case's size code and cylinder.
        PutIds(c.idList, c.cylinder, 1, Numbers(1, c.count), c.idN);
        int format = BiosFormatTrack(0, c.cylinder, 1, c.count, At(c.idList)) ? LastStatus() : 0;
        int write = -1, verify = -1;
        if (format == 0) {
            // Writing from sector 2 with count 18 reaches sector 19, which the format never made.
            write = BiosWriteSectors(0, c.cylinder, 1, c.writeFirst, c.count, At(c.data))
                        ? LastStatus() : 0;
        }
        // Verify always starts at sector 1, whatever sector the write started at.
        if (write == 0) verify = BiosVerifySectors(0, c.cylinder, 1, 1, c.count) ? LastStatus() : 0;
        // Restored before the reset; otherwise the reset itself would add a violation for the
        // table not being the system's.
        if (c.swapVector) SwapDisketteVector(saved);
        BiosReset(0);
        EXPECT_EQ(c.format, format);
        EXPECT_EQ(c.write, write);
        EXPECT_EQ(c.verify, verify);
        if (*c.violation) {
            // An ASSERT here leaves the whole test, so the remaining cases would not run.
            ASSERT_FALSE(sim::Violations().empty());
            // Only the first violation is matched, and only by substring.
            EXPECT_NE(std::string::npos, sim::Violations()[0].find(c.violation))
                << sim::Violations()[0];
        } else {
            // The message indexes the list only when the check fails, which is when it has an
            // entry.
            EXPECT_TRUE(sim::Violations().empty()) << sim::Violations()[0];
        }
    }
}

// A drive formats, writes and verifies as far as a real drive of its type reaches, and the
// seek fails (40h) one cylinder further.
TEST(SimBios, DrivesReachALittleBeyondTheirNominalLastCylinder) {
    // sectors is used both for the private table and for the count formatted, written and
    // verified; status is expected from all three calls.
    struct Case {
        u8 type, sectors;
        u8 cylinder;
        int status;
    } cases[] = {
        {4, 18, 79, 0}, {4, 18, 82, 0}, {4, 18, 83, 0}, {4, 18, 84, 0x40},  // 1.44M: 1.72M's 82
        {3, 9, 83, 0},  {3, 9, 84, 0x40},                                    // 720K
        {6, 36, 83, 0}, {6, 36, 84, 0x40},                                   // 2.88M
        {2, 15, 82, 0}, {2, 15, 83, 0x40},                                   // 1.2M
        {1, 9, 41, 0},  {1, 9, 42, 0x40},                                    // 360K
        {5, 15, 76, 0}, {5, 15, 77, 0x40},                                   // 8 inch
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("type " + std::to_string(c.type) + " cylinder " + std::to_string(c.cylinder));
        program_state::Fresh();
        sim::SetDrive(0, c.type);
        PrivateTable table(2, c.sectors);
        FarPtr saved = SwapDisketteVector(NearToFar(table.bytes));
        PutIds(0x20000, c.cylinder, 0, Numbers(1, c.sectors), 2);
        // All three calls run even after a failure, since each is expected to give the same
        // status.
        int format = BiosFormatTrack(0, c.cylinder, 0, c.sectors, At(0x20000)) ? LastStatus() : 0;
        int write = BiosWriteSectors(0, c.cylinder, 0, 1, c.sectors, At(0x30000)) ? LastStatus() : 0;
        int verify = BiosVerifySectors(0, c.cylinder, 0, 1, c.sectors) ? LastStatus() : 0;
        SwapDisketteVector(saved);
        EXPECT_EQ(format, c.status);
        EXPECT_EQ(write, c.status);
        EXPECT_EQ(verify, c.status);
        // A failed seek leaves the track unformatted; e.g. drive type 4 still formats cylinder 83
        // but fails at 84 (40h).
        EXPECT_EQ(sim::DisketteIn(0).At(c.cylinder, 0).formatted, c.status == 0);
    }
}

TEST(SimBios, FormatLaysOutTheCallersIdsWithTheTablesFillByteAndWriteFindsThemById) {
    program_state::Fresh();
    sim::SetDrive(1, 3);
    // Drive B of type 3; IDs at cylinder 7, head 0 with size code 1.
    PrivateTable table(1, 5, 0xE5);  // five 256-byte sectors
    FarPtr saved = SwapDisketteVector(NearToFar(table.bytes));
    std::vector<u8> order = {3, 1, 4, 2, 5};
    PutIds(0x20000, 7, 0, order, 1);
    ASSERT_EQ(0, BiosFormatTrack(1, 7, 0, 5, At(0x20000)));
    std::vector<u8> data(3 * 256);
    // Byte i gets i / 256 + 10h, so the three sectors written hold 10h, 11h and 12h.
    for (size_t i = 0; i < data.size(); ++i) data[i] = (u8)(i / 256 + 0x10);
    // Source is a host vector reached through its slot; the write covers sectors 2, 3 and 4.
    ASSERT_EQ(0, BiosWriteSectors(1, 7, 0, 2, 3, NearToFar(data.data())));  // sectors 2, 3, 4
    ASSERT_EQ(0, BiosVerifySectors(1, 7, 0, 1, 5));
    SwapDisketteVector(saved);
    const sim::Track& t = sim::DisketteIn(1).At(7, 0);
    ASSERT_EQ(5u, t.sectors.size());
    std::vector<u8> firstBytes;
    for (size_t k = 0; k < 5; ++k) {
        EXPECT_EQ(order[k], t.sectors[k].r) << "physical order kept";
        EXPECT_EQ(256u, t.sectors[k].data.size());
        // Byte 255 of each sector, taken in physical order.
        firstBytes.push_back(t.sectors[k].data[255]);
    }
    // Physical order 3, 1, 4, 2, 5 gives 11h (sector 3), E5h (1, never written, so the fill), 12h
    // (4), 10h (2), E5h (5).
    EXPECT_EQ((std::vector<u8>{0x11, 0xE5, 0x12, 0x10, 0xE5}), firstBytes);
    EXPECT_TRUE(sim::Violations().empty());
    EXPECT_EQ(0u, sim::DisketteIn(0).tracks.size()) << "drive A: untouched";
}

// A reset hands the old machine's sector buffers, log and console room to the new one: nothing
// of the old diskette, log or console may show, and every format starts from the fill byte,
// on a reset machine and on a track formatted over.
TEST(SimBios, AResetMachineShowsNothingOfTheLastOneAndFormatsAreAllFill) {
    // An ASSERT inside this lambda returns only from the lambda, so the test goes on after it. The
    // data size is sectors << (7 + sizeCode), e.g. 9 << 8 = 2304 bytes.
    auto formatAndFill = [](u8 sizeCode, u8 sectors, u8 fill, bool write) {
        PrivateTable table(sizeCode, sectors, fill);
        FarPtr saved = SwapDisketteVector(NearToFar(table.bytes));
        PutIds(0x20000, 7, 0, Numbers(1, sectors), sizeCode);
        ASSERT_EQ(0, BiosFormatTrack(1, 7, 0, sectors, At(0x20000)));
        if (write) {
            std::vector<u8> data((size_t)sectors << (7 + sizeCode), 0x5A);
            ASSERT_EQ(0, BiosWriteSectors(1, 7, 0, 1, sectors, NearToFar(data.data())));
        }
        SwapDisketteVector(saved);
    };
    // Every sector must be unwritten, have the given size, and hold only the fill byte.
    auto expectAllFill = [](size_t sectors, size_t size, u8 fill) {
        const sim::Track& t = sim::DisketteIn(1).At(7, 0);
        ASSERT_EQ(sectors, t.sectors.size());
        for (const sim::Sector& s : t.sectors) {
            EXPECT_FALSE(s.written);
            ASSERT_EQ(size, s.data.size());
            EXPECT_EQ(std::vector<u8>(size, fill), s.data) << "sector " << int(s.r);
        }
    };
    program_state::Fresh();
    sim::SetDrive(1, 3);
    // Puts one entry on the console so the reset has something to clear.
    DosWrite("A", 1);
    formatAndFill(1, 9, 0xE5, true);  // nine 256-byte sectors written with 5Ah
    // Formatting over the 5Ah data with larger sectors must show none of it.
    formatAndFill(2, 4, 0xF6, false);  // the same track formatted over: four 512-byte sectors
    expectAllFill(4, 512, 0xF6);
    // Leaves written buffers behind for the reset to hand on.
    formatAndFill(2, 4, 0xF6, true);

    // A reset without ClearProgramState, so only the machine itself starts over.
    sim::Reset();
    EXPECT_TRUE(sim::Log().empty());
    EXPECT_TRUE(sim::ConsoleWrites().empty());
    EXPECT_TRUE(sim::DisketteIn(1).tracks.empty());
    sim::SetDrive(1, 3);
    // Eighteen 128-byte sectors, which is the 2304 bytes the nine 256-byte sectors held.
    formatAndFill(0, 18, 0x00, false);  // eighteen 128-byte sectors, from the buffers recycled
    expectAllFill(18, 128, 0x00);
    formatAndFill(1, 9, 0xE5, false);
    expectAllFill(9, 256, 0xE5);
}

TEST(SimBios, DrivesAnswerByTheirType) {
    struct Case {
        u8 type;
        int maxSector, maxCylinder, diskType;
    } cases[] = {{0, -1, -1, 0}, {1, 9, 39, 2}, {2, 15, 79, 2}, {3, 9, 79, 2}, {4, 18, 79, 2},
                 {6, 36, 79, 2}};
    for (const Case& c : cases) {
        program_state::Fresh();
        sim::SetDrive(1, c.type);
        // 0xEE is preset so that a call leaving `type` unset would show.
        u8 s = 0, cyl = 0, type = 0xEE;
        int r = BiosGetDriveParameters(1, &s, &cyl);
        // Type 0 is no drive: parameters fail with -1, while the disk type call still succeeds and
        // answers 0.
        EXPECT_EQ(c.maxSector < 0 ? -1 : 0, r) << "type " << (int)c.type;
        if (r == 0) {
            EXPECT_EQ(c.maxSector, s);
            EXPECT_EQ(c.maxCylinder, cyl);
        }
        EXPECT_EQ(0, BiosGetDiskType(1, &type));
        EXPECT_EQ(c.diskType, type);
        // Drive A is never set in this test, so it answers as absent with type 0.
        EXPECT_EQ(0, BiosGetDiskType(0, &type)) << "A: absent";
        EXPECT_EQ(0, type);
        EXPECT_TRUE(sim::Violations().empty());
    }
}

TEST(SimBios, SetMediaTypeRefusesWhatTheDriveCannotDo) {
    struct Case {
        u8 type, maxCylinder, sectors;
        bool accepted;
    } cases[] = {
        {1, 39, 9, true},  {1, 79, 9, false}, {2, 39, 9, true},   {2, 79, 15, true},
        {2, 79, 18, false}, {3, 79, 9, true}, {3, 79, 18, false}, {4, 79, 9, true},
        {4, 79, 18, true}, {4, 79, 15, false}, {4, 79, 36, false}, {6, 79, 36, true},
        {6, 79, 18, true}, {0, 79, 18, false},
    };
    for (const Case& c : cases) {
        program_state::Fresh();
        sim::SetDrive(0, c.type);
        // The cylinder and sector count must be ones the drive type supports, e.g. type 4 takes 9
        // or 18 sectors at 79 cylinders but not 15 or 36.
        EXPECT_EQ(c.accepted ? 0 : -1, BiosSetMediaType(0, c.maxCylinder, c.sectors))
            << "type " << (int)c.type << " C" << (int)c.maxCylinder << " n=" << (int)c.sectors;
    }
}

// Every call outside the track work must find the system's table in vector 1Eh.
TEST(SimBios, OtherCallsWantTheSystemsTableInPlace) {
    std::vector<std::function<void()>> calls = {
        [] { BiosReset(0); },
        [] { u8 s, c; BiosGetDriveParameters(0, &s, &c); },
        [] { u8 t; BiosGetDiskType(0, &t); },
        [] { BiosSetDasdType(0, 3); },
        [] { BiosSetMediaType(0, 79, 18); },
    };
    // Each call runs twice: first with the system's table in vector 1Eh, which must record no
    // violation, then with a private table installed.
    for (size_t i = 0; i < calls.size(); ++i) {
        program_state::Fresh();
        sim::SetDrive(0, 4);
        calls[i]();
        EXPECT_TRUE(sim::Violations().empty()) << i;
        PrivateTable table(2, 18);
        FarPtr saved = SwapDisketteVector(NearToFar(table.bytes));
        calls[i]();
        SwapDisketteVector(saved);
        // Violations are not cleared between the two runs, so a count of one also proves the first
        // run added none.
        ASSERT_EQ(1u, sim::Violations().size()) << i;
        EXPECT_NE(std::string::npos, sim::Violations()[0].find("not at the system's table"));
    }
}

TEST(SimBios, FaultHookFailsAChosenTrackAGivenNumberOfTimes) {
    program_state::Fresh();
    sim::SetDrive(0, 4);
    int failures = 2;
    // Fails formats (function 05h) of cylinder 3 with status 20h while `failures`, decremented
    // after the test, is above zero: 2, then 1, then 0 stops it, so exactly two calls fail.
    sim::SetFault([&](const sim::Event& e) {
        return e.service == 'B' && e.function == 0x05 && e.cylinder == 3 && failures-- > 0 ? 0x20 : 0;
    });
    PrivateTable table(2, 18);
    FarPtr saved = SwapDisketteVector(NearToFar(table.bytes));
    PutIds(0x20000, 3, 0, Numbers(1, 18), 2);
    EXPECT_EQ(-1, BiosFormatTrack(0, 3, 0, 18, At(0x20000)));
    EXPECT_EQ(-1, BiosFormatTrack(0, 3, 0, 18, At(0x20000)));
    EXPECT_EQ(0, BiosFormatTrack(0, 3, 0, 18, At(0x20000)));
    SwapDisketteVector(saved);
    EXPECT_NE(std::string::npos, sim::LogText().find("13h 05h A: C3 H0 n=18 ids 2000:0000 -> fail 20h"))
        << sim::LogText();
    // The third, unfailed format leaves the track formatted.
    EXPECT_TRUE(sim::DisketteIn(0).At(3, 0).formatted);
}

}  // namespace
