#include "help.h"

namespace cli {

namespace {

constexpr const char* kToolHelp =
    "Usage: bmpgrid COMMAND [ARGUMENTS]\n"
    "Slice a 24- or 32-bit BMP picture into a grid of pieces and join them back.\n"
    "\n"
    "Commands:\n"
    "  slice SOURCE COLUMNS ROWS OUTDIR      cut SOURCE into piece_<row>_<column>.bmp files\n"
    "  join PIECES COLUMNS ROWS OUTPUT [--tilt DEGREES] [--seed N]\n"
    "                                        join a grid of pieces into OUTPUT\n"
    "  demo [DIR]                            draw a sample picture, slice it and join it\n"
    "\n"
    "Options:\n"
    "  -h, --help     show this help, or a command's with 'bmpgrid COMMAND --help'\n"
    "  --version      show the version\n"
    "\n"
    "Exit status: 0 on success, 2 for a usage error, otherwise the library's result\n"
    "(1 general failure; slice also 2 unreadable headers, 3 not a BMP, 4 compressed,\n"
    "5 neither 24 nor 32 bits per pixel).\n";

constexpr const char* kSliceHelp =
    "Usage: bmpgrid slice SOURCE COLUMNS ROWS OUTDIR\n"
    "Cut the BMP file SOURCE into COLUMNS x ROWS near-equal pieces, written into the\n"
    "existing directory OUTDIR as piece_<row>_<column>.bmp in row-major order. Rows\n"
    "count stored rows: in a bottom-up BMP row 0 is the bottom strip.\n";

constexpr const char* kJoinHelp =
    "Usage: bmpgrid join PIECES COLUMNS ROWS OUTPUT [--tilt DEGREES] [--seed N]\n"
    "Join the pieces PIECES/piece_<row>_<column>.bmp into the BMP file OUTPUT.\n"
    "PIECES may name a directory or be a raw prefix of the piece names.\n"
    "\n"
    "  --tilt DEGREES   turn every piece by its own random angle of up to DEGREES\n"
    "                   on a white canvas grown to hold them (default 0: straight)\n"
    "  --seed N         seed the random angles with N, to repeat a tilted join;\n"
    "                   without it the clock seeds them and the seed is printed\n";

constexpr const char* kDemoHelp =
    "Usage: bmpgrid demo [DIR]\n"
    "Draw a built-in sample picture into DIR (default: a new folder bmpgrid-demo\n"
    "under the current directory), slice it into 4 x 3 pieces, join them straight\n"
    "and check that every pixel came back, then join them tilted with a fixed seed.\n";

}  // namespace

const char* helpText(const std::string& command) {
    if (command.empty()) return kToolHelp;
    if (command == "slice") return kSliceHelp;
    if (command == "join") return kJoinHelp;
    if (command == "demo") return kDemoHelp;
    return nullptr;
}

}  // namespace cli
