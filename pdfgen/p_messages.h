// Message tables of the document generator (2000 to 3999) and of the font
// engine (7000 to 7999), registered by PDF_new after the core's own table.
#ifndef P_MESSAGES_H
#define P_MESSAGES_H

#include "pc_core.h"

extern const pdc_error_info pdf_messages[];
extern const int pdf_message_count;

extern const pdc_error_info pdf_font_messages[];
extern const int pdf_font_message_count;

#endif
