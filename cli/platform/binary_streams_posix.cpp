#include "binary_streams.h"

namespace cli {

// POSIX streams pass bytes unchanged already.
void makeBinary(std::FILE*) {}

}  // namespace cli
