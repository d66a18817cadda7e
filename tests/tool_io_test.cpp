// tool_io_test.cpp — how the tool reads and writes files: inputs bounded and regular (or
// standard input), outputs regular files claimed before the work and never one of the inputs,
// nothing left behind by a signal, the terminal restored, passwords that would protect nothing.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

#include "tool/maker/password.h"
#include "tool_fixture.h"

namespace {

using toolfx::ReadFile;
using toolfx::ScratchDir;
using toolfx::Tool;
using toolfx::ToolRun;

// The files of the folder whose name starts with prefix (an output and its temporary files).
std::vector<std::string> FilesStartingWith(const ScratchDir& dir, const std::string& prefix) {
    std::vector<std::string> found;
    for (const std::string& f : dir.Files())
        if (f.compare(0, prefix.size(), prefix) == 0) found.push_back(f);
    return found;
}

// A 360K diskette of a pattern, and an image made from it.
void MakeImage(const ScratchDir& dir, const std::string& exe = "D.EXE") {
    toolfx::WriteFile(dir / "d.img", toolfx::Noise(368640, 3));
    ASSERT_EQ(Tool(dir, {"make", dir / "d.img", "-o", dir / exe}).exit, 0);
}

// The image's header patched (and its CRC made right again).
void PatchHeader(const std::string& path, void (*patch)(ImageHeader&)) {
    std::vector<u8> file = ReadFile(path);
    ImageHeader h = toolfx::HeaderOf(file);
    u32 start = MzImageOffset((u16)(file[4] | file[5] << 8), (u16)(file[2] | file[3] << 8));
    patch(h);
    h.headerCrc = Crc16(&h, sizeof h - 2);
    std::memcpy(file.data() + start, &h, sizeof h);
    toolfx::WriteFile(path, file);
}

// ---- inputs ---------------------------------------------------------------------------------

// Every input is refused in one line when it is no regular file or larger than its kind can
// be; the sizes refused here would each take gigabytes (or forever) if read to the end.
TEST(ToolInput, NotRegularOrTooLargeIsRefusedInOneLine) {
    ScratchDir dir;
    MakeImage(dir);
    mkfifo((dir / "fifo").c_str(), 0600);  // no writer: opening it for reading would wait
    mkdir((dir / "folder").c_str(), 0700);
    toolfx::WriteText(dir / "sparse", "");
    ASSERT_EQ(truncate((dir / "sparse").c_str(), 2L << 30), 0);  // 2 GB, no blocks
    toolfx::WriteFile(dir / "comment", std::vector<u8>(2049, 'x'));
    toolfx::WriteFile(dir / "keys", std::vector<u8>(65537, 'x'));
    // 3,000 tracks of 255 compressed 8 KiB sectors: 2.3 MB that expand to 6 GB.
    std::vector<u8> bomb = {'I', 'M', 'D', ' ', 0x1A};
    for (int t = 0; t < 3000; ++t) {
        bomb.insert(bomb.end(), {5, u8(t / 2), u8(t % 2), 255, 6});
        for (int k = 0; k < 255; ++k) bomb.push_back(u8(k + 1));
        for (int k = 0; k < 255; ++k) bomb.insert(bomb.end(), {2, 0xE5});
    }
    toolfx::WriteFile(dir / "bomb.imd", bomb);
    // 90 cylinders of ordinary tracks: more than any drive reaches.
    toolfx::ImdSpec far;
    far.cylinders = 90, far.heads = 2, far.sectors = 9;
    toolfx::WriteFile(dir / "far.imd", toolfx::BuildImd(far));

    const std::string d = dir / "d.img", exe = dir / "D.EXE", out = dir / "OUT.EXE";
    struct {
        const char* name;
        std::vector<std::string> args;
        std::string input;  // standard input
        int exit;
        const char* fault;
    } cases[] = {
        {"make_device", {"make", "/dev/zero", "-o", out}, "/dev/null", 66, "/dev/zero: not a regular file"},
        {"info_device", {"info", "/dev/zero"}, "/dev/null", 66, "/dev/zero: not a regular file"},
        {"comment_device", {"make", d, "-o", out, "--comment-file", "/dev/zero"}, "/dev/null", 66, "not a regular file"},
        {"keys_device", {"run", exe, "-o", dir / "OUT.img", "--keys", "/dev/zero"}, "/dev/null", 66, "not a regular file"},
        {"password_device", {"info", exe, "--password-file", "/dev/zero"}, "/dev/null", 66, "not a regular file"},
        {"make_fifo", {"make", dir / "fifo", "-o", out}, "/dev/null", 66, "fifo: not a regular file"},
        {"make_folder", {"make", dir / "folder", "-o", out}, "/dev/null", 66, "is a directory"},
        {"make_sparse", {"make", dir / "sparse", "-o", out}, "/dev/null", 65, "sparse: larger than 8388608 bytes"},
        {"info_sparse", {"info", dir / "sparse"}, "/dev/null", 65, "sparse: larger than"},
        {"long_comment", {"make", d, "-o", out, "--comment-file", dir / "comment"}, "/dev/null", 65, "comment: larger than 2048 bytes"},
        {"long_keys", {"run", exe, "-o", dir / "OUT.img", "--keys", dir / "keys"}, "/dev/null", 65, "keys: larger than 65536 bytes"},
        {"endless_stdin", {"make", "-", "-o", out}, "/dev/zero", 65, "standard input: larger than 8388608 bytes"},
        {"endless_keys", {"run", exe, "-o", dir / "OUT.img", "--keys", "-"}, "/dev/zero", 65, "standard input: larger than 65536"},
        {"imd_bomb", {"make", dir / "bomb.imd", "-o", out}, "/dev/null", 65, "more than a turn of the track holds"},
        {"imd_far", {"make", dir / "far.imd", "-o", out}, "/dev/null", 65, "cylinder 84, head 0: more tracks than a diskette has"},
    };
    for (const auto& c : cases) {
        ToolRun r = Tool(dir, c.args, c.input);
        EXPECT_EQ(r.exit, c.exit) << c.name << ": " << r.err;
        EXPECT_EQ(r.ErrLines(), 1) << c.name << ": " << r.err;
        EXPECT_NE(r.err.find(c.fault), std::string::npos) << c.name << ": " << r.err;
        EXPECT_TRUE(FilesStartingWith(dir, "OUT").empty()) << c.name;
    }
}

// "-" reads standard input and writes standard output; the image made through pipes is the
// image made from files.
TEST(ToolInput, DashIsStandardInputAndOutput) {
    ScratchDir dir;
    MakeImage(dir);
    toolfx::WriteText(dir / "pw", "mellon\n");

    // make - -o -: the source from standard input, the image to standard output, the summary
    // to standard error.
    std::string command = toolfx::Quote(SELFDISK_TOOL) + " make - -o - <" + toolfx::Quote(dir / "d.img") +
                          " >" + toolfx::Quote(dir / "piped.exe") + " 2>" + toolfx::Quote(dir / "err");
    ASSERT_EQ(std::system(command.c_str()), 0) << toolfx::Slurp(dir / "err");
    EXPECT_EQ(toolfx::DecodeWithCarrier(dir / "piped.exe", 0).tracks, ReadFile(dir / "d.img"));
    EXPECT_NE(toolfx::Slurp(dir / "err").find("bytes of diskette"), std::string::npos);
    EXPECT_FALSE(toolfx::Exists(dir / "-"));

    // info -
    ToolRun r = Tool(dir, {"info", "-"}, dir / "piped.exe");
    EXPECT_EQ(r.exit, 0) << r.err;
    EXPECT_EQ(r.out.find("standard input: selfdisk image"), 0u) << r.out;

    // --password-file -: the image is protected by the password piped in.
    r = Tool(dir, {"make", dir / "d.img", "-o", dir / "P.EXE", "--password-file", "-"}, dir / "pw");
    ASSERT_EQ(r.exit, 0) << r.err;
    Password mellon;
    std::string why;
    ASSERT_TRUE(mellon.Set("mellon", 6, why));
    EXPECT_EQ(toolfx::HeaderOf(ReadFile(dir / "P.EXE")).passwordCrc, mellon.Crc());
    EXPECT_EQ(toolfx::DecodeWithCarrier(dir / "P.EXE", mellon.StreamKey()).tracks, ReadFile(dir / "d.img"));

    // run: keys piped into standard input without --keys, and --keys -.
    toolfx::WriteText(dir / "enter", "\r");
    r = Tool(dir, {"run", dir / "D.EXE", "-o", dir / "piped.img"}, dir / "enter");
    EXPECT_EQ(r.exit, 0) << r.out << r.err;
    EXPECT_EQ(ReadFile(dir / "piped.img"), ReadFile(dir / "d.img"));
    r = Tool(dir, {"run", dir / "D.EXE", "-o", dir / "keys.img", "--keys", "-"}, dir / "enter");
    EXPECT_EQ(r.exit, 0) << r.out << r.err;
    EXPECT_EQ(ReadFile(dir / "keys.img"), ReadFile(dir / "d.img"));

    // Only one input can be standard input.
    struct { const char* name; std::vector<std::string> args; } twice[] = {
        {"make", {"make", "-", "-o", dir / "X.EXE", "--password-file", "-"}},
        {"info", {"info", "-", "--password-file", "-"}},
        {"run", {"run", "-", "-o", dir / "x.img", "--keys", "-"}},
    };
    for (const auto& c : twice) {
        r = Tool(dir, c.args, dir / "d.img");
        EXPECT_EQ(r.exit, 64) << c.name << ": " << r.err;
        EXPECT_NE(r.err.find("only one input can be standard input"), std::string::npos) << c.name << r.err;
        EXPECT_NE(r.err.find("see selfdisk " + std::string(c.name) + " --help"), std::string::npos) << c.name << r.err;
        EXPECT_EQ(r.ErrLines(), 2) << c.name;
    }
}

// A password file holds the password alone, in characters a DOS keyboard types; a wrong one
// given to run is told as wrong, not as a key the program waited for.
TEST(ToolInput, PasswordFileFaultsAreToldAsSuch) {
    ScratchDir dir;
    toolfx::WriteFile(dir / "d.img", toolfx::Noise(368640, 5));
    toolfx::WriteText(dir / "pw", "mellon\n");
    ASSERT_EQ(Tool(dir, {"make", dir / "d.img", "-o", dir / "P.EXE", "--password-file", dir / "pw"}).exit, 0);
    toolfx::WriteText(dir / "wrong", "melon\n");
    toolfx::WriteText(dir / "two", "mellon\nfriend\n");
    toolfx::WriteText(dir / "utf8", "m\xC3\xA9llon\n");
    toolfx::WriteText(dir / "crlf", "mellon\r\n");

    struct {
        const char* name;
        std::vector<std::string> args;
        int exit;
        const char* fault;
    } cases[] = {
        {"run_wrong", {"run", dir / "P.EXE", "-o", dir / "OUT.img", "--password-file", dir / "wrong"}, 65, "P.EXE: wrong password"},
        {"make_two_lines", {"make", dir / "d.img", "-o", dir / "OUT.EXE", "--password-file", dir / "two"}, 65, "more than one line"},
        {"info_two_lines", {"info", dir / "P.EXE", "--password-file", dir / "two"}, 65, "more than one line"},
        {"make_not_ascii", {"make", dir / "d.img", "-o", dir / "OUT.EXE", "--password-file", dir / "utf8"}, 65, "beyond printable ASCII"},
    };
    for (const auto& c : cases) {
        ToolRun r = Tool(dir, c.args);
        EXPECT_EQ(r.exit, c.exit) << c.name << ": " << r.err;
        EXPECT_EQ(r.ErrLines(), 1) << c.name << ": " << r.err;
        EXPECT_NE(r.err.find(c.fault), std::string::npos) << c.name << ": " << r.err;
        EXPECT_EQ(r.err.find("waited for a key"), std::string::npos) << c.name;
        EXPECT_TRUE(FilesStartingWith(dir, "OUT").empty()) << c.name;
    }
    // A line ended by CR LF is the same password.
    ToolRun r = Tool(dir, {"run", dir / "P.EXE", "-o", dir / "ok.img", "--password-file", dir / "crlf", "--yes"});
    EXPECT_EQ(r.exit, 0) << r.err;
    EXPECT_EQ(ReadFile(dir / "ok.img"), ReadFile(dir / "d.img"));
}

// About one password in 65,536 has a stream key of 0, which the cipher takes as "stored as
// is": make must refuse them (the image would claim protection and hold every track in the
// clear), yet they stay valid passwords for images that were made with one.
TEST(ToolInput, PasswordsThatWouldLeaveTheTracksClearAreRefused) {
    ScratchDir dir;
    toolfx::WriteFile(dir / "d.img", toolfx::Noise(368640, 9));
    for (const char* text : {"30C", "8TE", "BV1X", "BWIZ"}) {
        Password p;
        std::string why;
        ASSERT_TRUE(p.Set(text, std::strlen(text), why)) << text << ": " << why;
        EXPECT_NE(p.Crc(), 0) << text;
        EXPECT_EQ(p.StreamKey(), 0) << text;
        EXPECT_FALSE(p.Enciphers()) << text;

        toolfx::WriteText(dir / "pw", std::string(text) + "\n");
        ToolRun r = Tool(dir, {"make", dir / "d.img", "-o", dir / "OUT.EXE", "--password-file", dir / "pw"});
        EXPECT_EQ(r.exit, 65) << text;
        EXPECT_EQ(r.ErrLines(), 1) << text << r.err;
        EXPECT_NE(r.err.find("stream key is 0"), std::string::npos) << text << ": " << r.err;
        EXPECT_TRUE(FilesStartingWith(dir, "OUT").empty()) << text;
    }
    Password ordinary;
    std::string why;
    ASSERT_TRUE(ordinary.Set("30D", 3, why));
    EXPECT_TRUE(ordinary.Enciphers());
}

// ---- outputs --------------------------------------------------------------------------------

// Only regular files are written, never an input of the same command, --force or not; the
// refused path is left exactly as it was.
TEST(ToolOutput, OnlyRegularFilesThatAreNoInput) {
    ScratchDir dir;
    MakeImage(dir);
    toolfx::WriteText(dir / "target", "keep");
    ASSERT_EQ(symlink((dir / "target").c_str(), (dir / "link.img").c_str()), 0);
    ASSERT_EQ(symlink((dir / "d.img").c_str(), (dir / "source-link.exe").c_str()), 0);
    ASSERT_EQ(link((dir / "d.img").c_str(), (dir / "hard.img").c_str()), 0);
    mkfifo((dir / "fifo.img").c_str(), 0600);
    mkdir((dir / "folder.img").c_str(), 0700);
    const std::vector<u8> source = ReadFile(dir / "d.img");

    struct {
        const char* name;
        std::vector<std::string> args;
        const char* fault;
    } cases[] = {
        {"run_device", {"run", dir / "D.EXE", "-o", "/dev/null", "--force", "--yes"}, "not a regular file"},
        {"run_symlink", {"run", dir / "D.EXE", "-o", dir / "link.img", "--force", "--yes"}, "is a symbolic link"},
        {"run_fifo", {"run", dir / "D.EXE", "-o", dir / "fifo.img", "--force", "--yes"}, "not a regular file"},
        {"run_folder", {"run", dir / "D.EXE", "-o", dir / "folder.img", "--force", "--yes"}, "is a directory"},
        {"run_onto_image", {"run", dir / "D.EXE", "-o", dir / "D.EXE", "--force", "--yes"}, "same file as the input"},
        {"make_device", {"make", dir / "d.img", "-o", "/dev/null", "--force"}, "not a regular file"},
        {"make_symlink", {"make", dir / "d.img", "-o", dir / "link.img", "--force"}, "is a symbolic link"},
        {"make_onto_source", {"make", dir / "d.img", "-o", dir / "d.img", "--force"}, "same file as the input"},
        {"make_onto_hard_link", {"make", dir / "hard.img", "-o", dir / "d.img", "--force"}, "same file as the input"},
        {"make_onto_source_link", {"make", dir / "source-link.exe", "-o", dir / "d.img", "--force"}, "same file as the input"},
    };
    for (const auto& c : cases) {
        ToolRun r = Tool(dir, c.args);
        EXPECT_EQ(r.exit, 73) << c.name << ": " << r.err;
        EXPECT_EQ(r.ErrLines(), 1) << c.name << ": " << r.err;
        EXPECT_NE(r.err.find(c.fault), std::string::npos) << c.name << ": " << r.err;
        EXPECT_EQ(r.out.find("selfdisk - self-writing"), std::string::npos) << c.name << ": refused after running";
    }
    struct stat st;
    EXPECT_EQ(toolfx::Slurp(dir / "target"), "keep");
    EXPECT_EQ(lstat((dir / "link.img").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(lstat((dir / "fifo.img").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_EQ(ReadFile(dir / "d.img"), source);
    std::vector<std::string> files = dir.Files();
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{"D.EXE", "d.img", "fifo.img", "folder.img", "hard.img",
                                               "link.img", "source-link.exe", "target"}))
        << "nothing created, no temporary file left";
}

// --force replaces the contents and keeps the replaced file's permission bits.
TEST(ToolOutput, ForceKeepsThePermissionBits) {
    ScratchDir dir;
    MakeImage(dir);
    for (mode_t mode : {0600, 0640, 0755}) {
        toolfx::WriteText(dir / "OUT.EXE", "old");
        toolfx::WriteText(dir / "out.img", "old");
        chmod((dir / "OUT.EXE").c_str(), mode);
        chmod((dir / "out.img").c_str(), mode);
        ASSERT_EQ(Tool(dir, {"make", dir / "d.img", "-o", dir / "OUT.EXE", "--force"}).exit, 0);
        ASSERT_EQ(Tool(dir, {"run", dir / "D.EXE", "-o", dir / "out.img", "--force", "--yes"}).exit, 0);
        struct stat st;
        ASSERT_EQ(stat((dir / "OUT.EXE").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, mode) << std::oct << mode;
        EXPECT_GT(st.st_size, 3);
        ASSERT_EQ(stat((dir / "out.img").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, mode) << std::oct << mode;
        EXPECT_EQ(ReadFile(dir / "out.img"), ReadFile(dir / "d.img"));
    }
}

// The ImageDisk suffix in any case saves ImageDisk; what ImageDisk cannot hold is refused
// before the run (the program never starts), not after it.
TEST(ToolOutput, ImageDiskChosenByAnyCaseAndRefusedBeforeTheRun) {
    ScratchDir dir;
    MakeImage(dir);
    ToolRun r = Tool(dir, {"run", dir / "D.EXE", "-o", dir / "x.Imd", "--yes"});
    ASSERT_EQ(r.exit, 0) << r.err;
    EXPECT_EQ(toolfx::Slurp(dir / "x.Imd").compare(0, 4, "IMD "), 0);

    MakeImage(dir, "BIG.EXE");
    PatchHeader(dir / "BIG.EXE", [](ImageHeader& h) {
        h.sectorsPerTrack = 1, h.sectorSizeCode = 7, h.trackBytes = 16384;
    });
    MakeImage(dir, "ED.EXE");
    PatchHeader(dir / "ED.EXE", [](ImageHeader& h) { h.density = 2, h.driveType = 6; });
    struct { const char* name; std::string image; const char* fault; } cases[] = {
        {"16k_sectors", dir / "BIG.EXE", "16384 bytes have no ImageDisk size code"},
        {"extended_density", dir / "ED.EXE", "extended density (1 Mbps) has no ImageDisk mode"},
    };
    for (const auto& c : cases) {
        r = Tool(dir, {"run", c.image, "-o", dir / "OUT.IMD", "--yes"});
        EXPECT_EQ(r.exit, 73) << c.name << ": " << r.err;
        EXPECT_EQ(r.ErrLines(), 1) << c.name << ": " << r.err;
        EXPECT_NE(r.err.find(c.fault), std::string::npos) << c.name << ": " << r.err;
        EXPECT_EQ(r.out, "") << c.name << ": the program ran";
        EXPECT_TRUE(FilesStartingWith(dir, "OUT").empty()) << c.name;
    }
}

// ---- signals and the terminal ---------------------------------------------------------------

// The tool as a child process: standard input from `in` (the child's end), output to `out`.
pid_t Start(const std::vector<std::string>& args, int in, int out) {
    pid_t pid = fork();
    if (pid == 0) {
        // Whatever the test runner ignores, the tool gets the signals as a shell would give them.
        for (int sig : {SIGINT, SIGTERM, SIGHUP}) signal(sig, SIG_DFL);
        dup2(in, STDIN_FILENO);
        dup2(out, STDOUT_FILENO);
        int null = open("/dev/null", O_WRONLY);
        dup2(null, STDERR_FILENO);
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(SELFDISK_TOOL));
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(SELFDISK_TOOL, argv.data());
        _exit(127);
    }
    return pid;
}

// The child's wait status; a child still alive after a minute is killed (status SIGKILL), so
// that a tool that ignores a signal fails the test instead of hanging it.
int WaitFor(pid_t pid) {
    int status = 0;
    for (int i = 0; i < 6000; ++i) {
        if (waitpid(pid, &status, WNOHANG) == pid) return status;
        usleep(10000);
    }
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return status;
}

// Reads from fd until the text has come (true) or the child's output ends (false). A bound
// of a minute keeps a broken tool from hanging the test; it is no speed goal.
bool ReadUntil(int fd, const std::string& text, std::string& seen) {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (seen.find(text) == std::string::npos) {
        if (std::chrono::steady_clock::now() > end) return false;
        pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, 1000) <= 0) continue;
        char buffer[256];
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0) return false;
        seen.append(buffer, static_cast<size_t>(n));
    }
    return true;
}

// SIGINT, SIGTERM or SIGHUP while make reads its source from a pipe, or while run waits at its
// prompt for a key from a pipe: the temporary file claimed for the output is gone, no output
// is left, and the tool ends by that signal.
TEST(ToolSignals, InterruptedCommandsLeaveNoTemporaryFile) {
    ScratchDir dir;
    MakeImage(dir);
    for (int sig : {SIGINT, SIGTERM, SIGHUP})
        for (bool run : {false, true}) {
            std::string what = std::string(run ? "run" : "make") + " signal " + std::to_string(sig);
            int keys[2], screen[2];
            ASSERT_EQ(pipe(keys), 0);
            ASSERT_EQ(pipe(screen), 0);
            std::vector<std::string> args =
                run ? std::vector<std::string>{"run", dir / "D.EXE", "-o", dir / "OUT.IMG"}
                    : std::vector<std::string>{"make", "-", "-o", dir / "OUT.EXE"};
            pid_t pid = Start(args, keys[0], screen[1]);
            close(keys[0]);
            close(screen[1]);
            std::string seen;
            if (run) {
                EXPECT_TRUE(ReadUntil(screen[0], "Esc cancels.", seen)) << what << ": " << seen;
            } else {
                // make waits for its source on the pipe once the output is claimed.
                for (int i = 0; i < 6000 && FilesStartingWith(dir, "OUT").empty(); ++i) usleep(10000);
            }
            std::vector<std::string> before = FilesStartingWith(dir, "OUT");
            EXPECT_EQ(before.size(), 1u) << what << ": the temporary file is claimed before the work";
            kill(pid, sig);
            int status = WaitFor(pid);
            close(keys[1]);
            close(screen[0]);
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << what << " status " << status;
            EXPECT_TRUE(FilesStartingWith(dir, "OUT").empty()) << what << ": " << (before.empty() ? "" : before[0]);
        }
}

// run at a prompt on a terminal turns echo and line input off; SIGTERM, SIGHUP or SIGINT
// there must leave the terminal as it found it. And make will not write an image to a
// terminal.
TEST(ToolSignals, TerminalIsRestoredWhenRunIsKilledAtAPrompt) {
    ScratchDir dir;
    MakeImage(dir);
    for (int sig : {SIGTERM, SIGHUP, SIGINT}) {
        int master = posix_openpt(O_RDWR | O_NOCTTY);
        ASSERT_GE(master, 0);
        ASSERT_EQ(grantpt(master), 0);
        ASSERT_EQ(unlockpt(master), 0);
        int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
        ASSERT_GE(slave, 0);
        termios cooked;
        ASSERT_EQ(tcgetattr(slave, &cooked), 0);
        ASSERT_TRUE((cooked.c_lflag & ECHO) && (cooked.c_lflag & ICANON));

        pid_t pid = Start({"run", dir / "D.EXE", "-o", dir / "OUT.IMG"}, slave, slave);
        std::string seen;
        EXPECT_TRUE(ReadUntil(master, "Esc cancels.", seen)) << seen;
        termios during;
        ASSERT_EQ(tcgetattr(slave, &during), 0);
        EXPECT_FALSE(during.c_lflag & ECHO) << "the run reads keys from the terminal raw";
        kill(pid, sig);
        int status = WaitFor(pid);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;
        termios after;
        ASSERT_EQ(tcgetattr(slave, &after), 0);
        EXPECT_TRUE(after.c_lflag & ECHO) << "signal " << sig;
        EXPECT_TRUE(after.c_lflag & ICANON) << "signal " << sig;
        EXPECT_TRUE(after.c_lflag & ISIG) << "signal " << sig;
        EXPECT_TRUE(FilesStartingWith(dir, "OUT").empty());

        if (sig == SIGTERM) {
            // make … -o - with standard output a terminal: refused, nothing written to it.
            int err[2];
            ASSERT_EQ(pipe(err), 0);
            pid_t make = fork();
            if (make == 0) {
                dup2(err[1], STDERR_FILENO);
                dup2(slave, STDOUT_FILENO);
                int null = open("/dev/null", O_RDONLY);
                dup2(null, STDIN_FILENO);
                execl(SELFDISK_TOOL, SELFDISK_TOOL, "make", (dir / "d.img").c_str(), "-o", "-",
                      static_cast<char*>(nullptr));
                _exit(127);
            }
            close(err[1]);
            status = WaitFor(make);
            std::string message;
            ReadUntil(err[0], "\n", message);
            close(err[0]);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 73) << status;
            EXPECT_NE(message.find("standard output is a terminal"), std::string::npos) << message;
        }
        close(slave);
        close(master);
    }
}

}  // namespace
