// Mended chunk checksums, so that a mutated PNG reaches the decoder.
#ifndef BMPGRID_FUZZ_PNG_CRC_H
#define BMPGRID_FUZZ_PNG_CRC_H

#include <cstdint>
#include <vector>

namespace fuzz {

// Recomputes the CRC of every whole chunk after the 8-byte signature, in
// place; a last chunk cut short is left as it is. Almost every mutation of
// a PNG breaks a chunk's CRC, and the decoder refuses such a file before it
// reads a pixel: fuzzed as they come, the PNG reader gained nothing after
// its first 10 s. A wrong CRC is then never seen: its refusal is libspng's
// own, one error like those the fuzzer reaches in plenty.
void mendChunkCrcs(std::vector<std::uint8_t>* png);

}  // namespace fuzz

#endif
