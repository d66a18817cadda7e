// tool_cli_test.cpp — the tool's command-line conventions: help and version, usage faults, the
// exit codes, info's listings and JSON, and what run shows on the host's streams.
#include <regex>

#include "tool_fixture.h"

namespace {

using toolfx::ReadFile;
using toolfx::ScratchDir;
using toolfx::Tool;
using toolfx::ToolRun;

// Plain substring test; an empty part is always found, so callers that mean "expect nothing" must
// check for the empty string themselves.
bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Splits on LF without keeping a trailing empty piece: "a\nb\n" gives {"a","b"}, "a\n\nb" gives
// {"a","","b"}, and "" gives no lines at all.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(at, end - at));
        // Skips the LF itself; when the text ends in LF, at reaches size and the loop stops
        // without adding an empty line.
        at = end + 1;
    }
    return lines;
}

// A 720K raw diskette (mtools) packed as D.EXE with a comment, made on 3 Feb 2001 04:05:06.
void MakeImage(const ScratchDir& dir, std::vector<std::string> extra = {}) {
    // 720 asks mformat for a 720K diskette; its 737,280 bytes are 80 cylinders × 2 heads × 9
    // sectors × 512.
    toolfx::MakeMtoolsDiskette(dir, dir / "disk.img", 720);
    // The file's modification time is what the later tests expect back as the image's creation
    // date, in info, in the JSON and in the ImageDisk header.
    toolfx::Shell("touch -d '2001-02-03 04:05:06' " + toolfx::Quote(dir / "disk.img"));
    // The comment holds a quote, a backslash and two lines, so every output has to escape or
    // re-end them correctly.
    toolfx::WriteText(dir / "note", "say \"hi\" \\ there\nsecond line\n");
    std::vector<std::string> make = {"make", dir / "disk.img", "-o", dir / "D.EXE", "--comment-file", dir / "note"};
    // Extra make options go after the fixed ones, for example --interleave 2 --skew -3 in the info
    // test.
    make.insert(make.end(), extra.begin(), extra.end());
    ToolRun r = Tool(dir, make);
    // A fatal assertion here ends only MakeImage; the calling test carries on and fails later on
    // the missing D.EXE.
    ASSERT_EQ(r.exit, 0) << r.err;
}

TEST(ToolCli, HelpAndVersionGoToStandardOutput) {
    ScratchDir dir;
    // Each case gives the arguments and the substrings its standard output must contain.
    struct { std::vector<std::string> args; std::vector<const char*> says; } cases[] = {
        {{"--help"}, {"usage: selfdisk make", "exit codes:", "64", "65", "66", "73", "74"}},
        {{"-h"}, {"exit codes:"}},
        {{"help"}, {"exit codes:"}},
        {{"help", "make"}, {"--interleave N", "1 to the sectors per track", "A negative N", "(- standard output)", "A SOURCE of - reads"}},
        {{"make", "--help"}, {"--skew N"}},
        {{"make", "-h"}, {"--skew N"}},
        {{"make", "a.img", "-o", "b.exe", "--help"}, {"--skew N"}},
        {{"help", "info"}, {"--tracks", "--json", "0 sound, 1 damaged"}},
        {{"info", "-h"}, {"--tracks"}},
        {{"help", "run"}, {"--drive-a TYPE|none", "8inch", "--quiet", "65 when the keys ran out"}},
        {{"run", "--help"}, {"--drive-a TYPE|none"}},
        {{"--version"}, {"selfdisk " SELFDISK_VERSION "\n"}},
    };
    for (const auto& c : cases) {
        ToolRun r = Tool(dir, c.args);
        // The label is the first argument, plus the second when there is one, for example "help
        // make".
        std::string name = c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : "");
        EXPECT_EQ(r.exit, 0) << name;
        EXPECT_EQ(r.err, "") << name;
        for (const char* s : c.says) EXPECT_TRUE(Has(r.out, s)) << name << " lacks " << s << ":\n" << r.out;
        // Help text is written with LF line ends only.
        EXPECT_FALSE(Has(r.out, "\r")) << name;
    }
    // The three ways to ask for a command's help give the same text.
    EXPECT_EQ(Tool(dir, {"help", "run"}).out, Tool(dir, {"run", "-h"}).out);
    // The version is exactly one line, with nothing around it.
    EXPECT_EQ(Tool(dir, {"--version"}).out, "selfdisk " SELFDISK_VERSION "\n");
}

