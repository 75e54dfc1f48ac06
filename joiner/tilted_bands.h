// The two passes of the tilted join. The first checks every piece, draws
// its angle and finds the canvas rows its turned box spans; the second
// draws the canvas in horizontal bands, each from the pieces whose box
// reaches it, in placement order so that later pieces stay over earlier
// ones. Of each piece a band reads only the rows its canvas rows sample,
// into a window that moves down the piece with the bands, so that every row
// is read once and a piece is never held whole unless a band samples all of
// it (a quarter turn).
//
// Memory: with B rows to a band, a piece of width pw turned by at most t
// degrees has a window of at most (B + pw x sin t) / cos t + 3 of its rows
// (all of them from t = 90 on, and for a piece of at most kWholePieceBytes),
// for each piece whose box reaches the band.
#ifndef MOSAREL_TILTED_BANDS_H
#define MOSAREL_TILTED_BANDS_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "grid_measure.h"
#include "load_piece.h"
#include "row_window.h"

namespace mosarel {

// One piece as placed, and what of it the bands hold.
struct TiltedPiece {
    int row = 0;
    int column = 0;
    PieceRows file;         // open while kept open; else opened again for its rows
    std::int32_t width = 0;  // as the first pass found them: the second
    std::int32_t rows = 0;   // insists on the same
    bool reversed = false;  // stored the other way round from piece_0_0
    double angle = 0;
    std::int64_t centreX = 0;
    std::int64_t centreY = 0;
    std::int64_t top = 0;     // first canvas row the turned box reaches
    std::int64_t bottom = 0;  // last
    RowWindow window;
    bool checked = false;  // found unchanged by the second pass
};

// At most this many pieces stay open from the first pass (in row-major
// order), and at most this many between one band and the next; the others
// are opened again when their rows are read, as the straight join does, so
// that a grid of thousands of pieces stays within the usual limit on open
// files.
constexpr int kMaxOpenTiltedPieces = 128;

// The join's canvas bands are of about this many bytes. Measured on 72 MB at
// 8 x 6, bands of 0.5 to 8 MiB took the same time within the noise, while
// the windows of rows grow with the band (peak 12.6 MiB at 1 MiB, 17.3 at 4,
// 24.8 at 8); much smaller bands would add a plan and a read per piece and
// band. Measured again with the faster placement loop, bands of 256 KiB to
// 2 MiB still took the same time (128 KiB a little longer): a band small
// enough to stay in the processor's cache gains nothing here.
constexpr std::size_t kTiltedBandBytes = std::size_t(1) << 20;

// A piece of at most this many bytes of rows is read whole when its first
// band comes, and its file closed (the size of a piece stream's buffer,
// which reads that much anyway).
constexpr std::uint32_t kWholePieceBytes = 64u << 10;

// The first pass: checks every piece in row-major order, draws its angle
// and prints its line. Returns 999, or 1 after the first failure's line.
int placePieces(const char* prefix, int columns, int rows, const GridMeasures& grid, double maxTilt,
                std::int64_t margin, std::vector<TiltedPiece>* pieces);

// Gives a placed piece its angle, and with it the canvas rows its turned
// box spans.
void turnPiece(TiltedPiece& piece, double angle);

struct BandCanvas {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::size_t stride = 0;
    std::int32_t bytesPerPixel = 0;
    std::int32_t bandRows = 0;  // rows drawn at a time
};

// Where the bands go, one after another, top to bottom in stored order.
// False when they could not be written.
using BandSink = bool (*)(void* context, const unsigned char* bytes, std::size_t count);

enum class BandsDrawn {
    ok,
    failed,       // a piece could not be read, or memory was short: its line printed
    writeFailed,  // the sink refused a band: no line
};

// The second pass over pieces placed by placePieces, drawing each band in
// `band` (canvas.bandRows x canvas.stride bytes). A piece must still be
// what the first pass found: of the same size when its rows are first read,
// and, opened again, of the same shape and row order; one that is not, or
// that is cut short meanwhile, cannot be read.
BandsDrawn drawBands(const char* prefix, std::vector<TiltedPiece>& pieces, const BandCanvas& canvas,
                     unsigned char* band, BandSink sink, void* context);

}  // namespace mosarel

#endif
