// bmpgrid slice: any picture in, a folder of pieces out, and a word about
// pieces of an earlier slice that this one leaves behind.
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "commands.h"
#include "file_bytes.h"
#include "os.h"
#include "piece_folder.h"
#include "progress_relay.h"
#include "room.h"
#include "slice_source.h"
#include "stride.h"
#include "tessivo.h"
#include "utf16.h"

namespace cli {
namespace {

namespace fs = std::filesystem;

// Makes OUTDIR a folder, with its parents, and says so when it was missing.
bool ensureFolder(const std::string& dir, bool quiet) {
    const fs::path path = fs::u8path(dir);
    std::error_code error;
    if (fs::is_directory(path, error)) return true;
    fs::create_directories(path, error);
    if (error) {
        std::fprintf(stderr, "bmpgrid: cannot create the folder '%s': %s\n", dir.c_str(), error.message().c_str());
        return false;
    }
    if (!quiet) std::printf("Created the folder '%s'\n", dir.c_str());
    return true;
}

// Removes every piece file of an earlier slice; nothing else is touched. A
// piece that is gone already (another slice into the same folder removed
// it first) is what was wanted, not a failure.
bool removePieces(const std::string& dir, const std::vector<PieceIndex>& pieces, bool quiet) {
    std::size_t removed = 0;
    for (const PieceIndex& p : pieces) {
        const std::string name = (fs::u8path(dir) / fs::u8path(pieceFileName("", p.row, p.column))).u8string();
        if (os::removeFile(name)) {
            ++removed;
        } else if (errno != ENOENT) {
            reportFile("remove", name, errno);
            return false;
        }
    }
    if (removed > 0 && !quiet)
        std::printf("Removed %zu pieces of an earlier slice from '%s'\n", removed, dir.c_str());
    return true;
}

// The width, rows and bit count of the BMP the slicer is given; false when
// its headers cannot be read, which the slicer then reports itself.
bool sliceShape(const std::string& path, bmpgrid::BmpInfoHeader* info) {
    bmpgrid::FileHandle file(os::openFile(path, "rb"));
    bmpgrid::BmpHeaders headers;
    if (!file || !bmpgrid::loadHeaders(file.get(), &headers) || headers.info.biWidth < 1) return false;
    *info = headers.info;
    return true;
}

// What the pieces of a columns x rows slice take on disk: each its headers
// and padded rows, the widths and heights split as the slicer splits them.
std::uint64_t piecesSize(const bmpgrid::BmpInfoHeader& info, int columns, int rows) {
    const std::int64_t width = info.biWidth;
    std::uint64_t rowBytes = 0;  // one stored row of every column
    for (int c = 0; c < columns; ++c)
        rowBytes += std::uint64_t(bmpgrid::stride(width / columns + (c < width % columns ? 1 : 0), info.biBitCount));
    return std::uint64_t(columns) * std::uint64_t(rows) * bmpgrid::kHeadersSize +
           rowBytes * std::uint64_t(bmpgrid::rowCount(info));
}

}  // namespace

int runSlice(const SliceOptions& options) {
    const int columns = options.columns, rows = options.rows;
    SourceOptions sourceOptions;
    sourceOptions.quiet = options.quiet;
    sourceOptions.keepOrientation = options.keepOrientation;
    PreparedSource prepared;
    const int preparedStatus = prepareSource(options.source, sourceOptions, &prepared);
    if (preparedStatus != kExitOk) return preparedStatus;
    const std::string& source = prepared.path;

    // Nothing is made or removed before the slice is known to be possible:
    // a grid the picture cannot take goes to the slicer, which refuses it
    // with its own line before it touches the folder.
    const std::string& outDir = options.outDir;
    const std::string folder = outDir.empty() ? "." : outDir;
    bmpgrid::BmpInfoHeader shape;
    const bool known = sliceShape(source, &shape);
    const bool possible = known && columns <= shape.biWidth && rows <= bmpgrid::rowCount(shape);
    std::size_t stale = 0;
    if (possible) {
        if (!canCreateIn(folder, "put pieces into")) return kExitFailed;
        if (!roomFor("the pieces", folder, piecesSize(shape, columns, rows))) return kExitFailed;
        if (!ensureFolder(folder, options.quiet)) return kExitFailed;
        const std::vector<PieceIndex> earlier = findPieces(folder, "");
        if (options.clean) {
            if (!removePieces(folder, earlier, options.quiet)) return kExitFailed;
        } else {
            stale = countOutside(earlier, columns, rows);
        }
    }

    // The slicer writes each piece beside its name first (piece_....tmp).
    const os::NewFilesWatch watch(folder, "piece_", ".tmp");
    WideString wideSource, wideDir;
    toUtf16(source, &wideSource);
    toUtf16(outDir, &wideDir);
    RelayOptions relay;
    relay.pieceLine = "Written: ";
    relay.total = std::int64_t(columns) * rows;
    relay.quiet = options.quiet;
    const int result = runWithProgress(relay, [&] { return Parvex(wideSource.c_str(), columns, rows, wideDir.c_str()); });
    if (result == TESSIVO_OK && stale > 0) {
        std::fflush(stdout);
        std::fprintf(stderr,
                     "bmpgrid: warning: '%s' also holds %zu piece files of an earlier slice that this %dx%d grid "
                     "did not replace; --clean removes them before slicing\n",
                     folder.c_str(), stale, columns, rows);
    }
    return exitStatus(result);
}

}  // namespace cli
