/*
 * Converts code-page text to UTF-16 and builds 256-entry UTF-16 tables for single-byte character
 * sets. On Windows it uses the Win32 code-page API, and elsewhere it uses iconv. Code page 65001
 * is handled on both by the strict UTF-8 decoder at the end of the file. Output buffers must hold
 * len UTF-16 units. Every converter here is given that much room, and UTF-8 never produces more
 * units than input bytes.
 */
#include "pc_codepage.h"

#include "pc_unicode.h"

#include <cerrno>
#include <cstdio>

// Strict UTF-8, the host code page of POSIX systems.
static pdc_cp_result utf8_to_utf16(const unsigned char *in, size_t len, uint16_t *out,
                                   size_t *nout);

#ifdef _WIN32

#include <cstring>
#include <windows.h>

namespace {

// "CP1250" and "ISO-8859-2" as Windows code page numbers; 0 when unknown.
unsigned codepage_number(const char *charset) {
    // sscanf stops at the first non-digit, so "CP1250" gives 1250. A name with no digits after
    // "CP" gives 0.
    unsigned n = 0;
    if (std::strncmp(charset, "CP", 2) == 0 && std::sscanf(charset + 2, "%u", &n) == 1)
        return n;
    // ISO 8859 parts 1 to 16 map onto Windows code pages 28591 to 28606. For example, "ISO-8859-2"
    // gives 28592.
    if (std::strncmp(charset, "ISO-8859-", 9) == 0 && std::sscanf(charset + 9, "%u", &n) == 1 &&
        n >= 1 && n <= 16)
        return 28590 + n;
    return 0;
}

} // namespace

bool pdc_charset_table(const char *charset, uint16_t table[256]) {
    const unsigned cp = codepage_number(charset);
    CPINFO info;
    // A code page whose characters can take more than one byte is refused, because the table holds
    // one code per byte.
    if (cp == 0 || !IsValidCodePage(cp) || !GetCPInfo(cp, &info) || info.MaxCharSize != 1)
        return false;
    int mapped = 0;
    for (int b = 0; b < 256; ++b) {
        const char byte = static_cast<char>(b);
        wchar_t wc = 0;
        // Each byte is converted on its own. Bytes the code page rejects get 0 in the table.
        if (MultiByteToWideChar(cp, MB_ERR_INVALID_CHARS, &byte, 1, &wc, 1) == 1) {
            table[b] = static_cast<uint16_t>(wc);
            ++mapped;
        } else {
            table[b] = 0;
        }
    }
    // A set where fewer than half the byte values map counts as unusable, and false is returned.
    return mapped >= 128;
}

pdc_cp_result pdc_codepage_to_utf16(int cp, const unsigned char *in, size_t len, uint16_t *out,
                                    size_t *nout) {
    *nout = 0;
    if (cp == 65001)
        return utf8_to_utf16(in, len, out, nout);
    // Empty input succeeds before cp is checked, so even an unknown code page gives pdc_cp_ok with
    // *nout = 0.
    if (len == 0)
        return pdc_cp_ok;
    if (cp <= 0 || !IsValidCodePage(static_cast<UINT>(cp)))
        return pdc_cp_unsupported;
    // The output capacity passed is len units. A conversion that needs more fails and is reported
    // as pdc_cp_invalid.
    const int n = MultiByteToWideChar(static_cast<UINT>(cp), MB_ERR_INVALID_CHARS,
                                      reinterpret_cast<const char *>(in), static_cast<int>(len),
                                      reinterpret_cast<wchar_t *>(out), static_cast<int>(len));
    if (n <= 0)
        return pdc_cp_invalid;
    *nout = static_cast<size_t>(n);
    return pdc_cp_ok;
}

#else

#include <iconv.h>

namespace {

// One character through the converter; false when the byte is not a whole
// character of the set. *lead is set when the byte begins a longer sequence.
bool convert_one(iconv_t cd, unsigned char byte, uint32_t *cp, bool *lead) {
    char in[1] = {static_cast<char>(byte)};
    uint32_t outbuf[4];
    char *ip = in;
    char *op = reinterpret_cast<char *>(outbuf);
    size_t il = 1, ol = sizeof outbuf;
    // The null call resets any shift state left from the previous byte, so each byte is converted
    // from the initial state.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    errno = 0;
    // EINVAL from iconv means an incomplete sequence. That marks the byte as the start of a
    // longer, multi-byte character.
    if (iconv(cd, &ip, &il, &op, &ol) == static_cast<size_t>(-1) || il != 0) {
        *lead = errno == EINVAL;
        return false;
    }
    // Anything other than exactly one 32-bit unit, such as zero units or two, is treated as not
    // mapping to a single character.
    if (sizeof outbuf - ol != 4)
        return false;
    *cp = outbuf[0];
    return true;
}

} // namespace

