#include "slice_source.h"

#include <cstdio>
#include <filesystem>

#include "bmp_decode.h"
#include "codecs.h"
#include "exit_status.h"

namespace cli {

int prepareSource(const std::string& source, std::string* path, TemporaryFile* temporary) {
    FileBytes bytes;
    if (!readWholeFile(source, &bytes)) return kExitFailed;
    if (slicerTakes(bytes)) {
        *path = source;
        return kExitOk;
    }
    Picture picture;
    DecodeError error;
    bool decoded = false;
    if (isBmp(bytes)) {
        decoded = decodeBmp(bytes, &picture, &error);
    } else if (isPng(bytes)) {
        decoded = decodePng(bytes, &picture, &error);
    } else if (isJpeg(bytes)) {
        decoded = decodeJpeg(bytes, &picture, &error);
    } else {
        error.status = kExitNotPicture;
        error.reason = "is not a picture bmpgrid reads (BMP, PNG or JPEG)";
    }
    if (!decoded) {
        std::fprintf(stderr, "bmpgrid: '%s' %s\n", source.c_str(), error.reason.c_str());
        return error.status;
    }
    bytes = FileBytes();  // the encoded file is no longer needed
    std::error_code ignored;
    const std::filesystem::path folder = std::filesystem::temp_directory_path(ignored);
    if (!writePictureBmp(picture, (folder / "bmpgrid-source-").u8string(), temporary)) return kExitFailed;
    *path = temporary->path;
    return kExitOk;
}

}  // namespace cli
