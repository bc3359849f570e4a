// Transformation matrices, points and boxes. Pure arithmetic; only the
// inversion of a singular matrix raises (it needs the core for that).
#ifndef PC_GEOM_H
#define PC_GEOM_H

#include "pc_core.h"

// The PDF matrix [a b c d e f]: (x, y) -> (a*x + c*y + e, b*x + d*y + f).
struct pdc_xform {
    double a, b, c, d, e, f;
};

// pdc_vector (a point) comes with the option lists, whose polylines use it.
#include "pc_optparse.h"

// llx, lly, urx, ury.
struct pdc_box {
    double llx, lly, urx, ury;
};

// Degrees to radians.
#define PDC_DEG2RAD 0.0174532925199433

void pdc_xform_identity(pdc_xform *M);
bool pdc_xform_is_identity(const pdc_xform *M);
void pdc_xform_translation(pdc_xform *M, double tx, double ty);
void pdc_xform_scaling(pdc_xform *M, double sx, double sy);
void pdc_xform_rotation(pdc_xform *M, double phi);
void pdc_xform_skew(pdc_xform *M, double alpha, double beta);
// N := M x N, so M applies first.
void pdc_xform_multiply(const pdc_xform *M, pdc_xform *N);
// R := inverse of M; raises PDC_E_INT_MATRIX_SINGULAR when M is singular (R then unchanged).
void pdc_xform_invert(pdc_core *pdc, pdc_xform *R, const pdc_xform *M);
pdc_vector pdc_xform_point(const pdc_xform *M, double x, double y);
pdc_vector pdc_xform_vector(const pdc_xform *M, double x, double y);
double pdc_xform_length(const pdc_xform *M, double len);
double pdc_distance(const pdc_vector *p, const pdc_vector *q);

// The box that every extension shrinks from.
void pdc_box_init_empty(pdc_box *box);
void pdc_box_extend(pdc_box *box, const pdc_vector *pt);
// Bounding box of the four corners of box under M.
void pdc_box_transform(pdc_box *out, const pdc_box *box, const pdc_xform *M);
// Overlap of a and b; false (and a zero box) when they do not overlap.
bool pdc_box_intersect(pdc_box *out, const pdc_box *a, const pdc_box *b);
// Closed corner polyline ll, lr, ur, ul, ll; each corner under M when M is given.
void pdc_box_polyline(pdc_vector out[5], const pdc_box *box, const pdc_xform *M);

#endif
