/*
 * Converts text between the text formats: it maps format keywords to numbers, turns names and host
 * bytes into UTF-8 and back, builds PDF text strings, and backs the API's UTF-8, UTF-16 and UTF-32
 * conversions. Most paths end in pdc_convert_textstring, with flags taken from the caller and from
 * the core's charref and escapesequ settings. Results are allocated on pdc and owned by the
 * caller. Failures either return null or an error number with the message set, or raise. The two
 * surrogate helpers at the end work on single code points.
 */
#include "pc_unicode.h"

#include "pc_platform.h"
#include "pc_string.h"

#include <cstdio>

#include <cstring>

// Any number outside the enum gives "", including 6, which has no format.
const char *pdc_get_textformat_name(int format) {
    switch (format) {
    case pdc_auto:
        return "auto";
    case pdc_auto2:
        return "auto2";
    case pdc_bytes:
        return "bytes";
    case pdc_bytes2:
        return "bytes2";
    case pdc_utf8:
        return "utf8";
    case pdc_utf16:
        return "utf16";
    case pdc_utf16be:
        return "utf16be";
    case pdc_utf16le:
        return "utf16le";
    case pdc_utf32:
        return "utf32";
    default:
        return "";
    }
}

int pdc_get_textformat(const char *keyword) {
    if (!keyword)
        return 0;
    // Covers formats 1 to 9 and skips 6, so "utf32" (10) is never returned and stays internal.
    for (int f = pdc_auto; f <= pdc_utf16le; ++f)
        if (f != 6 && std::strcmp(keyword, pdc_get_textformat_name(f)) == 0)
            return f;
    return 0;
}

char *pdc_name_to_utf8(pdc_core *pdc, const char *name, int len, pdc_encoding enc, int codepage,
                       int flags, bool verbose) {
    if (!name)
        return nullptr;
    const auto *u = reinterpret_cast<const unsigned char *>(name);
    const size_t n = len > 0 ? static_cast<size_t>(len) : std::strlen(name);
    // Input that starts with the UTF-8 mark is taken as UTF-8 unchanged, and the mark is kept only
    // with PDC_CONV_WITHBOM; "\xEF\xBB\xBFab" with n 5 gives "ab" without the flag.
    if (n >= 3 && u[0] == 0xEF && u[1] == 0xBB && u[2] == 0xBF) {
        const size_t skip = (flags & PDC_CONV_WITHBOM) ? 0 : 3;
        return pdc_strdup2(pdc, name + skip, n - skip);
    }
    if (flags & PDC_CONV_ISUTF8) {
        if (!(flags & PDC_CONV_WITHBOM))
            return pdc_strdup2(pdc, name, n);
        // n + 5 is 3 mark bytes, n text bytes and two zero bytes, the same ending that conversion
        // results have.
        char *b =
            static_cast<char *>(pdc_alloc(pdc, static_cast<long>(n) + 5, "pdc_strdup_withbom"));
        std::memcpy(b, "\xEF\xBB\xBF", 3);
        std::memcpy(b + 3, name, n);
        b[n + 3] = b[n + 4] = 0;
        return b;
    }
    // bytes of the given encoding, or of the host code page
    const pdc_encodingvector *inev = nullptr;
    // With the default encoding the bytes are read through a code page, the host's when none is
    // given; otherwise through the encoding's vector.
    if (enc == PDC_ENC_DEFAULT) {
        if (codepage <= 0)
            codepage = pdc_host_codepage();
    } else {
        inev = pdc_get_encoding_vector(pdc, enc);
    }
    // ISUTF8 is cleared because the input is bytes here; TRY7BYTES keeps a pure ASCII result plain
    // instead of UTF-8.
    int cflags = (flags & ~PDC_CONV_ISUTF8) | PDC_CONV_TRY7BYTES;
    if (pdc->charref)
        cflags |= PDC_CONV_HTMLCHAR;
    if (pdc->escapesequ)
        cflags |= PDC_CONV_BSSEQU;
    pdc_text_format outfmt = pdc_utf8;
    char *out = nullptr;
    int outlen = 0;
    // Any nonzero result gives null; the converter has set the message, and raised it when
    // verbose.
    if (pdc_convert_textstring(pdc, pdc_bytes, codepage, inev, nullptr, name, static_cast<int>(n),
                               &outfmt, nullptr, &out, &outlen, cflags, verbose) != 0)
        return nullptr;
    return out;
}

