// info_command.cpp — `selfdisk info`: an image listed and checked.
#include <iostream>
#include <string>

#include "tool/check/image_check.h"
#include "tool/cli/arguments.h"
#include "tool/cli/commands.h"
#include "tool/formats/diskette_forms.h"
#include "tool/maker/password.h"

int InfoCommand(int argc, char** argv) {
    Arguments a;
    std::string why;
    if (!ParseArguments(argc, argv, {"--password-file"}, {"--formats"}, a, why)) return ReportFault("", why);
    // The diskette files make reads and run writes, with what each keeps.
    if (a.flags.count("--formats") && a.plain.empty()) {
        for (const DisketteFormInfo& f : kDisketteForms)
            std::cout << "." << f.name << "  " << f.title << ": " << f.keeps << "\n";
        return 0;
    }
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

