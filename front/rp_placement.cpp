#include "rp_placement.h"

#include "rp_document.h"
#include "veldan.h"

#include <cstdio>

namespace {

// Settings no option changes; margins in millimetres.
struct fixed_placement {
    double width, height; // points
    double margin_left, margin_right, margin_bottom, margin_top;
    int position_x, position_y; // percent of the free space: 50 centres
    const char *fitmethod;
};
constexpr fixed_placement fixed = {595.0, 842.0, 0.0, 0.0, 0.0, 0.0, 50, 50, "fitmethod meet"};

constexpr double points_per_mm = 72.0 / 25.4;

} // namespace

void begin_image_page(PDF *p, const converter_settings &s, rp_placement &place) {
    // An image-sized page is begun as A4 too; "adjustpage" resizes it when the image is placed.
    PDF_begin_page(p, fixed.width, fixed.height);
    if (s.page_size == RP_PAGE_FIT_IMAGE) {
        std::snprintf(place.optlist, sizeof place.optlist, "adjustpage");
        return;
    }
    const double box_w = fixed.width - (fixed.margin_left + fixed.margin_right) * points_per_mm;
    const double box_h = fixed.height - (fixed.margin_bottom + fixed.margin_top) * points_per_mm;
    std::snprintf(place.optlist, sizeof place.optlist, "boxsize {%.1f %.1f} position {%d %d} %s",
                  box_w, box_h, fixed.position_x, fixed.position_y, fixed.fitmethod);
}

void place_image(PDF *p, int image, const rp_placement &place) {
    // The box's lower left corner: the page origin while the margins are zero.
    PDF_fit_image(p, image, fixed.margin_left * points_per_mm, fixed.margin_bottom * points_per_mm,
                  place.optlist);
}
