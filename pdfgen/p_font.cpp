/*
 * Keeps a growable table of the fonts loaded into a document, indexed by the internal font number.
 * pdf_init_fonts replaces any earlier table with an empty one, and it must run before
 * pdf__load_font, which reads p->fonts without a null check. Loading validates the name and
 * encoding, returns the earlier index for a repeated name and encoding pair, or appends an entry
 * and reserves an object number. At document end, pdf_write_fonts frees the numbers of fonts never
 * used on a page, and pdf_cleanup_fonts releases the names and the table. The public wrappers run
 * between pdf_enter_api and pdf_exit_api and map handles with pdf_handle_in and pdf_handle_out.
 */
#include "p_font.h"

#include "pc_encoding.h"
#include "pc_logg.h"
#include "pc_output.h"
#include "pc_string.h"

#include <cstring>

// Slots 0 to count-1 of fonts are in use and capacity slots are allocated; a slot's index is the
// internal font number.
struct pdf_fonts {
    pdf_font *fonts;
    int capacity;
    int count;
};

namespace {

// Initial capacity; it doubles after that, so 16, 32, 64 and so on.
constexpr int FONTS_CHUNKSIZE = 16;

// The fonts that can be loaded without a font engine: their metrics are
// never needed while no text is shown.
constexpr const char *known_fonts[] = {"Helvetica-Bold"};

// Encoding names are matched case-insensitively, so "WinAnsi" and "HOST" are both found.
struct encoding_name {
    const char *name;
    int code;
};

// "host" stands for WinAnsi.
constexpr encoding_name known_encodings[] = {{"host", pdc_winansi}, {"winansi", pdc_winansi}};

} // namespace

void pdf_init_fonts(PDF *p) {
    // Releasing first means a second init frees the previous table instead of dropping it; cleanup
    // does nothing when there is no table.
    pdf_cleanup_fonts(p);
    auto *t =
        static_cast<pdf_fonts *>(pdc_alloc_zeroed(p->pdc, sizeof(pdf_fonts), "pdf_init_fonts"));
    p->fonts = t;
}

void pdf_write_fonts(PDF *p) {
    pdf_fonts *t = p->fonts;
    for (int i = 0; t && i < t->count; ++i) {
        pdf_font &f = t->fonts[i];
        // Freeing sets obj_id to -1, so a second pass will not free the same number again.
        if (f.obj_id > 0 && !f.used_on_page) {
            pdc_free_id(p->out, f.obj_id);
            pdc_logg_cond(p->pdc, 2, trc_font, "\tFont \"%s\" not used: object number %d freed\n",
                          f.name, f.obj_id);
            f.obj_id = -1;
        }
    }
}

void pdf_cleanup_fonts(PDF *p) {
    pdf_fonts *t = p->fonts;
    if (!t)
        return;
    for (int i = 0; i < t->count; ++i)
        if (t->fonts[i].name)
            pdc_release(p->pdc, t->fonts[i].name);
    if (t->fonts)
        pdc_release(p->pdc, t->fonts);
    pdc_release(p->pdc, t);
    // Nulling the pointer makes later cleanup, write or lookup calls see no table.
    p->fonts = nullptr;
}

const pdf_font *pdf_get_font(PDF *p, int font) {
    pdf_fonts *t = p->fonts;
    // A handle outside 0..count-1 yields null, and pdf__setfont raises on that.
    if (!t || font < 0 || font >= t->count)
        return nullptr;
    return &t->fonts[font];
}

