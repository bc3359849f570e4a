/*
 * Keeps the numbered message tables, one slot per thousand numbers, and turns an error number plus
 * up to four text parameters into message text. pdc_add_message_table registers a table and
 * find_message looks a number up in its slot. compose fills a template into a buffer, behind the
 * optional prefix left by pdc_push_errmsg. pdc_set_message and pdc_emit_warning write into the
 * shared buffer errbuf; the warning path restores that buffer afterwards. pdc_fmt_arg supplies
 * formatted parameters from four rotating buffers, and the number checks at the end raise errors
 * for values outside a range.
 */
#include "pc_messages.h"

#include "pc_corepriv.h"
#include "pc_logg.h"

#include <cmath>
#include <cstdio>
#include <cstring>

// ---------------------------------------------------------------------------
// tables

// Reports every bad "$" of one template; the table is registered anyway.
static void check_template(pdc_core *pdc, const pdc_error_info *e) {
    // Accepts only "$1" up to "$n", where n is the entry's nparms, and "$$"; a "$" before any
    // other character, or at the very end, is reported.
    for (const char *s = e->errmsg; *s; ++s) {
        if (*s != '$')
            continue;
        const char c = s[1];
        if (c >= '0' && c <= '9') {
            // "$0" and digits above nparms are reported: with nparms 2, "$3" is illegal.
            if (c - '0' < 1 || c - '0' > e->nparms)
                pdc_report_internal(pdc, "illegal parameter '$%d' in error message %d", c - '0',
                                    e->errnum);
            ++s;
        } else if (c == '$') {
            ++s;
        } else {
            pdc_report_internal(pdc, "illegal '$' in error message %d", e->errnum);
        }
    }
}

void pdc_add_message_table(pdc_core *pdc, int firstnum, const pdc_error_info *entries, int count) {
    pdc_core_priv *pr = pdc->pr;
    // Only multiples of 1000 from 1000 to 9000 are accepted: 2000 goes to slot 1 and 9000 to slot
    // 8.
    if (firstnum % 1000 != 0 || firstnum < 1000 || firstnum > 9000) {
        pdc_report_internal(pdc, "tried to register unknown error table %d", firstnum);
        return;
    }
    int slot = firstnum / 1000 - 1;
    // A slot that already holds a table keeps it, so a second registration for the same thousand
    // is ignored.
    if (pr->err_tables[slot].ei)
        return;
    // The slot first gets the whole rest of the table; the loop trims n_entries once the entries
    // move into a higher thousand.
    pr->err_tables[slot] = {entries, count};
    if (count <= 0)
        return;

    // one table may cover several thousands: split it over their slots
    int slot_start = 0;
    check_template(pdc, &entries[0]);
    // Example: a table at 2000 with entries 2000, 2010 and 3005. At i = 2, n = 2 > slot 1, so slot
    // 1 keeps 2 entries and slot 2 starts at 3005 with count - 2 entries.
    for (int i = 1; i < count; ++i) {
        check_template(pdc, &entries[i]);
        if (entries[i].errnum <= entries[i - 1].errnum)
            pdc_report_internal(pdc, "duplicate or misplaced error number %d", entries[i].errnum);
        const int n = entries[i].errnum / 1000 - 1;
        if (n > slot) {
            pr->err_tables[slot].n_entries = i - slot_start;
            // Reporting ends the split, and the slots set so far stay registered.
            if (n >= PDC_N_MSG_TABLES) {
                pdc_report_internal(pdc, "invalid error number %d", entries[i].errnum);
                return;
            }
            slot = n;
            slot_start = i;
            pr->err_tables[slot] = {&entries[i], count - i};
        }
    }
}

