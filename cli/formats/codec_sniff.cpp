/*
 * Recognises PNG and JPEG by their leading bytes alone; a file shorter than the signature is
 * neither, and no byte past its end is read.
 */
#include "codecs.h"

namespace cli {

bool isPng(const FileBytes& file) {
    static const std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (file.size() < 8) return false;
    for (int i = 0; i < 8; ++i)
        if (file[std::size_t(i)] != kSignature[i]) return false;
    return true;
}

bool isJpeg(const FileBytes& file) { return file.size() >= 3 && file[0] == 0xFF && file[1] == 0xD8 && file[2] == 0xFF; }

}  // namespace cli
