// The libraries print one line per piece on standard output. The tool
// passes a call's output through itself to drop those lines (--quiet) or to
// count them into a progress display on a terminal.
#ifndef BMPGRID_CLI_PROGRESS_RELAY_H
#define BMPGRID_CLI_PROGRESS_RELAY_H

#include <cstdint>
#include <functional>
#include <string>

namespace cli {

// Work of at least this many pieces gets a progress display from its start;
// fewer pieces get it once the work has lasted kProgressDelay.
constexpr std::int64_t kProgressFrom = 100;

struct RelayOptions {
    std::string pieceLine;  // the start of a per-piece line ("Written: ")
    std::int64_t total = 0;  // pieces the call will report
    bool quiet = false;      // drop every line of the call's standard output
    // When set, each per-piece line and each line of standard error passes
    // as this makes it (a join of converted pieces names the user's files,
    // not the private copies).
    std::function<std::string(const std::string& line)> rewrite;
    // When set, sees each per-piece line as it comes, quiet or not (a slice
    // moves each piece into place as soon as the slicer has written it).
    std::function<void(const std::string& line)> onPieceLine;
    // When set, gets the call's last "Error: " line (as rewritten), so
    // that the tool can say below it which of the user's files it is about.
    std::string* lastError = nullptr;
};

// Runs `call` and returns its result. With neither --quiet, nor a rewrite,
// nor a terminal on standard error for long work, the call prints straight
// through. The libraries print only progress on standard output (their
// errors go to standard error), so --quiet drops all of it. Otherwise its
// standard output (and, while the display is shown or lines are rewritten,
// its standard error) passes through the tool, which keeps one line
// "bmpgrid: N of TOTAL pieces" updated in place on the terminal and clears
// it at the end: from the start for kProgressFrom pieces or more, else once
// the work has lasted kProgressDelay (so short work shows nothing). Never
// shown in a pipe or a file.
int runWithProgress(const RelayOptions& options, const std::function<int()>& call);

}  // namespace cli

#endif
