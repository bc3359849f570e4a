// The ICC profile table of a document: profiles checked, recorded and
// written as ICC profile streams at load time.
#ifndef P_ICCPROFILE_H
#define P_ICCPROFILE_H

#include "p_intern.h"

struct pdf_iccprofile {
    char *usagename;           // given by PDF_load_iccprofile; null for embedded profiles
    char *filename;            // image file that carried the profile, owned
    double *ranges;            // 2 * n values: minimum and maximum per component, owned
    const unsigned char *data; // the caller's bytes; valid only while the profile loads
    int n;                     // colour components: 1, 3 or 4
    int size;                  // profile length in bytes
    int obj_id;                // the profile stream object; -1 until written
    void *metadata;            // XMP of PDF_load_iccprofile; none for embedded profiles
};

// Created with the document's tables; entry 0 is reserved, so profile
// indexes start at 1.
void pdf_init_iccprofiles(PDF *p);
void pdf_cleanup_iccprofiles(PDF *p);

// Checks a profile embedded in an image file, records it and writes its
// stream object. Returns the profile index, or -1 with the message set
// (raised as well when raise is set).
int pdf_load_embedded_iccprofile(PDF *p, const unsigned char *data, int size, const char *filename,
                                 bool raise);

// The entry of a profile index, null when there is none.
const pdf_iccprofile *pdf_get_iccprofile(PDF *p, int index);
int pdf_iccprofile_count(PDF *p); // including the reserved entry 0

// At document end: every colour space that is not a device space as its own
// object ("[/ICCBased n 0 R]").
void pdf_write_colorspace_objects(PDF *p);

#endif
