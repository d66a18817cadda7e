// command_line.h — the tool's command line: make, info, run.
#pragma once

// Runs the command line; returns the process exit code.
int RunCommandLine(int argc, char** argv);