static const pdc_error_info *find_message(pdc_core *pdc, int errnum) {
    pdc_core_priv *pr = pdc->pr;
    // Numbers outside 1000..9999, and numbers absent from their slot, fall through to the internal
    // report; the search within a slot is linear.
    if (errnum >= 1000 && errnum < 10000) {
        const pdc_msg_slot &t = pr->err_tables[errnum / 1000 - 1];
        for (int i = 0; t.ei && i < t.n_entries; ++i)
            if (t.ei[i].errnum == errnum)
                return &t.ei[i];
    }
    // The report replaces the message buffer with its own text; if the handler returns, callers
    // get nullptr.
    pdc_report_internal(pdc, "Internal error: unknown error number %d", errnum);
    return nullptr;
}

// ---------------------------------------------------------------------------
// composition

// Writes prefix and template with its parameters into out (cap bytes, cap > 0),
// cutting the text at cap - 1 bytes. Parameters may point anywhere, even into
// the message buffer, since out is never one of them.
static void compose(const pdc_error_info *e, const char *prefix, const char *const parms[4],
                    char *out, size_t cap) {
    size_t n = 0;
    // One byte is kept for the terminator. With cap 5, prefix "ab" and template "cdef", the result
    // is "abcd".
    const size_t last = cap - 1;
    auto put = [&](const char *s) {
        while (*s && n < last)
            out[n++] = *s++;
    };
    if (prefix)
        put(prefix);
    // A translated template in ce_msg, when present, is used instead of errmsg.
    for (const char *s = e->ce_msg ? e->ce_msg : e->errmsg; *s && n < last; ++s) {
        if (*s != '$') {
            out[n++] = *s;
            continue;
        }
        const char c = *++s;
        if (c == 0)
            break; // a trailing "$" stands for nothing
        // A missing parameter prints "?"; any other character after "$", including the digits 0
        // and 5 to 9, prints just that character.
        if (c >= '1' && c <= '4') {
            const char *p = parms[c - '1'];
            put(p ? p : "?");
        } else {
            out[n++] = c; // "$$" gives "$"
        }
    }
    out[n] = 0;
}

void pdc_compose_message(pdc_core *pdc, int errnum, const char *parm1, const char *parm2,
                         const char *parm3, const char *parm4, bool popmsg) {
    pdc_core_priv *pr = pdc->pr;
    const pdc_error_info *e = find_message(pdc, errnum);
    if (e) { // else the internal report is in the buffer
        const char *const parms[4] = {parm1, parm2, parm3, parm4};
        char out[PDC_ERRBUF_SIZE];
        // Composing into a local buffer before the copy lets a parameter point into errbuf, which
        // is then not overwritten while it is being read.
        compose(e, pr->premsg, parms, out, sizeof out);
        std::memcpy(pr->errbuf, out, std::strlen(out) + 1);
    }
    // With popmsg the prefix is freed even when the number was unknown.
    if (popmsg) // a prefix applies to one error only
        pdc_drop_errmsg(pdc);
}

void pdc_set_message(pdc_core *pdc, int errnum, const char *parm1, const char *parm2,
                     const char *parm3, const char *parm4) {
    pdc_core_priv *pr = pdc->pr;
    pdc_compose_message(pdc, errnum, parm1, parm2, parm3, parm4, false);
    pr->errnum = errnum;
    pdc_logg_cond(pdc, 2, trc_warning, "[Reason for error message %d: \"%s\"]\n", errnum,
                  pr->errbuf);
}

void pdc_emit_warning(pdc_core *pdc, int errnum, const char *parm1, const char *parm2,
                      const char *parm3, const char *parm4) {
    pdc_core_priv *pr = pdc->pr;
    char saved[PDC_ERRBUF_SIZE];
    // With errnum -1 the buffer is traced as it stands; the restore afterwards keeps the last
    // error's text for the client.
    std::memcpy(saved, pr->errbuf, std::strlen(pr->errbuf) + 1);
    if (errnum != -1)
        pdc_compose_message(pdc, errnum, parm1, parm2, parm3, parm4, false);
    pdc_logg_cond(pdc, 1, trc_warning, "\n[Warning message %d: \"%s\"]\n", errnum, pr->errbuf);
    std::memcpy(pr->errbuf, saved, std::strlen(saved) + 1);
}

