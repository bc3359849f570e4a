// Fitting and the placement arithmetic: the matrices and boxes a placement
// produces for the documented examples, and where the corners land.
#include "p_place.h"

#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

using bytes = std::vector<unsigned char>;

namespace {

// Tolerance for floating results; exact expectations use EXPECT_EQ instead.
constexpr double TOL = 1e-9;

// Compares the six members of a matrix within TOL and tags failures with what, so loops can tell
// their cases apart.
void expect_xform(const pdc_xform &m, double a, double b, double c, double d, double e, double f,
                  const char *what = "") {
    EXPECT_NEAR(m.a, a, TOL) << what;
    EXPECT_NEAR(m.b, b, TOL) << what;
    EXPECT_NEAR(m.c, c, TOL) << what;
    EXPECT_NEAR(m.d, d, TOL) << what;
    EXPECT_NEAR(m.e, e, TOL) << what;
    EXPECT_NEAR(m.f, f, TOL) << what;
}

// Facts for a plain w x h pixel image with the same dpi on both axes. Tests change orientation or
// has_clippath on a copy.
pdf_place_facts jpeg(double w, double h, double dpi) {
    return pdf_place_facts{w, h, dpi, dpi, 1, 1, 1, 0, 0};
}

struct placement {
    pdf_place_options po;
    pdf_fit_options fit;
    pdf_place_plan plan;
};

// Options are initialised first, opts may then override them, and only then is the reference point
// set, so a callback cannot change refpoint. ydir goes straight to pdf_place_compute, and the
// tests use -1 for top-down pages.
placement place(const pdf_place_facts &img, double x, double y, void (*opts)(placement &),
                double ydir = 1) {
    placement p;
    pdf_init_place_options(&p.po);
    pdf_init_fit_options(&p.fit);
    p.po.kindflags = PDF_PLACE_KIND_IMAGE;
    if (opts)
        opts(p);
    p.fit.refpoint[0] = x;
    p.fit.refpoint[1] = y;
    pdf_place_compute(&p.po, &p.fit, &img, ydir, &p.plan);
    return p;
}

// Image space (unit square) corner under the plan's total matrix.
pdc_vector corner(const placement &p, double u, double v) {
    // Maps (u, v) of the unit square under the total matrix: (0, 0) and (1, 1) show where the
    // image's lower-left and upper-right corners land.
    return pdc_xform_point(&p.plan.total, u, v);
}

// A 595 x 842 box with position 50 on both axes, which the results below show centres the element,
// fitted with meet.
void a4_meet(placement &p) {
    p.fit.boxsize[0] = 595;
    p.fit.boxsize[1] = 842;
    p.fit.position[0] = p.fit.position[1] = 50;
    p.fit.fitmethod = pdc_meet;
}

TEST(FitIntoBox, Methods) {
    const pdc_box box{10, 20, 110, 220}; // 100 x 200
    const pdc_vector centre{0.5, 0.5}, origin{0, 0};
    const pdc_vector wide{400, 100}, tall{50, 400};
    struct {
        const char *name;
        int method;
        pdc_vector size, pos;
        pdc_vector scale;
        pdc_box result;
    } cases[] = {
        {"meet, width-limited", pdc_meet, wide, centre, {0.25, 0.25}, {10, 107.5, 110, 132.5}},
        {"meet, height-limited", pdc_meet, tall, centre, {0.5, 0.5}, {47.5, 20, 72.5, 220}},
        {"slice, height-limited", pdc_slice, wide, centre, {2, 2}, {-340, 20, 460, 220}},
        {"slice, width-limited", pdc_slice, tall, centre, {2, 2}, {10, -280, 110, 520}},
        {"entire", pdc_entire, wide, centre, {0.25, 2}, {10, 20, 110, 220}},
        {"nofit at the lower left", pdc_nofit, wide, origin, {1, 1}, {10, 20, 410, 120}},
        {"clip centred", pdc_clip, wide, centre, {1, 1}, {-140, 70, 260, 170}},
        {"auto shrinks in one direction",
         pdc_tauto,
         {125, 100},
         origin,
         {0.8, 1},
         {10, 20, 110, 120}},
        {"auto below the limit meets", pdc_tauto, wide, origin, {0.25, 0.25}, {10, 20, 110, 45}},
        {"auto that fits stays", pdc_tauto, {50, 60}, origin, {1, 1}, {10, 20, 60, 80}},
    };
    // Worked example for meet, width-limited: 400 x 100 into 100 x 200 takes min(100/400, 200/100)
    // = 0.25, giving 100 x 25 centred at y 20 + (200 - 25) / 2 = 107.5. Slice takes the max, 2,
    // giving 800 x 200 at x 10 + (100 - 800) / 2 = -340.
    for (const auto &c : cases) {
        pdc_vector scale;
        pdc_box r;
        // The auto cases are built around 0.75. In 125 x 100, 0.8 is above it and only x shrinks.
        // In 400 x 100, 0.25 is below it and the result falls back to meet.
        pdc_fit_into_box(c.method, 0.75, &box, &c.pos, &c.size, &c.pos, &scale, &r);
        EXPECT_NEAR(scale.x, c.scale.x, TOL) << c.name;
        EXPECT_NEAR(scale.y, c.scale.y, TOL) << c.name;
        EXPECT_NEAR(r.llx, c.result.llx, TOL) << c.name;
        EXPECT_NEAR(r.lly, c.result.lly, TOL) << c.name;
        EXPECT_NEAR(r.urx, c.result.urx, TOL) << c.name;
        EXPECT_NEAR(r.ury, c.result.ury, TOL) << c.name;
    }
    // equal proportions: meet is height-limited, slice width-limited (same result)
    const pdc_vector same{50, 100};
    pdc_vector s;
    pdc_box r;
    pdc_fit_into_box(pdc_meet, 0.75, &box, &origin, &same, &origin, &s, &r);
    // 50 x 100 in 100 x 200 scales by 2 on both axes, so the result fills the box up to its top at
    // 220.
    EXPECT_NEAR(r.ury, 220, TOL);
    // a box without extent turns the scaling methods into nofit
    const pdc_box flat{0, 0, 0, 100};
    // Width 0 leaves no factor to meet by, so the result keeps scale 1 and the full 400 width from
    // x 0.
    pdc_fit_into_box(pdc_meet, 0.75, &flat, &origin, &wide, &origin, &s, &r);
    EXPECT_EQ(s.x, 1);
    EXPECT_NEAR(r.urx, 400, TOL);
}

TEST(PlacePosition, KeywordsAndValues) {
    struct {
        const char *name;
        std::vector<double> values;
        double x, y;
    } cases[] = {
        {"single 50", {50}, 50, 50},           {"pair", {30, 70}, 30, 70},
        {"right top", {1100, 2100}, 100, 100}, {"top right", {2100, 1100}, 100, 100},
        {"single right", {1100}, 100, 100},    {"single left", {1000}, 0, 0},
        {"single top", {2100}, 0, 0},          {"single bottom", {2000}, 0, 0},
        {"center top", {50, 2100}, 50, 100},   {"left 20", {1000, 20}, 0, 20},
    };
    for (const auto &c : cases) {
        double pos[2];
        // A single value fills both axes: 50 gives (50, 50) and 1100 gives (100, 100), yet 2100
        // alone gives (0, 0) while 2100 as the second value gives y 100. Swapping the two keywords
        // of a pair gives the same point.
        pdf_map_position(c.values.data(), static_cast<int>(c.values.size()), pos);
        EXPECT_EQ(pos[0], c.x) << c.name;
        EXPECT_EQ(pos[1], c.y) << c.name;
    }
}

TEST(PlaceImage, MeetOnA4IsOneMatrix) {
    const placement p = place(jpeg(600, 400, 72), 0, 0, a4_meet);
    // At 72 dpi the image is 600 x 400 points. Meet in 595 x 842 scales by 595/600, so h is about
    // 396.67, and the image sits (842 - h) / 2, about 222.67, above the bottom.
    const double h = 400 * 595.0 / 600;
    // Nothing needs a box or a clip, so the whole placement is the single matrix m_final.
    EXPECT_FALSE(p.plan.write_box);
    EXPECT_FALSE(p.plan.write_clip);
    expect_xform(p.plan.m_final, 595, 0, 0, h, 0, (842 - h) / 2);
    EXPECT_NEAR(p.plan.elembox.lly, (842 - h) / 2, TOL);
    EXPECT_NEAR(p.plan.elembox.ury, (842 + h) / 2, TOL);
    EXPECT_NEAR(p.plan.elembox.urx, 595, TOL);
}

TEST(PlaceImage, SliceClipsToTheBox) {
    const placement p = place(jpeg(600, 400, 72), 0, 0, [](placement &q) {
        a4_meet(q);
        q.fit.fitmethod = pdc_slice;
    });
    // Slice scales by the larger factor, 842/400 = 2.105, so the width becomes 1263. The image
    // starts at (595 - 1263) / 2 = -334, past both box edges, and the clip to the 595 x 842 box
    // hides the overflow.
    const double S = 842.0 / 400;
    ASSERT_TRUE(p.plan.write_box);
    EXPECT_TRUE(p.plan.clip_fitbox);
    EXPECT_EQ(p.plan.clip_w, 595);
    EXPECT_EQ(p.plan.clip_h, 842);
    // With the reference point at the origin and no rotation, the box matrix is the identity.
    expect_xform(p.plan.m_box, 1, 0, 0, 1, 0, 0);
    const double w = 600 * S;
    expect_xform(p.plan.m_final, w, 0, 0, 842, (595 - w) / 2, 0);
    // beyond the box on both sides horizontally
    EXPECT_LT(corner(p, 0, 0).x, 0);
    EXPECT_GT(corner(p, 1, 0).x, 595);
}

TEST(PlaceImage, ResolutionDecidesTheSize) {
    struct {
        const char *name;
        pdf_place_facts img;
        void (*opts)(placement &);
        double w, h;
    } cases[] = {
        {"72 dpi", jpeg(600, 400, 72), nullptr, 600, 400},
        {"300 dpi", jpeg(600, 300, 300), nullptr, 144, 72},
        {"no resolution", jpeg(600, 400, 0), nullptr, 600, 400},
        {"dpi none", jpeg(600, 300, 300),
         [](placement &q) { q.po.dpi[0] = q.po.dpi[1] = PDF_DPI_NONE; }, 600, 300},
        {"dpi given", jpeg(600, 300, 300),
         [](placement &q) { q.po.dpi[0] = 144, q.po.dpi[1] = 36; }, 300, 600},
        {"aspect 1:2", {100, 100, -1, -2, 1, 1, 1, 0, 0}, nullptr, 100, 200},
        {"mixed signs", {100, 100, 72, -2, 1, 1, 1, 0, 0}, nullptr, 100, 100},
        {"user scale", jpeg(100, 50, 72),
         [](placement &q) { q.po.scale[0] = 2, q.po.scale[1] = 3; }, 200, 150},
    };
    // Point size is pixels times 72 / dpi, so 600 x 300 at 300 dpi gives 144 x 72. Dpi 0 acts like
    // 72, PDF_DPI_NONE keeps the pixel counts, and given dpi 144 and 36 give 300 and 600. Both dpi
    // negative act as an aspect ratio, mixed signs keep the pixels, and user scale 2, 3 turns 100
    // x 50 into 200 x 150.
    for (const auto &c : cases) {
        const placement p = place(c.img, 10, 20, c.opts);
        // Every case expects a pure scale, translated to the reference point (10, 20).
        expect_xform(p.plan.m_final, c.w, 0, 0, c.h, 10, 20, c.name);
    }
}

TEST(PlaceImage, OrientateWestUsesTheLowerRightCorner) {
    const placement p = place(jpeg(600, 400, 72), 0, 0, [](placement &q) { q.fit.orientate = 90; });
    // orientate 90 is one quarter turn, and the element box swaps the extents to 400 x 600.
    EXPECT_EQ(p.plan.quarter, 1);
    // element box is the rotated extent, 400 wide and 600 high
    EXPECT_NEAR(p.plan.elembox.urx, 400, TOL);
    EXPECT_NEAR(p.plan.elembox.ury, 600, TOL);
    // the image's lower-left corner lands at the box's lower-right corner
    const pdc_vector ll = corner(p, 0, 0);
    EXPECT_NEAR(ll.x, 400, TOL);
    EXPECT_NEAR(ll.y, 0, TOL);
    const pdc_vector ur = corner(p, 1, 1);
    EXPECT_NEAR(ur.x, 0, TOL);
    EXPECT_NEAR(ur.y, 600, TOL);
    // The total sends (0, 0) to (400, 0) and (1, 1) to (-400 + 400, 600) = (0, 600), so the turned
    // image still fills the box from the origin.
    expect_xform(p.plan.total, 0, 600, -400, 0, 400, 0);
}

TEST(PlaceImage, NegativeScaleMirrorsInsideTheBox) {
    const placement p =
        place(jpeg(600, 400, 72), 0, 0, [](placement &q) { q.po.scale[0] = q.po.scale[1] = -1; });
    // The test expects mirror 2 when both scale factors are negative and 1 when only x is.
    EXPECT_EQ(p.plan.mirror, 2);
    const placement h = place(jpeg(600, 400, 72), 0, 0, [](placement &q) { q.po.scale[0] = -1; });
    EXPECT_EQ(h.plan.mirror, 1);
    // mirrored horizontally, still covering (0, 0, 600, 400)
    expect_xform(h.plan.total, -600, 0, 0, 400, 600, 0);
    const pdc_vector a = corner(h, 0, 0), b = corner(h, 1, 1);
    EXPECT_NEAR(std::fmin(a.x, b.x), 0, TOL);
    EXPECT_NEAR(std::fmax(a.x, b.x), 600, TOL);
    // both mirrored: turned by 180 degrees in place
    expect_xform(p.plan.total, -600, 0, 0, -400, 600, 400);
}

TEST(PlaceImage, OrientationTagsTurnAndMirror) {
    // tag 6 (rotate 270): a 600 x 400 image shows 400 wide and 600 high
    pdf_place_facts img = jpeg(600, 400, 72);
    // Tag 6 is expected to set fit.orientate to 270, so pdf_place_compute writes back into the fit
    // options it was given.
    img.orientation = 6;
    const placement p = place(img, 0, 0, nullptr);
    EXPECT_EQ(p.fit.orientate, 270);
    EXPECT_NEAR(p.plan.elembox.urx, 400, TOL);
    EXPECT_NEAR(p.plan.elembox.ury, 600, TOL);
    pdc_box out;
    const pdc_box unit{0, 0, 1, 1};
    // The unit square's bounding box under the total shows where the whole image lands, whatever
    // corner order the turn produces.
    pdc_box_transform(&out, &unit, &p.plan.total);
    EXPECT_NEAR(out.llx, 0, TOL);
    EXPECT_NEAR(out.urx, 400, TOL);
    EXPECT_NEAR(out.ury, 600, TOL);
    // ignored on request
    const placement q = place(img, 0, 0, [](placement &r) { r.po.ignoreorientation = 1; });
    // With the tag ignored, the image keeps its plain 600 x 400 matrix.
    expect_xform(q.plan.total, 600, 0, 0, 400, 0, 0);
    // tag 2 mirrors horizontally
    img.orientation = 2;
    const placement m = place(img, 0, 0, nullptr);
    // Tag 2 gives the same horizontal mirror as the scale of -1 on x above.
    expect_xform(m.plan.total, -600, 0, 0, 400, 600, 0);
}

TEST(PlaceImage, AutoIsMeetAndClipWithoutBox) {
    const placement a = place(jpeg(600, 400, 72), 0, 0, [](placement &q) {
        a4_meet(q);
        q.fit.fitmethod = pdc_tauto;
    });
    // Auto is expected to be rewritten to meet in the fit options and to give the same matrix as
    // the meet test.
    EXPECT_EQ(a.fit.fitmethod, pdc_meet);
    expect_xform(a.plan.m_final, 595, 0, 0, 400 * 595.0 / 600, 0, (842 - 400 * 595.0 / 600) / 2);

    const placement c =
        place(jpeg(600, 400, 72), 30, 40, [](placement &q) { q.fit.fitmethod = pdc_clip; });
    // Clip with no box size still clips, and the test expects 14400 for both sides. m_box moves
    // the box to the reference point, and the image keeps its own size inside it.
    ASSERT_TRUE(c.plan.clip_fitbox);
    EXPECT_EQ(c.plan.clip_w, 14400);
    EXPECT_EQ(c.plan.clip_h, 14400);
    expect_xform(c.plan.m_box, 1, 0, 0, 1, 30, 40);
    expect_xform(c.plan.m_final, 600, 0, 0, 400, 0, 0);
}

TEST(PlaceImage, BorderRotationAndBlind) {
    const placement b = place(jpeg(100, 100, 72), 5, 6, [](placement &q) {
        q.fit.showborder = 1;
        q.fit.rotate = 90;
        q.fit.boxsize[0] = 200;
        q.fit.boxsize[1] = 100;
    });
    ASSERT_TRUE(b.plan.write_box);
    EXPECT_TRUE(b.plan.draw_border);
    EXPECT_FALSE(b.plan.clip_fitbox);
    // rotate 90 turns the box about the reference point: a quarter turn followed by the shift to
    // (5, 6). The border alone needs no clip.
    expect_xform(b.plan.m_box, 0, 1, -1, 0, 5, 6);
    // blind: nothing written, the same total
    const placement n = place(jpeg(100, 100, 72), 5, 6, [](placement &q) {
        q.fit.showborder = 1;
        q.fit.rotate = 90;
        q.fit.boxsize[0] = 200;
        q.fit.boxsize[1] = 100;
        q.po.blind = 1;
    });
    // blind leaves write_box off but still computes the same total, so a placement can be measured
    // without output.
    EXPECT_FALSE(n.plan.write_box);
    expect_xform(n.plan.total, b.plan.total.a, b.plan.total.b, b.plan.total.c, b.plan.total.d,
                 b.plan.total.e, b.plan.total.f);
}

TEST(PlaceImage, ClippingPathIsDrawnWithTheImageScale) {
    pdf_place_facts img = jpeg(600, 400, 144);
    img.has_clippath = 1;
    const placement p = place(img, 0, 0, nullptr);
    ASSERT_TRUE(p.plan.write_clip);
    EXPECT_TRUE(p.plan.clip_path);
    EXPECT_FALSE(p.plan.clip_rect);
    // At 144 dpi the image is 300 x 200 points, and the path scale 72/144 = 0.5 matches it, so the
    // clipping path is drawn at the image's scale.
    EXPECT_NEAR(p.plan.path_sx, 0.5, TOL);
    EXPECT_NEAR(p.plan.path_sy, 0.5, TOL);
    expect_xform(p.plan.m_final, 300, 0, 0, 200, 0, 0);
    const placement q = place(img, 0, 0, [](placement &r) { r.po.ignoreclippingpath = 1; });
    // Ignoring the clipping path removes the clip stage altogether.
    EXPECT_FALSE(q.plan.write_clip);
}

TEST(PlaceImage, TopDownFlipsTheElement) {
    const placement p = place(jpeg(600, 400, 72), 0, 0, nullptr, -1);
    // ydir -1 negates d, so the image extends downward from the reference point.
    expect_xform(p.plan.m_final, 600, 0, 0, -400, 0, 0);
}

TEST(AdjustPage, ElementPlusTheReferenceMargin) {
    placement p;
    pdf_init_fit_options(&p.fit);
    p.fit.refpoint[0] = 20;
    p.fit.refpoint[1] = 30;
    // The plan is zeroed and only elembox is set, so pdf_adjustpage_size is tested apart from
    // pdf_place_compute.
    p.plan = pdf_place_plan{};
    p.plan.elembox = pdc_box{0, 0, 500, 700};
    pdc_xform ctm;
    pdc_xform_identity(&ctm);
    double pw = 0, ph = 0;
    // The page becomes the element plus the reference offset on both sides: 500 + 2 * 20 = 540 and
    // 700 + 2 * 30 = 760.
    ASSERT_TRUE(pdf_adjustpage_size(&ctm, &p.fit, &p.plan, 1, 842, &pw, &ph));
    EXPECT_EQ(pw, 540);
    EXPECT_EQ(ph, 760);
    // the placed image at its own size and the origin gives its size
    const placement q = place(jpeg(600, 400, 72), 0, 0, [](placement &r) { r.po.adjustpage = 1; });
    ASSERT_TRUE(pdf_adjustpage_size(&ctm, &q.fit, &q.plan, 1, 842, &pw, &ph));
    EXPECT_EQ(pw, 600);
    EXPECT_EQ(ph, 400);
    // top-down: the height counts from the page height; an element too far
    // off makes the option unusable (2436)
    const pdc_xform down{1, 0, 0, 1, 0, -300};
    ASSERT_TRUE(pdf_adjustpage_size(&down, &p.fit, &p.plan, -1, 842, &pw, &ph));
    // The expected 460 is the 760 above less the 300 shift in the matrix, added to the page height
    // 842.
    EXPECT_EQ(ph, 842 + 460.0);
    const pdc_xform far{1, 0, 0, 1, 0, -2000};
    // A shift of -2000 on a page 100 high is expected to make the call return false.
    EXPECT_FALSE(pdf_adjustpage_size(&far, &p.fit, &p.plan, -1, 100, &pw, &ph));
}

} // namespace

