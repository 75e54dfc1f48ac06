// Where a join writes. OUTPUT's name says the format: .bmp, .png, .jpg or
// .jpeg (any case); "-" is standard output, in the format asked for (BMP
// when none is). A BMP is written by the joiner itself, which replaces an
// existing OUTPUT only once complete. A PNG or JPEG is encoded row by row
// from the joined BMP (a private temporary file) into a temporary file
// beside OUTPUT (OUTPUT.bmpgrid-partial-XXXXXXXXXXXX.tmp), renamed over it only
// once complete, so that a failed join never leaves a half-written or
// destroyed picture. Both follow the joiner's rules for its own output: a
// symbolic link stays a link and the file it leads to is replaced, keeping
// its permissions.
#ifndef BMPGRID_CLI_JOIN_OUTPUT_H
#define BMPGRID_CLI_JOIN_OUTPUT_H

#include <string>

#include "codecs.h"
#include "file_bytes.h"
#include "heap.h"
#include "output_file.h"

namespace cli {

// The encoded picture's own file: beside OUTPUT (or where its links lead)
// until it is renamed over it, or OUTPUT itself when that is written in
// place. One that is not finished is removed when the holder goes, and by
// an interrupt.
struct EncodedOutput {
    EncodedOutput() = default;
    EncodedOutput(const EncodedOutput&) = delete;
    EncodedOutput& operator=(const EncodedOutput&) = delete;
    ~EncodedOutput();
    bool open(const std::string& output);  // os::openReplacing(); errno set on failure
    bool finish();                         // os::finishReplacing() of a written file
    bmpgrid::OutputFile file;
    int interruptSlot = -1;
};

struct JoinOutput {
    std::string output;  // what the user named
    PictureFormat format = PictureFormat::kBmp;
    int quality = kDefaultQuality;
    bool toStandardOutput = false;  // OUTPUT "-"
    // OUTPUT is "-" or the very file standard output is (/dev/stdout, or the
    // file it was sent to): the libraries' lines must go elsewhere.
    bool linesAside = false;
    bool direct = false;            // an encoded picture written straight into OUTPUT (a device, a pipe)
    EncodedOutput encoded;          // opened before the work, or for a device or a pipe when it is written
    TemporaryFile joinedBmp;        // the joiner's BMP, when OUTPUT is not that BMP itself
    // Open on it, and so holding its lock (os::createTemporary()), for as
    // long as it is in use: beside OUTPUT it is a partial file too, which
    // another join must not take for one a killed join left. The joiner
    // replaces it by a new file, which is opened and locked in turn.
    bmpgrid::FileHandle joinedHeld;
    // The file the joiner writes.
    const std::string& joinerPath() const {
        return format == PictureFormat::kBmp && !toStandardOutput ? output : joinedBmp.path;
    }
};

// The format a name's ending asks for, in any case; false for any other.
bool formatOfName(const std::string& name, PictureFormat* format);

// Whether OUTPUT names a PNG (its extension, in any case).
bool namesPng(const std::string& output);

// Works out the format (`asked`: --format, or null), checks that OUTPUT can
// be made, with the system's reason when not (the joiner itself has no line
// for an output it cannot create), and creates the temporary files, before
// any work is done. An OUTPUT that ends in none of the formats' names is a
// usage error, unless it is standard output or an existing device or pipe,
// which have no ending to go by. Returns kExitOk, or prints the one error
// line and returns the exit status.
int prepareOutput(const std::string& output, const PictureFormat* asked, int quality, JoinOutput* target);
int prepareOutput(const std::string& output, JoinOutput* target);

// While it lives, what is written to standard output goes to standard error,
// so that no line of the libraries ends up inside a picture written to
// standard output. Does nothing when `active` is false.
struct LinesToStandardError {
    explicit LinesToStandardError(bool active);
    LinesToStandardError(const LinesToStandardError&) = delete;
    LinesToStandardError& operator=(const LinesToStandardError&) = delete;
    ~LinesToStandardError() { end(); }
    void end();  // standard output is itself again
    int saved = -1;
};

// After a successful join: encodes a PNG (with alpha when the 32-bit pieces
// under `piecePrefix` carry any) or a JPEG, or copies the BMP to standard
// output, and renames the result over OUTPUT. Returns kExitOk, or prints the
// error line and returns the status.
int finishOutput(JoinOutput* target, const std::string& piecePrefix, int columns, int rows);

// What the joined picture is encoded with: with alpha in a PNG when its
// rows have a fourth byte (`alpha`) and the pieces carry any.
EncodeSettings joinedEncoding(const JoinOutput& target, bool alpha, const std::string& piecePrefix, int columns,
                              int rows);

// After encodePicture() into the target's stream (`encoded`, or the
// reason it failed): checks what was written and renames it over OUTPUT.
// Returns kExitOk, or prints the error line and returns the status.
int endEncoding(JoinOutput* target, bool encoded, const std::string& reason);

}  // namespace cli

#endif
