// A build without the image codecs: BMP only, and a clear way out for PNG
// and JPEG.
#include "codecs.h"
#include "exit_status.h"

namespace cli {
namespace {

constexpr const char* kRebuild =
    ", and this bmpgrid was built without the image codecs; convert it to BMP, or build bmpgrid with "
    "-DBMPGRID_IMAGE_CODECS=ON (libspng and libjpeg-turbo)";

}  // namespace

bool haveCodecs() { return false; }

bool decodePng(const FileBytes&, Picture*, DecodeError* error) {
    error->status = kExitNoCodecs;
    error->reason = std::string("is a PNG file") + kRebuild;
    return false;
}

bool decodeJpeg(const FileBytes&, Picture*, DecodeError* error) {
    error->status = kExitNoCodecs;
    error->reason = std::string("is a JPEG file") + kRebuild;
    return false;
}

bool encodePng(const Picture&, FileBytes*, std::string* reason) {
    *reason = "this bmpgrid was built without the image codecs; write a .bmp, or build bmpgrid with "
              "-DBMPGRID_IMAGE_CODECS=ON (libspng and libjpeg-turbo)";
    return false;
}

}  // namespace cli
