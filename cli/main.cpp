// bmpgrid: the command-line host of the two libraries. It turns its UTF-8
// arguments into the libraries' UTF-16 paths and passes their progress and
// error lines through untouched.
#include <cstdio>

#include "commands.h"
#include "help.h"

namespace {

bool wantsHelp(const cli::Args& args) {
    for (const std::string& arg : args)
        if (arg == "--help" || arg == "-h") return true;
    return false;
}

}  // namespace

int cli::runTool(const cli::Args& all) {
    if (all.empty()) return cli::usageError("", "missing command");
    const std::string& command = all[0];
    const cli::Args args(all.begin() + 1, all.end());

    if (command == "--help" || command == "-h") {
        std::fputs(cli::helpText(""), stdout);
        return cli::kExitOk;
    }
    if (command == "--version") {
        std::printf("bmpgrid %s\n", BMPGRID_VERSION);
        return cli::kExitOk;
    }
    const char* help = cli::helpText(command);
    if (!help || command.empty()) {
        if (command[0] == '-') return cli::usageError("", "unknown option '" + command + "'");
        return cli::usageError("", "unknown command '" + command + "'");
    }
    if (wantsHelp(args)) {
        std::fputs(help, stdout);
        return cli::kExitOk;
    }
    if (command == "slice") return cli::runSlice(args);
    if (command == "join") return cli::runJoin(args);
    return cli::runDemo(args);
}
