// What the PNG and JPEG fuzz targets share: the bytes as a file the
// decoders read, and a row target that checks every row it is handed.
#ifndef BMPGRID_FUZZ_CODEC_TARGET_H
#define BMPGRID_FUZZ_CODEC_TARGET_H

#include <cstdint>
#include <cstdio>
#include <functional>

#include "codecs.h"
#include "fuzz_limit.h"

namespace fuzz {

// Runs `decode` on the input as a read-only stream and aborts when the
// decoder breaks its contract: rows of another count or shape than it
// announced, a start without a picture, a failure without a status the tool
// documents or without a reason. Returns the orientation the decoder
// started the picture with, 0 when it never started one.
int decodeChecked(const std::uint8_t* data, std::size_t size,
                   const std::function<bool(std::FILE*, const cli::RowTarget&, cli::DecodeError*)>& decode);

}  // namespace fuzz

#endif
