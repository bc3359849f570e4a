/*
 * Computes where and how an image or other XObject lands on the page, as pure arithmetic with no
 * output, and turns a Photoshop clipping path into drawing operations. pdf_place_compute drives
 * the work. It finds the clip box in pixels, corrects it for the orientation tag and for bottom-up
 * rows, and derives the element's scales and strips. It then fits the element into the box with
 * pdc_fit_into_box and builds the matrix M step by step. plan_fitbox and plan_clip cut M into the
 * stages m_box and m_clip, fold each finished stage into total and restart M, and what remains
 * becomes m_final.
 */
#include "p_place.h"

#include <cmath>
#include <cstdint>
#include <utility>

namespace {

// Orientation tags 1..8 (index 0 unused): rotation and horizontal mirroring.
constexpr int tag_angle[9] = {0, 0, 0, 180, 180, 90, 270, 270, 90};
// Indexed by the tag; apply_orientation returns before indexing when the tag lies outside 1..8.
// Tags 2, 4, 5 and 7 carry a mirror, so tag 6 is a plain 270° turn and tag 5 a 90° turn plus a
// mirror.
constexpr int tag_mirror[9] = {1, 1, -1, 1, -1, -1, 1, -1, 1};

// Below this a box side counts as zero and a rotation as none.
constexpr double EPS = 1e-6;
// Side of the clip rectangle of a fitbox without extent.
constexpr double HUGE_SIDE = 14400.0;

// M := A x M (A applies first).
void premultiply(const pdc_xform &A, pdc_xform *M) {
    pdc_xform_multiply(&A, M);
}

pdc_xform translation(double x, double y) {
    pdc_xform t;
    pdc_xform_translation(&t, x, y);
    return t;
}

pdc_xform scaling(double x, double y) {
    pdc_xform t;
    pdc_xform_scaling(&t, x, y);
    return t;
}

pdc_xform rotation(double phi) {
    pdc_xform t;
    pdc_xform_rotation(&t, phi);
    return t;
}

} // namespace

// Value-initialising sets every field to zero first, so only the non-zero defaults need setting;
// 0.75 is the fraction below which the auto method shrinks uniformly.
void pdf_init_fit_options(pdf_fit_options *fit) {
    *fit = pdf_fit_options{};
    fit->fitmethod = pdc_nofit;
    fit->groups = PDF_FITGROUP_BOX;
    fit->shrinklimit = 0.75;
}

// Scale 1 on both axes leaves the element at its resolution-derived size unless the scale option
// is given.
void pdf_init_place_options(pdf_place_options *po) {
    *po = pdf_place_options{};
    po->image = -1;
    po->scale[0] = po->scale[1] = 1;
}

// Integer parts 1000 and 1100 set x, and 2000 and 2100 set y, whatever slot they came in; any
// other value goes to the slot of its index. Example: {2100, 1000} gives y = 100, then x = 0; a
// single 50 gives (50, 50).
void pdf_map_position(const double *values, int count, double position[2]) {
    position[0] = position[1] = 0;
    for (int i = 0; i < count && i < 2; ++i) {
        const double v = values[i];
        const double ip = std::trunc(v); // compared as a double: no value overflows
        if (ip == 1000 || ip == 1100)
            position[0] = v - 1000;
        else if (ip == 2000 || ip == 2100)
            position[1] = v - 2000;
        else
            position[i] = v;
    }
    if (count == 1)
        position[1] = position[0];
}

