#include "write_piece.h"

#include <cstring>

#include "image_write.h"
#include "report.h"
#include "stride.h"

namespace tessivo {

using namespace bmpgrid;

int writePiece(const PixelImage& source, const char* name, Span columns, Span rows) {
    FileHandle file(std::fopen(name, "wb"));
    if (!file) return fail(kResultFailed, "Error: cannot create '%s'\n", name);
    if (!writeHeaders(file.get(), source.info, columns.size, rows.size))
        return fail(kResultFailed, "Error: cannot write '%s'\n", name);

    const auto bytesPerPixel = static_cast<std::size_t>(source.bitCount / 8);
    const auto pieceStride = static_cast<std::size_t>(stride(columns.size, source.bitCount));
    // Zero-filled once: the copies below never reach the padding at its end.
    HeapBytes row(static_cast<unsigned char*>(std::calloc(pieceStride, 1)));
    if (!row) return fail(kResultFailed, "Error: out of memory\n");

    const std::size_t rowBytes = static_cast<std::size_t>(columns.size) * bytesPerPixel;
    const unsigned char* from = source.pixels.get() +
                                static_cast<std::size_t>(rows.origin) * static_cast<std::size_t>(source.stride) +
                                static_cast<std::size_t>(columns.origin) * bytesPerPixel;
    for (std::int32_t k = 0; k < rows.size; ++k) {
        std::memcpy(row.get(), from, rowBytes);
        if (std::fwrite(row.get(), 1, pieceStride, file.get()) != pieceStride)
            return fail(kResultFailed, "Error: cannot write '%s'\n", name);
        from += source.stride;
    }
    if (!closeChecked(file)) return fail(kResultFailed, "Error: cannot write '%s'\n", name);

    std::printf("Written: %s (%dx%d)\n", name, columns.size, rows.size);
    return kResultDone;
}

}  // namespace tessivo
