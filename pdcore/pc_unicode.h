// Text formats and the conversion of text strings between 8-bit encodings,
// code pages, UTF-8, UTF-16 and UTF-32.
#ifndef PC_UNICODE_H
#define PC_UNICODE_H

#include "pc_core.h"
#include "pc_encoding.h"

enum pdc_text_format {
    pdc_auto = 1,
    pdc_auto2 = 2,
    pdc_bytes = 3,
    pdc_bytes2 = 4,
    pdc_utf8 = 5,
    pdc_utf16 = 7,   // machine order
    pdc_utf16be = 8,
    pdc_utf16le = 9,
    pdc_utf32 = 10,  // machine order, internal only
};

// Keyword of a format ("auto" .. "utf16le"; "utf32" for the internal one).
const char *pdc_get_textformat_name(int format);

// Flags of pdc_convert_textstring.
constexpr int PDC_CONV_FORCEUTF16 = 0x1;  // auto text without mark is UTF-16
constexpr int PDC_CONV_TRY7BYTES = 0x2;   // pure ASCII UTF-8 result becomes bytes
constexpr int PDC_CONV_TRYBYTES = 0x4;    // UTF-16 result reduced to the output encoding
constexpr int PDC_CONV_WITHBOM = 0x8;
constexpr int PDC_CONV_NOBOM = 0x10;
constexpr int PDC_CONV_AUTOBOM = 0x20;    // mark exactly when the input had one
constexpr int PDC_CONV_ANALYZE = 0x40;    // determine the format only
constexpr int PDC_CONV_TMPALLOC = 0x80;
constexpr int PDC_CONV_HTMLCHAR = 0x100;  // character references
constexpr int PDC_CONV_NEWALLOC = 0x200;  // never change the caller's buffer
constexpr int PDC_CONV_INFLATE = 0x400;   // invalid UTF-8 read one byte per character
constexpr int PDC_CONV_ESCSEQU = 0x800;   // drop ESC..ESC runs in UTF-16
constexpr int PDC_CONV_BSSEQU = 0x1000;   // backslash escapes
constexpr int PDC_CONV_ENCERROR = 0x4000; // strict encoding
constexpr int PDC_CONV_LOGGING = 0x10000;
constexpr int PDC_CONV_ISUTF8 = 0x20000;  // names: already UTF-8

// The host code page of this build (UTF-8).
constexpr int PDC_HOST_CODEPAGE = 65001;

// Converts host bytes (or UTF-8 with PDC_CONV_ISUTF8) into a UTF-8 name: plain
// ASCII stays plain with PDC_CONV_TRY7BYTES, others carry a mark with
// PDC_CONV_WITHBOM. Returns an owned copy, or null with the message set when
// verbose is false.
char *pdc_name_to_utf8(pdc_core *pdc, const char *name, int len, pdc_encoding enc, int codepage,
                       int flags, bool verbose = true);

// Strict UTF-8 check (no overlongs, no surrogates, nothing above U+10FFFF).
bool pdc_is_valid_utf8(const unsigned char *s, size_t len);

#endif
