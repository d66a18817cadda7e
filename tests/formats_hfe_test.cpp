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

TEST(Hfe, FloptoolReadsStandardDiskettesBackToTheSource) {
    if (std::system("command -v floptool >/dev/null 2>&1") != 0) {
        if (std::getenv("SELFDISK_CI")) FAIL() << "floptool (Debian package mame-tools) is missing";
        GTEST_SKIP() << "floptool (Debian package mame-tools) is missing: the outside check of HFE did not run";
    }
    for (int kilobytes : {720, 1200, 1440}) {
        ScratchDir dir;
        std::string k = std::to_string(kilobytes);
        toolfx::MakeMtoolsDiskette(dir, dir / "disk.img", kilobytes);
        ASSERT_EQ(Tool(dir, {"make", dir / "disk.img", "-o", dir / "D.EXE"}).exit, 0) << k;
        toolfx::ToolRun r = Tool(dir, {"run", dir / "D.EXE", "-o", dir / "disk.HFE", "--yes"});
        ASSERT_EQ(r.exit, 0) << k << r.err;
        toolfx::Shell("floptool flopconvert hfe pc " + toolfx::Quote(dir / "disk.HFE") + " " +
                      toolfx::Quote(dir / "back.img"));
        EXPECT_TRUE(ReadFile(dir / "back.img") == ReadFile(dir / "disk.img")) << k;
    }
}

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

}  // namespace