// rx, ry is the point of the box picked by position; the element's box is laid so that its own
// relpos point sits there.
void pdc_fit_into_box(int method, double shrinklimit, const pdc_box *fitbox,
                      const pdc_vector *position, const pdc_vector *elemsize,
                      const pdc_vector *relpos, pdc_vector *scale, pdc_box *elembox) {
    const double W = fitbox->urx - fitbox->llx;
    const double H = fitbox->ury - fitbox->lly;
    const double ew = elemsize->x, eh = elemsize->y;
    const double rx = fitbox->llx + W * position->x;
    const double ry = fitbox->lly + H * position->y;
    int m = method;

    // A box with a zero side gives no ratio to scale by, so the scaling methods fall back to
    // natural size.
    if ((m == pdc_slice || m == pdc_meet || m == pdc_entire || m == pdc_tauto) &&
        (std::fabs(W) <= EPS || std::fabs(H) <= EPS))
        m = pdc_nofit;

    // entire stretches each axis on its own to fill the whole fitbox and ignores position.
    if (m == pdc_entire) {
        *scale = pdc_vector{W / ew, H / eh};
        *elembox = *fitbox;
        return;
    }

    double w = ew, h = eh;
    *scale = pdc_vector{1, 1};
    if (m == pdc_slice || m == pdc_meet || m == pdc_tauto) {
        // D > 0 means H/eh > W/ew, so width limits a meet and height limits a slice. Example: box
        // 200 x 100 and element 100 x 100 give D = -10000; meet takes S = H/eh = 1 and slice takes
        // S = W/ew = 2.
        const double D = H * ew - W * eh;
        bool width_limited = m == pdc_slice ? !(D > 0) : D > 0;
        const double S = width_limited ? W / ew : H / eh;
        // auto keeps natural size when the element fits (S >= 1). It shrinks uniformly like meet
        // when S falls below shrinklimit, and otherwise squeezes only the limiting axis.
        if (m == pdc_tauto) {
            if (S >= 1) {
                m = pdc_nofit;
            } else if (S < shrinklimit) {
                m = pdc_meet;
            } else if (width_limited) {
                *scale = pdc_vector{S, 1};
                w = W;
                h = eh;
            } else {
                *scale = pdc_vector{1, S};
                w = ew;
                h = H;
            }
        }
        if (m == pdc_meet || m == pdc_slice) {
            *scale = pdc_vector{S, S};
            if (width_limited) {
                w = W;
                h = S * eh;
            } else {
                w = S * ew;
                h = H;
            }
        }
    }
    // Example: rx = 100, w = 100 and relpos x = 0.5 give llx = 50 and urx = 150.
    elembox->llx = rx - w * relpos->x;
    elembox->lly = ry - h * relpos->y;
    elembox->urx = rx + (1 - relpos->x) * w;
    elembox->ury = ry + (1 - relpos->y) * h;
}

