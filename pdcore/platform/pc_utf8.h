// UTF-8 as the library takes it, checked alike by the library and the tool.
#ifndef PC_UTF8_H
#define PC_UTF8_H

#include <cstddef>

// Strict UTF-8 check (no overlongs, no surrogates, nothing above U+10FFFF).
bool pdc_is_valid_utf8(const unsigned char *s, size_t len);

#endif
