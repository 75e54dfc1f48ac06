// The joining library's one exported function.
#include <cinttypes>
#include <cstring>

#include "fast_paste.h"
#include "grid_measure.h"
#include "image_write.h"
#include "large_block.h"
#include "load_piece.h"
#include "mosarel.h"
#include "narrow_path.h"
#include "output_file.h"
#include "piece_name.h"
#include "report.h"
#include "stride.h"
#include "tilt.h"

namespace {

using namespace bmpgrid;
using mosarel::GridMeasures;
using mosarel::PieceRows;
using mosarel::kRowBlockBytes;

constexpr int kDone = kResultDone;
constexpr int kFailed = kResultFailed;

// Converts the piece directory into `prefix`, used as it stands.
int preparePrefix(const bmpgrid_wchar_t* pieceDir, char (&prefix)[kDirBufferSize]) {
    constexpr std::size_t kMaxLength = kDirBufferSize - 1;
    switch (narrowInto(pieceDir, prefix, kMaxLength)) {
        case NarrowStatus::ok: return kDone;
        case NarrowStatus::outOfMemory: return fail(kFailed, "Error: out of memory\n");
        case NarrowStatus::tooLong:
            return fail(kFailed, "Error: piece directory is longer than %d bytes\n",
                        static_cast<int>(kMaxLength));
        default: return fail(kFailed, "Error: piece directory is not a valid path\n");
    }
}

// Sets the row padding of every canvas row to 255.
void whitenRowPadding(PixelImage& canvas) {
    const auto rowBytes = static_cast<std::size_t>(canvas.width) * (canvas.bitCount / 8u);
    const auto stride = static_cast<std::size_t>(canvas.stride);
    if (rowBytes == stride) return;
    for (std::size_t y = 0; y < static_cast<std::size_t>(canvas.rows); ++y)
        std::memset(canvas.pixels.get() + y * stride + rowBytes, 255, stride - rowBytes);
}

// A canvas of the grid's size grown by `margin` on every side, in
// stored-row order like every image. Every byte that no piece covers is 255
// (white, row padding and 32-bit alpha included) once the pieces are in:
// a tilted canvas is whitened whole first, since its pieces cover it
// anywhere; a straight one only gets its row padding here, and each piece
// whitens what it leaves of its own cell (pasteStraight), so that a canvas
// of hundreds of megabytes is not written twice.
int makeCanvas(const GridMeasures& grid, std::int64_t margin, bool whiteFirst, PixelImage* canvas) {
    const std::int64_t width = grid.totalW + 2 * margin;
    const std::int64_t height = grid.totalH + 2 * margin;
    if (width <= 0 || height <= 0)
        return fail(kFailed, "Error: canvas of %" PRId64 "x%" PRId64 " pixels has nothing to show\n", width,
                    height);
    std::uint32_t size = 0;
    if (width > INT32_MAX || height > INT32_MAX || !imageSize(width, height, grid.depth, &size))
        return fail(kFailed, "Error: out of memory\n");
    canvas->pixels.reset(static_cast<unsigned char*>(allocateLarge(size)));
    if (!canvas->pixels) return fail(kFailed, "Error: out of memory\n");
    canvas->width = static_cast<std::int32_t>(width);
    canvas->rows = static_cast<std::int32_t>(height);
    canvas->stride = static_cast<std::int32_t>(stride(width, grid.depth));
    canvas->bitCount = grid.depth;
    if (whiteFirst)
        std::memset(canvas->pixels.get(), 255, size);
    else
        whitenRowPadding(*canvas);
    return kDone;
}

int cannotRead(const char* name) { return fail(kFailed, "Error: cannot read '%s'\n", name); }

// What the pasting pass keeps from piece to piece: the block rows are read
// through, and for tilting the rows of the current piece.
struct PasteBuffers {
    HeapBytes block;
    HeapBytes piece;
    std::size_t pieceCapacity = 0;
};

// Sets what a piece leaves of its cell to 255: the rest of each of its rows
// when it is narrower than the cell, and the cell's rows below its own when
// it has fewer. `cell` is the cell origin on the canvas.
void whitenRestOfCell(unsigned char* cell, std::size_t canvasStride, std::size_t bytesPerPixel,
                      const PixelLayout& piece, std::int32_t cellWidth, std::int32_t cellHeight) {
    const std::size_t pieceBytes = static_cast<std::size_t>(piece.width) * bytesPerPixel;
    const std::size_t cellBytes = static_cast<std::size_t>(cellWidth) * bytesPerPixel;
    for (std::int32_t y = 0; y < cellHeight; ++y, cell += canvasStride) {
        const std::size_t covered = y < piece.rows ? pieceBytes : 0;
        if (covered < cellBytes) std::memset(cell + covered, 255, cellBytes - covered);
    }
}

// Reads the piece's rows straight to its cell origin on the canvas. A piece
// that cannot be pasted (another depth, larger than its cell) is still read
// to the end first: a piece with short rows is one that cannot be read,
// whatever else is wrong with it.
int pasteStraight(const char* name, const GridMeasures& grid, int r, int c, PasteBuffers& buffers,
                  PixelImage& canvas) {
    PieceRows piece;
    if (!buffers.block || !mosarel::openPiece(name, &piece)) return cannotRead(name);
    const bool otherDepth = piece.bitCount != grid.depth;
    // Cells are measured from row 0 and column 0 only; a larger piece would
    // spill into its neighbours or off the canvas.
    const bool tooLarge = piece.layout.width > grid.colWidth[c] || piece.layout.rows > grid.rowHeight[r];
    if (otherDepth || tooLarge) {
        if (!mosarel::skipRows(piece, buffers.block.get())) return cannotRead(name);
        if (otherDepth) return fail(kFailed, "Error: bit depth mismatch in '%s'\n", name);
        return fail(kFailed, "Error: '%s' is larger than its cell of %" PRId32 "x%" PRId32 "\n", name,
                    grid.colWidth[c], grid.rowHeight[r]);
    }
    const auto bytesPerPixel = static_cast<std::size_t>(grid.depth / 8);
    unsigned char* to = canvas.pixels.get() +
                        static_cast<std::size_t>(grid.rowY[r]) * static_cast<std::size_t>(canvas.stride) +
                        static_cast<std::size_t>(grid.colX[c]) * bytesPerPixel;
    if (!mosarel::readRowsTo(piece, to, static_cast<std::size_t>(canvas.stride), buffers.block.get()))
        return cannotRead(name);
    whitenRestOfCell(to, static_cast<std::size_t>(canvas.stride), bytesPerPixel, piece.layout, grid.colWidth[c],
                     grid.rowHeight[r]);
    std::printf("  Placed: %s at (%" PRId64 ", %" PRId64 ")\n", name, grid.colX[c], grid.rowY[r]);
    return kDone;
}

// Reads the piece whole and draws it turned by its random angle about its
// centre.
int pasteTilted(const char* name, const GridMeasures& grid, int r, int c, double maxTilt, std::int64_t margin,
                PasteBuffers& buffers, PixelImage& canvas) {
    PieceRows piece;
    if (!mosarel::openPiece(name, &piece) || !mosarel::readAllRows(piece, &buffers.piece, &buffers.pieceCapacity))
        return cannotRead(name);
    if (piece.bitCount != grid.depth) return fail(kFailed, "Error: bit depth mismatch in '%s'\n", name);
    const std::int64_t x0 = grid.colX[c];
    const std::int64_t y0 = grid.rowY[r];
    const PixelLayout& layout = piece.layout;
    const double angle = mosarel::randomTilt(maxTilt);
    mosarel::fastRotatePaste(canvas.pixels.get(), canvas.width, canvas.rows, canvas.stride, buffers.piece.get(),
                             layout.width, layout.rows, layout.stride, margin + x0 + layout.width / 2,
                             margin + y0 + layout.rows / 2, angle, piece.bitCount / 8);
    std::printf("  Placed: %s at (%" PRId64 ",%" PRId64 ") rotated %.1f deg\n", name, x0, y0, angle);
    return kDone;
}

int pastePieces(const char* prefix, int columns, int rows, const GridMeasures& grid, bool tiltOn,
                double maxTilt, std::int64_t margin, PixelImage& canvas) {
    PasteBuffers buffers;
    // Without this block no piece can be read, and the first says so.
    buffers.block.reset(static_cast<unsigned char*>(std::malloc(kRowBlockBytes)));
    NameBuffer name;
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < columns; ++c) {
            pieceName(name, prefix, r, c);
            const int placed = tiltOn ? pasteTilted(name, grid, r, c, maxTilt, margin, buffers, canvas)
                                      : pasteStraight(name, grid, r, c, buffers, canvas);
            if (placed != kDone) return kFailed;
        }
    }
    return kDone;
}