int pdf__load_font(PDF *p, const char *fontname, const char *encoding, const char *optlist) {
    pdc_core *pdc = p->pdc;
    if (!fontname || !*fontname) {
        pdc_raise(pdc, PDC_E_PAR_EMPTY, "fontname");
        return -1;
    }
    if (!encoding || !*encoding) {
        pdc_raise(pdc, PDC_E_PAR_EMPTY, "encoding");
        return -1;
    }
    int enc = -1;
    for (const encoding_name &e : known_encodings)
        if (pdc_ascii_strcasecmp(encoding, e.name) == 0)
            enc = e.code;
    if (enc < 0) {
        pdc_raise(pdc, PDC_E_PAR_STRING, "encoding", encoding);
        return -1;
    }
    (void)optlist; // no font option applies without a font engine

    pdf_fonts *t = p->fonts;
    // The name comparison is case-sensitive, so "helvetica-bold" is a different entry from
    // "Helvetica-Bold", and a repeated load reuses the index without reserving another number.
    for (int i = 0; i < t->count; ++i)
        if (std::strcmp(t->fonts[i].name, fontname) == 0 && t->fonts[i].encoding == enc)
            return i;

    bool known = false;
    for (const char *k : known_fonts)
        if (std::strcmp(fontname, k) == 0)
            known = true;
    if (!known) {
        // "Font '<name>': Host font not found"
        pdc_push_errmsg(pdc, PDF_E_FONT_PREFIX, fontname);
        pdc_set_message(pdc, PDF_E_FONT_HOSTNOTFOUND);
        // fontwarning decides whether the failure is raised or only -1 is returned with the
        // message set.
        if (pdf_raise_on_failure(p, -1, p->fontwarning))
            pdc_reraise(pdc);
        return -1;
    }

    if (t->count == t->capacity) {
        // The size is computed as long, so cap times the struct size is not done in int.
        const int cap = t->capacity ? 2 * t->capacity : FONTS_CHUNKSIZE;
        t->fonts = static_cast<pdf_font *>(
            pdc_resize(pdc, t->fonts, cap * static_cast<long>(sizeof(pdf_font)), "pdf__load_font"));
        t->capacity = cap;
    }
    pdf_font &f = t->fonts[t->count];
    // Until the number is allocated, obj_id is -1 and used_on_page is 0.
    f = pdf_font{nullptr, enc, -1, 0};
    f.name = pdc_strdup(pdc, fontname);
    ++t->count;
    // The number comes first, so that it precedes those of later objects.
    f.obj_id = pdc_alloc_id(p->out);
    pdc_logg_cond(pdc, 1, trc_font, "\tFont \"%s\" loaded, object number %d\n", fontname, f.obj_id);
    return t->count - 1;
}

void pdf__setfont(PDF *p, int font, double fontsize) {
    pdc_core *pdc = p->pdc;
    if (!pdf_get_font(p, font)) {
        pdc_raise(pdc, PDC_E_PAR_HANDLE, "font", pdc_fmt_arg(pdc, "%d", pdf_handle_out(p, font)));
        return;
    }
    // Only the range is checked; no text state is stored.
    pdc_check_number(pdc, "fontsize", fontsize, -1e18, 1e18);
}

int PDF_load_font(PDF *p, const char *fontname, int len, const char *encoding,
                  const char *optlist) {
    if (!pdf_enter_api(p, "PDF_load_font", pdf_state_documentall,
                       "(p_%p, \"%T\", /*c*/%d, \"%s\", \"%T\")\n", static_cast<void *>(p),
                       fontname ? fontname : "", len, len, encoding ? encoding : "",
                       optlist ? optlist : "", 0))
        return pdf_handle_out(p, -1);
    const char *name = fontname;
    // A positive len means fontname need not end in a zero byte: the first len bytes are copied
    // and terminated, so len 5 turns "Helvetica-Bold" into "Helve". len 0 uses fontname as a C
    // string.
    if (fontname && len > 0) {
        // temporary: an error inside must not leak it
        char *copy =
            static_cast<char *>(pdc_alloc_temp(p->pdc, len + 1, "PDF_load_font", nullptr, nullptr));
        std::memcpy(copy, fontname, static_cast<size_t>(len));
        copy[len] = 0;
        name = copy;
    }
    const int font = pdf__load_font(p, name, encoding, optlist);
    if (name != fontname)
        pdc_release_temp(p->pdc, const_cast<char *>(name));
    const int h = pdf_handle_out(p, font);
    pdf_exit_api(p, "[%d]\n", h);
    return h;
}

void PDF_setfont(PDF *p, int font, double fontsize) {
    if (!pdf_enter_api(p, "PDF_setfont", pdf_state_content, "(p_%p, %d, %f)\n",
                       static_cast<void *>(p), font, fontsize))
        return;
    // The handle is converted to an internal index before pdf__setfont validates it.
    pdf__setfont(p, pdf_handle_in(p, font), fontsize);
    pdf_exit_api(p, nullptr);
}
