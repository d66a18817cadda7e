// arguments.cpp — the parts of a command line every command reads the same way.
#include "tool/cli/arguments.h"

#include <cstdlib>
#include <iostream>

#include "diskette/diskette.h"

// The extern declaration gives this const array external linkage, which a namespace-scope const
// would otherwise lack, so other files can reach it.
extern const char kUsage[];
const char kUsage[] =
    "usage: selfdisk make SOURCE -o OUT.EXE [--type 360K|1.2M|720K|1.44M|8inch|2.88M]\n"
    "                     [--density low|high|extended] [--comment-file F] [--password-file F]\n"
    "                     [--interleave N] [--skew N] [--cylinders-with-data N]\n"
    "                     [--coding auto|lzhuf|rle] [--force]\n"
    "       selfdisk info IMAGE.EXE [--password-file F]\n"
    "       selfdisk info --formats\n"
    "       selfdisk run IMAGE.EXE [-o DISK.img|DISK.imd|DISK.hfe] [--format img|imd|hfe]\n"
    "                    [--drive-a TYPE|none]\n"
    "                    [--drive-b TYPE|none] [--password-file F] [--keys FILE] [--yes] [--force]\n";

bool Number(const std::string& text, int low, int high, int& value) {
    if (text.empty()) return false;
    char* end = nullptr;
    long v = std::strtol(text.c_str(), &end, 10);
    // strtol must consume the whole text, so "9x" fails. Its leading whitespace and sign are still
    // accepted, so " +5" reads as 5 when within low..high.
    if (*end != '\0' || v < low || v > high) return false;
    value = static_cast<int>(v);
    return true;
}

int ReportFault(const std::string& subject, const std::string& why, int code) {
    // An empty subject drops its prefix, leaving "selfdisk: WHY".
    std::cerr << "selfdisk: " << (subject.empty() ? "" : subject + ": ") << why << "\n";
    return code;
}

bool ParseArguments(int argc, char** argv, const std::vector<std::string>& valued,
                    const std::vector<std::string>& flagged, Arguments& a, std::string& why) {
    // Starts at argv[2]: argv[1] is the command's name.
    for (int i = 2; i < argc; ++i) {
        std::string arg = argv[i];
        bool isValued = false, isFlag = false;
        // Names match only exactly, so a form like --password-file=F is refused as an unknown
        // option.
        for (const std::string& v : valued) isValued |= arg == v;
        for (const std::string& f : flagged) isFlag |= arg == f;
        if (isValued) {
            if (i + 1 >= argc) {
                why = arg + " needs a value";
                return false;
            }
            // A valued option given twice is refused, while a repeated flag is simply set again.
            if (a.values.count(arg)) {
                why = arg + " given twice";
                return false;
            }
            // The next argument is taken as the value as it stands, even when it begins with '-'.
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

int ParseDriveTypeName(const std::string& name) {
    static const std::map<std::string, int> kNames = {
        {"360K", DT_360K}, {"1.2M", DT_1200K}, {"720K", DT_720K},
        {"1.44M", DT_1440K}, {"8inch", DT_8INCH}, {"2.88M", DT_2880K}};
    auto it = kNames.find(name);
    // Names are matched case-sensitively; 0 means no such drive type.
    return it == kNames.end() ? 0 : it->second;
}

