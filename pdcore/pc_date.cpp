/*
 * Formats a local time as a PDF date string with its offset from UTC, writing into a caller's
 * buffer of PDC_DATE_SIZE bytes.
 */
#include "pc_date.h"

#include <cstdio>
#include <cstdlib>

char *pdc_pdf_date_at(char *buf, std::time_t t) {
    pdc_tm tm;
    pdc_get_localtime(&tm, t);
    const long offset = pdc_get_utc_offset(t); // minutes, daylight saving included
    char tmp[128];                             // room for any field values
    // A zero offset ends in Z; otherwise a sign, hours and minutes follow with apostrophes, so an
    // offset of -330 minutes gives "-05'30'".
    if (offset == 0) {
        std::snprintf(tmp, sizeof tmp, "D:%04d%02d%02d%02d%02d%02dZ", tm.year, tm.month, tm.mday,
                      tm.hour, tm.minute, tm.second);
    } else {
        const long a = std::labs(offset);
        std::snprintf(tmp, sizeof tmp, "D:%04d%02d%02d%02d%02d%02d%c%02ld'%02ld'", tm.year,
                      tm.month, tm.mday, tm.hour, tm.minute, tm.second, offset > 0 ? '+' : '-',
                      a / 60, a % 60);
    }
    // tmp is large enough that snprintf never cuts a field; the copy to buf keeps at most 31
    // characters and its terminator.
    std::snprintf(buf, PDC_DATE_SIZE, "%.*s", PDC_DATE_SIZE - 1, tmp);
    return buf;
}

char *pdc_pdf_date(char *buf) {
    return pdc_pdf_date_at(buf, pdc_time_now());
}

void pdc_local_time(pdc_tm *tm) {
    pdc_get_localtime(tm, pdc_time_now());
}
