// bmpgrid: the command-line host of the two libraries. It turns its UTF-8
// arguments into the libraries' UTF-16 paths and passes their progress and
// error lines through untouched.
#include <cstdio>
#include <new>

#include "commands.h"
#include "help.h"

namespace cli {
namespace {

bool wantsHelp(const Args& args) {
    for (const std::string& arg : args)
        if (arg == "--help" || arg == "-h") return true;
    return false;
}

int runCommand(const Args& all) {
    if (all.empty()) return usageError("", "missing command");
    const std::string& command = all[0];
    const Args args(all.begin() + 1, all.end());

    if (command == "--help" || command == "-h") {
        std::fputs(helpText(""), stdout);
        return kExitOk;
    }
    if (command == "--version") {
        std::printf("bmpgrid %s\n", BMPGRID_VERSION);
        return kExitOk;
    }
    const char* help = helpText(command);
    if (!help || command.empty()) {
        if (!command.empty() && command[0] == '-') return usageError("", "unknown option '" + command + "'");
        return usageError("", "unknown command '" + command + "'");
    }
    if (wantsHelp(args)) {
        std::fputs(help, stdout);
        return kExitOk;
    }
    if (command == "slice") return runSlice(args);
    if (command == "join") return runJoin(args);
    return runDemo(args);
}

}  // namespace

int run(const Args& args) {
    try {
        return runCommand(args);
    } catch (const std::bad_alloc&) {
        // Buffers of the tool's own (a picture's rows, its PNG) that do not
        // fit; the temporary files have been removed on the way out.
        std::fprintf(stderr, "bmpgrid: out of memory\n");
        return kExitFailed;
    }
}

}  // namespace cli
