// command_line.cpp — argument parsing and the three commands.
#include "tool/command_line.h"

#include <cstdlib>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "diskette/diskette.h"
#include "tool/carrier.h"
#include "tool/image_check.h"
#include "tool/image_maker.h"
#include "tool/output_file.h"
#include "tool/password.h"
#include "tool/run_command.h"
#include "tool/source_image.h"

namespace {

// This usage text is printed to standard error with exit status 1 whenever the command or its
// plain arguments do not fit.
const char kUsage[] =
    "usage: selfdisk make SOURCE -o OUT.EXE [--type 360K|1.2M|720K|1.44M|8inch|2.88M]\n"
    "                     [--density low|high|extended] [--comment-file F] [--password-file F]\n"
    "                     [--interleave N] [--skew N] [--cylinders-with-data N]\n"
    "                     [--coding auto|lzhuf|rle] [--force]\n"
    "       selfdisk info IMAGE.EXE [--password-file F]\n"
    "       selfdisk run IMAGE.EXE [-o DISK.img|DISK.imd] [--drive-a TYPE|none]\n"
    "                    [--drive-b TYPE|none] [--password-file F] [--keys FILE] [--yes] [--force]\n";

// Parses a decimal integer within [low, high]. Trailing characters fail through *end, and an
// overflowing value fails because strtol clamps it to LONG_MAX or LONG_MIN, outside the range.
// Leading blanks or a sign are accepted, so " -3" passes for a low of -3. value is left untouched
// on failure.
bool Number(const std::string& text, int low, int high, int& value) {
    if (text.empty()) return false;
    char* end = nullptr;
    long v = std::strtol(text.c_str(), &end, 10);
    if (*end != '\0' || v < low || v > high) return false;
    value = static_cast<int>(v);
    return true;
}

// In this command every fault exits with status 1 through ReportFault. The output's existence is
// checked up front, then the source is loaded, the image is packed and the carrier plus image are
// written.
int MakeCommand(int argc, char** argv) {
    Arguments a;
    std::string why;
    if (!ParseArguments(argc, argv,
               {"-o", "--type", "--density", "--comment-file", "--password-file", "--interleave",
                "--skew", "--cylinders-with-data", "--coding"},
               {"--force"}, a, why))
        return ReportFault("", why);
    // Exactly one plain word and an -o are required; anything else prints the full usage rather
    // than a specific message.
    if (a.plain.size() != 1 || !a.values.count("-o")) {
        std::cerr << kUsage;
        return 1;
    }
    const std::string source = a.plain[0];
    const std::string output = a.values["-o"];
    const bool force = a.flags.count("--force") > 0;
    // Checking before any work means an existing output is refused before the source is read.
    if (!force && FileExists(output)) return ReportFault(output, "exists already (use --force to replace it)");

    MakeSettings settings;
    if (a.values.count("--type")) {
        int type = ParseDriveTypeName(a.values["--type"]);
        if (type <= 0) return ReportFault("", "unknown drive type " + a.values["--type"]);
        settings.driveType = type;
    }
    if (a.values.count("--density")) {
        const std::string& d = a.values["--density"];
        settings.density = d == "low" ? DENSITY_LOW : d == "high" ? DENSITY_HIGH
                         : d == "extended" ? DENSITY_EXTENDED : -1;
        if (settings.density < 0) return ReportFault("", "unknown density " + d);
    }
    if (a.values.count("--interleave") &&
        !Number(a.values["--interleave"], 0, 255, settings.interleave))
        return ReportFault("", "--interleave needs a number from 0 to the sectors per track");
    if (a.values.count("--skew")) {
        if (!Number(a.values["--skew"], -128, 127, settings.skew))
            return ReportFault("", "--skew needs a number from -128 to 127");
        settings.skewGiven = true;
    }
    if (a.values.count("--cylinders-with-data") &&
        !Number(a.values["--cylinders-with-data"], 0, 255, settings.cylindersWithData))
        return ReportFault("", "--cylinders-with-data needs a number from 0 to the cylinders");
    if (a.values.count("--coding")) {
        const std::string& c = a.values["--coding"];
        if (c == "auto") settings.coding = Coding::Auto;
        else if (c == "lzhuf") settings.coding = Coding::Lzhuf;
        else if (c == "rle") settings.coding = Coding::RunLength;
        else return ReportFault("", "unknown coding " + c);
    }

    SourceImage image;
    if (!LoadSource(source, image, why)) return ReportFault(source, why);
    for (const std::string& w : image.warnings) std::cerr << "selfdisk: " << source << ": warning: " << w << "\n";

    std::vector<uint8_t> comment;
    // The comment file's bytes go to CommentFromText as read, with no character-set conversion.
    if (a.values.count("--comment-file")) {
        std::vector<uint8_t> text;
        const std::string& f = a.values["--comment-file"];
        if (!ReadWholeFile(f, text, why)) return ReportFault(f, why);
        if (!CommentFromText(text, comment, why)) return ReportFault(f, why);
    }
    Password password;
    bool protect = a.values.count("--password-file") > 0;
    if (protect && !password.Load(a.values["--password-file"], why))
        return ReportFault(a.values["--password-file"], why);

    MadeImage made;
    // The password is wiped right after MakeImage, before the failure return, so it is cleared on
    // both paths.
    bool ok = MakeImage(image, settings, comment, protect ? &password : nullptr, made, why);
    password.Wipe();
    if (!ok) return ReportFault(source, why);
    for (const std::string& w : made.warnings) std::cerr << "selfdisk: " << source << ": warning: " << w << "\n";

    std::vector<uint8_t> carrier(CarrierBytes(), CarrierBytes() + CarrierSize());
    // force is passed again so the write itself can replace an existing file.
    if (!WriteWholeFile(output, {&carrier, &made.bytes}, force, why)) return ReportFault(output, why);

    size_t lzhufTracks = 0;
    for (const TrackCoding& t : made.tracks) lzhufTracks += t.lzhuf;
    std::cout << output << ": " << image.data.size() << " bytes of diskette in " << made.bytes.size()
              << " bytes of image (" << lzhufTracks << " LZHUF, " << made.tracks.size() - lzhufTracks
              << " run-length tracks) behind a carrier of " << carrier.size() << " bytes\n";
    return 0;
}

// The result of CheckImage becomes the exit status directly. The report goes to standard output
// and the faults to standard error.
int InfoCommand(int argc, char** argv) {
    Arguments a;
    std::string why;
    if (!ParseArguments(argc, argv, {"--password-file"}, {}, a, why)) return ReportFault("", why);
    if (a.plain.size() != 1) {
        std::cerr << kUsage;
        return 1;
    }
    Password password;
    bool given = a.values.count("--password-file") > 0;
    if (given && !password.Load(a.values["--password-file"], why))
        return ReportFault(a.values["--password-file"], why);
    InfoResult r = CheckImage(a.plain[0], given ? &password : nullptr, std::cout, std::cerr);
    password.Wipe();
    return r;
}

}  // namespace

