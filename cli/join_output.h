// Where a join writes: a temporary file beside OUTPUT (OUTPUT.tmpXXXXXX),
// renamed over it only once complete, so that a failed join never leaves a half-written or
// destroyed picture. OUTPUT ending in .png gets a PNG, anything else a BMP.
#ifndef BMPGRID_CLI_JOIN_OUTPUT_H
#define BMPGRID_CLI_JOIN_OUTPUT_H

#include <string>

#include "file_bytes.h"

namespace cli {

struct JoinOutput {
    std::string output;      // what the user named
    bool png = false;
    TemporaryFile beside;    // the new OUTPUT until it is renamed into place
    TemporaryFile joinedBmp;  // a PNG's joined BMP, before it is encoded
    // The file the joiner writes: `beside` for a BMP, `joinedBmp` for a PNG.
    const std::string& joinerPath() const { return png ? joinedBmp.path : beside.path; }
};

// Whether OUTPUT names a PNG (its extension, in any case).
bool namesPng(const std::string& output);

// Checks that OUTPUT can be made and creates its temporary files before any
// work is done. Returns kExitOk, or prints the one error line and returns
// the exit status.
int prepareOutput(const std::string& output, JoinOutput* target);

// After a successful join: encodes a PNG when asked (with alpha when the
// 32-bit pieces under `piecePrefix` carry any) and renames the result over
// OUTPUT. Returns kExitOk, or prints the error line and returns the status.
int finishOutput(JoinOutput* target, const std::string& piecePrefix, int columns, int rows);

}  // namespace cli

#endif
