/*
 * Opens pieces and reads their rows. openPiece validates the headers and file size and records
 * where the pixels start; readPieceRows relies on that record to fetch any span of rows, while
 * loadPiece uses it only to report dimensions and depth. The stream position kept in PieceRows
 * ties successive reads together.
 */
#include "load_piece.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "open_input.h"
#include "report.h"

namespace mosarel {

using namespace bmpgrid;

bool openPiece(const char* name, PieceRows* piece) {
    BmpHeaders headers;
    if (openImage(name, &piece->file, &headers) != LoadStatus::ok) return false;
    if (checkLayout(headers, &piece->layout) != LoadStatus::ok) return false;
    piece->bitCount = headers.info.biBitCount;
    piece->topDown = headers.info.biHeight < 0;
    piece->info = headers.info;
    piece->pixelsAt = headers.file.bfOffBits;
    if (seekPixels(piece->file.get(), headers) != LoadStatus::ok) return false;
    // seekPixels has just moved the stream here; readAt passes this field on with every read, so
    // it must agree with the stream from the start.
    piece->position = piece->pixelsAt;
    // A piece shorter than its rows is one that cannot be read; its size
    // tells without reading them.
    return inputSize(piece->file.get(), &piece->fileBytes) &&
           piece->fileBytes >= piece->pixelsAt + piece->layout.size;
}

namespace {

bool readAt(PieceRows& piece, std::uint64_t offset, unsigned char* to, std::size_t bytes) {
    return readInputAt(piece.file.get(), &piece.position, offset, to, bytes);
}

}  // namespace

bool readPieceRows(PieceRows& piece, std::int32_t first, std::int32_t count, unsigned char* to,
                   std::size_t toStride, bool reversed, unsigned char* block) {
    const auto stride = static_cast<std::size_t>(piece.layout.stride);
    // Pixel bytes without padding. The division needs a depth of whole bytes: 1001 pixels at 24
    // bits make 3003 bytes in a stride of 3004.
    const std::size_t rowBytes = static_cast<std::size_t>(piece.layout.width) * (piece.bitCount / 8u);
    const auto rows = static_cast<std::size_t>(count);
    if (stride == 0 || rows == 0) return true;
    // Reversed, row 0 of 5 lands in slot 4 and row 4 in slot 0, which turns the stored row order
    // over while the file is still read forwards.
    const auto place = [&](std::size_t k) { return to + (reversed ? rows - 1 - k : k) * toStride; };
    // Widened before multiplying, so that a row far into a large file does not overflow 32 bits.
    std::uint64_t offset = piece.pixelsAt + std::uint64_t(first) * stride;
    const std::size_t perBlock = kRowBlockBytes / stride;
    if (perBlock == 0) {
        // Rows longer than the block go straight to their place, and the
        // padding (under 4 bytes) into the block.
        for (std::size_t k = 0; k < rows; ++k, offset += stride)
            if (!readAt(piece, offset, place(k), rowBytes) || !readAt(piece, offset + rowBytes, block, stride - rowBytes))
                return false;
        return true;
    }
    // The last pass takes what remains: with a stride of 3004 a block holds 87 rows, so 200 rows
    // are read as 87, 87 and 26.
    for (std::size_t done = 0; done < rows;) {
        const std::size_t part = std::min(perBlock, rows - done);
        if (!readAt(piece, offset, block, stride * part)) return false;
        // Only rowBytes are copied, so the padding never reaches the destination, whose stride may
        // differ from the file's.
        for (std::size_t k = 0; k < part; ++k) std::memcpy(place(done + k), block + k * stride, rowBytes);
        offset += stride * part;
        done += part;
    }
    return true;
}

int loadPiece(const char* name, std::uint16_t depth, PixelImage* piece) {
    PieceRows rows;
    if (!openPiece(name, &rows)) return fail(kResultFailed, "Error: cannot read '%s'\n", name);
    piece->width = rows.layout.width;
    piece->rows = rows.layout.rows;
    piece->stride = rows.layout.stride;
    piece->bitCount = rows.bitCount;
    piece->info = rows.info;
    // Tested before the supported depths, so a later piece of 8 bits is reported as a mismatch. By
    // now *piece is already filled in, even when the piece is refused.
    if (depth != 0 && piece->bitCount != depth)
        return fail(kResultFailed, "Error: bit depth mismatch in '%s'\n", name);
    // Other depths would need a colour table or other pixel layouts that
    // the output never carries.
    if (piece->bitCount != 24 && piece->bitCount != 32)
        return fail(kResultFailed, "Error: unsupported bit depth in '%s'\n", name);
    return kResultDone;
}

}  // namespace mosarel
