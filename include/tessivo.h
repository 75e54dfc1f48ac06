/* tessivo: cuts one uncompressed 24- or 32-bit BMP file into a grid of
 * piece files named piece_<row>_<column>.bmp. */
#ifndef TESSIVO_H
#define TESSIVO_H

#include "bmpgrid_wchar.h"

#if defined(TESSIVO_BUILDING)
#define TESSIVO_API BMPGRID_EXPORT
#else
#define TESSIVO_API BMPGRID_IMPORT
#endif

/* Parvex uses the C calling convention, cdecl: the caller removes the
 * arguments from the stack. On 32-bit Windows it is named here, so that a
 * host compiled with another default (stdcall or fastcall, as /Gz, /Gr or
 * -mrtd make it) still calls it rightly and finds it under its plain,
 * undecorated name ("Parvex", no leading '_', no "@N"). 64-bit Windows and
 * the other platforms have only one convention. */
#if defined(_WIN32) && !defined(_WIN64)
#define TESSIVO_CALL __cdecl
#else
#define TESSIVO_CALL
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Result of a call that wrote every piece. */
#define TESSIVO_OK 999

/* Cuts sourcePath into columns x rows pieces written into outputDir (a '/'
 * is added when it ends in neither '/' nor '\\'; the directory must exist).
 * Paths are null-terminated UTF-16. Returns 999 on success; 1 for a general
 * failure; 2 unreadable headers; 3 not a BMP; 4 compressed; 5 neither 24 nor
 * 32 bits per pixel. Prints one progress line per piece on standard output
 * and at most one error line on standard error. Keeps no state: calls on
 * different files may run on different threads at once. */
TESSIVO_API int TESSIVO_CALL Parvex(const bmpgrid_wchar_t* sourcePath, int columns, int rows,
                                    const bmpgrid_wchar_t* outputDir);

#ifdef __cplusplus
}
#endif

#endif
