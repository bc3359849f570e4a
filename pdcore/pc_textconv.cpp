// pdc_convert_textstring: the central text conversion.
#include "pc_chartabs.h"
#include "pc_codepage.h"
#include "pc_logg.h"
#include "pc_optparse.h"
#include "pc_platform.h"
#include "pc_printf.h"
#include "pc_string.h"
#include "pc_unicode.h"

#include <cstdarg>
#include <cstring>

namespace {

constexpr int MAX_REFLEN = 64; // a reference of this length or more is rejected
// The mark as one machine-order unit; text held as pdc_utf16 is in machine order, so comparing a
// loaded unit with this value finds the mark.
constexpr uint16_t BOM_UNIT = 0xFEFF;
constexpr const char *TAG = "pdc_convert_textstring";

// The text being converted. The buffer is the caller's until a step changes
// it; every buffer of our own has at least four zero bytes after the text.
struct conv {
    pdc_core *pdc;
    int flags;
    char *buf = nullptr;
    int len = 0;
    // owned tells whether buf came from this conversion; only then may a step write into it or
    // release it.
    bool owned = false;
    // Follows the text's current format; utf_convert, reduce_utf16 and finish_output update it,
    // and the caller receives it as the output format.
    int fmt = 0;

    char *pending[2] = {nullptr, nullptr}; // made but not yet the text