TEST(ToolCli, UsageFaultIsOneLineAndAHint) {
    ScratchDir dir;
    const std::string src = dir / "disk.img", out = dir / "OUT.EXE";
    // A source of 368,640 zero bytes (360 × 1024) exists for the cases that name it.
    toolfx::WriteFile(src, std::vector<u8>(368640, 0));
    // %OUT in a message stands for the output path; command is the command name that the hint
    // names, or "" for faults found before any command.
    struct { std::vector<std::string> args; const char* line; const char* command; } cases[] = {
        {{"make", src, out}, "selfdisk: make: " "%OUT: one source only; the output is given with -o", "make"},
        {{"make", src}, "no output given; name it with -o OUT.EXE", "make"},
        {{"make"}, "no source given", "make"},
        {{"make", src, "-o", out, "--interleave", "0"}, "--interleave needs a number from 1 to the sectors per track", "make"},
        {{"make", src, "-o", out, "--type", "3M"}, "unknown drive type 3M", "make"},
        {{"make", src, "-o", out, "--density", "double"}, "unknown density double", "make"},
        {{"make", src, "-o", out, "--skew", "200"}, "--skew needs a number from -128 to 127", "make"},
        {{"make", src, "-o", out, "--coding", "zip"}, "unknown coding zip", "make"},
        {{"make", src, "-o", out, "--frob"}, "unknown option --frob", "make"},
        {{"make", src, "-o"}, "-o needs a value", "make"},
        {{"make", src, "-o", out, "-o", out}, "-o given twice", "make"},
        {{"make", src, "-o", out, "--password", "x"}, "a password is never taken from the command line", "make"},
        {{"info"}, "no image given", "info"},
        {{"info", "a.exe", "b.exe"}, "b.exe: one image at a time", "info"},
        {{"run"}, "no image given", "run"},
        {{"run", "a.exe", "--drive-a", "3M"}, "--drive-a: unknown drive type 3M", "run"},
        {{"run", "a.exe", "--drive-b", "1.44"}, "--drive-b: unknown drive type 1.44", "run"},
        {{"help", "frob"}, "no command frob", "help"},
        {{"frob"}, "selfdisk: unknown command frob", ""},
        {{"--frob"}, "selfdisk: unknown option --frob", ""},
        {{}, "selfdisk: no command given", ""},
    };
    for (const auto& c : cases) {
        ToolRun r = Tool(dir, c.args);
        // The label is the first argument and the last one; with a single argument it ends in a
        // space, and with none it is "(none)".
        std::string name = c.args.empty() ? "(none)" : c.args[0] + " " + (c.args.size() > 1 ? c.args.back() : "");
        EXPECT_EQ(r.exit, 64) << name;
        EXPECT_EQ(r.out, "") << name;
        std::vector<std::string> lines = Lines(r.err);
        // A usage fault is exactly two lines on stderr: the fault itself, then the hint.
        ASSERT_EQ(lines.size(), 2u) << name << ":\n" << r.err;
        // Only the first case uses %OUT; the others pass through unchanged.
        std::string expected = std::regex_replace(c.line, std::regex("%OUT"), out);
        EXPECT_TRUE(Has(lines[0], expected)) << name << ": " << lines[0];
        // For example "see selfdisk make --help", or "see selfdisk --help" when no command was
        // recognised.
        EXPECT_EQ(lines[1], std::string("see selfdisk ") + (*c.command ? std::string(c.command) + " " : "") + "--help")
            << name;
        // No usage fault may leave an output file behind.
        EXPECT_FALSE(toolfx::Exists(out)) << name;
    }
}

