// Dates in the PDF form "D:YYYYMMDDHHmmSS" with the offset from UTC.
#ifndef PC_DATE_H
#define PC_DATE_H

#include "pc_platform.h"

#include <ctime>

constexpr int PDC_DATE_SIZE = 32; // buffer size of pdc_pdf_date

// The current local time as a PDF date; returns buf.
char *pdc_pdf_date(char *buf);
// The same for a given time (tests, reproducible runs).
char *pdc_pdf_date_at(char *buf, std::time_t t);
// The current local time.
void pdc_local_time(pdc_tm *tm);

#endif
