// Images: the slot table, the image record, the XObject table with its
// per-page resource marks, the data sources through which readers deliver
// stream bytes, and the writing of image XObjects.
#ifndef P_IMAGE_H
#define P_IMAGE_H

#include "p_intern.h"
#include "p_jpeg_markers.h"

#include <cstddef>

struct pdc_file;

// ---- data sources ----

struct pdf_data_source {
    const unsigned char *cursor; // next bytes
    size_t available;            // bytes at cursor
    void (*on_init)(PDF *p, pdf_data_source *src);
    int (*on_fill)(PDF *p, pdf_data_source *src); // nonzero while it delivered bytes
    void (*on_end)(PDF *p, pdf_data_source *src);
    unsigned char *buffer; // owned by the source
    size_t buffer_size;
    void *source; // reader-defined
};

// ---- image types and filters ----

enum pdf_image_type {
    pdf_img_auto = 0,
    pdf_img_bmp = 1,
    pdf_img_ccitt = 2,
    pdf_img_gif = 3,
    pdf_img_jpeg = 4,
    pdf_img_jpeg2000 = 5,
    pdf_img_png = 6,
    pdf_img_raw = 7,
    pdf_img_tiff = 8,
};

enum pdf_compression {
    pdf_comp_none = 0,
    pdf_comp_lzw = 1,
    pdf_comp_runlength = 2,
    pdf_comp_ccitt = 3,
    pdf_comp_dct = 4,
    pdf_comp_flate = 5,
    pdf_comp_jbig2 = 6,
    pdf_comp_jpx = 7,
};

// Filter name of a compression code ("DCTDecode" ...), null for none.
const char *pdf_filter_name(int compression);

// ---- the image record ----

struct pdf_image_record {
    pdc_file *fp;
    char *filename;
    double width, height;
    int orientation;
    int compression;
    int colorspace;
    int errorpolicy;
    int bitreverse;
    int bpc;
    int components;
    int opt_height, opt_width;
    int honoriccprofile;
    int honorclippingpath;
    char *clippingpathname;
    int ignoremask;
    int ignoreorientation;
    int doinline;
    int interpolate;
    int invert;
    int jpegoptimize;
    int passthrough;
    int K;
    int imagemask;
    int mask;
    int renderingintent;
    int page;
    int reftype;
    char *iconname, *opi13, *opi20;
    int opi_id;
    void *metadata;
    int layer;
    int transparent;
    unsigned char transval[4];
    int predictor;
    double dpi_x, dpi_y;
    int in_use;
    int corrupt;
    char *params;
    int strips;
    int rowsperstrip;
    int use_raw;
    int type;

    // JPEG reader's fields
    char *virtual_name; // "__jpeg__image__data__" while it exists
    pdf_jpeg_segment *segments;
    int segment_capacity;
    int segment_count;
    int ojpeg_offset;
    const unsigned char *jpeg_data; // the JPEG in memory, from its start-of-image
    size_t jpeg_size;
    unsigned char *jpeg_buffer;    // owned copy of a system file (core memory)
    struct pdf_prepared *prepared; // the pool's work on this file, when it did any

    // clipping path from Photoshop data (core memory)
    unsigned char *clippath;
    long clippath_len;

    int no;
    pdf_data_source src;
};

// ---- XObjects ----

#define PDF_XOBJECT_INUSE 1
#define PDF_XOBJECT_ONPAGE 2

enum pdf_xobject_kind { pdf_xobj_image = 1, pdf_xobj_template = 2, pdf_xobj_pdi = 4 };

struct pdf_xobject_entry {
    int obj_id;
    int flags;
    int kind;
};

// ---- subsystem hooks (pdf_subsystems) ----

void pdf_init_images(PDF *p);
void pdf_cleanup_images(PDF *p);
void pdf_init_xobjects(PDF *p);
void pdf_cleanup_xobjects(PDF *p);
void pdf_write_xobjects(PDF *p); // page resources: "/XObject<<...>>\n"
bool pdf_xobjects_on_page(PDF *p);
void pdf_suspend_xobjects(PDF *p, pdf_reslist *rl);
void pdf_resume_xobjects(PDF *p, const pdf_reslist *rl);

// ---- internal operations ----

pdf_image_record *pdf_get_image(PDF *p, int im); // null when out of range
int pdf_image_capacity(PDF *p);
void pdf_grow_images(PDF *p);
int pdf_new_xobject(PDF *p, int kind, int obj_id);
void pdf_grow_xobjects(PDF *p);
int pdf_get_xobject(PDF *p, int im); // obj_id of the image's XObject, -1
void pdf_mark_xobject_used(PDF *p, int xobject);
const pdf_xobject_entry *pdf_xobject(PDF *p, int index);
// Raises PDC_E_PAR_HANDLE unless im is an image (or template) handle in use.
pdf_image_record *pdf_check_image_handle(PDF *p, int im);
void pdf_put_image(PDF *p, int im, bool firststrip, bool checkcontentstream);
// Writes the image into the current content stream, one unit per pixel.
void pdf_put_inline_image(PDF *p, int im);
void pdf_cleanup_image(PDF *p, int im); // releases the slot
// Number values of PDF_get_value: "imagewidth", "imageheight", "resx",
// "resy", "orientation"; raises PDC_E_PAR_HANDLE for a bad handle.
double pdf_get_image_value(PDF *p, const char *key, int im);

// Files larger than this are refused before any reader sees them: the JPEG
// reader holds the whole file in memory, and no photo it can transcode comes
// near (a 100-megapixel one takes some 50 MB).
#define PDF_IMAGE_MAX_FILESIZE (1L << 30)

// Whether the size and resolution a reader found can make a page: whole
// pixel counts that fit the /Width and /Height integers, and a size in points
// at the image's own resolution that the number writer can put on a page.
// Readers refuse the image otherwise, before anything is written.
bool pdf_image_geometry_ok(const pdf_image_record *image);

int pdf__load_image(PDF *p, const char *imagetype, const char *filename, const char *optlist);
void pdf__close_image(PDF *p, int im);

#endif
