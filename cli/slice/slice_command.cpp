// bmpgrid slice: any picture in, a folder of pieces out, and a word about
// pieces of an earlier slice that this one leaves behind.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <system_error>

#include "codecs.h"
#include "commands.h"
#include "file_bytes.h"
#include "library_failure.h"
#include "os.h"
#include "partial_files.h"
#include "piece_encoding.h"
#include "piece_folder.h"
#include "piece_formats.h"
#include "piece_name.h"
#include "progress_relay.h"
#include "room.h"
#include "slice_pieces.h"
#include "slice_source.h"
#include "stride.h"
#include "tessivo.h"
#include "utf16.h"

namespace cli {
namespace {

namespace fs = std::filesystem;

// The folders a slice made, removed again (if still empty) unless kept: a
// picture decoded as it is sliced may turn out damaged after OUTDIR was
// made for it, or the slice be interrupted, and a slice that fails so
// leaves nothing behind.
struct MadeFolders {
    MadeFolders() = default;
    MadeFolders(const MadeFolders&) = delete;
    MadeFolders& operator=(const MadeFolders&) = delete;
    ~MadeFolders() {
        std::error_code ignored;
        for (auto it = paths.rbegin(); !keep && it != paths.rend(); ++it)
            if (!fs::remove(*it, ignored)) break;  // not empty, or gone: what is above it stays too
        keepNow();
    }
    // Once made, an interrupt removes them too, innermost first.
    void made() {
        if (keep) return;
        for (auto it = paths.rbegin(); it != paths.rend(); ++it) slots.push_back(os::removeOnInterrupt(it->u8string()));
    }
    void keepNow() {
        keep = true;
        for (const int slot : slots) os::forgetOnInterrupt(slot);
        slots.clear();
    }
    std::vector<fs::path> paths;  // outermost first
    bool keep = true;
    std::vector<int> slots;
};

// Makes OUTDIR a folder, with its parents, and says so when it was missing.
bool ensureFolder(const std::string& dir, bool quiet, MadeFolders* made) {
    const fs::path path = fs::u8path(dir);
    std::error_code error;
    if (fs::is_directory(path, error)) return true;
    for (fs::path missing = path; !missing.empty() && !fs::exists(missing, error); missing = missing.parent_path()) {
        made->paths.insert(made->paths.begin(), missing);
        if (missing == missing.parent_path()) break;
    }
    fs::create_directories(path, error);
    if (error) {
        std::fprintf(stderr, "bmpgrid: cannot create the folder '%s': %s\n", dir.c_str(), error.message().c_str());
        return false;
    }
    if (!quiet) std::printf("Created the folder '%s'\n", dir.c_str());
    return true;
}

// Removes every piece file of an earlier slice, of every format, so that no
// old PNG piece is left for a join to meet beside a new BMP one; nothing
// else is touched. A piece that is gone already (another slice into the
// same folder removed it first) is what was wanted, not a failure.
// `dir` is the opened folder, which the user knows as `shownDir`.
bool removePieces(const std::string& dir, const std::string& shownDir, const std::vector<PieceIndex>& pieces,
                  bool quiet) {
    std::size_t removed = 0;
    for (const PieceIndex& p : pieces) {
        const std::string name = (fs::u8path(dir) / fs::u8path(pieceFileName("", p))).u8string();
        if (os::removeFile(name)) {
            ++removed;
        } else if (errno != ENOENT) {
            reportFile("remove", (fs::u8path(shownDir) / fs::u8path(pieceFileName("", p))).u8string(), errno);
            return false;
        }
    }
    if (removed > 0 && !quiet)
        std::printf("Removed %zu pieces of an earlier slice from '%s'\n", removed, shownDir.c_str());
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

// Whether a new piece of this slice takes the name of the earlier piece
// file `p`, which it then replaces.
bool replaced(const PieceIndex& p, const SliceOptions& options) {
    return p.row < options.rows && p.column < options.columns &&
           std::string(p.ending) == pieceEnding(options.format);
}

// One stored row of every column of pieces, the widths split as the slicer
// splits them.
std::uint64_t rowOfPieces(const bmpgrid::BmpInfoHeader& info, int columns) {
    const std::int64_t width = info.biWidth;
    std::uint64_t rowBytes = 0;
    for (int c = 0; c < columns; ++c)
        rowBytes += std::uint64_t(bmpgrid::stride(width / columns + (c < width % columns ? 1 : 0), info.biBitCount));
    return rowBytes;
}

// What the slicer's BMP pieces take together: their headers and padded rows.
std::uint64_t bmpPiecesSize(const bmpgrid::BmpInfoHeader& info, int columns, int rows) {
    return std::uint64_t(columns) * std::uint64_t(rows) * bmpgrid::kHeadersSize +
           rowOfPieces(info, columns) * std::uint64_t(bmpgrid::rowCount(info));
}

// The room a slice needs in OUTDIR beyond what is free now. Its pieces take
// their BMP size (for PNG or JPEG pieces an estimate: they are rarely
// larger); but each is written beside the earlier piece of its name and
// renamed over it, so the earlier pieces it replaces (with --clean, all of
// them, removed first) give their room back, all but one row of pieces,
// which are written at once. Pieces staged for their picture names give
// back the room of those they replace only as they are moved, so none of
// `earlier` is counted for them.
std::uint64_t roomNeeded(const bmpgrid::BmpInfoHeader& info, const SliceOptions& options, const std::string& folder,
                         const std::vector<PieceIndex>& earlier) {
    const int columns = options.columns, rows = options.rows;
    const std::int64_t height = bmpgrid::rowCount(info);
    const std::uint64_t total = bmpPiecesSize(info, columns, rows);
    const std::uint64_t firstRow = std::uint64_t(columns) * bmpgrid::kHeadersSize +
                                   rowOfPieces(info, columns) * std::uint64_t(height / rows + (height % rows ? 1 : 0));
    std::uint64_t returned = 0;
    for (const PieceIndex& p : earlier) {
        if (!options.clean && !replaced(p, options)) continue;
        std::error_code error;
        const std::uintmax_t size = fs::file_size(fs::u8path(folder) / fs::u8path(pieceFileName("", p)), error);
        if (!error) returned += size;
    }
    return std::max(total > returned ? total - returned : 0, firstRow);
}

// The headers the slicer would read from a picture coming in bands.
bmpgrid::BmpInfoHeader bandedShape(const SourceBands& bands) {
    bmpgrid::BmpInfoHeader info;
    info.biWidth = bands.shape.width;
    info.biHeight = bands.shape.topDown ? -bands.shape.rows : bands.shape.rows;
    info.biBitCount = static_cast<std::uint16_t>(bands.shape.bytesPerPixel() * 8);
    return info;
}

// Slices each row of pieces as the decoder hands it over into the private
// folder `slicerDir`, and moves its pieces (the slicer's row 0) into the
// private folder `into` under the name of their row, telling `moved` of
// each (the error line names it under `outDir`). `*band` follows the row
// being sliced and `*bandPath` names its file; it is left empty when the
// decoder stopped first, or after this prints the error line itself.
int sliceBands(SourceBands* bands, const std::string& slicerDir, const std::string& into, const std::string& outDir,
               const std::function<void(int row, int column)>& moved, std::atomic<int>* band, std::string* bandPath) {
    WideString wideDir;
    toUtf16(slicerDir, &wideDir);
    const auto slicedPiece = [&](int column) { return pieceFileName(slicerDir + "/", 0, column); };
    for (int row = 0; row < bands->rows; ++row) {
        band->store(row);
        const std::string* path = bands->wait(row);
        if (!path) {
            bandPath->clear();
            return kExitFailed;
        }
        *bandPath = *path;
        WideString wide;
        toUtf16(*path, &wide);
        const int result = Parvex(wide.c_str(), bands->columns, 1, wideDir.c_str());
        bands->done(row);
        for (int c = 0; c < bands->columns; ++c) {
            if (result != TESSIVO_OK) {
                os::removeFile(slicedPiece(c));  // those of the row that were complete
            } else if (!os::replaceFile(slicedPiece(c), pieceFileName(into + "/", row, c))) {
                reportFile("create", shownPieceName(outDir, row, c), errno);
                bandPath->clear();
                for (int left = c; left < bands->columns; ++left) os::removeFile(slicedPiece(left));
                return kExitFailed;
            }
        }
        if (result != TESSIVO_OK) return result;
        for (int c = 0; moved && c < bands->columns; ++c) moved(row, c);
    }
    return TESSIVO_OK;
}

}  // namespace

int runSlice(const SliceOptions& options) {
    const int columns = options.columns, rows = options.rows;
    SourceOptions sourceOptions;
    sourceOptions.quiet = options.quiet;
    sourceOptions.keepOrientation = options.keepOrientation;
    sourceOptions.maxPixels = options.maxPixels;
    sourceOptions.bandColumns = columns, sourceOptions.bandRows = rows;
    PreparedSource prepared;
    const int preparedStatus = prepareSource(options.source, sourceOptions, &prepared);
    if (preparedStatus != kExitOk) return preparedStatus;
    // A decoded picture may come a row of pieces at a time, its decoder
    // still at work; the slicer is then given each row of pieces as a BMP
    // of its own, and its pieces stay in the staging folder until the last
    // is cut, so that a picture that turns out damaged halfway changes
    // nothing in OUTDIR.
    SourceBands* const bands = prepared.bands.get();
    const std::string& source = prepared.path;  // when not in bands

    // Nothing is made or removed before the slice is known to be possible:
    // a grid the picture cannot take goes to the slicer, which refuses it
    // with its own line before it touches the folder.
    const std::string& outDir = options.outDir;
    const std::string folder = outDir.empty() ? "." : outDir;
    bmpgrid::BmpInfoHeader shape;
    if (bands) shape = bandedShape(*bands);
    const bool known = bands || sliceShape(source, &shape);
    const bool possible = known && columns <= shape.biWidth && rows <= bmpgrid::rowCount(shape);
    // The slicer's row 0 of a bottom-up BMP is the picture's bottom strip.
    const bool bottomUp = known && shape.biHeight > 0;
    const bool encoded = options.format != PictureFormat::kBmp;
    const bool staged = possible && !encoded && ((bottomUp && rows > 1) || bands);
    // Declared before everything made inside OUTDIR, which goes first.
    MadeFolders madeFolders;
    madeFolders.keep = !bands;
    os::OpenFolder opened;
    std::size_t stale = 0;
    std::vector<PieceIndex> earlier;
    if (possible) {
        if (!os::linksTrusted(folder)) {
            reportFile("put pieces into", folder, errno);
            return kExitFailed;
        }
        if (!canCreateIn(folder, "put pieces into")) return kExitFailed;
        earlier = findPieces(folder, "");
        if (!roomFor("the pieces", folder, roomNeeded(shape, options, folder, staged ? std::vector<PieceIndex>() : earlier)))
            return kExitFailed;
        // PNG and JPEG pieces are first all written as BMPs among the
        // temporary files.
        if (options.format != PictureFormat::kBmp &&
            !roomForPrivateCopy("the BMP pieces", temporaryStem("bmpgrid-pieces-"), bmpPiecesSize(shape, columns, rows)))
            return kExitFailed;
        if (!ensureFolder(folder, options.quiet, &madeFolders)) return kExitFailed;
        madeFolders.made();
        // From here on everything happens in the folder that was checked.
        if (!os::openFolder(folder, &opened)) {
            reportFile("put pieces into", folder, errno);
            return kExitFailed;
        }
        // Where the system names no open folder (Windows), a staging folder
        // is a path inside OUTDIR, which must fit the slicer's folder buffer.
        if (staged && opened.path.size() + 1 + kStagingNameBytes > bmpgrid::kDirBufferSize - 2) {
            std::fprintf(stderr,
                         "bmpgrid: cannot put pieces into '%s': the pieces of a bottom-up source are staged in a "
                         "folder inside it, whose path would be longer than the %zu bytes the slicer takes; give a "
                         "shorter OUTDIR\n",
                         folder.c_str(), bmpgrid::kDirBufferSize - 2);
            return kExitFailed;
        }
        if (!dealWithStaleStaging(opened.path, folder, options.clean, options.quiet)) return kExitFailed;
        if (options.clean) {
            if (!bands && !removePieces(opened.path, folder, earlier, options.quiet)) return kExitFailed;
            if (!removePartialPieces(opened.path, folder, options.quiet)) return kExitFailed;
        } else {
            warnOfPartialPieces(opened.path, folder);
            // Those outside the grid, and those of another format inside
            // it, which a join would meet beside the new piece of their cell.
            stale = std::size_t(std::count_if(earlier.begin(), earlier.end(),
                                              [&](const PieceIndex& p) { return !replaced(p, options); }));
        }
    }

    // The slicer's pieces go to a private folder first where its names are
    // not the picture's: inside OUTDIR for BMP pieces of a bottom-up source,
    // which are then renamed to their picture names; among the temporary
    // files for PNG and JPEG pieces, which are encoded into OUTDIR from
    // there. Other BMP pieces go straight into the opened OUTDIR.
    PrivateFolder staging, encodedStaging, bandStaging;
    os::OpenFolder stagingLock, encodedLock, bandLock;
    if (encoded && !haveCodecs()) {
        std::fprintf(stderr, "bmpgrid: cannot write PNG or JPEG pieces: %s\n", noCodecsReason().c_str());
        return kExitNoCodecs;
    }
    if (possible && (encoded ? !makePrivateFolder(&staging) ||
                                   !makeStagingFolder(opened.path, folder, &encodedStaging, &encodedLock)
                             : staged && !makeStagingFolder(opened.path, folder, &staging, &stagingLock)))
        return kExitFailed;
    // Pieces in bands are all the slicer's row 0: it writes each row of
    // them into a folder of its own, from which they move to their names.
    // For PNG and JPEG pieces that folder is among the temporary files too.
    if (possible && bands &&
        (encoded ? !makePrivateFolder(&bandStaging) : !makeStagingFolder(opened.path, folder, &bandStaging, &bandLock)))
        return kExitFailed;

    // The slicer and the PNG and JPEG encoders write each piece beside its
    // name first: an interrupt removes those this process is writing.
    const os::PartialFilesWatch watch(folder);
    WideString wideSource, wideDir;
    toUtf16(source, &wideSource);
    const std::string slicerDir = !possible ? outDir
                                  : bands ? bandStaging.path
                                  : encoded || staged ? staging.path
                                  : opened.path;
    toUtf16(slicerDir, &wideDir);
    RelayOptions relay;
    relay.pieceLine = "Written: ";
    relay.total = std::int64_t(columns) * rows;
    // The lines name the encoded pieces, or pieces in bands once they are
    // in place.
    relay.quiet = options.quiet || encoded || bands;
    StagedPieces moves;
    if (staged) moves.staging = staging.path;
    moves.folder = opened.path;
    moves.outDir = outDir;
    moves.columns = columns;
    moves.rows = rows;
    moves.bottomUp = bottomUp;
    // Each row of pieces in bands is the slicer's row 0, named in turn
    // after its row of the picture; the lines come in that order and are
    // printed once the pieces are in place. Lines of errors name the row
    // being sliced.
    std::vector<std::string> bandLines;
    std::atomic<int> band{0};
    if (possible && !encoded)
        relay.rewrite = [&](const std::string& line) {
            return bands ? shownSliceLine(line, slicerDir, outDir, band.load())
                         : shownSliceLine(line, slicerDir, outDir, rows, staged);
        };
    if (staged && !bands) relay.onPieceLine = [&](const std::string& line) { placeFromLine(line, &moves); };
    if (possible && !encoded && bands && !options.quiet)
        relay.onPieceLine = [&](const std::string& line) {
            bandLines.push_back(shownSliceLine(line, slicerDir, outDir, int(bandLines.size()) / columns));
        };
    // PNG and JPEG pieces are encoded on other threads as the slicer
    // reports each written.
    PieceEncodingHandle encoding;
    if (possible && encoded) {
        PieceJobs jobs;
        jobs.from = staging.path;
        jobs.outDir = opened.path;
        jobs.partialDir = encodedStaging.path;
        jobs.shownDir = outDir;
        jobs.columns = columns;
        jobs.rows = rows;
        jobs.bottomUp = bottomUp;
        jobs.settings.format = options.format;
        jobs.settings.quality = options.quality;
        jobs.quiet = options.quiet;
        jobs.totalRows = std::int64_t(bmpgrid::rowCount(shape)) * columns;
        encoding = startEncoding(jobs);
        relay.onPieceLine = [&](const std::string& line) { offerPiece(encoding.get(), line); };
    }
    std::string libraryError;
    relay.lastError = &libraryError;
    std::string bandPath;
    int result = runWithProgress(relay, [&] {
        if (!bands) return Parvex(wideSource.c_str(), columns, rows, wideDir.c_str());
        if (encoded)
            return sliceBands(bands, slicerDir, staging.path, outDir,
                              [&](int row, int column) { offerPieceAt(encoding.get(), row, column); }, &band, &bandPath);
        return sliceBands(bands, slicerDir, moves.staging, outDir, nullptr, &band, &bandPath);
    });
    const int decoded = bands ? bands->finish(result != TESSIVO_OK) : kExitOk;
    if (result != TESSIVO_OK && !(bands && bandPath.empty())) {
        std::fflush(stdout);
        std::fputs(sliceFailureLine(libraryError, options.source, bands ? bandPath : source).c_str(), stderr);
    }
    if (bands && (result != TESSIVO_OK || decoded != kExitOk))
        return result != TESSIVO_OK && !(bandPath.empty() && decoded != kExitOk) ? exitStatus(result) : decoded;
    madeFolders.keepNow();
    // Earlier pieces go only once every new one is there to replace them.
    if (result == TESSIVO_OK && bands && options.clean && !removePieces(opened.path, folder, earlier, options.quiet))
        return kExitFailed;
    if (result == TESSIVO_OK && staged && !placeRest(&moves)) return kExitFailed;
    for (const std::string& line : bandLines) std::fputs(line.c_str(), stdout);
    if (encoding) {
        const int status = finishEncoding(encoding.get(), result == TESSIVO_OK);
        if (result == TESSIVO_OK && status != kExitOk) return status;
    }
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
