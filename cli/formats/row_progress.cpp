/*
 * Draws a percentage line on stderr, redrawn in place and wiped by clear() or the destructor. Rows
 * counted by step() or set by reach() show only on a terminal, and shownWidth, zero while nothing
 * is drawn, ties drawing to wiping.
 */
#include "row_progress.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "os.h"

namespace cli {
namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kRedraw = std::chrono::milliseconds(100);

}  // namespace

RowProgress::RowProgress(std::string whatText, std::int64_t totalRows)
    : what(std::move(whatText)), total(totalRows), terminal(os::isTerminal(2)), begun(Clock::now()) {}

void RowProgress::step() {
    ++done;
    if ((done & 15) == 0) reach(done);  // the clock, every 16 rows
}

void RowProgress::reach(std::int64_t rows) {
    done = rows;
    if (!terminal) return;
    const Clock::time_point now = Clock::now();
    // Short jobs stay silent; the first draw skips the lastDraw test, as nothing is shown yet.
    if (now - begun < kProgressDelay || (shownWidth && now - lastDraw < kRedraw)) return;
    lastDraw = now;
    const int saved = errno;  // a progress line never changes what a failure reports
    const std::string text =
        "bmpgrid: " + what + ": " + std::to_string(total > 0 ? done * 100 / total : 100) + "%";
    // Spaces cover what a longer earlier text left behind.
    const std::string line = "\r" + text + (text.size() < shownWidth ? std::string(shownWidth - text.size(), ' ') : "");
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
    // Keeps the widest text drawn, so clear() blanks all of it.
    shownWidth = std::max(shownWidth, text.size());
    errno = saved;
}

void RowProgress::clear() {
    if (!shownWidth) return;
    const int saved = errno;
    std::fputs(("\r" + std::string(shownWidth, ' ') + "\r").c_str(), stderr);
    std::fflush(stderr);
    shownWidth = 0;
    errno = saved;
}

RowProgress::~RowProgress() { clear(); }

}  // namespace cli
