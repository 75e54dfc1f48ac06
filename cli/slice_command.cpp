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
#include "slice_source.h"
#include "tessivo.h"
#include "utf16.h"

namespace cli {
namespace {

namespace fs = std::filesystem;

// Makes OUTDIR a folder, with its parents, and says so when it was missing.
bool ensureFolder(const std::string& dir) {
    const fs::path path = fs::u8path(dir);
    std::error_code error;
    if (fs::is_directory(path, error)) return true;
    if (fs::exists(path, error)) {
        reportFile("put pieces into", dir, ENOTDIR);
        return false;
    }
    fs::create_directories(path, error);
    if (error) {
        std::fprintf(stderr, "bmpgrid: cannot create the folder '%s': %s\n", dir.c_str(), error.message().c_str());
        return false;
    }
    std::printf("Created the folder '%s'\n", dir.c_str());
    return true;
}

// Removes every piece file of an earlier slice; nothing else is touched.
bool removePieces(const std::string& dir, const std::vector<PieceIndex>& pieces) {
    for (const PieceIndex& p : pieces) {
        const std::string name = (fs::u8path(dir) / fs::u8path(pieceFileName("", p.row, p.column))).u8string();
        if (!os::removeFile(name)) {
            reportFile("remove", name, errno);
            return false;
        }
    }
    if (!pieces.empty()) std::printf("Removed %zu pieces of an earlier slice from '%s'\n", pieces.size(), dir.c_str());
    return true;
}

}  // namespace

int runSlice(const SliceOptions& options) {
    const int columns = options.columns, rows = options.rows;
    const bool clean = options.clean, quiet = options.quiet;
    std::string source;
    TemporaryFile converted;
    const int prepared = prepareSource(options.source, &source, &converted);
    if (prepared != kExitOk) return prepared;

    const std::string& outDir = options.outDir;
    const std::string folder = outDir.empty() ? "." : outDir;
    std::size_t stale = 0;
    if (!ensureFolder(folder)) return kExitFailed;
    const std::vector<PieceIndex> earlier = findPieces(folder, "");
    if (clean) {
        if (!removePieces(folder, earlier)) return kExitFailed;
    } else {
        stale = countOutside(earlier, columns, rows);
    }

    WideString wideSource, wideDir;
    toUtf16(source, &wideSource);
    toUtf16(outDir, &wideDir);
    RelayOptions relay;
    relay.pieceLine = "Written: ";
    relay.total = std::int64_t(columns) * rows;
    relay.quiet = quiet;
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
