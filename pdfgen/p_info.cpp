// Document information: the client's entries, kept across documents, and the
// information dictionary with dates and producer.
#include "p_intern.h"

#include "pc_date.h"
#include "pc_encoding.h"
#include "pc_logg.h"
#include "pc_output.h"
#include "pc_platform.h"
#include "pc_string.h"
#include "pc_unicode.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string_view>

// Keeps the client's document information entries in a singly linked list on the context, and
// writes them as one information dictionary object together with a generated creation date, an
// optional modification date and a producer entry. pdf__set_info checks each value and converts it
// to a PDF text string before storing it. pdf_info_has_key and pdf_feed_info_keys read the list,
// pdf_write_info emits it, and pdf_cleanup_info frees it. Producer, CreationDate and ModDate are
// refused as client keys because the writer produces them itself.
#define PDF_PRODUCT_NAME "Quillmoor Enterprise Edition"

// One client entry. New keys are pushed at the head, so the list and the written dictionary run
// from the newest key to the oldest, while a replaced key keeps its node.
struct pdf_info {
    char *key;   // name text, owned
    char *value; // PDF text string, owned
    // Byte count from the conversion, needed because a UTF-16 value contains zero bytes.
    int len;     // bytes of value
    pdf_info *next;
};

namespace {

// Length of a text: a UTF-16 text (with mark) ends at its first zero unit.
int text_length(const char *text) {
    return static_cast<int>(pdc_strlen_text(text));
}

} // namespace

// Resolves the hypertext encoding parameter, "auto" when it is unset, to an encoding and code
// page, then converts len bytes in the client's hypertext format. On failure any partial output is
// released, so the caller gets either a whole converted string or null.
char *pdf_convert_hypertext(PDF *p, const char *value, int len, int *outlen) {
    pdc_core *pdc = p->pdc;
    int codepage = 0;
    const pdc_encoding enc = pdc_get_encoding(
        pdc, p->hypertextencoding ? p->hypertextencoding : "auto", &codepage, true);
    char *out = nullptr;
    if (pdc_convert_pdftextstring(pdc, value, len, static_cast<pdc_text_format>(p->hypertextformat),
                                  enc, codepage, &out, outlen, 0, false) != 0) {
        if (out)
            pdc_release(pdc, out);
        return nullptr;
    }
    return out;
}

// All checks run before anything is allocated, so a rejected key or value leaves the list
// untouched. For Trapped only the three names are accepted, compared over exactly len bytes, and
// PDF/X also refuses Unknown.
void pdf__set_info(PDF *p, const char *key, const char *value, int len) {
    pdc_core *pdc = p->pdc;
    if (!key || !*key) {
        pdc_raise(pdc, PDC_E_PAR_EMPTY, "key");
        return;
    }
    for (const char *reserved : {"Producer", "CreationDate", "ModDate"})
        if (std::strcmp(key, reserved) == 0) {
            pdc_raise(pdc, PDC_E_PAR_STRING, "key", key);
            return;
        }
    if (!value) {
        pdc_raise(pdc, PDC_E_PAR_EMPTY, "value");
        return;
    }
    const bool trapped = std::strcmp(key, "Trapped") == 0;
    if (trapped) {
        const std::string_view v(value, static_cast<size_t>(len));
        if (v != "True" && v != "False" && v != "Unknown") {
            pdc_raise(pdc, PDC_E_KEY_BADPARM, pdc_fmt_arg(pdc, "%.*s", len, value), key);
            return;
        }
        if (p->pdfx && v == "Unknown") {
            pdc_raise(pdc, PDF_E_PDFX_TRAPPED);
            return;
        }
    }
    // From here on name must be released on every failure path, which the catch block does.
    char *name = pdc_name_to_utf8(pdc, key, 0, PDC_ENC_DEFAULT, 0, 0, true);
    char *text = nullptr;
    int outlen = 0;
    pdf_info *e = nullptr;
    PDC_TRY(pdc) {
        text = pdf_convert_hypertext(p, value, len, &outlen);
        // The failed conversion is raised inside the try so that the catch frees name before the
        // error goes on.
        if (!text)
            pdc_raise(pdc, PDC_E_PAR_EMPTY, "value");
        // Linear search by converted name: a duplicate key finds its existing node, which is then
        // updated instead of a second node being added.
        for (e = p->userinfo; e; e = e->next)
            if (std::strcmp(e->key, name) == 0)
                break;
        if (!e)
            e = static_cast<pdf_info *>(pdc_alloc_zeroed(pdc, sizeof(pdf_info), "pdf__set_info"));
    }
    PDC_CATCH(pdc) {
        pdc_release(pdc, name);
        if (text)
            pdc_release(pdc, text);
        pdc_reraise(pdc);
        return;
    }
    if (e->key) { // a key set before keeps its place
        // The fresh name copy is dropped because the node already owns an equal key, and the old
        // value is freed before the new one is stored.
        pdc_release(pdc, name);
        pdc_release(pdc, e->value);
    } else {
        // A new zeroed node takes ownership of name and goes to the head of the list.
        e->key = name;
        e->next = p->userinfo;
        p->userinfo = e;
    }
    e->value = text;
    e->len = outlen;
}