// One row per exit code: what provokes it, and the one line that names it.
TEST(ToolCli, ExitCodeTable) {
    ScratchDir dir;
    MakeImage(dir);
    // The carrier's size is where the image data starts inside D.EXE; the fixed header of 33 bytes
    // and the comment follow it, then the records.
    const size_t exe = ReadFile(SELFDISK_EXE).size();
    std::vector<u8> damaged = ReadFile(dir / "D.EXE");
    // Flipping the lowest bit spoils that CRC, so the first track, cylinder 0 head 0, fails to
    // decode.
    damaged[exe + 33 + toolfx::HeaderOf(damaged).commentLength] ^= 0x01;  // the first record's CRC
    toolfx::WriteFile(dir / "damaged.exe", damaged);
    toolfx::WriteText(dir / "pw", "secret\n");
    // P.EXE is the same diskette protected by the password in pw, for the rows that expect exit 2
    // from a missing password.
    ASSERT_EQ(Tool(dir, {"make", dir / "disk.img", "-o", dir / "P.EXE", "--password-file", dir / "pw"}).exit, 0);
    // A key file holding only Esc cancels the run at its first prompt.
    toolfx::WriteText(dir / "esc", "\x1b");
    // Ctrl-C followed by Enter, the keys that give exit 6.
    toolfx::WriteText(dir / "break", "\x03\n");
    toolfx::WriteText(dir / "exists.img", "keep");
    toolfx::WriteText(dir / "short.img", "not a diskette");
    toolfx::Shell("mkdir " + toolfx::Quote(dir / "folder"));
    // This path is never created, so every row that reads it fails with No such file or directory.
    const std::string none = dir / "absent";

    struct Row {
        int exit;
        std::vector<std::string> args;
        // The text is checked only against the last line, so earlier lines such as progress or
        // prompts may come first.
        const char* says;  // in the last line of stderr ("" for none)
    } rows[] = {
        {0, {"run", dir / "D.EXE", "-o", dir / "ok.img", "--yes"}, ""},
        {0, {"info", dir / "D.EXE"}, ""},
        {1, {"run", dir / "damaged.exe", "-o", dir / "r1.img", "--yes"}, "cylinder 0, head 0: the decoded track does not match its CRC"},
        {1, {"info", dir / "damaged.exe"}, "cylinder 0, head 0"},
        {2, {"run", dir / "D.EXE", "-o", dir / "r2.img", "--keys", dir / "esc"}, ""},
        {2, {"info", dir / "P.EXE"}, "the image is protected; give --password-file"},
        {4, {"run", dir / "D.EXE", "-o", dir / "r4.img", "--drive-a", "360K", "--yes"},
         "no drive takes a 720K image; it needs a 720K drive, or else 1.44M or 2.88M (drive A: 360K, drive B: none)"},
        {6, {"run", dir / "D.EXE", "-o", dir / "r6.img", "--keys", dir / "break"}, ""},
        {64, {"run", dir / "D.EXE", "--frob"}, "see selfdisk run --help"},
        {65, {"run", dir / "D.EXE", "-o", dir / "r65.img"}, "the program waited for a key that was not given"},
        {65, {"run", dir / "disk.img", "-o", dir / "r65.img", "--yes"}, "not a carrier"},
        {65, {"info", dir / "disk.img"}, "not a carrier"},
        {65, {"make", dir / "short.img", "-o", dir / "r65.exe"}, "not a diskette image"},
        {66, {"make", none, "-o", dir / "r66.exe"}, "absent: No such file or directory"},
        {66, {"info", none}, "absent: No such file or directory"},
        {66, {"run", dir / "D.EXE", "-o", dir / "r66.img", "--keys", none}, "absent: No such file or directory"},
        {66, {"info", dir / "P.EXE", "--password-file", none}, "absent: No such file or directory"},
        {73, {"run", dir / "D.EXE", "-o", dir / "exists.img", "--yes"}, "exists already (use --force to replace it)"},
        {73, {"make", dir / "disk.img", "-o", dir / "folder/no/X.EXE"}, "cannot create a file there"},
        {66, {"info", dir / "folder"}, "is a directory, not a regular file"},
        {66, {"make", dir / "folder", "-o", dir / "r74.exe"}, "is a directory, not a regular file"},
    };
    for (const Row& row : rows) {
        ToolRun r = Tool(dir, row.args);
        // For example "66 info /tmp/.../absent"; the last argument tells rows apart that share a
        // command.
        std::string name = std::to_string(row.exit) + " " + row.args[0] + " " + row.args.back();
        EXPECT_EQ(r.exit, row.exit) << name << "\n" << r.err;
        // Rows with "" only check the exit code.
        if (*row.says) {
            std::vector<std::string> lines = Lines(r.err);
            ASSERT_FALSE(lines.empty()) << name;
            EXPECT_TRUE(Has(lines.back(), row.says)) << name << ": " << r.err;
        }
        // Every row with exit 65 or above prints exactly one line on stderr; 64 is left out
        // because a usage fault prints two.
        if (row.exit >= 65) EXPECT_EQ(r.ErrLines(), 1) << name << ": " << r.err;
    }
    // Only the finished run left a file.
    EXPECT_TRUE(toolfx::Exists(dir / "ok.img"));
    // Each failing row that named an output must have left no file, not even a partial one.
    for (const char* f : {"r1.img", "r2.img", "r4.img", "r6.img", "r65.img", "r65.exe", "r66.exe", "r74.exe"})
        EXPECT_FALSE(toolfx::Exists(dir / f)) << f;
    // Refusing to overwrite left the existing file's contents untouched.
    EXPECT_EQ(toolfx::Slurp(dir / "exists.img"), "keep");
}

