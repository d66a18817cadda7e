// run_command.cpp — `selfdisk run`: the carrier program, as carried by the image file, started
// on the virtual PC with a drive of the image's type, keys from a file, the password file, the
// terminal or --yes; the diskette it wrote is saved as .img or .imd.
#include "tool/cli/commands.h"

#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "app/app.h"
#include "diskette/diskette.h"
#include "image/image.h"
#include "platform/sim/sim.h"
#include "tool/formats/diskette_file.h"
#include "tool/cli/arguments.h"
#include "tool/check/image_check.h"
#include "tool/check/image_report.h"
#include "tool/formats/output_file.h"
#include "tool/maker/password.h"

namespace {

constexpr u8 kEnter = 0x0D;

// The terminal in raw mode while the program reads keys from it; restored on the way out.
class RawTerminal {
public:
    RawTerminal() {
        if (!isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &saved_) != 0) return;
        termios raw = saved_;
        raw.c_lflag &= ~(ICANON | ECHO | ISIG);
        raw.c_iflag &= ~(ICRNL | IXON);
        raw.c_cc[VMIN] = 1;
        raw.c_cc[VTIME] = 0;
        active_ = tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0;
    }
    ~RawTerminal() {
        if (active_) tcsetattr(STDIN_FILENO, TCSANOW, &saved_);
    }
    bool Active() const { return active_; }
    // One key as DOS function 07h delivers it; Ctrl-C presses Ctrl-Break.
    static int Key() {
        unsigned char c;
        if (read(STDIN_FILENO, &c, 1) != 1) return -1;
        if (c == 0x03) return sim::kBreak;
        if (c == 0x7F) return 0x08;
        if (c == '\n') return kEnter;
        return c;
    }

private:
    termios saved_{};
    bool active_ = false;
};

// Keys of a --keys file: a line end (LF, or CR LF) is Enter; Ctrl-C (03h) presses Ctrl-Break,
// as it does at the terminal; every other byte is that key.
std::vector<int> KeysOfFile(const std::vector<uint8_t>& bytes) {
    std::vector<int> keys;
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') continue;
        keys.push_back(bytes[i] == '\n' ? kEnter : bytes[i] == 0x03 ? sim::kBreak : bytes[i]);
    }
    return keys;
}

bool DriveOption(const std::map<std::string, std::string>& values, const char* name, int fallback,
                 int& type, std::string& why) {
    auto it = values.find(name);
    if (it == values.end()) {
        type = fallback;
        return true;
    }
    if (it->second == "none") {
        type = 0;
        return true;
    }
    type = ParseDriveTypeName(it->second);
    if (type <= 0) {
        why = std::string(name) + ": unknown drive type " + it->second +
              " (360K, 1.2M, 720K, 1.44M, 8inch, 2.88M, none)";
        return false;
    }
    return true;
}

// The program's console text shown on the host: CR LF becomes LF, and the progress line
// ("\r 42 percent", rewritten in place) goes to stderr when that is a terminal, else nowhere;
// the line end that closes it goes with it.
class HostConsole {
public:
    HostConsole(std::ostream& out, bool showProgress) : out_(out), showProgress_(showProgress) {}

    void Write(const std::string& text) {
        if (IsProgress(text)) {
            if (showProgress_) std::cerr << text << std::flush;
            progressOpen_ = true;
            return;
        }
        for (char c : text) {
            if (c == '\r') {
                pendingReturn_ = true;
                continue;
            }
            // A carriage return alone moves back to the line start, which a host stream has
            // no use for.
            bool lineEnd = pendingReturn_ && c == '\n';
            pendingReturn_ = false;
            if (progressOpen_) {
                progressOpen_ = false;
                if (showProgress_) std::cerr << "\n";
                if (lineEnd) continue;
            }
            out_ << c;
            atLineStart_ = c == '\n';
        }
        out_.flush();
    }
    // Ends an unfinished line (a prompt the program left waiting, the progress line).
    void Finish() {
        if (progressOpen_ && showProgress_) std::cerr << "\n";
        progressOpen_ = false;
        if (!atLineStart_) out_ << "\n";
        atLineStart_ = true;
        out_.flush();
    }

private:
    static bool IsProgress(const std::string& text) {
        static const char kTail[] = " percent";
        const size_t tail = sizeof kTail - 1;
        if (text.size() <= tail + 1 || text[0] != '\r' ||
            text.compare(text.size() - tail, tail, kTail) != 0)
            return false;
        for (size_t i = 1; i < text.size() - tail; ++i)
            if (text[i] != ' ' && (text[i] < '0' || text[i] > '9')) return false;
        return true;
    }

    std::ostream& out_;
    const bool showProgress_;
    bool progressOpen_ = false, pendingReturn_ = false, atLineStart_ = true;
};

