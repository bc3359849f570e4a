// Coordinates and graphics state: the frame stack that mirrors q/Q, the CTM,
// top-down mode, line style, and the few path operations placement needs.
#include "p_intern.h"

#include "pc_optparse.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// Upper bound for line width, miter limit and dash values.
constexpr double MAX_COORD = 1e18;

// Every setter works on the frame at the current save level sl, not on frame 0.
pdf_gsframe &current_frame(PDF *p) {
    pdf_pagestate *ppt = p->curr_ppt;
    return ppt->gs[ppt->sl];
}

// In glyph state the setters write their operator even when the stored value already matches.
bool in_glyph(const PDF *p) {
    return pdf_get_state(p) == pdf_state_glyph;
}

void check_matrix(PDF *p, double a, double b, double c, double d, double e, double f) {
    pdc_core *pdc = p->pdc;
    pdc_check_coord(pdc, "a", a);
    pdc_check_coord(pdc, "b", b);
    pdc_check_coord(pdc, "c", c);
    pdc_check_coord(pdc, "d", d);
    pdc_check_coord(pdc, "e", e);
    pdc_check_coord(pdc, "f", f);
    // A determinant near zero means the matrix cannot be inverted: for example a=1, b=2, c=2, d=4
    // gives 4-4=0, which is raised.
    if (std::fabs(a * d - b * c) < 0.000015)
        pdc_raise(pdc, PDC_E_PAR_MATRIX, pdc_fmt_arg(pdc, "%f %f %f %f %f %f", a, b, c, d, e, f));
}

void write_dash(PDF *p, const double *darray, int length, double phase) {
    pdf_gsframe &gs = current_frame(p);
    // Fewer than two entries means a solid line, and "[] 0 d" is written only if a dash is in
    // effect or in glyph state, so a solid line is not written twice.
    if (length >= 2) {
        pdf_puts(p, "[");
        for (int i = 0; i < length; ++i)
            pdf_printf(p, "%f ", darray[i]);
        pdf_printf(p, "]%f d\n", phase);
        gs.dashed = 1;
    } else if (gs.dashed || in_glyph(p)) {
        pdf_puts(p, "[] 0 d\n");
        gs.dashed = 0;
    }
}

} // namespace

pdf_pagestate *pdf_current_pagestate(PDF *p) {
    return p->curr_ppt;
}

void pdf_init_gsframe(PDF *p) {
    pdf_pagestate *ppt = p->curr_ppt;
    pdf_gsframe &gs = ppt->gs[ppt->sl];
    pdc_xform_identity(&gs.ctm);
    gs.x = gs.y = gs.startx = gs.starty = 0;
    gs.linewidth = 1.0;
    gs.linecap = 0;
    gs.linejoin = 0;
    gs.miterlimit = 10.0;
    // -1 marks a flatness that was never set, so pdf_reset_linestyle writes a flatness only after
    // one was set.
    gs.flatness = -1.0;
    gs.dashed = 0;
    ppt->fillrule = 0;
}

void pdf_init_gstate(PDF *p) {
    // The level is reset before the frame, so frame 0 is the one initialized.
    p->curr_ppt->sl = 0;
    pdf_init_gsframe(p);
}

void pdf_concat_xform(PDF *p, const pdc_xform *M) {
    // Identity matrices leave both the stream and the CTM unchanged.
    if (pdc_xform_is_identity(M))
        return;
    pdf_printf(p, "%f %f %f %f %f %f cm\n", M->a, M->b, M->c, M->d, M->e, M->f);
    // The CTM is updated as M times CTM, matching what cm does in the stream.
    pdc_xform_multiply(M, &current_frame(p).ctm);
}

void pdf_apply_topdown(PDF *p, double height) {
    // ydir is negative only in top-down mode. The flip maps y to height-y, so on a page 842 high,
    // y=0 lands at 842.
    if (p->ydir >= 0)
        return;
    const pdc_xform flip{1, 0, 0, -1, 0, height};
    pdf_concat_xform(p, &flip);
}

