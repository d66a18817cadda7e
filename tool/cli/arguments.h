// arguments.h — what every command shares: its arguments, its faults, the names of drive types.
#pragma once

#include <sysexits.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// Exit codes of the tool's own failures (sysexits.h). A command's own results (run: the DOS
// program's 0 to 6; info: the verdict 0, 1 or 2) are given only when the program ran or the
// check was made:
//   64 EX_USAGE     the command line is wrong
//   65 EX_DATAERR   an input is not what it must be (no diskette image, no selfdisk image, a
//                   password or comment file out of the rules), or the keys of run ran out
//                   while the program still waited for one
//   66 EX_NOINPUT   an input file cannot be opened
//   73 EX_CANTCREAT the output cannot be created, or not in the form asked for (a raw image
//                   of tracks that differ), or exists (without --force)
//   74 EX_IOERR     reading or writing failed midway
// ReportFault prints "selfdisk: SUBJECT: WHY" as one line on stderr and returns `code`.
int ReportFault(const std::string& subject, const std::string& why, int code);

// A command line that cannot be understood: "selfdisk: COMMAND: WHY" and the hint
// "see selfdisk COMMAND --help", two lines on stderr; returns EX_USAGE.
int UsageFault(const std::string& command, const std::string& why);


// A command's arguments after its name: options with a value, flags, plain arguments.
struct Arguments {
    std::vector<std::string> plain;
    std::map<std::string, std::string> values;
    std::map<std::string, bool> flags;
};
bool ParseArguments(int argc, char** argv, const std::vector<std::string>& valued,
                    const std::vector<std::string>& flagged, Arguments& a, std::string& why);

// A number from low to high, written in decimal; false for anything else.
bool Number(const std::string& text, int low, int high, int& value);

// DriveType of a drive type name (kDriveTypeNames: "360K", "1.2M", "720K", "1.44M", "8inch",
// "2.88M"), or 0.
int ParseDriveTypeName(const std::string& name);
