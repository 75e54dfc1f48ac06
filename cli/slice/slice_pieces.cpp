/*
 * Stages pieces in a locked folder inside OUTDIR and moves them to their final names. A run first
 * deals with folders that earlier runs left, then makes its own; a piece line moves its piece as
 * soon as it is reported, and placeRest moves what remains and reports the first failure. Both
 * routes share the placed flags and the failed name in StagedPieces, so a piece moves at most once
 * and nothing moves after a failure. The same line parsing rewrites the slicer's lines to show
 * final names.
 */
#include "slice_pieces.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <functional>

#include "file_bytes.h"
#include "os.h"
#include "piece_folder.h"

namespace cli {
namespace {

namespace fs = std::filesystem;

// An empty folder gives the bare name, not "/name", which would point at the root.
std::string under(const std::string& folder, const std::string& name) {
    if (folder.empty()) return name;
    const char last = folder.back();
    return last == '/' || last == '\\' ? folder + name : folder + "/" + name;
}

// The private folders a slice stages its pieces in, inside OUTDIR.
constexpr const char* kStagingPrefix = ".bmpgrid-slice-";

std::string folders(std::size_t count) {
    return count == 1 ? "1 folder" : std::to_string(count) + " folders";
}

}  // namespace

bool makeStagingFolder(const std::string& in, const std::string& shownIn, PrivateFolder* staging,
                       os::OpenFolder* lock) {
    std::error_code error;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string letters = randomLetters(12);
        const fs::path made = fs::u8path(under(in, ".bmpgrid-new-" + letters));
        const fs::path path = fs::u8path(under(in, kStagingPrefix + letters));
        // Created new, never one that was there: a name someone planted
        // fails here and the next is tried.
        if (!fs::create_directory(made, error)) {
            // A false return without an error means the folder already exists, so other letters
            // are tried; a real error would only repeat and ends the loop.
            if (error) break;
            continue;
        }
        fs::permissions(made, fs::perms::owner_all, fs::perm_options::replace, error);
        // Named a staging folder only once it is locked, so that another
        // slice's --clean never takes it for one that a killed slice left.
        os::lockFolder(made.u8string(), lock);
        // The existence test comes first because a POSIX rename silently replaces an empty folder.
        // The comma expression runs the rename and then yields its error.
        if (fs::exists(path, error) || (fs::rename(made, path, error), error)) {
            fs::remove(made, error);
            continue;
        }
        // The lock was taken under the earlier name, so its path must follow the rename.
        lock->path = path.u8string();
        staging->path = path.u8string();
        staging->filesKnown = true;
        staging->watch.reset(new os::NewFilesWatch(staging->path, "piece_", ""));
        staging->interruptSlot = os::removeOnInterrupt(staging->path);
        return true;
    }
    std::fprintf(stderr, "bmpgrid: cannot create a temporary folder in '%s': %s\n", shownIn.c_str(),
                 error ? error.message().c_str() : "every name tried exists");
    return false;
}

std::vector<std::string> staleStagingFolders(const std::string& in) {
    std::vector<std::string> stale;
    std::error_code error;
    for (fs::directory_iterator it(fs::u8path(in.empty() ? "." : in), error), end; !error && it != end;
         it.increment(error)) {
        const std::string name = it->path().filename().u8string();
        std::error_code ignored;
        // is_directory follows links, so links are excluded separately. Folders still under their
        // first name, ".bmpgrid-new-", do not match the prefix and are not listed.
        if (name.rfind(kStagingPrefix, 0) == 0 && it->is_directory(ignored) && !it->is_symlink(ignored) &&
            os::abandonedFolder(it->path().u8string()))
            stale.push_back(name);
    }
    // Directory order is unspecified; sorting keeps the warning's list stable.
    std::sort(stale.begin(), stale.end());
    return stale;
}

// Returns false only when a removal fails; without --clean the leftovers are merely warned about
// and the slice goes on.
bool dealWithStaleStaging(const std::string& in, const std::string& shownIn, bool clean, bool quiet) {
    const std::vector<std::string> stale = staleStagingFolders(in);
    if (stale.empty()) return true;
    if (clean) {
        for (const std::string& name : stale) {
            std::error_code error;
            fs::remove_all(fs::u8path(under(in, name)), error);
            if (error) {
                std::fprintf(stderr, "bmpgrid: cannot remove '%s': %s\n", under(shownIn, name).c_str(),
                             error.message().c_str());
                return false;
            }
        }
        if (!quiet)
            std::printf("Removed %s of pieces left by slices that never finished from '%s'\n",
                        folders(stale.size()).c_str(), shownIn.c_str());
        return true;
    }
    std::string names;
    for (const std::string& name : stale) names += (names.empty() ? "'" : ", '") + under(shownIn, name) + "'";
    std::fflush(stdout);
    std::fprintf(stderr,
                 "bmpgrid: warning: '%s' holds %s of pieces left by slices that never finished: %s; "
                 "--clean removes them\n",
                 shownIn.c_str(), folders(stale.size()).c_str(), names.c_str());
    return true;
}

