// bmpgrid join: a folder of pieces in, one picture out; the grid worked out
// from the piece names when no counts are given.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "commands.h"
#include "file_bytes.h"
#include "join_output.h"
#include "join_overlap.h"
#include "library_failure.h"
#include "mosarel.h"
#include "os.h"
#include "partial_files.h"
#include "piece_folder.h"
#include "piece_inputs.h"
#include "piece_survey.h"
#include "progress_relay.h"
#include "room.h"
#include "utf16.h"

namespace cli {
namespace {

namespace fs = std::filesystem;

// PIECES as the joiner takes it, and where its piece files are looked for:
// a folder gets its separator, any other text is a folder and a name prefix.
struct PieceSet {
    std::string libraryPrefix;  // what the joiner is given
    std::string folder;         // where the pieces are listed
    std::string namePrefix;     // what each piece name starts with
};

PieceSet locatePieces(const std::string& pieces) {
    PieceSet set;
    std::error_code ignored;
    if (fs::is_directory(fs::u8path(pieces), ignored)) {
        set.folder = pieces;
        set.libraryPrefix = pieces;
        const char last = pieces.back();
        if (last != '/' && last != '\\') set.libraryPrefix += '/';
        return set;
    }
    const fs::path path = fs::u8path(pieces);
    set.libraryPrefix = pieces;
    set.folder = path.has_parent_path() ? path.parent_path().u8string() : ".";
    set.namePrefix = path.filename().u8string();
    return set;
}

// The counts from the piece names: the full rectangle from piece_0_0 that
// holds every piece, or the one error line for a set that makes no grid.
bool inferCounts(const PieceSet& set, const std::string& pieces, int* columns, int* rows) {
    const std::vector<PieceIndex> found = findPieces(set.folder, set.namePrefix);
    const InferredGrid grid = inferGrid(found, set.folder, set.namePrefix);
    if (grid.columns == 0) {
        if (set.namePrefix.empty())
            std::fprintf(stderr, "bmpgrid: '%s' holds no piece_<row>_<column> files (.bmp, .png, .jpg or .jpeg)\n",
                         pieces.c_str());
        else
            std::fprintf(stderr, "bmpgrid: no piece files '%spiece_<row>_<column>' exist (.bmp, .png, .jpg or .jpeg)\n",
                         pieces.c_str());
        return false;
    }
    if (!grid.missing.empty()) {
        std::string names;
        for (const std::string& name : grid.missing) names += (names.empty() ? "" : ", ") + name;
        if (grid.missingCount > grid.missing.size())
            names += " and " + std::to_string(grid.missingCount - grid.missing.size()) + " more";
        std::fprintf(stderr, "bmpgrid: the pieces in '%s' do not fill a %dx%d grid: missing %s\n", pieces.c_str(),
                     grid.columns, grid.rows, names.c_str());
        return false;
    }
    *columns = grid.columns;
    *rows = grid.rows;
    return true;
}

// The file beside which the joiner makes its temporary file: the one a
// symbolic link leads to, since that is the file it replaces.
fs::path besideWhat(const std::string& path) { return fs::u8path(os::whereLinksLead(path)); }

// Whether writing OUTPUT takes room on a file system: not when it is a
// device or a pipe, which are written directly.
bool takesRoom(const std::string& output) {
    std::error_code error;
    const fs::file_status status = fs::status(fs::u8path(output), error);
    return output != "-" && (!fs::exists(status) || fs::is_regular_file(status));
}

}  // namespace

int runJoin(const JoinOptions& options) {
    const std::string& pieces = options.pieces;
    const std::string& output = options.output;
    const int tilt = options.tilt;
    int columns = options.columns, rows = options.rows;
    const bool counted = options.counted;
    WideString wideDir, wideOut;
    const PieceSet set = locatePieces(pieces);
    if (!counted && !inferCounts(set, pieces, &columns, &rows)) return kExitFailed;
    const std::size_t outside =
        counted ? countOutside(findPieces(set.folder, set.namePrefix), columns, rows) : 0;

    PieceSurvey survey = surveyPieces(set.libraryPrefix, columns, rows);
    if (!survey.unreadable.empty()) {
        reportUnreadable(survey);
        return kExitFailed;
    }
    if (takesRoom(output)) warnOfPartialFiles(output, besideWhat(output).u8string());
    JoinOutput target;
    const int prepared =
        prepareOutput(output, options.formatGiven ? &options.format : nullptr, options.quality, &target);
    if (prepared != kExitOk) return prepared;
    // Pieces saved again by other programs, or as PNG or JPEG, are converted
    // first, and their headers are those of the converted files; plain ones
    // are read as they are.
    // A straight join of a piece smaller than its cell may need the pieces
    // the joiner measures padded to their cells: among the private files.
    PieceInputs inputs;
    const bool mayPad = tilt == 0 && survey.complete && !survey.smaller.empty();
    // A PNG or JPEG of pieces that fill their cells is encoded as it is
    // joined, from the top line on.
    const bool overlap = mayOverlap(target, survey, tilt, options.storedRows);
    const int piecesReady = preparePieces(set.libraryPrefix, columns, rows, options.maxPixels, options.storedRows,
                                          &inputs, mayPad, overlap);
    if (piecesReady != kExitOk) return piecesReady;
    if (inputs.libraryPrefix != set.libraryPrefix) survey = surveyPieces(inputs.libraryPrefix, columns, rows);
    if (tilt == 0 && survey.complete) {
        // A tilted piece may be any size; a straight one must fit its cell.
        if (!survey.larger.empty()) {
            std::fprintf(stderr, "bmpgrid: %s\n", inputs.userLine(survey.larger.front()).c_str());
            return kExitFailed;
        }
        if (inputs.libraryPrefix != set.libraryPrefix && !padToCells(&inputs, survey.cells, rows)) return kExitFailed;
    }
    if (takesRoom(output) && !roomFor("the joined picture", output, joinedSize(survey, tilt)))
        return kExitFailed;
    OverlappedEncoding overlapped;
    // The pieces as converted must still fill their cells; otherwise the
    // joined file, top-down, is encoded once it is complete.
    const bool overlapping = overlap && mayOverlap(target, survey, tilt, false);
    toUtf16(inputs.libraryPrefix, &wideDir);
    toUtf16(target.joinerPath(), &wideOut);
    const fs::path written = besideWhat(target.joinerPath());
    const os::PartialFilesWatch watch(written.has_parent_path() ? written.parent_path().u8string() : ".");

    // Standard output holds the picture: every line goes to standard error.
    LinesToStandardError linesAside(target.linesAside);
    std::uint32_t seed = options.seed;
    if (tilt != 0) {
        if (!options.seeded) {
            const auto ticks = std::chrono::system_clock::now().time_since_epoch().count();
            seed = static_cast<unsigned>(ticks) % 1000000000u;
        }
        // Kept when quiet, on standard error then: it is what repeats the join.
        std::FILE* to = options.quiet ? stderr : stdout;
        std::fprintf(to, "Seed: %u (repeat with --seed %u)\n", static_cast<unsigned>(seed), static_cast<unsigned>(seed));
        std::fflush(to);
    }
    std::srand(seed);
    RelayOptions relay;
    relay.pieceLine = "  Placed: ";
    relay.total = std::int64_t(columns) * rows;
    relay.quiet = options.quiet;
    if (inputs.libraryPrefix != set.libraryPrefix)
        relay.rewrite = [&inputs, &survey](const std::string& line) {
            // The lines count rows as the pieces' own row order would.
            return inputs.userLine(inputs.turned ? fromTheBottom(line, survey.cells) : line);
        };
    std::string libraryError;
    relay.lastError = &libraryError;
    const auto join = [&] { return BMPJoin(wideDir.c_str(), columns, rows, wideOut.c_str(), tilt); };
    const EncodeSettings settings =
        overlapping ? joinedEncoding(target, survey.bitCount == 32, inputs.libraryPrefix, columns, rows)
                    : EncodeSettings();
    const int result =
        runWithProgress(relay, [&] { return overlapping ? overlapped.run(&target, settings, join) : join(); });
    if (result != MOSAREL_OK) {
        linesAside.end();
        std::fflush(stdout);
        std::fputs(joinFailureLine(libraryError, pieces, output).c_str(), stderr);
        return exitStatus(result);
    }
    linesAside.end();
    const int finished =
        overlapping ? overlapped.finish(&target, survey.height) : finishOutput(&target, inputs.libraryPrefix, columns, rows);
    if (finished != kExitOk) return finished;
    std::fflush(stdout);
    if (outside > 0)
        std::fprintf(stderr, "bmpgrid: warning: '%s' also holds %zu piece files outside this %dx%d grid, left out of '%s'\n",
                     pieces.c_str(), outside, columns, rows, output.c_str());
    std::fputs(inputs.userLine(surveyWarnings(survey, pieces, output)).c_str(), stderr);
    return kExitOk;
}

}  // namespace cli
