// run_command.h — `selfdisk run`: the carrier program on the virtual PC.
#pragma once

int RunCommand(int argc, char** argv);