namespace {

// The orientation tag turns the placement and mirrors it; the clip box, in
// the stored pixels, follows. Returns the horizontal mirror factor.
double apply_orientation(const pdf_place_options *po, pdf_fit_options *fit,
                         const pdf_place_facts *img, bool clipflag, pdc_box *cb) {
    const double full_w = std::fabs(img->width), full_h = std::fabs(img->height);
    // Tag 1 and out-of-range tags change nothing, which also keeps the tables from being indexed
    // outside 1..8.
    if (img->orientation == 1 || img->orientation < 1 || img->orientation > 8 ||
        po->ignoreorientation)
        return 1;
    const int tag = img->orientation;
    const int angle = tag_angle[tag];
    fit->orientate += angle;
    // With orientate taken from its keywords (0 to 270), one subtraction suffices: 270 + 270 = 540
    // becomes 180.
    if (fit->orientate >= 360)
        fit->orientate -= 360;
    const double cx = tag_mirror[tag];
    // The clip box is remapped only when it differs from the full image; after the turn, the
    // mirror flips it across the stored width.
    if (clipflag) {
        const pdc_box b = *cb;
        if (angle == 90)
            *cb = pdc_box{b.lly, full_w - b.urx, b.ury, full_w - b.llx};
        else if (angle == 180)
            *cb = pdc_box{full_w - b.urx, full_h - b.ury, full_w - b.llx, full_h - b.lly};
        else if (angle == 270)
            *cb = pdc_box{full_h - b.ury, b.llx, full_h - b.lly, b.urx};
        if (cx == -1) {
            const double l = cb->llx;
            cb->llx = full_w - cb->urx;
            cb->urx = full_w - l;
        }
    }
    return cx;
}

// Points per pixel: from the dpi option, else from the image's resolution;
// a negative resolution is only an aspect ratio.
pdc_vector resolution_scale(const pdf_place_options *po, const pdf_place_facts *img) {
    double fx = 1, fy = 1;
    // dpi[0] == 0 is both the internal keyword and the initial value. Example: 300 dpi gives
    // 72/300 = 0.24 points per pixel. A negative dpi option, such as the none code, matches
    // neither branch and gives one point per pixel. An aspect ratio of (-1, -2) gives fy = 2.
    if (po->dpi[0] == 0) {
        if (img->dpi_x > 0 && img->dpi_y > 0) {
            fx = 72 / img->dpi_x;
            fy = 72 / img->dpi_y;
        } else if (img->dpi_x < 0 && img->dpi_y < 0) {
            fy = img->dpi_y / img->dpi_x;
        }
    } else if (po->dpi[0] > 0) {
        fx = 72 / po->dpi[0];
        fy = 72 / po->dpi[1];
    }
    return {fx, fy};
}

// Which corner of the element the origin goes to, from the signs of the scales.
int mirror_case(double sx, double sy) {
    // Returns 0 for no mirror, 1 for x only, 2 for both and 3 for y only; pdf_place_compute adds
    // this to the quarter turns to pick a corner.
    if (sx < 0 && sy >= 0)
        return 1;
    if (sx < 0 && sy < 0)
        return 2;
    if (sx >= 0 && sy < 0)
        return 3;
    return 0;
}

// The fitbox's border, and its clip for the clipping fit methods, drawn in
// the box's own system; M then restarts from there.
void plan_fitbox(const pdf_place_options *po, const pdf_fit_options *fit, pdc_xform *M,
                 pdc_xform *total, pdf_place_plan *plan) {
    const double W = fit->boxsize[0], H = fit->boxsize[1];
    const bool clipping_method = fit->fitmethod == pdc_clip || fit->fitmethod == pdc_slice;
    // Nothing is planned when blind, or when there is neither a border nor a clipping method.
    if (po->blind || !(fit->showborder || clipping_method))
        return;
    plan->write_box = 1;
    // The refpoint translation and rotation gathered so far become m_box and move into total,
    // which keeps the product of the written stages in writing order.
    plan->m_box = *M;
    premultiply(*M, total);
    pdc_xform_identity(M);
    plan->draw_border = fit->showborder;
    if (clipping_method) {
        plan->clip_fitbox = 1;
        // A zero side, as when no boxsize is given, clips to a HUGE_SIDE square instead of to
        // nothing.
        plan->clip_w = W < EPS ? HUGE_SIDE : W;
        plan->clip_h = H < EPS ? HUGE_SIDE : H;
    }
}

// Scales of the element (the user's, the resolution's, the mirrors), its
// extent in points, and the strips of an image stored in strips.
struct element_scale {
    double sx, sy;   // signed; for images also times the pixel count
    double asx, asy; // points per pixel
    double ew, eh;   // extent of the clip box in points
    double k = 1;    // height of one strip
    double t = 1;    // the last strip's share of k
    int strips;
};

element_scale scale_element(const pdf_place_options *po, const pdf_place_facts *img, bool image,
                            double cx, double cy, const pdc_box &cb) {
    element_scale e;
    e.sx = cx * po->scale[0];
    e.sy = cy * po->scale[1];
    e.ew = std::fabs(cb.urx - cb.llx);
    e.eh = std::fabs(cb.ury - cb.lly);
    if (image) {
        const pdc_vector f = resolution_scale(po, img);
        e.sx *= f.x;
        e.sy *= f.y;
        // k is the strip height in points: rows per strip times the per-row scale, taken before
        // the pixel count enters sy.
        e.k = img->rowsperstrip * e.sy;
    }
    e.asx = std::fabs(e.sx);
    e.asy = std::fabs(e.sy);
    // ew and eh become points, scaled by the unsigned factors so that a mirror does not make an
    // extent negative.
    e.ew *= e.asx;
    e.eh *= e.asy;
    e.strips = img->strips > 0 ? img->strips : 1;
    if (image) {
        // From here the unit square of the image maps to the whole image.
        e.sx *= img->width;
        e.sy *= img->height;
        // sy / k is the image height counted in strips, and the full strips are taken off.
        // Example: 100 rows with 32 rows per strip in 4 strips give 100/32 - 3 = 0.125.
        e.t = e.sy / e.k - (e.strips - 1);
    }
    return e;
}

// The clip of the matchbox or of the image's clipping path, drawn in the
// element's system before its final scaling; M then restarts from there.
void plan_clip(const pdf_place_options *po, const pdf_fit_options *fit, bool cp,
               const element_scale &e, pdc_vector sign, pdc_xform *M, pdc_xform *total,
               pdf_place_plan *plan) {
    const bool clipflag = plan->clip_flag != 0;
    const pdc_box &cb = plan->clipbox;
    const double fx = plan->fitscale.x, fy = plan->fitscale.y;
    // A clip stage is needed for a matchbox, a clip box smaller than the image, or a clipping
    // path.
    if (po->blind || !(fit->has_matchbox || clipflag || cp))
        return;
    plan->write_clip = 1;
    plan->m_clip = *M;
    premultiply(*M, total);
    pdc_xform_identity(M);
    double ox = cb.llx, oy = cb.lly;
    if (clipflag) {
        // The offset moves the clip box's lower-left corner, in points and fit scale, to the
        // origin, so the clip drawn at (0, 0) covers the visible part.
        ox = -fx * e.asx * cb.llx;
        oy = -fy * e.asy * cb.lly;
    }
    // A clipping path takes the place of the clip rectangle; the path gets the signs and the
    // offset so that it lands on the shifted image.
    if (!cp && clipflag)
        plan->clip_rect = 1;
    if (cp) {
        plan->clip_path = 1;
        plan->path_sx = sign.x * fx * e.asx;
        plan->path_sy = sign.y * fy * e.asy;
        plan->path_ox = ox;
        plan->path_oy = oy;
    }
    if (clipflag)
        premultiply(translation(ox, oy), M);
}

} // namespace

