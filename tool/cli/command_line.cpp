// command_line.cpp — the tool's command line: the command named first, then its arguments.
#include "tool/cli/command_line.h"

#include <cstring>
#include <iostream>

#include "tool/cli/arguments.h"
#include "tool/cli/commands.h"

namespace {

struct Command {
    const char* name;
    int (*run)(int argc, char** argv);
};
const Command kCommands[] = {
    {"make", MakeCommand},
    {"info", InfoCommand},
    {"run", RunCommand},
};

}  // namespace

int RunCommandLine(int argc, char** argv) {
    if (argc >= 2)
        for (const Command& c : kCommands)
            if (std::strcmp(argv[1], c.name) == 0) return c.run(argc, argv);
    std::cerr << kUsage;
    return 1;
}
