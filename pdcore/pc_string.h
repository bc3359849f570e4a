// ASCII case and hexadecimal digits, string copies that keep byte order marks
// and UTF-16 terminators intact, and growable byte strings on the core's
// 32-byte pool.
#ifndef PC_STRING_H
#define PC_STRING_H

#include "pc_core.h"

// Names, keywords and file extensions fold only A-Z: the C library's folding
// follows the locale, and under a Turkish one "I" is not the upper case of "i".
constexpr int pdc_ascii_tolower(int c) {
    return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c;
}
constexpr int pdc_ascii_toupper(int c) {
    return c >= 'a' && c <= 'z' ? c - ('a' - 'A') : c;
}
// 0 when equal but for ASCII case, else the sign of the first difference.
int pdc_ascii_strcasecmp(const char *a, const char *b);
int pdc_ascii_strncasecmp(const char *a, const char *b, size_t n);

// "<PRODNAME><suffix>" or "<prodname><suffix>": names of environment variables
// and default files. Cut to fit cap bytes with the zero.
void pdc_product_name(char *out, size_t cap, const char *prodname, const char *suffix, bool upper);

// Tables searched by halving check their order at compile time: true when the
// first n entries' names ascend strictly in byte order.
template <class T> constexpr bool pdc_names_ascending(const T *table, size_t n) {
    for (size_t i = 1; i < n; ++i) {
        const char *a = table[i - 1].name, *b = table[i].name;
        while (*a && *a == *b)
            ++a, ++b;
        if (static_cast<unsigned char>(*a) >= static_cast<unsigned char>(*b))
            return false;
    }
    return true;
}

inline constexpr char pdc_hexdigits[] = "0123456789ABCDEF";
// 0..15 for a hexadecimal digit of either case, else -1.
constexpr int pdc_hex_value(int c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    c = pdc_ascii_tolower(c);
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// Length of a text: up to the first zero 16-bit unit when it begins with a
// UTF-16 mark (FE FF or FF FE), else up to the first zero byte.
size_t pdc_strlen_text(const char *text);

// Copies of the measured text plus two zero bytes; null gives null.
char *pdc_strdup(pdc_core *pdc, const char *text);
char *pdc_strdup_tmp(pdc_core *pdc, const char *text);           // temporary memory
char *pdc_strdup2(pdc_core *pdc, const char *bytes, size_t len); // len bytes + one zero
char *pdc_strdup_withbom(pdc_core *pdc, const char *text);       // UTF-8 mark in front

// Growable byte buffer; lives in pdc->bstr_pool.
struct pdc_bstr;
pdc_bstr *pdc_bs_new(pdc_core *pdc);
void pdc_bs_delete(pdc_bstr *bs);
void pdc_bs_write(pdc_bstr *bs, const char *bytes, size_t len);
void pdc_bs_puts(pdc_bstr *bs, const char *text);
void pdc_bs_putc(pdc_bstr *bs, int c);
size_t pdc_bs_length(const pdc_bstr *bs);
// The content, zero-terminated; "" when empty. Valid until the next write.
const char *pdc_bs_get_cptr(pdc_bstr *bs);

#endif
