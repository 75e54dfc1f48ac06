#include "source_bands.h"

#include <cerrno>

#include "bmp_rows.h"
#include "os.h"
#include "room.h"

namespace cli {
namespace {

// Row of pieces `band` of a picture `rows` high cut into `count` rows of
// pieces, as the slicer cuts it: the remainder one row each to the first.
std::int32_t bandRows(std::int32_t rows, int count, int band) {
    return rows / count + (band < rows % count ? 1 : 0);
}

}  // namespace

SourceBands::~SourceBands() { finish(true); }

bool SourceBands::start(const std::function<int()>& decode) {
    decoder = std::thread([this, decode] {
        const int result = decode();
        std::lock_guard<std::mutex> hold(lock);
        status = result;
        finished = true;
        changed.notify_all();
    });
    std::unique_lock<std::mutex> hold(lock);
    changed.wait(hold, [this] { return state != State::deciding || finished; });
    if (state == State::banded) return true;
    hold.unlock();
    decoder.join();
    return false;
}

bool SourceBands::keepsBands(const PictureShape& picture, int orientation) const {
    // A picture that viewers show turned or mirrored is turned first, and
    // one stored bottom-up is cut from its bottom: both stay whole, as does
    // a grid the picture cannot take, which the slicer then refuses.
    return orientation == 1 && picture.topDown && rows > 1 && columns >= 1 && columns <= picture.width &&
           rows <= picture.rows;
}

RowTarget SourceBands::target(RowTarget whole, const std::string& stem, const std::string& roomWhat) {
    RowTarget target;
    target.start = [this, whole, stem, roomWhat](const PictureShape& picture, int orientation) {
        if (!keepsBands(picture, orientation)) {
            {
                std::lock_guard<std::mutex> hold(lock);
                state = State::whole;
            }
            return whole.start(picture, orientation);
        }
        // The first two rows of pieces are the largest each file holds.
        PictureShape first = picture, second = picture;
        first.rows = bandRows(picture.rows, rows, 0);
        second.rows = bandRows(picture.rows, rows, 1);
        if (!roomForPrivateCopy(roomWhat, stem, bmpFileSize(first) + bmpFileSize(second))) return false;
        for (TemporaryFile& file : files) {
            std::string path;
            bmpgrid::FileHandle made(os::createTemporary(stem, &path));
            if (!made) {
                reportFile("create a temporary file", stem + "XXXXXX", errno);
                return false;
            }
            file.adopt(path);
            if (!bmpgrid::closeChecked(made)) {
                reportFile("write", path, errno ? errno : EIO);
                return false;
            }
        }
        std::lock_guard<std::mutex> hold(lock);
        shape = picture;
        state = State::banded;
        changed.notify_all();
        return true;
    };
    target.put = [this, whole](const std::uint8_t* row) {
        if (state == State::whole) return whole.put(row);
        if (left == 0 && !beginBand()) return false;
        if (!writer.put(row)) return false;
        return --left > 0 || endBand();
    };
    target.finish = [this, whole] {
        if (state == State::whole) return whole.finish();
        return band == rows;
    };
    return target;
}

// Waits until the file band `band` goes into is sliced no more, then opens
// it for writing over, headers first.
bool SourceBands::beginBand() {
    {
        std::unique_lock<std::mutex> hold(lock);
        changed.wait(hold, [this] { return stopped || sliced >= band - 1; });
        if (stopped) return false;
    }
    PictureShape rowsOfPieces = shape;
    rowsOfPieces.rows = left = bandRows(shape.rows, rows, band);
    return writer.overwrite(files[band % 2].path, rowsOfPieces);
}

// Finishes the band's file and hands it to the slicer.
bool SourceBands::endBand() {
    if (!writer.finish()) return false;
    std::lock_guard<std::mutex> hold(lock);
    written = ++band;
    changed.notify_all();
    return true;
}

const std::string* SourceBands::wait(int which) {
    std::unique_lock<std::mutex> hold(lock);
    changed.wait(hold, [this, which] { return written > which || finished; });
    return written > which ? &files[which % 2].path : nullptr;
}

void SourceBands::done(int which) {
    std::lock_guard<std::mutex> hold(lock);
    sliced = which + 1;
    changed.notify_all();
}

int SourceBands::finish(bool stop) {
    {
        std::lock_guard<std::mutex> hold(lock);
        if (stop) stopped = true;
        changed.notify_all();
    }
    if (decoder.joinable()) decoder.join();
    return status;
}

}  // namespace cli