void pdf__save(PDF *p) {
    pdf_pagestate *ppt = p->curr_ppt;
    // The gs array has PDF_MAX_SAVE_LEVEL frames, so sl cannot go beyond PDF_MAX_SAVE_LEVEL-1.
    if (ppt->sl == PDF_MAX_SAVE_LEVEL - 1) {
        pdc_raise(p->pdc, PDF_E_GSTATE_TOO_MANY_SAVES,
                  pdc_fmt_arg(p->pdc, "%d", PDF_MAX_SAVE_LEVEL - 1));
        return;
    }
    pdf_puts(p, "q\n");
    // Copying into the next frame lets the saved state be inherited after q. Restore only lowers
    // sl, because the frame below still holds the values from before q, just as Q restores them.
    ppt->gs[ppt->sl + 1] = ppt->gs[ppt->sl];
    ++ppt->sl;
}

void pdf__restore(PDF *p) {
    pdf_pagestate *ppt = p->curr_ppt;
    // A Q without a matching q would unbalance the stream.
    if (ppt->sl == 0) {
        pdc_raise(p->pdc, PDF_E_GSTATE_BAD_RESTORE);
        return;
    }
    pdf_puts(p, "Q\n");
    --ppt->sl;
}

void pdf__translate(PDF *p, double tx, double ty) {
    pdc_check_coord(p->pdc, "tx", tx);
    pdc_check_coord(p->pdc, "ty", ty);
    if (tx == 0 && ty == 0)
        return;
    pdc_xform m;
    pdc_xform_translation(&m, tx, ty);
    pdf_concat_xform(p, &m);
}

void pdf__scale(PDF *p, double sx, double sy) {
    pdc_check_scale(p->pdc, "sx", sx);
    pdc_check_scale(p->pdc, "sy", sy);
    if (sx == 1 && sy == 1)
        return;
    pdc_xform m;
    pdc_xform_scaling(&m, sx, sy);
    pdf_concat_xform(p, &m);
}

void pdf__rotate(PDF *p, double phi) {
    pdc_check_coord(p->pdc, "phi", phi);
    if (phi == 0)
        return;
    pdc_xform m;
    // Multiplying by ydir reverses the turn in top-down mode, so phi 30 with ydir -1 rotates by
    // -30.
    pdc_xform_rotation(&m, phi * p->ydir);
    pdf_concat_xform(p, &m);
}

void pdf__skew(PDF *p, double alpha, double beta) {
    pdc_core *pdc = p->pdc;
    pdc_check_coord(pdc, "alpha", alpha);
    pdc_check_coord(pdc, "beta", beta);
    if (alpha == 0 && beta == 0)
        return;
    // Only these exact angles are refused, so a value such as 89.9999 passes.
    const auto bad = [](double v) {
        return v < -360 || v > 360 || v == -270 || v == -90 || v == 90 || v == 270;
    };
    if (bad(alpha)) {
        pdc_raise(pdc, PDC_E_PAR_FLOAT, "alpha", pdc_fmt_arg(pdc, "%f", alpha));
        return;
    }
    if (bad(beta)) {
        pdc_raise(pdc, PDC_E_PAR_FLOAT, "beta", pdc_fmt_arg(pdc, "%f", beta));
        return;
    }
    pdc_xform m;
    pdc_xform_skew(&m, alpha * p->ydir, beta * p->ydir);
    pdf_concat_xform(p, &m);
}

void pdf__concat(PDF *p, double a, double b, double c, double d, double e, double f) {
    check_matrix(p, a, b, c, d, e, f);
    const pdc_xform m{a, b, c, d, e, f};
    pdf_concat_xform(p, &m);
}

void pdf__setmatrix(PDF *p, double a, double b, double c, double d, double e, double f) {
    check_matrix(p, a, b, c, d, e, f);
    const pdc_xform m{a, b, c, d, e, f};
    pdc_xform r;
    // Concatenating M times the inverse of the CTM gives (M·CTM⁻¹)·CTM, which is M, so the CTM
    // ends up equal to the given matrix.
    pdc_xform_invert(p->pdc, &r, &current_frame(p).ctm);
    pdc_xform_multiply(&m, &r); // r := M x inverse(CTM)
    pdf_concat_xform(p, &r);
}

