#include "load_piece.h"

#include <algorithm>
#include <cstring>

#include "large_block.h"
#include "report.h"

namespace mosarel {

using namespace bmpgrid;

bool openPiece(const char* name, PieceRows* piece) {
    BmpHeaders headers;
    if (openImage(name, &piece->file, &headers) != LoadStatus::ok) return false;
    if (checkLayout(headers, &piece->layout) != LoadStatus::ok) return false;
    piece->bitCount = headers.info.biBitCount;
    piece->info = headers.info;
    return seekPixels(piece->file.get(), headers) == LoadStatus::ok;
}

namespace {

std::size_t rowBytesOf(const PieceRows& piece) {
    return static_cast<std::size_t>(piece.layout.width) * (piece.bitCount / 8u);
}

// Rows per block; 0 when a single row is longer than the block.
std::size_t rowsPerBlock(const PieceRows& piece) {
    return kRowBlockBytes / static_cast<std::size_t>(piece.layout.stride);
}

bool readExactly(std::FILE* file, unsigned char* to, std::size_t bytes) {
    return std::fread(to, 1, bytes, file) == bytes;
}

}  // namespace

bool readRowsTo(PieceRows& piece, unsigned char* to, std::size_t toStride, unsigned char* block) {
    const auto stride = static_cast<std::size_t>(piece.layout.stride);
    const std::size_t rowBytes = rowBytesOf(piece);
    const auto rows = static_cast<std::size_t>(piece.layout.rows);
    if (stride == 0) return true;
    const std::size_t perBlock = rowsPerBlock(piece);
    if (perBlock == 0) {
        // Rows longer than the block go straight to their place, and the
        // padding (under 4 bytes) into the block.
        for (std::size_t k = 0; k < rows; ++k, to += toStride)
            if (!readExactly(piece.file.get(), to, rowBytes) ||
                !readExactly(piece.file.get(), block, stride - rowBytes))
                return false;
        return true;
    }
    for (std::size_t first = 0; first < rows; first += perBlock) {
        const std::size_t count = std::min(perBlock, rows - first);
        if (!readExactly(piece.file.get(), block, stride * count)) return false;
        for (std::size_t k = 0; k < count; ++k, to += toStride) std::memcpy(to, block + k * stride, rowBytes);
    }
    return true;
}

bool skipRows(PieceRows& piece, unsigned char* block) {
    std::size_t left = static_cast<std::size_t>(piece.layout.size);
    while (left > 0) {
        const std::size_t part = std::min(left, kRowBlockBytes);
        if (!readExactly(piece.file.get(), block, part)) return false;
        left -= part;
    }
    return true;
}

bool readAllRows(PieceRows& piece, HeapBytes* buffer, std::size_t* capacity) {
    const std::size_t size = piece.layout.size;
    if (size > *capacity || !*buffer) {
        buffer->reset();
        *capacity = 0;
        buffer->reset(static_cast<unsigned char*>(allocateLarge(size ? size : 1)));
        if (!*buffer) return false;
        *capacity = size;
    }
    return readExactly(piece.file.get(), buffer->get(), size);
}

int loadPiece(const char* name, std::uint16_t depth, PixelImage* piece) {
    PieceRows rows;
    HeapBytes block(static_cast<unsigned char*>(std::malloc(kRowBlockBytes)));
    if (!openPiece(name, &rows) || !block || !skipRows(rows, block.get()))
        return fail(kResultFailed, "Error: cannot read '%s'\n", name);
    piece->width = rows.layout.width;
    piece->rows = rows.layout.rows;
    piece->stride = rows.layout.stride;
    piece->bitCount = rows.bitCount;
    piece->info = rows.info;
    if (depth != 0 && piece->bitCount != depth)
        return fail(kResultFailed, "Error: bit depth mismatch in '%s'\n", name);
    // Other depths would need a colour table or other pixel layouts that
    // the output never carries.
    if (piece->bitCount != 24 && piece->bitCount != 32)
        return fail(kResultFailed, "Error: unsupported bit depth in '%s'\n", name);
    return kResultDone;
}

}  // namespace mosarel
