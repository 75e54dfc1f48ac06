#include "progress_relay.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

#include "os.h"
#include "row_progress.h"

namespace cli {
namespace {

using Clock = std::chrono::steady_clock;

// What both relay threads share: the real output descriptors and the state
// of the display line.
struct Screen {
    std::mutex lock;
    int out = -1;
    int err = -1;
    bool display = false;
    Clock::time_point showFrom;  // short work shows nothing
    std::int64_t done = 0;
    std::int64_t total = 0;
    std::size_t shownWidth = 0;
    Clock::time_point lastDraw;

    void clearLine() {
        if (!shownWidth) return;
        const std::string blank = "\r" + std::string(shownWidth, ' ') + "\r";
        os::writeAll(err, blank.data(), blank.size());
        shownWidth = 0;
    }
    void draw(bool force) {
        if (!display) return;
        const Clock::time_point now = Clock::now();
        if (now < showFrom) return;
        if (!force && shownWidth && now - lastDraw < std::chrono::milliseconds(100)) return;
        lastDraw = now;
        const std::string text =
            "bmpgrid: " + std::to_string(done) + " of " + std::to_string(total) + " pieces";
        const std::string line = "\r" + text + (text.size() < shownWidth ? std::string(shownWidth - text.size(), ' ') : "");
        os::writeAll(err, line.data(), line.size());
        shownWidth = std::max(shownWidth, text.size());
    }
    // Writes a whole line of the call's output above the display.
    void pass(int fd, const std::string& line) {
        clearLine();
        os::writeAll(fd, line.data(), line.size());
        draw(true);
    }
};

// Copies `from` until its end, line by line. Lines of standard output
// (countPieces) are counted when they report a piece and dropped when
// quiet; lines of standard error always pass. The rewrite, when set, takes
// the per-piece lines and every line of standard error, so that an error
// about a converted piece names the user's file.
void relay(int from, int to, bool countPieces, const RelayOptions& options, Screen* screen) {
    std::string pending;
    char buffer[8192];
    for (;;) {
        const long got = os::readSome(from, buffer, sizeof buffer);
        if (got <= 0) break;
        pending.append(buffer, static_cast<std::size_t>(got));
        std::size_t start = 0;
        for (std::size_t end; (end = pending.find('\n', start)) != std::string::npos; start = end + 1) {
            const std::string line = pending.substr(start, end + 1 - start);
            std::lock_guard<std::mutex> hold(screen->lock);
            const bool piece = countPieces && line.compare(0, options.pieceLine.size(), options.pieceLine) == 0;
            if (piece) ++screen->done;
            if (piece && options.onPieceLine) options.onPieceLine(line);
            if (!countPieces || !options.quiet) {
                const bool rewrite = options.rewrite && (piece || !countPieces);
                const std::string passed = rewrite ? options.rewrite(line) : line;
                if (!countPieces && options.lastError && passed.compare(0, 7, "Error: ") == 0)
                    *options.lastError = passed;
                screen->pass(to, passed);
            } else {
                screen->draw(false);
            }
        }
        pending.erase(0, start);
    }
    if (!pending.empty()) {
        std::lock_guard<std::mutex> hold(screen->lock);
        screen->pass(to, pending);
    }
    os::closeDescriptor(from);
}

// Sends descriptor `fd` into a new pipe whose reading end a thread relays to
// the descriptor's old target. Returns that target, or -1 if it cannot.
int divert(int fd, int* readEnd) {
    int ends[2];
    const int saved = os::duplicate(fd);
    if (saved < 0) return -1;
    if (!os::makePipe(ends)) {
        os::closeDescriptor(saved);
        return -1;
    }
    if (!os::redirect(ends[1], fd)) {
        os::closeDescriptor(ends[0]);
        os::closeDescriptor(ends[1]);
        os::closeDescriptor(saved);
        return -1;
    }
    os::closeDescriptor(ends[1]);
    *readEnd = ends[0];
    return saved;
}

// Puts `fd` back onto `saved`; that also closes the pipe's last writing end,
// so the relay thread sees the end. `saved` stays open for that thread
// until it has passed on everything.
void restore(int fd, int saved, std::thread& relayThread) {
    os::redirect(saved, fd);
    relayThread.join();
    os::closeDescriptor(saved);
}

}  // namespace

int runWithProgress(const RelayOptions& options, const std::function<int()>& call) {
    const bool display = options.total > 0 && os::isTerminal(2);
    if (!display && !options.quiet && !options.rewrite && !options.onPieceLine && !options.lastError) return call();

    std::fflush(stdout);
    std::fflush(stderr);
    // Each line as soon as it is printed, not a pipe's buffer at a time,
    // for whoever acts on them; afterwards buffered again as the C library
    // buffers a pipe or a file.
    struct Rebuffer {
        explicit Rebuffer(bool wanted) : on(wanted) {
            if (on) std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
        }
        ~Rebuffer() {
            if (on && !os::isTerminal(1)) std::setvbuf(stdout, nullptr, _IOFBF, BUFSIZ);
        }
        bool on;
    } rebuffer(bool(options.onPieceLine));
    Screen screen;
    screen.display = display;
    screen.total = options.total;
    // Many pieces are counted from the start; a few, each of which may take
    // long, once the work has lasted as long as a decoding waits.
    screen.showFrom = Clock::now() + (options.total >= kProgressFrom ? Clock::duration::zero()
                                                                      : Clock::duration(kProgressDelay));
    int outRead = -1, errRead = -1;
    screen.out = divert(1, &outRead);
    if (screen.out < 0) return call();  // no pipe: print straight through
    std::thread outThread(relay, outRead, screen.out, true, std::cref(options), &screen);
    std::thread errThread;
    if (display || options.rewrite || options.lastError) {
        screen.err = divert(2, &errRead);
        if (screen.err >= 0) {
            errThread = std::thread(relay, errRead, screen.err, false, std::cref(options), &screen);
        } else {
            screen.err = 2;
        }
    }
    {
        std::lock_guard<std::mutex> hold(screen.lock);
        screen.draw(true);
    }
    // The count is drawn as lines come, and also while none comes: a piece
    // may take seconds, and the line must appear once the wait is over.
    std::condition_variable wake;
    bool finished = false;
    std::thread ticker;
    if (display)
        ticker = std::thread([&] {
            std::unique_lock<std::mutex> hold(screen.lock);
            while (!wake.wait_for(hold, std::chrono::milliseconds(100), [&] { return finished; }))
                screen.draw(false);
        });

    const int result = call();

    std::fflush(stdout);
    std::fflush(stderr);
    if (ticker.joinable()) {
        {
            std::lock_guard<std::mutex> hold(screen.lock);
            finished = true;
        }
        wake.notify_one();
        ticker.join();
    }
    restore(1, screen.out, outThread);
    if (errThread.joinable()) restore(2, screen.err, errThread);
    screen.err = 2;
    screen.draw(true);  // the final count, for a moment
    screen.clearLine();
    return result;
}

}  // namespace cli