// Why no drive took the image: its type, the types that may stand in for it, and the drives
// the virtual PC had.
std::string DriveRefusal(int imageType, int driveA, int driveB) {
    std::string why = "no drive takes a " + DriveTypeName(imageType) + " image; it needs a " +
                      DriveTypeName(imageType) + " drive";
    if (imageType >= DT_360K && imageType <= DT_2880K) {
        const u8* alternatives = AlternativeTable[imageType - 1];
        for (int i = 0; i < 2 && alternatives[i] != DT_NONE; ++i)
            why += std::string(i == 0 ? ", or else " : " or ") + DriveTypeName(alternatives[i]);
    }
    auto drive = [](int type) { return type ? DriveTypeName(type) : std::string("none"); };
    return why + " (drive A: " + drive(driveA) + ", drive B: " + drive(driveB) + ")";
}

std::string DefaultOutput(const std::string& image) {
    size_t slash = image.find_last_of('/');
    size_t dot = image.find_last_of('.');
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash))
        return image.substr(0, dot) + ".img";
    return image + ".img";
}

}  // namespace

extern const char kRunHelp[];
const char kRunHelp[] =
    "usage: selfdisk run IMAGE.EXE [options]\n"
    "\n"
    "Runs the DOS program that IMAGE.EXE carries on a virtual PC with a drive of the image's\n"
    "type, and saves the diskette it wrote, only when the program finished it.\n"
    "\n"
    "  -o DISK.img|DISK.imd  the diskette file: ImageDisk if it ends in .imd, else a raw image\n"
    "  --drive-a TYPE|none   drive A: 360K 1.2M 720K 1.44M 8inch 2.88M or none (default: the image's)\n"
    "  --drive-b TYPE|none   drive B: likewise (default: none)\n"
    "  --password-file F     typed at the password prompt (- standard input)\n"
    "  --yes                 Enter at the start prompt\n"
    "  --keys FILE           more keys: a line end is Enter, Ctrl-C (03h) Ctrl-Break (- standard input)\n"
    "  --force               replace the diskette file if it exists\n"
    "  --quiet               no progress and no closing line\n"
    "  -h, --help            this help\n"
    "\n"
    "The default diskette file is IMAGE.img; -o - writes the raw image to standard output and the\n"
    "program's text to standard error. The program's questions are answered from\n"
    "--password-file, --yes and --keys, in that order, then from the terminal. Its text goes to\n"
    "standard output, its progress to standard error when that is a terminal. An 8inch drive\n"
    "answers the BIOS as a 1.2M drive does.\n"
    "\n"
    "exit: the program's own code, when it ran: 0 written (and saved), 1 bad image, 2 cancelled\n"
    "or a track failed, 3 too little memory, 4 no drive takes the image, 5 the only such drive\n"
    "holds the program, 6 Ctrl-Break; 65 when the keys ran out while the program waited for\n"
    "one, or IMAGE.EXE is no selfdisk image; 64 usage, 66 cannot open an input, 73 cannot\n"
    "create the diskette file, 74 I/O error (selfdisk --help)\n";

