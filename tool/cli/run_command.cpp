// run_command.cpp — `selfdisk run`: the carrier program, as carried by the image file, started
// on the virtual PC with a drive of the image's type, keys from a file, the password file, the
// terminal or --yes; the diskette it wrote is saved as .img or .imd.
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
#include "tool/cli/arguments.h"
#include "tool/check/image_check.h"
#include "tool/formats/cleanup.h"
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

// Keys of a --keys file: a line end (LF, or CR LF) is Enter; every other byte is that key.
std::vector<int> KeysOfFile(const std::vector<uint8_t>& bytes) {
    std::vector<int> keys;
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') continue;
        keys.push_back(bytes[i] == '\n' ? kEnter : bytes[i]);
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
    if (!ParseArguments(argc, argv, {"-o", "--drive-a", "--drive-b", "--password-file", "--keys"},
                        {"--yes", "--force"}, args, why))
        return ReportFault("", why);
    if (args.plain.size() != 1)
        return ReportFault("", "usage: selfdisk run IMAGE.EXE [-o DISK.img|DISK.imd] ...");
    std::map<std::string, std::string>& values = args.values;
    const bool yes = args.flags.count("--yes") > 0, force = args.flags.count("--force") > 0;
    const std::string image = args.plain[0];
    const std::string passwordFile = values.count("--password-file") ? values["--password-file"] : "";
    const std::string keysFile = values.count("--keys") ? values["--keys"] : "";
    if (!OneStandardInput({image, passwordFile, keysFile}, why)) return ReportFault("", why, EX_USAGE);
    if (values.count("-o") && values["-o"] == "-")
        return ReportFault("", "run shows the program's screen on standard output; -o needs a file",
                           EX_USAGE);
    if (image == "-" && !values.count("-o"))
        return ReportFault("", "an image read from standard input needs -o to name the diskette file",
                           EX_USAGE);
    const std::string output = values.count("-o") ? values["-o"] : DefaultOutput(image);
    std::string suffix = output.size() >= 4 ? output.substr(output.size() - 4) : "";
    for (char& c : suffix) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const bool imd = suffix == ".imd";

    // The image's own drive type and geometry, for the default drive and for saving. The
    // program runs on these same bytes, read once.
    std::vector<uint8_t> file;
    int code = 0;
    if (!ReadInput(image, kImageFileMax, file, why, code)) return ReportFault(InputName(image), why, code);
    ImageHeader h{};
    bool haveHeader = false;
    if (file.size() >= 6 && file[0] == 'M' && file[1] == 'Z') {
        size_t start = MzImageOffset(static_cast<u16>(file[4] | file[5] << 8),
                                     static_cast<u16>(file[2] | file[3] << 8));
        if (start + sizeof h <= file.size()) {
            std::memcpy(&h, file.data() + start, sizeof h);
            haveHeader = h.magic[0] == 'Q' && h.magic[1] == 'Z';
        }
    }
    // A diskette ImageDisk cannot hold is refused before the run, not after it.
    if (imd && haveHeader && h.density == DENSITY_EXTENDED)
        return ReportFault(output, "extended density (1 Mbps) has no ImageDisk mode; save it as a raw image",
                           EX_CANTCREAT);
    if (imd && haveHeader && h.sectorSizeCode > 6)
        return ReportFault(output, "sectors of " + std::to_string(128u << (h.sectorSizeCode & 7)) +
                                       " bytes have no ImageDisk size code; save it as a raw image",
                           EX_CANTCREAT);
    int ownType = haveHeader && h.driveType >= 1 && h.driveType <= 6 ? int(h.driveType) : int(DT_1440K);
    if (ownType == DT_8INCH) ownType = DT_1200K;  // the one drive that takes an 8-inch image
    int driveA = 0, driveB = 0;
    if (!DriveOption(values, "--drive-a", ownType, driveA, why) ||
        !DriveOption(values, "--drive-b", 0, driveB, why))
        return ReportFault("", why);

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

    sim::Reset();
    sim::SetProgramBytes("C:\\SELFDISK.EXE", file);
    sim::SetDrive(0, static_cast<u8>(driveA));
    sim::SetDrive(1, static_cast<u8>(driveB));
    sim::SetKeys(keys);
    std::fill(keys.begin(), keys.end(), 0);  // the password's keys are not kept
    sim::SetConsoleEcho(true);
    {
        RawTerminal terminal;
        if (terminal.Active()) sim::SetKeySource(&RawTerminal::Key);
        else if (pipedKeys) sim::SetKeySource(&PipedKey);
        code = sim::RunProgram();
    }
    sim::SetKeys(std::vector<int>{});
    std::cout << std::flush;
    if (code == sim::kHalted) {
        std::cout << "\n";
        ReportFault(InputName(image), "the program waited for a key that was not given (see --keys, --yes, --password-file)");
        code = EXIT_NOT_DONE;
    }

    // A damaged image: name the track and why, as info does; the program itself only says
    // that the image is damaged.
    if (code == EXIT_BAD_IMAGE) {
        std::ostringstream listing, fault;
        if (CheckImage(InputName(image), file, havePassword ? &password : nullptr, listing, fault) !=
            INFO_SOUND)
            std::cerr << fault.str();
        else
            ReportFault(InputName(image), "the program refused the image");
    }
    password.Wipe();

    // Only a diskette that the program finished is saved: a run that ended early leaves no
    // file behind, so a half-written diskette is never mistaken for a copy of the image.
    if (code != EXIT_OK || !haveHeader || (ChosenLetter != 'A' && ChosenLetter != 'B')) return code;
    const int drive = ChosenLetter - 'A';
    std::vector<uint8_t> disk;
    bool saved = imd ? SaveImd(drive, h.cylindersToFormat, h.heads, h.density, disk, why)
                     : SaveRaw(drive, h.cylindersToFormat, h.heads, disk, why);
    if (!saved) return ReportFault(output, why);
    if (!out.Commit({&disk}, why, code)) return ReportFault(output, why, code);
    return code;
}
