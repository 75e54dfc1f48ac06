/*
 * Decodes UTF-8 strictly, one code point at a time, into UTF-16 units. The result is built aside
 * and moved out at the end, so failure leaves the caller's string unchanged.
 */
#include "utf16.h"

namespace cli {

bool toUtf16(const std::string& utf8, WideString* wide) {
    WideString out;
    for (std::size_t i = 0; i < utf8.size();) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        int extra;
        char32_t cp;
        char32_t least;  // the smallest code point the length may encode
        if (lead < 0x80) { extra = 0; cp = lead; least = 0; }
        else if ((lead & 0xE0) == 0xC0) { extra = 1; cp = lead & 0x1Fu; least = 0x80; }
        else if ((lead & 0xF0) == 0xE0) { extra = 2; cp = lead & 0x0Fu; least = 0x800; }
        else if ((lead & 0xF8) == 0xF0) { extra = 3; cp = lead & 0x07u; least = 0x10000; }
        else return false;
        // A three-byte lead with two bytes left gives 2 <= 2 and is refused, so the loop below
        // cannot read past the end.
        if (utf8.size() - i <= static_cast<std::size_t>(extra)) return false;  // cut short
        for (int k = 1; k <= extra; ++k) {
            const auto next = static_cast<unsigned char>(utf8[i + static_cast<std::size_t>(k)]);
            if ((next & 0xC0) != 0x80) return false;
            cp = cp << 6 | (next & 0x3Fu);
        }
        // C0 80 decodes to 0, below the two-byte minimum of 0x80, and is refused as overlong.
        if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        if (cp >= 0x10000) {
            // U+1F600 leaves 0xF600, giving the pair D83D DE00.
            out.push_back(static_cast<bmpgrid_wchar_t>(0xD800 + ((cp - 0x10000) >> 10)));
            out.push_back(static_cast<bmpgrid_wchar_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
        } else {
            out.push_back(static_cast<bmpgrid_wchar_t>(cp));
        }
        i += static_cast<std::size_t>(extra) + 1;
    }
    *wide = std::move(out);
    return true;
}

}  // namespace cli
