#include "piece_encoding.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "bmp_rows.h"
#include "exit_status.h"
#include "os.h"
#include "output_file.h"
#include "piece_folder.h"
#include "piece_formats.h"
#include "slice_pieces.h"
#include "row_progress.h"

namespace cli {

namespace {

// One piece on its way: encoded by a pool thread into a complete temporary
// file beside its name, then put in place by the tool's own thread.
struct Slot {
    bool offered = false;
    bool done = false;
    std::string partial;  // the complete temporary file, until it is renamed
    PictureShape shape;
    int status = kExitOk;
    std::string failure;  // the error line of a piece that failed
};

std::string failureLine(const char* what, const std::string& name, int error) {
    return "bmpgrid: cannot " + std::string(what) + " '" + name + "': " + os::reason(error) + "\n";
}

}  // namespace

struct PieceEncoding {
    PieceJobs jobs;
    std::mutex lock;
    std::condition_variable wanted;  // a piece offered, or the end
    std::condition_variable ready;   // a piece done
    std::vector<Slot> slots;         // in the slicer's row-major order
    std::deque<std::size_t> queue;   // offered, not taken yet
    bool closing = false;            // no more pieces will be offered
    bool stopping = false;           // take no more pieces
    std::atomic<std::int64_t> rowsDone{0};
    std::vector<std::thread> threads;
};

namespace {

// The picture's row of the slicer's row `r`.
int pictureRow(const PieceJobs& jobs, int r) { return jobs.bottomUp ? jobs.rows - 1 - r : r; }

// Encodes the slicer's piece `at` into a temporary file beside its name in
// OUTDIR and removes its BMP; on failure, leaves the error line in the slot
// instead (a pool thread prints nothing: the lines keep their order).
void encodeSlot(PieceEncoding* e, std::size_t at, Slot* slot) {
    const PieceJobs& jobs = e->jobs;
    const int r = int(at / std::size_t(jobs.columns)), c = int(at % std::size_t(jobs.columns));
    const std::string bmp = pieceFileName(jobs.from + "/", r, c);
    const int row = pictureRow(jobs, r);
    const std::string into = encodedPieceName(jobs.outDir, row, c, jobs.settings.format);
    const std::string shown = encodedPieceName(jobs.shownDir, row, c, jobs.settings.format);
    const auto failed = [&](const std::string& line) {
        slot->status = kExitFailed;
        slot->failure = line;
    };
    BmpRowReader piece;
    if (!piece.open(bmp)) return failed(failureLine("read", bmp, errno ? errno : EIO));
    slot->shape = piece.shape;
    // Removed on an interrupt with the private folder it is written in.
    const std::string stem = jobs.partialDir + "/" + encodedPieceName("", row, c, jobs.settings.format);
    std::string name;
    bmpgrid::FileHandle file(os::createTemporary(stem + bmpgrid::kPartialMark, &name, ".tmp"));
    if (!file) return failed(failureLine("create", shown, errno));
    slot->partial = name;
    EncodeSettings own = jobs.settings;
    own.keepAlpha = piece.shape.alpha;
    const auto next = [&](std::uint8_t* line) {
        e->rowsDone.fetch_add(1, std::memory_order_relaxed);
        return piece.next(line);
    };
    std::string reason;
    if (!encodePicture(piece.shape, next, own, file.get(), &reason))
        return failed("bmpgrid: cannot write '" + shown + "': " + reason + "\n");
    errno = 0;
    if (!bmpgrid::closeChecked(file)) return failed(failureLine("write", shown, errno ? errno : EIO));
    os::removeFile(bmp);
}

void work(PieceEncoding* e) {
    for (;;) {
        std::size_t at = 0;
        {
            std::unique_lock<std::mutex> hold(e->lock);
            e->wanted.wait(hold, [&] { return e->stopping || e->closing || !e->queue.empty(); });
            if (e->stopping || e->queue.empty()) return;
            at = e->queue.front();
            e->queue.pop_front();
        }
        Slot slot;
        encodeSlot(e, at, &slot);
        {
            std::lock_guard<std::mutex> hold(e->lock);
            slot.offered = true;
            slot.done = true;
            e->slots[at] = std::move(slot);
        }
        e->ready.notify_all();
    }
}

// Offers piece `at` unless it was offered already. Holds e->lock.
void offer(PieceEncoding* e, std::size_t at) {
    if (at >= e->slots.size() || e->slots[at].offered) return;
    e->slots[at].offered = true;
    e->queue.push_back(at);
}

void stop(PieceEncoding* e) {
    {
        std::lock_guard<std::mutex> hold(e->lock);
        e->stopping = true;
    }
    e->wanted.notify_all();
    for (std::thread& t : e->threads) t.join();
    e->threads.clear();
    for (Slot& slot : e->slots)
        if (!slot.partial.empty()) {
            os::removeFile(slot.partial);
            slot.partial.clear();
        }
}

// Renames piece `at`'s file into place; the error line on failure.
int place(PieceEncoding* e, std::size_t at, Slot* slot) {
    const PieceJobs& jobs = e->jobs;
    const int r = int(at / std::size_t(jobs.columns)), c = int(at % std::size_t(jobs.columns));
    const int row = pictureRow(jobs, r);
    const std::string into = encodedPieceName(jobs.outDir, row, c, jobs.settings.format);
    os::makeShareable(slot->partial);
    if (!os::replaceFile(slot->partial, into)) {
        std::fputs(failureLine("create", encodedPieceName(jobs.shownDir, row, c, jobs.settings.format), errno).c_str(),
                   stderr);
        return kExitFailed;
    }
    slot->partial.clear();
    if (!jobs.quiet)
        std::printf("Written: %s (%dx%d)\n", encodedPieceName(jobs.shownDir, row, c, jobs.settings.format).c_str(),
                    slot->shape.width, slot->shape.rows);
    return kExitOk;
}

}  // namespace

void PieceEncodingFree::operator()(PieceEncoding* encoding) const {
    stop(encoding);
    delete encoding;
}

PieceEncodingHandle startEncoding(const PieceJobs& jobs) {
    PieceEncodingHandle e(new PieceEncoding());
    e->jobs = jobs;
    const int pieces = jobs.columns * jobs.rows;
    e->slots.resize(std::size_t(pieces));
    const int threads = encodingThreads(pieces);
    for (int i = 0; i < threads; ++i) e->threads.emplace_back(work, e.get());
    return e;
}

void offerPiece(PieceEncoding* e, const std::string& line) {
    NamedPiece named;
    if (pieceInLine(line, e->jobs.from, &named)) offerPieceAt(e, named.index.row, named.index.column);
}

void offerPieceAt(PieceEncoding* e, int row, int column) {
    if (row < 0 || column < 0 || row >= e->jobs.rows || column >= e->jobs.columns) return;
    {
        std::lock_guard<std::mutex> hold(e->lock);
        offer(e, std::size_t(row) * std::size_t(e->jobs.columns) + std::size_t(column));
    }
    e->wanted.notify_one();
}

int finishEncoding(PieceEncoding* e, bool sliced) {
    if (!sliced) {
        stop(e);
        return kExitOk;
    }
    {
        // Every piece, also one whose line was missed.
        std::lock_guard<std::mutex> hold(e->lock);
        for (std::size_t at = 0; at < e->slots.size(); ++at) offer(e, at);
        e->closing = true;
    }
    e->wanted.notify_all();
    // Counted by rows, as a decoding is: a slice into a few large pieces
    // spends seconds on each.
    RowProgress progress("encoding the pieces", e->jobs.totalRows);
    int status = kExitOk;
    for (std::size_t at = 0; at < e->slots.size() && status == kExitOk; ++at) {
        Slot* slot = &e->slots[at];
        {
            std::unique_lock<std::mutex> hold(e->lock);
            while (!slot->done) {
                e->ready.wait_for(hold, std::chrono::milliseconds(100));
                progress.reach(e->rowsDone.load(std::memory_order_relaxed));
            }
        }
        progress.clear();  // a line starts where the terminal's line does
        if (slot->status != kExitOk) {
            std::fputs(slot->failure.c_str(), stderr);
            status = slot->status;
        } else {
            status = place(e, at, slot);
        }
        progress.reach(e->rowsDone.load(std::memory_order_relaxed));
    }
    stop(e);
    std::fflush(stdout);
    return status;
}

}  // namespace cli