void pdf_reset_linestyle(PDF *p) {
    // The colour features are not part of this library; black stays black.
    pdf__setlinewidth(p, 1);
    pdf__setlinecap(p, 0);
    pdf__setlinejoin(p, 0);
    pdf__setmiterlimit(p, 10);
    pdf__setdash(p, 0, 0);
    if (current_frame(p).flatness != -1)
        pdf__setflat(p, 1);
}

void pdf__initgraphics(PDF *p) {
    pdf_reset_linestyle(p);
    pdc_xform inv;
    // Concatenating the inverse brings the CTM back to identity in the stream. The frame is then
    // set to defaults, and sl is left unchanged.
    pdc_xform_invert(p->pdc, &inv, &current_frame(p).ctm);
    pdf_concat_xform(p, &inv);
    pdf_init_gsframe(p);
}

// ---- line style ----------------------------------------------------------------

void pdf__setlinewidth(PDF *p, double w) {
    // The lower bound of 1e-6 excludes a zero width.
    pdc_check_number(p->pdc, "width", w, 1e-6, MAX_COORD);
    pdf_gsframe &gs = current_frame(p);
    if (w == gs.linewidth && !in_glyph(p))
        return;
    pdf_printf(p, "%f w\n", w);
    gs.linewidth = w;
}

void pdf__setlinecap(PDF *p, int cap) {
    if (cap < 0 || cap > 2) {
        pdc_raise(p->pdc, PDC_E_PAR_INTEGER, "cap", pdc_fmt_arg(p->pdc, "%d", cap));
        return;
    }
    pdf_gsframe &gs = current_frame(p);
    if (cap == gs.linecap && !in_glyph(p))
        return;
    pdf_printf(p, "%d J\n", cap);
    gs.linecap = cap;
}

void pdf__setlinejoin(PDF *p, int join) {
    if (join < 0 || join > 2) {
        pdc_raise(p->pdc, PDC_E_PAR_INTEGER, "join", pdc_fmt_arg(p->pdc, "%d", join));
        return;
    }
    pdf_gsframe &gs = current_frame(p);
    if (join == gs.linejoin && !in_glyph(p))
        return;
    pdf_printf(p, "%d j\n", join);
    gs.linejoin = join;
}

void pdf__setmiterlimit(PDF *p, double m) {
    pdc_check_number(p->pdc, "miter", m, 1, MAX_COORD);
    pdf_gsframe &gs = current_frame(p);
    if (m == gs.miterlimit && !in_glyph(p))
        return;
    pdf_printf(p, "%f M\n", m);
    gs.miterlimit = m;
}

void pdf__setflat(PDF *p, double f) {
    // Flatness must lie between 0 and 100.
    pdc_check_number(p->pdc, "flat", f, 0, 100);
    pdf_gsframe &gs = current_frame(p);
    if (f == gs.flatness && !in_glyph(p))
        return;
    pdf_printf(p, "%f i\n", f);
    gs.flatness = f;
}

void pdf__setdash(PDF *p, double b, double w) {
    pdc_check_number(p->pdc, "b", b, 0, MAX_COORD);
    pdc_check_number(p->pdc, "w", w, 0, MAX_COORD);
    const double darray[2] = {b, w};
    // b and w both zero give length 0, which clears the dash; otherwise the pattern is b on and w
    // off.
    write_dash(p, darray, b == 0 && w == 0 ? 0 : 2, 0);
}

namespace {

// dasharray takes 2 to 8 values, which matches the size of darray in pdf__setdashpattern.
constexpr pdc_optdef dashpattern_options[] = {
    {"dasharray", pdc_doublelist, PDC_OPT_NONE, 2, 8, 1e-6, MAX_COORD, nullptr},
    {"dashphase", pdc_doublelist, PDC_OPT_NONE, 1, 1, 0, MAX_COORD, nullptr},
    PDC_OPT_TERMINATE};
static_assert(pdc_optdef_table_ok(dashpattern_options));

} // namespace

void pdf__setdashpattern(PDF *p, const char *optlist) {
    pdc_optresult *res = pdc_parse_optionlist(p->pdc, optlist, dashpattern_options, nullptr, true);
    double darray[8];
    double phase = 0;
    // The return value is used as the dash length; an absent dasharray gives a length that clears
    // the dash.
    const int n = pdc_lookup_option("dasharray", res, darray, nullptr);
    pdc_lookup_option("dashphase", res, &phase, nullptr);
    write_dash(p, darray, n, phase);
}

