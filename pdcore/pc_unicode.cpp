#include "pc_unicode.h"

#include "pc_string.h"

#include <cstring>

const char *pdc_get_textformat_name(int format) {
    switch (format) {
    case pdc_auto: return "auto";
    case pdc_auto2: return "auto2";
    case pdc_bytes: return "bytes";
    case pdc_bytes2: return "bytes2";
    case pdc_utf8: return "utf8";
    case pdc_utf16: return "utf16";
    case pdc_utf16be: return "utf16be";
    case pdc_utf16le: return "utf16le";
    case pdc_utf32: return "utf32";
    default: return "";
    }
}

bool pdc_is_valid_utf8(const unsigned char *s, size_t len) {
    size_t i = 0;
    while (i < len) {
        const unsigned c = s[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        int n;
        unsigned cp;
        if (c >= 0xC2 && c <= 0xDF)
            n = 1, cp = c & 0x1F;
        else if (c >= 0xE0 && c <= 0xEF)
            n = 2, cp = c & 0x0F;
        else if (c >= 0xF0 && c <= 0xF4)
            n = 3, cp = c & 0x07;
        else
            return false;
        if (i + static_cast<size_t>(n) >= len)
            return false;
        for (int k = 1; k <= n; ++k) {
            const unsigned t = s[i + static_cast<size_t>(k)];
            if ((t & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (t & 0x3F);
        }
        if ((n == 2 && cp < 0x800) || (n == 3 && cp < 0x10000) || cp > 0x10FFFF ||
            (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += static_cast<size_t>(n) + 1;
    }
    return true;
}

char *pdc_name_to_utf8(pdc_core *pdc, const char *name, int len, pdc_encoding enc, int codepage,
                       int flags, bool verbose) {
    if (!name)
        return nullptr;
    const auto *u = reinterpret_cast<const unsigned char *>(name);
    const size_t n = len > 0 ? static_cast<size_t>(len) : std::strlen(name);
    const bool hasbom = n >= 3 && u[0] == 0xEF && u[1] == 0xBB && u[2] == 0xBF;
    if (hasbom) {
        char *c = pdc_strdup2(pdc, name + (flags & PDC_CONV_WITHBOM ? 0 : 3),
                              n - (flags & PDC_CONV_WITHBOM ? 0 : 3));
        return c;
    }
    if (flags & PDC_CONV_ISUTF8) {
        char *c = pdc_strdup2(pdc, name, n);
        if (!(flags & PDC_CONV_WITHBOM))
            return c;
        char *b = pdc_strdup_withbom(pdc, c);
        pdc_release(pdc, c);
        return b;
    }
    (void)enc;
    (void)codepage;
    // host bytes are UTF-8 in this build
    if (!pdc_is_valid_utf8(u, n)) {
        pdc_set_message(pdc, 1506, pdc_fmt_arg(pdc, "cp%d", PDC_HOST_CODEPAGE));
        if (verbose)
            pdc_reraise(pdc);
        return nullptr;
    }
    bool ascii = true;
    for (size_t i = 0; i < n; ++i)
        if (u[i] >= 0x80)
            ascii = false;
    if ((ascii && (flags & PDC_CONV_TRY7BYTES)) || !(flags & PDC_CONV_WITHBOM))
        return pdc_strdup2(pdc, name, n);
    char *c = pdc_strdup2(pdc, name, n);
    char *b = pdc_strdup_withbom(pdc, c);
    pdc_release(pdc, c);
    return b;
}
