#ifndef BMPGRID_CLI_SAMPLE_PICTURE_H
#define BMPGRID_CLI_SAMPLE_PICTURE_H

#include <string>

namespace cli {

constexpr int kSampleWidth = 240;
constexpr int kSampleHeight = 160;

// Draws the built-in sample, a 24-bit bottom-up BMP, and writes it to
// `path`: a colour gradient with a yellow "F" at the left, a magenta disc
// at the top right and a chequered strip along the bottom. Nothing in it is
// symmetric, so a flipped row order, a mirrored piece or swapped channels
// show at a glance. False when the file cannot be written.
bool writeSamplePicture(const std::string& path);

}  // namespace cli

#endif
