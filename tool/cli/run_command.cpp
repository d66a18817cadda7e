// run_command.cpp — `selfdisk run`: the carrier program, as carried by the image file, started
// on the virtual PC with a drive of the image's type, keys from a file, the password file, the
// terminal or --yes; the diskette it wrote is saved as .img, .imd or .hfe.
#include "tool/cli/commands.h"

#include <sysexits.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cctype>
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
#include "tool/formats/diskette_forms.h"
#include "tool/cli/arguments.h"
#include "tool/check/image_check.h"
#include "tool/formats/cleanup.h"
#include "tool/check/image_report.h"
#include "tool/formats/output_file.h"
#include "tool/maker/password.h"

namespace {

constexpr u8 kEnter = 0x0D;

// The terminal in raw mode while the program reads keys from it; restored on the way out,
// by the destructor, exit() or a signal that ends the run at a prompt.
class RawTerminal {
public:
    RawTerminal() {
        if (!isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &saved_) != 0) return;
        termios raw = saved_;
        raw.c_lflag &= ~(ICANON | ECHO | ISIG);
        raw.c_iflag &= ~(ICRNL | IXON);
        raw.c_cc[VMIN] = 1;
        raw.c_cc[VTIME] = 0;
        CleanUpOnSignals();
        CleanUpTerminal(&saved_);  // armed before the terminal changes
        active_ = tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0;
        if (!active_) CleanUpTerminal(nullptr);
    }
    ~RawTerminal() {
        if (active_) tcsetattr(STDIN_FILENO, TCSANOW, &saved_);
        CleanUpTerminal(nullptr);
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

// Keys piped into standard input, read one at a time as the program asks for them (so a run
// waits at its prompt for the next key): a line end (LF, CR, or CR LF) is Enter.
int PipedKey() {
    static bool afterCr = false;
    for (;;) {
        unsigned char c;
        ssize_t n = read(STDIN_FILENO, &c, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n != 1) return -1;
        if (c == '\n' && afterCr) {
            afterCr = false;
            continue;
        }
        afterCr = c == '\r';
        return c == '\n' ? kEnter : c;
    }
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
    "  -o DISK.img|.imd|.hfe the diskette file: ImageDisk (.imd) or HFE (.hfe) by its suffix in\n"
    "                        any case, else a raw image\n"
    "  --format img|imd|hfe  the form of the diskette file, whatever its suffix\n"
    "  --drive-a TYPE|none   drive A: 360K 1.2M 720K 1.44M 8inch 2.88M or none (default: the image's)\n"
    "  --drive-b TYPE|none   drive B: likewise (default: none)\n"
    "  --password-file F     typed at the password prompt (- standard input)\n"
    "  --yes                 Enter at the start prompt\n"
    "  --keys FILE           more keys: a line end is Enter, Ctrl-C (03h) Ctrl-Break (- standard input)\n"
    "  --force               replace the diskette file if it exists\n"
    "  --quiet               no progress and no closing line\n"
    "  -h, --help            this help\n"
    "\n"
    "The default diskette file is IMAGE.img (an image read from standard input needs -o). The\n"
    "program's questions are answered from --password-file, --yes and --keys, in that order, then\n"
    "from standard input: the terminal, or keys piped in. Its text goes to standard output, its\n"
    "progress to standard error when that is a terminal. An 8inch drive answers the BIOS as a\n"
    "1.2M drive does.\n"
    "\n"
    "exit: the program's own code, when it ran: 0 written (and saved), 1 bad image, 2 cancelled\n"
    "or a track failed, 3 too little memory, 4 no drive takes the image, 5 the only such drive\n"
    "holds the program, 6 Ctrl-Break; 65 when the keys ran out while the program waited for\n"
    "one, or IMAGE.EXE is no selfdisk image; 64 usage, 66 cannot open an input, 73 cannot\n"
    "create the diskette file, 74 I/O error (selfdisk --help)\n";

int RunCommand(int argc, char** argv) {
    Arguments args;
    std::string why;
    if (!ParseArguments(argc, argv, {"-o", "--drive-a", "--drive-b", "--password-file", "--keys", "--format"},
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
    const std::string passwordFile = values.count("--password-file") ? values["--password-file"] : "";
    const std::string keysFile = values.count("--keys") ? values["--keys"] : "";
    if (!OneStandardInput({image, passwordFile, keysFile}, why)) return UsageFault("run", why);
    if (values.count("-o") && values["-o"] == "-")
        return UsageFault("run", "run shows the program's screen on standard output; -o needs a file");
    if (image == "-" && !values.count("-o"))
        return UsageFault("run", "an image read from standard input needs -o to name the diskette file");
    const std::string output = values.count("-o") ? values["-o"] : DefaultOutput(image);
    // The form: --format, else the output's suffix (in any case), else a raw image.
    const DisketteFormInfo* form = DisketteFormOfPath(output);
    if (values.count("--format")) {
        form = DisketteFormNamed(values["--format"]);
        if (!form) return UsageFault("run", "unknown format " + values["--format"] + " (img, imd or hfe)");
    }
    const DisketteForm saveAs = form ? form->form : DisketteForm::Raw;
    const bool imd = saveAs == DisketteForm::ImageDisk;
    // The names are checked before any file is read; drive A's default comes from the image.
    int driveA = 0, driveB = 0;
    if (!DriveOption(values, "--drive-a", 0, driveA, why) ||
        !DriveOption(values, "--drive-b", 0, driveB, why))
        return UsageFault("run", why);

    // The image's own drive type, geometry, date and comment, for the default drive and for
    // saving. The program runs on these same bytes, read once.
    std::vector<uint8_t> file;
    int code = 0;
    if (!ReadInput(image, kImageFileMax, file, why, code)) return ReportFault(InputName(image), why, code);
    ImageFacts facts;
    ReadImageFacts(InputName(image), file, facts);
    if (facts.kind == ImageFacts::NOT_IMAGE) return ReportFault(InputName(image), facts.fault, EX_DATAERR);
    const ImageHeader& h = facts.header;
    const bool haveHeader = facts.headerSound;
    int ownType = haveHeader && h.driveType >= 1 && h.driveType <= 6 ? int(h.driveType) : int(DT_1440K);
    if (!values.count("--drive-a")) driveA = ownType;
    // A diskette ImageDisk cannot hold is refused before the run, not after it.
    if (imd && haveHeader && h.density == DENSITY_EXTENDED)
        return ReportFault(output, "extended density (1 Mbps) has no ImageDisk mode; save it as a raw image",
                           EX_CANTCREAT);
    if (imd && haveHeader && h.sectorSizeCode > 6)
        return ReportFault(output, "sectors of " + std::to_string(128u << (h.sectorSizeCode & 7)) +
                                       " bytes have no ImageDisk size code; save it as a raw image",
                           EX_CANTCREAT);
    // An extended-density track is longer than HFE's 16-bit track length can hold: say so now,
    // not after the whole run.
    if (saveAs == DisketteForm::Hfe && haveHeader && h.density == DENSITY_EXTENDED)
        return ReportFault(output, "HFE cannot hold an extended-density (2.88M) diskette: its 16-bit "
                                   "track length holds at most about 16 KB per side, less than one 1 Mbit/s track",
                           EX_CANTCREAT);

    std::vector<int> keys;
    Password password;
    const bool havePassword = !passwordFile.empty();
    if (havePassword) {
        if (!password.Load(passwordFile, why, code)) return ReportFault(InputName(passwordFile), why, code);
        // The program asks again after a wrong password; from a file there is no second try,
        // so a wrong one is told as such rather than as a key that was never given.
        if (haveHeader && h.passwordCrc != 0 &&
            (password.Crc() != h.passwordCrc || password.ForwardHash() != h.passwordHash))
            return ReportFault(InputName(image), "wrong password (from " + InputName(passwordFile) + ")",
                               EX_DATAERR);
        password.AppendKeys(keys);
        keys.push_back(kEnter);
    }
    if (yes) keys.push_back(kEnter);
    if (!keysFile.empty()) {
        std::vector<uint8_t> bytes;
        if (!ReadInput(keysFile, kKeysFileMax, bytes, why, code)) return ReportFault(InputName(keysFile), why, code);
        std::vector<int> more = KeysOfFile(bytes);
        keys.insert(keys.end(), more.begin(), more.end());
    }
    // Keys come from standard input when it is not a terminal and nothing else reads it.
    const bool pipedKeys = keysFile.empty() && image != "-" && passwordFile != "-" &&
                           !isatty(STDIN_FILENO);

    // The output is claimed before the run: one that cannot be written is refused now, not
    // after the diskette was written.
    OutputFile out;
    if (!out.Open(output, force, {image, passwordFile, keysFile}, why, code))
        return ReportFault(output, why, code);

    // With the diskette on standard output, the program's text goes to standard error.
    std::ostream& text = output == "-" ? std::cerr : std::cout;
    HostConsole console(text, !quiet && isatty(STDERR_FILENO));
    size_t shown = 0;
    sim::Reset();
    sim::SetProgramBytes("C:\\SELFDISK.EXE", file);
    sim::SetDrive(0, static_cast<u8>(driveA));
    sim::SetDrive(1, static_cast<u8>(driveB));
    sim::SetKeys(keys);
    std::fill(keys.begin(), keys.end(), 0);  // the password's keys are not kept
    sim::SetHook([&](const sim::Event&) {
        const std::vector<sim::ConsoleWrite>& writes = sim::ConsoleWrites();
        for (; shown < writes.size(); ++shown) console.Write(writes[shown].text);
    });
    {
        RawTerminal terminal;
        if (terminal.Active()) sim::SetKeySource(&RawTerminal::Key);
        else if (pipedKeys) sim::SetKeySource(&PipedKey);
        code = sim::RunProgram();
    }
    sim::SetHook(nullptr);
    sim::SetKeys(std::vector<int>{});
    console.Finish();
    if (code == sim::kHalted) {
        password.Wipe();
        return ReportFault(InputName(image), "the program waited for a key that was not given (see --keys, "
                                  "--yes, --password-file)", EX_DATAERR);
    }

    // A damaged image: name the track and why, as info does; the program itself only says
    // that the image is damaged.
    if (code == EXIT_BAD_IMAGE) {
        ImageFacts checked;
        if (CheckImage(InputName(image), file, havePassword ? &password : nullptr, checked) != INFO_SOUND)
            ReportFault(InputName(image), checked.fault, code);
        else
            ReportFault(InputName(image), "the program refused the image", code);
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
    bool saved = imd                         ? SaveImd(drive, h.cylindersToFormat, h.heads, h.density, label, disk, why)
                 : saveAs == DisketteForm::Hfe ? SaveHfe(drive, h.cylindersToFormat, h.heads, disk, why)
                                               : SaveRaw(drive, h.cylindersToFormat, h.heads, disk, why);
    if (!saved) return ReportFault(output, why, EX_CANTCREAT);
    if (!out.Commit({&disk}, why, code)) return ReportFault(output, why, code);
    if (!quiet)
        text << "saved " << output << ": " << int(h.cylindersToFormat) << " cylinders, "
             << int(h.heads) << " head" << (h.heads == 1 ? "" : "s") << ", "
             << int(h.sectorsPerTrack) << " × " << (128 << (h.sectorSizeCode & 7))
             << "-byte sectors (" << Grouped(disk.size()) << " bytes)\n";
    return code;
}
