// commands.h — the tool's commands; each takes the whole command line and returns the exit code.
#pragma once

int MakeCommand(int argc, char** argv);
int InfoCommand(int argc, char** argv);
int RunCommand(int argc, char** argv);
