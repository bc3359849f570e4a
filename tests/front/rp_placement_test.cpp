// Page size and placement choices through the library: the page each setting
// gives for an image, the fit option list and the reference point.
#include "rp_placement.h"
#include "rp_settings.h"
#include "veldan.h"

#include "exif_fixtures.h"
#include "jpeg_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

// orientation is the EXIF orientation tag; 6 and 8 turn the image a quarter, and the rows expect
// the page's width and height to swap for them.
struct picture {
    int width = 64, height = 48;
    int orientation = 1;
    int aspect_y = 1; // JFIF aspect ratio 1:aspect_y, no resolution
};

bytes make(const picture &pic) {
    jpeg_spec s;
    s.width = pic.width;
    s.height = pic.height;
    // Density unit 0 makes the two densities a pixel aspect ratio only, so 64x48 with aspect_y 2
    // is laid out as 64x96.
    s.density_unit = 0;
    s.x_density = 1;
    s.y_density = pic.aspect_y;
    // 0xE1 is the JPEG APP1 marker, which carries the EXIF block holding the orientation.
    s.markers.push_back({0xE1, exif_orientation(pic.orientation)});
    return make_jpeg(s);
}

struct page {
    std::string optlist;
    // -1 and 0 mark values not yet set, so a build that failed early cannot match any expected
    // page.
    double x = -1, y = -1, width = 0, height = 0;
    std::string error;
};

// One page for the picture as the converter makes it.
page build(const converter_settings &s, const picture &pic) {
    const bytes jpeg = make(pic);
    page pg;
    PDF *p = PDF_new();
    PDF_TRY(p) {
        PDF_open_file(p, "");
        // The JPEG bytes become a virtual file named pic.jpg, which PDF_load_image then reads by
        // that name; the load options come from the settings as in the converter.
        PDF_create_pvf(p, "pic.jpg", 0, jpeg.data(), jpeg.size(), "");
        const int im = PDF_load_image(p, "jpeg", "pic.jpg", 0, image_load_options(s));
        rp_placement place;
        // The page is begun and the image placed by the converter's own functions, so the page
        // size read back is the one the converter chose.
        begin_image_page(p, s, im, place);
        place_image(p, im, place);
        pg.optlist = place.optlist;
        pg.x = place.x;
        pg.y = place.y;
        // The page size is read while the page is still open, before PDF_end_page.
        pg.width = PDF_get_value(p, "pagewidth", 0);
        pg.height = PDF_get_value(p, "pageheight", 0);
        PDF_close_image(p, im);
        PDF_end_page(p);
        PDF_close(p);
    }
    PDF_CATCH(p) {
        // Any library error leaves the try block; its message is kept in pg.error, which each row
        // asserts to be empty.
        pg.error = PDF_get_errmsg(p);
    }
    PDF_delete(p);
    return pg;
}

struct setting {
    int page_size = RP_PAGE_A4;
    bool landscape_auto = false;
    bool auto_orient = true;
    double margin = 0;
};

converter_settings settings_of(const setting &c) {
    converter_settings s;
    s.page_size = c.page_size;
    s.landscape_auto = c.landscape_auto;
    s.auto_orient = c.auto_orient;
    s.margin = c.margin;
    return s;
}

