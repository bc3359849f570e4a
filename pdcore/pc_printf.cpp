/*
 * Implements the library's printf-like formatter on top of a small sink. The sink writes either
 * into a caller buffer, which is not bounded, or to a FILE through a 1024-byte staging buffer.
 * pdc_vxprintf walks the format and parse_spec reads flags and width. Per-conversion helpers then
 * render integers, strings, pointers, long integers and reals into the sink, and pdc_sprintf and
 * pdc_fprintf are thin variadic fronts. In PDF mode reals go through pdc_format_pdfnumber.
 * pdc_strprint renders bytes or 16-bit units printable in temporary memory, and %T uses it only
 * while tracing is enabled.
 */
#include "pc_printf.h"

#include "pc_logg.h"
#include "pc_string.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace {

// Collects the output either straight into the caller's buffer or, for a
// stream, in a local buffer that is written out in pieces.
struct sink {
    char *buf; // caller's buffer, or null
    FILE *fp;  // stream, or null
    char local[1024];
    size_t nlocal = 0;
    // Bytes produced so far, counted even when neither buf nor fp is set.
    int count = 0;

    void put(const char *s, size_t n) {
        count += static_cast<int>(n);
        if (buf) {
            std::memcpy(buf, s, n);
            buf += n;
            return;
        }
        if (!fp)
            return;
        // On overflow the staged bytes are flushed first, so output order is kept. A piece larger
        // than the whole buffer then bypasses it.
        if (nlocal + n > sizeof local) {
            flush();
            if (n > sizeof local) {
                std::fwrite(s, 1, n, fp);
                return;
            }
        }
        std::memcpy(local + nlocal, s, n);
        nlocal += n;
    }
    void put(const char *s) { put(s, std::strlen(s)); }
    void put(char c) { put(&c, 1); }
    void pad(char fill, int n) {
        for (int i = 0; i < n; ++i)
            put(fill);
    }
    void flush() {
        if (fp && nlocal) {
            std::fwrite(local, 1, nlocal, fp);
            nlocal = 0;
        }
    }
};

// Writes an integer with width and fill; hex uses upper-case digits.
void put_integer(sink &out, long long value, bool hex, bool left, char fill, int width) {
    char tmp[40];
    int n = 0;
    // Hex never shows a sign: a negative value prints as its 64-bit two's complement. The 0ULL
    // subtraction negates without overflow, even for the most negative value.
    const bool neg = !hex && value < 0;
    unsigned long long u = hex ? static_cast<unsigned long long>(value)
                               : (neg ? 0ULL - static_cast<unsigned long long>(value)
                                      : static_cast<unsigned long long>(value));
    const unsigned base = hex ? 16 : 10;
    // Digits are produced least significant first into tmp and emitted backwards. The do/while
    // gives "0" for zero.
    do {
        tmp[n++] = pdc_hexdigits[u % base];
        u /= base;
    } while (u);
    const int len = n + (neg ? 1 : 0);
    if (left) {
        if (neg)
            out.put('-');
        while (n)
            out.put(tmp[--n]);
        out.pad(' ', width - len);
        return;
    }
    // Zero fill goes after the sign and space fill before it: -42 in width 6 gives "-00042" or "
    // -42". pad does nothing when the width is below the length.
    if (fill == '0') {
        if (neg)
            out.put('-');
        out.pad('0', width - len);
    } else {
        out.pad(' ', width - len);
        if (neg)
            out.put('-');
    }
    while (n)
        out.put(tmp[--n]);
}

} // namespace