void pdf_place_compute(const pdf_place_options *po, pdf_fit_options *fit,
                       const pdf_place_facts *img, double ydir, pdf_place_plan *plan) {
    *plan = pdf_place_plan{};
    const bool image = (po->kindflags & PDF_PLACE_KIND_IMAGE) != 0;
    const double W = fit->boxsize[0], H = fit->boxsize[1];
    const double full_w = std::fabs(img->width), full_h = std::fabs(img->height);

    // clip box in pixels
    const bool cp = img->has_clippath && !po->ignoreclippingpath;
    pdc_box cb{0, 0, full_w, full_h};
    if (fit->has_matchbox)
        cb = fit->matchbox_clip;
    // Any difference from the full image, such as a matchbox clip, makes the element clip.
    const bool clipflag = cb.llx != 0 || cb.lly != 0 || cb.urx != full_w || cb.ury != full_h;

    const double cx = apply_orientation(po, fit, img, clipflag, &cb);
    double cy = 1;
    // Rows stored bottom-up flip the clip box vertically and give a negative y sign.
    if (image && img->bottom_up) {
        const double l = cb.lly;
        cb.lly = full_h - cb.ury;
        cb.ury = full_h - l;
        cy = -1;
    }
    element_scale e = scale_element(po, img, image, cx, cy, cb);
    const int mc = mirror_case(e.sx, e.sy);
    // Odd quarter turns lay the element on its side, so its extents swap before fitting.
    const int q = fit->orientate / 90;
    if (q % 2)
        std::swap(e.ew, e.eh);

    // The same fractions serve as position and relpos, so 100, 100 puts the element's upper-right
    // corner on the box's upper-right corner.
    const double px = fit->position[0] * 0.01, py = fit->position[1] * 0.01;
    // This changes the caller's fit record: auto runs as meet, so the shrink limit of 1.0 below
    // has no effect.
    if (fit->fitmethod == pdc_tauto)
        fit->fitmethod = pdc_meet;
    const pdc_box fitbox{0, 0, W, H};
    const pdc_vector pos{px, py}, size{e.ew, e.eh};
    pdc_vector fs;
    pdc_box E;
    pdc_fit_into_box(fit->fitmethod, 1.0, &fitbox, &pos, &size, &pos, &fs, &E);
    plan->elembox = E;

    pdc_xform M = translation(fit->refpoint[0], fit->refpoint[1]);
    // ydir makes the rotation turn the same visible way in a top-down system.
    if (std::fabs(fit->rotate) > EPS)
        premultiply(rotation(fit->rotate * ydir), &M);
    pdc_xform total;
    pdc_xform_identity(&total);

    plan_fitbox(po, fit, &M, &total, plan);

    double elly = E.lly * ydir, eury = E.ury * ydir;
    const pdc_vector corners[4] = {{E.llx, elly}, {E.urx, elly}, {E.urx, eury}, {E.llx, eury}};
    // Corners run counterclockwise from lower-left, and each quarter turn and each mirror case
    // moves the origin on by one corner. Example: q = 1 and mc = 0 pick the lower-right corner; q
    // = 3 and mc = 2 give 5, which wraps to 1.
    int corner = q + mc;
    if (corner >= 4)
        corner -= 4;
    premultiply(translation(corners[corner].x, corners[corner].y), &M);
    double we = E.urx - E.llx, he = eury - elly;

    double fx = fs.x, fy = fs.y;
    // After an odd turn the box's axes are the element's axes swapped, so the fit scales and the
    // clip extents swap as well.
    if (fit->orientate != 0) {
        premultiply(rotation(fit->orientate * ydir), &M);
        if (q % 2) {
            std::swap(fx, fy);
            const double w0 = we;
            we = he * ydir;
            he = w0 * ydir;
        }
    }

    // Signs go on now and magnitudes only after plan_clip, so the clip is drawn mirrored but still
    // in points. A striped image scales y by one strip height k, not by the full height.
    const double Mx = fx * e.sx;
    const double SX = std::fabs(Mx);
    const double mx = SX > 0 ? Mx / SX : 1;
    const double My = fy * ydir * (e.strips == 1 ? e.sy : e.k);
    const double SY = std::fabs(My);
    const double my = SY > 0 ? My / SY : 1;
    premultiply(scaling(mx, my), &M);

    // plan_clip reads fitscale, clip_flag and clipbox, so these must be set before it runs.
    plan->fitscale = pdc_vector{fx, fy};
    plan->clip_flag = clipflag;
    plan->clipbox = cb;
    plan_clip(po, fit, cp, e, pdc_vector{mx, my}, &M, &total, plan);
    premultiply(scaling(SX, SY), &M);
    plan->m_final = M;
    // total now holds m_box, m_clip and m_final in writing order.
    premultiply(M, &total);

    plan->quarter = q;
    plan->mirror = mc;
    plan->strip_t = e.t;
    plan->strip_k = e.k;
    plan->we = we;
    plan->he = he;
    plan->total = total;
}

