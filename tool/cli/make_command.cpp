// make_command.cpp — `selfdisk make`: a diskette file packed behind the carrier program.
#include <cerrno>
#include <iostream>
#include <string>
#include <vector>

#include "diskette/diskette.h"
#include "tool/check/image_report.h"
#include "tool/cli/arguments.h"
#include "tool/cli/commands.h"
#include "tool/formats/output_file.h"
#include "tool/formats/source_image.h"
#include "tool/maker/carrier.h"
#include "tool/maker/image_maker.h"
#include "tool/maker/password.h"

extern const char kMakeHelp[];
const char kMakeHelp[] =
    "usage: selfdisk make SOURCE -o OUT.EXE [options]\n"
    "\n"
    "Packs the diskette SOURCE, a raw image of a standard size or an ImageDisk .imd file, behind\n"
    "the DOS program SELFDISK.EXE into OUT.EXE.\n"
    "\n"
    "  -o OUT.EXE               the image file to write (- standard output)\n"
    "  --type TYPE              drive type: 360K 1.2M 720K 1.44M 8inch 2.88M (default: the source's)\n"
    "  --density D              low, high or extended (default: the source's)\n"
    "  --comment-file F         text shown before the diskette is written (- standard input)\n"
    "  --password-file F        protect the image with the password on F's first line\n"
    "  --interleave N           1 to the sectors per track (default: the source's, 1 for raw)\n"
    "  --skew N                 sectors the order turns per cylinder; negative: per track (below)\n"
    "  --cylinders-with-data N  cylinders stored; the rest are only formatted\n"
    "  --coding C               auto (the smaller record per track), lzhuf or rle\n"
    "  --force                  replace OUT.EXE if it exists\n"
    "  --quiet                  no summary line\n"
    "  -h, --help               this help\n"
    "\n"
    "A SOURCE of - reads the diskette from standard input.\n"
    "--skew N turns the order of the sectors by N from one cylinder to the next, both heads of a\n"
    "cylinder alike. A negative N on a two-sided diskette turns it by -N from one track to the\n"
    "next instead, head 1 against head 0 too (tracks counted as 2 x cylinder + head); on a\n"
    "one-sided diskette -N acts as N. Default: the source's skew, 0 for a raw image.\n"
    "\n"
    "exit: 0 made; 64 usage, 65 bad source, comment or password, 66 cannot open an input,\n"
    "73 cannot create OUT.EXE, 74 I/O error (selfdisk --help)\n";

int MakeCommand(int argc, char** argv) {
    Arguments a;
    std::string why;
    if (!ParseArguments(argc, argv,
               {"-o", "--type", "--density", "--comment-file", "--password-file", "--interleave",
                "--skew", "--cylinders-with-data", "--coding"},
               {"--force", "--quiet"}, a, why))
        return UsageFault("make", why);
    if (a.plain.empty()) return UsageFault("make", "no source given");
    if (a.plain.size() > 1)
        return UsageFault("make", a.plain[1] + ": one source only" +
                                      (a.values.count("-o") ? "" : "; the output is given with -o"));
    if (!a.values.count("-o")) return UsageFault("make", "no output given; name it with -o OUT.EXE");
    const std::string source = a.plain[0];
    const std::string output = a.values["-o"];
    const bool force = a.flags.count("--force") > 0;

    MakeSettings settings;
    if (a.values.count("--type")) {
        int type = ParseDriveTypeName(a.values["--type"]);
        if (type <= 0)
            return UsageFault("make", "unknown drive type " + a.values["--type"] +
                                          " (360K, 1.2M, 720K, 1.44M, 8inch, 2.88M)");
        settings.driveType = type;
    }
    if (a.values.count("--density")) {
        const std::string& d = a.values["--density"];
        settings.density = d == "low" ? DENSITY_LOW : d == "high" ? DENSITY_HIGH
                         : d == "extended" ? DENSITY_EXTENDED : -1;
        if (settings.density < 0) return UsageFault("make", "unknown density " + d + " (low, high, extended)");
    }
    if (a.values.count("--interleave") &&
        !Number(a.values["--interleave"], 1, 255, settings.interleave))
        return UsageFault("make", "--interleave needs a number from 1 to the sectors per track");
    if (a.values.count("--skew")) {
        if (!Number(a.values["--skew"], -128, 127, settings.skew))
            return UsageFault("make", "--skew needs a number from -128 to 127");
        settings.skewGiven = true;
    }
    if (a.values.count("--cylinders-with-data") &&
        !Number(a.values["--cylinders-with-data"], 0, 255, settings.cylindersWithData))
        return UsageFault("make", "--cylinders-with-data needs a number from 0 to the cylinders");
    if (a.values.count("--coding")) {
        const std::string& c = a.values["--coding"];
        if (c == "auto") settings.coding = Coding::Auto;
        else if (c == "lzhuf") settings.coding = Coding::Lzhuf;
        else if (c == "rle") settings.coding = Coding::RunLength;
        else return UsageFault("make", "unknown coding " + c + " (auto, lzhuf, rle)");
    }
    if (!force && FileExists(output))
        return ReportFault(output, "exists already (use --force to replace it)", EX_CANTCREAT);

    SourceImage image;
    errno = 0;
    if (!LoadSource(source, image, why)) return InputFault(source, why, errno);
    for (const std::string& w : image.warnings) std::cerr << "selfdisk: " << source << ": warning: " << w << "\n";

    std::vector<uint8_t> comment;
    if (a.values.count("--comment-file")) {
        std::vector<uint8_t> text;
        const std::string& f = a.values["--comment-file"];
        errno = 0;
        if (!ReadWholeFile(f, text, why)) return InputFault(f, why, errno);
        if (!CommentFromText(text, comment, why)) return ReportFault(f, why, EX_DATAERR);
    }
    Password password;
    bool protect = a.values.count("--password-file") > 0;
    errno = 0;
    if (protect && !password.Load(a.values["--password-file"], why))
        return InputFault(a.values["--password-file"], why, errno);

    MadeImage made;
    bool ok = MakeImage(image, settings, comment, protect ? &password : nullptr, made, why);
    password.Wipe();
    if (!ok) return ReportFault(source, why, EX_DATAERR);
    for (const std::string& w : made.warnings) std::cerr << "selfdisk: " << source << ": warning: " << w << "\n";

    std::vector<uint8_t> carrier(CarrierBytes(), CarrierBytes() + CarrierSize());
    if (!WriteWholeFile(output, {&carrier, &made.bytes}, force, why)) return OutputFault(output, why);

    if (a.flags.count("--quiet")) return 0;
    size_t lzhufTracks = 0;
    for (const TrackCoding& t : made.tracks) lzhufTracks += t.lzhuf;
    // With the image on standard output, what is said about it goes to standard error.
    (output == "-" ? std::cerr : std::cout)
        << output << ": " << Grouped(image.data.size()) << " bytes of diskette in "
        << Grouped(made.bytes.size()) << " bytes of image (" << lzhufTracks << " LZHUF, "
        << made.tracks.size() - lzhufTracks << " run-length tracks) behind a carrier of "
        << Grouped(carrier.size()) << " bytes\n";
    return 0;
}

