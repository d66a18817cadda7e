// commands.h — the tool's commands; each takes the whole command line and returns the exit code,
// and has its help text beside it.
#pragma once

int MakeCommand(int argc, char** argv);
int InfoCommand(int argc, char** argv);
int RunCommand(int argc, char** argv);

extern const char kMakeHelp[];
extern const char kInfoHelp[];
extern const char kRunHelp[];
