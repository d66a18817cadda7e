// make_command.cpp — `selfdisk make`: a diskette file packed behind the carrier program.
#include <sysexits.h>

#include <cstdlib>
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
#include "tool/maker/code_page.h"
#include "tool/maker/image_maker.h"
#include "tool/maker/password.h"
#include "tool/maker/password_prompt.h"

// A namespace-scope const array has internal linkage in C++ unless declared extern, so this
// declaration lets the help text be reached by name from other files.
extern const char kMakeHelp[];
const char kMakeHelp[] =
    "usage: selfdisk make SOURCE -o OUT.EXE [options]\n"
    "\n"
    "Packs the diskette SOURCE behind the DOS program SELFDISK.EXE into OUT.EXE. SOURCE is an\n"
    "ImageDisk .imd file, an HFE .hfe file, or a raw image whose geometry its FAT boot sector\n"
    "gives, that has a standard size, or that --geometry gives.\n"
    "\n"
    "  -o OUT.EXE               the image file to write (- standard output)\n"
    "  --type TYPE              drive type: 360K 1.2M 720K 1.44M 8inch 2.88M (default: the source's)\n"
    "  --density D              low, high or extended (default: the source's)\n"
    "  --comment-file F         text shown before the diskette is written, UTF-8, stored in code\n"
    "                           page 437 (- standard input)\n"
    "  --comment TEXT           the same text given here\n"
    "  --password-file F        protect the image with the password alone on F's one line\n"
    "  --password               protect it with a password asked twice on the terminal\n"
    "  --geometry C/H/S[/B]     a raw image's cylinders, heads, sectors per track (and bytes)\n"
    "  --first-sector N         the ID of a raw image's first sector on a track (default 1)\n"
    "  --pad                    pad a raw image shorter than its geometry with zeros\n"
    "  --date YYYY-MM-DDTHH:MM:SS  the image's date (default: SOURCE_DATE_EPOCH, else the source's)\n"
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

