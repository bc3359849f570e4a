// Page size and image placement of the converter: A4 pages with the image
// fitted and centred, or pages that take the size of their image.
#ifndef RP_PLACEMENT_H
#define RP_PLACEMENT_H

#include "rp_settings.h"

struct PDF;

// The fit option list of the page being built, held from begin_image_page to
// place_image.
struct rp_placement {
    char optlist[256] = {};
};

// Begins the page of one image and prepares its fit option list.
void begin_image_page(PDF *p, const converter_settings &s, rp_placement &place);
// Places the image on the page begun by begin_image_page.
void place_image(PDF *p, int image, const rp_placement &place);

#endif
