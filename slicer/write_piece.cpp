#include "write_piece.h"

#include <algorithm>
#include <cstdio>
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
    // Every request below is a whole block, so the stream's own buffer
    // would only split the first one and copy it once more: a small piece
    // goes out with one write, headers included.
    std::setvbuf(file.get(), nullptr, _IONBF, 0);

    const auto bytesPerPixel = static_cast<std::size_t>(source.bitCount / 8);
    const auto pieceStride = static_cast<std::size_t>(stride(columns.size, source.bitCount));
    const auto pieceRows = static_cast<std::size_t>(rows.size);
    const std::size_t blockRows = std::max<std::size_t>(1, std::min(pieceRows, kBlockBytes / pieceStride));
    // The headers go in front of the first block's rows. Zero-filled once:
    // the copies below never reach the padding at the end of each row.
    HeapBytes block(static_cast<unsigned char*>(std::calloc(kHeadersSize + pieceStride * blockRows, 1)));
    if (!block) {
        // Such a piece keeps its headers and no rows, as it always has.
        if (!writeHeaders(file.get(), source.info, columns.size, rows.size))
            return fail(kResultFailed, "Error: cannot write '%s'\n", name);
        return fail(kResultFailed, "Error: out of memory\n");
    }
    makeHeaders(source.info, columns.size, rows.size, block.get());
    unsigned char* const blockRowsAt = block.get() + kHeadersSize;
    const unsigned char* writeFrom = block.get();  // the headers, the first time

    const std::size_t rowBytes = static_cast<std::size_t>(columns.size) * bytesPerPixel;
    const auto sourceStride = static_cast<std::size_t>(source.stride);
    const unsigned char* from = source.pixels.get() + static_cast<std::size_t>(rows.origin) * sourceStride +
                                static_cast<std::size_t>(columns.origin) * bytesPerPixel;
    for (std::size_t done = 0; done < pieceRows;) {
        const std::size_t count = std::min(blockRows, pieceRows - done);
        for (std::size_t k = 0; k < count; ++k, from += sourceStride)
            std::memcpy(blockRowsAt + k * pieceStride, from, rowBytes);
        const std::size_t bytes = static_cast<std::size_t>(blockRowsAt - writeFrom) + count * pieceStride;
        if (std::fwrite(writeFrom, 1, bytes, file.get()) != bytes)
            return fail(kResultFailed, "Error: cannot write '%s'\n", name);
        writeFrom = blockRowsAt;
        done += count;
    }
    if (!closeChecked(file)) return fail(kResultFailed, "Error: cannot write '%s'\n", name);

    std::printf("Written: %s (%dx%d)\n", name, columns.size, rows.size);
    return kResultDone;
}

}  // namespace tessivo
