// info_command.cpp — `selfdisk info`: an image listed and checked.
#include <sysexits.h>

#include <iostream>
#include <string>

#include "tool/check/image_check.h"
#include "tool/check/image_report.h"
#include "tool/cli/arguments.h"
#include "tool/cli/commands.h"
#include "tool/formats/diskette_forms.h"
#include "tool/formats/output_file.h"
#include "tool/maker/password.h"

// Declared extern so that the const definition below has external linkage for commands.h.
extern const char kInfoHelp[];
const char kInfoHelp[] =
    "usage: selfdisk info IMAGE.EXE [options]\n"
    "\n"
    "Shows what the image holds (geometry, drive type, density, date, password, comment, tracks\n"
    "by coding, stored size and ratio) and checks, with the DOS program's own reading code, that\n"
    "every track decodes and matches its CRC.\n"
    "\n"
    "  --password-file F  the password of a protected image, alone on F's one line (- standard input)\n"
    "  --tracks           also list every track record: cylinder, head, coding, bytes\n"
    "  --json             everything, the track records too, as one JSON object\n"
    "  --formats          (alone) the diskette files make reads and run writes, and what each keeps\n"
    "  -h, --help         this help\n"
    "\n"
    "Without its password a protected image is shown but its tracks are not checked.\n"
    "\n"
    "exit: the verdict, when the check ran: 0 sound, 1 damaged (the fault named in one line on\n"
    "standard error), 2 password missing or wrong; 64 usage, 65 not a selfdisk image or a\n"
    "password file out of the rules, 66 cannot open an input, 74 I/O error (selfdisk --help)\n";

int InfoCommand(int argc, char** argv) {
    Arguments a;
    std::string why;
    if (!ParseArguments(argc, argv, {"--password-file"}, {"--tracks", "--json", "--formats"}, a, why))
        return UsageFault("info", why);
    // The diskette files make reads and run writes, with what each keeps.
    if (a.flags.count("--formats") && a.plain.empty()) {
        for (const DisketteFormInfo& f : kDisketteForms)
            std::cout << "." << f.name << "  " << f.title << ": " << f.keeps << "\n";
        return 0;
    }
    if (a.plain.empty()) return UsageFault("info", "no image given");
    if (a.plain.size() > 1) return UsageFault("info", a.plain[1] + ": one image at a time");
    const std::string image = a.plain[0];
    const std::string path = InputName(image);
    bool given = a.values.count("--password-file") > 0;
    const std::string passwordFile = given ? a.values["--password-file"] : "";
    if (!OneStandardInput({image, passwordFile}, why)) return UsageFault("info", why);
    Password password;
    int code = 0;
    // A password file that cannot be read or breaks the rules ends the command with the exit code
    // that Load chose.
    if (given && !password.Load(passwordFile, why, code))
        return ReportFault(InputName(passwordFile), why, code);
    ImageFacts facts;
    // Without --password-file the check gets nullptr, so a protected image is listed but its
    // tracks are left unchecked.
    InfoResult verdict = CheckImage(image, given ? &password : nullptr, facts);
    // The password is wiped as soon as the check returns, before any printing or early return.
    password.Wipe();
    // An unread file or one that is not an image gets no listing, only the fault, with the read's
    // own code or EX_DATAERR.
    if (facts.kind == ImageFacts::UNREAD) return ReportFault(path, facts.fault, facts.readCode);
    if (facts.kind == ImageFacts::NOT_IMAGE) return ReportFault(path, facts.fault, EX_DATAERR);

    if (a.flags.count("--json")) {
        PrintJson(facts, path, std::cout);
    } else {
        PrintSummary(facts, path, std::cout);
        if (a.flags.count("--tracks")) PrintTrackTable(facts, std::cout);
    }
    std::cout.flush();
    // A failed write to standard output outranks the verdict as the exit code.
    if (!std::cout) return ReportFault("standard output", "write error", EX_IOERR);
    // ReportFault's return is dropped because the exit code is the verdict itself: 1 damaged or 2
    // password.
    if (verdict != INFO_SOUND) ReportFault(path, facts.fault, verdict);
    return verdict;
}
