// The core's message table, built from the list that also names its numbers.
#include "pc_messages.h"

constexpr pdc_error_info pdc_core_messages[] = {
#define PDC_MSG(name, nparms, num, text) {nparms, name, text, nullptr},
#include "pc_msgtab_core.def"
#undef PDC_MSG
};
static_assert(pdc_message_table_ok(pdc_core_messages));

const int pdc_core_message_count = sizeof pdc_core_messages / sizeof pdc_core_messages[0];
