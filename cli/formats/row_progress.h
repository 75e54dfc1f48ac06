// Progress while one picture is decoded or encoded: a line
// "bmpgrid: <what>: N%" kept up to date in place on a terminal, as the
// piece count is while the libraries work. Shown only on a terminal and
// only for work that lasts (from a quarter of a second on), cleared when done.
#ifndef BMPGRID_CLI_ROW_PROGRESS_H
#define BMPGRID_CLI_ROW_PROGRESS_H

#include <chrono>
#include <cstdint>
#include <string>

namespace cli {

// How long work runs before a progress line appears, so that short work
// shows none.
constexpr std::chrono::milliseconds kProgressDelay{250};

struct RowProgress {
    RowProgress(std::string what, std::int64_t total);
    RowProgress(const RowProgress&) = delete;
    RowProgress& operator=(const RowProgress&) = delete;
    ~RowProgress();
    void step();  // one more row done
    void reach(std::int64_t rows);  // rows done so far, counted elsewhere
    // Blanks the line shown, so that a line can be printed on the terminal;
    // the next step draws it again.
    void clear();

    std::string what;
    std::int64_t total = 0;
    std::int64_t done = 0;
    bool terminal = false;
    std::size_t shownWidth = 0;
    std::chrono::steady_clock::time_point begun, lastDraw;
};

}  // namespace cli

#endif
