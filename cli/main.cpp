// bmpgrid: the command-line host of the two libraries. It turns its UTF-8
// arguments into the libraries' UTF-16 paths and passes their progress and
// error lines through untouched.
#include <cstdio>
#include <new>

#include "command_line.h"
#include "commands.h"
#include "help.h"
#include "private_folder.h"

namespace cli {
namespace {

int showHelp(const std::string& command) {
    const char* help = helpText(command);
    if (!help) return usageError("", "unknown command '" + command + "'");
    std::fputs(help, stdout);
    return kExitOk;
}

int runCommand(const Args& args) {
    const CommandLine line = readCommandLine(args);
    const std::string& command = line.command;
    if (line.help) return showHelp(command);
    if (line.version) {
        std::printf("bmpgrid %s\n", BMPGRID_VERSION);
        return kExitOk;
    }
    if (command.empty()) return usageError("", line.error.empty() ? "missing command" : line.error);
    if (!helpText(command)) return usageError("", "unknown command '" + command + "'");
    if (!line.error.empty()) return usageError(command, line.error);
    if (command == "help") {
        if (line.operands.size() > 1) return usageError("", "help takes at most one COMMAND");
        return showHelp(line.operands.empty() ? "" : line.operands[0]);
    }
    // Every private file among the temporary files in one folder of the run.
    const RunFolder privateFiles;
    if (command == "slice") {
        SliceOptions options;
        const int read = sliceOptions(line, &options);
        return read == kExitOk ? runSlice(options) : read;
    }
    if (command == "join") {
        JoinOptions options;
        const int read = joinOptions(line, &options);
        return read == kExitOk ? runJoin(options) : read;
    }
    std::string message;
    for (const GivenOption& option : line.options)
        if (!appliesTo(option, command, &message)) return usageError(command, message);
    return runDemo(line.operands);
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
