// The document generator's and the font engine's message tables, built from
// the lists that also name their numbers.
#include "p_messages.h"

#include "pc_messages.h"

constexpr pdc_error_info pdf_messages[] = {
#define PDF_MSG(name, nparms, num, text) {nparms, name, text, nullptr},
#include "p_msgtab.def"
#undef PDF_MSG
};
static_assert(pdc_message_table_ok(pdf_messages));
static_assert(pdf_messages[0].errnum >= 2000 && pdf_messages[0].errnum < 3000);

const int pdf_message_count = sizeof pdf_messages / sizeof pdf_messages[0];

constexpr pdc_error_info pdf_font_messages[] = {
#define PDF_MSG(name, nparms, num, text) {nparms, name, text, nullptr},
#include "p_msgtab_font.def"
#undef PDF_MSG
};
static_assert(pdc_message_table_ok(pdf_font_messages));

const int pdf_font_message_count = sizeof pdf_font_messages / sizeof pdf_font_messages[0];