bool pdf_adjustpage_size(const pdc_xform *ctm, const pdf_fit_options *fit,
                         const pdf_place_plan *plan, double ydir, double pageheight, double *pw,
                         double *ph) {
    // The point is the element's upper-right corner plus twice the reference offset, so the margin
    // left of and below the element repeats right of and above it. With ydir > 0 the size is
    // rejected only when v.y is negative.
    const pdc_vector v = pdc_xform_point(ctm, 2 * fit->refpoint[0] + plan->elembox.urx,
                                         2 * fit->refpoint[1] + plan->elembox.ury);
    const double w = v.x;
    const double h = ydir > 0 ? v.y : pageheight - v.y * ydir;
    if (v.y * ydir * 0.5 > h)
        return false;
    *pw = std::fabs(w);
    *ph = std::fabs(h);
    return true;
}

namespace {

constexpr int PATH_RECORD = 26;

long be32s(const unsigned char *b) {
    // Reads four bytes as a big-endian signed 32-bit value.
    return static_cast<long>(static_cast<int32_t>((static_cast<uint32_t>(b[0]) << 24) |
                                                  (static_cast<uint32_t>(b[1]) << 16) |
                                                  (static_cast<uint32_t>(b[2]) << 8) | b[3]));
}

struct knot {
    pdc_vector pt[3]; // control before, anchor, control after
};

void add_op(pdf_path_op *ops, int maxops, int *n, int curve, const pdc_vector *a,
            const pdc_vector *b = nullptr, const pdc_vector *c = nullptr) {
    // Every operation is counted, even past maxops, so a call with maxops 0 measures the path
    // without writing anything.
    if (*n < maxops) {
        pdf_path_op &o = ops[*n];
        o.curve = curve;
        o.pt[0] = a->x;
        o.pt[1] = a->y;
        if (curve) {
            o.pt[2] = b->x;
            o.pt[3] = b->y;
            o.pt[4] = c->x;
            o.pt[5] = c->y;
        }
    }
    ++*n;
}

} // namespace