// Code set named by "LANG" ("de_DE.UTF-8@euro" gives "utf8"), normalized:
// lower case, without "-" and "_", so "UTF-8" and "utf8" are the same.
static bool lang_codeset(char *buf, size_t size) {
    const char *lang = pdc_get_env("LANG");
    if (!lang)
        return false;
    const char *dot = std::strchr(lang, '.');
    if (!dot)
        return false;
    size_t k = 0;
    // Stops at the end, at "@" or when buf is full, keeping room for the terminator, so a too long
    // code set is cut short.
    for (const char *p = dot + 1; *p && *p != '@' && k + 1 < size; ++p) {
        if (*p == '-' || *p == '_')
            continue;
        buf[k++] = static_cast<char>(pdc_ascii_tolower(static_cast<unsigned char>(*p)));
    }
    buf[k] = 0;
    // An empty code set, as in "C.@x", counts as none.
    return k > 0;
}

char *pdc_utf8_to_hostbytes(pdc_core *pdc, bool honorlang, const char *text) {
    if (!text)
        return nullptr;
    // the host code page of this build is UTF-8: host bytes are the text itself
    pdc_encoding enc = pdc_unicode;
    char codeset[64];
    // Without honorlang, or when LANG names no code set, the text stays UTF-8.
    if (honorlang && lang_codeset(codeset, sizeof codeset)) {
        char name[80];
        if (std::strcmp(codeset, "utf8") == 0) {
            enc = pdc_unicode;
        } else {
            // Normalizing turns "ISO-8859-1" into "iso88591"; the dash is put back to name
            // "iso8859-1". A bare "iso8859" is passed through as it is.
            if (std::strncmp(codeset, "iso8859", 7) == 0 && codeset[7])
                std::snprintf(name, sizeof name, "iso8859-%s", codeset + 7);
            else
                std::snprintf(name, sizeof name, "%s", codeset);
            enc = pdc_get_encoding(pdc, name, nullptr, false);
            // An unknown code set, or one that names Unicode by another spelling than "utf8",
            // fails with the code set in the message.
            if (enc == pdc_invalidenc || enc == pdc_unicode) {
                pdc_set_message(pdc, PDC_E_ENC_LANG_CODESET, pdc_fmt_arg(pdc, "%s", codeset));
                return nullptr;
            }
        }
    }
    const size_t n = std::strlen(text);
    if (enc == pdc_unicode) {
        char *copy =
            static_cast<char *>(pdc_alloc(pdc, static_cast<long>(n) + 1, "pdc_utf8_to_hostbytes"));
        // n + 1 copies the terminating zero too.
        std::memcpy(copy, text, n + 1);
        return copy;
    }
    const pdc_encodingvector *ev = pdc_get_encoding_vector(pdc, enc);
    pdc_text_format fmt = pdc_utf16;
    char *out = nullptr;
    int outlen = 0;
    // UTF-16 is asked for with TRYBYTES, so the result comes back as bytes of ev only when every
    // character has a code there. A result still in UTF-16 means the text does not fit, and it is
    // rejected below.
    if (pdc_convert_textstring(pdc, pdc_utf8, 0, nullptr, nullptr, text, static_cast<int>(n), &fmt,
                               ev, &out, &outlen, PDC_CONV_TRYBYTES | PDC_CONV_NOBOM, false) != 0)
        return nullptr;
    if (fmt != pdc_bytes) {
        pdc_release(pdc, out);
        return nullptr;
    }
    return out;
}

