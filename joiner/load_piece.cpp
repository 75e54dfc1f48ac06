#include "load_piece.h"

#include "report.h"

namespace mosarel {

int loadPiece(const char* name, std::uint16_t depth, bmpgrid::PixelImage* piece) {
    if (bmpgrid::loadImage(name, piece) != bmpgrid::LoadStatus::ok)
        return bmpgrid::fail(bmpgrid::kResultFailed, "Error: cannot read '%s'\n", name);
    if (depth != 0 && piece->bitCount != depth)
        return bmpgrid::fail(bmpgrid::kResultFailed, "Error: bit depth mismatch in '%s'\n", name);
    // Other depths would need a colour table or other pixel layouts that
    // the output never carries.
    if (piece->bitCount != 24 && piece->bitCount != 32)
        return bmpgrid::fail(bmpgrid::kResultFailed, "Error: unsupported bit depth in '%s'\n", name);
    return bmpgrid::kResultDone;
}

}  // namespace mosarel
