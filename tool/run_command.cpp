// run_command.cpp — `selfdisk run`.
#include "tool/run_command.h"

#include <iostream>

// The arguments are ignored; the call always reports the command unavailable and returns 1.
int RunCommand(int, char**) {
    std::cerr << "selfdisk: run is not available in this build\n";
    return 1;
}
