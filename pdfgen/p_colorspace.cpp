/*
 * Keeps the document's colour spaces in a growable array owned by the context. Initialisation
 * seeds the three device spaces at the indexes equal to their enum values. pdf_add_colorspace
 * reuses an equal entry or appends a new one with a fresh object number, and the writing and
 * component functions look entries up by index. Device spaces are written by name and take no
 * object number, while other spaces are referred to by number. ICCBased entries take their object
 * number and component count from the ICC profile table.
 */
#include "p_colorspace.h"

#include "p_iccprofile.h"
#include "pc_output.h"

#include <initializer_list>

namespace {

// The starting number of entries; the array doubles whenever it is full.
constexpr int INITIAL_CAPACITY = 16;

struct cs_name {
    int type;
    const char *name;
};

constexpr cs_name cs_names[] = {
    {DeviceGray, "/DeviceGray"}, {DeviceRGB, "/DeviceRGB"},
    {DeviceCMYK, "/DeviceCMYK"}, {Lab, "/Lab"},
    {ICCBased, "/ICCBased"},     {Indexed, "/Indexed"},
    {PatternCS, "/Pattern"},     {Separation, "/Separation"},
};

bool is_device(int type) {
    return type == DeviceGray || type == DeviceRGB || type == DeviceCMYK;
}

} // namespace

const char *pdf_colorspace_name(int type) {
    for (const cs_name &n : cs_names)
        if (n.type == type)
            return n.name;
    return nullptr;
}

void pdf_init_colorspaces(PDF *p) {
    // Any earlier table is released first, so calling this again does not leak.
    pdf_cleanup_colorspaces(p);
    auto *t = static_cast<pdf_colorspaces *>(
        pdc_alloc_zeroed(p->pdc, sizeof(pdf_colorspaces), "pdf_init_colorspaces"));
    p->colorspaces = t;
    t->cs = static_cast<pdf_colorspace *>(
        pdc_alloc_zeroed(p->pdc, INITIAL_CAPACITY * static_cast<long>(sizeof(pdf_colorspace)),
                         "pdf_init_colorspaces"));
    t->capacity = INITIAL_CAPACITY;
    // The order puts DeviceGray, DeviceRGB and DeviceCMYK at indexes 0, 1 and 2, matching their
    // enum values. obj_id -1 marks them as written by name, and -1 profile and base mean none.
    for (int type : {DeviceGray, DeviceRGB, DeviceCMYK})
        t->cs[t->count++] = pdf_colorspace{type, -1, 0, -1, -1};
}

void pdf_cleanup_colorspaces(PDF *p) {
    pdf_colorspaces *t = p->colorspaces;
    if (!t)
        return;
    if (t->cs)
        pdc_release(p->pdc, t->cs);
    pdc_release(p->pdc, t);
    p->colorspaces = nullptr;
}

pdf_colorspace *pdf_get_colorspace(PDF *p, int index) {
    pdf_colorspaces *t = p->colorspaces;
    // Null when there is no table or the index is negative or past the last entry.
    if (!t || index < 0 || index >= t->count)
        return nullptr;
    return &t->cs[index];
}

int pdf_add_colorspace(PDF *p, const pdf_colorspace *desc, bool used_on_page) {
    pdf_colorspaces *t = p->colorspaces;
    // Only device spaces, and ICCBased spaces with the same profile index, count as equal. Every
    // other kind, e.g. two Indexed descriptions, gets a new entry each time.
    for (int i = 0; i < t->count; ++i) {
        pdf_colorspace &c = t->cs[i];
        if (c.type == desc->type &&
            (is_device(c.type) || (c.type == ICCBased && c.iccprofile == desc->iccprofile))) {
            // Sharing can only set used_on_page, never clear it.
            if (used_on_page)
                c.used_on_page = 1;
            return i;
        }
    }
    // The table must exist, so pdf_init_colorspaces must have run. Capacity goes 16, 32, 64 and so
    // on.
    if (t->count == t->capacity) {
        const int cap = 2 * t->capacity;
        t->cs = static_cast<pdf_colorspace *>(
            pdc_resize(p->pdc, t->cs, cap * static_cast<long>(sizeof(pdf_colorspace)),
                       "pdf_grow_colorspaces"));
        t->capacity = cap;
    }
    pdf_colorspace &c = t->cs[t->count];
    c = *desc;
    c.used_on_page = used_on_page ? 1 : 0;
    // Only non-device spaces take a number from the output's object counter. The new index is the
    // old count.
    c.obj_id = is_device(c.type) ? -1 : pdc_alloc_id(p->out);
    return t->count++;
}

void pdf_write_colorspace(PDF *p, int index, bool as_object) {
    const pdf_colorspace *c = pdf_get_colorspace(p, index);
    if (!c)
        return;
    // Device spaces are written by name, whatever as_object asks for.
    if (is_device(c->type)) {
        pdc_write_text(p->out, pdf_colorspace_name(c->type));
        return;
    }
    if (!as_object) {
        // A plain reference to the space's object.
        pdc_write_format(p->out, PDC_REF_ARRAY, static_cast<long>(c->obj_id));
        return;
    }
    // The arrays of non-device spaces are the ICC profile code's (and that
    // of features not built here); an ICCBased space names its profile.
    pdc_write_text(p->out, "[");
    pdc_write_text(p->out, pdf_colorspace_name(c->type));
    if (c->type == ICCBased) {
        const pdf_iccprofile *icc = pdf_get_iccprofile(p, c->iccprofile);
        // A missing profile writes a reference to object 0.
        pdc_write_format(p->out, PDC_REF_ARRAY, static_cast<long>(icc ? icc->obj_id : 0));
    }
    pdc_write_text(p->out, "]");
}

// 0 for an index outside the table, for Pattern and other unknown kinds, and for ICCBased without
// a profile.
int pdf_colorspace_components(PDF *p, int index) {
    const pdf_colorspace *c = pdf_get_colorspace(p, index);
    if (!c)
        return 0;
    switch (c->type) {
    case DeviceGray:
    case Indexed:
    case Separation:
        return 1;
    case DeviceRGB:
    case Lab:
        return 3;
    case DeviceCMYK:
        return 4;
    case ICCBased: {
        const pdf_iccprofile *icc = pdf_get_iccprofile(p, c->iccprofile);
        return icc ? icc->n : 0;
    }
    default:
        return 0;
    }
}