// Exact, case-sensitive match against the stored UTF-8 names; an empty list gives false.
bool pdf_info_has_key(PDF *p, const char *key) {
    for (pdf_info *e = p->userinfo; e; e = e->next)
        if (std::strcmp(e->key, key) == 0)
            return true;
    return false;
}

// Only the key names, not their values, go into the file identifier, in list order.
void pdf_feed_info_keys(PDF *p) {
    for (pdf_info *e = p->userinfo; e; e = e->next)
        pdc_feed_fileid(p->out, e->key, std::strlen(e->key));
}

// Writes the dictionary as one object and returns its object number. It returns -1 after raising
// when PDF/X lacks Creator or Title.
int pdf_write_info(PDF *p, bool moddate) {
    pdc_core *pdc = p->pdc;
    if (!pdc->smokerun)
        pdc_logg_cond(pdc, 1, trc_api, "[Full product name: \"%s\"]\n", PDF_PRODUCT_NAME);
    const int id = pdc_open_object(p->out, 0);
    pdf_puts(p, "<<");
    for (pdf_info *e = p->userinfo; e; e = e->next) {
        pdc_put_pdfkeyname(p->out, e->key, 0);
        pdf_puts(p, " ");
        // Trapped is written as a name such as /True; every other value is written as a text
        // string of its stored length.
        if (std::strcmp(e->key, "Trapped") == 0)
            pdc_put_pdfkeyname(p->out, e->value, e->len);
        else
            pdc_put_pdftext(p->out, e->value, e->len);
        pdf_puts(p, "\n");
    }
    // Under PDF/X a missing Trapped entry defaults to /False, and Creator and Title are required.
    if (p->pdfx) {
        if (!pdf_info_has_key(p, "Trapped"))
            pdf_puts(p, "/Trapped /False\n");
        for (const char *required : {"Creator", "Title"})
            if (!pdf_info_has_key(p, required)) {
                pdc_raise(pdc, PDF_E_PDFX_INFO_REQUIRED, required);
                return -1;
            }
        // Indexed by p->pdfx. Slot 0 is never read because this branch runs only for a nonzero
        // level. Level 2 writes the X-1:2001 version and then adds an X-1a:2001 conformance key.
        static constexpr const char *versions[] = {"",
                                                   "PDF/X-1:2001",
                                                   "PDF/X-1:2001",
                                                   "PDF/X-1a:2003",
                                                   "PDF/X-2:2003",
                                                   "PDF/X-3:2002",
                                                   "PDF/X-3:2003"};
        pdf_printf(p, "/GTS_PDFXVersion (%s)\n", versions[p->pdfx]);
        if (p->pdfx == 2)
            pdf_printf(p, "/GTS_PDFXConformance (%s)\n", "PDF/X-1a:2001");
    }
    // One date string serves both CreationDate and ModDate, so the two are equal when both are
    // written.
    char date[PDC_DATE_SIZE];
    pdc_pdf_date(date);
    pdf_puts(p, "/CreationDate ");
    pdc_put_pdftext(p->out, date, 0);
    pdf_puts(p, "\n");
    if (moddate) {
        pdf_puts(p, "/ModDate ");
        pdc_put_pdftext(p->out, date, 0);
        pdf_puts(p, "\n");
    }
    // Product name, core version, the binding when one is set, and the platform; snprintf cuts the
    // line at 255 bytes.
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

// Detaches the list from the context before freeing the nodes, so a second call finds an empty
// list.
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
    // A null value is passed with length 0, and pdf__set_info then raises the empty-value error.
    pdf__set_info(p, key, value, value ? text_length(value) : 0);
    pdf_exit_api(p, nullptr);
}

void PDF_set_info2(PDF *p, const char *key, const char *value, int len) {
    if (!pdf_enter_api(p, "PDF_set_info2", pdf_state_object | pdf_state_document | pdf_state_page,
                       "(p_%p, \"%T\", \"%T\", /*c*/%d)\n", static_cast<void *>(p), key ? key : "",
                       0, value ? value : "", len > 0 ? len : 0, len))
        return;
    // A negative length is refused only after the entry has been traced.
    if (len < 0) {
        pdc_raise(p->pdc, PDC_E_PAR_INTEGER, "len", pdc_fmt_arg(p->pdc, "%d", len));
        return;
    }
    // A length of 0 means the value is measured as a zero-terminated text, as in PDF_set_info.
    pdf__set_info(p, key, value, value && len == 0 ? text_length(value) : len);
    pdf_exit_api(p, nullptr);
}
