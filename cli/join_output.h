// Where a join writes: a temporary file beside OUTPUT (OUTPUT.tmpXXXXXX),
// renamed over it only once complete, so that a failed join never leaves a half-written or
// destroyed picture. OUTPUT ending in .png gets a PNG, anything else a BMP.
#ifndef BMPGRID_CLI_JOIN_OUTPUT_H
#define BMPGRID_CLI_JOIN_OUTPUT_H

#include <string>

#include "file_bytes.h"

namespace cli {

struct JoinOutput {
    std::string output;       // what the user named
    bool png = false;
    bool direct = false;      // a PNG written straight into OUTPUT (a device, a pipe)
    TemporaryFile beside;     // a PNG, until it is renamed over OUTPUT
    TemporaryFile joinedBmp;  // a PNG's joined BMP, before it is encoded
    // The file the joiner writes: OUTPUT for a BMP, `joinedBmp` for a PNG.
    const std::string& joinerPath() const { return png ? joinedBmp.path : output; }
};

// Whether OUTPUT names a PNG (its extension, in any case).
bool namesPng(const std::string& output);

// Checks that OUTPUT can be made, with the system's reason when not (the
// joiner itself has no line for an output it cannot create), and creates the
// temporary files of a PNG, before any work is done. Returns kExitOk, or prints the one error line and returns
// the exit status.
int prepareOutput(const std::string& output, JoinOutput* target);

// After a successful join of a PNG: encodes it (with alpha when the 32-bit
// pieces under `piecePrefix` carry any) and renames it over OUTPUT. Returns kExitOk, or prints the error line and returns the status.
int finishOutput(JoinOutput* target, const std::string& piecePrefix, int columns, int rows);

}  // namespace cli

#endif