    // Called when a buffer leaves pending, because it became the text or was released, so
    // release_all never frees it twice.
    void forget(void *p) {
        for (char *&q : pending)
            if (q == p)
                q = nullptr;
    }
    // Uses temporary or normal memory according to PDC_CONV_TMPALLOC, and records the buffer in
    // the first free pending slot so that it is still freed if an exception comes before it
    // becomes the text.
    void *alloc(long size) {
        void *p = (flags & PDC_CONV_TMPALLOC) ? pdc_alloc_temp(pdc, size, TAG, nullptr, nullptr)
                                              : pdc_alloc(pdc, size, TAG);
        for (char *&q : pending)
            if (!q) {
                q = static_cast<char *>(p);
                break;
            }
        return p;
    }
    // Frees everything after a failure.
    void release_all() {
        // Each slot is cleared before its release, so release's own forget finds nothing left to
        // clear.
        for (char *&q : pending)
            if (q) {
                char *t = q;
                q = nullptr;
                release(t);
            }
        if (owned)
            release(buf);
        owned = false;
        buf = nullptr;
    }
    void release(void *p) {
        if (!p)
            return;
        forget(p);
        if (flags & PDC_CONV_TMPALLOC)
            pdc_release_temp(pdc, p);
        else
            pdc_release(pdc, p);
    }
    // A fresh buffer for n bytes of text plus the zero bytes.
    char *fresh(int n) {
        char *p = static_cast<char *>(alloc(static_cast<long>(n) + 4));
        std::memset(p + n, 0, 4);
        return p;
    }
    // Installs p as the text: it leaves pending, the previous own buffer is released, and four
    // zero bytes are written right after the new length, which may be shorter than the allocation.
    void replace(char *p, int n) {
        forget(p);
        if (owned)
            release(buf);
        buf = p;
        len = n;
        owned = true;
        std::memset(buf + len, 0, 4);
    }
    // Copies the caller's text into an own buffer before any step writes in place; it does nothing
    // once a step has already replaced the text.
    void make_owned() {
        if (owned)
            return;
        char *p = fresh(len);
        std::memcpy(p, buf, static_cast<size_t>(len));
        replace(p, len);
    }
    uint16_t *units() { return reinterpret_cast<uint16_t *>(buf); }
    const unsigned char *bytes() const { return reinterpret_cast<const unsigned char *>(buf); }
    template <class... A> void trace(const char *fmt_, A... args) {
        if (flags & PDC_CONV_LOGGING)
            pdc_logg_cond(pdc, 1, trc_encoding, fmt_, args...);
    }
};

// memcpy reads the unit at any alignment, in machine byte order.
uint16_t load16(const char *p) {
    uint16_t u;
    std::memcpy(&u, p, 2);
    return u;
}

bool has_bom8(const unsigned char *b, int len) {
    return len >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF;
}

// Swaps every 16-bit unit between the two byte orders.
void swap16(char *p, int len) {
    // A trailing odd byte is left as is.
    for (int i = 0; i + 1 < len; i += 2) {
        const char t = p[i];
        p[i] = p[i + 1];
        p[i + 1] = t;
    }
}

bool machine_is_le() {
    return pdc_little_endian();
}

// Format of UTF-16 in the machine's order, as an explicit one.
int machine_utf16() {
    return machine_is_le() ? pdc_utf16le : pdc_utf16be;
}

// Records the message and returns its number, so a step can fail with return set_error(...).
int set_error(conv &c, int errnum, const char *p1 = nullptr, const char *p2 = nullptr) {
    pdc_set_message(c.pdc, errnum, p1, p2);
    return errnum;
}

// ---------------------------------------------------------------------------
// backslash escapes, on bytes or 16-bit units

template <class T> int replace_escapes(conv &c, T *s, int n, int *newn, bool is16) {
    // Rewrites the text in place: each escape takes at least two elements and yields one, so the
    // write index d never passes the read index i. Example: \n gives 10, \x41 gives 65 using four
    // elements, \101 also gives 65.
    pdc_core *pdc = c.pdc;
    int d = 0;
    for (int i = 0; i < n;) {
        if (s[i] != '\\') {
            s[d++] = s[i++];
            continue;
        }
        // A backslash as the last element has nothing to escape.
        if (i + 1 >= n)
            return set_error(c, PDC_E_CONV_ESCAPE, "\\");
        // the sequence as text for the message; characters above 0xFF fail first
        auto seqtext = [&](int count) {
            char t[8];
            int k = 0;
            for (; k < count && i + k < n && k < 7; ++k)
                t[k] = static_cast<char>(s[i + k]);
            t[k] = 0;
            return pdc_fmt_arg(pdc, "%s", t);
        };
        // For 16-bit text, a unit above 0xFF among the three elements after the backslash fails
        // with the UTF-16 message before decoding; the second and third elements count only for
        // hex or octal escapes.
        for (int k = 1; k <= 3 && i + k < n; ++k)
            if (is16 && s[i + k] > 0xFF &&
                (k == 1 || s[i + 1] == 'x' || (s[i + 1] >= '0' && s[i + 1] <= '7')))
                return set_error(c, PDC_E_CONV_ESCAPE_UTF16,
                                 pdc_fmt_arg(pdc, "%04X", static_cast<unsigned>(s[i + k])));
        const unsigned e = s[i + 1];
        unsigned v;
        int used = 2;
        switch (e) {
        case '\\':
            v = 92;
            break;
        case 'a':
            v = 7;
            break;
        case 'b':
            v = 8;
            break;
        case 'e':
            v = 27;
            break;
        case 'f':
            v = 12;
            break;
        case 'n':
            v = 10;
            break;
        case 'r':
            v = 13;
            break;
        case 't':
            v = 9;
            break;
        case 'v':
            v = 11;
            break;
        case 'x': {
            v = 0;
            // Exactly two hex digits follow the x; past the end, 0 is handed to pdc_hex_value.
            // Example: \x4F gives 79.
            for (int k = 2; k <= 3; ++k) {
                const int dv = pdc_hex_value(i + k < n ? static_cast<unsigned char>(s[i + k]) : 0);
                if (dv < 0)
                    return set_error(c, PDC_E_CONV_ESCAPE, seqtext(k + 1));
                v = v * 16 + dv;
            }
            used = 4;
            break;
        }
        default:
            if (e >= '0' && e <= '7') {
                v = 0;
                // Exactly three octal digits are read; a non-octal or missing one fails, showing
                // the sequence so far. Byte text caps the value at 0xFF, so \377 passes and \400
                // fails, while 16-bit text allows up to 0777.
                for (int k = 1; k <= 3; ++k) {
                    const unsigned o = i + k < n ? static_cast<unsigned>(s[i + k]) : 0;
                    if (o < '0' || o > '7')
                        return set_error(c, PDC_E_CONV_ESCAPE, seqtext(k + 1));
                    v = v * 8 + (o - '0');
                }
                if (!is16 && v > 0xFF)
                    return set_error(c, PDC_E_CONV_ESCAPE, seqtext(4));
                used = 4;
            } else {
                return set_error(c, PDC_E_CONV_ESCAPE, seqtext(2));
            }
        }
        s[d++] = static_cast<T>(v);
        i += used;
    }
    *newn = d;
    return 0;
}

// ---------------------------------------------------------------------------
// character references

// Resolves the reference s[i..] ("&" .. ";") of a text of n elements.
// Returns 0 with *uv and *reflen, -2 to keep it unchanged, or an error.
template <class T>
int resolve_reference(conv &c, const pdc_refsettings *refs, const T *s, int n, int i, int *uv,
                      int *reflen) {
    pdc_core *pdc = c.pdc;
    // In keep mode every failure returns -2, so the caller copies the '&' as an ordinary element
    // and goes on with the next one.
    const bool keep = refs && refs->mode == pdc_charref_keep;
    int j = i + 1;
    while (j < n && s[j] != ';')
        ++j;
    // With no ';' before the end, the rest of the text goes into the message, printed as
    // hexadecimal Java-style units for UTF-16.
    if (j >= n) {
        if (keep)
            return -2;
        const char *rest = sizeof(T) == 2 ? pdc_strprint(pdc, reinterpret_cast<const char *>(s + i),
                                                         (n - i) * 2, 16, strform_java)
                                          : pdc_strprint(pdc, reinterpret_cast<const char *>(s + i),
                                                         n - i, 16, strform_readable);
        return set_error(c, PDC_E_CONV_REF_DELIMITER, rest);
    }
    const int rlen = j - i + 1;
    char ref[MAX_REFLEN + 1];
    bool ascii = true;
    // The message copy holds at most MAX_REFLEN elements. Zeros and elements above 0x7E show as
    // '?' and mark the reference as non-ASCII, which makes every lookup below fail.
    const int shown = rlen < MAX_REFLEN ? rlen : MAX_REFLEN;
    for (int k = 0; k < shown; ++k) {
        const unsigned ch = s[i + k];
        if (ch == 0 || ch > 0x7E)
            ascii = false;
        ref[k] = static_cast<char>(ch > 0x7E || ch == 0 ? '?' : ch);
    }
    ref[shown] = 0;
    if (rlen >= MAX_REFLEN)
        return keep ? -2 : set_error(c, PDC_E_CONV_REF_TOOLONG, ref);
    char name[MAX_REFLEN];
    // The name drops the '&' and the ';'. Example: "&amp;" has rlen 5 and name "amp"; "&#233;"
    // gives "#233", read as an unsigned short number; "&.Euro;" gives the glyph name "Euro".
    const size_t nlen = rlen >= 2 && rlen < MAX_REFLEN ? static_cast<size_t>(rlen - 2) : 0;
    std::memcpy(name, ref + 1, nlen);
    name[nlen] = 0;
    int v = -1, err = 0;
    if (name[0] == '#') {
        int num;
        if (ascii && pdc_text_to_int(name + 1, PDC_INT_UNSIGNED | PDC_INT_SHORT, &num))
            v = num;
        else
            err = PDC_E_CONV_ENTITY_CODE;
    } else if (name[0] == '.') {
        v = ascii ? pdc_glyphname_to_unicode(name + 1) : -1;
        if (v < 0)
            err = PDC_E_CONV_REF_GLYPH;
    } else {
        v = ascii ? pdc_entity_to_unicode(name, -1) : -1;
        if (v < 0)
            err = PDC_E_CONV_ENTITY_NAME;
    }
    if (err)
        return keep ? -2 : set_error(c, err, ref);
    *uv = v;
    *reflen = rlen;
    return 0;
}

// Code points from 0x10000 up become a surrogate pair. Example: 0x1F600 minus 0x10000 is 0xF600,
// giving D83D and DE00.
int put_utf16(uint16_t *out, int uv) {
    if (uv >= 0x10000) {
        uv -= 0x10000;
        out[0] = static_cast<uint16_t>(0xD800 + (uv >> 10));
        out[1] = static_cast<uint16_t>(0xDC00 + (uv & 0x3FF));
        return 2;
    }
    out[0] = static_cast<uint16_t>(uv);
    return 1;
}

// Example: 0xE9 becomes C3 A9, and 0x20AC becomes E2 82 AC.
int put_utf8(unsigned char *out, unsigned uv) {
    if (uv < 0x80) {
        out[0] = static_cast<unsigned char>(uv);
        return 1;
    }
    if (uv < 0x800) {
        out[0] = static_cast<unsigned char>(0xC0 | (uv >> 6));
        out[1] = static_cast<unsigned char>(0x80 | (uv & 0x3F));
        return 2;
    }
    if (uv < 0x10000) {
        out[0] = static_cast<unsigned char>(0xE0 | (uv >> 12));
        out[1] = static_cast<unsigned char>(0x80 | ((uv >> 6) & 0x3F));
        out[2] = static_cast<unsigned char>(0x80 | (uv & 0x3F));
        return 3;
    }
    out[0] = static_cast<unsigned char>(0xF0 | (uv >> 18));
    out[1] = static_cast<unsigned char>(0x80 | ((uv >> 12) & 0x3F));
    out[2] = static_cast<unsigned char>(0x80 | ((uv >> 6) & 0x3F));
    out[3] = static_cast<unsigned char>(0x80 | (uv & 0x3F));
    return 4;
}

// UTF-16 text: references replaced, ESC..ESC runs dropped.
int utf16_references(conv &c, const pdc_refsettings *refs) {
    const int n = c.len / 2;
    const uint16_t *s = c.units();
    uint16_t *out = reinterpret_cast<uint16_t *>(c.fresh(c.len));
    int d = 0;
    for (int i = 0; i < n;) {
        // With PDC_CONV_ESCSEQU, everything from one ESC unit through the next ESC is skipped; a
        // run that is never closed is skipped to the end.
        if ((c.flags & PDC_CONV_ESCSEQU) && s[i] == 0x1B) {
            int j = i + 1;
            while (j < n && s[j] != 0x1B)
                ++j;
            i = j < n ? j + 1 : n;
            continue;
        }
        if ((c.flags & PDC_CONV_HTMLCHAR) && s[i] == '&') {
            int uv, rlen;
            const int r = resolve_reference(c, refs, s, n, i, &uv, &rlen);
            // A positive result is an error, and the unused output is released; -2 falls through
            // and copies the '&' like any other unit.
            if (r > 0) {
                c.release(out);
                return r;
            }
            if (r == 0) {
                d += put_utf16(out + d, uv); // a reference is never shorter than its units
                i += rlen;
                continue;
            }
        }
        out[d++] = s[i++];
    }
    // d*2 bytes become the text, and replace writes the zero tail right after them.
    c.replace(reinterpret_cast<char *>(out), d * 2);
    return 0;
}

// Byte text into UTF-16 through the input encoding, references replaced.
int bytes_to_utf16(conv &c, const pdc_encodingvector *inev, const pdc_refsettings *refs) {
    const int n = c.len;
    const unsigned char *s = c.bytes();
    // One unit per byte is enough: a resolved reference has at least three bytes and yields at
    // most two units.
    uint16_t *out = reinterpret_cast<uint16_t *>(c.fresh(2 * n));
    int d = 0;
    for (int i = 0; i < n;) {
        if ((c.flags & PDC_CONV_HTMLCHAR) && s[i] == '&') {
            int uv, rlen;
            const int r = resolve_reference(c, refs, s, n, i, &uv, &rlen);
            if (r > 0) {
                c.release(out);
                return r;
            }
            if (r == 0) {
                d += put_utf16(out + d, uv);
                i += rlen;
                continue;
            }
        }
        // Without an input encoding, the byte value is the code point.
        int uv = s[i];
        if (inev) {
            uv = inev->codes[s[i]];
            // A code of 0 for a non-zero byte means the encoding has no Unicode value for it: this
            // is an error with PDC_CONV_ENCERROR, and otherwise the byte value itself is used.
            if (uv == 0 && s[i] != 0) {
                if (c.flags & PDC_CONV_ENCERROR) {
                    c.release(out);
                    return set_error(c, PDC_E_ENC_NO_UNICODE, pdc_fmt_arg(c.pdc, "x%02X", s[i]),
                                     inev->apiname);
                }
                uv = s[i];
            }
        }
        out[d++] = static_cast<uint16_t>(uv);
        ++i;
    }
    c.replace(reinterpret_cast<char *>(out), d * 2);
    return 0;
}

// UTF-8 text with references replaced by their UTF-8 bytes.
int utf8_references(conv &c, const pdc_refsettings *refs) {
    const int n = c.len;
    const unsigned char *s = c.bytes();
    auto *out = reinterpret_cast<unsigned char *>(c.fresh(n));
    int d = 0;
    for (int i = 0; i < n;) {
        // '&' is checked here without testing flags; substitute_references calls this step only
        // when PDC_CONV_HTMLCHAR is set.
        if (s[i] == '&') {
            int uv, rlen;
            const int r = resolve_reference(c, refs, s, n, i, &uv, &rlen);
            if (r > 0) {
                c.release(out);
                return r;
            }
            if (r == 0) {
                d += put_utf8(out + d, static_cast<unsigned>(uv)); // at most 4 <= 3 + name
                i += rlen;
                continue;
            }
        }
        out[d++] = s[i++];
    }
    c.replace(reinterpret_cast<char *>(out), d);
    return 0;
}

// ---------------------------------------------------------------------------
// UTF conversion

// Decodes the next code point; -1 when malformed.
int next_utf8(const unsigned char *s, int n, int *i) {
    // Lead bytes C0, C1 and F5 to FF, and stray continuation bytes, are rejected at once; min
    // rejects overlong forms, and the final check rejects surrogates and values above 0x10FFFF.
    const unsigned b = s[*i];
    if (b < 0x80) {
        ++*i;
        return static_cast<int>(b);
    }
    int extra;
    unsigned cp, min;
    if (b >= 0xC2 && b <= 0xDF)
        extra = 1, cp = b & 0x1F, min = 0x80;
    else if (b >= 0xE0 && b <= 0xEF)
        extra = 2, cp = b & 0x0F, min = 0x800;
    else if (b >= 0xF0 && b <= 0xF4)
        extra = 3, cp = b & 0x07, min = 0x10000;
    else
        return -1;
    // The lead byte and all its continuation bytes must lie before n. Example: with n=1 and a
    // two-byte lead at 0, 0+1 >= 1 fails.
    if (*i + extra >= n)
        return -1;
    for (int k = 1; k <= extra; ++k) {
        const unsigned t = s[*i + k];
        if ((t & 0xC0) != 0x80)
            return -1;
        cp = (cp << 6) | (t & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return -1;
    *i += extra + 1;
    return static_cast<int>(cp);
}

int utf_convert(conv &c, int target) {
    const int from = c.fmt;
    const int n = c.len;
    // Each input element has at least one byte and yields at most four output bytes, so 4n+4
    // bounds the result; it is cut to size at the end.
    const long cap = 4L * n + 4;
    char *out = static_cast<char *>(c.alloc(cap + 4));
    int d = 0;
    const char *width = from == pdc_utf8 ? "8" : from == pdc_utf16 ? "16" : "32";
    bool inflate = false;
    for (int i = 0; i < n;) {
        int cp;
        if (from == pdc_utf8) {
            const unsigned char *s = c.bytes();
            cp = inflate ? s[i++] : next_utf8(s, n, &i);
            // With PDC_CONV_INFLATE, malformed UTF-8 restarts the loop from the first byte, taking
            // each byte as its own code point, and resetting d discards the output already
            // written.
            if (cp < 0 && (c.flags & PDC_CONV_INFLATE)) {
                // the whole text is read one byte per character
                inflate = true;
                i = 0;
                d = 0;
                continue;
            }
        } else if (from == pdc_utf16) {
            const int u = load16(c.buf + i);
            i += 2;
            cp = u;
            // A high surrogate needs two more bytes that hold a low surrogate; a lone or unpaired
            // surrogate is malformed.
            if (u >= 0xD800 && u <= 0xDBFF && i + 1 < n) {
                const int u2 = load16(c.buf + i);
                if (u2 >= 0xDC00 && u2 <= 0xDFFF) {
                    cp = 0x10000 + ((u - 0xD800) << 10) + (u2 - 0xDC00);
                    i += 2;
                } else {
                    cp = -1;
                }
            } else if (u >= 0xD800 && u <= 0xDFFF) {
                cp = -1;
            }
        } else {
            uint32_t u;
            std::memcpy(&u, c.buf + i, 4);
            i += 4;
            // UTF-32 values above 0x10FFFF or in the surrogate range are malformed.
            cp = (u > 0x10FFFF || (u >= 0xD800 && u <= 0xDFFF)) ? -1 : static_cast<int>(u);
        }
        if (cp < 0) {
            c.release(out);
            c.trace("\t\tUTF conversion error %d\n", PDC_E_CONV_UTF);
            return set_error(c, PDC_E_CONV_UTF, width);
        }
        if (d + 4 > cap) {
            c.release(out);
            return set_error(c, PDC_E_CONV_MEMORY);
        }
        if (target == pdc_utf8) {
            d += put_utf8(reinterpret_cast<unsigned char *>(out + d), static_cast<unsigned>(cp));
        } else if (target == pdc_utf16) {
            uint16_t u[2];
            const int k = put_utf16(u, cp);
            std::memcpy(out + d, u, static_cast<size_t>(2 * k));
            d += 2 * k;
        } else {
            const uint32_t u = static_cast<uint32_t>(cp);
            std::memcpy(out + d, &u, 4);
            d += 4;
        }
    }
    // cut to size
    char *fit = c.fresh(d);
    std::memcpy(fit, out, static_cast<size_t>(d));
    c.release(out);
    c.replace(fit, d);
    c.fmt = target;
    return 0;
}

// Byte order mark rules on the current UTF-8 or UTF-16 (machine) text.
void apply_mark_rules(conv &c, bool is8) {
    // AUTOBOM keeps a mark that is present, WITHBOM adds a missing one, and NOBOM removes a
    // present one; with none of these the text is left alone. The UTF-16 mark is written in
    // machine order to match the text.
    const int marklen = is8 ? 3 : 2;
    const bool has = is8 ? has_bom8(c.bytes(), c.len) : (c.len >= 2 && load16(c.buf) == BOM_UNIT);
    const int f = c.flags;
    if ((f & PDC_CONV_AUTOBOM) && has)
        return;
    if (f & PDC_CONV_WITHBOM) {
        if (has)
            return;
        char *p = c.fresh(c.len + marklen);
        if (is8) {
            std::memcpy(p, "\xEF\xBB\xBF", 3);
        } else {
            std::memcpy(p, &BOM_UNIT, 2);
        }
        std::memcpy(p + marklen, c.buf, static_cast<size_t>(c.len));
        c.replace(p, c.len + marklen);
    } else if ((f & PDC_CONV_NOBOM) && has) {
        char *p = c.fresh(c.len - marklen);
        std::memcpy(p, c.buf + marklen, static_cast<size_t>(c.len - marklen));
        c.replace(p, c.len - marklen);
    }
}

// Tries to turn the UTF-16 (machine) text into codes of the output encoding.
int reduce_utf16(conv &c, int wanted, const pdc_encodingvector *outev) {
    c.trace("\t\ttry to reduce UTF-16 to bytes\n");
    int start = 0;
    const int n = c.len / 2;
    // A leading mark unit is not carried into the bytes.
    if (n > 0 && load16(c.buf) == BOM_UNIT)
        start = 1;
    char *out = c.fresh(n - start);
    bool all = true;
    for (int i = start; i < n; ++i) {
        const int u = load16(c.buf + 2 * i);
        int code;
        // A zero unit maps to byte 0, and without an output encoding only units up to 0xFF fit,
        // taken as their own value. Example: U+00E9 gives E9, while U+20AC gives -1.
        if (u == 0)
            code = 0;
        else if (outev)
            code = pdc_get_encoding_bytecode(outev, u);
        else
            code = u <= 0xFF ? u : -1;
        // The first unit without a byte code ends the attempt. It is an error only when bytes were
        // asked for and PDC_CONV_ENCERROR is set; otherwise the text stays UTF-16 and success is
        // returned.
        if (code < 0 || code > 0xFF) {
            if ((c.flags & PDC_CONV_ENCERROR) && wanted == pdc_bytes) {
                c.release(out);
                return set_error(c, PDC_E_ENC_NO_CODE,
                                 pdc_fmt_arg(c.pdc, "%04X", static_cast<unsigned>(u)),
                                 outev ? outev->apiname : "unicode");
            }
            all = false;
            break;
        }
        out[i - start] = static_cast<char>(code);
    }
    if (!all) {
        c.release(out);
        return 0;
    }
    c.replace(out, n - start);
    c.fmt = pdc_bytes;
    return 0;
}

// Bytes in a Windows code page become UTF-16; "auto2" and "bytes2" input
// keeps only low bytes when every unit has them.
int decode_wide_input(conv &c, int codepage, const pdc_encodingvector *inev, int &fmt) {
    const int flags = c.flags;
    // A Windows code page of 1 or more decides how byte and auto input is read; analysis only
    // reports bytes and converts nothing.
    if ((fmt == pdc_auto || fmt == pdc_bytes) && codepage >= 1) {
        if (flags & PDC_CONV_ANALYZE) {
            fmt = pdc_bytes;
            return 0;
        }
        c.trace("\t\tconverting according Windows codepage %d\n", codepage);
        // Two output bytes are reserved per input byte; nu receives the number of units written.
        char *out = c.fresh(2 * c.len);
        size_t nu = 0;
        const pdc_cp_result r =
            pdc_codepage_to_utf16(codepage, c.bytes(), static_cast<size_t>(c.len),
                                  reinterpret_cast<uint16_t *>(out), &nu);
        if (r != pdc_cp_ok) {
            c.release(out);
            return set_error(c,
                             r == pdc_cp_unsupported ? PDC_E_CONV_MULTIBYTE : PDC_E_CONV_CODEPAGE,
                             pdc_fmt_arg(c.pdc, "cp%d", codepage));
        }
        c.replace(out, static_cast<int>(2 * nu));
        fmt = pdc_utf16;
    } else if (fmt == pdc_auto2 || fmt == pdc_bytes2) {
        // Analysis, or auto2 input with no encoding to read bytes or with PDC_CONV_FORCEUTF16,
        // takes the units as UTF-16 without looking at them.
        if ((fmt == pdc_auto2 && (!inev || (flags & PDC_CONV_FORCEUTF16))) ||
            (flags & PDC_CONV_ANALYZE)) {
            fmt = pdc_utf16;
            return 0;
        }
        c.trace("\t\ttry to pick low bytes\n");
        if (c.len % 2)
            return set_error(c, PDC_E_CONV_UTF16_ODD);
        bool low = true;
        // Every unit must be at most 0xFF before the low bytes are taken. Example: units 0041 00E9
        // become bytes 41 E9, and bytes2 becomes bytes; a single unit 20AC keeps the whole text
        // UTF-16.
        for (int i = 0; i < c.len && low; i += 2)
            low = load16(c.buf + i) <= 0xFF;
        if (low) {
            char *out = c.fresh(c.len / 2);
            for (int i = 0; i < c.len / 2; ++i)
                out[i] = static_cast<char>(load16(c.buf + 2 * i));
            c.replace(out, c.len / 2);
            fmt = fmt == pdc_bytes2 ? pdc_bytes : pdc_auto;
        } else {
            fmt = pdc_utf16;
        }
    }
    return 0;
}

// A byte order mark decides "auto" and plain "utf16"; without one, "auto"
// is bytes when there is an encoding to read them with.
int detect_format(const conv &c, int fmt, const pdc_encodingvector *inev) {
    // Only the format is chosen here, and the mark stays in the text. Auto checks the UTF-8 mark
    // first, then FE FF for big-endian and FF FE for little-endian.
    const unsigned char *b = c.bytes();
    const bool be = c.len >= 2 && b[0] == 0xFE && b[1] == 0xFF;
    const bool le = c.len >= 2 && b[0] == 0xFF && b[1] == 0xFE;
    if (fmt == pdc_auto) {
        if (has_bom8(b, c.len))
            return pdc_utf8;
        if (be)
            return pdc_utf16be;
        if (le)
            return pdc_utf16le;
        return (!inev || (c.flags & PDC_CONV_FORCEUTF16)) ? pdc_utf16 : pdc_bytes;
    }
    if (fmt == pdc_utf16) {
        if (be)
            return pdc_utf16be;
        if (le)
            return pdc_utf16le;
    }
    return fmt;
}

// UTF-16 of either byte order becomes UTF-16 in the machine's order.
int to_machine_utf16(conv &c, int fmt) {
    if (fmt != machine_utf16()) {
        // The caller's buffer must not be written, so it is copied before the swap.
        c.make_owned();
        swap16(c.buf, c.len);
    }
    c.fmt = pdc_utf16;
    return pdc_utf16;
}

int substitute_backslashes(conv &c, int fmt) {
    c.trace("\t\tbackslash substitution\n");
    c.make_owned();
    int n = 0, err = 0;
    // UTF-16 is edited as units and the unit count is turned back into bytes; UTF-32 and other
    // formats keep their length.
    if (fmt == pdc_utf16) {
        err = replace_escapes(c, c.units(), c.len / 2, &n, true);
        n *= 2;
    } else if (fmt == pdc_bytes || fmt == pdc_utf8) {
        err = replace_escapes(c, reinterpret_cast<unsigned char *>(c.buf), c.len, &n, false);
    } else {
        n = c.len;
    }
    if (err)
        return err;
    c.len = n;
    // The shortened text gets its four zero bytes back at the new end.
    std::memset(c.buf + n, 0, 4);
    return 0;
}

// Character references and escapes; bytes that must change encoding or
// format go through UTF-16.
int substitute_references(conv &c, int &fmt, int wanted, const pdc_encodingvector *inev,
                          const pdc_refsettings *refs, const pdc_encodingvector *outev) {
    const int flags = c.flags;
    if (fmt == pdc_utf16 && (flags & (PDC_CONV_HTMLCHAR | PDC_CONV_ESCSEQU))) {
        c.trace((flags & PDC_CONV_HTMLCHAR) ? "\t\tUTF-16 character entity substitution\n"
                                            : "\t\tUTF-16 escape sequences skipping\n");
        return utf16_references(c, refs);
    }
    // Bytes go to UTF-16 when the output is not bytes, when references must be read, or when the
    // two encoding vectors differ; the later steps then work on UTF-16.
    if (fmt == pdc_bytes && (wanted != pdc_bytes || (flags & PDC_CONV_HTMLCHAR) || inev != outev)) {
        if (flags & PDC_CONV_HTMLCHAR)
            c.trace("\t\tbyte character entity substitution\n");
        if (const int err = bytes_to_utf16(c, inev, refs))
            return err;
        c.fmt = fmt = pdc_utf16;
        return 0;
    }
    if (fmt == pdc_utf8 && (flags & PDC_CONV_HTMLCHAR)) {
        c.trace("\t\tUTF-8 character entity substitution\n");
        return utf8_references(c, refs);
    }
    return 0;
}

// The format converted to before the output's own rules apply.
int target_format(int wanted, int fmt) {
    // Byte output from UTF-8, and UTF-16 output in an explicit order, first go to machine UTF-16;
    // reduce_utf16 or finish_output then produce the final form. Any other wanted value outside
    // the four main formats keeps the current format.
    if ((wanted == pdc_bytes && fmt == pdc_utf8) || wanted == pdc_utf16be || wanted == pdc_utf16le)
        return pdc_utf16;
    if (wanted != pdc_bytes && wanted != pdc_utf8 && wanted != pdc_utf16 && wanted != pdc_utf32)
        return fmt;
    return wanted;
}

// UTF-8 that is plain ASCII may become bytes; marks follow the output
// format, and UTF-16 gets the byte order asked for.
void finish_output(conv &c, int fmt, int wanted) {
    if (fmt == pdc_utf8) {
        bool plain = false;
        // With PDC_CONV_TRY7BYTES, UTF-8 whose bytes after any mark are all below 0x80 becomes
        // bytes without the mark, and no mark rule applies then.
        if (c.flags & PDC_CONV_TRY7BYTES) {
            c.trace("\t\ttry to reduce UTF-8 to 7-bit\n");
            const int start = has_bom8(c.bytes(), c.len) ? 3 : 0;
            plain = true;
            for (int i = start; i < c.len && plain; ++i)
                plain = c.bytes()[i] < 0x80;
            if (plain) {
                char *p = c.fresh(c.len - start);
                std::memcpy(p, c.buf + start, static_cast<size_t>(c.len - start));
                c.replace(p, c.len - start);
                c.fmt = pdc_bytes;
            }
        }
        if (!plain)
            apply_mark_rules(c, true);
    } else if (fmt == pdc_utf16) {
        apply_mark_rules(c, false);
        if (wanted == pdc_utf16be || wanted == pdc_utf16le) {
            c.make_owned();
            // Output in an explicit order is swapped only when that order differs from the
            // machine's.
            if (wanted != machine_utf16())
                swap16(c.buf, c.len);
            c.fmt = wanted;
        }
    }
}

int convert(conv &c, int inutf, int codepage, const pdc_encodingvector *inev,
            const pdc_refsettings *refs, const char *instring, int inlen, int wanted,
            const pdc_encodingvector *outev) {
    const int flags = c.flags;
    c.trace("\t\tinput textformat for string conversion: %s\n", pdc_get_textformat_name(inutf));

    // Null or empty input gets an own buffer of length zero with its zero bytes, so a success
    // never returns a null string.
    if (!instring || inlen <= 0) {
        c.replace(c.fresh(0), 0);
    } else {
        c.buf = const_cast<char *>(instring); // never written while not owned
        c.len = inlen;
        // New or temporary allocation asks for an own copy at once, and backslash substitution
        // needs one because it edits in place.
        if (flags & (PDC_CONV_NEWALLOC | PDC_CONV_TMPALLOC | PDC_CONV_BSSEQU))
            c.make_owned();
    }

    int fmt = inutf;
    if (const int err = decode_wide_input(c, codepage, inev, fmt))
        return err;
    fmt = detect_format(c, fmt, inev);
    c.fmt = fmt;
    c.trace("\t\tdetermined textformat: %s\n", pdc_get_textformat_name(fmt));
    // Analysis returns here, before the final copy, so the text may still be the caller's buffer.
    if (flags & PDC_CONV_ANALYZE)
        return 0;

    const bool is16 = fmt == pdc_utf16 || fmt == pdc_utf16be || fmt == pdc_utf16le;
    // UTF-32 whose length is not divisible by four reports the same error as odd-length UTF-16.
    if ((is16 && c.len % 2) || (fmt == pdc_utf32 && c.len % 4))
        return set_error(c, PDC_E_CONV_UTF16_ODD);
    // Explicit-order UTF-16 is turned into machine order unless that same order is wanted and no
    // processing is asked for.
    if ((fmt == pdc_utf16be || fmt == pdc_utf16le) &&
        (fmt != wanted ||
         (flags & (PDC_CONV_TRYBYTES | PDC_CONV_HTMLCHAR | PDC_CONV_BSSEQU | PDC_CONV_ESCSEQU))))
        fmt = to_machine_utf16(c, fmt);

    if (flags & PDC_CONV_BSSEQU) {
        if (const int err = substitute_backslashes(c, fmt))
            return err;
    }
    if (const int err = substitute_references(c, fmt, wanted, inev, refs, outev))
        return err;

    const int target = target_format(wanted, fmt);
    // A byte target is reached by reduce_utf16 below, not by utf_convert.
    if (fmt != target && target != pdc_bytes) {
        if (fmt == pdc_utf16be || fmt == pdc_utf16le)
            fmt = to_machine_utf16(c, fmt);
        if (fmt != target) {
            c.trace("\t\tUTF conversion\n");
            if (const int err = utf_convert(c, target))
                return err;
            fmt = c.fmt;
        }
    }

    // Machine UTF-16 is tried as bytes when bytes were asked for or PDC_CONV_TRYBYTES is set; if
    // some unit has no byte code, the text stays UTF-16.
    if (fmt == pdc_utf16 && (wanted == pdc_bytes || (flags & PDC_CONV_TRYBYTES))) {
        if (const int err = reduce_utf16(c, wanted, outev))
            return err;
        fmt = c.fmt;
    }
    finish_output(c, fmt, wanted);
    // The result is an own buffer, copied from the caller's text when no step replaced it.
    c.make_owned();
    c.trace("\t\ttextformat of converted string: %s\n", pdc_get_textformat_name(c.fmt));
    return 0;
}

} // namespace

int pdc_convert_textstring(pdc_core *pdc, pdc_text_format inutf, int codepage,
                           const pdc_encodingvector *inev, const pdc_refsettings *refs,
                           const char *instring, int inlen, pdc_text_format *oututf,
                           const pdc_encodingvector *outev, char **outstring, int *outlen,
                           int flags, bool verbose) {
    // The remaining members start at their defaults: no buffer, not owned, and no pending buffers.
    conv c{pdc, flags};
    *outstring = nullptr;
    *outlen = 0;
    int err = 0;
    // An exception raised inside, for example by an allocation, lands in PDC_CATCH, where own and
    // pending buffers are released before it is passed on with pdc_reraise.
    PDC_TRY(pdc) {
        err = convert(c, inutf, codepage, inev, refs, instring, inlen, *oututf, outev);
    }
    PDC_CATCH(pdc) {
        c.release_all();
        pdc_reraise(pdc);
        return pdc_last_errnum(pdc);
    }
    // A returned error frees every own buffer; the recorded message is raised only when verbose.
    if (err) {
        c.release_all();
        if (verbose)
            pdc_reraise(pdc);
        return err;
    }
    *oututf = static_cast<pdc_text_format>(c.fmt);
    *outstring = c.buf;
    *outlen = c.len;
    return 0;
}