namespace {

// A Photoshop path record: selector, then three points (vertical, horizontal)
// as 8.24 fixed-point fractions.
bytes path_record(int selector, double v, double h) {
    // A record is 26 bytes: the selector in the low byte of a big-endian 16-bit field, then three
    // points of two 4-byte values each.
    bytes r = {0, static_cast<unsigned char>(selector)};
    auto put = [&](double f) {
        // 8.24 fixed point is the fraction times 2^24, so 0.25 becomes 0x00400000. The bytes are
        // emitted most significant first.
        const long x = std::lround(f * 16777216.0);
        for (int sh = 24; sh >= 0; sh -= 8)
            r.push_back(static_cast<unsigned char>((x >> sh) & 0xFF));
    };
    // All three points get the same (v, h), so the control points sit on the anchor and every
    // curve between knots is straight.
    for (int i = 0; i < 3; ++i) {
        put(v);
        put(h);
    }
    return r;
}

bytes subpath_record(int selector, int knots) {
    // The knot count goes in byte 3, the low byte of a big-endian field; the rest of the 26 bytes
    // stays zero.
    bytes r = {0, static_cast<unsigned char>(selector), 0, static_cast<unsigned char>(knots)};
    r.resize(26, 0);
    return r;
}

TEST(ClippingPath, ClosedRectangle) {
    bytes path = subpath_record(0, 4);
    for (auto [v, h] : {std::pair{0.25, 0.25}, {0.25, 0.75}, {0.75, 0.75}, {0.75, 0.25}}) {
        const bytes k = path_record(1, v, h);
        path.insert(path.end(), k.begin(), k.end());
    }
    // a record with an unknown selector is skipped
    const bytes other = path_record(7, 0.5, 0.5);
    path.insert(path.end(), other.begin(), other.end());
    pdf_path_op ops[8];
    // The horizontal and vertical fractions are scaled by 200 and 100, offsets 10 and 20 are
    // added, and ops holds at most 8 entries.
    const int n = pdf_clippath_ops(path.data(), static_cast<long>(path.size()), 200, 100, 1, 1, 10,
                                   20, 1, ops, 8);
    ASSERT_EQ(n, 5); // move, three curves, the closing curve
    EXPECT_EQ(ops[0].curve, 0);
    // First anchor (v 0.25, h 0.25): x = 0.25 * 200 + 10 = 60, and y = (1 - 0.25) * 100 + 20 = 95,
    // because v counts down from the top.
    EXPECT_NEAR(ops[0].pt[0], 50 + 10, TOL);
    EXPECT_NEAR(ops[0].pt[1], 75 + 20, TOL); // vertical from the top
    EXPECT_EQ(ops[1].curve, 1);
    // The first curve ends at the second knot (v 0.25, h 0.75): x = 0.75 * 200 + 10 = 160, at the
    // same y of 95.
    EXPECT_NEAR(ops[1].pt[4], 150 + 10, TOL);
    EXPECT_NEAR(ops[1].pt[5], 75 + 20, TOL);
    EXPECT_NEAR(ops[4].pt[4], ops[0].pt[0], TOL); // closes at the first anchor
    EXPECT_NEAR(ops[4].pt[5], ops[0].pt[1], TOL);
    // scaled and mirrored
    const int m = pdf_clippath_ops(path.data(), static_cast<long>(path.size()), 200, 100, -0.5, 2,
                                   0, 0, 1, ops, 8);
    ASSERT_EQ(m, 5);
    // A negative x scale measures from the right edge: (200 - 0.25 * 200) * 0.5 = 75. y is 75 * 2
    // = 150, with no offset.
    EXPECT_NEAR(ops[0].pt[0], (200 - 50) * 0.5, TOL);
    EXPECT_NEAR(ops[0].pt[1], 75 * 2, TOL);
    // an open subpath does not close; truncated records are ignored
    bytes open = subpath_record(3, 2);
    const bytes k1 = path_record(2, 0.1, 0.1), k2 = path_record(2, 0.9, 0.9);
    open.insert(open.end(), k1.begin(), k1.end());
    open.insert(open.end(), k2.begin(), k2.end());
    // One stray byte is too short for a record and is expected to be dropped. The two knots give a
    // move and one curve, with no closing curve.
    open.push_back(0);
    EXPECT_EQ(pdf_clippath_ops(open.data(), static_cast<long>(open.size()), 10, 10, 1, 1, 0, 0, 1,
                               ops, 8),
              2);
}

} // namespace
