// tool_run_test.cpp — `selfdisk run`: the carrier inside a made image writes the virtual
// diskette, which is saved and compared with the source.
#include "tool/formats/source_image.h"
#include "tool_fixture.h"

namespace {

using toolfx::ReadFile;
using toolfx::ScratchDir;
using toolfx::Tool;

// Each case makes a carrier from the same 720 KB mtools diskette with its make options, then runs
// it with its run options; run must print "Done." and save a diskette equal to the source byte for
// byte.
TEST(ToolRun, WritesTheSourceDisketteBack) {
    ScratchDir dir;
    toolfx::MakeMtoolsDiskette(dir, dir / "disk.img", 720);
    // The password case passes this file to both make and run, because the run needs the same
    // password the image was made with.
    toolfx::WriteText(dir / "pw", "mellon\n");
    struct {
        const char* name;
        std::vector<std::string> make, run;
        int exit;
    } cases[] = {
        {"plain", {}, {"--yes"}, 0},
        {"password", {"--password-file", dir / "pw"}, {"--password-file", dir / "pw", "--yes"}, 0},
        {"drive_b_only", {}, {"--drive-a", "none", "--drive-b", "1.44M", "--yes"}, 0},
    };
    for (const auto& c : cases) {
        std::string exe = dir / (std::string(c.name) + ".exe");
        std::vector<std::string> make = {"make", dir / "disk.img", "-o", exe};
        make.insert(make.end(), c.make.begin(), c.make.end());
        // Make failing stops the test here, since there would be no carrier to run.
        ASSERT_EQ(Tool(dir, make).exit, 0) << c.name;
        std::vector<std::string> run = {"run", exe};
        run.insert(run.end(), c.run.begin(), c.run.end());
        toolfx::ToolRun r = Tool(dir, run);
        EXPECT_EQ(r.exit, c.exit) << c.name << r.err;
        EXPECT_NE(r.out.find("Done."), std::string::npos) << c.name << r.out;
        // No -o is given, so the saved diskette is looked for under the case name, e.g. plain.img
        // beside plain.exe.
        EXPECT_TRUE(ReadFile(dir / (std::string(c.name) + ".img")) == ReadFile(dir / "disk.img")) << c.name;
    }
}

TEST(ToolRun, ImageDiskSurvivesMakeAndRun) {
    // Numbering from 65, interleave 2, skew 1: the diskette written from the image and saved as
    // ImageDisk reads back as the same diskette with the same sector order.
    ScratchDir dir;
    toolfx::ImdSpec s;
    s.cylinders = 3, s.heads = 2, s.sectors = 9, s.sizeCode = 2, s.first = 65, s.mode = 5;
    // Sector numbers two slots apart give interleave 2: 65 in slot 0, 66 in slot 2, 67 in slot 4.
    s.order = {65, 70, 66, 71, 67, 72, 68, 73, 69};
    toolfx::WriteFile(dir / "src.imd", toolfx::BuildImd(s));
    ASSERT_EQ(Tool(dir, {"make", dir / "src.imd", "-o", dir / "I.EXE", "--skew", "1"}).exit, 0);
    toolfx::ToolRun r = Tool(dir, {"run", dir / "I.EXE", "-o", dir / "out.imd", "--yes"});
    ASSERT_EQ(r.exit, 0) << r.err;

    // Both files go through LoadSource, so decoded data and recovered geometry are compared, not
    // raw ImageDisk bytes.
    SourceImage before, after;
    std::string why;
    ASSERT_TRUE(LoadSource(dir / "src.imd", before, why)) << why;
    ASSERT_TRUE(LoadSource(dir / "out.imd", after, why)) << why;
    EXPECT_TRUE(after.data == before.data);
    EXPECT_EQ(after.firstSector, 65);
    EXPECT_EQ(after.interleave, 2);
    EXPECT_EQ(after.skew, 1);
    EXPECT_EQ(after.sectorsPerTrack, 9);
    EXPECT_EQ(after.cylinders, 3);
}

TEST(ToolRun, ExitCodesAndNoFileWhenNothingWasWritten) {
    ScratchDir dir;
    // 368640 bytes of 0x5A form a raw image whose saved copy can be checked by content.
    toolfx::WriteFile(dir / "d.img", std::vector<u8>(368640, 0x5A));
    ASSERT_EQ(Tool(dir, {"make", dir / "d.img", "-o", dir / "D.EXE"}).exit, 0);
    toolfx::WriteText(dir / "esc", "\x1b");

    // The cases end without a diskette written: drive A set to none, Esc from the key file, or no
    // key at all.
    struct { const char* name; std::vector<std::string> args; int exit; } cases[] = {
        {"no_drive", {"--drive-a", "none"}, 4},           // EXIT_NO_DRIVE
        {"cancelled", {"--keys", dir / "esc"}, 2},        // Esc at the start prompt
        {"no_key_given", {}, 65},                         // halted waiting for Enter: no program code
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"run", dir / "D.EXE", "-o", dir / "out.img"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        toolfx::ToolRun r = Tool(dir, args);
        EXPECT_EQ(r.exit, c.exit) << c.name << r.out << r.err;
        // No diskette was written in these cases, so out.img must not be created.
        EXPECT_FALSE(toolfx::Exists(dir / "out.img")) << c.name;
    }

    // An existing output without --force gives exit 73, one error line and the file untouched;
    // with --force it is replaced by the diskette.
    toolfx::WriteText(dir / "out.img", "keep");
    toolfx::ToolRun r = Tool(dir, {"run", dir / "D.EXE", "-o", dir / "out.img", "--yes"});
    EXPECT_EQ(r.exit, 73);  // EX_CANTCREAT
    EXPECT_EQ(r.ErrLines(), 1) << r.err;
    EXPECT_EQ(toolfx::Slurp(dir / "out.img"), "keep");
    EXPECT_EQ(Tool(dir, {"run", dir / "D.EXE", "-o", dir / "out.img", "--yes", "--force"}).exit, 0);
    EXPECT_EQ(ReadFile(dir / "out.img"), std::vector<u8>(368640, 0x5A));
}

}  // namespace
