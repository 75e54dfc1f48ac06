/*
 * Keeps the help of the tool and its commands as fixed texts and picks one by command name.
 * helpText compares the name with each command it knows and returns a pointer to the matching
 * text, or null when none matches. The texts are string literals that last as long as the program,
 * so a caller neither frees nor copies them. Nothing here prints or chooses an exit status; that
 * is left to the caller.
 */
#include "help.h"

namespace cli {

namespace {

// Adjacent literals join into one string with nothing put between them, so each line carries its
// own \n; dropping one would run two lines together. The synopses of slice and join are repeated
// in their own texts below, so an option added or renamed has to change in both places. The exit
// statuses are plain text too, not built from the constants the commands return, and have to be
// kept in step by hand.
constexpr const char* kToolHelp =
    "Usage: bmpgrid COMMAND [ARGUMENTS]\n"
    "Slice a picture into a grid of pieces and join them back.\n"
    "\n"
    "Commands:\n"
    "  slice SOURCE COLUMNS ROWS OUTDIR [--clean] [--quiet] [--format FORMAT]\n"
    "        [--quality N] [--keep-orientation] [--max-pixels N]\n"
    "                                        cut SOURCE into piece_<row>_<column> files\n"
    "  join PIECES [COLUMNS ROWS] OUTPUT [--tilt DEGREES] [--seed N] [--quiet]\n"
    "        [--format FORMAT] [--quality N] [--max-pixels N] [--stored-rows]\n"
    "                                        join a grid of pieces into OUTPUT\n"
    "  demo [DIR]                            draw a sample picture, slice it and join it\n"
    "  help [COMMAND]                        show this help, or a command's\n"
    "\n"
    "SOURCE may be any BMP (24/32-bit, bit fields, 1/4/8-bit palettes with or\n"
    "without RLE, 16-bit, 12-byte headers, top-down), a PNG or a JPEG; - reads\n"
    "standard input. Pieces are BMP, PNG or JPEG files; row 0 is the top strip\n"
    "of the picture. OUTPUT's name gives its format (.bmp, .png, .jpg or .jpeg);\n"
    "- writes standard output.\n"
    "\n"
    "Options may come before or after the command, as --name VALUE or\n"
    "--name=VALUE; a long name may be cut to any start no other name shares\n"
    "(--qui), short options may be bundled (-qh); after -- every argument is an\n"
    "operand (a file named -x.bmp). COLUMNS and ROWS are whole numbers from 1 up.\n"
    "\n"
    "Options:\n"
    "  -h, --help     show this help, or a command's with 'bmpgrid COMMAND --help'\n"
    "  -V, --version  show the version\n"
    "\n"
    "Exit status:\n"
    "  0   done\n"
    "  1   a file cannot be opened, read, created or written, a picture claims more\n"
    "      than --max-pixels, or the pieces make no grid\n"
    "  2   a picture's headers are cut short\n"
    "  3   not a BMP, PNG or JPEG file\n"
    "  4   a BMP compression bmpgrid cannot read\n"
    "  5   a BMP bit depth bmpgrid cannot read\n"
    "  6   PNG or JPEG in a build without the image codecs\n"
    "  64  usage error (an argument is missing, unknown or out of range)\n";

// COLUMNS comes before ROWS on the command line, but the row comes first in a piece's name: 4
// columns and 3 rows give piece_0_0 to piece_2_3, and in row-major order piece_0_3 is followed by
// piece_1_0. The defaults, such as quality 90 and 1000000000 pixels, are written out here and
// again in the join text, so a changed default needs both edited.
constexpr const char* kSliceHelp =
    "Usage: bmpgrid slice SOURCE COLUMNS ROWS OUTDIR [--clean] [--quiet] [--format FORMAT]\n"
    "                     [--quality N] [--keep-orientation] [--max-pixels N]\n"
    "Cut the picture SOURCE (- reads standard input) into COLUMNS x ROWS\n"
    "near-equal pieces, written into OUTDIR (created with its parents when\n"
    "missing) as piece_<row>_<column>.bmp, or .png or .jpg with --format, in\n"
    "row-major order; row 0 is the top strip of the picture. A BMP of 24 or 32\n"
    "bits is sliced from its own bytes; any other BMP, a PNG or a JPEG (turned\n"
    "upright as its EXIF orientation says) is first turned into a 24-bit BMP\n"
    "(32-bit where it has alpha) in a private temporary file.\n"
    "\n"
    "  --clean      first remove every piece_<row>_<column> file in OUTDIR, .bmp,\n"
    "               .png, .jpg or .jpeg in any case (nothing else); without it,\n"
    "               pieces of an earlier slice that this one does not replace are\n"
    "               counted in a warning\n"
    "  -q, --quiet  leave only warnings and errors\n"
    "  --format FORMAT\n"
    "               the pieces' format: bmp (the default), png or jpeg\n"
    "  --quality N  the quality of JPEG pieces, 1 to 100 (default 90)\n"
    "  --keep-orientation\n"
    "               keep a JPEG's stored orientation instead of turning it as its\n"
    "               EXIF orientation asks\n"
    "  --max-pixels N\n"
    "               refuse a SOURCE that bmpgrid decodes (PNG, JPEG, any BMP but\n"
    "               plain 24/32-bit) whose header claims more than N pixels,\n"
    "               before anything is written (default 1000000000; 0 lifts it)\n";

// COLUMNS and ROWS stand in one pair of brackets because they are given together or left out
// together, which makes two or four operands. With names running from piece_0_0 to piece_2_3 the
// grid worked out is 4 columns by 3 rows. The pixel limit here applies to a single piece, not to
// the joined picture, unlike the slice text, where it applies to SOURCE. The seed range is that of
// an unsigned 32-bit number.
constexpr const char* kJoinHelp =
    "Usage: bmpgrid join PIECES [COLUMNS ROWS] OUTPUT [--tilt DEGREES] [--seed N] [--quiet]\n"
    "                    [--format FORMAT] [--quality N] [--max-pixels N]\n"
    "                    [--stored-rows]\n"
    "Join the pieces PIECES/piece_<row>_<column> into the picture OUTPUT; row 0 is\n"
    "the top strip. A piece may be any BMP bmpgrid reads, a PNG or a JPEG, named\n"
    ".bmp, .png, .jpg or .jpeg in any case; a file there with another ending\n"
    "(piece_0_1.tif) is read for what it holds, and named when bmpgrid cannot\n"
    "read it. PIECES may name a directory or be a raw prefix of the piece names.\n"
    "Without COLUMNS and ROWS the grid is worked out from the piece names\n"
    "present. Pieces smaller than their cells, or sizes no slice gives, are named\n"
    "in a warning.\n"
    "OUTPUT's name gives its format, in any case: .bmp, .png (lossless, with the\n"
    "alpha of 32-bit pieces), .jpg or .jpeg. OUTPUT - writes the picture to\n"
    "standard output, as a BMP or as --format says, and every line to standard\n"
    "error. OUTPUT is replaced only once the new picture is complete.\n"
    "\n"
    "  --tilt DEGREES   turn every piece by its own random angle of up to DEGREES\n"
    "                   (0 to 90) on a white canvas grown to hold them (default 0)\n"
    "  --seed N         seed the random angles with N (0 to 4294967295), to repeat\n"
    "                   a tilted join; without it the clock seeds them and the\n"
    "                   seed is printed\n"
    "  -q, --quiet      leave only warnings and errors (the seed line, kept, goes\n"
    "                   to standard error)\n"
    "  --format FORMAT  the format of OUTPUT - (standard output) or a device: bmp\n"
    "                   (the default), png or jpeg; a named OUTPUT takes its\n"
    "                   name's\n"
    "  --quality N      the quality of a JPEG OUTPUT, 1 to 100 (default 90)\n"
    "  --max-pixels N   refuse a piece that bmpgrid converts (PNG, JPEG, any BMP\n"
    "                   but plain 24/32-bit) whose header claims more than N\n"
    "                   pixels (default 1000000000; 0 lifts it)\n"
    "  --stored-rows    take pieces named by stored rows, as a direct Parvex call\n"
    "                   names those of a bottom-up BMP (row 0 its bottom strip)\n";

// The grid is given as columns by rows, as for slice, so 4 x 3 means 12 pieces in three strips of
// four.
constexpr const char* kDemoHelp =
    "Usage: bmpgrid demo [DIR]\n"
    "Draw a built-in sample picture into DIR (default: a new folder bmpgrid-demo\n"
    "under the current directory), slice it into 4 x 3 pieces, join them straight\n"
    "and check that every pixel came back, then join them tilted with a fixed seed.\n"
    "With the image codecs it also writes PNG views of the three steps.\n";

}  // namespace

// Names are compared whole and by case: "Slice" or "sli" finds nothing, so a shortened or
// differently written name has to be resolved before the call. A new command needs a text above
// and a line here.
const char* helpText(const std::string& command) {
    // The help command has no text of its own: "help" gives the same general text as no command at
    // all.
    if (command.empty() || command == "help") return kToolHelp;
    if (command == "slice") return kSliceHelp;
    if (command == "join") return kJoinHelp;
    if (command == "demo") return kDemoHelp;
    // Null tells an unknown command apart from a known one, so the result has to be tested before
    // it is printed or made into a string.
    return nullptr;
}

}  // namespace cli