int pdc_format_pdfnumber(pdc_core *pdc, char *buf, double value, int digits) {
    if (!std::isfinite(value)) {
        pdc_raise(pdc, PDC_E_INT_FLOAT_BAD);
        value = 0; // the core was already in error state
    }
    // Magnitudes below 0.000015 print as "0", whatever digits is.
    if (value > -0.000015 && value < 0.000015) {
        std::strcpy(buf, "0");
        return 1;
    }
    bool neg = value < 0;
    const double a = std::fabs(value);
    // From 32768 up the value is rounded to an integer with no decimals, so 40000.6 gives "40001".
    // Above 2147483647 it is raised and written as "0".
    if (a >= 32768) {
        if (a > 2147483647.0) {
            pdc_raise(pdc, PDC_E_INT_FLOAT_TOOLARGE, pdc_fmt_arg(pdc, "%f", value));
            std::strcpy(buf, "0");
            return 1;
        }
        return std::snprintf(buf, 32, "%s%lld", neg ? "-" : "",
                             static_cast<long long>(std::trunc(a + 0.5)));
    }
    if (digits < 0)
        digits = 0;
    if (digits > 9)
        digits = 9;
    long long scale = 1;
    for (int i = 0; i < digits; ++i)
        scale *= 10;
    // The fraction is rounded half up to digits places: 1.25 with one digit gives fp = trunc(2.5 +
    // 0.5) = 3, so "1.3".
    long long ip = static_cast<long long>(a);
    long long fp = static_cast<long long>(
        std::trunc((a - static_cast<double>(ip)) * static_cast<double>(scale) + 0.5));
    // Rounding can carry into the integer part: 0.99996 with four digits gives fp 10000, which
    // becomes ip 1 and "1".
    if (fp >= scale) {
        ++ip;
        fp = 0;
    }
    // A negative value that rounds to zero loses its sign, so -0.00002 with four digits prints
    // "0", not "-0".
    if (ip == 0 && fp == 0)
        neg = false;
    int n = std::snprintf(buf, 32, "%s%lld", neg ? "-" : "", ip);
    if (fp != 0) {
        char frac[32];
        // Zero-padding to digits keeps the fraction's leading zeros (1.05 with two digits gives
        // "05"). Trailing zeros are then cut, so 1.5 with three digits gives "1.5".
        std::snprintf(frac, sizeof frac, "%0*lld", digits, fp);
        size_t flen = std::strlen(frac);
        while (flen > 0 && frac[flen - 1] == '0')
            --flen;
        buf[n++] = '.';
        std::memcpy(buf + n, frac, flen);
        n += static_cast<int>(flen);
        buf[n] = 0;
    }
    return n;
}

namespace {

// Flags and width of one conversion; the precision is read and dropped.
struct conv_spec {
    bool left = false;
    char fill = ' ';
    int width = 0;
};

// Reads the flags, width and precision after '%'; returns the position of
// the conversion character.
const char *parse_spec(const char *s, va_list *args, conv_spec *spec) {
    // Flags are recognised only in the order "-" then "0". With "-" present, a following "0" is
    // consumed but the padding stays spaces.
    if (*s == '-') {
        spec->left = true;
        ++s;
    }
    if (*s == '0') {
        if (!spec->left)
            spec->fill = '0';
        ++s;
    }
    // A '*' width takes an int argument. A negative one leaves the padding loops idle.
    if (*s == '*') {
        spec->width = va_arg(*args, int);
        ++s;
    } else {
        while (*s >= '0' && *s <= '9')
            spec->width = spec->width * 10 + (*s++ - '0');
    }
    if (*s == '.') {
        ++s;
        // A '*' precision is still fetched, so later arguments stay aligned with their
        // conversions.
        if (*s == '*') {
            (void)va_arg(*args, int);
            ++s;
        } else {
            while (*s >= '0' && *s <= '9')
                ++s;
        }
    }
    return s;
}

void put_string(sink &out, const char *str, const conv_spec &spec) {
    // A null string prints as "(NULL)" and is padded like any other string.
    if (!str)
        str = "(NULL)";
    out.flush();
    const int len = static_cast<int>(std::strlen(str));
    if (!spec.left)
        out.pad(' ', spec.width - len);
    out.put(str, static_cast<size_t>(len));
    if (spec.left)
        out.pad(' ', spec.width - len);
}

// One form on every system (the Windows C library writes no "0x").
void put_pointer(sink &out, const void *ptr) {
    char tmp[64] = "(nil)";
    if (ptr)
        std::snprintf(tmp, sizeof tmp, "0x%llx",
                      static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(ptr)));
    out.put(tmp);
}

