// The system's code-page services: host-encoded text to UTF-16 and the tables
// of single-byte code pages. UTF-8 (65001), the host code page of POSIX builds, is
// decoded strictly; other code pages come from the system (iconv or the Windows
// code-page functions).
#ifndef PC_CODEPAGE_H
#define PC_CODEPAGE_H

#include <cstddef>
#include <cstdint>

// Results of pdc_codepage_to_utf16.
enum pdc_cp_result { pdc_cp_ok = 0, pdc_cp_invalid = 1, pdc_cp_unsupported = 2 };

// Decodes len bytes of code page cp into UTF-16 units (machine order). out
// holds at least len units. Returns the result and the number of units.
pdc_cp_result pdc_codepage_to_utf16(int cp, const unsigned char *in, size_t len, uint16_t *out,
                                    size_t *nout);

// Fills table with the Unicode values of the 256 codes of a single-byte
// character set named as the C library knows it ("CP1250", "ISO-8859-2").
// Unmapped codes get 0. False when the set is unknown or not single-byte.
bool pdc_charset_table(const char *charset, uint16_t table[256]);

#endif
