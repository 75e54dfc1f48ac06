#ifndef BMPGRID_CLI_UTF16_H
#define BMPGRID_CLI_UTF16_H

#include <string>

#include "bmpgrid_wchar.h"

namespace cli {

using WideString = std::basic_string<bmpgrid_wchar_t>;

// Converts a UTF-8 argument to the libraries' UTF-16. False for bytes that
// are not UTF-8 (a stray continuation byte, a cut sequence, an overlong or
// surrogate encoding).
bool toUtf16(const std::string& utf8, WideString* wide);

}  // namespace cli

#endif
