/*
 * Prepares text for CSV cells in two layers: invalid UTF-8 is first made visible, then the result
 * is guarded against formulas and quoted if needed. No state is kept between calls.
 */
#include "common/Csv.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tpx {

std::string Utf8Visible(const std::string& t) {
    std::string r;
    const auto* p = reinterpret_cast<const unsigned char*>(t.data());
    const std::size_t n = t.size();
    for (std::size_t i = 0; i < n;) {
        const unsigned char c = p[i];
        // The lead byte's high bits give the length; 0 marks a byte that cannot start a character.
        std::size_t largo = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xe ? 3 : (c >> 3) == 0x1e ? 4 : 0;
        bool bien = largo > 0 && i + largo <= n;
        for (std::size_t k = 1; bien && k < largo; ++k) bien = (p[i + k] & 0xc0) == 0x80;
        if (bien && largo > 1) {
            // Overlong forms, surrogates and code points past U+10FFFF are not UTF-8 either.
            std::uint32_t cp = c & (0x7f >> largo);
            for (std::size_t k = 1; k < largo; ++k) cp = (cp << 6) | (p[i + k] & 0x3f);
            // Smallest code point allowed for each length: C0 AF decodes to 0x2F, below 0x80, so
            // it is rejected.
            static const std::uint32_t minimo[] = {0, 0, 0x80, 0x800, 0x10000};
            bien = cp >= minimo[largo] && cp <= 0x10ffff && (cp < 0xd800 || cp > 0xdfff);
        }
        if (!bien) {
            static const char hex[] = "0123456789ABCDEF";
            r += "\\x";
            r += hex[c >> 4];
            r += hex[c & 0xf];
            // Only one byte is consumed, so the next is judged afresh: C0 AF comes out as
            // \xC0\xAF.
            ++i;
            continue;
        }
        r.append(t, i, largo);
        i += largo;
    }
    return r;
}

std::string CeldaCsv(const std::string& texto) {
    std::string t = Utf8Visible(texto);
    // A spreadsheet would run such a cell as a formula.
    if (!t.empty() && std::string_view("=+-@\t\r").find(t.front()) != std::string_view::npos) t = "'" + t;
    const bool comillas = t.find_first_of(",\"\r\n;") != std::string::npos ||
                          (!t.empty() && (t.front() == ' ' || t.back() == ' '));
    if (!comillas) return t;
    // Quoting comes last so that it encloses the apostrophe too: =1,5 becomes "'=1,5". Inner
    // quotes are doubled.
    std::string r = "\"";
    for (char c : t) {
        if (c == '"') r += '"';
        r += c;
    }
    return r + "\"";
}

}  // namespace tpx