TEST(ToolCli, InfoSummaryTracksAndJson) {
    ScratchDir dir;
    MakeImage(dir, {"--interleave", "2", "--skew", "-3"});

    ToolRun summary = Tool(dir, {"info", dir / "D.EXE"});
    ASSERT_EQ(summary.exit, 0) << summary.err;
    // The interleave and skew given to make come back in the geometry line, and the comment is
    // shown indented, one line per line.
    for (const char* s : {"geometry:    80 cylinders (80 with data), 2 heads, 9 × 512-byte sectors numbered from 1, interleave 2, skew -3",
                          "drive type:  720K\n", "density:     low\n", "created:     Feb 3, 2001  04:05:06\n",
                          "password:    no\n", "comment:\n    say \"hi\" \\ there\n    second line\n",
                          "tracks:      160 with data, 4,608 bytes each: ", "stored:      ",
                          "result:      sound"})
        EXPECT_TRUE(Has(summary.out, s)) << s << "\n" << summary.out;
    EXPECT_FALSE(Has(summary.out, "cylinder head")) << "no track table without --tracks";
    EXPECT_FALSE(Has(summary.out, "\r")) << "LF only";
    std::smatch m;
    // 737,280 is the whole diskette, 80 × 2 × 9 × 512; the first group captures the stored byte
    // count with its commas.
    ASSERT_TRUE(std::regex_search(summary.out, m, std::regex(R"(stored: +([0-9,]+) bytes for 737,280 \(([0-9.]+)%\))")))
        << summary.out;
    // Drops the thousands separators: "12,345" becomes 12345.
    const long stored = std::stol(std::regex_replace(m[1].str(), std::regex(","), ""));
    const size_t fileBytes = ReadFile(dir / "D.EXE").size(), exe = ReadFile(SELFDISK_EXE).size();
    const size_t commentBytes = toolfx::HeaderOf(ReadFile(dir / "D.EXE")).commentLength;
    // The stored figure counts only the records: the file size less the carrier, the 33-byte
    // header and the comment.
    EXPECT_EQ(static_cast<size_t>(stored), fileBytes - exe - 33 - commentBytes);

    ToolRun tracks = Tool(dir, {"info", dir / "D.EXE", "--tracks"});
    ASSERT_EQ(tracks.exit, 0);
    // --tracks prints the same summary first, byte for byte, then adds the table.
    EXPECT_EQ(tracks.out.substr(0, summary.out.size()), summary.out) << "the summary comes first";
    int rows = 0;
    for (const std::string& line : Lines(tracks.out))
        rows += std::regex_match(line, std::regex(R"( +\d+ +[01]  (LZHUF|run-length) +[0-9,]+)"));
    EXPECT_EQ(rows, 160) << tracks.out;

    // Every fact as JSON; python3 parses it and says what it read.
    ToolRun json = Tool(dir, {"info", dir / "D.EXE", "--json"});
    ASSERT_EQ(json.exit, 0);
    toolfx::WriteText(dir / "info.json", json.out);
    // The script prints the facts it read on one line and the comment's first line on the next;
    // each record must add 4 bytes beyond its own size to stored_bytes.
    const std::string script =
        "import json,sys\n"
        "d=json.load(open(sys.argv[1]))\n"
        "g=d['geometry']\n"
        "r=d['records']\n"
        "print(g['cylinders'],g['heads'],g['sectors_per_track'],g['sector_bytes'],g['interleave'],g['skew'],"
        "d['drive_type'],d['density'],d['created'],d['password'],d['verdict'],d['fault'],len(r),"
        "d['lzhuf_tracks']+d['run_length_tracks'],sum(4+x['bytes'] for x in r)==d['stored_bytes'])\n"
        "print(d['comment'][0])\n";
    toolfx::WriteText(dir / "check.py", script);
    // The test fails rather than skips when python3 is absent.
    ASSERT_EQ(std::system("python3 -c 'import json' 2>/dev/null"), 0) << "python3 is needed to parse info --json";
    // A zero exit means that the JSON parsed and that every key the script reads was there.
    ASSERT_EQ(std::system(("python3 " + toolfx::Quote(dir / "check.py") + " " + toolfx::Quote(dir / "info.json") +
                           " >" + toolfx::Quote(dir / "read.txt")).c_str()), 0)
        << "not JSON:\n" << json.out;
    // Python prints the JSON booleans as False and True and null as None; the date comes out in
    // ISO form.
    EXPECT_EQ(toolfx::Slurp(dir / "read.txt"),
              "80 2 9 512 2 -3 720K low 2001-02-03T04:05:06 False sound None 160 160 True\n"
              "say \"hi\" \\ there\n");

    // A protected image without its password: the facts, no check, verdict 2.
    toolfx::WriteText(dir / "pw", "secret\n");
    ASSERT_EQ(Tool(dir, {"make", dir / "disk.img", "-o", dir / "P.EXE", "--password-file", dir / "pw"}).exit, 0);
    json = Tool(dir, {"info", dir / "P.EXE", "--json"});
    // Without the password, info still prints its facts but ends with exit 2.
    EXPECT_EQ(json.exit, 2);
    toolfx::WriteText(dir / "info.json", json.out);
    toolfx::WriteText(dir / "check.py", "import json,sys\nd=json.load(open(sys.argv[1]))\n"
                                        "print(d['password'],d['checked'],d['verdict'],'records' in d)\n");
    ASSERT_EQ(std::system(("python3 " + toolfx::Quote(dir / "check.py") + " " + toolfx::Quote(dir / "info.json") +
                           " >" + toolfx::Quote(dir / "read.txt")).c_str()), 0) << json.out;
    // password true, checked false, verdict "password", and no records key.
    EXPECT_EQ(toolfx::Slurp(dir / "read.txt"), "True False password False\n");
}

