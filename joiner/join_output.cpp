/*
 * Keeps an output stream together with its converted name, so that opening, finishing and
 * abandoning work on one JoinOutput and the error line can still name the file. After a successful
 * open, the caller ends with either the finish or the abandon call.
 */
#include "join_output.h"

#include "narrow_path.h"
#include "report.h"

namespace mosarel {

using namespace bmpgrid;

OutputOpened openJoinOutput(const bmpgrid_wchar_t* outputPath, JoinOutput* output) {
    const NarrowStatus converted = narrowPath(outputPath, &output->path);
    // Handled apart from other conversion failures because only this one prints its own line.
    if (converted == NarrowStatus::outOfMemory) {
        fail(kResultFailed, "Error: out of memory\n");
        return OutputOpened::outOfMemory;
    }
    // A name that does not convert names no file that could be created.
    if (converted != NarrowStatus::ok) return OutputOpened::cannotOpen;
    return openOutput(output->path.get(), &output->file) ? OutputOpened::ok : OutputOpened::cannotOpen;
}

bool writtenDirectly(const JoinOutput& output) { return output.file.temporary.empty(); }

// The last writes may fail only here, so the result has to be checked even when every row was
// accepted.
int finishJoinOutput(JoinOutput* output) {
    return finishOutput(&output->file, true) ? kResultDone : cannotWriteOutput(*output);
}

void abandonJoinOutput(JoinOutput* output) { finishOutput(&output->file, false); }

int cannotWriteOutput(const JoinOutput& output) {
    return fail(kResultFailed, "Error: cannot write '%s'\n", output.path.get());
}

}  // namespace mosarel
