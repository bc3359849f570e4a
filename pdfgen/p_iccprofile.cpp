/*
 * Keeps a growable table of ICC profiles found in image files. Each load checks the profile,
 * records its component count, ranges and file name in a new entry, and writes the profile stream
 * object at once, so the caller's bytes are needed only during the load. Entry 0 stays empty, so
 * valid indexes run from 1 to count − 1, and the table is created on first use when no init ran.
 * At document end, pdf_write_colorspace_objects writes each non-device colour space under the
 * object number it already holds.
 */
#include "p_iccprofile.h"

#include "p_colorspace.h"
#include "p_icc.h"
#include "pc_output.h"

#include <cstring>

// Entries 0 .. count−1 are taken, with 0 reserved; the slots from count up to capacity are cleared
// ahead of use.
struct pdf_iccprofiles {
    pdf_iccprofile *entries;
    int capacity;
    int count;
};

namespace {

constexpr int ICC_INITIAL = 4;

void clear_entry(pdf_iccprofile *e) {
    *e = pdf_iccprofile{};
    // -1 marks a profile whose stream has not been written yet; the cleared pointers let cleanup
    // test each one before releasing it.
    e->obj_id = -1;
}

int new_iccprofile(PDF *p) {
    if (!p->iccprofiles)
        pdf_init_iccprofiles(p);
    pdf_iccprofiles *t = p->iccprofiles;
    // Doubles when full, so from the initial 4 slots the table grows 4 → 8 → 16, and the new tail
    // is cleared so every slot below capacity holds null pointers.
    if (t->count == t->capacity) {
        const int cap = 2 * t->capacity;
        t->entries = static_cast<pdf_iccprofile *>(
            pdc_resize(p->pdc, t->entries, cap * static_cast<long>(sizeof(pdf_iccprofile)),
                       "pdf_new_iccprofile"));
        for (int i = t->capacity; i < cap; ++i)
            clear_entry(&t->entries[i]);
        t->capacity = cap;
    }
    // The old count becomes the new index, so the first profile after init gets index 1.
    return t->count++;
}

void write_profile_stream(PDF *p, pdf_iccprofile *e) {
    pdc_outstream *out = p->out;
    // the profile object must not land inside a content stream
    const bool in_page = pdf_get_state(p) == pdf_state_page;
    if (in_page)
        pdf_end_contents_section(p);

    e->obj_id = pdc_open_object(out, 0);
    pdf_puts(p, "<<");
    if (pdc_get_compression(out) > 0)
        pdf_puts(p, "/Filter/FlateDecode\n");
    // The length object is allocated before the stream so the dictionary can refer to it; its
    // value is written after endobj, once the stream length is known.
    const int length_id = pdc_alloc_id(out);
    pdf_printf(p, "%s %ld 0 R\n", "/Length", static_cast<long>(length_id));
    pdf_printf(p, "/N %d\n", e->n);
    pdf_puts(p, "/Range");
    pdf_puts(p, "[");
    // Two values per component: n = 3 writes six numbers, the minimum then the maximum of each
    // component.
    for (int i = 0; i < 2 * e->n; ++i)
        pdf_printf(p, "%f ", e->ranges[i]);
    pdf_puts(p, "]\n");
    pdf_puts(p, ">>\n");

    pdc_open_pdfstream(out);
    pdc_write_bytes(out, e->data, static_cast<size_t>(e->size));
    pdc_close_pdfstream(out);
    pdf_puts(p, "endobj\n");
    pdc_write_lengthobj(out, length_id);

    // The content section is reopened only when it was ended above, using the state read before
    // ending it.
    if (in_page)
        pdf_begin_contents_section(p);
}

char *copy_text(PDF *p, const char *text) {
    const size_t len = std::strlen(text);
    auto *s = static_cast<char *>(
        pdc_alloc(p->pdc, static_cast<long>(len + 1), "pdf_load_embedded_iccprofile"));
    std::memcpy(s, text, len + 1);
    return s;
}

} // namespace

