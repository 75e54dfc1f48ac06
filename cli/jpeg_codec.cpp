// JPEG through libjpeg-turbo's TurboJPEG interface.
#include <turbojpeg.h>

#include <memory>

#include "codecs.h"
#include "exit_status.h"

namespace cli {
namespace {

struct HandleFree {
    void operator()(void* handle) const { tjDestroy(handle); }
};

// Takes the message from the handle, so it must run while the handle still exists; a null handle
// asks for the library's global error, as when no decompressor could be made. Returns false so
// that a caller can fail in one statement.
bool damaged(DecodeError* error, void* handle) {
    error->status = kExitFailed;
    error->reason = std::string("is not a readable JPEG: ") + tjGetErrorStr2(handle);
    return false;
}

}  // namespace

bool decodeJpeg(const FileBytes& file, Picture* picture, DecodeError* error) {
    std::unique_ptr<void, HandleFree> handle(tjInitDecompress());
    if (!handle) return damaged(error, nullptr);
    int width = 0, height = 0, subsampling = 0, colourspace = 0;
    // Only the header is decoded here, so the size can be checked before memory is taken for the
    // pixels.
    if (tjDecompressHeader3(handle.get(), file.data(), static_cast<unsigned long>(file.size()), &width, &height,
                            &subsampling, &colourspace) != 0)
        return damaged(error, handle.get());
    // Multiplied in 64 bits, since 65535 x 65535 does not fit an int.
    if (width <= 0 || height <= 0 || std::uint64_t(width) * std::uint64_t(height) > kMaxPixels) {
        error->status = kExitFailed;
        error->reason = "is too large: " + std::to_string(width) + "x" + std::to_string(height) +
                        " pixels do not fit a BMP the slicer takes";
        return false;
    }
    // The shape must be set before allocate(), which is given no size of its own.
    picture->width = width;
    picture->rows = height;
    picture->alpha = false;
    picture->topDown = true;
    if (!picture->allocate()) {
        error->status = kExitFailed;
        error->reason = "is too large to hold in memory";
        return false;
    }
    // Blue, green, red: the BMP order, straight from the decoder.
    if (tjDecompress2(handle.get(), file.data(), static_cast<unsigned long>(file.size()), picture->pixels.get(),
                      width, width * 3, height, TJPF_BGR, 0) != 0 &&
        tjGetErrorCode(handle.get()) == TJERR_FATAL)
        return damaged(error, handle.get());
    // A decoder warning that is not fatal also ends here, and the picture is kept as decoded.
    return true;
}

}  // namespace cli
