// The line the tool adds below a library's error line. The libraries' own
// lines stay as they are, but some name no file ("Error: grid 4x3 is larger
// than image 1x1", "Error: failed to read pixel data") and some name a file
// without the reason ("Error: cannot read 'p/piece_0_3.bmp'"), which in a
// batch of many pictures leaves the user guessing: this line names the
// user's file and, where the system can tell, why.
#ifndef BMPGRID_CLI_LIBRARY_FAILURE_H
#define BMPGRID_CLI_LIBRARY_FAILURE_H

#include <string>

namespace cli {

// "bmpgrid: cannot slice 'SOURCE': <why>\n" after the slicer's line
// `libraryLine` ("" when it printed none): `source` as the user named it,
// `readPath` the file the slicer read (a private copy of a decoded one).
std::string sliceFailureLine(const std::string& libraryLine, const std::string& source, const std::string& readPath);

// "bmpgrid: cannot join 'PIECES' into 'OUTPUT': <why>\n" after the joiner's
// line, whose file names are the user's already.
std::string joinFailureLine(const std::string& libraryLine, const std::string& pieces, const std::string& output);

}  // namespace cli

#endif
