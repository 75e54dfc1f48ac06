// The joined picture's file: opened before its rows are written band by
// band, put in place once complete.
#ifndef MOSAREL_JOIN_OUTPUT_H
#define MOSAREL_JOIN_OUTPUT_H

#include "bmpgrid_wchar.h"
#include "heap.h"
#include "output_file.h"

namespace mosarel {

struct JoinOutput {
    bmpgrid::OutputFile file;
    bmpgrid::HeapChars path;  // the narrow name, for the error line
};

enum class OutputOpened {
    ok,
    cannotOpen,   // no line: an output that cannot be made never had one
    outOfMemory,  // its line printed
};

// Converts the name and opens the stream the picture is written to: a file
// of its own beside the output, or the output itself where it cannot be
// replaced (a device, a pipe, a folder that takes no new file).
OutputOpened openJoinOutput(const bmpgrid_wchar_t* outputPath, JoinOutput* output);

// True when the output is written in place, so that it must get nothing
// before every piece is known to be usable.
bool writtenDirectly(const JoinOutput& output);

// Closes the output and puts it in place. Returns 999, or 1 after the
// "cannot write" line (the last bytes did not reach it).
int finishJoinOutput(JoinOutput* output);

// Closes the output after a failure: a new file is removed, so that what
// was at the output's name stays as it was.
void abandonJoinOutput(JoinOutput* output);

// The line of an output that could not be written whole; returns 1.
int cannotWriteOutput(const JoinOutput& output);

}  // namespace mosarel

#endif
