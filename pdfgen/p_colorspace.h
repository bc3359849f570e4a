// The document's colour-space table: the three device spaces always at
// indexes 0, 1 and 2, other spaces added on demand and shared when equal.
// ICC profiles and the writing of non-device colour-space objects belong to
// the ICC profile code.
#ifndef P_COLORSPACE_H
#define P_COLORSPACE_H

#include "p_intern.h"

enum pdf_colorspacetype {
    DeviceGray = 0,
    DeviceRGB = 1,
    DeviceCMYK = 2,
    Lab = 5,
    ICCBased = 6,
    Indexed = 7,
    PatternCS = 8,
    Separation = 9,
};

struct pdf_colorspace {
    int type;   // pdf_colorspacetype
    int obj_id; // -1 for device spaces and until handed out
    int used_on_page;
    int iccprofile; // ICCBased: index of the profile entry
    int base;       // Indexed: base colour space
};

struct pdf_colorspaces {
    pdf_colorspace *cs;
    int capacity;
    int count;
};

void pdf_init_colorspaces(PDF *p);
void pdf_cleanup_colorspaces(PDF *p);
// Colour space by index; null outside the table.
pdf_colorspace *pdf_get_colorspace(PDF *p, int index);
// Equal entries are shared. Returns the index.
int pdf_add_colorspace(PDF *p, const pdf_colorspace *desc, bool used_on_page);
// Reference (device spaces by name, others " %ld 0 R"), or with as_object
// the colour-space array itself.
void pdf_write_colorspace(PDF *p, int index, bool as_object);
// Number of colour components of a colour space.
int pdf_colorspace_components(PDF *p, int index);
// "/DeviceGray" .. "/Separation"; null for kinds without a name.
const char *pdf_colorspace_name(int type);

#endif
