/*
 * Checks the affine matrix helpers: composition order, inversion and its failure on a singular
 * matrix, rotation, skew, length scaling, the identity tolerance, and box transforms, outlines,
 * intersection and growth. Matrices hold a, b, c, d, e, f, where e and f are the translation.
 */
#include "pc_geom.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Compares all six entries within 1e-9, so trigonometric rounding does not fail exact-looking
// values.
void expect_xform(const pdc_xform &m, double a, double b, double c, double d, double e, double f) {
    EXPECT_NEAR(m.a, a, 1e-9);
    EXPECT_NEAR(m.b, b, 1e-9);
    EXPECT_NEAR(m.c, c, 1e-9);
    EXPECT_NEAR(m.d, d, 1e-9);
    EXPECT_NEAR(m.e, e, 1e-9);
    EXPECT_NEAR(m.f, f, 1e-9);
}

TEST(Geom, MultiplyAppliesTheFirstMatrixFirst) {
    pdc_xform s, t;
    pdc_xform_scaling(&s, 2, 3);
    pdc_xform_translation(&t, 10, 20);
    // The product is stored into the second argument. With s applied first, (1,1) scales to (2,3)
    // and then translates to (12,23).
    pdc_xform_multiply(&s, &t); // t := s x t: scale, then translate
    const pdc_vector v = pdc_xform_point(&t, 1, 1);
    EXPECT_NEAR(v.x, 12, 1e-12);
    EXPECT_NEAR(v.y, 23, 1e-12);

    pdc_xform_scaling(&s, 2, 3);
    pdc_xform_translation(&t, 10, 20);
    // Here the translation comes first: (1,1) moves to (11,21), then scales to (22,63).
    // pdc_xform_vector ignores translation and gives (2,3).
    pdc_xform_multiply(&t, &s); // translate, then scale
    const pdc_vector w = pdc_xform_point(&s, 1, 1);
    EXPECT_NEAR(w.x, 22, 1e-12);
    EXPECT_NEAR(w.y, 63, 1e-12);
    const pdc_vector dv = pdc_xform_vector(&s, 1, 1);
    EXPECT_NEAR(dv.x, 2, 1e-12);
    EXPECT_NEAR(dv.y, 3, 1e-12);
}

TEST(Geom, InverseUndoesTheMatrix) {
    pdc_core *pdc = pdc_new_core(nullptr, nullptr, nullptr, nullptr, nullptr, "VELDAN", "4.0    ");
    pdc_xform r, m;
    pdc_xform_rotation(&m, 30);
    pdc_xform t{2, 0.5, -1, 3, 7, -4};
    // m becomes t times the 30-degree rotation. Multiplying it by its computed inverse must then
    // yield the identity.
    pdc_xform_multiply(&t, &m);
    pdc_xform inv;
    pdc_xform_invert(pdc, &inv, &m);
    r = m;
    pdc_xform_multiply(&inv, &r);
    EXPECT_TRUE(pdc_xform_is_identity(&r));

    int err = 0;
    // The determinant 1*4 - 2*2 is 0, so inversion raises 1914, and the message lists the matrix.
    const pdc_xform singular{1, 2, 2, 4, 0, 0};
    PDC_TRY(pdc) {
        pdc_xform_invert(pdc, &inv, &singular);
    }
    PDC_CATCH(pdc) {
        err = pdc_last_errnum(pdc);
    }
    EXPECT_EQ(err, 1914);
    EXPECT_STREQ(pdc_last_errmsg(pdc),
                 "Matrix [1.000000 2.000000 2.000000 4.000000 0.000000 0.000000] not invertible");
    pdc_dispose_core(pdc);
}

TEST(Geom, RotationSkewAndLength) {
    pdc_xform m;
    pdc_xform_rotation(&m, 90);
    expect_xform(m, 0, 1, -1, 0, 0, 0);
    // Skew(45, 0) sets b to tan 45 = 1. Under scale(2, 8), a length of 3 becomes 12, which is 3
    // times the square root of the determinant 16.
    pdc_xform_skew(&m, 45, 0);
    expect_xform(m, 1, 1, 0, 1, 0, 0);
    pdc_xform_scaling(&m, 2, 8);
    EXPECT_NEAR(pdc_xform_length(&m, 3), 12, 1e-12);
    const pdc_vector a{0, 0}, b{3, 4};
    EXPECT_DOUBLE_EQ(pdc_distance(&a, &b), 5);
    pdc_xform_identity(&m);
    // An offset of 5e-7 still counts as identity; 2e-6 does not.
    m.e = 5e-7;
    EXPECT_TRUE(pdc_xform_is_identity(&m));
    m.e = 2e-6;
    EXPECT_FALSE(pdc_xform_is_identity(&m));
}

TEST(Geom, Boxes) {
    const pdc_box box{0, 0, 10, 20};
    pdc_xform rot;
    pdc_xform_rotation(&rot, 90);
    pdc_box out;
    // A 90-degree rotation sends (x, y) to (-y, x). The box (0,0)-(10,20) therefore becomes x in
    // [-20, 0] and y in [0, 10].
    pdc_box_transform(&out, &box, &rot);
    EXPECT_NEAR(out.llx, -20, 1e-9);
    EXPECT_NEAR(out.lly, 0, 1e-9);
    EXPECT_NEAR(out.urx, 0, 1e-9);
    EXPECT_NEAR(out.ury, 10, 1e-9);

    pdc_vector poly[5];
    // With a null matrix the outline is the box's corners counterclockwise from (0,0), with the
    // fifth point repeating the first.
    pdc_box_polyline(poly, &box, nullptr);
    EXPECT_EQ(poly[1].x, 10);
    EXPECT_EQ(poly[1].y, 0);
    EXPECT_EQ(poly[3].x, 0);
    EXPECT_EQ(poly[3].y, 20);
    EXPECT_EQ(poly[4].x, poly[0].x);

    const pdc_box other{5, 5, 30, 30}, far{50, 50, 60, 60};
    // The overlap of the two boxes is (5,5)-(10,20). The disjoint pair returns false, and urx is
    // then 0.
    EXPECT_TRUE(pdc_box_intersect(&out, &box, &other));
    EXPECT_EQ(out.llx, 5);
    EXPECT_EQ(out.ury, 20);
    EXPECT_FALSE(pdc_box_intersect(&out, &box, &far));
    EXPECT_EQ(out.urx, 0);

    // Extending an empty box by one point collapses it onto that point.
    pdc_box_init_empty(&out);
    const pdc_vector pt{3, -4};
    pdc_box_extend(&out, &pt);
    EXPECT_EQ(out.llx, 3);
    EXPECT_EQ(out.ury, -4);
}

} // namespace
