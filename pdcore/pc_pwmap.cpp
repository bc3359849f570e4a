// Password bytes to PDFDocEncoding. The printable ASCII characters have the
// same codes in every encoding of the password option except EBCDIC.
#include "pc_crypt.h"

int pdc_password_byte_to_pdfdoc(int encoding, int code) {
    if (encoding == pdc_pwenc_winansi || encoding == pdc_pwenc_macroman)
        return code >= 32 && code < 127 ? code : -1;
    return -1;
}
