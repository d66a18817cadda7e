// run_command.cpp — `selfdisk run`: the carrier program, as carried by the image file, started
// on the virtual PC with a drive of the image's type, keys from a file, the password file, the
// terminal or --yes; the diskette it wrote is saved as .img, .imd or .hfe.
#include "tool/cli/commands.h"

#include <sysexits.h>
#include <termios.h>
#include <unistd.h>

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

// Keys of a --keys file: a line end (LF, or CR LF) is Enter; every other byte is that key.
std::vector<int> KeysOfFile(const std::vector<uint8_t>& bytes) {
    std::vector<int> keys;
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') continue;
        keys.push_back(bytes[i] == '\n' ? kEnter : bytes[i]);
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
    // No BIOS reports a drive as 8 inch; such a drive cannot be modelled.
    if (type <= 0 || type == DT_8INCH) {
        why = std::string(name) + ": unknown drive type " + it->second;
        return false;
    }
    return true;
}

std::string DefaultOutput(const std::string& image) {
    size_t slash = image.find_last_of('/');
    size_t dot = image.find_last_of('.');
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash))
        return image.substr(0, dot) + ".img";
    return image + ".img";
}

}  // namespace

int RunCommand(int argc, char** argv) {
    Arguments args;
    std::string why;
    if (!ParseArguments(argc, argv, {"-o", "--drive-a", "--drive-b", "--password-file", "--keys", "--format"},
                        {"--yes", "--force"}, args, why))
        return ReportFault("", why);
    if (args.plain.size() != 1)
        return ReportFault("", "usage: selfdisk run IMAGE.EXE [-o DISK.img|DISK.imd|DISK.hfe] [--format img|imd|hfe] ...");
    std::map<std::string, std::string>& values = args.values;
    const bool yes = args.flags.count("--yes") > 0, force = args.flags.count("--force") > 0;
    const std::string image = args.plain[0];
    const std::string output = values.count("-o") ? values["-o"] : DefaultOutput(image);
    // The form: --format, else the output's suffix, else a raw image.
    const DisketteFormInfo* form = DisketteFormOfPath(output);
    if (values.count("--format")) {
        form = DisketteFormNamed(values["--format"]);
        if (!form) return ReportFault("", "unknown format " + values["--format"] + " (img, imd or hfe)", EX_USAGE);
    }
    const DisketteForm saveAs = form ? form->form : DisketteForm::Raw;
    if (!force && FileExists(output)) return ReportFault(output, "exists already (use --force to replace it)");

    // The image's own drive type and geometry, for the default drive and for saving.
    std::vector<uint8_t> file;
    if (!ReadWholeFile(image, file, why)) return ReportFault(image, why);
    ImageHeader h{};
    bool haveHeader = false;
    if (file.size() >= 6 && file[0] == 'M' && file[1] == 'Z') {
        uint32_t last = file[2] | file[3] << 8, pages = file[4] | file[5] << 8;
        size_t start = last ? (pages - 1) * 512 + last : pages * 512;
        if (start + sizeof h <= file.size()) {
            std::memcpy(&h, file.data() + start, sizeof h);
            haveHeader = h.magic[0] == 'Q' && h.magic[1] == 'Z';
        }
    }
    // An extended-density track is longer than HFE's 16-bit track length can hold: say so now,
    // not after the whole run.
    if (saveAs == DisketteForm::Hfe && haveHeader && h.density == DENSITY_EXTENDED)
        return ReportFault(output, "HFE cannot hold an extended-density (2.88M) diskette: its 16-bit "
                                   "track length holds at most about 16 KB per side, less than one 1 Mbit/s track",
                           EX_USAGE);
    int ownType = haveHeader && h.driveType >= 1 && h.driveType <= 6 ? int(h.driveType) : int(DT_1440K);
    if (ownType == DT_8INCH) ownType = DT_1200K;  // the one drive that takes an 8-inch image
    int driveA = 0, driveB = 0;
    if (!DriveOption(values, "--drive-a", ownType, driveA, why) ||
        !DriveOption(values, "--drive-b", 0, driveB, why))
        return ReportFault("", why);

    std::vector<int> keys;
    Password password;
    const bool havePassword = values.count("--password-file") > 0;
    if (havePassword) {
        if (!password.Load(values["--password-file"], why)) return ReportFault(values["--password-file"], why);
        password.AppendKeys(keys);
        keys.push_back(kEnter);
    }
    if (yes) keys.push_back(kEnter);
    if (values.count("--keys")) {
        std::vector<uint8_t> bytes;
        if (!ReadWholeFile(values["--keys"], bytes, why)) return ReportFault(values["--keys"], why);
        std::vector<int> more = KeysOfFile(bytes);
        keys.insert(keys.end(), more.begin(), more.end());
    }

    sim::Reset();
    sim::SetProgram("C:\\SELFDISK.EXE", image);
    sim::SetDrive(0, static_cast<u8>(driveA));
    sim::SetDrive(1, static_cast<u8>(driveB));
    sim::SetKeys(keys);
    std::fill(keys.begin(), keys.end(), 0);  // the password's keys are not kept
    sim::SetConsoleEcho(true);
    int code;
    {
        RawTerminal terminal;
        if (terminal.Active()) sim::SetKeySource(&RawTerminal::Key);
        code = sim::RunProgram();
    }
    sim::SetKeys(std::vector<int>{});
    std::cout << std::flush;
    if (code == sim::kHalted) {
        std::cout << "\n";
        ReportFault(image, "the program waited for a key that was not given (see --keys, --yes, --password-file)");
        code = EXIT_NOT_DONE;
    }

    // A damaged image: name the track and why, as info does; the program itself only says
    // that the image is damaged.
    if (code == EXIT_BAD_IMAGE) {
        std::ostringstream listing, fault;
        if (CheckImage(image, havePassword ? &password : nullptr, listing, fault) != INFO_SOUND)
            std::cerr << fault.str();
        else
            ReportFault(image, "the program refused the image");
    }
    password.Wipe();

    // Only a diskette that the program finished is saved: a run that ended early leaves no
    // file behind, so a half-written diskette is never mistaken for a copy of the image.
    if (code != EXIT_OK || !haveHeader || (ChosenLetter != 'A' && ChosenLetter != 'B')) return code;
    const int drive = ChosenLetter - 'A';
    std::vector<uint8_t> disk;
    bool saved = saveAs == DisketteForm::ImageDisk ? SaveImd(drive, h.cylindersToFormat, h.heads, h.density, disk, why)
                 : saveAs == DisketteForm::Hfe     ? SaveHfe(drive, h.cylindersToFormat, h.heads, disk, why)
                                                   : SaveRaw(drive, h.cylindersToFormat, h.heads, disk, why);
    if (!saved || !WriteWholeFile(output, {&disk}, force, why)) {
        ReportFault(output, why);
        return 1;
    }
    return code;
}
