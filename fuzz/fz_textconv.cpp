// Text conversion: every input format into every output format with the
// flags the library uses, through the encodings of 8-bit text, and the
// conversions behind the API's UTF functions.
#include "fz_common.h"
#include "fz_targets.h"

#include "pc_encoding.h"
#include "pc_unicode.h"

#include <cstring>
#include <vector>

namespace {

constexpr pdc_text_format in_formats[] = {pdc_auto, pdc_auto2, pdc_bytes,   pdc_bytes2,
                                          pdc_utf8, pdc_utf16, pdc_utf16be, pdc_utf16le};
constexpr pdc_text_format out_formats[] = {pdc_bytes, pdc_utf8, pdc_utf16, pdc_utf16be,
                                           pdc_utf16le};
constexpr const char *encodings[] = {nullptr,  "winansi",   "macroman", "pdfdoc",
                                     "ebcdic", "iso8859-2", "cp1250"};
// flags whose ownership rules the loop below follows
constexpr int flag_bits[] = {PDC_CONV_FORCEUTF16, PDC_CONV_TRY7BYTES, PDC_CONV_TRYBYTES,
                             PDC_CONV_WITHBOM,    PDC_CONV_NOBOM,     PDC_CONV_AUTOBOM,
                             PDC_CONV_HTMLCHAR,   PDC_CONV_NEWALLOC,  PDC_CONV_INFLATE,
                             PDC_CONV_ESCSEQU,    PDC_CONV_BSSEQU,    PDC_CONV_ENCERROR};

const pdc_encodingvector *vector_of(pdc_core *pdc, unsigned pick) {
    const char *name = encodings[pick % (sizeof encodings / sizeof *encodings)];
    if (!name)
        return nullptr;
    int cp = 0;
    const pdc_encoding enc = pdc_get_encoding(pdc, name, &cp, false);
    return enc == pdc_invalidenc ? nullptr : pdc_get_encoding_vector(pdc, enc);
}

void check_terminated(const char *out, int len, pdc_text_format fmt) {
    FZ_EXPECT(out && len >= 0);
    FZ_EXPECT(out[len] == 0 && out[len + 1] == 0);
    if (fmt == pdc_utf16 || fmt == pdc_utf16be || fmt == pdc_utf16le)
        FZ_EXPECT(len % 2 == 0);
}

} // namespace

int fz_textconv(const uint8_t *data, size_t size) {
    if (size < 4)
        return 0;
    const pdc_text_format infmt = in_formats[data[0] % 8];
    pdc_text_format outfmt = out_formats[data[1] % 5];
    int flags = 0;
    for (size_t i = 0; i < sizeof flag_bits / sizeof *flag_bits; ++i)
        if ((data[2] | data[3] << 8) >> i & 1)
            flags |= flag_bits[i];
    // zero units after the end: a length of 0 means "measured" to the callee
    std::vector<char> copy(size);
    std::memcpy(copy.data(), data + 4, size - 4);
    const char *text = copy.data();
    const int len = static_cast<int>(size - 4);

    pdc_core *pdc = fz_core_new();
    PDC_TRY(pdc) {
        const pdc_encodingvector *inev = vector_of(pdc, data[3] >> 4);
        const pdc_encodingvector *outev = vector_of(pdc, data[1] >> 4);
        char *out = nullptr;
        int outlen = 0;
        if (pdc_convert_textstring(pdc, infmt, 0, inev, nullptr, text, len, &outfmt, outev, &out,
                                   &outlen, flags, false) == 0) {
            check_terminated(out, outlen, outfmt);
            if (out != text)
                pdc_release(pdc, out);
        }
    }
    PDC_CATCH(pdc) {}
    PDC_TRY(pdc) {
        char *out = nullptr;
        int outlen = 0;
        if (pdc_convert_pdftextstring(pdc, text, len, infmt, pdc_unicode, 0, &out, &outlen, 0,
                                      false) == 0) {
            // PDFDocEncoding bytes, or UTF-16BE with its mark
            FZ_EXPECT(outlen < 2 || static_cast<unsigned char>(out[0]) != 0xFE ||
                      static_cast<unsigned char>(out[1]) != 0xFF || outlen % 2 == 0);
            pdc_release(pdc, out);
        }
    }
    PDC_CATCH(pdc) {}
    static const char *const orders[] = {"utf16", "utf16be", "utf16le"};
    const char *order = orders[data[0] >> 4 & 1 ? 1 : (data[0] >> 5 & 1 ? 2 : 0)];
    // a length of 0 would measure up to a zero unit; the copy's padding only
    // ends units that start at the text
    PDC_TRY(pdc) {
        int n = 0;
        if (len & ~1)
            pdc_release(pdc, pdc_utf16_to_utf8(pdc, text, len & ~1, 0, &n));
    }
    PDC_CATCH(pdc) {}
    PDC_TRY(pdc) {
        // the API's UTF-8 text ends at its first zero byte
        const size_t n8 = strnlen(text, static_cast<size_t>(len));
        char *z = static_cast<char *>(
            pdc_alloc_temp(pdc, static_cast<long>(n8) + 1, "fz_textconv", nullptr, nullptr));
        std::memcpy(z, text, n8);
        z[n8] = 0;
        int n = 0;
        pdc_release(pdc, pdc_utf8_to_utf16(pdc, z, order, 0, &n));
    }
    PDC_CATCH(pdc) {}
    PDC_TRY(pdc) {
        int n = 0;
        if (len & ~3)
            pdc_release(pdc, pdc_utf32_to_utf16(pdc, text, len & ~3, order, 0, &n));
    }
    PDC_CATCH(pdc) {}
    PDC_TRY(pdc) {
        pdc_release(pdc,
                    pdc_name_to_utf8(pdc, text, len, PDC_ENC_DEFAULT, 0, PDC_CONV_WITHBOM, false));
    }
    PDC_CATCH(pdc) {}
    pdc_sweep_temp(pdc);
    pdc_dispose_core(pdc);
    return 0;
}
