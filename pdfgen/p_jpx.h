// JPEG 2000 reader: JP2 and JPX files are embedded unchanged as /JPXDecode
// image data. The reader only walks the boxes far enough to learn the image
// size and resolution and to refuse the flavours PDF cannot carry.
#ifndef P_JPX_H
#define P_JPX_H

#include "pc_core.h"
#include "pc_file.h"

#include <cstddef>

// What the box walk reads from: an image file or bytes in memory. Positions
// are absolute; seek fails outside 0 .. size.
struct pdf_jpx_input {
    void *opaque;
    size_t (*read)(void *opaque, void *buf, size_t len); // bytes read
    bool (*seek)(void *opaque, long pos);
    long (*tell)(void *opaque);
    long (*size)(void *opaque);
};

// The input over an open file; the file stays the caller's.
pdf_jpx_input pdf_jpx_file_input(pdc_file *fp);

// Boxes seen by the walk (bit set).
enum {
    PDF_JPX_FTYP = 1, // file type box with an accepted brand
    PDF_JPX_IHDR = 2, // image header box
    PDF_JPX_COLR = 4, // colour specification box
    PDF_JPX_RES = 8,  // a resolution has been taken
    PDF_JPX_JP2C = 16 // a code stream box that starts with the SOC marker
};

struct pdf_jpx_info {
    double width, height; // pixels, from the image header box
    double dpi_x, dpi_y;  // 0 = no resolution box
    int boxes;            // PDF_JPX_* bits
};

// True when the input starts with the JPEG 2000 signature box; the input is
// then left after it, otherwise at position 0.
bool pdf_jpx_check_signature(pdc_core *pdc, const pdf_jpx_input *in);

// Checks the signature and walks the boxes. False with the message set
// (PDC_E_IO_WRONGTYPE, PDF_E_IMAGE_CORRUPT, PDF_E_JPX_FLAVOR, PDF_E_JPX_RAW, PDF_E_JPX_COMPOUND;
// filename is the message parameter). A file without a code stream box is corrupt: viewers would
// show nothing.
bool pdf_jpx_walk_boxes(pdc_core *pdc, const pdf_jpx_input *in, const char *filename,
                        pdf_jpx_info *info);

// ---- the reader on an image slot ----

struct PDF;
struct pdf_data_source;

// Detection for the load: true when the file starts with the signature box.
bool pdf_is_JPX_file(PDF *p, pdc_file *fp);

// Walks the boxes of the slot's file and writes the whole file as the
// /JPXDecode stream. The slot index, or -1 with the message set.
int pdf_process_JPX_data(PDF *p, int im);

// Data source over the slot's open file (source = the image record).
void pdf_data_source_JPX_init(PDF *p, pdf_data_source *src);
int pdf_data_source_JPX_fill(PDF *p, pdf_data_source *src);
void pdf_data_source_JPX_terminate(PDF *p, pdf_data_source *src);

#endif
