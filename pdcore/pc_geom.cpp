/*
 * Affine matrix arithmetic in the PDF convention, point and vector mapping, and axis-aligned box
 * helpers for bounding and clipping. Matrices come from the constructors, are combined with
 * pdc_xform_multiply and are applied through pdc_xform_point or pdc_xform_vector.
 * pdc_box_transform reuses pdc_box_polyline and the empty-box/extend pair to bound a box under a
 * matrix. No state is shared, and only inversion needs the core, so it can raise on a singular
 * matrix.
 */
#include "pc_geom.h"

#include <algorithm>
#include <cmath>

void pdc_xform_identity(pdc_xform *M) {
    *M = pdc_xform{1, 0, 0, 1, 0, 0};
}

bool pdc_xform_is_identity(const pdc_xform *M) {
    // Each of the six entries is compared on its own with an absolute tolerance, so a rotation by
    // 360 degrees still counts as identity.
    constexpr double eps = 1e-6;
    return std::fabs(M->a - 1) < eps && std::fabs(M->b) < eps && std::fabs(M->c) < eps &&
           std::fabs(M->d - 1) < eps && std::fabs(M->e) < eps && std::fabs(M->f) < eps;
}

void pdc_xform_translation(pdc_xform *M, double tx, double ty) {
    *M = pdc_xform{1, 0, 0, 1, tx, ty};
}

void pdc_xform_scaling(pdc_xform *M, double sx, double sy) {
    *M = pdc_xform{sx, 0, 0, sy, 0, 0};
}

// Turns counterclockwise by phi degrees: at 90, (1, 0) maps to about (0, 1) and (0, 1) maps to
// about (-1, 0).
void pdc_xform_rotation(pdc_xform *M, double phi) {
    const double r = phi * PDC_DEG2RAD;
    const double c = std::cos(r), s = std::sin(r);
    *M = pdc_xform{c, s, -s, c, 0, 0};
}

// alpha tilts the x axis (b = tan alpha) and beta tilts the y axis (c = tan beta), both given in
// degrees.
void pdc_xform_skew(pdc_xform *M, double alpha, double beta) {
    *M = pdc_xform{1, std::tan(alpha * PDC_DEG2RAD), std::tan(beta * PDC_DEG2RAD), 1, 0, 0};
}

void pdc_xform_multiply(const pdc_xform *M, pdc_xform *N) {
    // Every new entry reads several old entries of N, so they are taken from this copy rather than
    // from N while it is being overwritten.
    const pdc_xform n = *N;
    N->a = M->a * n.a + M->b * n.c;
    N->b = M->a * n.b + M->b * n.d;
    N->c = M->c * n.a + M->d * n.c;
    N->d = M->c * n.b + M->d * n.d;
    // Translation row: M's offset goes through N's linear part, and then N's own offset is added.
    N->e = M->e * n.a + M->f * n.c + n.e;
    N->f = M->e * n.b + M->f * n.d + n.f;
}

void pdc_xform_invert(pdc_core *pdc, pdc_xform *R, const pdc_xform *M) {
    const double det = M->a * M->d - M->b * M->c;
    // A determinant below 2.25e-10 in magnitude counts as singular. The raise reports all six
    // entries, and R is left untouched.
    if (std::fabs(det) < 2.25e-10) {
        pdc_raise(pdc, PDC_E_INT_MATRIX_SINGULAR,
                  pdc_fmt_arg(pdc, "%f %f %f %f %f %f", M->a, M->b, M->c, M->d, M->e, M->f));
        return;
    }
    pdc_xform r;
    r.a = M->d / det;
    r.b = -M->b / det;
    r.c = -M->c / det;
    r.d = M->a / det;
    // The new offset is the old one negated and put through the inverse linear part; e.g.
    // translation (1,0,0,1,5,7) inverts to (1,0,0,1,-5,-7).
    r.e = -(M->e * r.a + M->f * r.c);
    r.f = -(M->e * r.b + M->f * r.d);
    *R = r;
}

pdc_vector pdc_xform_point(const pdc_xform *M, double x, double y) {
    return pdc_vector{M->a * x + M->c * y + M->e, M->b * x + M->d * y + M->f};
}

pdc_vector pdc_xform_vector(const pdc_xform *M, double x, double y) {
    // Maps a direction only: e and f are ignored, so translations do not move vectors.
    return pdc_vector{M->a * x + M->c * y, M->b * x + M->d * y};
}

double pdc_xform_length(const pdc_xform *M, double len) {
    // Scales by the square root of the absolute determinant: scaling 2 by 8 turns a length of 3
    // into 3 * sqrt(16) = 12, and rotations leave lengths unchanged.
    return len * std::sqrt(std::fabs(M->a * M->d - M->b * M->c));
}

double pdc_distance(const pdc_vector *p, const pdc_vector *q) {
    return std::hypot(q->x - p->x, q->y - p->y);
}

// The lower-left is huge and the upper-right hugely negative, so the first pdc_box_extend sets all
// four edges to that point; a box that is never extended stays inverted.
void pdc_box_init_empty(pdc_box *box) {
    *box = pdc_box{1e18, 1e18, -1e18, -1e18};
}

void pdc_box_extend(pdc_box *box, const pdc_vector *pt) {
    box->llx = std::min(box->llx, pt->x);
    box->lly = std::min(box->lly, pt->y);
    box->urx = std::max(box->urx, pt->x);
    box->ury = std::max(box->ury, pt->y);
}

void pdc_box_polyline(pdc_vector out[5], const pdc_box *box, const pdc_xform *M) {
    out[0] = pdc_vector{box->llx, box->lly};
    out[1] = pdc_vector{box->urx, box->lly};
    out[2] = pdc_vector{box->urx, box->ury};
    out[3] = pdc_vector{box->llx, box->ury};
    // M may be null, giving untransformed corners. The closing point is copied after the mapping,
    // so it equals the mapped first corner.
    if (M)
        for (int i = 0; i < 4; ++i)
            out[i] = pdc_xform_point(M, out[i].x, out[i].y);
    out[4] = out[0];
}

// The result bounds the mapped corners on the axes, so it grows under rotation: the unit box
// rotated 45 degrees gives about (-0.707, 0, 0.707, 1.414).
void pdc_box_transform(pdc_box *out, const pdc_box *box, const pdc_xform *M) {
    pdc_vector corners[5];
    pdc_box_polyline(corners, box, M);
    pdc_box_init_empty(out);
    for (int i = 0; i < 4; ++i)
        pdc_box_extend(out, &corners[i]);
}

bool pdc_box_intersect(pdc_box *out, const pdc_box *a, const pdc_box *b) {
    const pdc_box r{std::max(a->llx, b->llx), std::max(a->lly, b->lly), std::min(a->urx, b->urx),
                    std::min(a->ury, b->ury)};
    // Boxes that only share an edge still count as overlapping; they yield a box of zero width or
    // height, and the call returns true.
    if (r.llx > r.urx || r.lly > r.ury) {
        *out = pdc_box{0, 0, 0, 0};
        return false;
    }
    *out = r;
    return true;
}
