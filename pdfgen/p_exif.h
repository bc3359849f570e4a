// What an Exif block tells about placing its image: the orientation tag and
// the resolution of the first image directory. A pure function over the bytes,
// so that any input, however damaged, gives an answer and never an error.
#ifndef P_EXIF_H
#define P_EXIF_H

#include <cstddef>

// Resolutions outside this range (dots per inch) are not believed.
#define PDF_EXIF_MIN_DPI 1.0
#define PDF_EXIF_MAX_DPI 100000.0

struct pdf_exif_info {
    int orientation;     // 1..8; 1 when absent or not usable
    double dpi_x, dpi_y; // dots per inch; both 0 when absent or not usable
};

// data: the APP1 body, beginning with "Exif\0\0" and the TIFF header.
pdf_exif_info pdf_read_exif(const unsigned char *data, size_t size);

#endif