int RunCommand(int argc, char** argv) {
    Arguments args;
    std::string why;
    if (!ParseArguments(argc, argv, {"-o", "--drive-a", "--drive-b", "--password-file", "--keys"},
                        {"--yes", "--force", "--quiet"}, args, why))
        return UsageFault("run", why);
    if (args.plain.empty()) return UsageFault("run", "no image given");
    if (args.plain.size() > 1)
        return UsageFault("run", args.plain[1] + ": one image at a time" +
                                     (args.values.count("-o") ? "" : "; the diskette file is given with -o"));
    std::map<std::string, std::string>& values = args.values;
    const bool yes = args.flags.count("--yes") > 0, force = args.flags.count("--force") > 0;
    const bool quiet = args.flags.count("--quiet") > 0;
    const std::string image = args.plain[0];
    const std::string output = values.count("-o") ? values["-o"] : DefaultOutput(image);
    const bool imd = output.size() >= 4 && (output.substr(output.size() - 4) == ".imd" ||
                                            output.substr(output.size() - 4) == ".IMD");
    // The names are checked before any file is read; drive A's default comes from the image.
    int driveA = 0, driveB = 0;
    if (!DriveOption(values, "--drive-a", 0, driveA, why) ||
        !DriveOption(values, "--drive-b", 0, driveB, why))
        return UsageFault("run", why);
    if (!force && FileExists(output))
        return ReportFault(output, "exists already (use --force to replace it)", EX_CANTCREAT);

    // The image's own drive type, geometry, date and comment, for the default drive and for
    // saving.
    ImageFacts facts;
    ReadImageFacts(image, facts);
    if (facts.kind == ImageFacts::UNREAD) return InputFault(image, facts.fault, facts.readErrno);
    if (facts.kind == ImageFacts::NOT_IMAGE) return ReportFault(image, facts.fault, EX_DATAERR);
    const ImageHeader& h = facts.header;
    const bool haveHeader = facts.headerSound;
    int ownType = haveHeader && h.driveType >= 1 && h.driveType <= 6 ? int(h.driveType) : int(DT_1440K);
    if (!values.count("--drive-a")) driveA = ownType;
    if (imd && haveHeader && h.density == DENSITY_EXTENDED)
        return UsageFault("run", output + ": extended density (1 Mbps) has no ImageDisk mode; "
                                          "save it as a raw image");

    std::vector<int> keys;
    Password password;
    const bool havePassword = values.count("--password-file") > 0;
    if (havePassword) {
        errno = 0;
        if (!password.Load(values["--password-file"], why))
            return InputFault(values["--password-file"], why, errno);
        password.AppendKeys(keys);
        keys.push_back(kEnter);
    }
    if (yes) keys.push_back(kEnter);
    if (values.count("--keys")) {
        std::vector<uint8_t> bytes;
        errno = 0;
        if (!ReadWholeFile(values["--keys"], bytes, why)) return InputFault(values["--keys"], why, errno);
        std::vector<int> more = KeysOfFile(bytes);
        keys.insert(keys.end(), more.begin(), more.end());
    }

    // With the diskette on standard output, the program's text goes to standard error.
    std::ostream& text = output == "-" ? std::cerr : std::cout;
    HostConsole console(text, !quiet && isatty(STDERR_FILENO));
    size_t shown = 0;
    sim::Reset();
    sim::SetProgram("C:\\SELFDISK.EXE", image);
    sim::SetDrive(0, static_cast<u8>(driveA));
    sim::SetDrive(1, static_cast<u8>(driveB));
    sim::SetKeys(keys);
    std::fill(keys.begin(), keys.end(), 0);  // the password's keys are not kept
    sim::SetHook([&](const sim::Event&) {
        const std::vector<sim::ConsoleWrite>& writes = sim::ConsoleWrites();
        for (; shown < writes.size(); ++shown) console.Write(writes[shown].text);
    });
    int code;
    {
        RawTerminal terminal;
        if (terminal.Active()) sim::SetKeySource(&RawTerminal::Key);
        code = sim::RunProgram();
    }
    sim::SetHook(nullptr);
    sim::SetKeys(std::vector<int>{});
    console.Finish();
    if (code == sim::kHalted) {
        password.Wipe();
        return ReportFault(image, "the program waited for a key that was not given (see --keys, "
                                  "--yes, --password-file)", EX_DATAERR);
    }

    // A damaged image: name the track and why, as info does; the program itself only says
    // that the image is damaged.
    if (code == EXIT_BAD_IMAGE) {
        ImageFacts checked;
        if (CheckImage(image, havePassword ? &password : nullptr, checked) != INFO_SOUND)
            ReportFault(image, checked.fault, code);
        else
            ReportFault(image, "the program refused the image", code);
    }
    password.Wipe();
    if (code == EXIT_NO_DRIVE) ReportFault(image, DriveRefusal(h.driveType, driveA, driveB), code);

    // Only a diskette that the program finished is saved: a run that ended early leaves no
    // file behind, so a half-written diskette is never mistaken for a copy of the image.
    if (code != EXIT_OK || !haveHeader || (ChosenLetter != 'A' && ChosenLetter != 'B')) return code;
    const int drive = ChosenLetter - 'A';
    std::vector<uint8_t> disk;
    ImdLabel label;
    label.year = 1980 + (h.creationDate >> 9);
    label.month = (h.creationDate >> 5) & 0x0F;
    label.day = h.creationDate & 0x1F;
    label.hour = h.creationTime >> 11;
    label.minute = (h.creationTime >> 5) & 0x3F;
    label.second = (h.creationTime & 0x1F) * 2;
    label.comment = facts.commentLines;
    bool saved = imd ? SaveImd(drive, h.cylindersToFormat, h.heads, h.density, label, disk, why)
                     : SaveRaw(drive, h.cylindersToFormat, h.heads, disk, why);
    if (!saved) return ReportFault(output, why, EX_CANTCREAT);
    if (!WriteWholeFile(output, {&disk}, force, why)) return OutputFault(output, why);
    if (!quiet)
        text << "saved " << output << ": " << int(h.cylindersToFormat) << " cylinders, "
             << int(h.heads) << " head" << (h.heads == 1 ? "" : "s") << ", "
             << int(h.sectorsPerTrack) << " × " << (128 << (h.sectorSizeCode & 7))
             << "-byte sectors (" << Grouped(disk.size()) << " bytes)\n";
    return code;
}
