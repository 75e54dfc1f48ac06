// BMP files of every common flavour, read by the tool itself: bit fields,
// palettes with and without run-length encoding, 12-byte headers, 16-bit
// pixels, top-down rows. The slicer takes only uncompressed 24- and 32-bit
// files with a full header; everything else passes through here first.
#ifndef BMPGRID_CLI_BMP_DECODE_H
#define BMPGRID_CLI_BMP_DECODE_H

#include <cstdint>
#include <vector>

#include "picture.h"

namespace cli {

using FileBytes = std::vector<std::uint8_t>;

// Whether `file` starts with the bytes 'B', 'M'.
bool isBmp(const FileBytes& file);

// Whether the slicer takes the BMP as it stands: a header of 40 bytes or
// more, no compression, 24 or 32 bits per pixel. Such a file is sliced from
// its own bytes, so its pieces keep its header exactly.
bool slicerTakes(const FileBytes& file);

// How many bytes from the start of a BMP hold its headers and masks, told
// by its first 18 (or 18 when `head` has fewer): what bmpFileSizeClaimed()
// needs.
std::size_t bmpHeadersSize(const FileBytes& head);

// The bytes of the file a BMP's headers (`head`: its first bytes, up to the
// end of its masks) describe: headers, palette and every row; for
// run-length data the most an encoder writes, two bytes a pixel and four a
// line. False with *error filled when the headers show already that the
// file is refused: cut short, a flavour the tool cannot read, no pixels, or
// more than `maxPixels` (not counted for a BMP the slicer takes as it is).
bool bmpFileSizeClaimed(const FileBytes& head, std::uint64_t maxPixels, std::uint64_t* bytes, DecodeError* error);

// Decodes a BMP into 24-bit pixels, or 32-bit where it has an alpha channel,
// keeping its row order and resolution, and hands `target` one row at a
// time in stored order (the orientation is 1), so that a picture is never
// held whole: a run-length file of a few bytes may claim gigabytes. False
// with *error filled when the flavour is not one the tool reads, the file
// is damaged, or its header claims more pixels than `maxPixels` (see
// pixelsAllowed()), all found before `target` starts; or with an empty
// reason when the target stopped, having printed its line.
bool decodeBmp(const FileBytes& file, std::uint64_t maxPixels, const RowTarget& target, DecodeError* error);

// The same into a whole picture in memory.
bool decodeBmp(const FileBytes& file, std::uint64_t maxPixels, Picture* picture, DecodeError* error);

}  // namespace cli

#endif
