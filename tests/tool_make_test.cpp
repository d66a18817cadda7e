// tool_make_test.cpp — `selfdisk make` and `selfdisk info` end to end: every image made is
// accepted by info and decodes, with the carrier's own reader, to the source byte for byte.
#include <algorithm>

#include "app_fixture.h"
#include "tool_fixture.h"
#include "tool/maker/image_maker.h"

namespace {

using toolfx::ReadFile;
using toolfx::ScratchDir;
using toolfx::Tool;

struct RawCase {
    const char* name;
    int kilobytes;
    const char* coding;
    u8 driveType, density, sectors, heads, cylinders;
};

class RawRoundTrip : public ::testing::TestWithParam<RawCase> {};

// Makes an mtools diskette of the row's size and builds an image with the row's coding. It then
// checks, in order, that the carrier leads the file, that the header carries the expected
// geometry, that info calls it sound, and that decoding gives back the raw file.
TEST_P(RawRoundTrip, InfoAcceptsAndTracksEqualTheSource) {
    const RawCase& c = GetParam();
    ScratchDir dir;
    toolfx::MakeMtoolsDiskette(dir, dir / "disk.img", c.kilobytes);
    toolfx::ToolRun made = Tool(dir, {"make", dir / "disk.img", "-o", dir / "DISK.EXE", "--coding", c.coding});
    ASSERT_EQ(made.exit, 0) << made.err;

    std::vector<u8> file = ReadFile(dir / "DISK.EXE");
    std::vector<u8> carrier = ReadFile(SELFDISK_EXE);
    // Must hold before std::equal below, which reads carrier.size() bytes from the start of file
    // without checking file's length.
    ASSERT_GT(file.size(), carrier.size());
    EXPECT_TRUE(std::equal(carrier.begin(), carrier.end(), file.begin())) << "the carrier comes first";
    ImageHeader h = toolfx::HeaderOf(file);
    EXPECT_EQ(h.driveType, c.driveType);
    EXPECT_EQ(h.density, c.density);
    EXPECT_EQ(h.sectorsPerTrack, c.sectors);
    EXPECT_EQ(h.heads, c.heads);
    EXPECT_EQ(h.cylindersToFormat, c.cylinders);
    EXPECT_EQ(h.cylindersWithData, c.cylinders);
    // Every row uses 512-byte sectors, so the track length is sectors × 512: for example 18 × 512
    // = 9216 for the 1.44M rows and 36 × 512 = 18432 for the 2.88M row.
    EXPECT_EQ(h.trackBytes, c.sectors * 512);
    // The stored value is one less than the first sector number, so 0 means sectors numbered from
    // 1; ImdRoundTrip checks firstSectorMinus1 + 1 against its plan.
    EXPECT_EQ(h.firstSectorMinus1, 0);
    EXPECT_EQ(h.interleave, 1);
    // No --password-file was given, so no password CRC is stored.
    EXPECT_EQ(h.passwordCrc, 0);

    toolfx::ToolRun info = Tool(dir, {"info", dir / "DISK.EXE"});
    EXPECT_EQ(info.exit, 0) << info.out << info.err;
    // find matches the text exactly, so the run of spaces after "result:" is part of what is
    // checked.
    EXPECT_NE(info.out.find("result:      sound"), std::string::npos) << info.out;

    // A stream key of 0 is used because the image has no password. A failed value of -1 means no
    // track failed; otherwise it is a track index, as NamesTheDamagedTrack uses it.
    toolfx::Decoding d = toolfx::DecodeWithCarrier(dir / "DISK.EXE", 0);
    ASSERT_TRUE(d.header);
    ASSERT_EQ(d.failed, -1);
    // The decoded tracks, concatenated, must equal the raw source file byte for byte, so a raw
    // image is one stream of tracks with nothing between them.
    EXPECT_TRUE(d.tracks == ReadFile(dir / "disk.img"));
}

// Each row gives a size in KiB and the geometry make must infer from it. For example, 160 KiB is
// 40 cylinders × 1 head × 8 sectors × 512 = 163840 bytes. The last lambda names each test after
// the row.
INSTANTIATE_TEST_SUITE_P(
    Mtools, RawRoundTrip,
    ::testing::Values(RawCase{"f1440_auto", 1440, "auto", 4, 1, 18, 2, 80},
                      RawCase{"f1440_lzhuf", 1440, "lzhuf", 4, 1, 18, 2, 80},
                      RawCase{"f1440_rle", 1440, "rle", 4, 1, 18, 2, 80},
                      RawCase{"f720", 720, "auto", 3, 0, 9, 2, 80},
                      RawCase{"f160", 160, "auto", 1, 0, 8, 1, 40},
                      RawCase{"f2880", 2880, "lzhuf", 6, 2, 36, 2, 80}),
    [](const auto& info) { return std::string(info.param.name); });

// Builds three images of one 720K diskette, with rle, with lzhuf, and with the default coding,
// then compares info's per-track counts and the file sizes.
TEST(ToolMake, CodingNamesTheRecordKinds) {
    ScratchDir dir;
    toolfx::MakeMtoolsDiskette(dir, dir / "disk.img", 720);
    ASSERT_EQ(Tool(dir, {"make", dir / "disk.img", "-o", dir / "R.EXE", "--coding", "rle"}).exit, 0);
    ASSERT_EQ(Tool(dir, {"make", dir / "disk.img", "-o", dir / "L.EXE", "--coding", "lzhuf"}).exit, 0);
    ASSERT_EQ(Tool(dir, {"make", dir / "disk.img", "-o", dir / "A.EXE"}).exit, 0);
    // info's summary: "tracks: ... each: N LZHUF, M run-length".
    auto lzhufTracks = [&](const std::string& exe) {
        // Searches for "each: " only after "tracks:". If "tracks:" is missing, find starts at
        // npos, fails as well, and the lambda returns -1. The +6 skips the six characters of
        // "each: " before atoi reads the count.
        std::string out = Tool(dir, {"info", dir / exe}).out;
        size_t at = out.find("tracks:");
        at = out.find("each: ", at);
        return at == std::string::npos ? -1 : std::atoi(out.c_str() + at + 6);
    };
    // With --coding rle no track is LZHUF coded.
    EXPECT_EQ(lzhufTracks("R.EXE"), 0);
    // With --coding lzhuf only a track whose LZHUF block would exceed the record limit (the
    // random binary) is run-length coded; auto also prefers run-length where it is smaller.
    int lzhuf = lzhufTracks("L.EXE"), automatic = lzhufTracks("A.EXE");
    // The 720K diskette has 80 × 2 = 160 tracks. Counts from 151 to 159 mean at least one track,
    // and at most nine, fell back to run-length.
    EXPECT_GT(lzhuf, 150);
    EXPECT_LT(lzhuf, 160);
    // The default coding must take run-length for strictly more tracks than --coding lzhuf does.
    EXPECT_LT(automatic, lzhuf);
    // Auto takes the smaller record per track, so it is never larger than either.
    size_t a = ReadFile(dir / "A.EXE").size(), r = ReadFile(dir / "R.EXE").size(),
           l = ReadFile(dir / "L.EXE").size();
    EXPECT_LE(a, r);
    EXPECT_LE(a, l);
}

TEST(ToolMake, PasswordProtectsTheStreamAndTheComment) {
    ScratchDir dir;
    toolfx::MakeMtoolsDiskette(dir, dir / "disk.img", 1440);
    // The password is written in mixed case with a CR LF line end. The wrong one differs from its
    // upper-cased form in the digit alone.
    toolfx::WriteText(dir / "pw", "Secret7\r\n");
    toolfx::WriteText(dir / "wrong", "SECRET8\n");
    toolfx::WriteText(dir / "note", "first line\nsecond line\n");
    ASSERT_EQ(Tool(dir, {"make", dir / "disk.img", "-o", dir / "P.EXE", "--password-file", dir / "pw",
                         "--comment-file", dir / "note"}).exit, 0);
    std::vector<u8> file = ReadFile(dir / "P.EXE");
    ImageHeader h = toolfx::HeaderOf(file);
    // Stored upper-cased, as the program's line input delivers it.
    EXPECT_EQ(h.passwordCrc, oracle::Crc16("SECRET7"));
    EXPECT_EQ(h.passwordHash, oracle::ForwardHash("SECRET7"));
    // std::end minus one leaves out the string literal's terminating NUL, so the search is for the
    // ten visible characters only.
    EXPECT_EQ(std::search(file.begin(), file.end(), std::begin("first line") , std::end("first line") - 1), file.end())
        << "the comment is stored enciphered";

    // With no password, info exits 2 and writes one line to standard error, yet still lists the
    // comment, each line indented by four spaces.
    toolfx::ToolRun none = Tool(dir, {"info", dir / "P.EXE"});
    EXPECT_EQ(none.exit, 2);
    EXPECT_EQ(none.ErrLines(), 1) << none.err;
    EXPECT_NE(none.out.find("    second line"), std::string::npos) << "comment shown without the password";
    // A wrong password gets the same exit 2 as none at all; only the right one gives 0.
    EXPECT_EQ(Tool(dir, {"info", dir / "P.EXE", "--password-file", dir / "wrong"}).exit, 2);
    toolfx::ToolRun right = Tool(dir, {"info", dir / "P.EXE", "--password-file", dir / "pw"});
    EXPECT_EQ(right.exit, 0) << right.err;

    // The key is derived from the upper-cased text, as stored in the header. The key of the wrong
    // password must make at least one track fail.
    toolfx::Decoding d = toolfx::DecodeWithCarrier(dir / "P.EXE", oracle::StreamKey("SECRET7"));
    ASSERT_EQ(d.failed, -1);
    EXPECT_TRUE(d.tracks == ReadFile(dir / "disk.img"));
    EXPECT_NE(toolfx::DecodeWithCarrier(dir / "P.EXE", oracle::StreamKey("SECRET8")).failed, -1);
}

TEST(ToolMake, CommentLinesAndDateReachTheHeader) {
    ScratchDir dir;
    toolfx::MakeMtoolsDiskette(dir, dir / "disk.img", 720);
    // CR LF line ends and no final newline: each line end is stored as a single 0 byte, giving
    // "one", 0, 0, "three", 10 bytes in all.
    toolfx::WriteText(dir / "note", "one\r\n\r\nthree");
    // Sets the source's modification time, which make takes as the creation date and time of the
    // header.
    toolfx::Shell("touch -d '2001-02-03 04:05:06' " + toolfx::Quote(dir / "disk.img"));
    ASSERT_EQ(Tool(dir, {"make", dir / "disk.img", "-o", dir / "C.EXE", "--comment-file", dir / "note"}).exit, 0);
    std::vector<u8> file = ReadFile(dir / "C.EXE");
    ImageHeader h = toolfx::HeaderOf(file);
    const std::vector<u8> stored = {'o', 'n', 'e', 0, 0, 't', 'h', 'r', 'e', 'e'};
    EXPECT_EQ(h.commentLength, stored.size());
    EXPECT_EQ(h.commentCrc, oracle::Crc16(stored));
    // DOS packing: (2001 − 1980) = 21 in the year bits, month 2, day 3. The time below stores
    // seconds in two-second units, so 6 s becomes 3.
    EXPECT_EQ(h.creationDate, (21 << 9) | (2 << 5) | 3);
    EXPECT_EQ(h.creationTime, (4 << 11) | (5 << 5) | 3);
    toolfx::ToolRun info = Tool(dir, {"info", dir / "C.EXE"});
    // info prints every comment line indented by four spaces; the empty middle line becomes four
    // spaces alone.
    EXPECT_NE(info.out.find("    one\n    \n    three\n"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("Feb 3, 2001  04:05:06"), std::string::npos) << info.out;
}

// ---- ImageDisk sources of unusual geometry ----------------------------------------------------

struct ImdCase {
    // One ImageDisk source shape and what make must put in the header for it.
    const char* name;
    toolfx::ImdSpec plan;
    std::vector<std::string> extra;  // more make options
    // The interleave, skew and cylinders with data that the header must end up holding.
    u8 interleave;
    i8 skew;
    u8 cylindersWithData;
};

// Sector contents for the "fewer_cylinders_with_data" row. From cylinder 3 on, every byte is the
// constant 0xF6; earlier bytes vary with c, id and i. The second parameter is ignored. This lets
// cylinders 3 and 4 be left out without the data-loss warning that
// CylindersWithDataThatDropDataWarn expects.
u8 TrailingFill(int c, int, int id, int i) { return c >= 3 ? 0xF6 : static_cast<u8>(c + id + i); }

class ImdRoundTrip : public ::testing::TestWithParam<ImdCase> {};

// Builds the source and keeps its tracks in tracks, then makes an image with the row's extra
// options. It checks every geometry field in the header, runs info, and decodes.
TEST_P(ImdRoundTrip, GeometryIsKeptAndTracksDecode) {
    const ImdCase& c = GetParam();
    ScratchDir dir;
    std::vector<u8> tracks;
    // Only this row swaps in TrailingFill; every other row uses the fixture's default content.
    const bool trailing = std::string(c.name) == "fewer_cylinders_with_data";
    toolfx::WriteFile(dir / "src.imd", toolfx::BuildImd(c.plan, &tracks, trailing ? TrailingFill : toolfx::ImdContent));
    std::vector<std::string> args = {"make", dir / "src.imd", "-o", dir / "I.EXE"};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    toolfx::ToolRun made = Tool(dir, args);
    ASSERT_EQ(made.exit, 0) << made.err;
    EXPECT_EQ(made.err, "") << "no warning when only unused tracks are left out";

    ImageHeader h = toolfx::HeaderOf(ReadFile(dir / "I.EXE"));
    EXPECT_EQ(h.heads, c.plan.heads);
    EXPECT_EQ(h.sectorsPerTrack, c.plan.sectors);
    EXPECT_EQ(h.sectorSizeCode, c.plan.sizeCode);
    // Track length is sectors × (128 << sizeCode): 26 × 128 = 3328 for sectors_of_128, 10 × 1024 =
    // 10240 for sectors_of_1024.
    EXPECT_EQ(h.trackBytes, c.plan.sectors * (128 << c.plan.sizeCode));
    EXPECT_EQ(h.firstSectorMinus1 + 1, c.plan.first);
    EXPECT_EQ(h.cylindersToFormat, c.plan.cylinders);
    EXPECT_EQ(h.cylindersWithData, c.cylindersWithData);
    EXPECT_EQ(h.interleave, c.interleave);
    EXPECT_EQ(h.skew, c.skew);
    // Only ImageDisk mode 3 yields density 1; modes 5 and 3 are the only ones used here.
    EXPECT_EQ(h.density, c.plan.mode == 3 ? 1 : 0);

    EXPECT_EQ(Tool(dir, {"info", dir / "I.EXE"}).exit, 0);
    toolfx::Decoding d = toolfx::DecodeWithCarrier(dir / "I.EXE", 0);
    ASSERT_EQ(d.failed, -1);
    // Only the kept cylinders are compared. For fewer_cylinders_with_data that is 3 × 2 × (9 ×
    // 512) = 27648 bytes; the two cylinders built after them are cut off.
    tracks.resize(static_cast<size_t>(c.cylindersWithData) * c.plan.heads * h.trackBytes);
    EXPECT_TRUE(d.tracks == tracks);
}

// Fills an ImdSpec from positional values. An empty order and a skew of 0 are passed through when
// not given.
toolfx::ImdSpec ImdShape(int cylinders, int heads, int sectors, int sizeCode, int first, int mode,
                     std::vector<int> order = {}, int skew = 0) {
    toolfx::ImdSpec s;
    s.cylinders = cylinders, s.heads = heads, s.sectors = sectors, s.sizeCode = sizeCode;
    s.first = first, s.mode = mode, s.order = order, s.skew = skew;
    return s;
}

// In interleave_2 the order 1, 6, 2, 7, … puts consecutive sector numbers two slots apart, so make
// must infer interleave 2. In interleave_and_skew_given the options override what make would
// infer.
INSTANTIATE_TEST_SUITE_P(
    Geometry, ImdRoundTrip,
    ::testing::Values(
        ImdCase{"one_head", ImdShape(3, 1, 9, 2, 1, 5), {}, 1, 0, 3},
        ImdCase{"sectors_of_128", ImdShape(2, 2, 26, 0, 1, 5), {}, 1, 0, 2},
        ImdCase{"sectors_of_1024", ImdShape(2, 2, 10, 3, 1, 3), {}, 1, 0, 2},
        ImdCase{"numbered_from_65", ImdShape(2, 2, 9, 2, 65, 5), {}, 1, 0, 2},
        ImdCase{"interleave_2", ImdShape(2, 2, 9, 2, 1, 5, {1, 6, 2, 7, 3, 8, 4, 9, 5}), {}, 2, 0, 2},
        // Cylinder c starts its list with the sector at map slot (n - c) mod n: skew 1 is found.
        ImdCase{"skew_1_per_cylinder", ImdShape(3, 2, 9, 2, 1, 5, {}, 1), {}, 1, 1, 3},
        ImdCase{"interleave_and_skew_given", ImdShape(2, 2, 9, 2, 1, 5), {"--interleave", "3", "--skew", "-2"}, 3, -2, 2},
        ImdCase{"fewer_cylinders_with_data", ImdShape(5, 2, 9, 2, 1, 5), {"--cylinders-with-data", "3"}, 1, 0, 3}),
    [](const auto& info) { return std::string(info.param.name); });

// Four cylinders of default content cut to two: the first lost track is named in a warning, yet
// make still succeeds and stores 2.
TEST(ToolMake, CylindersWithDataThatDropDataWarn) {
    ScratchDir dir;
    toolfx::WriteFile(dir / "src.imd", toolfx::BuildImd(ImdShape(4, 2, 9, 2, 1, 5)));
    toolfx::ToolRun made = Tool(dir, {"make", dir / "src.imd", "-o", dir / "W.EXE", "--cylinders-with-data", "2"});
    EXPECT_EQ(made.exit, 0);
    EXPECT_NE(made.err.find("warning: cylinder 2 head 0 holds data that is lost"), std::string::npos) << made.err;
    EXPECT_EQ(toolfx::HeaderOf(ReadFile(dir / "W.EXE")).cylindersWithData, 2);
}

// ---- Refused input: one line on stderr, non-zero exit, nothing written -----------------------

struct BadCase {
    // One make invocation that must be refused, and the single fault line expected.
    const char* name;
    std::string (*prepare)(const ScratchDir&);  // writes the inputs, returns the source path
    // Extra arguments. Those starting with '@' are replaced by that file in the scratch folder.
    std::vector<std::string> extra;
    const char* fault;                         // part of the one line
    int exit;                                  // sysexits: 64 usage (the line and a hint),
                                               // 65 data, 66 cannot open, 74 cannot read
};

// 1000 bytes is no diskette size, so make cannot infer a geometry.
std::string SmallFile(const ScratchDir& d) {
    toolfx::WriteFile(d / "odd.img", std::vector<u8>(1000, 0));
    return d / "odd.img";
}
// Returns a path in the scratch folder where nothing is created.
std::string Missing(const ScratchDir& d) { return d / "nothing-here.img"; }
std::string Folder(const ScratchDir& d) {
    std::filesystem::create_directory(d / "folder.img");
    return d / "folder.img";
}
// A 360K source plus every password and comment file the '@' arguments refer to. ctrl.pw holds a
// tab, long.pw 20 characters, long.txt 1100 bytes.
std::string Good(const ScratchDir& d) {
    toolfx::WriteFile(d / "good.img", std::vector<u8>(368640, 0xF6));
    toolfx::WriteFile(d / "ctrl.pw", {'A', 0x09, 'B', '\n'});
    toolfx::WriteText(d / "empty.pw", "\n");
    toolfx::WriteText(d / "long.pw", "ABCDEFGHIJKLMNOPQRST\n");
    toolfx::WriteText(d / "long.txt", std::string(1100, 'x'));
    return d / "good.img";
}
// 1474560 bytes is 1440 × 1024, inferred as a 1.44M diskette.
std::string Raw1440(const ScratchDir& d) {
    toolfx::WriteFile(d / "hd.img", std::vector<u8>(1474560, 0xF6));
    return d / "hd.img";
}
// Raw: the ImageDisk reader refuses a track over one turn before the maker sees it.
std::string Raw23(const ScratchDir& d) {
    // 2 cylinders × 2 heads × 23 sectors × 512 = 47104 bytes, matching the --geometry 2/2/23 its
    // case passes.
    toolfx::WriteFile(d / "s23.img", std::vector<u8>(2 * 2 * 23 * 512, 0xF6));
    return d / "s23.img";
}
std::string MixedImd(const ScratchDir& d) {
    toolfx::ImdSpec s = ImdShape(2, 1, 9, 2, 1, 5);
    std::vector<u8> f = toolfx::BuildImd(s);
    // A second diskette's track with 8 sectors appended: geometry changes between tracks.
    toolfx::ImdSpec other = ImdShape(1, 1, 8, 2, 1, 5);
    std::vector<u8> g = toolfx::BuildImd(other);
    // Finds the 0x1A that ends the ImageDisk comment; the byte after it begins the first track
    // record.
    auto body = std::find(g.begin(), g.end(), 0x1A) + 1;
    std::vector<u8> track(body, g.end());
    // Cylinder 2 follows the first file's cylinders 0 and 1, so the record is the next track
    // rather than a repeat, and only its sector count differs.
    track[1] = 2;  // cylinder 2
    f.insert(f.end(), track.begin(), track.end());
    toolfx::WriteFile(d / "mixed.imd", f);
    return d / "mixed.imd";
}
std::string CutImd(const ScratchDir& d) {
    std::vector<u8> f = toolfx::BuildImd(ImdShape(2, 2, 9, 2, 1, 5));
    // Dropping the last 100 bytes leaves the final track record short.
    f.resize(f.size() - 100);
    toolfx::WriteFile(d / "cut.imd", f);
    return d / "cut.imd";
}
std::string FmImd(const ScratchDir& d) {
    // Mode 2 here, where the rows that make accepts use 5 or 3; make refuses it as recorded in FM.
    toolfx::WriteFile(d / "fm.imd", toolfx::BuildImd(ImdShape(2, 1, 9, 2, 1, 2)));
    return d / "fm.imd";
}

class RefusedMake : public ::testing::TestWithParam<BadCase> {};

// Prepares the inputs, runs make to OUT.EXE, and checks the exit, the line count and the fault
// text. Neither OUT.EXE nor any file containing that name may be left behind.
TEST_P(RefusedMake, OneLineNonZeroNoOutput) {
    const BadCase& c = GetParam();
    ScratchDir dir;
    std::string source = c.prepare(dir);
    std::vector<std::string> args = {"make", source, "-o", dir / "OUT.EXE"};
    // a is taken by value, so a[0] and substr work on a copy; a leading '@' names a file in the
    // scratch folder.
    for (std::string a : c.extra) args.push_back(a[0] == '@' ? dir / a.substr(1) : a);
    toolfx::ToolRun r = Tool(dir, args);
    EXPECT_EQ(r.exit, c.exit) << r.err;
    // Usage errors (64) add a second line, the hint; every other refusal is one line.
    EXPECT_EQ(r.ErrLines(), c.exit == 64 ? 2 : 1) << r.err;
    EXPECT_NE(r.err.find(c.fault), std::string::npos) << r.err;
    EXPECT_FALSE(toolfx::Exists(dir / "OUT.EXE"));
    for (const std::string& f : dir.Files()) EXPECT_EQ(f.find("OUT.EXE"), std::string::npos) << f;
}

// The fit checks add a 146-byte track overhead to 62 + size + gap 10 per sector. For 18 sectors at
// low density that is 146 + 18 × 584 = 10658, over the 6250 one turn holds. For 23 at high density
// it is 146 + 23 × 584 = 13578, over 12500.
INSTANTIATE_TEST_SUITE_P(
    Input, RefusedMake,
    ::testing::Values(
        BadCase{"unknown_size", SmallFile, {}, "odd.img: not a diskette image: 1000 bytes", 65},
        BadCase{"missing_file", Missing, {}, "nothing-here.img: No such file", 66},
        BadCase{"not_regular_file", Folder, {}, "folder.img: is a directory, not a regular file", 66},
        BadCase{"geometry_changes", MixedImd, {}, "mixed.imd: ImageDisk", 65},
        BadCase{"imd_cut_off", CutImd, {}, "cut.imd: ImageDisk file cut off", 65},
        BadCase{"fm_recording", FmImd, {}, "fm.imd: ImageDisk diskette recorded in FM", 65},
        BadCase{"control_character_password", Good, {"--password-file", "@ctrl.pw"}, "ctrl.pw: the password holds a control character", 65},
        BadCase{"empty_password", Good, {"--password-file", "@empty.pw"}, "empty.pw: the password is empty", 65},
        BadCase{"password_of_20", Good, {"--password-file", "@long.pw"}, "long.pw: the password is longer than 19", 65},
        BadCase{"comment_too_long", Good, {"--comment-file", "@long.txt"}, "long.txt: comment of 1100 bytes", 65},
        BadCase{"interleave_too_large", Good, {"--interleave", "10"}, "interleave 10 exceeds", 65},
        BadCase{"more_cylinders_with_data", Good, {"--cylinders-with-data", "41"}, "cylinders with data 41 exceeds", 65},
        BadCase{"unknown_type", Good, {"--type", "100K"}, "unknown drive type 100K", 64},
        BadCase{"low_density_1440", Raw1440, {"--density", "low"},
                "18 sectors of 512 bytes do not fit a track of a 1.44M 3.5\" drive at low density: 146 + 18 x (62 + 512 + gap 10) = 10658 bytes, one turn holds 6250", 65},
        BadCase{"23_sectors_high", Raw23, {"--geometry", "2/2/23", "--type", "1.44M", "--density", "high"},
                "23 sectors of 512 bytes do not fit a track of a 1.44M 3.5\" drive at high density: 146 + 23 x (62 + 512 + gap 10) = 13578 bytes, one turn holds 12500", 65},
        BadCase{"360K_drive_for_1440", Raw1440, {"--type", "360K"}, "a 360K 5.25\" drive cannot record high density", 65},
        BadCase{"360K_drive_for_720K_low", Raw1440, {"--type", "360K", "--density", "low"}, "80 cylinders do not fit a 360K 5.25\" drive, whose head reaches 42", 65},
        BadCase{"extended_360K", Good, {"--density", "extended"}, "a 360K 5.25\" drive cannot record extended density", 65},
        BadCase{"password_on_command_line", Good, {"--password", "X"}, "never taken from the command line", 64}),
    [](const auto& info) { return std::string(info.param.name); });

// Without --force an existing output is refused and left as it was; with --force it is replaced by
// a decodable image.
TEST(ToolMake, NeverOverwritesWithoutForce) {
    ScratchDir dir;
    toolfx::WriteFile(dir / "d.img", std::vector<u8>(368640, 0x41));
    toolfx::WriteText(dir / "OUT.EXE", "keep me");
    toolfx::ToolRun r = Tool(dir, {"make", dir / "d.img", "-o", dir / "OUT.EXE"});
    EXPECT_NE(r.exit, 0);
    EXPECT_EQ(r.ErrLines(), 1);
    EXPECT_EQ(toolfx::Slurp(dir / "OUT.EXE"), "keep me");
    EXPECT_EQ(Tool(dir, {"make", dir / "d.img", "-o", dir / "OUT.EXE", "--force"}).exit, 0);
    EXPECT_EQ(toolfx::DecodeWithCarrier(dir / "OUT.EXE", 0).tracks, std::vector<u8>(368640, 0x41));
    // Only d.img and OUT.EXE remain.
    EXPECT_EQ(dir.Files().size(), 2u) << "no temporary file left";
}

// ---- info on images that are not sound -------------------------------------------------------

TEST(ToolInfo, NamesTheDamagedTrackAndRefusesNonCarriers) {
    ScratchDir dir;
    toolfx::MakeMtoolsDiskette(dir, dir / "disk.img", 720);
    ASSERT_EQ(Tool(dir, {"make", dir / "disk.img", "-o", dir / "D.EXE"}).exit, 0);
    std::vector<u8> file = ReadFile(dir / "D.EXE");
    const size_t exe = ReadFile(SELFDISK_EXE).size();

    // The first record's CRC word altered: cylinder 0, head 0 fails its CRC.
    std::vector<u8> crc = file;
    crc[exe + 33] ^= 0x01;
    // Cut in the middle: the track where the file ends is named.
    std::vector<u8> cut(file.begin(), file.begin() + exe + (file.size() - exe) / 2);
    toolfx::WriteFile(dir / "cut.exe", cut);
    // Which track the decoder names depends on the record sizes, so it is read from the decoder
    // rather than fixed. With two heads, an index of 37 gives cylinder 18, head 1.
    const int failed = toolfx::DecodeWithCarrier(dir / "cut.exe", 0).failed;
    ASSERT_GE(failed, 0);
    const std::string cutTrack = "cylinder " + std::to_string(failed / 2) + ", head " + std::to_string(failed % 2);

    // A file that is no selfdisk image gets no verdict (65); a selfdisk image whose header or
    // tracks are damaged is judged damaged (1).
    struct { const char* name; std::vector<u8> bytes; std::vector<std::string> faults; int exit; } cases[] = {
        {"crc.exe", crc, {"cylinder 0, head 0: the decoded track does not match its CRC"}, 1},
        {"cut.exe", cut, {cutTrack, "the file ends inside its record"}, 1},
        {"raw.img", ReadFile(dir / "disk.img"), {"not a carrier"}, 65},
        {"bare.exe", ReadFile(SELFDISK_EXE), {"no image behind the carrier"}, 65},
        {"header.exe", [&] { auto b = file; b[exe + 5] ^= 1; return b; }(), {"image header damaged"}, 1},
    };
    // Declared outside the loop so the absent-file check after it reuses the same variable.
    toolfx::ToolRun r;
    for (const auto& k : cases) {
        toolfx::WriteFile(dir / k.name, k.bytes);
        r = Tool(dir, {"info", dir / k.name});
        EXPECT_EQ(r.exit, k.exit) << k.name;
        EXPECT_EQ(r.ErrLines(), 1) << k.name;
        for (const std::string& fault : k.faults)
            EXPECT_NE(r.err.find(fault), std::string::npos) << k.name << ": " << r.err;
    }
    // A path that does not exist gets exit 66 and one line.
    r = Tool(dir, {"info", dir / "absent.exe"});
    EXPECT_EQ(r.exit, 66);  // EX_NOINPUT
    EXPECT_EQ(r.ErrLines(), 1);
}

// A damaged comment is left out by the carrier, which writes the diskette all the same: info
// gives the same verdict and only says the comment is not shown.
TEST(ToolInfo, DamagedCommentIsNotAFaultOfTheDiskette) {
    ScratchDir dir;
    toolfx::MakeMtoolsDiskette(dir, dir / "disk.img", 720);
    toolfx::WriteText(dir / "comment.txt", "first line\nsecond line\n");
    ASSERT_EQ(Tool(dir, {"make", dir / "disk.img", "-o", dir / "D.EXE", "--comment-file", dir / "comment.txt"}).exit, 0);
    std::vector<u8> file = ReadFile(dir / "D.EXE");
    const size_t exe = ReadFile(SELFDISK_EXE).size();

    std::vector<u8> flipped = file;
    flipped[exe + 33 + 3] ^= 0x20;  // inside the comment block
    toolfx::WriteFile(dir / "comment.exe", flipped);
    toolfx::ToolRun r = Tool(dir, {"info", dir / "comment.exe"});
    EXPECT_EQ(r.exit, 0) << r.err;
    EXPECT_NE(r.out.find("not shown, it is damaged"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("first line"), std::string::npos) << r.out;

    // Cut inside the comment: the carrier then finds no first record, so the image is damaged.
    std::vector<u8> cut(file.begin(), file.begin() + exe + 33 + 5);
    toolfx::WriteFile(dir / "cut.exe", cut);
    r = Tool(dir, {"info", dir / "cut.exe"});
    EXPECT_EQ(r.exit, 1);
    EXPECT_EQ(r.ErrLines(), 1);
    EXPECT_NE(r.err.find("cylinder 0, head 0"), std::string::npos) << r.err;
}

// Headers whose CRC is right but whose fields the program refuses, or shows in a way of its
// own: info must give the program's verdict, and end (a read chunk of 0 once made it spin).
struct HeaderRow {
    const char* name;
    void (*change)(fixture::ImageSpec&);
    int exit;
    const char* text;  // in the listing (exit 0) or the one-line fault (exit 1)
};

class InfoHeader : public ::testing::TestWithParam<HeaderRow> {};

// Builds a carrier image from a header with one cylinder to format and none with data, plus 16
// filler bytes, with the row's change applied. It then runs info on it.
TEST_P(InfoHeader, GivesTheProgramsVerdict) {
    const HeaderRow& row = GetParam();
    fixture::ImageSpec plan;
    plan.header.cylindersToFormat = 1;
    plan.header.cylindersWithData = 0;
    plan.tail.assign(16, 0x55);  // a track stream for the reading to walk, unused
    row.change(plan);
    ScratchDir dir;
    toolfx::WriteFile(dir / "H.EXE", fixture::Carrier(fixture::BuildImage(plan)));
    toolfx::ToolRun r = Tool(dir, {"info", dir / "H.EXE"}, "/dev/null", 30);
    EXPECT_EQ(r.exit, row.exit) << r.out << r.err;
    const std::string& where = row.exit == 0 ? r.out : r.err;
    EXPECT_NE(where.find(row.text), std::string::npos) << r.out << r.err;
    // Every output byte must be a newline, a tab or printable. In comment_escapes, ESC, BEL and CR
    // are shown as '?', and the 0 byte starts a new indented line.
    for (char c : r.out) EXPECT_TRUE(c == '\n' || c == '\t' || static_cast<u8>(c) >= 0x20) << int(c);
    if (row.exit != 0) {
        EXPECT_EQ(r.ErrLines(), 1) << r.err;
        // When the header is refused, standard output still ends with a damaged verdict.
        EXPECT_NE(r.out.find("result:      damaged"), std::string::npos) << r.out;
    }
}

// Shared by the InfoHeader rows and RefusedHeaderEndsWithBadImage.
constexpr const char* kRefused = "the carrier refuses the image header";

// firstSectorMinus1 is stored one below the first sector number in a u8. So 255 + 1 wraps to 0,
// "numbered from 0", and 254 gives 255. The one_head row's text shows the default header has 18
// sectors of 512 bytes.
INSTANTIATE_TEST_SUITE_P(
    Fields, InfoHeader,
    ::testing::Values(
        HeaderRow{"track_bytes_32758", [](fixture::ImageSpec& p) { p.header.trackBytes = 32758; }, 1, kRefused},
        HeaderRow{"track_bytes_65535", [](fixture::ImageSpec& p) { p.header.trackBytes = 65535; }, 1, kRefused},
        HeaderRow{"no_heads", [](fixture::ImageSpec& p) { p.header.heads = 0; }, 1, kRefused},
        HeaderRow{"three_heads", [](fixture::ImageSpec& p) { p.header.heads = 3; }, 1, kRefused},
        HeaderRow{"255_heads", [](fixture::ImageSpec& p) { p.header.heads = 255; }, 1, kRefused},
        HeaderRow{"one_head", [](fixture::ImageSpec& p) { p.header.heads = 1; }, 0, "1 head, 18 × 512-byte sectors"},
        HeaderRow{"sectors_from_0", [](fixture::ImageSpec& p) { p.header.firstSectorMinus1 = 255; }, 0,
                  "sectors numbered from 0, "},
        HeaderRow{"tracks_too_long_for_its_drive",
                  [](fixture::ImageSpec& p) { p.header.sectorsPerTrack = 23; p.header.trackBytes = 23 * 512; }, 1,
                  "the diskette cannot fit its own drive type: 23 sectors of 512 bytes do not fit a track of a "
                  "1.44M 3.5\" drive at high density: 146 + 23 x (62 + 512 + gap 10) = 13578 bytes, one turn holds 12500"},
        HeaderRow{"density_its_drive_cannot_record", [](fixture::ImageSpec& p) { p.header.density = 2; }, 1,
                  "the diskette cannot fit its own drive type: a 1.44M 3.5\" drive cannot record extended density"},
        HeaderRow{"comment_escapes", [](fixture::ImageSpec& p) { p.comment = {'a', 0x1B, '[', '2', 'J', 0x07, '\t', 'b', 0, '\r', 'c'}; },
                  0, "    a?[2J?\tb\n    ?c\n"},
        HeaderRow{"sectors_from_255", [](fixture::ImageSpec& p) { p.header.firstSectorMinus1 = 254; }, 0,
                  "sectors numbered from 255, "}),
    [](const auto& info) { return std::string(info.param.name); });

// run on a header the program refuses: exit 1 from the program, then info's reason, no hang.
TEST(ToolRun, RefusedHeaderEndsWithBadImage) {
    // The same trackBytes value the track_bytes_32758 row refuses, here reached through run
    // instead of info.
    fixture::ImageSpec plan;
    plan.header.trackBytes = 32758;
    plan.tail.assign(16, 0x55);
    ScratchDir dir;
    toolfx::WriteFile(dir / "H.EXE", fixture::Carrier(fixture::BuildImage(plan)));
    toolfx::ToolRun r = Tool(dir, {"run", dir / "H.EXE", "--yes"}, "/dev/null", 30);
    EXPECT_EQ(r.exit, 1) << r.err;
    EXPECT_NE(r.err.find(kRefused), std::string::npos) << r.err;
    // The refused run leaves no H.img beside the input.
    EXPECT_FALSE(toolfx::Exists(dir / "H.img"));
}

// What a drive of the image's own type can hold: its recordings, the reach of its head, and a
// track as long as one turn, with the gap the program formats with.
TEST(ToolMake, DisketteFitsItsDriveType) {
    // One header variant and the refusal text expected, if any.
    struct Case {
        u8 type, density, sectors, sizeCode, cylinders;
        const char* refusal;  // nullptr: it fits
    } cases[] = {
        {DT_1440K, 1, 18, 2, 80, nullptr},
        {DT_1440K, 1, 21, 2, 80, nullptr},
        {DT_1440K, 1, 22, 2, 80, "22 sectors of 512 bytes do not fit"},
        {DT_1440K, 1, 1, 6, 80, nullptr},
        {DT_1440K, 1, 1, 7, 80,
         "1 sector of 16384 bytes does not fit a track of a 1.44M 3.5\" drive at high density: "
         "146 + 1 x (62 + 16384 + gap 10) = 16602 bytes, one turn holds 12500"},
        {DT_1440K, 0, 9, 2, 80, nullptr},
        {DT_1440K, 2, 18, 2, 80, "a 1.44M 3.5\" drive cannot record extended density"},
        {DT_2880K, 2, 36, 2, 80, nullptr},
        {DT_360K, 0, 9, 2, 42, nullptr},
        {DT_360K, 0, 9, 2, 43, "43 cylinders do not fit a 360K 5.25\" drive, whose head reaches 42"},
        {DT_360K, 1, 9, 2, 40, "a 360K 5.25\" drive cannot record high density"},
        {DT_720K, 0, 10, 2, 84, nullptr},
        {DT_720K, 0, 11, 2, 80, "11 sectors of 512 bytes do not fit a track of a 720K 3.5\" drive"},
        {DT_8INCH, 1, 15, 2, 77, nullptr},
    };
    // For each row, starts from the 1.44M header, replaces the geometry, and asks
    // DisketteFitsDrive directly. At high density, 21 sectors need 146 + 21 × 584 = 12410 bytes
    // and fit the 12500 of a turn, while 22 need 12994 and are refused.
    for (const Case& c : cases) {
        ImageHeader h = fixture::Header1440();
        h.driveType = c.type;
        h.density = c.density;
        h.sectorsPerTrack = c.sectors;
        h.sectorSizeCode = c.sizeCode;
        // Track length follows the size code: code 7 gives 16384 bytes, so one such sector needs
        // 146 + 62 + 16384 + 10 = 16602 bytes.
        h.trackBytes = static_cast<u16>(c.sectors * (128u << c.sizeCode));
        h.cylindersToFormat = c.cylinders;
        std::string why;
        const std::string what = std::to_string(c.type) + "/" + std::to_string(c.density) + " " +
                                 std::to_string(c.sectors) + " x " + std::to_string(128 << c.sizeCode);
        // The function returns true exactly when no refusal is expected; otherwise why must hold
        // the expected text.
        EXPECT_EQ(DisketteFitsDrive(h, why), c.refusal == nullptr) << what << ": " << why;
        if (c.refusal) EXPECT_NE(why.find(c.refusal), std::string::npos) << what << ": " << why;
    }
}

}  // namespace
