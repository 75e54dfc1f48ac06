// A straight join to PNG or JPEG encoded while the joiner joins, instead of
// after it. The joiner is given a top-down piece_0_0 (a private copy of a
// bottom-up one, see preparePieces()), so that it writes its BMP top line
// first, and a thread encodes the rows as they
// reach the joiner's file beside OUTPUT, waiting for each block of rows
// to be written (never reading past what is), and stopping when the
// joiner stops short. Everything else about the join is as before: the
// same files beside OUTPUT, the joiner's own checks and lines, and OUTPUT
// renamed into place only once both are done.
#ifndef BMPGRID_CLI_JOIN_OVERLAP_H
#define BMPGRID_CLI_JOIN_OVERLAP_H

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

#include "bmp_rows.h"
#include "codecs.h"
#include "join_output.h"
#include "piece_inputs.h"
#include "piece_survey.h"

namespace cli {

// Whether the join may be encoded as it is joined: straight, into a PNG or
// JPEG file of its own (not standard output, a device or a pipe), of BMP
// pieces that each fill their cell exactly, so that the output's row order
// changes no pixel's place, and not named by stored rows.
bool mayOverlap(const JoinOutput& target, const PieceSurvey& survey, int tilt, bool storedRows);

struct OverlappedEncoding {
    OverlappedEncoding() = default;
    OverlappedEncoding(const OverlappedEncoding&) = delete;
    OverlappedEncoding& operator=(const OverlappedEncoding&) = delete;
    ~OverlappedEncoding();  // stops the encoding, if still running, and waits for it

    // Runs `join` (the joiner writing target->joinerPath(), returning its
    // result) while a thread encodes what it writes into the target's
    // stream, and returns the joiner's result; the encoding goes on.
    int run(JoinOutput* target, const EncodeSettings& settings, const std::function<int()>& join);
    // After a join that succeeded: waits for the rest of the encoding,
    // counting its rows on a terminal as a finished BMP's encoding is
    // counted (a PNG's compression may still have far to go), checks that
    // the joined BMP in place is the file that was read, and ends the
    // encoding (endEncoding()).
    // `rows`: the joined picture's.
    int finish(JoinOutput* target, std::int64_t rows);

    enum State { kJoining, kJoined, kFailed };
    std::atomic<int> state{kJoining};
    std::atomic<std::int64_t> rowsEncoded{0};
    std::atomic<bool> ended{false};  // the encoding thread is done
    std::thread encoder;
    BmpRowReader joined;  // the joiner's file, as it grows
    bool encoded = false;
    std::string reason;   // why the encoding failed
};

// A joiner's line about a turned private set (PieceInputs::turned), with
// its row counted from the bottom as the join of the pieces' own row order
// counts it: "Placed: NAME at (X, Y)" of a cell of `height` rows (one of
// cells.heights, from the top) at Y from the top is at total - Y - height.
std::string fromTheBottom(const std::string& line, const GridCells& cells);

}  // namespace cli

#endif
