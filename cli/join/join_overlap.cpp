#include "join_overlap.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "mosarel.h"
#include "row_progress.h"
#include "os.h"
#include "output_file.h"

namespace cli {

bool mayOverlap(const JoinOutput& target, const PieceSurvey& survey, int tilt, bool storedRows) {
#ifdef _WIN32
    // The joiner's partial file is opened there without letting others read it.
    (void)target, (void)survey, (void)tilt, (void)storedRows;
    return false;
#else
    // The joiner's partial file is known by its name, which starts with the
    // private BMP's whole name, random part included, unless that is long
    // enough to be cut.
    const std::string& joined = target.joinedBmp.path;
    return tilt == 0 && !storedRows && target.format != PictureFormat::kBmp && !target.toStandardOutput &&
           !target.linesAside && target.encoded.file.stream && !joined.empty() &&
           bmpgrid::partialStem(joined) == joined + bmpgrid::kPartialMark && survey.complete &&
           survey.unreadable.empty() && survey.smaller.empty() && survey.larger.empty();
#endif
}

OverlappedEncoding::~OverlappedEncoding() {
    if (!encoder.joinable()) return;
    int joining = kJoining;
    state.compare_exchange_strong(joining, kFailed);
    encoder.join();
}

int OverlappedEncoding::run(JoinOutput* target, const EncodeSettings& settings, const std::function<int()>& join) {
    std::FILE* const out = target->encoded.file.stream.get();
    // The joiner writes a partial file of its own beside the private BMP,
    // renamed over it once complete.
    const std::string stem = bmpgrid::partialStem(target->joinedBmp.path);
    const std::string& joinedPath = target->joinedBmp.path;
    // Short waits for rows; longer ones while the joiner measures its grid
    // and the folder is listed for its file.
    const auto pause = [](int microseconds) { std::this_thread::sleep_for(std::chrono::microseconds(microseconds)); };
    // Copies of what it needs: it outlives this call.
    encoder = std::thread([this, out, stem, joinedPath, pause, settings] {
        // On every way out: the reader's wait, which refers to this body's
        // own, goes with it, and the caller may then look.
        struct Ended {
            OverlappedEncoding* owner;
            ~Ended() {
                owner->joined.await = nullptr;
                owner->ended.store(true);
            }
        } end{this};
        bmpgrid::FileHandle file;
        for (;;) {
            const int now = state.load();
            file.reset(os::openFileStarting(stem));
            if (file) break;
            // Done before it was seen: the file is in place.
            if (now == kJoined) file.reset(os::openFile(joinedPath, "rb"));
            if (now != kJoining) break;
            pause(1000);
        }
        if (!file) {
            reason = os::reason(errno ? errno : EIO);
            return;
        }
        // The state is read before the size: a joiner done by then has
        // written all it ever will.
        const auto written = [&](std::uint64_t bytes) {
            for (;;) {
                const int now = state.load();
                std::uint64_t size = 0;
                if (!os::sizeNow(joined.file.get(), &size)) return false;
                if (size >= bytes) return true;
                if (now != kJoining) return false;
                pause(200);
            }
        };
        if (!joined.follow(file.release(), written)) {
            reason = os::reason(errno ? errno : EIO);
            return;
        }
        encoded = encodePicture(
            joined.shape,
            [&](std::uint8_t* row) {
                if (!joined.next(row)) return false;
                rowsEncoded.fetch_add(1);
                return true;
            },
            settings, out, &reason);
    });
    const int result = join();
    // The joiner's new file, locked at once for as long as it is in use,
    // as the encoding of a finished one locks it: the lines may take a
    // while yet to reach a reader.
    if (result == MOSAREL_OK) {
        target->joinedHeld.reset(os::openFile(target->joinedBmp.path, "rb"));
        if (target->joinedHeld) os::lockStream(target->joinedHeld.get());
    }
    state.store(result == MOSAREL_OK ? kJoined : kFailed);
    return result;
}

int OverlappedEncoding::finish(JoinOutput* target, std::int64_t rows) {
    {
        RowProgress progress("encoding '" + target->output + "'", rows);
        while (!ended.load()) {
            progress.reach(rowsEncoded.load());
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    encoder.join();
    // It must be the file that was read.
    if (encoded && !(target->joinedHeld && os::sameFile(joined.file.get(), target->joinedHeld.get()))) {
        encoded = false;
        reason = "the joined picture was replaced while it was read";
    }
    return endEncoding(target, encoded, reason);
}

std::string fromTheBottom(const std::string& line, const GridCells& cells) {
    const std::size_t at = line.rfind(" at (");
    if (at == std::string::npos) return line;
    const char* const start = line.c_str() + at + 5;
    char* end = nullptr;
    const long long x = std::strtoll(start, &end, 10);
    if (end == start || end[0] != ',' || end[1] != ' ') return line;
    const char* const yAt = end + 2;
    const long long y = std::strtoll(yAt, &end, 10);
    if (end == yAt || *end != ')') return line;
    std::int64_t total = 0, height = -1;
    for (const std::int64_t h : cells.heights) {
        if (total == y) height = h;
        total += h;
    }
    if (height < 0) return line;
    return line.substr(0, at) + " at (" + std::to_string(x) + ", " + std::to_string(total - y - height) + end;
}

}  // namespace cli
