// Text formats and the conversion of text strings between 8-bit encodings,
// code pages, UTF-8, UTF-16 and UTF-32.
#ifndef PC_UNICODE_H
#define PC_UNICODE_H

#include "pc_core.h"
#include "pc_encoding.h"
#include "pc_utf8.h"

#include <cstddef>
#include <cstdint>

enum pdc_text_format {
    pdc_auto = 1,
    pdc_auto2 = 2,
    pdc_bytes = 3,
    pdc_bytes2 = 4,
    pdc_utf8 = 5,
    pdc_utf16 = 7, // machine order
    pdc_utf16be = 8,
    pdc_utf16le = 9,
    pdc_utf32 = 10, // machine order, internal only
};

// Keyword of a format ("auto" .. "utf16le"; "utf32" for the internal one).
const char *pdc_get_textformat_name(int format);
// Format of a keyword, or 0.
int pdc_get_textformat(const char *keyword);

// Flags of pdc_convert_textstring.
constexpr int PDC_CONV_FORCEUTF16 = 0x1; // auto text without mark is UTF-16
constexpr int PDC_CONV_TRY7BYTES = 0x2;  // pure ASCII UTF-8 result becomes bytes
constexpr int PDC_CONV_TRYBYTES = 0x4;   // UTF-16 result reduced to the output encoding
constexpr int PDC_CONV_WITHBOM = 0x8;
constexpr int PDC_CONV_NOBOM = 0x10;
constexpr int PDC_CONV_AUTOBOM = 0x20; // mark exactly when the input had one
constexpr int PDC_CONV_ANALYZE = 0x40; // determine the format only
constexpr int PDC_CONV_TMPALLOC = 0x80;
constexpr int PDC_CONV_HTMLCHAR = 0x100;  // character references
constexpr int PDC_CONV_NEWALLOC = 0x200;  // never change the caller's buffer
constexpr int PDC_CONV_INFLATE = 0x400;   // invalid UTF-8 read one byte per character
constexpr int PDC_CONV_ESCSEQU = 0x800;   // drop ESC..ESC runs in UTF-16
constexpr int PDC_CONV_BSSEQU = 0x1000;   // backslash escapes
constexpr int PDC_CONV_ENCERROR = 0x4000; // strict encoding
constexpr int PDC_CONV_LOGGING = 0x10000;
constexpr int PDC_CONV_ISUTF8 = 0x20000; // names: already UTF-8

// What happens with character references that cannot be resolved.
enum pdc_charref_mode { pdc_charref_report = 0, pdc_charref_keep = 1 };

// Reference settings of a conversion; null means "report" without a font.
struct pdc_refsettings {
    const void *glyphtab; // glyph names of a font (font subsystem); null here
    int font;             // font handle, -1 for none
    pdc_charref_mode mode;
};

// Converts text of format inutf (code page cp >= 1 for host text, input
// encoding inev or null) into *oututf (wanted on entry, produced on return).
// The result is owned by the caller (temporary memory with PDC_CONV_TMPALLOC;
// with PDC_CONV_ANALYZE it may be the input itself) and ends with two zero
// bytes (four for UTF-32); *outlen excludes them. Returns 0 or the error
// number; the message is set, and raised when verbose.
int pdc_convert_textstring(pdc_core *pdc, pdc_text_format inutf, int codepage,
                           const pdc_encodingvector *inev, const pdc_refsettings *refs,
                           const char *instring, int inlen, pdc_text_format *oututf,
                           const pdc_encodingvector *outev, char **outstring, int *outlen,
                           int flags, bool verbose);

// PDF text string: PDFDocEncoding bytes when every character has a code there,
// else UTF-16BE with mark FE FF. htenc is the hypertext encoding (an encoding
// number; pdc_unicode for none) and htcodepage its code page (0 for none).
// Extra flags such as PDC_CONV_TMPALLOC are added to the conversion's own.
int pdc_convert_pdftextstring(pdc_core *pdc, const char *text, int len, pdc_text_format htformat,
                              pdc_encoding htenc, int htcodepage, char **outstring, int *outlen,
                              int extraflags, bool verbose);

// Converts host bytes (or UTF-8 with PDC_CONV_ISUTF8) into a UTF-8 name: plain
// ASCII stays plain, others carry a mark with PDC_CONV_WITHBOM. enc is the
// encoding of the bytes; PDC_ENC_DEFAULT means the host code page. Returns an
// owned copy, or null with the message set when verbose is false.
char *pdc_name_to_utf8(pdc_core *pdc, const char *name, int len, pdc_encoding enc, int codepage,
                       int flags, bool verbose = true);

// UTF-8 to host bytes (of the encoding that "LANG" names when honorlang is
// set); null when the text cannot be represented. The result is owned.
char *pdc_utf8_to_hostbytes(pdc_core *pdc, bool honorlang, const char *text);

// Conversions behind the API functions; results are owned by the caller.
// len 0 means measured (up to the zero unit). format is "utf16", "utf16be" or
// "utf16le" (null or "" = "utf16"). Errors raise (PDC_E_PAR_EMPTY, PDC_E_PAR_STRING, 15xx).
char *pdc_utf16_to_utf8(pdc_core *pdc, const char *utf16string, int len, int flags, int *size);
char *pdc_utf8_to_utf16(pdc_core *pdc, const char *utf8string, const char *format, int flags,
                        int *size);
char *pdc_utf32_to_utf16(pdc_core *pdc, const char *utf32string, int len, const char *format,
                         int flags, int *size);

// Code point at units[*i] (advancing *i); -1 and PDC_E_CONV_SURROGATE for an unpaired surrogate.
int pdc_char16_to_char32(pdc_core *pdc, const uint16_t *units, int *i, int len, bool verbose);
// Units of a code point into out[2]; returns their number, or 0 and PDC_E_CONV_UTF32_CHAR.
int pdc_char32_to_char16(pdc_core *pdc, int uv, uint16_t *out, bool verbose);

#endif