void pdf__setpolydash(PDF *p, const float *darray, int length) {
    if (!darray) {
        pdc_raise(p->pdc, PDC_E_PAR_EMPTY, "darray");
        return;
    }
    // the values go through the option list so that they meet its checks
    char optlist[1024];
    // This builds "dasharray {v1 v2 ...}". The loop stops 40 bytes short of the end to leave room
    // for another value and the closing brace, and any values after that point are dropped.
    int k = std::snprintf(optlist, sizeof optlist, "dasharray {");
    // A length of zero or less leaves the braces empty, which is below the option's minimum of two
    // values.
    for (int i = 0; i < length && k < static_cast<int>(sizeof optlist) - 40; ++i)
        k += std::snprintf(optlist + k, sizeof optlist - k, "%f ", static_cast<double>(darray[i]));
    std::snprintf(optlist + k, sizeof optlist - k, "}");
    pdf__setdashpattern(p, optlist);
}

// ---- paths -------------------------------------------------------------------------

void pdf_begin_path(PDF *p) {
    // Path operations that follow one another stay in one path state instead of pushing it again.
    if (pdf_get_state(p) == pdf_state_path)
        return;
    pdf_push_state(p, pdf_state_path, "pdf_begin_path");
}

void pdf_end_path(PDF *p) {
    pdf_pop_state(p, "pdf_end_path");
    pdf_gsframe &gs = current_frame(p);
    // The current point and subpath start are reset once the path is painted or used as a clip.
    gs.x = gs.y = gs.startx = gs.starty = 0;
}

void pdf_rect(PDF *p, double x, double y, double w, double h) {
    pdc_core *pdc = p->pdc;
    pdc_check_coord(pdc, "x", x);
    pdc_check_coord(pdc, "y", y);
    pdc_check_coord(pdc, "width", w);
    pdc_check_coord(pdc, "height", h);
    pdf_begin_path(p);
    pdf_gsframe &gs = current_frame(p);
    gs.x = gs.startx = x;
    gs.y = gs.starty = y;
    // Multiplying the height by ydir makes the rectangle extend downward in top-down mode, so
    // h=100 with ydir -1 is written as -100.
    pdf_printf(p, "%f %f %f %f re\n", x, y, w, h * p->ydir);
}

void pdf_clip(PDF *p) {
    // A nonzero fill rule selects the even-odd clip W*, and n ends the path without painting it.
    pdf_puts(p, p->curr_ppt->fillrule ? "W* n\n" : "W n\n");
    pdf_end_path(p);
}

void pdf_stroke(PDF *p) {
    pdf_puts(p, "S\n");
    pdf_end_path(p);
}

// ---------------------------------------------------------------------------
// API

#define VOIDP(p) static_cast<void *>(p)

// Each wrapper calls the internal function only when pdf_enter_api accepts the call in content
// state; otherwise it returns without writing anything.
void PDF_save(PDF *p) {
    if (!pdf_enter_api(p, "PDF_save", pdf_state_content, "(p_%p)\n", VOIDP(p)))
        return;
    pdf__save(p);
    pdf_exit_api(p, nullptr);
}

void PDF_restore(PDF *p) {
    if (!pdf_enter_api(p, "PDF_restore", pdf_state_content, "(p_%p)\n", VOIDP(p)))
        return;
    pdf__restore(p);
    pdf_exit_api(p, nullptr);
}

void PDF_translate(PDF *p, double tx, double ty) {
    if (!pdf_enter_api(p, "PDF_translate", pdf_state_content, "(p_%p, %f, %f)\n", VOIDP(p), tx, ty))
        return;
    pdf__translate(p, tx, ty);
    pdf_exit_api(p, nullptr);
}

void PDF_scale(PDF *p, double sx, double sy) {
    if (!pdf_enter_api(p, "PDF_scale", pdf_state_content, "(p_%p, %f, %f)\n", VOIDP(p), sx, sy))
        return;
    pdf__scale(p, sx, sy);
    pdf_exit_api(p, nullptr);
}

void PDF_rotate(PDF *p, double phi) {
    if (!pdf_enter_api(p, "PDF_rotate", pdf_state_content, "(p_%p, %f)\n", VOIDP(p), phi))
        return;
    pdf__rotate(p, phi);
    pdf_exit_api(p, nullptr);
}

