// What killed processes leave (kill -9, a power cut: nothing can remove it
// then): partial files beside an output or among pieces, and private
// folders in the system's temporary folder. Each is named when the tool next
// works there, since nothing else ever would; a file or folder a live
// process holds locked is its writer's, and never named or removed.
#ifndef BMPGRID_CLI_PARTIAL_FILES_H
#define BMPGRID_CLI_PARTIAL_FILES_H

#include <string>

namespace cli {

// Prints one line "bmpgrid: warning: ..." naming the files
// <file>.bmpgrid-partial-<random>.tmp beside `file` (the file a join onto
// `output` replaces: OUTPUT, or where its links lead), with their total
// size, when there are any. They are left alone: the user removes them.
void warnOfPartialFiles(const std::string& output, const std::string& file);

// The same for partial pieces (piece_<r>_<c>.<ending>.bmpgrid-partial-
// <random>.tmp) in a slice's OUTDIR: `folder`, the opened folder, which the
// user knows as `shown`.
void warnOfPartialPieces(const std::string& folder, const std::string& shown);

// slice --clean: removes them, saying how many unless `quiet`. False, after
// the error line, when one cannot be removed.
bool removePartialPieces(const std::string& folder, const std::string& shown, bool quiet);

// Names this user's private folders (bmpgrid-pieces-<random>,
// bmpgrid-files-<random>) in the system's temporary folder `temporary` that
// no running bmpgrid holds.
void warnOfStalePrivateFolders(const std::string& temporary);

}  // namespace cli

#endif
