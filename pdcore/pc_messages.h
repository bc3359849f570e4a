// Numbered message tables and their composition (internal to the core).
#ifndef PC_MESSAGES_H
#define PC_MESSAGES_H

#include "pc_core.h"

#include <cstddef>

// The core's own table, numbers 1000 to 1999.
extern const pdc_error_info pdc_core_messages[];
extern const int pdc_core_message_count;

// Composes the message for errnum into the message buffer behind a stored
// prefix, which is freed when popmsg is set (a raise). Never overflows: the
// text is cut at the buffer size.
void pdc_compose_message(pdc_core *pdc, int errnum, const char *parm1, const char *parm2,
                         const char *parm3, const char *parm4, bool popmsg);

// Number of slots of the recovery stack (starts at 10, doubles when full).
int pdc_recovery_capacity(pdc_core *pdc);

// Compile-time checks shared by every message table, the same rules as the
// checks of pdc_add_message_table: numbers strictly increasing, "$" followed
// only by "$" or a digit from 1 to the entry's parameter count.
constexpr bool pdc_template_ok(const pdc_error_info &e) {
    for (const char *s = e.errmsg; *s; ++s) {
        if (*s != '$')
            continue;
        const char c = s[1];
        if (c >= '0' && c <= '9') {
            if (c - '0' < 1 || c - '0' > e.nparms)
                return false;
            ++s;
        } else if (c == '$') {
            ++s;
        } else {
            return false;
        }
    }
    return true;
}

template <size_t N> constexpr bool pdc_message_table_ok(const pdc_error_info (&t)[N]) {
    for (size_t i = 0; i < N; ++i) {
        if (t[i].nparms < 0 || t[i].nparms > 4 || !pdc_template_ok(t[i]))
            return false;
        if (i > 0 && t[i].errnum <= t[i - 1].errnum)
            return false;
    }
    return true;
}

#endif
