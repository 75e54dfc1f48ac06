/*
 * Turns off the Windows C runtime's text translation for a stream.
 */
#include <fcntl.h>
#include <io.h>

#include "binary_streams.h"

namespace cli {

// In text mode, a written 0x0A would become 0x0D 0x0A.
void makeBinary(std::FILE* stream) { _setmode(_fileno(stream), _O_BINARY); }

}  // namespace cli
