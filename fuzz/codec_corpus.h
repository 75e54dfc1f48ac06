// The seed corpus of the PNG and JPEG readers, written by the tool's own
// encoders: OUTPUT_DIR/png and OUTPUT_DIR/jpeg; and OUTPUT_DIR/exif, the
// APP1 payloads of the EXIF orientation parser.
#ifndef BMPGRID_FUZZ_CODEC_CORPUS_H
#define BMPGRID_FUZZ_CODEC_CORPUS_H

#include <string>

// False after printing why a file could not be written.
bool writeCodecCorpus(const std::string& out);

#endif
