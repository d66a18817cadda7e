// info_command.cpp — `selfdisk info`: an image listed and checked.
#include <iostream>
#include <string>

#include "tool/check/image_check.h"
#include "tool/cli/arguments.h"
#include "tool/cli/commands.h"
#include "tool/maker/password.h"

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