bool pdc_charset_table(const char *charset, uint16_t table[256]) {
    // UTF-32LE output lets convert_one read each character as one 32-bit value.
    iconv_t cd = iconv_open("UTF-32LE", charset);
    if (cd == reinterpret_cast<iconv_t>(-1))
        return false;
    bool single = true;
    int mapped = 0;
    for (int b = 0; b < 256; ++b) {
        uint32_t cp = 0;
        bool lead = false;
        if (convert_one(cd, static_cast<unsigned char>(b), &cp, &lead)) {
            // A byte that maps above the BMP cannot fit in a 16-bit table, so the whole set is
            // rejected.
            if (cp > 0xFFFF) {
                single = false;
                break;
            }
            table[b] = static_cast<uint16_t>(cp);
            ++mapped;
        } else if (lead) {
            single = false; // a multi-byte set
            break;
        } else {
            table[b] = 0;
        }
    }
    iconv_close(cd);
    // a multi-byte set leaves most lead bytes incomplete
    return single && mapped >= 128;
}

pdc_cp_result pdc_codepage_to_utf16(int cp, const unsigned char *in, size_t len, uint16_t *out,
                                    size_t *nout) {
    *nout = 0;
    if (cp == 65001)
        return utf8_to_utf16(in, len, out, nout);
    char name[32];
    std::snprintf(name, sizeof name, "CP%d", cp);
    // UTF-16LE is named explicitly so that iconv writes no byte-order mark and the byte order is
    // fixed for the fix-up loop below.
    iconv_t cd = iconv_open("UTF-16LE", name);
    if (cd == reinterpret_cast<iconv_t>(-1))
        return pdc_cp_unsupported;
    char *ip = reinterpret_cast<char *>(const_cast<unsigned char *>(in));
    char *op = reinterpret_cast<char *>(out);
    // The output room is len * 2 bytes, which is len UTF-16 units, the same capacity as on
    // Windows.
    size_t il = len, ol = len * 2;
    const size_t r = iconv(cd, &ip, &il, &op, &ol);
    iconv_close(cd);
    // A conversion error, or input left over because the output ran out of room, gives
    // pdc_cp_invalid. No partial output is reported.
    if (r == static_cast<size_t>(-1) || il != 0)
        return pdc_cp_invalid;
    // The bytes written, halved, give the count of UTF-16 units.
    const size_t n = (len * 2 - ol) / 2;
    const unsigned char *b = reinterpret_cast<const unsigned char *>(out);
    // Each out[i] covers exactly bytes 2i and 2i+1, which are both read before the write, so
    // converting in place is correct. For example, bytes E9 00 become 0x00E9 on any host.
    for (size_t i = 0; i < n; ++i) // little-endian bytes into machine units
        out[i] = static_cast<uint16_t>(b[2 * i] | (b[2 * i + 1] << 8));
    *nout = n;
    return pdc_cp_ok;
}

#endif

// The input is validated first, so the loop can trust each lead byte's length and read
// continuation bytes without checking the end.
static pdc_cp_result utf8_to_utf16(const unsigned char *in, size_t len, uint16_t *out,
                                   size_t *nout) {
    if (!pdc_is_valid_utf8(in, len))
        return pdc_cp_invalid;
    size_t n = 0;
    for (size_t i = 0; i < len;) {
        uint32_t c = in[i];
        // The count of continuation bytes comes from the lead byte. For example, 0xC3 gives 1 and
        // 0xF0 gives 3.
        int extra = c < 0x80 ? 0 : c < 0xE0 ? 1 : c < 0xF0 ? 2 : 3;
        // The mask keeps the payload bits of the lead byte: 0x1F, 0x0F or 0x07 for 1, 2 or 3 extra
        // bytes. For example, C3 A9 gives 0x03, then (0x03 << 6) | 0x29 = 0xE9.
        if (extra)
            c &= 0x3Fu >> extra;
        for (int k = 1; k <= extra; ++k)
            c = (c << 6) | (in[i + static_cast<size_t>(k)] & 0x3Fu);
        i += static_cast<size_t>(extra) + 1;
        // Code points above the BMP become surrogate pairs. For example, U+1F600 minus 0x10000 is
        // 0xF600, which gives 0xD83D and 0xDE00, so 4 input bytes produce 2 units.
        if (c >= 0x10000) {
            c -= 0x10000;
            out[n++] = static_cast<uint16_t>(0xD800 + (c >> 10));
            out[n++] = static_cast<uint16_t>(0xDC00 + (c & 0x3FF));
        } else {
            out[n++] = static_cast<uint16_t>(c);
        }
    }
    *nout = n;
    return pdc_cp_ok;
}
