// Fonts, as far as documents that show no text need them: a standard font is
// loaded by name, selected into the text state, and, never having been used
// on a page, leaves only a free object number behind.
#ifndef P_FONT_H
#define P_FONT_H

#include "p_intern.h"

struct pdf_font {
    char *name;       // owned
    int encoding;     // pdc_encoding number
    int obj_id;       // handed out at load time
    int used_on_page; // text was shown with it (never, without a text engine)
};

void pdf_init_fonts(PDF *p);
// Document end: fonts used on a page would be written here; the object
// numbers of the others are freed.
void pdf_write_fonts(PDF *p);
void pdf_cleanup_fonts(PDF *p);

int pdf__load_font(PDF *p, const char *fontname, const char *encoding, const char *optlist);
void pdf__setfont(PDF *p, int font, double fontsize);
const pdf_font *pdf_get_font(PDF *p, int font);

#endif
