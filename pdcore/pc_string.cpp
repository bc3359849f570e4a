/*
 * Builds product-derived names, measures and copies texts so that UTF-16 text keeps a whole zero
 * unit and UTF-8 copies can gain a mark, and implements growable byte strings. A byte string
 * record comes from the core's bstr_pool and holds up to 15 text bytes inline. The first write
 * that needs more moves the text to heap memory from pdc_alloc, and the heap pointer then overlays
 * the inline bytes. Writes never store a terminator; pdc_bs_get_cptr writes the zero only when the
 * text is read.
 */
#include "pc_string.h"

#include <cstdio>
#include <cstring>

// Inline capacity; one byte always stays free for the zero that pdc_bs_get_cptr writes, so at most
// 15 text bytes stay inline.
constexpr unsigned BS_INLINE = 16;

// The heap pointer shares the inline bytes: while cap is BS_INLINE the text is
// inline, afterwards it lives in heap. So the record fits a 32-byte pool item.
struct pdc_bstr {
    pdc_core *pdc;
    unsigned len;
    // cap doubles as the storage flag: BS_INLINE means the text is in u.inl, and anything larger
    // means u.heap holds cap bytes.
    unsigned cap;
    union {
        char inl[BS_INLINE];
        char *heap;
    } u;
};
static_assert(sizeof(pdc_bstr) <= 32, "a byte string is a 32-byte pool item");

// Copies prodname with its ASCII case changed, stopping with room left for the zero, then appends
// suffix through snprintf, which cuts it the same way; a null prodname gives just the suffix.
void pdc_product_name(char *out, size_t cap, const char *prodname, const char *suffix, bool upper) {
    size_t i = 0;
    for (const char *s = prodname ? prodname : ""; *s && i + 1 < cap; ++s) {
        const int c = static_cast<unsigned char>(*s);
        out[i++] = static_cast<char>(upper ? pdc_ascii_toupper(c) : pdc_ascii_tolower(c));
    }
    out[i] = 0;
    std::snprintf(out + i, cap - i, "%s", suffix);
}

size_t pdc_strlen_text(const char *text) {
    const auto *u = reinterpret_cast<const unsigned char *>(text);
    // A leading FE FF or FF FE makes the text UTF-16: it is measured in two-byte steps up to a
    // unit whose two bytes are both zero, and the count includes the mark. Example: FE FF 00 41 00
    // 00 gives 4.
    if ((u[0] == 0xFE && u[1] == 0xFF) || (u[0] == 0xFF && u[1] == 0xFE)) {
        size_t n = 2;
        while (u[n] || u[n + 1])
            n += 2;
        return n;
    }
    return std::strlen(text);
}

static char *dup_measured(pdc_core *pdc, const char *text, const char *caller, bool temp) {
    if (!text)
        return nullptr;
    const size_t len = pdc_strlen_text(text);
    // Two zero bytes follow the copy, so a UTF-16 text also ends with a whole zero unit.
    const long size = static_cast<long>(len) + 2;
    char *buf = static_cast<char *>(temp ? pdc_alloc_temp(pdc, size, caller, nullptr, nullptr)
                                         : pdc_alloc(pdc, size, caller));
    std::memcpy(buf, text, len);
    buf[len] = buf[len + 1] = 0;
    return buf;
}

char *pdc_strdup(pdc_core *pdc, const char *text) {
    return dup_measured(pdc, text, "pdc_strdup", false);
}

char *pdc_strdup_tmp(pdc_core *pdc, const char *text) {
    return dup_measured(pdc, text, "pdc_strdup_tmp", true);
}

char *pdc_strdup2(pdc_core *pdc, const char *bytes, size_t len) {
    if (!bytes)
        return nullptr;
    char *buf = static_cast<char *>(pdc_alloc(pdc, static_cast<long>(len) + 1, "pdc_strdup2"));
    std::memcpy(buf, bytes, len);
    buf[len] = 0;
    return buf;
}

char *pdc_strdup_withbom(pdc_core *pdc, const char *text) {
    if (!text)
        return nullptr;
    const auto *u = reinterpret_cast<const unsigned char *>(text);
    // Text that already starts with the UTF-8 mark is copied as is; otherwise the three mark bytes
    // go in front and two zeros go at the end, hence len + 5.
    if (u[0] == 0xEF && u[1] == 0xBB && u[2] == 0xBF)
        return dup_measured(pdc, text, "pdc_strdup_withbom", false);
    const size_t len = std::strlen(text);
    char *buf =
        static_cast<char *>(pdc_alloc(pdc, static_cast<long>(len) + 5, "pdc_strdup_withbom"));
    std::memcpy(buf, "\xEF\xBB\xBF", 3);
    std::memcpy(buf + 3, text, len);
    buf[len + 3] = buf[len + 4] = 0;
    return buf;
}

// ---- byte strings ----

pdc_bstr *pdc_bs_new(pdc_core *pdc) {
    auto *bs = static_cast<pdc_bstr *>(pdc_mp_alloc(pdc->bstr_pool));
    bs->pdc = pdc;
    bs->len = 0;
    bs->cap = BS_INLINE;
    return bs;
}

void pdc_bs_delete(pdc_bstr *bs) {
    if (!bs)
        return;
    // Heap storage exists only once cap has grown beyond BS_INLINE.
    if (bs->cap > BS_INLINE)
        pdc_release(bs->pdc, bs->u.heap);
    pdc_mp_release(bs->pdc->bstr_pool, bs);
}

static char *bs_data(pdc_bstr *bs) {
    return bs->cap > BS_INLINE ? bs->u.heap : bs->u.inl;
}

void pdc_bs_write(pdc_bstr *bs, const char *bytes, size_t len) {
    if (len == 0)
        return;
    const size_t need = bs->len + len;
    // One byte beyond the text must stay free for the zero. Example: 10 inline bytes plus 10 more
    // need 21 > 16, so a heap buffer of 37 bytes is made.
    if (need + 1 > bs->cap) {
        const unsigned newcap = static_cast<unsigned>(need + 17);
        if (bs->cap > BS_INLINE) {
            bs->u.heap =
                static_cast<char *>(pdc_resize(bs->pdc, bs->u.heap, newcap, "pdc_bs_write"));
        } else {
            char *nb = static_cast<char *>(pdc_alloc(bs->pdc, newcap, "pdc_bs_write"));
            // The inline bytes are copied out before u.heap is set, because the pointer overwrites
            // them.
            std::memcpy(nb, bs->u.inl, bs->len);
            bs->u.heap = nb;
        }
        bs->cap = newcap;
    }
    std::memcpy(bs_data(bs) + bs->len, bytes, len);
    bs->len = static_cast<unsigned>(need);
}

void pdc_bs_puts(pdc_bstr *bs, const char *text) {
    pdc_bs_write(bs, text, std::strlen(text));
}

void pdc_bs_putc(pdc_bstr *bs, int c) {
    const char ch = static_cast<char>(c);
    pdc_bs_write(bs, &ch, 1);
}

size_t pdc_bs_length(const pdc_bstr *bs) {
    return bs->len;
}

const char *pdc_bs_get_cptr(pdc_bstr *bs) {
    // An empty string returns a literal rather than its own buffer, so the result must not be
    // written.
    if (bs->len == 0)
        return "";
    char *d = bs_data(bs);
    d[bs->len] = 0; // room is kept: capacity exceeds the length
    return d;
}