void pdf_init_iccprofiles(PDF *p) {
    pdf_cleanup_iccprofiles(p);
    auto *t = static_cast<pdf_iccprofiles *>(
        pdc_alloc_zeroed(p->pdc, sizeof(pdf_iccprofiles), "pdf_init_iccprofiles"));
    p->iccprofiles = t;
    t->entries = static_cast<pdf_iccprofile *>(pdc_alloc(
        p->pdc, ICC_INITIAL * static_cast<long>(sizeof(pdf_iccprofile)), "pdf_init_iccprofiles"));
    t->capacity = ICC_INITIAL;
    for (int i = 0; i < t->capacity; ++i)
        clear_entry(&t->entries[i]);
    t->count = 1; // entry 0 is reserved
}

void pdf_cleanup_iccprofiles(PDF *p) {
    pdf_iccprofiles *t = p->iccprofiles;
    if (!t)
        return;
    // Only entries below count can hold owned strings; the cleared slots above it are all null.
    for (int i = 0; i < t->count && t->entries; ++i) {
        pdf_iccprofile *e = &t->entries[i];
        if (e->usagename)
            pdc_release(p->pdc, e->usagename);
        if (e->filename)
            pdc_release(p->pdc, e->filename);
        if (e->ranges)
            pdc_release(p->pdc, e->ranges);
    }
    if (t->entries)
        pdc_release(p->pdc, t->entries);
    pdc_release(p->pdc, t);
    p->iccprofiles = nullptr;
}

int pdf_load_embedded_iccprofile(PDF *p, const unsigned char *data, int size, const char *filename,
                                 bool raise) {
    pdc_core *pdc = p->pdc;
    pdf_icc_facts facts;
    // A negative size is refused before the cast to size_t, where it would turn into a huge
    // length.
    if (size < 0 || !pdf_check_iccprofile(pdc, data, static_cast<size_t>(size),
                                          filename ? filename : "", p->compatibility, &facts)) {
        if (raise)
            pdc_raise(pdc, -1);
        return -1;
    }

    // The entry is taken only after the check passes, so a refused profile leaves no trace in the
    // table.
    const int index = new_iccprofile(p);
    pdf_iccprofile *e = &p->iccprofiles->entries[index];
    e->n = facts.n;
    e->ranges = static_cast<double *>(
        pdc_alloc(pdc, 2 * facts.n * static_cast<long>(sizeof(double)), "pdf_parse_icc"));
    std::memcpy(e->ranges, facts.range, 2 * facts.n * sizeof(double));
    e->filename = copy_text(p, filename ? filename : "");
    e->data = data;
    e->size = size;
    write_profile_stream(p, e);
    e->data = nullptr; // the bytes belong to the caller and go away after the load
    return index;
}

const pdf_iccprofile *pdf_get_iccprofile(PDF *p, int index) {
    pdf_iccprofiles *t = p->iccprofiles;
    // Index 0 is the reserved entry and gives null, the same as an index out of range.
    if (!t || index < 1 || index >= t->count)
        return nullptr;
    return &t->entries[index];
}

int pdf_iccprofile_count(PDF *p) {
    pdf_iccprofiles *t = p->iccprofiles;
    return t ? t->count : 0;
}

void pdf_write_colorspace_objects(PDF *p) {
    // Colour-space indexes are walked from 0 until pdf_get_colorspace gives null, so a gap in the
    // indexes ends the walk.
    for (int i = 0;; ++i) {
        const pdf_colorspace *cs = pdf_get_colorspace(p, i);
        if (!cs)
            break;
        if (cs->obj_id <= 0)
            continue; // device spaces are written by name
        // The object number was assigned earlier, so the object is opened under that number rather
        // than a new one.
        pdc_open_object(p->out, cs->obj_id);
        pdf_write_colorspace(p, i, true);
        pdf_puts(p, "\n");
        pdf_puts(p, "endobj\n");
    }
}
