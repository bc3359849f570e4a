/*
 * Walks the buffer one sequence at a time: a byte below 0x80 stands alone, and a multi-byte
 * sequence passes only if its lead byte, its continuation bytes and the decoded code point all
 * pass. The first failure returns false, and an empty buffer is valid.
 */
#include "pc_utf8.h"

bool pdc_is_valid_utf8(const unsigned char *s, size_t len) {
    size_t i = 0;
    while (i < len) {
        const unsigned c = s[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        int n;
        unsigned cp;
        // n counts the continuation bytes. Lead bytes 0x80..0xC1 and 0xF5..0xFF are refused here,
        // because 0xC0 and 0xC1 could only start overlong two-byte forms.
        if (c >= 0xC2 && c <= 0xDF)
            n = 1, cp = c & 0x1F;
        else if (c >= 0xE0 && c <= 0xEF)
            n = 2, cp = c & 0x0F;
        else if (c >= 0xF0 && c <= 0xF4)
            n = 3, cp = c & 0x07;
        else
            return false;
        // The sequence must end inside the buffer. E.g. len 3 with a three-byte lead at index 1
        // gives 1 + 2 >= 3, so it is rejected.
        if (i + static_cast<size_t>(n) >= len)
            return false;
        for (int k = 1; k <= n; ++k) {
            const unsigned t = s[i + static_cast<size_t>(k)];
            if ((t & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (t & 0x3F);
        }
        // Rejects overlong three- and four-byte forms, values past U+10FFFF (possible after lead
        // 0xF4) and surrogates. E.g. E0 80 80 decodes to 0, which is below 0x800.
        if ((n == 2 && cp < 0x800) || (n == 3 && cp < 0x10000) || cp > 0x10FFFF ||
            (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += static_cast<size_t>(n) + 1;
    }
    return true;
}
