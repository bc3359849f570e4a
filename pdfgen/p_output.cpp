// The generator's thin layer over the output stream.
#include "p_intern.h"

#include "pc_output.h"

#include <cstdarg>

void pdf_puts(PDF *p, const char *text) {
    pdc_write_text(p->out, text);
}

void pdf_printf(PDF *p, const char *fmt, ...) {
    va_list args;
    va_start(args, fmt);
    pdc_vwrite_format(p->out, fmt, args);
    va_end(args);
}
