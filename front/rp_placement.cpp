#include "rp_placement.h"

#include "veldan.h"

#include <algorithm>
#include <cstdio>
#include <utility>

namespace {

struct page_format {
    int code;
    double width, height; // points, portrait
};
constexpr page_format page_formats[] = {
    {RP_PAGE_A4, 595, 842},  {RP_PAGE_LETTER, 612, 792}, {RP_PAGE_LEGAL, 612, 1008},
    {RP_PAGE_A3, 842, 1191}, {RP_PAGE_A5, 420, 595},
};

// Settings no option changes.
constexpr int position_x = 50, position_y = 50; // percent of the free space: 50 centres
constexpr const char *fitmethod = "fitmethod meet";

// The size the image will be placed at, turned as it will be placed.
rp_extent image_extent(PDF *p, const converter_settings &s, int image) {
    const bool turned = s.auto_orient && PDF_get_value(p, "orientation", image) >= 5;
    return natural_extent(PDF_get_value(p, "imagewidth", image),
                          PDF_get_value(p, "imageheight", image), PDF_get_value(p, "resx", image),
                          PDF_get_value(p, "resy", image), turned);
}

} // namespace

bool page_format_size(int page_size, double &width, double &height) {
    for (const page_format &f : page_formats)
        if (f.code == page_size) {
            width = f.width;
            height = f.height;
            return true;
        }
    return false;
}

const char *image_load_options(const converter_settings &s) {
    if (s.copy_jpeg)
        return s.auto_orient ? "passthrough true jpegoptimize false"
                             : "passthrough true jpegoptimize false ignoreorientation true";
    return s.auto_orient ? "" : "ignoreorientation true";
}

rp_extent natural_extent(double width_px, double height_px, double resx, double resy, bool turned) {
    if (resx > 0 && resy > 0)
        return {width_px * 72 / resx, height_px * 72 / resy};
    // Only the aspect ratio is known: the library keeps the stored width at one unit per pixel.
    if (resx < 0 && resy < 0)
        return turned ? rp_extent{width_px * resx / resy, height_px}
                      : rp_extent{width_px, height_px * resy / resx};
    return {width_px, height_px};
}

double page_limit_scale(rp_extent image, double margin) {
    const double longer = std::max(image.width, image.height);
    if (longer <= 0 || longer + 2 * margin <= RP_PAGE_LIMIT)
        return 1;
    return (RP_PAGE_LIMIT - 2 * margin) / longer;
}

void begin_image_page(PDF *p, const converter_settings &s, int image, rp_placement &place) {
    const double m = s.margin;
    place.x = place.y = m;
    double width = 0, height = 0;
    if (!page_format_size(s.page_size, width, height)) {
        // Begun as A4; "adjustpage" gives it the image's size, plus the margin on every side.
        page_format_size(RP_PAGE_A4, width, height);
        PDF_begin_page(p, width, height);
        const double scale = page_limit_scale(image_extent(p, s, image), m);
        if (scale < 1)
            std::snprintf(place.optlist, sizeof place.optlist, "adjustpage scale %.17g", scale);
        else
            std::snprintf(place.optlist, sizeof place.optlist, "adjustpage");
        return;
    }
    if (s.landscape_auto) {
        const rp_extent e = image_extent(p, s, image);
        if (e.width > e.height)
            std::swap(width, height);
    }
    PDF_begin_page(p, width, height);
    // Without a margin the box is a whole number of points: one decimal says it exactly.
    const char *format = m == 0 ? "boxsize {%.1f %.1f} position {%d %d} %s"
                                : "boxsize {%.4f %.4f} position {%d %d} %s";
    std::snprintf(place.optlist, sizeof place.optlist, format, width - 2 * m, height - 2 * m,
                  position_x, position_y, fitmethod);
}

void place_image(PDF *p, int image, const rp_placement &place) {
    PDF_fit_image(p, image, place.x, place.y, place.optlist);
}