int pdc_convert_pdftextstring(pdc_core *pdc, const char *text, int len, pdc_text_format htformat,
                              pdc_encoding htenc, int htcodepage, char **outstring, int *outlen,
                              int extraflags, bool verbose) {
    const pdc_encodingvector *inev = pdc_get_encoding_vector(pdc, htenc);
    const pdc_encodingvector *pdfdoc = pdc_get_encoding_vector(pdc, pdc_pdfdoc);
    int flags = PDC_CONV_TRYBYTES | PDC_CONV_WITHBOM | extraflags;
    if (pdc->charref)
        flags |= PDC_CONV_HTMLCHAR;
    if (pdc->escapesequ)
        flags |= PDC_CONV_BSSEQU;
    if (text && len <= 0) {
        // 8-bit text ends at its zero byte even when it happens to begin like UTF-16
        const bool eightbit = htformat == pdc_bytes || htformat == pdc_utf8 ||
                              (htformat == pdc_auto && htcodepage > 0);
        // Text of the other formats may hold zero bytes inside UTF-16 units, so its length is
        // measured by pdc_strlen_text.
        len = static_cast<int>(eightbit ? std::strlen(text) : pdc_strlen_text(text));
    }
    pdc_text_format fmt = pdc_utf16be;
    // UTF-16BE is wanted, but TRYBYTES with the PDFDocEncoding vector lets the converter return
    // PDFDocEncoding bytes instead.
    const int err = pdc_convert_textstring(pdc, htformat, htcodepage, inev, nullptr, text, len,
                                           &fmt, pdfdoc, outstring, outlen, flags, verbose);
    // PDFDocEncoding bytes that begin with "\xFE\xFF" would be read as UTF-16BE: such
    // text can only be written in UTF-16BE.
    const auto *b = reinterpret_cast<const unsigned char *>(*outstring);
    // An error, a UTF-16BE result, or bytes that cannot be mistaken for a mark are returned as
    // they are.
    if (err || fmt == pdc_utf16be || *outlen < 2 || b[0] != 0xFE || b[1] != 0xFF)
        return err;
    // Released the way it was allocated, since PDC_CONV_TMPALLOC chose temporary memory.
    if (flags & PDC_CONV_TMPALLOC)
        pdc_release_temp(pdc, *outstring);
    else
        pdc_release(pdc, *outstring);
    fmt = pdc_utf16be;
    // Second pass without TRYBYTES or an output encoding, so the result is UTF-16BE, carrying the
    // FE FF mark through WITHBOM.
    return pdc_convert_textstring(pdc, htformat, htcodepage, inev, nullptr, text, len, &fmt,
                                  nullptr, outstring, outlen, flags & ~PDC_CONV_TRYBYTES, verbose);
}

// ---- conversions of the API ----

static int api_format(pdc_core *pdc, const char *format) {
    // Any format but the three UTF-16 ones raises PDC_E_PAR_STRING, quoting the keyword cut to
    // PDC_ERR_MAXSTRLEN characters.
    if (!format || !*format)
        return pdc_utf16;
    const int f = pdc_get_textformat(format);
    if (f != pdc_utf16 && f != pdc_utf16be && f != pdc_utf16le)
        pdc_raise(pdc, PDC_E_PAR_STRING, "format",
                  pdc_fmt_arg(pdc, "%.*s", PDC_ERR_MAXSTRLEN, format));
    return f;
}

static char *api_convert(pdc_core *pdc, pdc_text_format from, const char *text, int len, int wanted,
                         int flags, int *size) {
    pdc_text_format fmt = static_cast<pdc_text_format>(wanted);
    char *out = nullptr;
    int outlen = 0;
    // The returned error number is not checked; with verbose true the converter raises on failure.
    pdc_convert_textstring(pdc, from, 0, nullptr, nullptr, text, len, &fmt, nullptr, &out, &outlen,
                           flags, true);
    // size is optional; null skips reporting the length.
    if (size)
        *size = outlen;
    return out;
}

