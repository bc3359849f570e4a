// The encoding stack: predefined and loaded 8-bit encodings, glyph names.
#ifndef PC_ENCODING_H
#define PC_ENCODING_H

#include "pc_core.h"

// Encoding numbers: negative ones are pseudo encodings without a table.
enum pdc_encoding {
    pdc_invalidenc = -5, // none given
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

// Name of the encoding for the default ("host") in conversions.
constexpr pdc_encoding PDC_ENC_DEFAULT = pdc_invalidenc;

void pdc_delete_encodingstack(pdc_core *pdc);
void pdc_delete_pglyphtab(pdc_core *pdc);

#endif