std::string shownPieceName(const std::string& outDir, int row, int column, const char* ending) {
    // Joining an empty name adds just the missing separator: "out" becomes "out/", while "out/"
    // stays as it is.
    return pieceFileName(outDir.empty() ? std::string() : under(outDir, ""), PieceIndex{row, column, ending});
}

namespace {

// `line` with the piece it names in `written` named as `rowOf` says under
// OUTDIR.
std::string renamedInLine(const std::string& line, const std::string& written, const std::string& outDir,
                          const std::function<int(int)>& rowOf) {
    NamedPiece named;
    if (!pieceInLine(line, written, &named)) return line;
    return line.substr(0, named.at) + shownPieceName(outDir, rowOf(named.index.row), named.index.column) +
           line.substr(named.end);
}

}  // namespace

// Sets `at` to the start of the folder path and `end` just past ".bmp". With folder "/t",
// "Written: /t/piece_0_1.bmp (5x5)" gives 9 and 25, so a caller can replace the whole path and
// keep the text around it. On false, the positions are left unset.
bool pieceInLine(const std::string& line, const std::string& folder, NamedPiece* named) {
    const std::string prefix = folder + "/";
    const std::size_t at = line.find(prefix);
    if (at == std::string::npos) return false;
    const std::size_t nameAt = at + prefix.size();
    const std::size_t end = line.find(".bmp", nameAt);
    if (end == std::string::npos || !parsePieceName(line.substr(nameAt, end + 4 - nameAt), "", &named->index))
        return false;
    named->at = at;
    named->end = end + 4;
    return true;
}

std::string shownSliceLine(const std::string& line, const std::string& written, const std::string& outDir, int rows,
                           bool bottomUp) {
    // storedRow is its own inverse.
    return renamedInLine(line, written, outDir, [&](int row) { return storedRow(row, rows, bottomUp); });
}

// Ignores the row in the line, since pieces cut band by band all carry row 0, and uses the
// caller's row instead.
std::string shownSliceLine(const std::string& line, const std::string& written, const std::string& outDir, int row) {
    return renamedInLine(line, written, outDir, [row](int) { return row; });
}

namespace {

bool placeOne(int row, int column, StagedPieces* pieces) {
    // Flags are in row-major order of the slicer's rows: with 4 columns, row 2, column 1 is flag
    // 9.
    const std::size_t at = std::size_t(row) * std::size_t(pieces->columns) + std::size_t(column);
    // A repeated call for a placed piece returns true without touching the files. After a failure,
    // pieces not yet placed stay in staging.
    if (pieces->placed[at] || !pieces->failed.empty()) return pieces->placed[at];
    const int named = storedRow(row, pieces->rows, pieces->bottomUp);
    if (!os::replaceFile(pieceFileName(pieces->staging + "/", row, column),
                         pieceFileName(under(pieces->folder, ""), named, column))) {
        // Saved at once, because later calls may change errno before placeRest reports it.
        pieces->error = errno;
        pieces->failed = shownPieceName(pieces->outDir, named, column);
        return false;
    }
    pieces->placed[at] = true;
    return true;
}

}  // namespace

// Deletes the pieces still in staging, whether the slice failed or a move did. If no flags were
// ever set up, every piece counts as unplaced.
StagedPieces::~StagedPieces() {
    if (staging.empty()) return;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c) {
            const std::size_t at = std::size_t(r) * std::size_t(columns) + std::size_t(c);
            if (at >= placed.size() || !placed[at]) os::removeFile(pieceFileName(staging + "/", r, c));
        }
}

void placeFromLine(const std::string& line, StagedPieces* pieces) {
    // The flags are sized on first use, once the caller has filled in the grid.
    if (pieces->placed.empty()) pieces->placed.assign(std::size_t(pieces->columns) * std::size_t(pieces->rows), false);
    NamedPiece named;
    // The bounds test keeps a name outside the grid from indexing past the flags.
    if (!pieceInLine(line, pieces->staging, &named) || named.index.row >= pieces->rows ||
        named.index.column >= pieces->columns)
        return;
    placeOne(named.index.row, named.index.column, pieces);
}

// Catches pieces no line has moved, which is all of them when the source came in bands. It must
// run after slicing ends, since a piece not yet written would count as a failure.
bool placeRest(StagedPieces* pieces) {
    if (pieces->placed.empty()) pieces->placed.assign(std::size_t(pieces->columns) * std::size_t(pieces->rows), false);
    for (int r = 0; r < pieces->rows; ++r)
        for (int c = 0; c < pieces->columns; ++c) placeOne(r, c, pieces);
    if (pieces->failed.empty()) return true;
    reportFile("create", pieces->failed, pieces->error);
    return false;
}

}  // namespace cli
