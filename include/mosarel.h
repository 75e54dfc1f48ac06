/* mosarel: joins a grid of piece files named piece_<row>_<column>.bmp back
 * into one BMP file, edge to edge or with every piece turned by its own
 * random angle on a white canvas grown by a margin. */
#ifndef MOSAREL_H
#define MOSAREL_H

#include "bmpgrid_wchar.h"

#if defined(MOSAREL_BUILDING)
#define MOSAREL_API BMPGRID_EXPORT
#else
#define MOSAREL_API BMPGRID_IMPORT
#endif

/* BMPJoin uses the C calling convention, cdecl: the caller removes the
 * arguments from the stack. On 32-bit Windows it is named here, so that a
 * host compiled with another default (stdcall or fastcall, as /Gz, /Gr or
 * -mrtd make it) still calls it rightly and finds it under its plain,
 * undecorated name ("BMPJoin", no leading '_', no "@N"). 64-bit Windows and
 * the other platforms have only one convention. */
#if defined(_WIN32) && !defined(_WIN64)
#define MOSAREL_CALL __cdecl
#else
#define MOSAREL_CALL
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Result of a call that wrote its output file. */
#define MOSAREL_OK 999

/* Joins columns x rows pieces read from pieceDir + "piece_<r>_<c>.bmp" (the
 * prefix is used exactly as given: end it with '/' to name a directory) into
 * outputPath. maxTiltDegrees 0 lays the pieces edge to edge; any other value
 * turns each piece by a random angle of up to that many degrees, drawn from
 * rand(), which the library never seeds. Paths are null-terminated UTF-16.
 * Returns 999 on success and 1 on any failure; prints progress on standard
 * output and at most one error line on standard error. The output is
 * written only after every piece has been placed, to a new file beside it
 * that replaces it once complete, so a failed call leaves an existing output
 * untouched (a device or a pipe, written directly, excepted). */
MOSAREL_API int MOSAREL_CALL BMPJoin(const bmpgrid_wchar_t* pieceDir, int columns, int rows,
                                     const bmpgrid_wchar_t* outputPath, int maxTiltDegrees);

#ifdef __cplusplus
}
#endif

#endif
