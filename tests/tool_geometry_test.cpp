// tool_geometry_test.cpp — raw diskettes of every geometry a FAT boot sector, a standard size or
// --geometry gives, packed by `make` and written back byte for byte by `run`; the refusals of
// what cannot be read; the date and the comment's code page.
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>

#include <cstdlib>

#include "app_fixture.h"
#include "tool/formats/source_image.h"
#include "tool/maker/code_page.h"
#include "tool/maker/image_maker.h"
#include "tool/maker/password.h"
#include "tool_fixture.h"

namespace {

using toolfx::Quote;
using toolfx::ReadFile;
using toolfx::ScratchDir;
using toolfx::Tool;

// Files on a FAT diskette made by mformat with the given options.
void Mformat(const ScratchDir& dir, const std::string& image, const std::string& options) {
    // Both files are written into the scratch directory before mformat runs, so that mcopy has
    // something to copy. The noise and the repeated CRLF text give the diskette data of both kinds
    // beside the boot sector and FAT that mformat lays down.
    toolfx::WriteFile(dir / "DATA.BIN", toolfx::Noise(30000, 11));
    std::string text;
    for (int i = 0; i < 300; ++i) text += "Line " + std::to_string(i) + " of the notes.\r\n";
    toolfx::WriteText(dir / "NOTES.TXT", text);
    // With -C, mformat creates the image file, and the given options set the geometry written into
    // its boot sector. "::" names the root of the image given by -i.
    toolfx::Shell("mformat -C -i " + Quote(image) + " " + options + " ::");
    toolfx::Shell("mcopy -i " + Quote(image) + " " + Quote(dir / "DATA.BIN") + " " + Quote(dir / "NOTES.TXT") + " ::");
}

// A raw file without a boot sector: runs of text and noise, so that both codings are used.
void ByHand(const ScratchDir& dir, const std::string& image, size_t bytes) {
    // The file starts as seeded noise. Then each 4096-byte block whose index mod 3 is not 0 is
    // overwritten with the 25-character sentence. For example, bytes 0 to 4095 stay noise, 4096 to
    // 12287 become text, and 12288 to 16383 are noise again.
    std::vector<u8> f = toolfx::Noise(bytes, 5);
    for (size_t i = 0; i < bytes; ++i)
        if (i / 4096 % 3 != 0) f[i] = static_cast<u8>("by hand, no boot sector. "[i % 25]);
    toolfx::WriteFile(image, f);
}

// One row of the round trip. It holds how the source is built, the options given to make, the
// header fields the made file must carry, and the size of the diskette that run writes back.
struct GeometryCase {
    const char* name;
    const char* from;      // where the geometry comes from
    const char* mformat;   // mformat options, or "" for a file made by hand
    // For an mformat image, 0 keeps the image whole. The padding cases set this to the short size,
    // so written minus handBytes is the count of zeros --pad must add.
    size_t handBytes;      // size of the file by hand, or of the mformat image cut short
    // Extra command-line words appended after make's source and -o arguments.
    std::vector<std::string> extra;
    // Expected header geometry. The field first is the ID of the first sector on each track,
    // counted as the tool reports it (1 unless --first-sector gives another).
    int cylinders, heads, sectors, sectorBytes, first;
    u8 driveType, density;
    // Equals the source size unless --pad is given. With --pad it is the full size of the
    // geometry, e.g. 80*2*18*512 = 1474560.
    size_t written;        // bytes of the diskette written back
};

class GeometryRoundTrip : public ::testing::TestWithParam<GeometryCase> {};

TEST_P(GeometryRoundTrip, MadeRunAndWrittenBackByteEqual) {
    const GeometryCase& c = GetParam();
    ScratchDir dir;
    const std::string source = dir / "source.img";
    // An empty mformat string means no mformat image: the source is then a file made by hand of
    // handBytes bytes. Otherwise handBytes, when not 0, is the size the mformat image is cut to.
    if (*c.mformat) {
        Mformat(dir, source, c.mformat);
        // For pad_grub_1440K this cuts the 1474560-byte image to 1296384 bytes, leaving 178176
        // bytes for --pad to fill.
        if (c.handBytes) std::filesystem::resize_file(source, c.handBytes);  // cut short
    } else {
        ByHand(dir, source, c.handBytes);
    }
    std::vector<u8> expected = ReadFile(source);
    // For unpadded rows written equals the file size, so this changes nothing. For pad_given,
    // 700000 bytes grow to 737280, which adds 37280 zeros.
    expected.resize(c.written, 0);  // what --pad adds

    std::vector<std::string> make = {"make", source, "-o", dir / "D.EXE"};
    make.insert(make.end(), c.extra.begin(), c.extra.end());
    toolfx::ToolRun made = Tool(dir, make);
    ASSERT_EQ(made.exit, 0) << made.err;
    // Padding is recognised only by "--pad" appearing in the extra options. No other padding
    // switch counts.
    const bool padded = std::find(c.extra.begin(), c.extra.end(), "--pad") != c.extra.end();
    if (padded) {
        // A padded make must print exactly one line, and it must name the zeros it added. An
        // unpadded make must print nothing at all.
        EXPECT_EQ(made.ErrLines(), 1) << made.err;
        EXPECT_NE(made.err.find("padded with " + std::to_string(c.written - c.handBytes) + " zero bytes"),
                  std::string::npos) << made.err;
    } else {
        EXPECT_EQ(made.err, "");
    }

    ImageHeader h = toolfx::HeaderOf(ReadFile(dir / "D.EXE"));
    EXPECT_EQ(h.cylindersToFormat, c.cylinders);
    EXPECT_EQ(h.heads, c.heads);
    EXPECT_EQ(h.sectorsPerTrack, c.sectors);
    // The header stores the sector size as a shift of 128, so 512 bytes is code 2 and 1024 bytes
    // is code 3.
    EXPECT_EQ(128 << h.sectorSizeCode, c.sectorBytes);
    // The header holds the first sector ID minus one. So --first-sector 65 is stored as 64, and
    // the usual 1 is stored as 0.
    EXPECT_EQ(h.firstSectorMinus1 + 1, c.first);
    EXPECT_EQ(h.driveType, c.driveType);
    EXPECT_EQ(h.density, c.density);

    toolfx::ToolRun run = Tool(dir, {"run", dir / "D.EXE", "-o", dir / "back.img", "--yes"});
    ASSERT_EQ(run.exit, 0) << run.out << run.err;
    std::vector<u8> back = ReadFile(dir / "back.img");
    // The size is checked first, so that a wrong length is reported apart from a content mismatch.
    // The comparison then covers every byte, including any zeros added by padding.
    EXPECT_EQ(back.size(), c.written);
    EXPECT_TRUE(back == expected) << "the diskette written differs from the source";
}

// Shared empty option list for the rows that pass make nothing beyond source and output.
const std::vector<std::string> kNone;

// Each row's name becomes the test name through the lambda below, so the names must be unique and
// made only of letters, digits and underscores. Sizes follow cylinders*heads*sectors*bytes; for
// example fat_1232K_pc98 gives 77*2*8*1024 = 1261568. For each source, the drive type and density
// columns give the header values expected.
INSTANTIATE_TEST_SUITE_P(
    Raw, GeometryRoundTrip,
    ::testing::Values(
        // Standard sizes, files without a boot sector.
        GeometryCase{"std_160K", "standard size", "", 163840, kNone, 40, 1, 8, 512, 1, 1, 0, 163840},
        GeometryCase{"std_180K", "standard size", "", 184320, kNone, 40, 1, 9, 512, 1, 1, 0, 184320},
        GeometryCase{"std_320K", "standard size", "", 327680, kNone, 40, 2, 8, 512, 1, 1, 0, 327680},
        GeometryCase{"std_360K", "standard size", "", 368640, kNone, 40, 2, 9, 512, 1, 1, 0, 368640},
        GeometryCase{"std_720K", "standard size", "", 737280, kNone, 80, 2, 9, 512, 1, 3, 0, 737280},
        GeometryCase{"std_1200K", "standard size", "", 1228800, kNone, 80, 2, 15, 512, 1, 2, 1, 1228800},
        GeometryCase{"std_1440K", "standard size", "", 1474560, kNone, 80, 2, 18, 512, 1, 4, 1, 1474560},
        GeometryCase{"std_2880K", "standard size", "", 2949120, kNone, 80, 2, 36, 512, 1, 6, 2, 2949120},
        // FAT boot sectors made by mformat.
        GeometryCase{"fat_400K_525", "FAT boot sector", "-t 40 -h 2 -s 10", 0, kNone, 40, 2, 10, 512, 1, 1, 0, 409600},
        GeometryCase{"fat_360K_ss35", "FAT boot sector", "-t 80 -h 1 -s 9", 0, kNone, 80, 1, 9, 512, 1, 3, 0, 368640},
        GeometryCase{"fat_640K", "FAT boot sector", "-t 80 -h 2 -s 8", 0, kNone, 80, 2, 8, 512, 1, 3, 0, 655360},
        GeometryCase{"fat_400K_ss", "FAT boot sector", "-t 80 -h 1 -s 10", 0, kNone, 80, 1, 10, 512, 1, 3, 0, 409600},
        GeometryCase{"fat_800K", "FAT boot sector", "-t 80 -h 2 -s 10", 0, kNone, 80, 2, 10, 512, 1, 3, 0, 819200},
        GeometryCase{"fat_820K", "FAT boot sector", "-t 82 -h 2 -s 10", 0, kNone, 82, 2, 10, 512, 1, 3, 0, 839680},
        GeometryCase{"fat_1232K_pc98", "FAT boot sector", "-t 77 -h 2 -s 8 -S 3", 0, kNone, 77, 2, 8, 1024, 1, 2, 1, 1261568},
        GeometryCase{"fat_1440K", "FAT boot sector", "-f 1440", 0, kNone, 80, 2, 18, 512, 1, 4, 1, 1474560},
        GeometryCase{"fat_1680K_dmf", "FAT boot sector", "-t 80 -h 2 -s 21", 0, kNone, 80, 2, 21, 512, 1, 4, 1, 1720320},
        GeometryCase{"fat_1720K", "FAT boot sector", "-t 82 -h 2 -s 21", 0, kNone, 82, 2, 21, 512, 1, 4, 1, 1763328},
        // Geometry given outright.
        GeometryCase{"given_800K", "--geometry", "", 819200, {"--geometry", "80/2/10"}, 80, 2, 10, 512, 1, 3, 0, 819200},
        GeometryCase{"given_1024", "--geometry", "", 1261568, {"--geometry", "77/2/8/1024"}, 77, 2, 8, 1024, 1, 2, 1, 1261568},
        GeometryCase{"given_first_65", "--geometry", "", 409600, {"--geometry", "40/2/10", "--first-sector", "65"}, 40, 2, 10, 512, 65, 1, 0, 409600},
        // Short images padded.
        GeometryCase{"pad_grub_1440K", "FAT boot sector + --pad", "-f 1440", 1296384, {"--pad"}, 80, 2, 18, 512, 1, 4, 1, 1474560},
        GeometryCase{"pad_given", "--geometry + --pad", "", 700000, {"--geometry", "80/2/9", "--pad"}, 80, 2, 9, 512, 1, 3, 0, 737280}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Refused raw images: one line that says why and how to get the diskette in ---------------

struct RawRefusal {
    const char* name;
    const char* mformat;
    // For rows made by hand this is the file size. For mformat rows it is the size the image is
    // truncated or zero-extended to, with 0 keeping the image as mformat made it.
    size_t bytes;                 // by hand: the size; from mformat: cut or grown to it (0: kept)
    // Optional edit of the image bytes before they are written back, or nullptr for none.
    void (*patch)(std::vector<u8>&);
    std::vector<std::string> extra;
    // A substring that the error output must contain, not the whole message.
    const char* fault;
};

// Offset 0x1A of a FAT boot sector holds the number of heads. Setting it to 3 makes the boot
// sector claim a geometry the tool refuses.
void ThreeHeads(std::vector<u8>& f) { f[0x1A] = 3; }
// Offset 0x13 holds the 16-bit total sector count. For 80/2/10 that is 1600 (0x640): the low byte
// goes from 0x40 to 0x41 with no carry, so the count becomes 1601, which no whole number of
// cylinders holds.
void OddTotal(std::vector<u8>& f) { f[0x13] = static_cast<u8>(f[0x13] + 1); }

class RefusedRaw : public ::testing::TestWithParam<RawRefusal> {};

TEST_P(RefusedRaw, SaysWhyAndHow) {
    const RawRefusal& c = GetParam();
    ScratchDir dir;
    const std::string source = dir / "in.img";
    if (*c.mformat) {
        Mformat(dir, source, c.mformat);
        std::vector<u8> f = ReadFile(source);
        // resize zero-extends as well as truncates. In bpb_smaller_than_file the 819200-byte image
        // grows to 820200, which is more than its boot sector accounts for.
        if (c.bytes) f.resize(c.bytes, 0);
        // The patch runs after any resize, so it edits the boot sector of the final file.
        if (c.patch) c.patch(f);
        toolfx::WriteFile(source, f);
    } else {
        ByHand(dir, source, c.bytes);
    }
    std::vector<std::string> args = {"make", source, "-o", dir / "OUT.EXE"};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    toolfx::ToolRun r = Tool(dir, args);
    // Every row must fail. The expected line count then depends on whether the exit code marks a
    // usage fault.
    EXPECT_NE(r.exit, 0);
    // A usage fault adds the hint to the command's help.
    EXPECT_EQ(r.ErrLines(), r.exit == 64 ? 2 : 1) << r.err;
    EXPECT_NE(r.err.find(c.fault), std::string::npos) << r.err;
    // A refused make must leave no output file behind.
    EXPECT_FALSE(toolfx::Exists(dir / "OUT.EXE"));
}

// Worked numbers: 1474560 - 1296384 = 178176 bytes short, and 819200 - 800000 = 19200. In
// beyond_every_drive, 1658880 is exactly 90*2*18*512, so only the cylinder count is at fault. The
// 368640-byte file in first_sector_past_255 is the 360K standard size with 9 sectors, and starting
// at 250 its IDs run to 258.
INSTANTIATE_TEST_SUITE_P(
    Raw, RefusedRaw,
    ::testing::Values(
        RawRefusal{"bpb_three_heads", "-t 80 -h 2 -s 10", 0, ThreeHeads, {},
                   "its FAT boot sector gives 3 heads; give its geometry with --geometry"},
        RawRefusal{"bpb_odd_total", "-t 80 -h 2 -s 10", 0, OddTotal, {},
                   "1601 sectors in all, no whole number of cylinders"},
        RawRefusal{"bpb_smaller_than_file", "-t 80 -h 2 -s 10", 820200, nullptr, {},
                   "gives 80/2/10/512, 819200 bytes, but the file holds 820200; give its geometry"},
        RawRefusal{"short_without_pad", "-f 1440", 1296384, nullptr, {},
                   "178176 bytes shorter than the 1474560 of its FAT boot sector (80/2/18/512); --pad"},
        RawRefusal{"short_of_a_standard_size", "-f 1440", 737280, nullptr, {},
                   "737280 bytes shorter than the 1474560 of its FAT boot sector (80/2/18/512); "
                   "--pad fills the rest with zeros, or --geometry gives another geometry"},
        RawRefusal{"unknown_size_no_bpb", "", 1000000, nullptr, {},
                   "1000000 bytes is no standard size (160K, 180K, 320K, 360K, 720K, 1.2M, 1.44M, "
                   "2.88M), with no FAT boot sector and no ImageDisk or HFE signature; give its geometry "
                   "with --geometry CYL/HEADS/SECTORS[/BYTES] or convert it to an .imd"},
        RawRefusal{"given_smaller_than_file", "", 900000, nullptr, {"--geometry", "80/2/10"},
                   "--geometry 80/2/10/512 makes 819200 bytes, but the file holds 900000"},
        RawRefusal{"given_short_without_pad", "", 800000, nullptr, {"--geometry", "80/2/10"},
                   "19200 bytes shorter than the 819200 of --geometry 80/2/10/512; --pad"},
        RawRefusal{"beyond_every_drive", "", 1658880, nullptr, {"--geometry", "90/2/18"},
                   "90 cylinders are beyond the reach of every drive"},
        RawRefusal{"track_too_long", "", 80 * 2 * 48 * 512, nullptr, {"--geometry", "80/2/48"},
                   "no drive lays 48 sectors of 512 bytes on one track"},
        RawRefusal{"geometry_misspelt", "", 1474560, nullptr, {"--geometry", "80x2x18"},
                   "--geometry 80x2x18: write it as CYLINDERS/HEADS/SECTORS"},
        RawRefusal{"geometry_trailing_slash", "", 1474560, nullptr, {"--geometry", "80/2/18/"},
                   "--geometry 80/2/18/: write it as"},
        RawRefusal{"geometry_three_heads", "", 1474560, nullptr, {"--geometry", "80/3/12"},
                   "heads 1 or 2"},
        RawRefusal{"first_sector_past_255", "", 368640, nullptr, {"--first-sector", "250"},
                   "--first-sector 250: sector IDs of 9 sectors would pass 255"}),
    [](const auto& info) { return std::string(info.param.name); });

// An ImageDisk file carries its geometry; the options for raw images are refused with it.
TEST(RefusedRawOptions, NotForImageDiskFiles) {
    // A default ImdSpec builds an ImageDisk file. Each raw-image option is then tried against it
    // on its own.
    ScratchDir dir;
    toolfx::ImdSpec plan;
    toolfx::WriteFile(dir / "d.imd", toolfx::BuildImd(plan));
    // Each option list is copied into extra, so extra[0] names the option in the failure message.
    for (std::vector<std::string> extra : {std::vector<std::string>{"--geometry", "2/2/9"},
                                           std::vector<std::string>{"--first-sector", "0"},
                                           std::vector<std::string>{"--pad"}}) {
        std::vector<std::string> args = {"make", dir / "d.imd", "-o", dir / "I.EXE"};
        args.insert(args.end(), extra.begin(), extra.end());
        toolfx::ToolRun r = Tool(dir, args);
        EXPECT_NE(r.exit, 0) << extra[0];
        // The refusal must name the file and the reason, whichever raw-only option was given.
        EXPECT_NE(r.err.find("d.imd: an ImageDisk file carries its own geometry"), std::string::npos) << r.err;
    }
    // The same make without the raw options succeeds, which shows the refusals above came from the
    // options alone.
    EXPECT_EQ(Tool(dir, {"make", dir / "d.imd", "-o", dir / "I.EXE"}).exit, 0);
}

// The drive of a geometry is the smallest that reaches its cylinders and holds its track; the
// standard sizes get the drives they were made for.
TEST(ChooseDrive, SmallestDriveThatReachesAndHoldsTheTrack) {
    // The rows pin the edges of each drive as the expected values give them. With 9 sectors, 42
    // cylinders still get type 1 but 43 need type 3. With 15 sectors, 83 cylinders get type 2 but
    // 84 need type 4. Going from 21 to 22 sectors moves a track from type 4 to type 6, and 43
    // sectors or 85 cylinders are refused.
    struct Case {
        int cylinders, sectors, bytes;
        int type, density;  // 0, 0: refused
    } cases[] = {
        {40, 9, 512, 1, 0},  {42, 10, 512, 1, 0}, {43, 9, 512, 3, 0},   {80, 9, 512, 3, 0},
        {84, 10, 512, 3, 0}, {80, 11, 512, 2, 1}, {80, 15, 512, 2, 1},  {83, 15, 512, 2, 1},
        {84, 15, 512, 4, 1}, {80, 17, 512, 2, 1}, {80, 18, 512, 4, 1},  {80, 21, 512, 4, 1},
        {80, 22, 512, 6, 2}, {80, 36, 512, 6, 2}, {80, 42, 512, 6, 2},  {80, 43, 512, 0, 0},
        {85, 9, 512, 0, 0},  {40, 5, 1024, 1, 0}, {77, 8, 1024, 2, 1},  {80, 1, 8192, 2, 1},
    };
    for (const Case& c : cases) {
        int type = 0, density = 0;
        std::string why;
        // ChooseDrive returns whether a drive was found and fills type and density. It explains a
        // refusal in why, so type and density are checked only when a drive was chosen.
        bool chosen = ChooseDrive(c.cylinders, c.sectors, c.bytes, type, density, why);
        SCOPED_TRACE(std::to_string(c.cylinders) + "/" + std::to_string(c.sectors) + "/" + std::to_string(c.bytes));
        EXPECT_EQ(chosen, c.type != 0) << why;
        if (chosen) {
            EXPECT_EQ(type, c.type);
            EXPECT_EQ(density, c.density);
        }
    }
}

// ---- The date of the image -------------------------------------------------------------------

TEST(ImageDate, IsoDatesDosCanHoldAndNoOthers) {
    // Packing follows the FAT layout: time = hour<<11 | minute<<5 | second/2, and date =
    // (year-1980)<<9 | month<<5 | day. For 2024-02-29T12:34:56 that gives year field 44 and
    // seconds field 28. The range ends at 2107 because 127 is the largest 7-bit year.
    struct Case {
        const char* text;
        bool ok;
        u16 time, date;
    } cases[] = {
        {"1980-01-01T00:00:00", true, 0, 1 << 5 | 1},
        {"2107-12-31T23:59:59", true, 23 << 11 | 59 << 5 | 29, 127 << 9 | 12 << 5 | 31},
        {"2024-02-29T12:34:56", true, 12 << 11 | 34 << 5 | 28, 44 << 9 | 2 << 5 | 29},
        {"1979-12-31T23:59:59", false, 0, 0},
        {"2108-01-01T00:00:00", false, 0, 0},
        {"2023-02-29T00:00:00", false, 0, 0},
        {"2100-02-29T00:00:00", false, 0, 0},
        {"2000-02-29T00:00:00", true, 0, 20 << 9 | 2 << 5 | 29},
        {"2024-04-31T00:00:00", false, 0, 0},
        {"2024-13-01T00:00:00", false, 0, 0},
        {"2024-01-01T24:00:00", false, 0, 0},
        {"2024-01-01T00:60:00", false, 0, 0},
        {"2024-01-01 00:00:00", false, 0, 0},
        {"2024-1-1T00:00:00", false, 0, 0},
        {"2024-01-01T00:00:00Z", false, 0, 0},
    };
    for (const Case& c : cases) {
        // Both outputs start at 0xFFFF, so a parser that returns true without writing them cannot
        // pass the checks.
        u16 time = 0xFFFF, date = 0xFFFF;
        std::string why;
        EXPECT_EQ(DosDateTimeOfIso(c.text, time, date, why), c.ok) << c.text << ": " << why;
        if (c.ok) {
            EXPECT_EQ(time, c.time) << c.text;
            EXPECT_EQ(date, c.date) << c.text;
        } else {
            // Each refusal must come with a reason.
            EXPECT_FALSE(why.empty()) << c.text;
        }
    }
    std::string why;
    u16 time, date;
    EXPECT_TRUE(DosDateTimeOfEpoch("315532800", time, date, why)) << why;  // 1980-01-01 UTC
    EXPECT_EQ(date, 1 << 5 | 1);
    EXPECT_EQ(time, 0);
    // One second before the start of 1980 falls in 1979. It is refused, and the reason must name
    // that year.
    EXPECT_FALSE(DosDateTimeOfEpoch("315532799", time, date, why));
    EXPECT_NE(why.find("1979"), std::string::npos) << why;
    // Exponent notation and an empty string are refused as counts of seconds.
    EXPECT_FALSE(DosDateTimeOfEpoch("12e5", time, date, why));
    EXPECT_FALSE(DosDateTimeOfEpoch("", time, date, why));
}

// Sets an environment variable for the life of the object.
class Environment {
public:
    // The name pointer is kept, not copied. The caller's string must therefore outlive the object,
    // which the string literals used here do.
    Environment(const char* name, const char* value) : name_(name) {
        // The old value is copied into a std::string before setenv runs, since setenv may
        // overwrite the storage that getenv pointed to.
        if (const char* old = std::getenv(name)) old_ = old, had_ = true;
        setenv(name, value, 1);
    }
    // If the variable was set before, its old value is put back; otherwise it is removed, so that
    // the tests that follow see the environment unchanged.
    ~Environment() {
        if (had_) setenv(name_, old_.c_str(), 1);
        else unsetenv(name_);
    }

private:
    const char* name_;
    std::string old_;
    bool had_ = false;
};

TEST(ImageDate, SourceDateEpochMakesTwoMakesByteIdentical) {
    ScratchDir dir;
    ByHand(dir, dir / "d.img", 368640);
    // touch sets the source's modification time, and TZ is changed only for this one make, since
    // the Environment ends with the lambda. A failed ASSERT_EQ returns from the lambda only, so
    // the test goes on.
    auto makeAt = [&](const char* touched, const char* zone, const std::string& out) {
        toolfx::Shell("touch -d '" + std::string(touched) + "' " + Quote(dir / "d.img"));
        Environment tz("TZ", zone);
        toolfx::ToolRun r = Tool(dir, {"make", dir / "d.img", "-o", dir / out});
        ASSERT_EQ(r.exit, 0) << r.err;
    };
    // Without it the source's modification time is the image's date, so the files differ.
    makeAt("2001-02-03 04:05:06", "UTC", "A.EXE");
    makeAt("2011-12-13 14:15:16", "UTC", "B.EXE");
    EXPECT_FALSE(ReadFile(dir / "A.EXE") == ReadFile(dir / "B.EXE"));
    {
        Environment epoch("SOURCE_DATE_EPOCH", "1700000000");  // 2023-11-14 22:13:20 UTC
        makeAt("2001-02-03 04:05:06", "UTC", "C.EXE");
        // D differs from C in both the source's time and the zone. Equal outputs therefore show
        // that neither reaches the image's date when SOURCE_DATE_EPOCH is set.
        makeAt("2011-12-13 14:15:16", "Asia/Tokyo", "D.EXE");
    }
    std::vector<u8> c = ReadFile(dir / "C.EXE");
    EXPECT_TRUE(c == ReadFile(dir / "D.EXE")) << "two makes with SOURCE_DATE_EPOCH differ";
    ImageHeader h = toolfx::HeaderOf(c);
    // 1700000000 gives 2023-11-14 22:13:20 in UTC. The packed values are year 43, month 11, day
    // 14, and 22:13 with 20/2 = 10, which shows the zone given to the make is not used.
    EXPECT_EQ(h.creationDate, 43 << 9 | 11 << 5 | 14);
    EXPECT_EQ(h.creationTime, 22 << 11 | 13 << 5 | 10);
    // --date wins over SOURCE_DATE_EPOCH; a date DOS cannot hold is refused.
    {
        Environment epoch("SOURCE_DATE_EPOCH", "1700000000");
        ASSERT_EQ(Tool(dir, {"make", dir / "d.img", "-o", dir / "E.EXE", "--date", "1999-11-17T10:27:20"}).exit, 0);
        // 1999-11-17 packs to 19<<9 | 11<<5 | 17 = 0x2771. 10:27:20 packs to 10<<11 | 27<<5 | 10 =
        // 0x536A, so --date overrides the variable that is set around this make.
        EXPECT_EQ(toolfx::HeaderOf(ReadFile(dir / "E.EXE")).creationDate, 0x2771);
        EXPECT_EQ(toolfx::HeaderOf(ReadFile(dir / "E.EXE")).creationTime, 0x536A);
        toolfx::ToolRun early = Tool(dir, {"make", dir / "d.img", "-o", dir / "F.EXE", "--date", "1979-12-31T23:59:59"});
        EXPECT_NE(early.exit, 0);
        EXPECT_NE(early.err.find("--date 1979-12-31T23:59:59: the year 1979 is outside the 1980 to 2107"), std::string::npos) << early.err;
    }
    {
        // A value that is not a count of seconds makes make fail, and the message must quote the
        // variable.
        Environment epoch("SOURCE_DATE_EPOCH", "soon");
        toolfx::ToolRun bad = Tool(dir, {"make", dir / "d.img", "-o", dir / "G.EXE"});
        EXPECT_NE(bad.exit, 0);
        EXPECT_NE(bad.err.find("SOURCE_DATE_EPOCH=soon is no count of seconds"), std::string::npos) << bad.err;
    }
    // Neither refused make may leave its output file.
    EXPECT_FALSE(toolfx::Exists(dir / "F.EXE"));
    EXPECT_FALSE(toolfx::Exists(dir / "G.EXE"));
}

// ---- Comments in code page 437 ---------------------------------------------------------------

std::vector<u8> Bytes(const std::string& s) { return std::vector<u8>(s.begin(), s.end()); }

TEST(CodePage437, EveryCharacterOfTheHighHalfMapsToItsByte) {
    // The upper half of the code page in order, spelled out as text (FFh is the no-break space).
    const std::string high =
        "ÇüéâäàåçêëèïîìÄÅÉæÆôöòûùÿÖÜ¢£¥₧ƒáíóúñÑªº¿⌐¬½¼¡«»░▒▓│┤╡╢╖╕╣║╗╝╜╛┐"
        "└┴┬├─┼╞╟╚╔╩╦╠═╬╧╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀αßΓπΣσµτΦΘΩδ∞φε∩≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\u00A0";
    // The 128 characters are listed in byte order, starting at 80h. Character i must therefore
    // come out as byte 0x80 + i.
    std::vector<u8> out;
    std::string why;
    ASSERT_TRUE(CodePage437FromUtf8(Bytes(high), out, why)) << why;
    ASSERT_EQ(out.size(), 128u);
    // The failure message counts characters from 1 to match how people number them.
    for (int i = 0; i < 128; ++i) EXPECT_EQ(out[i], 0x80 + i) << "character " << i + 1;
    // ASCII passes as it is; a byte order mark in front is dropped.
    ASSERT_TRUE(CodePage437FromUtf8(Bytes("\xEF\xBB\xBFGr\xC3\xBC\xC3\x9F" "e\n\t~"), out, why)) << why;
    // Only the bytes after the three-byte UTF-8 byte order mark are stored. The two-byte sequences
    // become the single bytes 0x81 and 0xE1, and ASCII control and printable bytes pass as they
    // are.
    EXPECT_EQ(out, (std::vector<u8>{'G', 'r', 0x81, 0xE1, 'e', '\n', '\t', '~'}));
}

// Positions count characters from 1 and bytes from 0. In "été œuvre" the two é's take two bytes
// each, so œ is character 5 at byte offset 2+1+2+1 = 6.
TEST(CodePage437, RefusesWhatItLacksAndBrokenUtf8WithThePosition) {
    struct Case {
        std::string text;
        const char* why;
    } cases[] = {
        {"Price: 5 \xE2\x82\xAC", "U+20AC at character 10 (byte offset 9) is not in code page 437"},
        {"\xC3\xA9t\xC3\xA9 \xC5\x93uvre", "U+0153 at character 5 (byte offset 6)"},
        {"na\xEF\xBF\xBD", "U+FFFD at character 3 (byte offset 2)"},
        {"abc\xE9" "def", "invalid UTF-8 at character 4 (byte offset 3)"},           // Latin-1 é
        {"\xC3\xA9\x80", "invalid UTF-8 at character 2 (byte offset 2)"},            // stray
        {"x\xC0\xAF", "invalid UTF-8 at character 2 (byte offset 1)"},               // overlong
        {"x\xED\xA0\x80", "invalid UTF-8 at character 2 (byte offset 1)"},           // surrogate
        {"\xE2\x95", "invalid UTF-8 at character 1 (byte offset 0)"},                // cut off
        {"\xE2\x95\x94\xE2\x95", "invalid UTF-8 at character 2 (byte offset 3)"},
    };
    for (const Case& c : cases) {
        std::vector<u8> out;
        std::string why;
        // Failing inputs must be refused, and the reason must contain the expected position text.
        EXPECT_FALSE(CodePage437FromUtf8(Bytes(c.text), out, why)) << c.why;
        EXPECT_NE(why.find(c.why), std::string::npos) << why;
    }
}

TEST(CodePage437, CommentGivenOnTheCommandLineIsStoredInTheCodePage) {
    ScratchDir dir;
    ByHand(dir, dir / "d.img", 368640);
    toolfx::ToolRun r = Tool(dir, {"make", dir / "d.img", "-o", dir / "C.EXE", "--comment",
                                   "\xE2\x95\x94\xE2\x95\x90\xE2\x95\x97 Gr\xC3\xBC\xC3\x9F" "e\nzweite Zeile"});
    ASSERT_EQ(r.exit, 0) << r.err;
    // The expected stored bytes show the newline becoming a 0 byte and each non-ASCII character
    // becoming one code-page byte.
    const std::vector<u8> stored = {0xC9, 0xCD, 0xBB, ' ', 'G', 'r', 0x81, 0xE1, 'e', 0,
                                    'z', 'w', 'e', 'i', 't', 'e', ' ', 'Z', 'e', 'i', 'l', 'e'};
    ImageHeader h = toolfx::HeaderOf(ReadFile(dir / "C.EXE"));
    // Only the length and the CRC-16 of the stored comment are read back from the header. The CRC
    // is compared against the oracle's computation over the expected bytes.
    EXPECT_EQ(h.commentLength, stored.size());
    EXPECT_EQ(h.commentCrc, oracle::Crc16(stored));

    toolfx::WriteText(dir / "note", "caf\xC3\xA9 \xE2\x82\xAC\n");
    toolfx::ToolRun bad = Tool(dir, {"make", dir / "d.img", "-o", dir / "B.EXE", "--comment-file", dir / "note"});
    EXPECT_NE(bad.exit, 0);
    // In "café €" the é takes two bytes, so the euro sign is character 6 at byte offset 6. The
    // message is prefixed with the comment file's name.
    EXPECT_NE(bad.err.find("note: U+20AC at character 6 (byte offset 6) is not in code page 437"), std::string::npos) << bad.err;
    toolfx::ToolRun both = Tool(dir, {"make", dir / "d.img", "-o", dir / "B.EXE", "--comment", "x", "--comment-file", dir / "note"});
    // Giving both comment sources is a usage fault, with exit 64 and a second line for the hint.
    EXPECT_EQ(both.exit, 64);
    EXPECT_EQ(both.ErrLines(), 2);
    EXPECT_FALSE(toolfx::Exists(dir / "B.EXE"));
}

// ---- Passwords: only what a DOS keyboard types -------------------------------------------------

TEST(PasswordCharacters, PrintableAsciiOnly) {
    // Printable ASCII runs from space to tilde. The first row holds both ends, and each refused
    // row lies just outside that range or beyond ASCII.
    struct Case {
        std::string text;
        bool ok;
    } cases[] = {
        {" !~az09", true}, {"caf\xC3\xA9", false}, {"a\x7F", false}, {"a\x1B", false}, {"\xA0", false},
    };
    for (const Case& c : cases) {
        Password p;
        std::string why;
        // Set takes a pointer and a length, and reports through why when it refuses.
        EXPECT_EQ(p.Set(c.text.data(), c.text.size(), why), c.ok) << c.text << ": " << why;
    }
    // make refuses such a password for a new image, with the file named.
    ScratchDir dir;
    ByHand(dir, dir / "d.img", 368640);
    toolfx::WriteText(dir / "pw", "caf\xC3\xA9\n");
    toolfx::ToolRun r = Tool(dir, {"make", dir / "d.img", "-o", dir / "P.EXE", "--password-file", dir / "pw"});
    EXPECT_NE(r.exit, 0);
    // The message is prefixed with the password file's name, and no image is written.
    EXPECT_NE(r.err.find("pw: the password holds a character beyond printable ASCII"), std::string::npos) << r.err;
    EXPECT_FALSE(toolfx::Exists(dir / "P.EXE"));
}

TEST(PasswordCharacters, NeverFromTheCommandLine) {
    ScratchDir dir;
    ByHand(dir, dir / "d.img", 368640);
    // Both spellings of the option with a value must be refused.
    for (std::vector<std::string> extra : {std::vector<std::string>{"--password=hunter2"},
                                           std::vector<std::string>{"--password", "hunter2"}}) {
        std::vector<std::string> args = {"make", dir / "d.img", "-o", dir / "P.EXE"};
        args.insert(args.end(), extra.begin(), extra.end());
        toolfx::ToolRun r = Tool(dir, args);
        EXPECT_NE(r.exit, 0);
        EXPECT_NE(r.err.find("never taken from the command line"), std::string::npos) << r.err;
        // The refusal must not quote the value that was given.
        EXPECT_EQ(r.err.find("hunter2"), std::string::npos) << "the password is repeated: " << r.err;
        EXPECT_FALSE(toolfx::Exists(dir / "P.EXE"));
    }
}


// The tool run on a terminal of its own, each prompt answered with a line; all the terminal
// showed, and the exit code.
struct TerminalRun {
    // Stays -1 when the fork fails, or when the child does not end through a normal exit.
    int exit = -1;
    std::string screen;
};
TerminalRun ToolOnTerminal(const std::vector<std::string>& args, const std::vector<std::string>& answers) {
    // argv[0] is the tool's path. The other pointers point into args, which lives until execv, and
    // execv does not modify them.
    std::vector<char*> argv = {const_cast<char*>(SELFDISK_TOOL)};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    int master = -1;
    // forkpty runs the child with a new pseudo-terminal as its controlling terminal and standard
    // streams. master is the parent's end, used to read the screen and type answers.
    pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    if (pid == 0) {
        execv(SELFDISK_TOOL, argv.data());
        // If execv fails, the child leaves with 127 through _exit, so none of the parent's copied
        // test state is flushed or torn down.
        _exit(127);
    }
    TerminalRun r;
    if (pid < 0) return r;
    // Prompts are answered strictly in this order, and at most one answer is sent for each.
    const char* prompts[] = {"Password: ", "Again: "};
    size_t answered = 0;
    for (;;) {
        pollfd p{master, POLLIN, 0};
        if (poll(&p, 1, 10000) <= 0) break;  // a tool that hangs fails the test, not the suite
        char buffer[256];
        ssize_t n = read(master, buffer, sizeof buffer);
        // A read of zero or less ends the loop. This happens once the child has closed its side of
        // the terminal.
        if (n <= 0) break;
        r.screen.append(buffer, static_cast<size_t>(n));
        // An answer is written only when the screen so far ends with the next expected prompt.
        // Each line is then typed after the tool asks for it. The bound of 2 keeps the index
        // inside prompts.
        if (answered < answers.size() && answered < 2 &&
            r.screen.size() >= std::strlen(prompts[answered]) &&
            r.screen.compare(r.screen.size() - std::strlen(prompts[answered]), std::string::npos,
                             prompts[answered]) == 0) {
            std::string line = answers[answered++] + "\n";
            ssize_t written = write(master, line.data(), line.size());
            (void)written;
        }
    }
    // The master is closed before waiting, so a child still blocked on the terminal is not left
    // waiting forever.
    close(master);
    int status = 0;
    // An exit through a signal leaves exit at -1, which no case treats as success.
    if (waitpid(pid, &status, 0) == pid && WIFEXITED(status)) r.exit = WEXITSTATUS(status);
    return r;
}

TEST(PasswordPrompt, AsksTwiceWithoutEchoOnTheTerminal) {
    ScratchDir dir;
    ByHand(dir, dir / "d.img", 368640);
    struct Case {
        const char* name;
        std::vector<std::string> answers;
        bool made;
        const char* fault;
    } cases[] = {
        {"same_twice", {"Open Sesame", "Open Sesame"}, true, ""},
        {"differ", {"Open Sesame", "Open Sesamy"}, false, "the two passwords typed differ"},
        {"not_typeable", {"s\xC3\xA9same", "s\xC3\xA9same"}, false, "beyond printable ASCII"},
        {"empty", {"", ""}, false, "the password is empty"},
    };
    // Each case writes to its own output file, named after the case, so one case's file cannot
    // satisfy another case's check.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string out = dir / (std::string(c.name) + ".EXE");
        TerminalRun r = ToolOnTerminal({"make", dir / "d.img", "-o", out, "--password"}, c.answers);
        EXPECT_NE(r.screen.find("Password: "), std::string::npos) << r.screen;
        EXPECT_NE(r.screen.find("Again: "), std::string::npos) << r.screen;
        // No part of the typed password may show on the terminal, which shows that input was not
        // echoed.
        EXPECT_EQ(r.screen.find("Sesam"), std::string::npos) << "echoed: " << r.screen;
        EXPECT_EQ(r.exit == 0, c.made) << r.screen;
        EXPECT_EQ(toolfx::Exists(out), c.made);
        // A refused password must be explained on the terminal, and no output file may exist.
        if (!c.made) EXPECT_NE(r.screen.find(c.fault), std::string::npos) << r.screen;
        if (c.made) {
            ImageHeader h = toolfx::HeaderOf(ReadFile(out));
            // The expected CRC and hash are computed over "OPEN SESAME" in capitals, so the stored
            // values come from the upper-cased password.
            EXPECT_EQ(h.passwordCrc, oracle::Crc16("OPEN SESAME"));
            EXPECT_EQ(h.passwordHash, oracle::ForwardHash("OPEN SESAME"));
        }
    }
}

}  // namespace