int pdf_clippath_ops(const unsigned char *path, long len, double w, double h, double sxp,
                     double syp, double ox, double oy, double ydir, pdf_path_op *ops, int maxops) {
    // Coordinates are fractions with 24 fraction bits, vertical from the top.
    auto to_user = [&](long v_fixed, long h_fixed) {
        // 16777216 is 2^24, the unit of the fraction, and py is measured from the bottom. A
        // negative scale mirrors the point within the image before the magnitude and the offset
        // apply.
        const double px = h_fixed / 16777216.0 * w, py = (1 - v_fixed / 16777216.0) * h;
        const double x = (sxp < 0 ? w - px : px) * std::fabs(sxp) + ox;
        double y = (syp < 0 ? h - py : py) * std::fabs(syp) + oy;
        // In a top-down system y is mirrored within the scaled height.
        if (ydir < 0)
            y = std::fabs(syp) * h + oy - y;
        return pdc_vector{x, y};
    };
    int n = 0, remaining = 0;
    bool closed = false, first = true;
    knot first_knot{}, prev{};
    // The loop bound stops before a trailing partial record.
    for (long at = 0; at + PATH_RECORD <= len; at += PATH_RECORD) {
        const unsigned char *r = path + at;
        const int sel = (r[0] << 8) | r[1];
        // Selectors 0 and 3 start a subpath, closed and open respectively, and give its knot
        // count. Any selector other than the knot selectors 1, 2, 4 and 5 is skipped.
        if (sel == 0 || sel == 3) {
            remaining = (r[2] << 8) | r[3];
            closed = sel == 0;
            first = true;
            continue;
        }
        if (sel != 1 && sel != 2 && sel != 4 && sel != 5)
            continue;
        knot k;
        bool in_range = true;
        for (int j = 0; j < 3; ++j) {
            const long v = be32s(r + 2 + 8 * j), hz = be32s(r + 6 + 8 * j);
            // A knot whose integer part, scaled by the image size, reaches 32768 is dropped, but
            // it still counts toward the subpath's knots.
            if (std::fabs(static_cast<double>(v >> 24) * h) >= 32768 ||
                std::fabs(static_cast<double>(hz >> 24) * w) >= 32768)
                in_range = false;
            k.pt[j] = to_user(v, hz);
        }
        --remaining;
        if (!in_range)
            continue;
        // The first kept knot starts the subpath with a move to its anchor. Each later knot is a
        // curve from the previous knot's after-control through this knot's before-control.
        if (first) {
            add_op(ops, maxops, &n, 0, &k.pt[1]);
            first_knot = k;
            first = false;
        } else {
            add_op(ops, maxops, &n, 1, &prev.pt[2], &k.pt[0], &k.pt[1]);
        }
        prev = k;
        // A closed subpath ends with a curve back to its first kept knot.
        if (remaining == 0 && closed)
            add_op(ops, maxops, &n, 1, &prev.pt[2], &first_knot.pt[0], &first_knot.pt[1]);
    }
    return n;
}
