// command_line.h — the tool's commands: make, info, run.
#pragma once

// Runs the command line; returns the process exit code.
int RunCommandLine(int argc, char** argv);

#include <string>

// DriveType of a --type / --drive-a name ("360K", "1.2M", "720K", "1.44M", "8inch", "2.88M"),
// or 0.
int ParseDriveTypeName(const std::string& name);
