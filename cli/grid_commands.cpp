// The slice and join commands: argument checks, then one library call.
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "commands.h"
#include "mosarel.h"
#include "tessivo.h"
#include "utf16.h"

namespace cli {

// Folds the success codes of both libraries into kExitOk; a failure code passes through unchanged
// as the process's exit status.
int exitStatus(int libraryResult) { return libraryResult == TESSIVO_OK || libraryResult == MOSAREL_OK ? kExitOk : libraryResult; }

// Prints the message and a hint, and returns the status so that callers can return the call
// itself. An empty command gives 'bmpgrid --help', "slice" gives 'bmpgrid slice --help'.
int usageError(const std::string& command, const std::string& message) {
    std::fprintf(stderr, "bmpgrid: %s\nTry 'bmpgrid %s--help'.\n", message.c_str(),
                 command.empty() ? "" : (command + " ").c_str());
    return kExitUsage;
}

// Accepts text only when the whole of it is a decimal number that fits 32 bits; on failure *value
// keeps what it held.
bool parseInt(const std::string& text, int* value) {
    // Without this, strtol would stop at the terminator of an empty text and it would pass as 0.
    if (text.empty()) return false;
    char* end = nullptr;
    errno = 0;
    const long parsed = std::strtol(text.c_str(), &end, 10);
    // "12x" stops at the x and is refused. The range is checked apart from errno because long may
    // be wider than int.
    if (errno != 0 || *end != '\0' || parsed < INT32_MIN || parsed > INT32_MAX) return false;
    *value = static_cast<int>(parsed);
    return true;
}

namespace {

// An argument that starts with '-' and is not a number such as a negative
// count or tilt.
bool isOption(const std::string& arg) {
    int ignored = 0;
    // "-5" parses and stays an operand, "-5x" does not and counts as an option; a lone "-" is too
    // short to be one.
    return arg.size() > 1 && arg[0] == '-' && !parseInt(arg, &ignored);
}

// stat follows symbolic links, so a link to a directory counts; a path that cannot be examined
// gives false.
bool isDirectory(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Reads COLUMNS and ROWS from their positions.
bool parseCounts(const std::string& command, const Args& positional, int* columns, int* rows, int* status) {
    // Indexes 1 and 2 are read unchecked: callers make sure of four operands first.
    if (!parseInt(positional[1], columns)) {
        *status = usageError(command, "COLUMNS must be a whole number, not '" + positional[1] + "'");
        return false;
    }
    if (!parseInt(positional[2], rows)) {
        *status = usageError(command, "ROWS must be a whole number, not '" + positional[2] + "'");
        return false;
    }
    return true;
}

bool widen(const std::string& command, const std::string& path, WideString* wide, int* status) {
    if (toUtf16(path, wide)) return true;
    *status = usageError(command, "'" + path + "' is not valid UTF-8");
    return false;
}

}  // namespace

int runSlice(const Args& args) {
    for (const std::string& arg : args)
        if (isOption(arg)) return usageError("slice", "unknown option '" + arg + "'");
    // Checked after the options, so that a mistyped option is named rather than reported as a
    // wrong count.
    if (args.size() != 4) return usageError("slice", "expected SOURCE COLUMNS ROWS OUTDIR");
    int columns = 0, rows = 0, status = 0;
    if (!parseCounts("slice", args, &columns, &rows, &status)) return status;
    WideString source, outDir;
    if (!widen("slice", args[0], &source, &status) || !widen("slice", args[3], &outDir, &status)) return status;
    return exitStatus(Parvex(source.c_str(), columns, rows, outDir.c_str()));
}

int runJoin(const Args& args) {
    Args positional;
    int tilt = 0;
    bool seeded = false;
    unsigned seed = 0;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--tilt" || arg == "--seed") {
            if (i + 1 == args.size()) return usageError("join", arg + " needs a value");
            // Taking the value here steps past it, so "--tilt -5" reads -5 as the tilt and not as
            // an operand.
            const std::string& value = args[++i];
            int parsed = 0;
            if (!parseInt(value, &parsed)) return usageError("join", arg + " takes a whole number, not '" + value + "'");
            if (arg == "--tilt") {
                tilt = parsed;
            } else {
                // A negative number would wrap to a large unsigned seed in the cast below.
                if (parsed < 0) return usageError("join", "--seed takes a number from 0 up, not '" + value + "'");
                seeded = true;
                seed = static_cast<unsigned>(parsed);
            }
        } else if (isOption(arg)) {
            return usageError("join", "unknown option '" + arg + "'");
        } else {
            positional.push_back(arg);
        }
    }
    if (positional.size() != 4) return usageError("join", "expected PIECES COLUMNS ROWS OUTPUT");
    int columns = 0, rows = 0, status = 0;
    if (!parseCounts("join", positional, &columns, &rows, &status)) return status;

    // A directory gets its separator; anything else is a raw name prefix.
    std::string prefix = positional[0];
    // "pieces" becomes "pieces/" when it is a directory, while "out/a_" stays a prefix. back() is
    // valid because stat fails on an empty path.
    if (isDirectory(prefix) && prefix.back() != '/') prefix += '/';
    WideString wideDir, wideOut;
    if (!widen("join", prefix, &wideDir, &status) || !widen("join", positional[3], &wideOut, &status)) return status;

    if (tilt != 0) {
        if (!seeded) {
            const auto ticks = std::chrono::system_clock::now().time_since_epoch().count();
            // Kept below 1000000000, which parseInt accepts, so that the printed seed can be given
            // back with --seed.
            seed = static_cast<unsigned>(ticks) % 1000000000u;
        }
        std::printf("Seed: %u (repeat with --seed %u)\n", seed, seed);
        // Flushed before the join starts, so that the seed is out even if the join does not
        // finish.
        std::fflush(stdout);
    }
    // Seeds the process-wide generator right before the join; without a tilt or --seed the seed is
    // 0.
    std::srand(seed);
    return exitStatus(BMPJoin(wideDir.c_str(), columns, rows, wideOut.c_str(), tilt));
}

}  // namespace cli
