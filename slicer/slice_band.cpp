#include "slice_band.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "image_write.h"
#include "output_file.h"
#include "piece_name.h"
#include "report.h"
#include "stride.h"

namespace tessivo {

using namespace bmpgrid;

namespace {

// A piece's share of a chunk of k rows is at most k x (its row bytes + 3)
// bytes, and k x its row bytes is at most the chunk: twice the chunk holds
// it, since a row has at least 3 bytes.
constexpr std::size_t kAssemblyBytes = kHeadersSize + 2 * kChunkBytes;

struct OpenPiece {
    std::string name;
    OutputFile output;
    Span columns;
    std::size_t rowBytes = 0;  // pixel bytes of a row
    std::size_t stride = 0;    // the same with the row padding
    bool headersDue = true;
};

// A symbolic link at a piece's name is replaced by the piece, never
// followed: in a folder others may write, it could lead anywhere.
bool openPieceFile(const char* name, OutputFile* output) {
    if (!openReplacement(name, LinkRule::replaceLink, output)) return false;
    // Every write below is a whole share of a chunk: the stream's own buffer
    // would only split it and copy it once more, so a small piece goes out
    // with one write, headers included.
    std::setvbuf(output->stream.get(), nullptr, _IONBF, 0);
    return true;
}

// What a band's pieces are cut from: the part of each source row from the
// first piece's first byte to the last piece's last, or whole rows (row
// padding included) when the group spans the source, so that they are one
// read.
struct Region {
    std::size_t first;
    std::size_t bytes;
};

Region regionOf(const SourceRows& source, const std::vector<OpenPiece>& pieces) {
    const std::size_t first = static_cast<std::size_t>(pieces.front().columns.origin) * source.bytesPerPixel;
    const Span& last = pieces.back().columns;
    const std::size_t end = static_cast<std::size_t>(last.origin + last.size) * source.bytesPerPixel;
    if (first == 0 && end == static_cast<std::size_t>(source.width) * source.bytesPerPixel)
        return {0, source.stride};
    return {first, end - first};
}

// Writes the rows of a piece's share of `count` region rows from `from`
// (region rows `fromStride` apart), put together with their padding and,
// the first time, the headers in front.
bool writeShare(OpenPiece& piece, const SourceRows& source, std::int32_t pieceRows, const unsigned char* from,
                std::size_t fromStride, std::size_t count, unsigned char* assembly) {
    unsigned char* const rowsAt = assembly + kHeadersSize;
    for (std::size_t k = 0; k < count; ++k) {
        unsigned char* to = rowsAt + k * piece.stride;
        std::memcpy(to, from + k * fromStride, piece.rowBytes);
        std::memset(to + piece.rowBytes, 0, piece.stride - piece.rowBytes);
    }
    unsigned char* start = rowsAt;
    if (piece.headersDue) {
        makeHeaders(source.info, piece.columns.size, pieceRows, assembly);
        start = assembly;
        piece.headersDue = false;
    }
    const std::size_t bytes = static_cast<std::size_t>(rowsAt - start) + count * piece.stride;
    return std::fwrite(start, 1, bytes, piece.output.stream.get()) == bytes;
}

bool writeBytes(OpenPiece& piece, const void* bytes, std::size_t count) {
    return std::fwrite(bytes, 1, count, piece.output.stream.get()) == count;
}

// Writes the part [from, from + count) of a region row that lies in the
// piece, which starts at `pieceFirst` in the region: the headers first the
// first time, the row padding once the piece's row ends.
bool writeRowPart(OpenPiece& piece, const SourceRows& source, std::int32_t pieceRows, std::size_t pieceFirst,
                  const unsigned char* part, std::size_t from, std::size_t count) {
    const std::size_t begin = std::max(from, pieceFirst);
    const std::size_t end = std::min(from + count, pieceFirst + piece.rowBytes);
    if (begin >= end) return true;
    if (piece.headersDue) {
        unsigned char headers[kHeadersSize];
        makeHeaders(source.info, piece.columns.size, pieceRows, headers);
        if (!writeBytes(piece, headers, sizeof headers)) return false;
        piece.headersDue = false;
    }
    if (!writeBytes(piece, part + (begin - from), end - begin)) return false;
    static const unsigned char zeros[4] = {0, 0, 0, 0};
    if (end == pieceFirst + piece.rowBytes && !writeBytes(piece, zeros, piece.stride - piece.rowBytes))
        return false;
    return true;
}

// Pieces from `*live` on have failed or follow one that failed; the
// earliest failure is kept.
struct Progress {
    std::size_t live;
    std::size_t firstWriteFailure;
};

void writeFailed(Progress& progress, std::size_t index) {
    progress.live = std::min(progress.live, index);
    progress.firstWriteFailure = std::min(progress.firstWriteFailure, index);
}

// Streams the band's rows through the chunk block into the pieces. False
// when the source turns out short.
bool streamBand(SourceRows& source, Span rows, std::vector<OpenPiece>& pieces, Progress& progress,
                ChunkBuffers& buffers) {
    const Region region = regionOf(source, pieces);
    const std::size_t bpp = source.bytesPerPixel;
    const auto bandRows = static_cast<std::size_t>(rows.size);
    unsigned char* const block = buffers.rows.get();
    if (region.bytes <= kChunkBytes) {
        const std::size_t perChunk = std::min(bandRows, kChunkBytes / region.bytes);
        for (std::size_t done = 0; done < bandRows && progress.live > 0;) {
            const std::size_t count = std::min(perChunk, bandRows - done);
            if (!readRows(source, std::int64_t(rows.origin) + std::int64_t(done), count, region.first,
                          region.bytes, block))
                return false;
            for (std::size_t i = 0; i < progress.live; ++i) {
                OpenPiece& piece = pieces[i];
                const unsigned char* from =
                    block + static_cast<std::size_t>(piece.columns.origin) * bpp - region.first;
                if (!writeShare(piece, source, rows.size, from, region.bytes, count, buffers.pieceRows.get()))
                    writeFailed(progress, i);
            }
            done += count;
        }
        return true;
    }
    // A region row longer than the block is read a block at a time, and each
    // piece gets its part of each block.
    for (std::size_t y = 0; y < bandRows && progress.live > 0; ++y) {
        for (std::size_t from = 0; from < region.bytes && progress.live > 0; from += kChunkBytes) {
            const std::size_t count = std::min(kChunkBytes, region.bytes - from);
            if (!readRows(source, std::int64_t(rows.origin) + std::int64_t(y), 1, region.first + from, count,
                          block))
                return false;
            for (std::size_t i = 0; i < progress.live; ++i) {
                OpenPiece& piece = pieces[i];
                const std::size_t pieceFirst = static_cast<std::size_t>(piece.columns.origin) * bpp - region.first;
                if (!writeRowPart(piece, source, rows.size, pieceFirst, block, from, count)) writeFailed(progress, i);
            }
        }
    }
    return true;
}

// Leaves no trace of pieces that are not complete: their files of their
// own are removed, and whatever was at their names stays.
void abandon(std::vector<OpenPiece>& pieces, std::size_t from) {
    for (std::size_t i = from; i < pieces.size(); ++i) finishOutput(&pieces[i].output, false);
}

}  // namespace

bool makeChunkBuffers(ChunkBuffers* buffers) {
    buffers->rows.reset(static_cast<unsigned char*>(std::malloc(kChunkBytes)));
    buffers->pieceRows.reset(static_cast<unsigned char*>(std::malloc(kAssemblyBytes)));
    return buffers->rows && buffers->pieceRows;
}

int sliceBand(SourceRows& source, const char* dir, int row, Span rows, int columns, ChunkBuffers& buffers) {
    for (int groupStart = 0; groupStart < columns;) {
        const int groupEnd = std::min(columns, groupStart + kMaxOpenPieces);
        std::vector<OpenPiece> pieces;
        pieces.reserve(static_cast<std::size_t>(groupEnd - groupStart));
        std::string cannotCreate;
        for (int c = groupStart; c < groupEnd; ++c) {
            NameBuffer name;
            pieceName(name, dir, row, c);
            OpenPiece piece;
            if (!openPieceFile(name, &piece.output)) {
                cannotCreate = name;
                break;
            }
            piece.name = name;
            piece.columns = gridSpan(source.width, columns, c);
            piece.rowBytes = static_cast<std::size_t>(piece.columns.size) * source.bytesPerPixel;
            piece.stride = static_cast<std::size_t>(stride(piece.columns.size, source.info.biBitCount));
            pieces.push_back(std::move(piece));
        }
        Progress progress{pieces.size(), pieces.size()};
        if (!pieces.empty() && !streamBand(source, rows, pieces, progress, buffers)) {
            abandon(pieces, 0);
            return fail(kResultFailed, "Error: failed to read pixel data\n");
        }
        for (std::size_t i = 0; i < progress.live; ++i) {
            if (!finishOutput(&pieces[i].output, true)) {
                abandon(pieces, i + 1);
                return fail(kResultFailed, "Error: cannot write '%s'\n", pieces[i].name.c_str());
            }
            std::printf("Written: %s (%dx%d)\n", pieces[i].name.c_str(), pieces[i].columns.size, rows.size);
        }
        abandon(pieces, progress.live);
        if (progress.firstWriteFailure < pieces.size())
            return fail(kResultFailed, "Error: cannot write '%s'\n", pieces[progress.firstWriteFailure].name.c_str());
        if (!cannotCreate.empty()) return fail(kResultFailed, "Error: cannot create '%s'\n", cannotCreate.c_str());
        groupStart = groupEnd;
    }
    return kResultDone;
}

}  // namespace tessivo
