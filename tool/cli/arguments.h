// arguments.h — what every command shares: its arguments, its faults, the names of drive types.
#pragma once

#include <map>
#include <string>
#include <vector>

// Prints "selfdisk: SUBJECT: WHY" as one line on stderr and returns `code`, the process exit
// code for that kind of fault (sysexits.h: EX_USAGE, EX_DATAERR, EX_NOINPUT, EX_CANTCREAT,
// EX_IOERR; 1 where a command has not yet been given its own).
int ReportFault(const std::string& subject, const std::string& why, int code = 1);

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

// DriveType of a --type / --drive-a name ("360K", "1.2M", "720K", "1.44M", "8inch", "2.88M"),
// or 0.
int ParseDriveTypeName(const std::string& name);

// The usage lines of every command, printed when a command line cannot be understood.
extern const char kUsage[];
