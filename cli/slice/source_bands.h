// A decoded picture handed to the slicer one row of pieces at a time. The
// slicer reads files, so a PNG or a JPEG must first become a BMP; written
// whole, that copy is the size of the picture and sliced only once the last
// row is decoded. Here the decoder writes each row of pieces into a private
// BMP of its own while the slicer cuts the one before, so decoding and
// slicing run side by side and the copy is two rows of pieces. The two
// files take turns, and each is written over in place: the file system
// keeps the pages it already has.
#ifndef BMPGRID_CLI_SOURCE_BANDS_H
#define BMPGRID_CLI_SOURCE_BANDS_H

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "bmp_rows.h"
#include "file_bytes.h"
#include "picture.h"

namespace cli {

struct SourceBands {
    SourceBands(int gridColumns, int gridRows) : columns(gridColumns), rows(gridRows) {}
    SourceBands(const SourceBands&) = delete;
    SourceBands& operator=(const SourceBands&) = delete;
    ~SourceBands();  // stops the decoder and waits for it

    // The decoder's side. Runs `decode` on a thread of its own and returns
    // once it is known whether the picture comes in bands (true: the
    // decoder goes on meanwhile) or not (false: the decoder has finished,
    // and `status` says how, with everything written where it would have
    // been without bands).
    bool start(const std::function<int()>& decode);
    // A target taking the decoder's rows in bands when the picture allows
    // (stored top-down, as viewers show it, and at least one row and one
    // column a piece), otherwise passing everything to `whole`.
    RowTarget target(RowTarget whole, const std::string& stem, const std::string& roomWhat);

    // The slicer's side. The file holding row of pieces `band` once it is
    // written, or null when the decoder stopped before it.
    const std::string* wait(int band);
    // Band `band` has been sliced: its file may take the band after next.
    void done(int band);
    // Stops the decoder (once the slicer has failed) and waits for it.
    // Returns the decoder's exit status.
    int finish(bool stop);

    const int columns, rows;
    PictureShape shape;  // the picture, once start() returned true
    int status = 0;      // the decoder's, once it has finished

  private:
    enum class State { deciding, banded, whole };
    bool keepsBands(const PictureShape& picture, int orientation) const;
    bool beginBand();
    bool endBand();

    std::mutex lock;
    std::condition_variable changed;
    State state = State::deciding;
    bool finished = false;  // the decoder has returned
    bool stopped = false;   // the slicer wants no more bands
    int written = 0;        // bands complete
    int sliced = 0;         // bands the slicer is done with
    std::thread decoder;

    // The decoder thread's own.
    TemporaryFile files[2];
    BmpRowWriter writer;    // into one of them; closed before they go
    int band = 0;           // being written
    std::int32_t left = 0;  // its rows still to come
};

}  // namespace cli

#endif
