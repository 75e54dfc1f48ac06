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

// The long option that `written` ("qui" of "--qui") names, as GNU
// getopt_long takes it: its whole name, or the start of exactly one name.
// Null with `*error` set when it names none or several.
const OptionKind* findLong(const std::string& written, std::string* error) {
    std::vector<const OptionKind*> starting;
    for (const OptionKind& kind : kOptions) {
        if (written == kind.longName) return &kind;
        if (!written.empty() && std::strncmp(kind.longName, written.c_str(), written.size()) == 0)
            starting.push_back(&kind);
    }
    if (starting.size() == 1) return starting.front();
    if (starting.empty()) {
        *error = "unknown option '--" + written + "'";
    } else {
        *error = "option '--" + written + "' is ambiguous: it may be";
        for (std::size_t i = 0; i < starting.size(); ++i)
            *error += std::string(i == 0 ? " " : i + 1 == starting.size() ? " or " : ", ") + "--" +
                      starting[i]->longName;
    }
    return nullptr;
}

const OptionKind* findShort(char letter) {
    for (const OptionKind& kind : kOptions)
        if (kind.shortName && kind.shortName == letter) return &kind;
    return nullptr;
}

void keepFirst(std::string* error, const std::string& message) {
    if (error->empty()) *error = message;
}

// Adds an option read whole; help and version are kept apart.
void take(CommandLine* line, const OptionKind* kind, const std::string& name, const std::string& value) {
    if (std::strcmp(kind->longName, "help") == 0 || std::strcmp(kind->longName, "version") == 0) {
        // The first of them wins, as it would if the tool stopped there.
        if (!line->help && !line->version) (kind->longName[0] == 'h' ? line->help : line->version) = true;
        return;
    }
    line->options.push_back(GivenOption{kind, name, value});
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
        if (arg.compare(0, 2, "--") == 0) {
            // "--name=value": a value glued on, which may itself start with '-'.
            const std::size_t equals = arg.find('=');
            std::string problem;
            const std::string written = arg.substr(2, equals == std::string::npos ? equals : equals - 2);
            const OptionKind* kind = written.empty() ? nullptr : findLong(written, &problem);
            if (!kind) {
                keepFirst(&line.error, written.empty() ? "unknown option '" + arg + "'" : problem);
                continue;
            }
            const std::string name = std::string("--") + kind->longName;
            if (equals != std::string::npos) {
                if (kind->takesValue)
                    take(&line, kind, name, arg.substr(equals + 1));
                else
                    keepFirst(&line.error, name + " takes no value, not '" + arg.substr(equals + 1) + "'");
            } else if (!kind->takesValue) {
                take(&line, kind, name, std::string());
            } else if (i + 1 < args.size()) {
                take(&line, kind, name, args[++i]);
            } else {
                keepFirst(&line.error, name + " needs a value");
            }
            continue;
        }
        // "-qh": short options bundled; one that takes a value takes the
        // rest of the argument, or else the next one.
        for (std::size_t at = 1; at < arg.size(); ++at) {
            const OptionKind* kind = findShort(arg[at]);
            const std::string name = std::string("-") + arg[at];
            if (!kind) {
                keepFirst(&line.error, "unknown option '" + name + "'");
                break;
            }
            if (!kind->takesValue) {
                take(&line, kind, name, std::string());
            } else if (at + 1 < arg.size()) {
                take(&line, kind, name, arg.substr(at + 1));
                break;
            } else if (i + 1 < args.size()) {
                take(&line, kind, name, args[++i]);
            } else {
                keepFirst(&line.error, name + " needs a value");
            }
        }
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