TEST(Placement, PageAndFitOptionsOfEachChoice) {
    // turned has orientation 6, aspect has aspect_y 2, and aspect_turned has both.
    const picture wide{}, turned{64, 48, 6}, aspect{64, 48, 1, 2}, aspect_turned{64, 48, 6, 2};
    // Fixed-size pages get a box option list ending in this suffix; image-sized pages get
    // adjustpage alone.
    const std::string meet = " position {50 50} fitmethod meet";
    struct row {
        const char *what;
        setting set;
        picture pic;
        double width, height;
        std::string optlist;
        double ref;
    };
    // A margin shrinks the box by twice its width: Letter 612x792 with 42.5 gives 527x707. An
    // image-sized page grows by twice the margin instead: 64x48 with 10 gives 84x68. The reference
    // point x and y both equal the margin. With landscape_auto the page follows the oriented
    // image's shape, and with auto_orient off the tag is ignored.
    const row rows[] = {
        {"A4 as specified", {}, wide, 595, 842, "boxsize {595.0 842.0}" + meet, 0},
        {"image size", {RP_PAGE_FIT_IMAGE}, wide, 64, 48, "adjustpage", 0},
        {"image size turned", {RP_PAGE_FIT_IMAGE}, turned, 48, 64, "adjustpage", 0},
        {"image size, tag ignored",
         {RP_PAGE_FIT_IMAGE, false, false},
         turned,
         64,
         48,
         "adjustpage",
         0},
        {"image size with aspect ratio", {RP_PAGE_FIT_IMAGE}, aspect, 64, 96, "adjustpage", 0},
        {"aspect ratio turned", {RP_PAGE_FIT_IMAGE}, aspect_turned, 96, 64, "adjustpage", 0},
        {"image size and margin",
         {RP_PAGE_FIT_IMAGE, false, true, 10},
         wide,
         84,
         68,
         "adjustpage",
         10},
        {"Letter", {RP_PAGE_LETTER}, wide, 612, 792, "boxsize {612.0 792.0}" + meet, 0},
        {"Legal", {RP_PAGE_LEGAL}, wide, 612, 1008, "boxsize {612.0 1008.0}" + meet, 0},
        {"A3", {RP_PAGE_A3}, wide, 842, 1191, "boxsize {842.0 1191.0}" + meet, 0},
        {"A5", {RP_PAGE_A5}, wide, 420, 595, "boxsize {420.0 595.0}" + meet, 0},
        {"landscape for a wide image",
         {RP_PAGE_A4, true},
         wide,
         842,
         595,
         "boxsize {842.0 595.0}" + meet,
         0},
        {"portrait for a turned one",
         {RP_PAGE_A4, true},
         turned,
         595,
         842,
         "boxsize {595.0 842.0}" + meet,
         0},
        {"landscape when the tag is ignored",
         {RP_PAGE_A4, true, false},
         turned,
         842,
         595,
         "boxsize {842.0 595.0}" + meet,
         0},
        {"portrait for a tall aspect ratio",
         {RP_PAGE_A4, true},
         aspect,
         595,
         842,
         "boxsize {595.0 842.0}" + meet,
         0},
        {"landscape for it turned",
         {RP_PAGE_A4, true},
         aspect_turned,
         842,
         595,
         "boxsize {842.0 595.0}" + meet,
         0},
        {"margin",
         {RP_PAGE_LETTER, false, true, 42.5},
         wide,
         612,
         792,
         "boxsize {527.0000 707.0000}" + meet,
         42.5},
    };
    for (const row &r : rows) {
        const page pg = build(settings_of(r.set), r.pic);
        ASSERT_EQ(pg.error, "") << r.what;
        EXPECT_EQ(pg.optlist, r.optlist) << r.what;
        EXPECT_DOUBLE_EQ(pg.width, r.width) << r.what;
        EXPECT_DOUBLE_EQ(pg.height, r.height) << r.what;
        // x and y are both compared with the same ref, so placement is at the margin on both axes.
        EXPECT_EQ(pg.x, r.ref) << r.what;
        EXPECT_EQ(pg.y, r.ref) << r.what;
    }
}

TEST(Placement, ImageSizedPagesStayWithinTheLimit) {
    struct row {
        const char *what;
        picture pic;
        double margin;
        double width, height;
    };
    // The rows take the limit to be 14400. The 16000x100 panorama scales by 14400/16000 to
    // 14400x90. With a margin of 100 the image area is 14200 wide, so the height is 100 x
    // 14200/16000 + 200 = 288.75. Orientation 8 turns the 100x16000 image into the same 14400x90
    // page.
    const row rows[] = {
        {"exactly the limit", {14400, 40}, 0, 14400, 40},
        {"panorama", {16000, 100}, 0, 14400, 90},
        {"panorama with margin", {16000, 100}, 100, 14400, 100 * 14200.0 / 16000 + 200},
        {"turned panorama", {100, 16000, 8}, 0, 14400, 90},
        {"tall", {100, 16000}, 0, 90, 14400},
    };
    for (const row &r : rows) {
        converter_settings s;
        s.page_size = RP_PAGE_FIT_IMAGE;
        s.margin = r.margin;
        const page pg = build(s, r.pic);
        ASSERT_EQ(pg.error, "") << r.what;
        EXPECT_NEAR(pg.width, r.width, 1e-6) << r.what;
        EXPECT_NEAR(pg.height, r.height, 1e-6) << r.what;
        // Whatever the orientation or margin, the longer side must not pass RP_PAGE_LIMIT.
        EXPECT_LE(std::max(pg.width, pg.height), RP_PAGE_LIMIT + 1e-6) << r.what;
    }
}

} // namespace
