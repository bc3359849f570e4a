// ASCII case and hexadecimal digits, shared by the library and the tool.
#ifndef PC_ASCII_H
#define PC_ASCII_H

#include <cstddef>

// Names, keywords and file extensions fold only A-Z: the C library's folding
// follows the locale, and under a Turkish one "I" is not the upper case of "i".
constexpr int pdc_ascii_tolower(int c) {
    return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c;
}
constexpr int pdc_ascii_toupper(int c) {
    return c >= 'a' && c <= 'z' ? c - ('a' - 'A') : c;
}

// 0 when equal but for ASCII case, else the sign of the first difference.
inline int pdc_ascii_strncasecmp(const char *a, const char *b, size_t n) {
    for (; n; --n, ++a, ++b) {
        const int ca = pdc_ascii_tolower(static_cast<unsigned char>(*a));
        const int cb = pdc_ascii_tolower(static_cast<unsigned char>(*b));
        if (ca != cb || !ca)
            return ca - cb;
    }
    return 0;
}
inline int pdc_ascii_strcasecmp(const char *a, const char *b) {
    return pdc_ascii_strncasecmp(a, b, static_cast<size_t>(-1));
}

inline constexpr char pdc_hexdigits[] = "0123456789ABCDEF";
// 0..15 for a hexadecimal digit of either case, else -1.
constexpr int pdc_hex_value(int c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    c = pdc_ascii_tolower(c);
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

#endif
