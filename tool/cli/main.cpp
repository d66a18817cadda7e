// main.cpp — the selfdisk host tool.
#include "tool/cli/command_line.h"

int main(int argc, char** argv) { return RunCommandLine(argc, argv); }
