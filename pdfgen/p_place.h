// Fitting an element into a box and placing an image: the matrix arithmetic
// as pure functions (a placement plan), and the writing of the plan.
#ifndef P_PLACE_H
#define P_PLACE_H

#include "pc_geom.h"

// Fit methods.
enum pdc_fitmethod {
    pdc_nofit = 0,
    pdc_clip = 1,
    pdc_slice = 2,
    pdc_meet = 3,
    pdc_entire = 4,
    pdc_tauto = 5,
};

// Bits of pdf_fit_options.given.
#define PDF_FIT_BOXSIZE 1
#define PDF_FIT_FITMETHOD 2
#define PDF_FIT_MARGIN 4
#define PDF_FIT_SHRINKLIMIT 8
#define PDF_FIT_POSITION 16
#define PDF_FIT_ORIENTATE 32
#define PDF_FIT_ROTATE 64
#define PDF_FIT_MATCHBOX 128

// Option groups of pdf_fit_options.groups.
#define PDF_FITGROUP_REFPOINT 1
#define PDF_FITGROUP_BOX 2
#define PDF_FITGROUP_TEXTLINE 4
#define PDF_FITGROUP_TEXTFLOW 8

// Bits of pdf_place_options.given.
#define PDF_PLACE_IGNOREORIENTATION 2
#define PDF_PLACE_IGNORECLIPPINGPATH 4
#define PDF_PLACE_IMAGEWARNING 8
#define PDF_PLACE_DPI 16
#define PDF_PLACE_SCALE 64

// pdf_place_options.kindflags: the XObject is an image.
#define PDF_PLACE_KIND_IMAGE 2

// The "dpi" keyword "none".
#define PDF_DPI_NONE (-999999.0)

struct pdf_fit_options {
    double boxsize[2];
    int fitmethod;
    int groups;
    double margin[2];
    int given;
    double shrinklimit;
    double position[2]; // percentages
    int orientate;      // 0, 90, 180, 270
    double refpoint[2];
    double rotate;
    int showborder;
    // A matchbox (interactive features) is not built; its clipping rectangle
    // is what placement would take from it.
    int has_matchbox;
    pdc_box matchbox_clip; // in pixels
};

struct pdf_place_options {
    int adjustpage;
    int blind;
    int given;
    int kindflags;
    int imagewarning;
    int ignoreorientation;
    int ignoreclippingpath;
    int image;
    double dpi[2];
    double scale[2];
};

void pdf_init_fit_options(pdf_fit_options *fit);
void pdf_init_place_options(pdf_place_options *po);

// Maps the values of "position" (keywords already turned into their codes)
// onto x and y percentages.
void pdf_map_position(const double *values, int count, double position[2]);

// Fits an element of size elemsize into fitbox with method m. position and
// relpos are fractions. Gives the scale factors and the element's box.
void pdc_fit_into_box(int method, double shrinklimit, const pdc_box *fitbox,
                      const pdc_vector *position, const pdc_vector *elemsize,
                      const pdc_vector *relpos, pdc_vector *scale, pdc_box *elembox);

// What placement needs to know of an image.
struct pdf_place_facts {
    double width, height; // pixels as stored (height may be negative)
    double dpi_x, dpi_y;  // >0 dpi, <0 aspect ratio, 0 none
    int orientation;      // 1..8
    int strips;
    int rowsperstrip;
    int bottom_up; // rows stored bottom-up
    int has_clippath;
};

// The operators a placement writes, in order: optionally m_box (then the
// border and the fitbox clip), optionally m_clip (then the clip rectangle or
// the clipping path), and m_final. total is their product, the placement's
// effect on the CTM.
struct pdf_place_plan {
    pdc_box elembox;     // element box inside the fitbox (y before ydir)
    pdc_vector fitscale; // after the orientation swap
    int quarter;         // orientate / 90
    int mirror;          // mirror case 0..3
    double strip_t;      // strip factor
    double strip_k;      // strip height

    int write_box; // m_box is written
    pdc_xform m_box;
    int draw_border; // rectangle (0, 0, W, H) stroked
    int clip_fitbox; // rectangle (0, 0, clip_w, clip_h) clipped
    double clip_w, clip_h;

    int write_clip; // m_clip is written
    pdc_xform m_clip;
    int clip_rect; // rectangle (0, 0, we, he) clipped
    double we, he;
    int clip_path; // the image's clipping path, even-odd
    double path_sx, path_sy, path_ox, path_oy;
    int clip_flag;
    pdc_box clipbox; // pixels, after orientation corrections

    pdc_xform m_final;
    pdc_xform total;
};

// The placement core's arithmetic for an image (kindflags bit 2) or another
// XObject kind. fit's fitmethod "auto" becomes "meet"; its orientate takes
// the image's orientation tag.
void pdf_place_compute(const pdf_place_options *po, pdf_fit_options *fit,
                       const pdf_place_facts *facts, double ydir, pdf_place_plan *plan);

// Page size for "adjustpage": the element plus a margin equal to the
// reference offset on both sides, through the CTM. False when the top-down
// system makes it impossible (PDF_E_IMAGE_ADJUSTPAGE).
bool pdf_adjustpage_size(const pdc_xform *ctm, const pdf_fit_options *fit,
                         const pdf_place_plan *plan, double ydir, double pageheight, double *pw,
                         double *ph);

#endif

// ---- clipping paths ----

// One drawing operation of a clipping path: a move (1 point) or a Bézier
// curve (3 points), in user units.
struct pdf_path_op {
    int curve; // 0 move, 1 curve
    double pt[6];
};

// Converts a Photoshop path resource (26-byte records) of an image of w x h
// pixels into path operations, scaled by (sxp, syp) and moved by (ox, oy).
// Writes at most maxops operations; returns how many the path has.
int pdf_clippath_ops(const unsigned char *path, long len, double w, double h, double sxp,
                     double syp, double ox, double oy, double ydir, pdf_path_op *ops, int maxops);

// ---- placing an XObject on the page (needs a context) ----

struct PDF;

// The placement core for image handle im. With a result matrix it only
// computes (blind) and stores the product with the given matrix there.
void pdf_place_xobject(PDF *p, int im, pdf_place_options *po, pdf_fit_options *fit,
                       pdc_xform *result);
// Parses the option list of PDF_fit_image into both records.
void pdf_parse_fit_image_options(PDF *p, const char *optlist, pdf_place_options *po,
                                 pdf_fit_options *fit);
void pdf__fit_image(PDF *p, int im, double x, double y, const char *optlist);