// Runs `selfdisk make` in this order: it reads the options and rejects bad combinations, fills
// MakeSettings and RawOptions, claims the output, then loads the source, comment and password. It
// then packs the image and commits carrier plus image in one step. Usage faults go through
// UsageFault, and other faults go through ReportFault with a sysexits code (EX_USAGE, EX_DATAERR
// or whatever code the file helpers set). It returns 0 once the file is committed, even under
// --quiet.
int MakeCommand(int argc, char** argv) {
    Arguments a;
    std::string why;
    if (!ParseArguments(argc, argv,
               {"-o", "--type", "--density", "--comment-file", "--password-file", "--interleave",
                "--skew", "--cylinders-with-data", "--coding", "--geometry", "--first-sector",
                "--comment", "--date"},
               {"--force", "--quiet", "--pad", "--password"}, a, why))
        return UsageFault("make", why);
    // --password asks on the terminal; a word behind it is a password typed on the command
    // line, which is refused without being repeated.
    const bool ask = a.flags.count("--password") > 0;
    // This must stay ahead of the "one source only" check below, which would echo a.plain[1] (here
    // the typed password) into the message.
    if (ask && a.plain.size() > 1)
        return UsageFault("make", "a password is never taken from the command line; --password asks for it");
    if (ask && a.values.count("--password-file"))
        return UsageFault("make", "--password and --password-file exclude each other");
    if (a.values.count("--comment") && a.values.count("--comment-file"))
        return UsageFault("make", "--comment and --comment-file exclude each other");
    // With a source but no -o, this falls through to the -o check; with two plain words, the hint
    // about -o is added only when -o is missing. So `selfdisk make a.imd b.exe` says "b.exe: one
    // source only; the output is given with -o".
    if (a.plain.empty()) return UsageFault("make", "no source given");
    if (a.plain.size() > 1)
        return UsageFault("make", a.plain[1] + ": one source only" +
                                      (a.values.count("-o") ? "" : "; the output is given with -o"));
    if (!a.values.count("-o")) return UsageFault("make", "no output given; name it with -o OUT.EXE");
    const std::string source = a.plain[0];
    const std::string output = a.values["-o"];
    const bool force = a.flags.count("--force") > 0;
    const std::string commentFile = a.values.count("--comment-file") ? a.values["--comment-file"] : "";
    const std::string passwordFile = a.values.count("--password-file") ? a.values["--password-file"] : "";
    // Empty names stand for options not given; the three inputs are weighed together so only one
    // of them can claim standard input.
    if (!OneStandardInput({source, commentFile, passwordFile}, why)) return UsageFault("make", why);

    MakeSettings settings;
    if (a.values.count("--type")) {
        // The match is exact and case-sensitive: "1.44m" is refused here as an unknown type.
        int type = ParseDriveTypeName(a.values["--type"]);
        if (type <= 0)
            return UsageFault("make", "unknown drive type " + a.values["--type"] +
                                          " (360K, 1.2M, 720K, 1.44M, 8inch, 2.88M)");
        settings.driveType = type;
    }
    if (a.values.count("--density")) {
        const std::string& d = a.values["--density"];
        // Any other word, including a different case such as "Low", maps to -1 and is refused on
        // the next line.
        settings.density = d == "low" ? DENSITY_LOW : d == "high" ? DENSITY_HIGH
                         : d == "extended" ? DENSITY_EXTENDED : -1;
        if (settings.density < 0) return UsageFault("make", "unknown density " + d + " (low, high, extended)");
    }
    // Number bounds the value to 1..255 only; the message speaks of the sectors per track, but
    // that limit is not compared here.
    if (a.values.count("--interleave") &&
        !Number(a.values["--interleave"], 1, 255, settings.interleave))
        return UsageFault("make", "--interleave needs a number from 1 to the sectors per track");
    // skewGiven is what tells an explicit --skew 0 apart from no option, in which case the
    // source's skew is kept.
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
    // The date comes from --date first, else from SOURCE_DATE_EPOCH, else (dateGiven stays false)
    // from the source itself. Only one of the first two is ever parsed.
    if (a.values.count("--date")) {
        if (!DosDateTimeOfIso(a.values["--date"], settings.dosTime, settings.dosDate, why))
            return UsageFault("make", "--date " + a.values["--date"] + ": " + why);
        settings.dateGiven = true;
    } else if (const char* epoch = std::getenv("SOURCE_DATE_EPOCH")) {
        // A malformed SOURCE_DATE_EPOCH is a usage fault named after the variable, since no
        // command-line word caused it.
        if (!DosDateTimeOfEpoch(epoch, settings.dosTime, settings.dosDate, why))
            return ReportFault("SOURCE_DATE_EPOCH", why, EX_USAGE);
        settings.dateGiven = true;
    }
    // These options only describe a raw image; they are passed to LoadSource whatever the source's
    // form.
    RawOptions raw;
    if (a.values.count("--geometry") && !ParseGeometry(a.values["--geometry"], raw, why))
        return UsageFault("make", why);
    if (a.values.count("--first-sector") && !Number(a.values["--first-sector"], 0, 255, raw.firstSector))
        return UsageFault("make", "--first-sector needs a sector ID from 0 to 255");
    raw.pad = a.flags.count("--pad") > 0;

    // The output is claimed before the work: an output that cannot be written is refused
    // before anything is read or packed.
    OutputFile out;
    // code receives the exit code a helper chose when it fails, and is passed on unchanged to
    // ReportFault.
    int code = 0;
    // Opening comes before LoadSource, so a refused output (existing without --force, or not
    // creatable) costs no reading or packing. The input names are passed along with the output
    // name.
    if (!out.Open(output, force, {source, commentFile, passwordFile}, why, code))
        return ReportFault(output == "-" ? "standard output" : output, why, code);

    SourceImage image;
    if (!LoadSource(source, image, why, code, raw)) return ReportFault(InputName(source), why, code);
    // A note is printed as plain information, while each warning carries a "warning:" tag. Neither
    // stops the run.
    if (!image.note.empty()) std::cerr << "selfdisk: " << InputName(source) << ": " << image.note << "\n";
    for (const std::string& w : image.warnings) std::cerr << "selfdisk: " << InputName(source) << ": warning: " << w << "\n";

    // Comments are written in UTF-8 and stored in code page 437, as the program shows them.
    std::vector<uint8_t> comment;
    // Either source of text ends in the same bytes: the file's contents, or the --comment word
    // copied byte for byte.
    if (!commentFile.empty() || a.values.count("--comment")) {
        std::vector<uint8_t> text;
        const std::string subject = commentFile.empty() ? "--comment" : InputName(commentFile);
        if (!commentFile.empty() && !ReadInput(commentFile, kCommentFileMax, text, why, code))
            return ReportFault(subject, why, code);
        if (commentFile.empty()) text.assign(a.values["--comment"].begin(), a.values["--comment"].end());
        std::vector<uint8_t> cp437;
        // UTF-8 text with no code page 437 form fails here as bad data. For example, é (C3 A9 in
        // UTF-8) becomes the single byte 82h.
        if (!CodePage437FromUtf8(text, cp437, why)) return ReportFault(subject, why, EX_DATAERR);
        if (!CommentFromText(cp437, comment, why)) return ReportFault(subject, why, EX_DATAERR);
    }
    Password password;
    // protect is true for a file or for --password. The asked password has no file, so its fault
    // messages carry an empty subject.
    bool protect = !passwordFile.empty() || ask;
    const std::string passwordName = ask ? "" : InputName(passwordFile);
    if (ask && !AskPassword(password, why)) return ReportFault("", why, EX_DATAERR);
    if (!ask && protect && !password.Load(passwordFile, why, code))
        return ReportFault(passwordName, why, code);
    // This check runs for both password sources, after the password is known but before any track
    // is packed.
    if (protect && !password.Enciphers())
        return ReportFault(passwordName,
                           "this password cannot be used: its stream key is 0, which the cipher "
                           "takes as \"not enciphered\", so every track would be stored in the "
                           "clear; choose another",
                           EX_DATAERR);

    MadeImage made;
    // A null pointer means no protection. The password is wiped straight after packing, before the
    // failure return below, so it is cleared on both paths.
    bool ok = MakeImage(image, settings, comment, protect ? &password : nullptr, made, why);
    password.Wipe();
    if (!ok) return ReportFault(InputName(source), why, EX_DATAERR);
    for (const std::string& w : made.warnings) std::cerr << "selfdisk: " << InputName(source) << ": warning: " << w << "\n";

    // The carrier is copied out so Commit can write it first and the packed image right behind it,
    // in that order.
    std::vector<uint8_t> carrier(CarrierBytes(), CarrierBytes() + CarrierSize());
    if (!out.Commit({&carrier, &made.bytes}, why, code))
        return ReportFault(output == "-" ? "standard output" : output, why, code);

    // --quiet skips only the summary; the file has already been committed.
    if (a.flags.count("--quiet")) return 0;
    size_t lzhufTracks = 0;
    // Each track adds its lzhuf value, so the rest are run-length. For example, 160 tracks with
    // 150 LZHUF leave 10 run-length tracks.
    for (const TrackCoding& t : made.tracks) lzhufTracks += t.lzhuf;
    // With the image on standard output, what is said about it goes to standard error.
    (out.ToStandardOutput() ? std::cerr : std::cout)
        << (out.ToStandardOutput() ? "standard output" : output) << ": "
        << Grouped(image.data.size()) << " bytes of diskette in "
        << Grouped(made.bytes.size()) << " bytes of image (" << lzhufTracks << " LZHUF, "
        << made.tracks.size() - lzhufTracks << " run-length tracks) behind a carrier of "
        << Grouped(carrier.size()) << " bytes\n";
    return 0;
}

