// info_command.cpp — `selfdisk info`: an image listed and checked.
#include <sysexits.h>

#include <iostream>
#include <string>

#include "tool/check/image_check.h"
#include "tool/cli/arguments.h"
#include "tool/cli/commands.h"
#include "tool/formats/output_file.h"
#include "tool/maker/password.h"

int InfoCommand(int argc, char** argv) {
    Arguments a;
    std::string why;
    if (!ParseArguments(argc, argv, {"--password-file"}, {}, a, why)) return ReportFault("", why);
    if (a.plain.size() != 1) {
        std::cerr << kUsage;
        return 1;
    }
    const std::string image = a.plain[0];
    bool given = a.values.count("--password-file") > 0;
    const std::string passwordFile = given ? a.values["--password-file"] : "";
    if (!OneStandardInput({image, passwordFile}, why)) return ReportFault("", why, EX_USAGE);
    Password password;
    int code = 0;
    if (given && !password.Load(passwordFile, why, code))
        return ReportFault(InputName(passwordFile), why, code);
    std::vector<uint8_t> file;
    if (!ReadInput(image, kImageFileMax, file, why, code)) return ReportFault(InputName(image), why, code);
    InfoResult r = CheckImage(InputName(image), file, given ? &password : nullptr, std::cout, std::cerr);
    password.Wipe();
    return r;
}