// Prints "selfdisk: SUBJECT: WHY", or "selfdisk: WHY" when the subject is empty, and always
// returns 1 for the caller to pass out. For example, ReportFault("out.exe", "exists already")
// prints "selfdisk: out.exe: exists already".
int ReportFault(const std::string& subject, const std::string& why) {
    std::cerr << "selfdisk: " << (subject.empty() ? "" : subject + ": ") << why << "\n";
    return 1;
}

// Parsing starts at argv[2], past the program name and the command word. Matches are exact:
// "--force=1" is neither a flag nor a value.
bool ParseArguments(int argc, char** argv, const std::vector<std::string>& valued,
                    const std::vector<std::string>& flagged, Arguments& a, std::string& why) {
    for (int i = 2; i < argc; ++i) {
        std::string arg = argv[i];
        bool isValued = false, isFlag = false;
        // A name found in both lists is taken as valued, because that branch is tested first.
        for (const std::string& v : valued) isValued |= arg == v;
        for (const std::string& f : flagged) isFlag |= arg == f;
        if (isValued) {
            if (i + 1 >= argc) {
                why = arg + " needs a value";
                return false;
            }
            // Giving a valued option twice is refused; a repeated flag just sets the same entry
            // again.
            if (a.values.count(arg)) {
                why = arg + " given twice";
                return false;
            }
            // The next word is taken as the value even when it starts with '-', so "-o -" names
            // standard output.
            a.values[arg] = argv[++i];
        } else if (isFlag) {
            a.flags[arg] = true;
        } else if (arg.size() > 1 && arg[0] == '-') {
            why = arg == "--password" ? "a password is never taken from the command line; use "
                                        "--password-file"
                                      : "unknown option " + arg;
            return false;
        } else {
            a.plain.push_back(arg);
        }
    }
    return true;
}

// Matching is exact and case-sensitive; an unknown name yields 0, which callers test with "<= 0".
int ParseDriveTypeName(const std::string& name) {
    static const std::map<std::string, int> kNames = {
        {"360K", DT_360K}, {"1.2M", DT_1200K}, {"720K", DT_720K},
        {"1.44M", DT_1440K}, {"8inch", DT_8INCH}, {"2.88M", DT_2880K}};
    auto it = kNames.find(name);
    return it == kNames.end() ? 0 : it->second;
}

// Dispatches on argv[1]; a missing or unknown command prints the usage and returns 1.
int RunCommandLine(int argc, char** argv) {
    if (argc < 2) {
        std::cerr << kUsage;
        return 1;
    }
    std::string command = argv[1];
    if (command == "make") return MakeCommand(argc, argv);
    if (command == "info") return InfoCommand(argc, argv);
    if (command == "run") return RunCommand(argc, argv);
    std::cerr << kUsage;
    return 1;
}