TEST(ToolCli, RunShowsLinesWithLineFeedsAndNoProgressOffTheTerminal) {
    ScratchDir dir;
    MakeImage(dir);
    ToolRun r = Tool(dir, {"run", dir / "D.EXE", "-o", dir / "out.img", "--yes"});
    ASSERT_EQ(r.exit, 0) << r.err;
    // The carrier's CR LF lines arrive on the host as LF only.
    EXPECT_FALSE(Has(r.out, "\r")) << "CR LF becomes LF on the host";
    EXPECT_FALSE(Has(r.out + r.err, "percent")) << "progress only on a terminal";
    EXPECT_EQ(r.err, "");
    // The space after "cancels." is part of the prompt line as the carrier prints it.
    EXPECT_TRUE(Has(r.out, "Enter starts, Esc cancels. \nDone. The diskette is written and verified.\n")) << r.out;
    std::vector<std::string> lines = Lines(r.out);
    ASSERT_FALSE(lines.empty());
    // Run's last line names the output and its size, 737,280 bytes.
    EXPECT_EQ(lines.back(), "saved " + dir / "out.img" + ": 80 cylinders, 2 heads, 9 × 512-byte sectors (737,280 bytes)");

    ToolRun made = Tool(dir, {"make", dir / "disk.img", "-o", dir / "M.EXE"});
    // "." does not match a newline, so the report must be a single line that ends in LF.
    EXPECT_TRUE(std::regex_match(made.out, std::regex(".*M\\.EXE: 737,280 bytes of diskette in [0-9,]+ bytes of image "
                                                      "\\(\\d+ LZHUF, \\d+ run-length tracks\\) behind a carrier of [0-9,]+ bytes\n")))
        << made.out;
    // With --quiet, make prints nothing on stdout.
    EXPECT_EQ(Tool(dir, {"make", dir / "disk.img", "-o", dir / "Q.EXE", "--quiet"}).out, "");

    ToolRun quiet = Tool(dir, {"run", dir / "D.EXE", "-o", dir / "q.img", "--yes", "--quiet"});
    ASSERT_EQ(quiet.exit, 0);
    EXPECT_FALSE(Has(quiet.out, "saved "));
    // A quiet run still writes the diskette, byte for byte equal to the source.
    EXPECT_TRUE(ReadFile(dir / "q.img") == ReadFile(dir / "disk.img"));
}

