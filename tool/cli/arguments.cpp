// arguments.cpp — the parts of a command line every command reads the same way.
#include "tool/cli/arguments.h"

#include <cstdlib>
#include <iostream>

#include "diskette/diskette.h"
#include "tool/check/image_report.h"

bool Number(const std::string& text, int low, int high, int& value) {
    if (text.empty()) return false;
    char* end = nullptr;
    long v = std::strtol(text.c_str(), &end, 10);
    if (*end != '\0' || v < low || v > high) return false;
    value = static_cast<int>(v);
    return true;
}

int ReportFault(const std::string& subject, const std::string& why, int code) {
    std::cerr << "selfdisk: " << (subject.empty() ? "" : subject + ": ") << why << "\n";
    return code;
}

int UsageFault(const std::string& command, const std::string& why) {
    std::cerr << "selfdisk: " << (command.empty() ? "" : command + ": ") << why << "\n"
              << "see selfdisk " << (command.empty() ? "" : command + " ") << "--help\n";
    return EX_USAGE;
}

bool ParseArguments(int argc, char** argv, const std::vector<std::string>& valued,
                    const std::vector<std::string>& flagged, Arguments& a, std::string& why) {
    for (int i = 2; i < argc; ++i) {
        std::string arg = argv[i];
        bool isValued = false, isFlag = false;
        for (const std::string& v : valued) isValued |= arg == v;
        for (const std::string& f : flagged) isFlag |= arg == f;
        if (isValued) {
            if (i + 1 >= argc) {
                why = arg + " needs a value";
                return false;
            }
            if (a.values.count(arg)) {
                why = arg + " given twice";
                return false;
            }
            a.values[arg] = argv[++i];
        } else if (isFlag) {
            a.flags[arg] = true;
        } else if (arg.size() > 1 && arg[0] == '-') {
            why = arg == "--password" || arg.compare(0, 11, "--password=") == 0 ? "a password is never taken from the command line; use "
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
    for (int type = DT_360K; type <= DT_2880K; ++type)
        if (name == kDriveTypeNames[type - 1]) return type;
    return 0;
}
