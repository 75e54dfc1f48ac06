// Reading a command line by GNU habits: options anywhere up to "--", before
// the command as well as after it, as "--name value" or "--name=value", a
// long name shortened to any start that is no other's ("--qui"), short
// options bundled ("-qh"); the first other argument is the command, the
// rest its operands.
#ifndef BMPGRID_CLI_COMMAND_LINE_H
#define BMPGRID_CLI_COMMAND_LINE_H

#include <string>
#include <vector>

#include "commands.h"
#include "options.h"

namespace cli {

struct OptionKind {
    const char* longName;  // "tilt", written "--tilt"
    char shortName;        // 'q' for "-q", or 0
    bool takesValue;
    const char* commands;  // the commands that take it, each followed by a space
};

struct GivenOption {
    const OptionKind* kind;
    std::string name;   // "--tilt" (for any start of it written) or "-q", for messages
    std::string value;  // of an option that takes one
};

struct CommandLine {
    std::string command;  // "" when none was given
    Args operands;        // the arguments after the command that are not options
    std::vector<GivenOption> options;  // in the order given, help and version left out
    bool help = false;     // --help or -h, anywhere
    bool version = false;  // --version or -V, anywhere
    std::string error;     // the first thing wrong with the options, "" when none
};

// Sorts `args` into a command, its operands and its options. Never fails:
// what is wrong is kept in `error`, so that a help or version request
// anywhere still wins over it.
CommandLine readCommandLine(const Args& args);

// Whether `option` may be given to `command`; when not, `*message` says
// which commands take it.
bool appliesTo(const GivenOption& option, const std::string& command, std::string* message);

// The checked options of a command. Each prints the usage error and returns
// kExitUsage when the line asks for something wrong, else kExitOk.
int sliceOptions(const CommandLine& line, SliceOptions* options);
int joinOptions(const CommandLine& line, JoinOptions* options);

}  // namespace cli

#endif
