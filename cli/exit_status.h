// The tool's exit statuses. Each means one thing: the slicer's own results 1
// to 5 keep their meaning (and the tool uses them for the same faults it
// finds itself), and usage errors sit apart at 64, where no library result
// can land.
#ifndef BMPGRID_CLI_EXIT_STATUS_H
#define BMPGRID_CLI_EXIT_STATUS_H

namespace cli {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;       // a file cannot be opened, read, created or written; pieces that make no grid
constexpr int kExitBadHeaders = 2;   // a picture's headers are cut short
constexpr int kExitNotPicture = 3;   // neither BMP nor PNG nor JPEG
constexpr int kExitCompression = 4;  // a BMP compression the tool cannot read
constexpr int kExitBitDepth = 5;     // a BMP bit depth the tool cannot read
constexpr int kExitNoCodecs = 6;     // PNG or JPEG in a build without the image codecs
constexpr int kExitUsage = 64;       // the command line is wrong

}  // namespace cli

#endif