// "%l" and "%ll" conversions, after the first 'l'; returns the position after them.
const char *put_long(pdc_core *pdc, sink &out, const char *s, va_list *args,
                     const conv_spec &spec) {
    bool is64 = false;
    char c = *s;
    // A second 'l' selects 64-bit arguments: "%ld" reads a long and "%lld" a long long. Hex values
    // are read unsigned and then reinterpreted.
    if (c == 'l') {
        is64 = true;
        c = *++s;
    }
    if (c == 'd') {
        put_integer(out, is64 ? va_arg(*args, long long) : va_arg(*args, long), false, spec.left,
                    spec.fill, spec.width);
        return s + 1;
    }
    if (c == 'x' || c == 'X') {
        const long long v = is64 ? static_cast<long long>(va_arg(*args, unsigned long long))
                                 : static_cast<long long>(va_arg(*args, unsigned long));
        put_integer(out, v, true, spec.left, spec.fill, spec.width);
        return s + 1;
    }
    // Unknown letters after 'l' are raised with the character and its code. A terminator is not
    // stepped over, so the caller's loop ends there.
    const int code = static_cast<unsigned char>(c);
    out.flush();
    pdc_raise(pdc, PDC_E_INT_FORMAT, pdc_fmt_arg(pdc, "l%c", (code >= 32 && code < 127) ? c : '?'),
              pdc_fmt_arg(pdc, "0x%02X", code));
    return c ? s + 1 : s;
}

// Reals in PDF's number syntax, or as the C library writes them with a
// decimal point whatever the locale; spec is the whole conversion text.
void put_real(pdc_core *pdc, sink &out, double v, bool pdfconf, const char *spec, size_t speclen,
              char conv) {
    char tmp[64];
    if (pdfconf) {
        // PDF mode ignores the conversion text and uses the core's floatdigits.
        pdc_format_pdfnumber(pdc, tmp, v, pdc->floatdigits);
    } else if (!std::isfinite(v)) {
        std::strcpy(tmp, "nan");
    } else if (speclen == 2 && conv == 'f') {
        std::snprintf(tmp, sizeof tmp, "%.12g", v);
    } else {
        char dfmt[32];
        if (speclen >= sizeof dfmt) {
            std::strcpy(tmp, "?");
        } else {
            std::memcpy(dfmt, spec, speclen);
            dfmt[speclen] = 0;
            // A spec containing '*' falls back to plain %g, because parse_spec has already
            // consumed its starred arguments and they cannot be handed on.
            if (std::strchr(dfmt, '*'))
                std::snprintf(tmp, sizeof tmp, "%g", v);
            else
                std::snprintf(tmp, sizeof tmp, dfmt, v);
        }
        // Turns a locale's decimal comma back into a point.
        for (char *p = tmp; *p; ++p)
            if (*p == ',')
                *p = '.';
    }
    out.put(tmp);
}

} // namespace

int pdc_vxprintf(pdc_core *pdc, bool pdfconf, char *buf, FILE *fp, const char *fmt, va_list args) {
    sink out;
    out.buf = buf;
    out.fp = buf ? nullptr : fp;
    // Helpers take the list by address: a va_list parameter may be an array
    // that has decayed to a pointer.
    va_list own;
    va_copy(own, args);
    va_list *ap = &own;

    // Literal text is copied in one piece up to the next '%'.
    for (const char *s = fmt; *s;) {
        if (*s != '%') {
            const char *e = std::strchr(s, '%');
            const size_t n = e ? static_cast<size_t>(e - s) : std::strlen(s);
            out.put(s, n);
            s += n;
            continue;
        }
        const char *dstart = s++;
        conv_spec spec;
        s = parse_spec(s, ap, &spec);
        const char conv = *s;
        // A '%' at the end of the format, even one followed by flags or a width, produces nothing.
        if (conv == 0)
            break;
        ++s;
        switch (conv) {
        case '%':
            out.put('%');
            break;
        // 'a' is handled exactly like 's'.
        case 's':
        case 'a':
            put_string(out, va_arg(*ap, const char *), spec);
            break;
        // %T takes a text pointer and then an int length. Both are consumed even when tracing is
        // off and nothing is printed.
        case 'T': {
            const char *str = va_arg(*ap, const char *);
            const int len = va_arg(*ap, int);
            if (pdc->logg && pdc_logg_is_enabled(pdc, 0, trc_other)) {
                out.flush();
                out.put(pdc_strprint(pdc, str, len, pdc_logg_stringlimit(pdc),
                                     static_cast<pdc_strform>(pdc_logg_stringformat(pdc))));
            }
            break;
        }
        case 'c':
            out.put(static_cast<char>(va_arg(*ap, int)));
            break;
        case 'd':
            put_integer(out, va_arg(*ap, int), false, spec.left, spec.fill, spec.width);
            break;
        case 'x':
        case 'X':
            put_integer(out, va_arg(*ap, unsigned int), true, spec.left, spec.fill, spec.width);
            break;
        case 'p':
            put_pointer(out, va_arg(*ap, void *));
            break;
        case 'l':
            s = put_long(pdc, out, s, ap, spec);
            break;
        case 'f':
        case 'g':
            put_real(pdc, out, va_arg(*ap, double), pdfconf, dstart,
                     static_cast<size_t>(s - dstart), conv);
            break;
        default: {
            const int code = static_cast<unsigned char>(conv);
            out.flush();
            pdc_raise(pdc, PDC_E_INT_FORMAT,
                      pdc_fmt_arg(pdc, "%c", (code >= 32 && code < 127) ? conv : '?'),
                      pdc_fmt_arg(pdc, "0x%02X", code));
            break;
        }
        }
    }
    va_end(own);
    // The buffer is terminated, but the returned count does not include the terminator.
    if (out.buf)
        *out.buf = 0;
    out.flush();
    return out.count;
}

