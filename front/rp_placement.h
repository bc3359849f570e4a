// Page size and image placement of the converter: pages of a fixed format
// (A4 unless asked otherwise) with the image fitted and centred, or pages that
// take the size of their image; optionally turned to landscape and with a
// margin around the image.
#ifndef RP_PLACEMENT_H
#define RP_PLACEMENT_H

#include "rp_settings.h"

struct PDF;

// Largest page side viewers accept, in points.
inline constexpr double RP_PAGE_LIMIT = 14400;

// The fit option list and reference point of the page being built, held from
// begin_image_page to place_image.
struct rp_placement {
    char optlist[256] = {};
    double x = 0, y = 0; // lower left corner of the placement box
};

// Width and height in points of a fixed page format (portrait); false for
// pages that take the size of their image.
bool page_format_size(int page_size, double &width, double &height);

// The load option list for the images of a run.
const char *image_load_options(const converter_settings &s);

// Size in points of an image placed at its own resolution, from the values
// the library reports for it (pixel size and resolution, already exchanged
// when turned says the image is placed a quarter turn round).
struct rp_extent {
    double width, height;
};
rp_extent natural_extent(double width_px, double height_px, double resx, double resy, bool turned);

// The scale that keeps an image-sized page with the margin within
// RP_PAGE_LIMIT: 1, or less so that the page's longer side is the limit.
double page_limit_scale(rp_extent image, double margin);

// Begins the page of a loaded image and prepares its fit option list.
void begin_image_page(PDF *p, const converter_settings &s, int image, rp_placement &place);
// Places the image on the page begun by begin_image_page.
void place_image(PDF *p, int image, const rp_placement &place);

#endif
