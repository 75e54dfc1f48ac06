#include "command_line.h"

#include <cstring>

namespace cli {
namespace {

// Every option of every command. One table, because options may come
// before the command: whether "--tilt" swallows the next argument must be
// known before it is known which command that is.
const OptionKind kOptions[] = {
    {"help", 'h', false, "slice join demo help "},
    {"version", 'V', false, "slice join demo help "},
    {"quiet", 'q', false, "slice join "},
    {"clean", 0, false, "slice "},
    {"keep-orientation", 0, false, "slice "},
    {"max-pixels", 0, true, "slice join "},
    {"format", 0, true, "slice join "},
    {"quality", 0, true, "slice join "},
    {"tilt", 0, true, "join "},
    {"seed", 0, true, "join "},
    {"stored-rows", 0, false, "join "},
};

const OptionKind* findOption(const std::string& name) {
    for (const OptionKind& kind : kOptions) {
        if (name.size() > 2 && name.compare(0, 2, "--") == 0 && name.compare(2, std::string::npos, kind.longName) == 0)
            return &kind;
        if (kind.shortName && name.size() == 2 && name[0] == '-' && name[1] == kind.shortName) return &kind;
    }
    return nullptr;
}

void keepFirst(std::string* error, const std::string& message) {
    if (error->empty()) *error = message;
}

}  // namespace

CommandLine readCommandLine(const Args& args) {
    CommandLine line;
    bool optionsEnded = false, commandSeen = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (optionsEnded || !isOption(arg)) {
            if (commandSeen) {
                line.operands.push_back(arg);
            } else {
                line.command = arg;
                commandSeen = true;
            }
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        // "--name=value": a value glued on, which may itself start with '-'.
        const std::size_t equals = arg.compare(0, 2, "--") == 0 ? arg.find('=') : std::string::npos;
        const std::string name = arg.substr(0, equals);
        const OptionKind* kind = findOption(name);
        if (!kind) {
            keepFirst(&line.error, "unknown option '" + name + "'");
            continue;
        }
        if (std::strcmp(kind->longName, "help") == 0 || std::strcmp(kind->longName, "version") == 0) {
            // The first of them wins, as it would if the tool stopped there.
            if (!line.help && !line.version) (kind->longName[0] == 'h' ? line.help : line.version) = true;
            continue;
        }
        GivenOption given{kind, name, std::string()};
        if (kind->takesValue) {
            if (equals != std::string::npos) {
                given.value = arg.substr(equals + 1);
            } else if (i + 1 < args.size()) {
                given.value = args[++i];
            } else {
                keepFirst(&line.error, name + " needs a value");
                continue;
            }
        } else if (equals != std::string::npos) {
            keepFirst(&line.error, name + " takes no value, not '" + arg.substr(equals + 1) + "'");
            continue;
        }
        line.options.push_back(given);
    }
    return line;
}

bool appliesTo(const GivenOption& option, const std::string& command, std::string* message) {
    const std::string commands = option.kind->commands;
    if (commands.find(command + " ") != std::string::npos) return true;
    std::string takers;
    for (std::size_t at = 0, end; (end = commands.find(' ', at)) != std::string::npos; at = end + 1)
        takers += (takers.empty() ? "" : " and ") + commands.substr(at, end - at);
    *message = option.name + " is an option of " + takers + ", not of " + command;
    return false;
}

}  // namespace cli