void PDF_skew(PDF *p, double alpha, double beta) {
    if (!pdf_enter_api(p, "PDF_skew", pdf_state_content, "(p_%p, %f, %f)\n", VOIDP(p), alpha, beta))
        return;
    pdf__skew(p, alpha, beta);
    pdf_exit_api(p, nullptr);
}

void PDF_concat(PDF *p, double a, double b, double c, double d, double e, double f) {
    if (!pdf_enter_api(p, "PDF_concat", pdf_state_content, "(p_%p, %f, %f, %f, %f, %f, %f)\n",
                       VOIDP(p), a, b, c, d, e, f))
        return;
    pdf__concat(p, a, b, c, d, e, f);
    pdf_exit_api(p, nullptr);
}

void PDF_setmatrix(PDF *p, double a, double b, double c, double d, double e, double f) {
    if (!pdf_enter_api(p, "PDF_setmatrix", pdf_state_content, "(p_%p, %f, %f, %f, %f, %f, %f)\n",
                       VOIDP(p), a, b, c, d, e, f))
        return;
    pdf__setmatrix(p, a, b, c, d, e, f);
    pdf_exit_api(p, nullptr);
}

void PDF_initgraphics(PDF *p) {
    if (!pdf_enter_api(p, "PDF_initgraphics", pdf_state_content, "(p_%p)\n", VOIDP(p)))
        return;
    pdf__initgraphics(p);
    pdf_exit_api(p, nullptr);
}

void PDF_setlinewidth(PDF *p, double width) {
    if (!pdf_enter_api(p, "PDF_setlinewidth", pdf_state_content, "(p_%p, %f)\n", VOIDP(p), width))
        return;
    pdf__setlinewidth(p, width);
    pdf_exit_api(p, nullptr);
}

void PDF_setlinecap(PDF *p, int linecap) {
    if (!pdf_enter_api(p, "PDF_setlinecap", pdf_state_content, "(p_%p, %d)\n", VOIDP(p), linecap))
        return;
    pdf__setlinecap(p, linecap);
    pdf_exit_api(p, nullptr);
}

void PDF_setlinejoin(PDF *p, int linejoin) {
    if (!pdf_enter_api(p, "PDF_setlinejoin", pdf_state_content, "(p_%p, %d)\n", VOIDP(p), linejoin))
        return;
    pdf__setlinejoin(p, linejoin);
    pdf_exit_api(p, nullptr);
}

void PDF_setmiterlimit(PDF *p, double miter) {
    if (!pdf_enter_api(p, "PDF_setmiterlimit", pdf_state_content, "(p_%p, %f)\n", VOIDP(p), miter))
        return;
    pdf__setmiterlimit(p, miter);
    pdf_exit_api(p, nullptr);
}

void PDF_setflat(PDF *p, double flatness) {
    if (!pdf_enter_api(p, "PDF_setflat", pdf_state_content, "(p_%p, %f)\n", VOIDP(p), flatness))
        return;
    pdf__setflat(p, flatness);
    pdf_exit_api(p, nullptr);
}

void PDF_setdashpattern(PDF *p, const char *optlist) {
    if (!pdf_enter_api(p, "PDF_setdashpattern", pdf_state_content, "(p_%p, \"%T\")\n", VOIDP(p),
                       optlist ? optlist : "", 0))
        return;
    pdf__setdashpattern(p, optlist);
    pdf_exit_api(p, nullptr);
}

void PDF_setpolydash(PDF *p, float *darray, int length) {
    if (!pdf_enter_api(p, "PDF_setpolydash", pdf_state_content, "(p_%p, darray_%p, /*c*/%d)\n",
                       VOIDP(p), static_cast<void *>(darray), length))
        return;
    pdf__setpolydash(p, darray, length);
    pdf_exit_api(p, nullptr);
}

void PDF_setdash(PDF *p, double b, double w) {
    if (!pdf_enter_api(p, "PDF_setdash", pdf_state_content, "(p_%p, %f, %f)\n", VOIDP(p), b, w))
        return;
    pdf__setdash(p, b, w);
    pdf_exit_api(p, nullptr);
}