int writeOutput(const bmpgrid_wchar_t* outputPath, const BmpInfoHeader& tmpl, const PixelImage& canvas) {
    HeapChars path;
    const NarrowStatus converted = narrowPath(outputPath, &path);
    if (converted == NarrowStatus::outOfMemory) return fail(kFailed, "Error: out of memory\n");
    if (converted != NarrowStatus::ok) return kFailed;  // names no file that could be created
    OutputFile output;
    // An output that can be neither replaced nor created has no error line.
    if (!openOutput(path.get(), &output)) return kFailed;
    const bool written = writeImage(output.stream.get(), tmpl, canvas.width, canvas.rows, canvas.pixels.get());
    if (!finishOutput(&output, written)) return fail(kFailed, "Error: cannot write '%s'\n", path.get());
    return kDone;
}

}  // namespace

extern "C" MOSAREL_API int BMPJoin(const bmpgrid_wchar_t* pieceDir, int columns, int rows,
                                   const bmpgrid_wchar_t* outputPath, int maxTiltDegrees) {
    const bool tiltOn = maxTiltDegrees != 0;
    const double maxTilt = maxTiltDegrees;

    if (!pieceDir || !outputPath)
        return fail(kFailed, "Error: piece directory and output path must not be null\n");
    if (columns < 1 || rows < 1)
        return fail(kFailed, "Error: grid %dx%d needs at least one column and one row\n", columns, rows);
    char prefix[kDirBufferSize];
    if (preparePrefix(pieceDir, prefix) != kDone) return kFailed;

    GridMeasures grid;
    if (mosarel::measureGrid(prefix, columns, rows, &grid) != kDone) return kFailed;
    std::printf("Reconstructing %" PRId64 "x%" PRId64 " image from %dx%d grid...\n", grid.totalW, grid.totalH,
                columns, rows);

    const std::int64_t margin =
        tiltOn ? mosarel::tiltMargin(maxTilt, grid.colWidth.get(), columns, grid.rowHeight.get(), rows) : 0;
    PixelImage canvas;
    if (makeCanvas(grid, margin, tiltOn, &canvas) != kDone) return kFailed;
    if (pastePieces(prefix, columns, rows, grid, tiltOn, maxTilt, margin, canvas) != kDone) return kFailed;
    return writeOutput(outputPath, grid.tmpl, canvas);
}
