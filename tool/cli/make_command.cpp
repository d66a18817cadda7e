// make_command.cpp — `selfdisk make`: a diskette file packed behind the carrier program.
#include <sysexits.h>

#include <iostream>
#include <string>
#include <vector>

#include "diskette/diskette.h"
#include "tool/cli/arguments.h"
#include "tool/cli/commands.h"
#include "tool/formats/output_file.h"
#include "tool/formats/source_image.h"
#include "tool/maker/carrier.h"
#include "tool/maker/image_maker.h"
#include "tool/maker/password.h"

int MakeCommand(int argc, char** argv) {
    Arguments a;
    std::string why;
    if (!ParseArguments(argc, argv,
               {"-o", "--type", "--density", "--comment-file", "--password-file", "--interleave",
                "--skew", "--cylinders-with-data", "--coding"},
               {"--force"}, a, why))
        return ReportFault("", why);
    if (a.plain.size() != 1 || !a.values.count("-o")) {
        std::cerr << kUsage;
        return 1;
    }
    const std::string source = a.plain[0];
    const std::string output = a.values["-o"];
    const bool force = a.flags.count("--force") > 0;
    const std::string commentFile = a.values.count("--comment-file") ? a.values["--comment-file"] : "";
    const std::string passwordFile = a.values.count("--password-file") ? a.values["--password-file"] : "";
    if (!OneStandardInput({source, commentFile, passwordFile}, why)) return ReportFault("", why, EX_USAGE);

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

    // The output is claimed before the work: an output that cannot be written is refused
    // before anything is read or packed.
    OutputFile out;
    int code = 0;
    if (!out.Open(output, force, {source, commentFile, passwordFile}, why, code))
        return ReportFault(output == "-" ? "standard output" : output, why, code);

    SourceImage image;
    if (!LoadSource(source, image, why, code)) return ReportFault(InputName(source), why, code);
    for (const std::string& w : image.warnings) std::cerr << "selfdisk: " << InputName(source) << ": warning: " << w << "\n";

    std::vector<uint8_t> comment;
    if (!commentFile.empty()) {
        std::vector<uint8_t> text;
        if (!ReadInput(commentFile, kCommentFileMax, text, why, code))
            return ReportFault(InputName(commentFile), why, code);
        if (!CommentFromText(text, comment, why))
            return ReportFault(InputName(commentFile), why, EX_DATAERR);
    }
    Password password;
    bool protect = !passwordFile.empty();
    if (protect && !password.Load(passwordFile, why, code))
        return ReportFault(InputName(passwordFile), why, code);
    if (protect && !password.Enciphers())
        return ReportFault(InputName(passwordFile),
                           "this password cannot be used: its stream key is 0, which the cipher "
                           "takes as \"not enciphered\", so every track would be stored in the "
                           "clear; choose another",
                           EX_DATAERR);

    MadeImage made;
    bool ok = MakeImage(image, settings, comment, protect ? &password : nullptr, made, why);
    password.Wipe();
    if (!ok) return ReportFault(InputName(source), why);
    for (const std::string& w : made.warnings) std::cerr << "selfdisk: " << InputName(source) << ": warning: " << w << "\n";

    std::vector<uint8_t> carrier(CarrierBytes(), CarrierBytes() + CarrierSize());
    if (!out.Commit({&carrier, &made.bytes}, why, code))
        return ReportFault(output == "-" ? "standard output" : output, why, code);

    size_t lzhufTracks = 0;
    for (const TrackCoding& t : made.tracks) lzhufTracks += t.lzhuf;
    // With the image on standard output, the summary goes to standard error.
    std::ostream& report = out.ToStandardOutput() ? std::cerr : std::cout;
    report << (out.ToStandardOutput() ? "standard output" : output) << ": " << image.data.size() << " bytes of diskette in " << made.bytes.size()
              << " bytes of image (" << lzhufTracks << " LZHUF, " << made.tracks.size() - lzhufTracks
              << " run-length tracks) behind a carrier of " << carrier.size() << " bytes\n";
    return 0;
}