int pdc_sprintf(pdc_core *pdc, bool pdfconf, char *buf, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    const int n = pdc_vxprintf(pdc, pdfconf, buf, nullptr, fmt, ap);
    va_end(ap);
    return n;
}

int pdc_fprintf(pdc_core *pdc, bool pdfconf, FILE *fp, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    const int n = pdc_vxprintf(pdc, pdfconf, nullptr, fp, fmt, ap);
    va_end(ap);
    return n;
}

const char *pdc_strprint(pdc_core *pdc, const char *str, int len, int limit, pdc_strform mode) {
    // A null text, or len 0 with an empty text, gives "" without allocating.
    if (!str || (len == 0 && !*str))
        return "";
    // A negative len is treated like 0 and measured with strlen.
    const bool explicit_len = len > 0;
    if (!explicit_len)
        len = static_cast<int>(std::strlen(str));
    // Java form needs an explicit, even byte length and reads host-order 16-bit units. Otherwise
    // the mode falls back to readable.
    const bool java = mode == strform_java && explicit_len && len % 2 == 0;
    if (mode == strform_java && !java)
        mode = strform_readable;

    // worst case per input byte is "\\xHH" (4) or, per unit, "\\uHHHH" (6 for 2 bytes)
    char *res =
        static_cast<char *>(pdc_alloc_temp(pdc, 4L * len + 16, "pdc_strprint", nullptr, nullptr));
    char *d = res;
    const int nchars = java ? len / 2 : len;
    // The limit counts bytes, or units in Java form. For example, "abcdef" with limit 2 in
    // readable form gives "ab...".
    const int shown = (limit > 0 && limit < nchars) ? limit : nchars;

    auto put_one = [&](unsigned int c) {
        switch (mode) {
        case strform_octal:
            d += std::sprintf(d, "\\%03o", c & 0xFF);
            break;
        case strform_hex:
            d += std::sprintf(d, "\\x%02X", c & 0xFF);
            break;
        default:
            if (java && c >= 256) {
                d += std::sprintf(d, "\\u%04X", c);
            } else if (mode == strform_readable0 && c == 0) {
                *d++ = ' ';
            } else if ((c >= 32 && c <= 126) || (c >= 160 && c <= 255)) {
                if (c == '"')
                    *d++ = '\\';
                *d++ = static_cast<char>(c);
            } else if (java) {
                d += std::sprintf(d, "\\u%04X", c);
            } else {
                d += std::sprintf(d, "\\%03o", c);
            }
            break;
        }
    };

    for (int i = 0; i < shown; ++i) {
        unsigned int c;
        if (java) {
            uint16_t u;
            std::memcpy(&u, str + 2 * i, 2);
            c = u;
        } else {
            c = static_cast<unsigned char>(str[i]);
        }
        put_one(c);
    }
    // Truncation is marked by three dots written in the same escape form as the text.
    if (shown < nchars) {
        for (int i = 0; i < 3; ++i) {
            switch (mode) {
            case strform_octal:
                d += std::sprintf(d, "\\%03o", '.');
                break;
            case strform_hex:
                d += std::sprintf(d, "\\x%02X", '.');
                break;
            case strform_java:
                d += std::sprintf(d, "\\u%04X", '.');
                break;
            default:
                *d++ = '.';
                break;
            }
        }
    }
    *d = 0;
    return res;
}
