// What every command shares: statuses, usage errors, numbers.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "commands.h"
#include "mosarel.h"
#include "tessivo.h"

namespace cli {

// Turns library results into exit statuses, prints usage errors and parses numbers. exitStatus()
// passes 1 to 5 through and makes any other non-success 1, so a stray 6 cannot pass for
// kExitNoCodecs. isOption() rests on parseInt(), which rests on parseNumber().
int exitStatus(int libraryResult) {
    if (libraryResult == TESSIVO_OK || libraryResult == MOSAREL_OK) return kExitOk;
    return libraryResult >= kExitFailed && libraryResult <= kExitBitDepth ? libraryResult : kExitFailed;
}

int usageError(const std::string& command, const std::string& message) {
    // One line for one failure, the pointer to the help included.
    std::fprintf(stderr, "bmpgrid: %s (see 'bmpgrid %s--help')\n", message.c_str(),
                 command.empty() ? "" : (command + " ").c_str());
    return kExitUsage;
}

bool parseNumber(const std::string& text, long long* value) {
    if (text.empty()) return false;
    char* end = nullptr;
    errno = 0;
    const long long parsed = std::strtoll(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0') return false;
    *value = parsed;
    return true;
}

bool parseInt(const std::string& text, int* value) {
    long long parsed = 0;
    if (!parseNumber(text, &parsed) || parsed < INT32_MIN || parsed > INT32_MAX) return false;
    *value = static_cast<int>(parsed);
    return true;
}

bool isOption(const std::string& arg) {
    int ignored = 0;
    // "-5" is a number and so an operand, while "-5x" and "-99999999999", too big for an int,
    // count as options. A lone "-" is no option.
    return arg.size() > 1 && arg[0] == '-' && !parseInt(arg, &ignored);
}

}  // namespace cli
