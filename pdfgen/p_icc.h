// ICC profiles carried by images: the check of a profile for embedding in a
// PDF of a given version, through the ICC profile reader (Little CMS).
#ifndef P_ICC_H
#define P_ICC_H

#include "pc_core.h"

#include <cstddef>
#include <cstdint>

// The largest profile a JPEG file can carry: 255 APP2 segments of 65519 bytes.
#define PDF_ICC_MAX_SIZE (255u * 65519u)

// What a readable profile tells about itself.
struct pdf_icc_facts {
    int major, minor;    // profile version
    uint32_t devclass;   // device class signature of the header
    uint32_t colorspace; // colour-space signature of the header
    int n;               // colour components: 1, 3 or 4
    double range[8];     // minimum and maximum of each component
};

// Reads the whole profile in memory and checks version (against the
// compatibility, 13 .. 17), device class and colour space. A profile above
// PDF_ICC_MAX_SIZE, or one whose tables would make the reader allocate far
// more than its own size, is unreadable. False with the
// message set (PDF_E_ICC_COLORSPACE, PDF_E_ICC_DEVCLASS, PDF_E_ICC_READ, PDF_E_ICC_READ_DETAIL,
// PDF_E_ICC_VERSION; filename names the image file). Out of memory is raised.
bool pdf_check_iccprofile(pdc_core *pdc, const unsigned char *data, size_t size,
                          const char *filename, int compatibility, pdf_icc_facts *facts);

// Highest profile version (major * 10 + minor) a PDF version accepts.
int pdf_icc_highest_version(int compatibility);

// "'abcd'" when all four characters are printable, else "0x%x"; into buf of
// at least 16 bytes.
const char *pdf_icc_signature_text(uint32_t sig, char *buf);

#endif
