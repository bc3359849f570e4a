// Product names, sort checks of name tables, string copies that keep byte order marks
// and UTF-16 terminators intact, and growable byte strings on the core's
// 32-byte pool.
#ifndef PC_STRING_H
#define PC_STRING_H

#include "pc_ascii.h"
#include "pc_core.h"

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
