/*
 * Runs the tilted join in a fixed order: place all pieces, allocate one band buffer, open the
 * output, write the headers, then let drawBands refill that buffer and pass it to writeBand.
 * Placement and allocation come first, so their failures return before the output is opened. After
 * that, each failure abandons it.
 */
#include "tilted_join.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "image_write.h"
#include "join_output.h"
#include "report.h"
#include "stride.h"
#include "tilted_bands.h"

namespace mosarel {

using namespace bmpgrid;

namespace {

bool writeBand(void* context, const unsigned char* bytes, std::size_t count) {
    return std::fwrite(bytes, 1, count, static_cast<std::FILE*>(context)) == count;
}

}  // namespace

int joinTilted(const char* prefix, int columns, int rows, const GridMeasures& grid, double maxTilt,
               std::int64_t margin, std::int32_t canvasW, std::int32_t canvasH, const bmpgrid_wchar_t* outputPath) {
    std::vector<TiltedPiece> pieces;
    if (placePieces(prefix, columns, rows, grid, maxTilt, margin, &pieces) != kResultDone) return kResultFailed;

    BandCanvas canvas;
    canvas.width = canvasW;
    canvas.height = canvasH;
    canvas.stride = static_cast<std::size_t>(stride(canvasW, grid.depth));
    canvas.bytesPerPixel = grid.depth / 8;
    // As many whole rows as fit the band budget, capped at the canvas height and at least one: a
    // stride of 3000 gives 1048576 / 3000 = 349 rows.
    canvas.bandRows = static_cast<std::int32_t>(
        std::max<std::size_t>(1, std::min<std::size_t>(kTiltedBandBytes / canvas.stride, std::size_t(canvasH))));

    HeapBytes band(static_cast<unsigned char*>(
        std::malloc(static_cast<std::size_t>(canvas.bandRows) * canvas.stride)));
    if (!band) return fail(kResultFailed, "Error: out of memory\n");

    JoinOutput output;
    if (openJoinOutput(outputPath, &output) != OutputOpened::ok) return kResultFailed;
    if (!writeHeaders(output.file.stream.get(), grid.tmpl, canvasW, canvasH)) {
        abandonJoinOutput(&output);
        return cannotWriteOutput(output);
    }
    // A failed piece has had its line printed by drawBands, so only a refused write needs one
    // here.
    switch (drawBands(prefix, pieces, canvas, band.get(), writeBand, output.file.stream.get())) {
        case BandsDrawn::ok: return finishJoinOutput(&output);
        case BandsDrawn::writeFailed: abandonJoinOutput(&output); return cannotWriteOutput(output);
        default: abandonJoinOutput(&output); return kResultFailed;
    }
}

}  // namespace mosarel
