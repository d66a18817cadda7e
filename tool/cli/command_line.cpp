// command_line.cpp — the tool's command line: the command named first, then its arguments;
// help and version.
#include "tool/cli/command_line.h"

#include <cstring>
#include <iostream>
#include <string>

#include "tool/cli/arguments.h"
#include "tool/cli/commands.h"

#ifndef SELFDISK_VERSION
#error "SELFDISK_VERSION comes from the project's version in CMakeLists.txt"
#endif

namespace {

// One command: its name, the function that receives the whole argv, and its help text.
struct Command {
    const char* name;
    int (*run)(int argc, char** argv);
    const char* help;
};
const Command kCommands[] = {
    {"make", MakeCommand, kMakeHelp},
    {"info", InfoCommand, kInfoHelp},
    {"run", RunCommand, kRunHelp},
};

const char kHelp[] =
    "usage: selfdisk make SOURCE -o OUT.EXE [options]   pack a diskette behind the DOS program\n"
    "       selfdisk info IMAGE.EXE [options]           show an image and check its tracks\n"
    "       selfdisk run IMAGE.EXE [options]            run the image's DOS program on a virtual\n"
    "                                                   PC and save the diskette it writes\n"
    "       selfdisk help COMMAND, selfdisk COMMAND --help   the options of a command\n"
    "       selfdisk --version\n"
    "\n"
    "A file name - stands for standard input, or for standard output after -o.\n"
    "\n"
    "exit codes:\n"
    "  0      done; info: the image is sound\n"
    "  1-6    run: the DOS program's own code, only when it ran: 1 bad image, 2 cancelled or a\n"
    "         track failed, 3 too little memory, 4 no drive takes the image, 5 the only such\n"
    "         drive holds the program, 6 Ctrl-Break\n"
    "         info: the verdict, only when the check ran: 1 damaged, 2 password missing or wrong\n"
    "  64     the command line is wrong\n"
    "  65     an input is not what it must be (no diskette image, no selfdisk image, a password\n"
    "         or comment out of the rules); run: the keys ran out while the program waited\n"
    "  66     an input file cannot be opened\n"
    "  73     the output cannot be created, or not in the form asked for, or exists already\n"
    "         (see --force)\n"
    "  74     reading or writing failed midway\n";

const Command* Find(const std::string& name) {
    for (const Command& c : kCommands)
        if (name == c.name) return &c;
    return nullptr;
}

bool AsksForHelp(const std::string& arg) { return arg == "--help" || arg == "-h"; }

// Flushes before testing the stream, so a failed write such as a closed pipe shows up and gives
// EX_IOERR instead of 0.
int Help(const char* text) {
    std::cout << text;
    std::cout.flush();
    return std::cout ? 0 : ReportFault("standard output", "write error", EX_IOERR);
}

}  // namespace

// Help and --version count only as the first argument; then comes help COMMAND, then a command's
// name.
int RunCommandLine(int argc, char** argv) {
    if (argc < 2) return UsageFault("", "no command given (make, info or run)");
    const std::string first = argv[1];
    if (AsksForHelp(first)) return Help(kHelp);
    if (first == "--version") {
        return Help("selfdisk " SELFDISK_VERSION "\n");
    }
    if (first == "help") {
        if (argc == 2) return Help(kHelp);
        const Command* c = Find(argv[2]);
        // For example, "help make info" is refused as "one command at a time", and "help foo"
        // names the unknown command.
        if (!c || argc > 3)
            return UsageFault("help", c ? "one command at a time"
                                        : std::string("no command ") + argv[2] + " (make, info or run)");
        return Help(c->help);
    }
    const Command* c = Find(first);
    if (!c) {
        // A leading dash calls it an unknown option, otherwise an unknown command; a lone "-"
        // counts as a command.
        return UsageFault("", (first.size() > 1 && first[0] == '-' ? "unknown option "
                                                                   : "unknown command ") +
                                  first + " (make, info or run)");
    }
    // A --help or -h anywhere after the command shows its help before the command parses anything,
    // even where it would be an option's value or sit beside invalid arguments.
    for (int i = 2; i < argc; ++i)
        if (AsksForHelp(argv[i])) return Help(c->help);
    // The command gets argv whole and parses its own arguments from argv[2].
    return c->run(argc, argv);
}