void pdc_push_errmsg(pdc_core *pdc, int errnum, const char *parm1, const char *parm2,
                     const char *parm3, const char *parm4) {
    // Any earlier prefix is freed first, so at most one exists, and an unknown number leaves none.
    pdc_drop_errmsg(pdc);
    const pdc_error_info *e = find_message(pdc, errnum);
    if (!e)
        return;
    // composed apart: the message buffer keeps the last error for the client
    const char *const parms[4] = {parm1, parm2, parm3, parm4};
    char out[PDC_ERRBUF_SIZE];
    compose(e, nullptr, parms, out, sizeof out);
    const size_t len = std::strlen(out);
    auto *premsg =
        static_cast<char *>(pdc_alloc(pdc, static_cast<long>(len + 1), "pdc_push_errmsg"));
    if (!premsg)
        return;
    std::memcpy(premsg, out, len + 1);
    pdc->pr->premsg = premsg;
}

void pdc_drop_errmsg(pdc_core *pdc) {
    pdc_core_priv *pr = pdc->pr;
    if (pr->premsg) {
        char *p = pr->premsg;
        // The field is cleared before the release, so it never holds a freed pointer.
        pr->premsg = nullptr;
        pdc_release(pdc, p);
    }
}

const char *pdc_fmt_arg(pdc_core *pdc, const char *fmt, ...) {
    pdc_core_priv *pr = pdc->pr;
    // Four buffers are used in turn, so a returned text stays valid only until four more calls; a
    // counter outside 0..3 restarts at 0.
    if (pr->epcount < 0 || pr->epcount > 3)
        pr->epcount = 0;
    char *buf = pr->errparms[pr->epcount++];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(buf, PDC_ERRPARM_SIZE, fmt, ap);
    va_end(ap);
    return buf;
}

void pdc_report_internal(pdc_core *pdc, const char *fmt, ...) {
    pdc_core_priv *pr = pdc->pr;
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(pr->errbuf, PDC_ERRPARM_SIZE, fmt, ap);
    va_end(ap);
    // The formatted text is handed to the client's error handler as PDC_ERROR_TYPE.
    pr->errorhandler(pr->opaque, PDC_ERROR_TYPE, pr->errbuf);
}

// ---------------------------------------------------------------------------
// number checks

void pdc_check_number(pdc_core *pdc, const char *parmname, double value, double minimum,
                      double maximum) {
    // Non-finite values are reported before the range tests, since every comparison with NaN is
    // false.
    if (!std::isfinite(value))
        pdc_raise(pdc, PDC_E_PAR_FLOAT_NAN, parmname);
    else if (value < minimum)
        pdc_raise(pdc, PDC_E_PAR_FLOAT_MIN, parmname, pdc_fmt_arg(pdc, "%f", value),
                  pdc_fmt_arg(pdc, "%f", minimum));
    else if (value > maximum)
        pdc_raise(pdc, PDC_E_PAR_FLOAT_MAX, parmname, pdc_fmt_arg(pdc, "%f", value),
                  pdc_fmt_arg(pdc, "%f", maximum));
}

void pdc_check_coord(pdc_core *pdc, const char *parmname, double value) {
    pdc_check_number(pdc, parmname, value, -1e18, 1e18);
}

void pdc_check_scale(pdc_core *pdc, const char *parmname, double value) {
    pdc_check_coord(pdc, parmname, value);
    // After the coordinate range check, a magnitude below 1e-6, such as 1e-7, counts as zero.
    if (std::fabs(value) < 1e-6)
        pdc_raise(pdc, PDC_E_PAR_FLOAT_ZERO, parmname, pdc_fmt_arg(pdc, "%f", value));
}
