#include "write_piece.h"

#include <algorithm>
#include <cstring>

#include "image_write.h"
#include "report.h"
#include "stride.h"

namespace tessivo {

using namespace bmpgrid;

namespace {

// Rows are assembled into a block of up to this many bytes and written with
// one request per block: few, large writes.
constexpr std::size_t kBlockBytes = std::size_t(1) << 20;

}  // namespace

int writePiece(const PixelImage& source, const char* name, Span columns, Span rows) {
    FileHandle file(std::fopen(name, "wb"));
    if (!file) return fail(kResultFailed, "Error: cannot create '%s'\n", name);
    if (!writeHeaders(file.get(), source.info, columns.size, rows.size))
        return fail(kResultFailed, "Error: cannot write '%s'\n", name);

    const auto bytesPerPixel = static_cast<std::size_t>(source.bitCount / 8);
    const auto pieceStride = static_cast<std::size_t>(stride(columns.size, source.bitCount));
    const auto pieceRows = static_cast<std::size_t>(rows.size);
    const std::size_t blockRows = std::max<std::size_t>(1, std::min(pieceRows, kBlockBytes / pieceStride));
    // Zero-filled once: the copies below never reach the padding at the end
    // of each row.
    HeapBytes block(static_cast<unsigned char*>(std::calloc(pieceStride * blockRows, 1)));
    if (!block) return fail(kResultFailed, "Error: out of memory\n");

    const std::size_t rowBytes = static_cast<std::size_t>(columns.size) * bytesPerPixel;
    const auto sourceStride = static_cast<std::size_t>(source.stride);
    const unsigned char* from = source.pixels.get() + static_cast<std::size_t>(rows.origin) * sourceStride +
                                static_cast<std::size_t>(columns.origin) * bytesPerPixel;
    for (std::size_t done = 0; done < pieceRows;) {
        const std::size_t count = std::min(blockRows, pieceRows - done);
        for (std::size_t k = 0; k < count; ++k, from += sourceStride)
            std::memcpy(block.get() + k * pieceStride, from, rowBytes);
        const std::size_t bytes = count * pieceStride;
        if (std::fwrite(block.get(), 1, bytes, file.get()) != bytes)
            return fail(kResultFailed, "Error: cannot write '%s'\n", name);
        done += count;
    }
    if (!closeChecked(file)) return fail(kResultFailed, "Error: cannot write '%s'\n", name);

    std::printf("Written: %s (%dx%d)\n", name, columns.size, rows.size);
    return kResultDone;
}

}  // namespace tessivo
