// make_command.cpp — `selfdisk make`: a diskette file packed behind the carrier program.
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
    bool ok = MakeImage(image, settings, comment, protect ? &password : nullptr, made, why);
    password.Wipe();
    if (!ok) return ReportFault(source, why);
    for (const std::string& w : made.warnings) std::cerr << "selfdisk: " << source << ": warning: " << w << "\n";

    std::vector<uint8_t> carrier(CarrierBytes(), CarrierBytes() + CarrierSize());
    if (!WriteWholeFile(output, {&carrier, &made.bytes}, force, why)) return ReportFault(output, why);

    size_t lzhufTracks = 0;
    for (const TrackCoding& t : made.tracks) lzhufTracks += t.lzhuf;
    std::cout << output << ": " << image.data.size() << " bytes of diskette in " << made.bytes.size()
              << " bytes of image (" << lzhufTracks << " LZHUF, " << made.tracks.size() - lzhufTracks
              << " run-length tracks) behind a carrier of " << carrier.size() << " bytes\n";
    return 0;
}

