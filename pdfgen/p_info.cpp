// Document information: the client's entries, kept across documents, and the
// information dictionary with dates and producer.
#include "p_intern.h"

#include "pc_logg.h"
#include "pc_output.h"
#include "pc_platform.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string_view>

#define PDF_PRODUCT_NAME "Quillmoor Enterprise Edition"

struct pdf_info {
    char *key;    // name text, owned
    char *value;  // PDF text string, owned
    int len;      // bytes of value
    pdf_info *next;
};

namespace {

// Length of a text: a UTF-16 text (with mark) ends at its first zero unit.
int text_length(const char *text) {
    const auto *u = reinterpret_cast<const unsigned char *>(text);
    if ((u[0] == 0xFE && u[1] == 0xFF) || (u[0] == 0xFF && u[1] == 0xFE)) {
        int n = 2;
        while (u[n] || u[n + 1])
            n += 2;
        return n;
    }
    return static_cast<int>(std::strlen(text));
}

// Decodes one UTF-8 sequence; -1 when invalid.
int utf8_next(const unsigned char *s, int len, int *pos) {
    const int c = s[*pos];
    int n, cp;
    if (c < 0x80) {
        ++*pos;
        return c;
    }
    if ((c & 0xE0) == 0xC0) {
        n = 1;
        cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
        n = 2;
        cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
        n = 3;
        cp = c & 0x07;
    } else {
        return -1;
    }
    if (*pos + n >= len)
        return -1;
    for (int i = 1; i <= n; ++i) {
        const int b = s[*pos + i];
        if ((b & 0xC0) != 0x80)
            return -1;
        cp = (cp << 6) | (b & 0x3F);
    }
    static constexpr int minimum[] = {0, 0x80, 0x800, 0x10000};
    if (cp < minimum[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return -1;
    *pos += n + 1;
    return cp;
}

// Code points of a hypertext value. UTF-16 with a mark is taken as such,
// everything else as UTF-8 (the host encoding of this platform). Returns the
// count, -1 when the text is not valid.
int decode_hypertext(const char *value, int len, int *cps) {
    const auto *u = reinterpret_cast<const unsigned char *>(value);
    int n = 0;
    if (len >= 2 && ((u[0] == 0xFE && u[1] == 0xFF) || (u[0] == 0xFF && u[1] == 0xFE))) {
        const bool be = u[0] == 0xFE;
        for (int i = 2; i + 1 < len; i += 2) {
            int c = be ? (u[i] << 8 | u[i + 1]) : (u[i + 1] << 8 | u[i]);
            if (c >= 0xD800 && c <= 0xDBFF && i + 3 < len) {
                const int d = be ? (u[i + 2] << 8 | u[i + 3]) : (u[i + 3] << 8 | u[i + 2]);
                if (d < 0xDC00 || d > 0xDFFF)
                    return -1;
                c = 0x10000 + ((c - 0xD800) << 10) + (d - 0xDC00);
                i += 2;
            } else if (c >= 0xD800 && c <= 0xDFFF) {
                return -1;
            }
            cps[n++] = c;
        }
        return n;
    }
    int pos = 0;
    if (len >= 3 && u[0] == 0xEF && u[1] == 0xBB && u[2] == 0xBF)
        pos = 3;
    while (pos < len) {
        const int c = utf8_next(u, len, &pos);
        if (c < 0)
            return -1;
        cps[n++] = c;
    }
    return n;
}

// A PDF text string: bytes when every character reads the same in
// PDFDocEncoding, else UTF-16BE with its mark. Null when not convertible.
char *to_pdftext(PDF *p, const char *value, int len, int *outlen) {
    pdc_core *pdc = p->pdc;
    auto *cps = static_cast<int *>(
        pdc_alloc_temp(pdc, (len + 1) * static_cast<long>(sizeof(int)), "pdf__set_info", nullptr,
                       nullptr));
    const int n = decode_hypertext(value, len, cps);
    if (n < 0) {
        pdc_release_temp(pdc, cps);
        return nullptr;
    }
    bool bytes = true;
    for (int i = 0; i < n && bytes; ++i) {
        const int c = cps[i];
        // codes that PDFDocEncoding shares with Latin-1
        bytes = (c >= 0x20 && c < 0x7F) || c == '\t' || c == '\n' || c == '\r' ||
                (c >= 0xA1 && c <= 0xFF && c != 0xAD);
    }
    char *out;
    if (bytes) {
        out = static_cast<char *>(pdc_alloc(pdc, n + 1, "pdf__set_info"));
        for (int i = 0; i < n; ++i)
            out[i] = static_cast<char>(cps[i]);
        out[n] = 0;
        *outlen = n;
    } else {
        out = static_cast<char *>(pdc_alloc(pdc, 4 * n + 4, "pdf__set_info"));
        int k = 0;
        out[k++] = '\xFE';
        out[k++] = '\xFF';
        for (int i = 0; i < n; ++i) {
            int c = cps[i];
            if (c >= 0x10000) {
                c -= 0x10000;
                const int hi = 0xD800 + (c >> 10), lo = 0xDC00 + (c & 0x3FF);
                out[k++] = static_cast<char>(hi >> 8);
                out[k++] = static_cast<char>(hi & 0xFF);
                c = lo;
            }
            out[k++] = static_cast<char>(c >> 8);
            out[k++] = static_cast<char>(c & 0xFF);
        }
        out[k] = out[k + 1] = 0;
        *outlen = k;
    }
    pdc_release_temp(pdc, cps);
    return out;
}

// "D:YYYYMMDDHHmmSS" with the offset from UTC, or Z.
void pdf_date(char *buf, size_t size) {
    const std::time_t now = pdc_time_now();
    pdc_tm t;
    pdc_get_localtime(&t, now);
    const long offset = pdc_get_utc_offset(now);
    int n = std::snprintf(buf, size, "D:%04d%02d%02d%02d%02d%02d", t.year, t.month, t.mday, t.hour,
                          t.minute, t.second);
    if (offset == 0)
        std::snprintf(buf + n, size - n, "Z");
    else
        std::snprintf(buf + n, size - n, "%c%02ld'%02ld'", offset > 0 ? '+' : '-',
                      (offset < 0 ? -offset : offset) / 60, (offset < 0 ? -offset : offset) % 60);
}

} // namespace

char *pdf_convert_hypertext(PDF *p, const char *value, int len, int *outlen) {
    return to_pdftext(p, value, len, outlen);
}

void pdf__set_info(PDF *p, const char *key, const char *value, int len) {
    pdc_core *pdc = p->pdc;
    if (!key || !*key) {
        pdc_raise(pdc, 1100, "key");
        return;
    }
    for (const char *reserved : {"Producer", "CreationDate", "ModDate"})
        if (std::strcmp(key, reserved) == 0) {
            pdc_raise(pdc, 1110, "key", key);
            return;
        }
    if (!value) {
        pdc_raise(pdc, 1100, "value");
        return;
    }
    const bool trapped = std::strcmp(key, "Trapped") == 0;
    if (trapped) {
        const std::string_view v(value, static_cast<size_t>(len));
        if (v != "True" && v != "False" && v != "Unknown") {
            pdc_raise(pdc, 1206, pdc_fmt_arg(pdc, "%.*s", len, value), key);
            return;
        }
        if (p->pdfx && v == "Unknown") {
            pdc_raise(pdc, 2724);
            return;
        }
    }
    int outlen = 0;
    char *text = to_pdftext(p, value, len, &outlen);
    if (!text) {
        pdc_raise(pdc, 1100, "value");
        return;
    }
    const size_t keylen = std::strlen(key);
    for (pdf_info *e = p->userinfo; e; e = e->next)
        if (std::strcmp(e->key, key) == 0) {
            pdc_release(pdc, e->value);
            e->value = text;
            e->len = outlen;
            return;
        }
    pdf_info *e = nullptr;
    PDC_TRY(pdc) {
        e = static_cast<pdf_info *>(pdc_alloc_zeroed(pdc, sizeof(pdf_info), "pdf__set_info"));
        e->key = static_cast<char *>(pdc_alloc(pdc, static_cast<long>(keylen) + 1, "pdf__set_info"));
    }
    PDC_CATCH(pdc) {
        pdc_release(pdc, text);
        if (e)
            pdc_release(pdc, e);
        pdc_reraise(pdc);
        return;
    }
    std::memcpy(e->key, key, keylen + 1);
    e->value = text;
    e->len = outlen;
    e->next = p->userinfo;
    p->userinfo = e;
}

bool pdf_info_has_key(PDF *p, const char *key) {
    for (pdf_info *e = p->userinfo; e; e = e->next)
        if (std::strcmp(e->key, key) == 0)
            return true;
    return false;
}

void pdf_feed_info_keys(PDF *p) {
    for (pdf_info *e = p->userinfo; e; e = e->next)
        pdc_feed_fileid(p->out, e->key, std::strlen(e->key));
}

int pdf_write_info(PDF *p, bool moddate) {
    pdc_core *pdc = p->pdc;
    if (!pdc->smokerun)
        pdc_logg_cond(pdc, 1, trc_api, "[Full product name: \"%s\"]\n", PDF_PRODUCT_NAME);
    const int id = pdc_open_object(p->out, 0);
    pdf_puts(p, "<<");
    for (pdf_info *e = p->userinfo; e; e = e->next) {
        pdc_put_pdfkeyname(p->out, e->key, 0);
        pdf_puts(p, " ");
        if (std::strcmp(e->key, "Trapped") == 0)
            pdc_put_pdfkeyname(p->out, e->value, e->len);
        else
            pdc_put_pdftext(p->out, e->value, e->len);
        pdf_puts(p, "\n");
    }
    if (p->pdfx) {
        if (!pdf_info_has_key(p, "Trapped"))
            pdf_puts(p, "/Trapped /False\n");
        for (const char *required : {"Creator", "Title"})
            if (!pdf_info_has_key(p, required)) {
                pdc_raise(pdc, 2726, required);
                return -1;
            }
        static constexpr const char *versions[] = {"",           "PDF/X-1:2001", "PDF/X-1:2001",
                                                   "PDF/X-1a:2003", "PDF/X-2:2003", "PDF/X-3:2002",
                                                   "PDF/X-3:2003"};
        pdf_printf(p, "/GTS_PDFXVersion (%s)\n", versions[p->pdfx]);
        if (p->pdfx == 2)
            pdf_printf(p, "/GTS_PDFXConformance (%s)\n", "PDF/X-1a:2001");
    }
    char date[64];
    pdf_date(date, sizeof date);
    pdf_puts(p, "/CreationDate ");
    pdc_put_pdftext(p->out, date, 0);
    pdf_puts(p, "\n");
    if (moddate) {
        pdf_puts(p, "/ModDate ");
        pdc_put_pdftext(p->out, date, 0);
        pdf_puts(p, "\n");
    }
    char producer[256];
    if (pdc->binding)
        std::snprintf(producer, sizeof producer, "%s %s (%s/%s)", PDF_PRODUCT_NAME, pdc->version,
                      pdc->binding, PDC_PLATFORM_NAME);
    else
        std::snprintf(producer, sizeof producer, "%s %s (%s)", PDF_PRODUCT_NAME, pdc->version,
                      PDC_PLATFORM_NAME);
    pdf_puts(p, "/Producer ");
    pdc_put_pdftext(p->out, producer, 0);
    pdf_puts(p, "\n");
    pdf_puts(p, ">>\n");
    pdf_puts(p, "endobj\n");
    return id;
}

void pdf_cleanup_info(PDF *p) {
    pdf_info *e = p->userinfo;
    p->userinfo = nullptr;
    while (e) {
        pdf_info *next = e->next;
        if (e->key)
            pdc_release(p->pdc, e->key);
        if (e->value)
            pdc_release(p->pdc, e->value);
        pdc_release(p->pdc, e);
        e = next;
    }
}

// ---------------------------------------------------------------------------
// API

void PDF_set_info(PDF *p, const char *key, const char *value) {
    if (!pdf_enter_api(p, "PDF_set_info", pdf_state_object | pdf_state_document | pdf_state_page,
                       "(p_%p, \"%T\", \"%T\")\n", static_cast<void *>(p), key ? key : "", 0,
                       value ? value : "", 0))
        return;
    pdf__set_info(p, key, value, value ? text_length(value) : 0);
    pdf_exit_api(p, nullptr);
}

void PDF_set_info2(PDF *p, const char *key, const char *value, int len) {
    if (!pdf_enter_api(p, "PDF_set_info2", pdf_state_object | pdf_state_document | pdf_state_page,
                       "(p_%p, \"%T\", \"%T\", /*c*/%d)\n", static_cast<void *>(p),
                       key ? key : "", 0, value ? value : "", len > 0 ? len : 0, len))
        return;
    if (len < 0) {
        pdc_raise(p->pdc, 1106, "len", pdc_fmt_arg(p->pdc, "%d", len));
        return;
    }
    pdf__set_info(p, key, value, value && len == 0 ? text_length(value) : len);
    pdf_exit_api(p, nullptr);
}
