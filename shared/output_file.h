// Writing the joined picture so that a failure never spoils an existing
// output: a regular file (or one that does not exist yet) is written as a
// new temporary file beside it, which replaces it by one rename once every
// byte is written and closed. Anything else that can be opened for writing
// (a device, a pipe) is written directly, as is an output beside which no
// temporary file can be made.
#ifndef BMPGRID_SHARED_OUTPUT_FILE_H
#define BMPGRID_SHARED_OUTPUT_FILE_H

#include <string>

#include "heap.h"

namespace bmpgrid {

struct OutputFile {
    FileHandle stream;
    std::string temporary;  // empty when the stream writes the output itself
    std::string target;     // the file the temporary one is to replace
};

// Opens the stream the picture is written to. False when the output can be
// neither replaced nor created; nothing is then left behind.
bool openOutput(const char* path, OutputFile* output);

// Closes the stream and, when `written` and the close succeeded, puts the
// temporary file in place of the target. True when the output now holds
// every byte. On failure the temporary file is removed, so an output that
// existed is exactly as it was (a direct write cannot promise that).
bool finishOutput(OutputFile* output, bool written);

}  // namespace bmpgrid

#endif
