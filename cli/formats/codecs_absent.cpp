// A build without the image codecs: BMP only, and a clear way out for PNG
// and JPEG.
#include "codecs.h"
#include "exit_status.h"

namespace cli {
namespace {

constexpr const char* kRebuild =
    ", and this bmpgrid was built without the image codecs; convert it to BMP, or build bmpgrid with "
    "-DBMPGRID_IMAGE_CODECS=ON (libspng and libjpeg)";

// Returns false so that a decoder can return the call itself. The two texts join into one
// sentence, as in "is a PNG file, and this bmpgrid was built without ...", which is why kRebuild
// starts with a comma.
bool absent(DecodeError* error, const char* what) {
    error->status = kExitNoCodecs;
    error->reason = std::string(what) + kRebuild;
    return false;
}

}  // namespace

bool haveCodecs() { return false; }

std::string noCodecsReason() {
    return "this bmpgrid was built without the image codecs; write a .bmp, or build bmpgrid with "
           "-DBMPGRID_IMAGE_CODECS=ON (libspng and libjpeg)";
}

// Refuses without reading the stream or calling the target, so a caller gets no start() to undo.
bool decodePng(std::FILE*, std::uint64_t, const RowTarget&, DecodeError* error) { return absent(error, "is a PNG file"); }

bool decodeJpeg(std::FILE*, std::uint64_t, const RowTarget&, std::vector<std::string>*, DecodeError* error) {
    return absent(error, "is a JPEG file");
}

// `next` is not called and nothing is written to the output.
bool encodePicture(const PictureShape&, const std::function<bool(std::uint8_t*)>&, const EncodeSettings&,
                   std::FILE*, std::string* reason) {
    *reason = noCodecsReason();
    return false;
}

}  // namespace cli
