// HFE: the diskette a run wrote, saved as the tracks a controller lays down, read by MAME's
// floptool (an outside reader) and by our own reader; damaged files refused with the place named;
// the virtual PC recording what each format call was given.
#include <cstdlib>
#include <cstring>

#include "diskette/diskette.h"
#include "platform/sim/track_capacity.h"
#include "tool/formats/diskette_file.h"
#include "tool/formats/source_image.h"
#include "tool_fixture.h"

namespace {

using toolfx::ReadFile;
using toolfx::ScratchDir;
using toolfx::Tool;

// ---- Reading an HFE file the plain way, independently of the tool's reader -----------------

unsigned Get16(const std::vector<u8>& f, size_t at) { return f[at] | f[at + 1] << 8; }

// Where byte i of one side's cells of cylinder c lies in the file.
size_t CellOffset(const std::vector<u8>& f, int c, int h, size_t i) {
    size_t list = Get16(f, 18) * 512;
    return Get16(f, list + 4 * c) * 512 + (i / 256) * 512 + h * 256 + i % 256;
}
std::vector<u8> SideCells(const std::vector<u8>& f, int c, int h) {
    size_t list = Get16(f, 18) * 512;
    std::vector<u8> cells(Get16(f, list + 4 * c + 2) / 2);
    for (size_t i = 0; i < cells.size(); ++i) cells[i] = f.at(CellOffset(f, c, h, i));
    return cells;
}

// The data bytes of cells that start at the track's first cell (first cell in the low bit), and
// where the clock cells differ from the MFM rule: (byte index, bit) pairs.
std::vector<u8> DecodeAligned(const std::vector<u8>& cells, std::vector<std::pair<size_t, int>>& oddClocks) {
    std::vector<u8> bytes;
    int previous = 0;
    for (size_t j = 0; j + 1 < cells.size(); j += 2) {
        unsigned word = cells[j] | cells[j + 1] << 8;  // cell k in bit k
        u8 b = 0;
        for (int bit = 7; bit >= 0; --bit) {
            int k = 2 * (7 - bit);
            int clock = word >> k & 1, data = word >> (k + 1) & 1;
            if (clock != (!data && !previous)) oddClocks.push_back({j / 2, bit});
            b = static_cast<u8>(b << 1 | data);
            previous = data;
        }
        bytes.push_back(b);
    }
    return bytes;
}

u16 Crc16Ccitt(const std::vector<u8>& bytes) {
    u16 crc = 0xFFFF;
    for (u8 b : bytes)
        for (int i = 7; i >= 0; --i) {
            bool top = ((crc >> 15) ^ (b >> i)) & 1;
            crc = static_cast<u16>(crc << 1);
            if (top) crc ^= 0x1021;
        }
    return crc;
}

// The bytes a controller writes on a track: the IBM MFM layout, sectors in the order given.
struct ExpectedTrack {
    std::vector<u8> bytes;
    std::vector<std::pair<size_t, int>> marks;  // the mark bytes written without the bit-2 clock
    void Run(u8 b, size_t n) { bytes.insert(bytes.end(), n, b); }
    void Field(u8 mark, const std::vector<u8>& field) {
        for (int k = 0; k < 3; ++k) {
            marks.push_back({bytes.size(), 2});
            bytes.push_back(0xA1);
        }
        std::vector<u8> covered = {0xA1, 0xA1, 0xA1, mark};
        covered.insert(covered.end(), field.begin(), field.end());
        bytes.push_back(mark);
        bytes.insert(bytes.end(), field.begin(), field.end());
        u16 crc = Crc16Ccitt(covered);
        bytes.push_back(static_cast<u8>(crc >> 8));
        bytes.push_back(static_cast<u8>(crc));
    }
};

// ---- MAME's floptool reads our HFE of the standard diskettes back to the source -------------

// floptool has no layout for 40 cylinders or sectors other than 512 bytes: those are our
// reader's to check (below). It takes minutes over a 1.2M diskette (its own pace, not ours).
class HfeFloptool : public ::testing::TestWithParam<int> {};

TEST_P(HfeFloptool, ReadsTheDisketteBackToTheSource) {
    if (std::system("command -v floptool >/dev/null 2>&1") != 0) {
        if (std::getenv("SELFDISK_CI")) FAIL() << "floptool (Debian package mame-tools) is missing";
        GTEST_SKIP() << "floptool (Debian package mame-tools) is missing: the outside check of HFE did not run";
    }
    ScratchDir dir;
    toolfx::MakeMtoolsDiskette(dir, dir / "disk.img", GetParam());
    ASSERT_EQ(Tool(dir, {"make", dir / "disk.img", "-o", dir / "D.EXE"}).exit, 0);
    toolfx::ToolRun r = Tool(dir, {"run", dir / "D.EXE", "-o", dir / "disk.HFE", "--yes"});
    ASSERT_EQ(r.exit, 0) << r.err;
    toolfx::Shell("floptool flopconvert hfe pc " + toolfx::Quote(dir / "disk.HFE") + " " +
                  toolfx::Quote(dir / "back.img"));
    EXPECT_TRUE(ReadFile(dir / "back.img") == ReadFile(dir / "disk.img"));
}

INSTANTIATE_TEST_SUITE_P(Standard, HfeFloptool, ::testing::Values(720, 1200, 1440),
                         [](const auto& info) { return std::to_string(info.param) + "K"; });

// ---- Round trips through our reader, with the track layout checked cell by cell -------------

struct HfeCase {
    const char* name;
    toolfx::ImdSpec plan;
    std::vector<std::string> extra;  // more make options
    int interleave, skew, cylindersWithData;
};

toolfx::ImdSpec Shape(int cylinders, int heads, int sectors, int sizeCode, int first, int mode,
                      std::vector<int> order = {}) {
    toolfx::ImdSpec s;
    s.cylinders = cylinders, s.heads = heads, s.sectors = sectors, s.sizeCode = sizeCode;
    s.first = first, s.mode = mode, s.order = order;
    return s;
}

// Cylinders from 3 on hold what the format left (F6h), so that they need no data.
u8 DataUpToCylinder3(int c, int h, int id, int i) { return c >= 3 ? 0xF6 : static_cast<u8>(c * 5 + h + id + i); }

class HfeRoundTrip : public ::testing::TestWithParam<HfeCase> {};

TEST_P(HfeRoundTrip, TracksAreTheFormatsLayoutAndReadBack) {
    const HfeCase& c = GetParam();
    ScratchDir dir;
    std::vector<u8> source;
    toolfx::WriteFile(dir / "src.imd", toolfx::BuildImd(c.plan, &source, DataUpToCylinder3));
    std::vector<std::string> make = {"make", dir / "src.imd", "-o", dir / "I.EXE"};
    make.insert(make.end(), c.extra.begin(), c.extra.end());
    toolfx::ToolRun made = Tool(dir, make);
    ASSERT_EQ(made.exit, 0) << made.err;
    toolfx::ToolRun ran = Tool(dir, {"run", dir / "I.EXE", "-o", dir / "disk.out", "--format", "HFE", "--yes"});
    ASSERT_EQ(ran.exit, 0) << ran.err;
    std::vector<u8> f = ReadFile(dir / "disk.out");

    // Header: what readers need to know the recording.
    ImageHeader ih = toolfx::HeaderOf(ReadFile(dir / "I.EXE"));
    sim::Recording rec;
    ASSERT_TRUE(sim::RecordingOf(ih.driveType == DT_8INCH ? DT_1200K : ih.driveType, ih.density, rec));
    ASSERT_GE(f.size(), 1024u);
    EXPECT_EQ(std::string(f.begin(), f.begin() + 8), "HXCPICFE");
    EXPECT_EQ(f[8], 0);
    EXPECT_EQ(f[9], c.plan.cylinders);
    EXPECT_EQ(f[10], c.plan.heads);
    EXPECT_EQ(f[11], 0) << "ISO/IBM MFM";
    EXPECT_EQ(Get16(f, 12), rec.kbps);
    EXPECT_EQ(Get16(f, 14), rec.rpm);
    EXPECT_EQ(f[16], ih.density == DENSITY_LOW ? 0 : 1) << "IBM PC DD or HD";
    EXPECT_EQ(ih.cylindersWithData, c.cylindersWithData);

    // Our reader: the same diskette, numbering, interleave and skew.
    SourceImage back;
    std::string why;
    ASSERT_TRUE(ParseHfe(f, back, why)) << why;
    EXPECT_TRUE(back.data == source);
    EXPECT_EQ(back.cylinders, c.plan.cylinders);
    EXPECT_EQ(back.heads, c.plan.heads);
    EXPECT_EQ(back.firstSector, c.plan.first);
    EXPECT_EQ(back.sectorSizeCode, c.plan.sizeCode);
    EXPECT_EQ(back.interleave, c.interleave);
    EXPECT_EQ(back.skew, c.skew);
    EXPECT_EQ(back.warnings.size(), 0u);

    // Every track cell by cell: the IBM layout with the IDs in the sector map's order turned by
    // the skew, the format gap of the program's table, gap 4b to the index.
    Header = ih;
    const int gap = FormatGap(ih.driveType == DT_8INCH ? DT_1200K : ih.driveType);
    const int n = c.plan.sectors, size = 128 << c.plan.sizeCode;
    const std::vector<int> map = InterleavedOrder(n, c.interleave, c.plan.first);
    const unsigned length = sim::TrackLength(rec);
    for (int cyl = 0; cyl < c.plan.cylinders; ++cyl)
        for (int h = 0; h < c.plan.heads; ++h) {
            SCOPED_TRACE("cylinder " + std::to_string(cyl) + " head " + std::to_string(h));
            int skew = c.skew < 0 ? -c.skew : c.skew;
            int turns = c.skew < 0 && c.plan.heads == 2 ? 2 * cyl + h : cyl;
            int start = (n - skew) * turns % n;
            ExpectedTrack e;
            e.Run(0x4E, 80);
            e.Run(0x00, 12);
            for (int k = 0; k < 3; ++k) {
                e.marks.push_back({e.bytes.size(), 2});
                e.bytes.push_back(0xC2);
            }
            e.bytes.push_back(0xFC);
            e.Run(0x4E, 50);
            for (int k = 0; k < n; ++k) {
                int id = map[(start + k) % n];
                const u8* data = back.Track(cyl, h) + (id - c.plan.first) * size;
                e.Run(0x00, 12);
                e.Field(0xFE, {static_cast<u8>(cyl), static_cast<u8>(h), static_cast<u8>(id), static_cast<u8>(c.plan.sizeCode)});
                e.Run(0x4E, 22);
                e.Run(0x00, 12);
                e.Field(0xFB, std::vector<u8>(data, data + size));
                e.Run(0x4E, gap);
            }
            ASSERT_LE(e.bytes.size(), length);
            e.Run(0x4E, length - e.bytes.size());
            std::vector<std::pair<size_t, int>> clocks;
            std::vector<u8> bytes = DecodeAligned(SideCells(f, cyl, h), clocks);
            ASSERT_EQ(bytes.size(), length);
            EXPECT_TRUE(bytes == e.bytes);
            EXPECT_TRUE(clocks == e.marks) << clocks.size() << " clock faults";
        }
    // Beyond the heads, an unformatted side: no flux at all.
    if (c.plan.heads == 1) {
        std::vector<u8> side1 = SideCells(f, 0, 1);
        EXPECT_TRUE(std::all_of(side1.begin(), side1.end(), [](u8 b) { return b == 0; }));
    }
    // make takes the HFE by its signature, whatever the file's name, and keeps the order.
    toolfx::ToolRun again = Tool(dir, {"make", dir / "disk.out", "-o", dir / "H.EXE"});
    ASSERT_EQ(again.exit, 0) << again.err;
    ImageHeader ah = toolfx::HeaderOf(ReadFile(dir / "H.EXE"));
    EXPECT_EQ(ah.interleave, c.interleave);
    EXPECT_EQ(ah.skew, c.skew);
    EXPECT_EQ(static_cast<u8>(ah.firstSectorMinus1 + 1), c.plan.first);
}

INSTANTIATE_TEST_SUITE_P(
    Geometry, HfeRoundTrip,
    ::testing::Values(
        HfeCase{"interleave_2", Shape(3, 2, 9, 2, 1, 5, {1, 6, 2, 7, 3, 8, 4, 9, 5}), {}, 2, 0, 3},
        HfeCase{"interleave_3_skew_minus_2", Shape(3, 2, 9, 2, 1, 5), {"--interleave", "3", "--skew", "-2"}, 3, -2, 3},
        HfeCase{"skew_plus_1", Shape(3, 2, 9, 2, 1, 5), {"--skew", "1"}, 1, 1, 3},
        HfeCase{"numbered_from_0", Shape(2, 2, 9, 2, 0, 5), {}, 1, 0, 2},
        HfeCase{"numbered_from_65_one_head", Shape(3, 1, 9, 2, 65, 5), {}, 1, 0, 3},
        HfeCase{"sectors_of_128", Shape(2, 2, 26, 0, 1, 5), {}, 1, 0, 2},
        HfeCase{"sectors_of_1024_high", Shape(2, 2, 10, 3, 1, 3), {}, 1, 0, 2},
        HfeCase{"sectors_of_8192_high", Shape(2, 2, 1, 6, 1, 3), {}, 1, 0, 2},
        HfeCase{"forty_cylinders_high_15", Shape(40, 2, 15, 2, 1, 3), {}, 1, 0, 40},
        HfeCase{"fewer_cylinders_with_data", Shape(5, 2, 9, 2, 1, 5), {"--cylinders-with-data", "3"}, 1, 0, 3}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Damaged files are refused by make with the place named ----------------------------------

// Where the fields of one side stand, in data bytes from the index: the start of every sector's
// record (its sync before the ID mark) and of its data.
struct SideMap {
    std::vector<size_t> record, data;
};
SideMap MapSide(const std::vector<u8>& f, int c, int h) {
    std::vector<std::pair<size_t, int>> clocks;
    std::vector<u8> bytes = DecodeAligned(SideCells(f, c, h), clocks);
    SideMap m;
    for (size_t i = 0; i + 4 <= bytes.size(); ++i) {
        if (bytes[i] != 0xA1 || bytes[i + 1] != 0xA1 || bytes[i + 2] != 0xA1) continue;
        if (bytes[i + 3] == 0xFE) m.record.push_back(i - 12);
        if (bytes[i + 3] == 0xFB) m.data.push_back(i + 4);
    }
    return m;
}

// The cell bytes of data bytes [from, to) of one side.
void SwapCells(std::vector<u8>& f, int c, int h, size_t a, size_t b, size_t n) {
    for (size_t i = 0; i < 2 * n; ++i) std::swap(f[CellOffset(f, c, h, 2 * a + i)], f[CellOffset(f, c, h, 2 * b + i)]);
}
void CopyCells(std::vector<u8>& f, int c, int h, size_t from, size_t to, size_t n) {
    for (size_t i = 0; i < 2 * n; ++i) f[CellOffset(f, c, h, 2 * to + i)] = f[CellOffset(f, c, h, 2 * from + i)];
}

TEST(Hfe, DamagedFilesAreRefusedNamingThePlace) {
    ScratchDir dir;
    toolfx::WriteFile(dir / "src.imd", toolfx::BuildImd(Shape(3, 2, 9, 2, 1, 5)));
    ASSERT_EQ(Tool(dir, {"make", dir / "src.imd", "-o", dir / "I.EXE"}).exit, 0);
    ASSERT_EQ(Tool(dir, {"run", dir / "I.EXE", "-o", dir / "good.hfe", "--yes"}).exit, 0);
    const std::vector<u8> good = ReadFile(dir / "good.hfe");
    ASSERT_EQ(Tool(dir, {"make", dir / "good.hfe", "-o", dir / "G.EXE"}).exit, 0) << "the sound file is taken";
    struct Case {
        const char* name;
        void (*spoil)(std::vector<u8>&);
        const char* why;
    } cases[] = {
        {"data_bit_flipped",
         [](std::vector<u8>& f) {  // byte 100 of the fourth sector (ID 4), a data cell
             f[CellOffset(f, 1, 1, 2 * (MapSide(f, 1, 1).data[3] + 100))] ^= 0x02;
         },
         "cylinder 1 head 1 sector 4: CRC error in the data field"},
        {"id_bit_flipped",
         [](std::vector<u8>& f) {  // the ID's sector number of the sixth sector
             f[CellOffset(f, 0, 0, 2 * (MapSide(f, 0, 0).record[5] + 12 + 4 + 2))] ^= 0x02;
         },
         "cylinder 0 head 0: CRC error in ID field 6 from the index (read as sector 134)"},
        {"two_sectors_swapped",
         [](std::vector<u8>& f) {  // IDs 2 and 5 change places: 1 5 3 4 2 6 7 8 9
             SideMap m = MapSide(f, 2, 0);
             SwapCells(f, 2, 0, m.record[1], m.record[4], m.record[2] - m.record[1]);
         },
         "HFE track at cylinder 2, head 0 has sector 5 out of the interleave 1 order of cylinder 0"},
        {"sector_twice",
         [](std::vector<u8>& f) {  // the first sector's record over the second's
             SideMap m = MapSide(f, 1, 0);
             CopyCells(f, 1, 0, m.record[0], m.record[1], m.record[1] - m.record[0]);
         },
         "cylinder 1 head 0 sector 1 is on the track twice"},
        {"id_mark_lost",
         [](std::vector<u8>& f) {  // the ID mark of sector 7 gone: its data has no sector
             size_t at = MapSide(f, 0, 1).record[6] + 12;
             for (size_t i = 0; i < 8; ++i) f[CellOffset(f, 0, 1, 2 * at + i)] = 0x55;
         },
         "HFE track at cylinder 0, head 1 lacks sector 7"},
        {"track_cut_short",
         [](std::vector<u8>& f) { f.resize(CellOffset(f, 2, 0, 3000)); },
         "HFE track cut short at cylinder 2 head 0"},
    };
    for (const Case& c : cases) {
        std::vector<u8> f = good;
        c.spoil(f);
        std::string path = dir / (std::string(c.name) + ".hfe"), exe = dir / (std::string(c.name) + ".exe");
        toolfx::WriteFile(path, f);
        toolfx::ToolRun r = Tool(dir, {"make", path, "-o", exe});
        EXPECT_NE(r.exit, 0) << c.name;
        EXPECT_EQ(r.ErrLines(), 1) << c.name << r.err;
        EXPECT_NE(r.err.find(c.why), std::string::npos) << c.name << ": " << r.err;
        EXPECT_FALSE(toolfx::Exists(exe)) << c.name;
    }
}

TEST(Hfe, ExtendedDensityIsRefusedBeforeTheRun) {
    ScratchDir dir;
    toolfx::Shell("mformat -C -f 2880 -i " + toolfx::Quote(dir / "ed.img") + " ::");
    ASSERT_EQ(Tool(dir, {"make", dir / "ed.img", "-o", dir / "E.EXE"}).exit, 0);
    toolfx::ToolRun r = Tool(dir, {"run", dir / "E.EXE", "-o", dir / "ed.Hfe", "--yes"});
    EXPECT_EQ(r.exit, 73);  // the diskette cannot be saved in the form asked for
    EXPECT_EQ(r.ErrLines(), 1) << r.err;
    EXPECT_NE(r.err.find("HFE cannot hold an extended-density"), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "") << "refused before the program ran";
    EXPECT_FALSE(toolfx::Exists(dir / "ed.Hfe"));
    toolfx::ToolRun unknown = Tool(dir, {"run", dir / "E.EXE", "--format", "dsk", "--yes"});
    EXPECT_EQ(unknown.exit, 64);
    EXPECT_NE(unknown.err.find("unknown format dsk"), std::string::npos) << unknown.err;
}

TEST(Hfe, InfoListsTheFormsWithWhatEachKeeps) {
    ScratchDir dir;
    toolfx::ToolRun r = Tool(dir, {"info", "--formats"});
    EXPECT_EQ(r.exit, 0);
    EXPECT_NE(r.out.find(".img  raw image: the data only"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(".imd  ImageDisk: the data, sector numbering and physical order"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(".hfe  HFE (HxC floppy emulator): the whole track"), std::string::npos) << r.out;
}

// ---- The virtual PC records what a format was given; tracks never formatted have no marks ----

struct FormatCall {
    u8 driveType;
    int mediaCall;  // 0 none, 18h or 17h
    u8 a, b;        // 18h: max cylinder, sectors; 17h: the type in a
    u8 density;
    sim::Recording recording;
};

TEST(Hfe, FormatRecordsDensityGapAndFillAndSaveLaysThemDown) {
    const FormatCall calls[] = {
        {4, 0x18, 79, 9, 0, {250, 300}},   // 720K diskette in a 1.44M drive
        {4, 0, 0, 0, 1, {500, 300}},       // the drive's own density when none was set
        {2, 0x17, 2, 0, 0, {300, 360}},    // 360K diskette in a 1.2M drive
        {2, 0x18, 79, 15, 1, {500, 360}},  // 1.2M
        {6, 0, 0, 0, 2, {1000, 300}},      // 2.88M: cannot be saved as HFE
    };
    for (const FormatCall& call : calls) {
        SCOPED_TRACE("drive type " + std::to_string(call.driveType) + " media call " + std::to_string(call.mediaCall));
        sim::Reset();
        sim::SetDrive(0, call.driveType);
        if (call.mediaCall == 0x18) ASSERT_EQ(0, BiosSetMediaType(0, call.a, call.b));
        if (call.mediaCall == 0x17) BiosSetDasdType(0, call.a);
        u8 table[11];
        std::memcpy(table, sim::kSystemParamBytes, 11);
        table[3] = 2, table[4] = 9, table[7] = 0x50, table[8] = 0xE5;
        FarPtr saved = SwapDisketteVector(NearToFar(table));
        u8* ids = sim::Memory() + 0x20000;
        for (int h = 0; h < 2; ++h) {
            for (int k = 0; k < 9; ++k) ids[4 * k] = 0, ids[4 * k + 1] = (u8)h, ids[4 * k + 2] = (u8)(k + 1), ids[4 * k + 3] = 2;
            ASSERT_EQ(0, BiosFormatTrack(0, 0, (u8)h, 9, FarPtr{0, 0x2000}));
        }
        SwapDisketteVector(saved);
        const sim::Track& t = sim::DisketteIn(0).At(0, 0);
        EXPECT_EQ(t.density, call.density);
        EXPECT_EQ(t.recording.kbps, call.recording.kbps);
        EXPECT_EQ(t.recording.rpm, call.recording.rpm);
        EXPECT_EQ(t.sizeCode, 2);
        EXPECT_EQ(t.gap, 0x50);
        EXPECT_EQ(t.fill, 0xE5);

        std::vector<u8> f;
        std::string why;
        bool ok = SaveHfe(0, 2, 2, f, why);
        if (call.density == 2) {
            EXPECT_FALSE(ok);
            EXPECT_NE(why.find("extended-density"), std::string::npos) << why;
            continue;
        }
        ASSERT_TRUE(ok) << why;
        std::vector<std::pair<size_t, int>> clocks;
        std::vector<u8> bytes = DecodeAligned(SideCells(f, 0, 1), clocks);
        ASSERT_EQ(bytes.size(), sim::TrackLength(call.recording));
        const size_t data = 146 + 60;  // the first sector's data
        EXPECT_EQ(bytes[data], 0xE5);
        EXPECT_EQ(bytes[data + 511], 0xE5);
        EXPECT_EQ(bytes[data + 514], 0x4E);
        EXPECT_EQ(bytes[data + 514 + 0x4F], 0x4E) << "format gap of 50h";
        EXPECT_EQ(bytes[data + 514 + 0x50], 0x00) << "then the next sector's sync";
        std::vector<u8> unformatted = SideCells(f, 1, 0);
        EXPECT_TRUE(std::all_of(unformatted.begin(), unformatted.end(), [](u8 b) { return b == 0; }))
            << "cylinder 1 was never formatted";
    }
}

}  // namespace