char *pdc_utf16_to_utf8(pdc_core *pdc, const char *utf16string, int len, int flags, int *size) {
    if (!utf16string)
        pdc_raise(pdc, PDC_E_PAR_EMPTY, "utf16string");
    if (len <= 0) {
        // measured up to the first zero unit
        len = 0;
        // Scans two bytes at a time until both are zero, so len is an even byte count, and the
        // input must contain a zero unit.
        while (utf16string[len] || utf16string[len + 1])
            len += 2;
    }
    return api_convert(pdc, pdc_utf16, utf16string, len, pdc_utf8, flags | PDC_CONV_AUTOBOM, size);
}

char *pdc_utf8_to_utf16(pdc_core *pdc, const char *utf8string, const char *format, int flags,
                        int *size) {
    if (!utf8string)
        pdc_raise(pdc, PDC_E_PAR_EMPTY, "utf8string");
    const int f = api_format(pdc, format);
    // Plain "utf16" gets a mark only when the input had one; "utf16be" and "utf16le" always get
    // one.
    flags |= f == pdc_utf16 ? PDC_CONV_AUTOBOM : PDC_CONV_WITHBOM;
    return api_convert(pdc, pdc_utf8, utf8string, static_cast<int>(std::strlen(utf8string)), f,
                       flags, size);
}

char *pdc_utf32_to_utf16(pdc_core *pdc, const char *utf32string, int len, const char *format,
                         int flags, int *size) {
    if (!utf32string)
        pdc_raise(pdc, PDC_E_PAR_EMPTY, "utf32string");
    const int f = api_format(pdc, format);
    if (len <= 0) {
        len = 0;
        // A UTF-32 terminator is four zero bytes, so the scan steps by 4.
        while (utf32string[len] || utf32string[len + 1] || utf32string[len + 2] ||
               utf32string[len + 3])
            len += 4;
    }
    flags |= f == pdc_utf16 ? PDC_CONV_AUTOBOM : PDC_CONV_WITHBOM;
    return api_convert(pdc, pdc_utf32, utf32string, len, f, flags, size);
}

int pdc_char16_to_char32(pdc_core *pdc, const uint16_t *units, int *i, int len, bool verbose) {
    const int u = units[*i];
    if (u >= 0xD800 && u <= 0xDFFF) {
        // At the end of units u2 is 0, so a high surrogate in the last unit counts as unpaired.
        const int u2 = *i + 1 < len ? units[*i + 1] : 0;
        if (u <= 0xDBFF && u2 >= 0xDC00 && u2 <= 0xDFFF) {
            *i += 2;
            // D83D followed by DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            return 0x10000 + ((u - 0xD800) << 10) + (u2 - 0xDC00);
        }
        pdc_set_message(pdc, PDC_E_CONV_SURROGATE,
                        pdc_fmt_arg(pdc, "%04X", static_cast<unsigned>(u)),
                        pdc_fmt_arg(pdc, "%04X", static_cast<unsigned>(u2)));
        if (verbose)
            pdc_reraise(pdc);
        // *i is not advanced on failure, so the caller decides how to skip the unit.
        return -1;
    }
    *i += 1;
    return u;
}

int pdc_char32_to_char16(pdc_core *pdc, int uv, uint16_t *out, bool verbose) {
    // Rejects negative values, values above 0x10FFFF and the surrogate range D800..DFFF, none of
    // which is a character.
    if (uv < 0 || uv > 0x10FFFF || (uv >= 0xD800 && uv <= 0xDFFF)) {
        pdc_set_message(pdc, PDC_E_CONV_UTF32_CHAR,
                        pdc_fmt_arg(pdc, "%05X", static_cast<unsigned>(uv)));
        if (verbose)
            pdc_reraise(pdc);
        return 0;
    }
    if (uv < 0x10000) {
        out[0] = static_cast<uint16_t>(uv);
        return 1;
    }
    // For 0x1F600 this leaves 0xF600: the upper ten bits 0x3D give D83D, and the lower ten bits
    // 0x200 give DE00.
    uv -= 0x10000;
    out[0] = static_cast<uint16_t>(0xD800 + (uv >> 10));
    out[1] = static_cast<uint16_t>(0xDC00 + (uv & 0x3FF));
    return 2;
}
