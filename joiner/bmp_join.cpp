// The joining library's one exported function.
#include <cinttypes>
#include <cstring>

#include "grid_measure.h"
#include "mosarel.h"
#include "narrow_path.h"
#include "output_file.h"
#include "piece_name.h"
#include "report.h"
#include "stride.h"
#include "straight_join.h"
#include "tilt.h"
#include "tilted_join.h"

namespace {

using namespace bmpgrid;
using mosarel::GridMeasures;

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

// The picture's size: the grid grown by `margin` on every side. It must
// show something and fit a BMP's 32-bit sizes; it is never held whole, so
// no more than that is asked of it.
int checkCanvas(const GridMeasures& grid, std::int64_t margin, std::int32_t* width, std::int32_t* height) {
    const std::int64_t w = grid.totalW + 2 * margin;
    const std::int64_t h = grid.totalH + 2 * margin;
    if (w <= 0 || h <= 0)
        return fail(kFailed, "Error: canvas of %" PRId64 "x%" PRId64 " pixels has nothing to show\n", w, h);
    std::uint32_t size = 0;
    if (w > INT32_MAX || h > INT32_MAX || !imageSize(w, h, grid.depth, &size))
        return fail(kFailed, "Error: out of memory\n");
    *width = static_cast<std::int32_t>(w);
    *height = static_cast<std::int32_t>(h);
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
    // Links that lead nowhere are told before the work, with the reason.
    HeapChars output;
    int reason = 0;
    if (narrowPath(outputPath, &output) == NarrowStatus::ok && !checkOutputPath(output.get(), &reason))
        return fail(kFailed, "Error: cannot create '%s': %s\n", output.get(), std::strerror(reason));

    GridMeasures grid;
    if (mosarel::measureGrid(prefix, columns, rows, &grid) != kDone) return kFailed;
    std::printf("Reconstructing %" PRId64 "x%" PRId64 " image from %dx%d grid...\n", grid.totalW, grid.totalH,
                columns, rows);

    const std::int64_t margin =
        tiltOn ? mosarel::tiltMargin(maxTilt, grid.colWidth.get(), columns, grid.rowHeight.get(), rows) : 0;
    std::int32_t canvasW = 0;
    std::int32_t canvasH = 0;
    if (checkCanvas(grid, margin, &canvasW, &canvasH) != kDone) return kFailed;
    if (!tiltOn) return mosarel::joinStraight(prefix, columns, rows, grid, outputPath);
    return mosarel::joinTilted(prefix, columns, rows, grid, maxTilt, margin, canvasW, canvasH, outputPath);
}
