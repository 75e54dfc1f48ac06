// Encoding PNG or JPEG pieces (slice --format png|jpeg) on several threads.
// The slicer itself stays on one thread and writes BMP pieces into a private
// temporary folder; each piece is handed to a small pool of encoding threads
// as soon as the slicer reports it written, so that encoding overlaps the
// slicing. A thread encodes whole pieces, each into a temporary file beside
// its name in OUTDIR; the tool's own thread then puts them in place and
// prints their lines in the slicer's order, so that what a user sees and the
// files written are those of one thread, byte for byte.
#ifndef BMPGRID_CLI_PIECE_ENCODING_H
#define BMPGRID_CLI_PIECE_ENCODING_H

#include <cstdint>
#include <memory>
#include <string>

#include "codecs.h"

namespace cli {

struct PieceJobs {
    std::string from;      // the slicer's folder of BMP pieces
    std::string outDir;    // the opened OUTDIR
    // A private folder inside OUTDIR that the encoded files are written
    // into until each is renamed into place: an interrupt removes all it
    // holds, also the files done and waiting for their turn, which no
    // process holds open any more.
    std::string partialDir;
    std::string shownDir;  // OUTDIR as the user gave it
    int columns = 0;
    int rows = 0;
    bool bottomUp = false;  // the slicer's row 0 is the picture's bottom strip
    EncodeSettings settings;
    bool quiet = false;
    std::int64_t totalRows = 0;  // of every piece together, for the progress line
};

struct PieceEncoding;

// Stops the threads and removes what they left (an early return).
struct PieceEncodingFree {
    void operator()(PieceEncoding* encoding) const;
};
using PieceEncodingHandle = std::unique_ptr<PieceEncoding, PieceEncodingFree>;

// Starts the threads, which wait for pieces.
PieceEncodingHandle startEncoding(const PieceJobs& jobs);

// Hands over the piece a slicer's "Written: " line names; any other line is
// ignored. Called on the relay's thread while the slicer works.
void offerPiece(PieceEncoding* encoding, const std::string& line);
// Hands over the piece of the slicer's row `row`, column `column`.
void offerPieceAt(PieceEncoding* encoding, int row, int column);

// Once the slicer has returned: when it has cut every piece (`sliced`),
// encodes those not handed over yet, puts each piece in place in the
// slicer's row-major order, named by the picture's rows, printing "Written:
// <name> (<w>x<h>)" for each unless quiet, and returns kExitOk, or prints
// the error line of the first piece that failed and returns its exit status
// (the pieces before it stay, as with one thread; none after it is put in
// place). When the slicer failed, the threads stop and no piece is put in
// place. Either way every BMP piece and temporary file goes.
int finishEncoding(PieceEncoding* encoding, bool sliced);

}  // namespace cli

#endif
