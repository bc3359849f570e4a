// The library's own formatter: printf-style directives plus "%T" (a text
// rendered printable for traces) and, in PDF mode, "%f"/"%g" written in the
// PDF number form.
#ifndef PC_PRINTF_H
#define PC_PRINTF_H

#include "pc_core.h"

#include <cstdarg>
#include <cstdio>

// Writes to buf (zero-terminated) or to fp; returns the number of bytes produced.
// The caller sizes buf; the formatter does not bound it.
int pdc_vxprintf(pdc_core *pdc, bool pdfconf, char *buf, FILE *fp, const char *fmt, va_list args);
int pdc_sprintf(pdc_core *pdc, bool pdfconf, char *buf, const char *fmt, ...);
int pdc_fprintf(pdc_core *pdc, bool pdfconf, FILE *fp, const char *fmt, ...);

// Writes value in the PDF number form with `digits` decimals: "0" near zero,
// no exponent, trailing zeros dropped. Raises PDC_E_INT_FLOAT_BAD (not finite) or
// PDC_E_INT_FLOAT_TOOLARGE (above 2147483647). buf needs at least 32 bytes. Returns the length.
int pdc_format_pdfnumber(pdc_core *pdc, char *buf, double value, int digits);

// Rendering modes of pdc_strprint.
enum pdc_strform {
    strform_readable = 0,
    strform_readable0 = 1,
    strform_octal = 2,
    strform_hex = 3,
    strform_java = 4
};

// Printable rendering of a text for traces, in temporary memory.
// len 0 means up to the zero byte; limit 0 means no limit.
const char *pdc_strprint(pdc_core *pdc, const char *str, int len, int limit, pdc_strform mode);

#endif
