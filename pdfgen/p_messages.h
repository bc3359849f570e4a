// Message tables of the document generator (2000 to 3999) and of the font
// engine (7000 to 7999), registered by PDF_new after the core's own table.
#ifndef P_MESSAGES_H
#define P_MESSAGES_H

#include "pc_core.h"

// Names of the generator's and the font engine's message numbers.
enum pdf_errnum {
#define PDF_MSG(name, nparms, num, text) name = num,
#include "p_msgtab.def"
#include "p_msgtab_font.def"
#undef PDF_MSG
};

extern const pdc_error_info pdf_messages[];
extern const int pdf_message_count;

extern const pdc_error_info pdf_font_messages[];
extern const int pdf_font_message_count;

#endif
