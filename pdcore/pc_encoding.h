// The encoding stack: predefined and loaded 8-bit encodings, glyph names.
#ifndef PC_ENCODING_H
#define PC_ENCODING_H

#include "pc_core.h"

#include <cstdint>

// Encoding numbers: negative ones are pseudo encodings without a table.
enum pdc_encoding {
    pdc_invalidenc = -5, // none given, or not found
    pdc_glyphid = -4,
    pdc_unicode = -3,
    pdc_builtin = -2,
    pdc_cid = -1,
    pdc_winansi = 0,
    pdc_macroman = 1,
    pdc_macroman_apple = 2,
    pdc_ebcdic = 3,
    pdc_ebcdic_37 = 4,
    pdc_ebcdic_winansi = 5,
    pdc_pdfdoc = 6,
    pdc_stdenc = 7,
    pdc_macexpert = 8,
    pdc_firstvarenc = 9, // first encoding loaded later
};

// The default in conversions: the host code page.
constexpr pdc_encoding PDC_ENC_DEFAULT = pdc_invalidenc;

// Flags of an encoding record.
constexpr unsigned PDC_ENC_PREDEFINED = 0x1;
constexpr unsigned PDC_ENC_CODEPAGE = 0x2; // loaded from a system code page

// One 8-bit encoding. Owned by the encoding stack.
struct pdc_encodingvector {
    char *apiname;          // name as given ("winansi", "cp1250", "iso8859-2")
    uint16_t codes[256];    // Unicode values; 0 = code not mapped
    const char *chars[256]; // glyph names; ".notdef" for unmapped codes
    char *uninames;         // storage of the "uniXXXX" names, 8 bytes per code
    unsigned flags;
};

// Finds an encoding by name (predefined, pseudo, "host", loaded, or a code
// page "cpNNNN" / "iso8859-N" loaded now). "auto" is the host code page: for
// this build "unicode" with *codepage = 65001. Unknown: PDC_E_ENC_NOTFOUND, raised when
// verbose, else pdc_invalidenc with the message set.
pdc_encoding pdc_get_encoding(pdc_core *pdc, const char *name, int *codepage, bool verbose);
// Lookup without loading; pdc_invalidenc when absent.
pdc_encoding pdc_find_encoding(pdc_core *pdc, const char *name);
// Name of an encoding number ("unicode", "winansi", loaded names); "" when unknown.
const char *pdc_get_encoding_name(pdc_core *pdc, pdc_encoding enc);
// Record of an 8-bit encoding; null for pseudo encodings and unknown numbers.
pdc_encodingvector *pdc_get_encoding_vector(pdc_core *pdc, pdc_encoding enc);
// Code of a Unicode value in the encoding, or -1.
int pdc_get_encoding_bytecode(const pdc_encodingvector *ev, int uv);
// Number of encodings on the stack (predefined included).
int pdc_get_number_of_encodings(pdc_core *pdc);

// Name of the system code page for "auto": "unicode", "macroman", "ebcdic",
// "iso8859-N" or "cpNNNN".
const char *pdc_codepage_encoding_name(int codepage, char *buf, size_t size);

void pdc_delete_encodingstack(pdc_core *pdc);
void pdc_delete_pglyphtab(pdc_core *pdc);

#endif