// On a terminal (script(1) gives the run one) the progress is rewritten in place on stderr;
// --quiet silences it.
TEST(ToolCli, ProgressOnATerminalOnly) {
    ScratchDir dir;
    MakeImage(dir);
    // script is what gives the run a terminal, so without it the test fails at once.
    ASSERT_EQ(std::system("command -v script >/dev/null"), 0) << "script (util-linux) is needed for a terminal";
    auto onTerminal = [&](const std::string& out, const std::string& more) {
        std::string command = std::string(SELFDISK_TOOL) + " run " + toolfx::Quote(dir / "D.EXE") + " -o " +
                              toolfx::Quote(dir / out) + " --yes" + more;
        // -q hides script's own notices, -e passes on the tool's exit code, and -c runs the
        // command; the typescript file is /dev/null and the terminal's output is taken from the
        // redirect instead.
        std::string shell = "script -qec " + toolfx::Quote(command) + " /dev/null >" +
                            toolfx::Quote(dir / "typescript") + " 2>&1 </dev/null";
        EXPECT_EQ(std::system(shell.c_str()), 0);
        return toolfx::Slurp(dir / "typescript");
    };
    std::string shown = onTerminal("t.img", "");
    // Progress is redrawn in place: each figure begins with a CR, with no LF between one percent
    // and the next.
    EXPECT_TRUE(Has(shown, "\r 50 percent\r 51 percent")) << shown;
    EXPECT_TRUE(Has(shown, "100 percent")) << shown;
    std::string quiet = onTerminal("u.img", " --quiet");
    EXPECT_TRUE(Has(quiet, "Done.")) << quiet;
    EXPECT_FALSE(Has(quiet, "percent")) << quiet;
}

TEST(ToolCli, ImageDiskCarriesTheImagesDateAndComment) {
    ScratchDir dir;
    MakeImage(dir);
    ToolRun r = Tool(dir, {"run", dir / "D.EXE", "-o", dir / "out.imd", "--yes"});
    ASSERT_EQ(r.exit, 0) << r.err;
    std::vector<u8> imd = ReadFile(dir / "out.imd");
    // Byte 1Ah ends the ImageDisk text header, as BuildImd also writes it.
    auto eof = std::find(imd.begin(), imd.end(), 0x1A);
    ASSERT_NE(eof, imd.end());
    // The date is written day first (3 Feb as 03/02), and the comment's LF lines become CR LF.
    EXPECT_EQ(std::string(imd.begin(), eof),
              "IMD 1.18: 03/02/2001 04:05:06\r\nsay \"hi\" \\ there\r\nsecond line\r\n");
}

// The drive type names are one table: 8inch names a drive as it names an image's type.
TEST(ToolCli, EightInchDriveTakesItsImage) {
    ScratchDir dir;
    // An 8-inch drive reaches cylinder 76: the 1.2M diskette's first 77 cylinders.
    toolfx::MakeMtoolsDiskette(dir, dir / "full.img", 1200);
    std::vector<u8> disk = ReadFile(dir / "full.img");
    // Cut to 77 cylinders: 77 × 2 × 15 × 512 = 1,182,720 bytes.
    disk.resize(77 * 2 * 15 * 512);
    toolfx::WriteFile(dir / "disk.img", disk);
    // --geometry 77/2/15 gives the cut size, since it no longer matches a standard diskette.
    ASSERT_EQ(Tool(dir, {"make", dir / "disk.img", "-o", dir / "E.EXE", "--type", "8inch", "--geometry", "77/2/15"}).exit, 0);
    ToolRun info = Tool(dir, {"info", dir / "E.EXE"});
    EXPECT_TRUE(Has(info.out, "drive type:  8inch\n")) << info.out;
    // Drive A is given the same type name, so the run writes the image rather than refusing it
    // with exit 4.
    ToolRun r = Tool(dir, {"run", dir / "E.EXE", "-o", dir / "out.img", "--drive-a", "8inch", "--yes"});
    EXPECT_EQ(r.exit, 0) << r.err;
    EXPECT_TRUE(ReadFile(dir / "out.img") == ReadFile(dir / "disk.img"));
}

}  // namespace
