// Temporary files that a killed join left beside its output: the next join
// onto the same OUTPUT names them, since nothing else ever would.
#ifndef BMPGRID_CLI_PARTIAL_FILES_H
#define BMPGRID_CLI_PARTIAL_FILES_H

#include <string>

namespace cli {

// Prints one line "bmpgrid: warning: ..." naming the files
// <file>.bmpgrid-partial-<random>.tmp beside `file` (the file a join onto
// `output` replaces: OUTPUT, or where its links lead), with their total
// size, when there are any. They are left alone: another join onto the
// same OUTPUT may be writing one right now.
void warnOfPartialFiles(const std::string& output, const std::string& file);

}  // namespace cli

#endif
