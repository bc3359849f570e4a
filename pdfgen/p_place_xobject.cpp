// Placing an image XObject: the options of PDF_fit_image and the writing
// of a placement plan into the content stream.
#include "p_image.h"
#include "p_place.h"
#include "pc_logg.h"
#include "pc_optparse.h"
#include "pc_output.h"
#include "pc_printf.h"

#include <cmath>
#include <cstdint>

// ---- options of PDF_fit_image ----

namespace {

// auto maps to pdc_tauto, which pdf_place_compute runs as meet.
constexpr pdc_keyconn fitmethod_keys[] = {
    {"nofit", pdc_nofit}, {"clip", pdc_clip},     {"auto", pdc_tauto}, {"slice", pdc_slice},
    {"meet", pdc_meet},   {"entire", pdc_entire}, {nullptr, 0}};
constexpr pdc_keyconn orientate_keys[] = {
    {"north", 0}, {"west", 90}, {"south", 180}, {"east", 270}, {nullptr, 0}};
// pdf_map_position decodes these codes. left and right set x to 0 and 100, and bottom and top set
// y to 0 and 100. center's 50 lands in the slot of its place, or in both slots when given alone.
constexpr pdc_keyconn position_keys[] = {{"left", 1000},  {"bottom", 2000}, {"center", 50},
                                         {"right", 1100}, {"top", 2100},    {nullptr, 0}};
// none's code equals PDF_DPI_NONE and, being negative, makes placement use one point per pixel;
// internal (0) uses the image's own resolution.
constexpr pdc_keyconn dpi_keys[] = {{"none", -999999}, {"internal", 0}, {nullptr, 0}};

constexpr unsigned NONE = PDC_OPT_NONE;

// No list takes more than two values, which matches the two-slot buffer the parser reads them
// into; shrinklimit arrives as a percentage.
constexpr pdc_optdef fit_image_options[] = {
    {"adjustpage", pdc_booleanlist, NONE, 1, 1, 0, 0, nullptr},
    {"blind", pdc_booleanlist, NONE, 1, 1, 0, 0, nullptr},
    {"ignoreorientation", pdc_booleanlist, NONE, 1, 1, 0, 0, nullptr},
    {"ignoreclippingpath", pdc_booleanlist, NONE, 1, 1, 0, 0, nullptr},
    {"imagewarning", pdc_booleanlist, NONE, 1, 1, 0, 0, nullptr},
    {"dpi", pdc_doublelist, NONE, 1, 2, 0, PDC_INT_MAX, dpi_keys},
    {"scale", pdc_doublelist, PDC_OPT_NOZERO, 1, 2, PDC_FLOAT_MIN, PDC_FLOAT_MAX, nullptr},
    {"boxsize", pdc_doublelist, NONE, 2, 2, 0, PDC_FLOAT_MAX, nullptr},
    {"margin", pdc_doublelist, NONE, 1, 2, 0, PDC_FLOAT_MAX, nullptr},
    {"shrinklimit", pdc_doublelist, PDC_OPT_PERCENT | PDC_OPT_PERCRANGE, 1, 1, 0, 100, nullptr},
    {"position", pdc_doublelist, NONE, 1, 2, PDC_FLOAT_MIN, PDC_FLOAT_MAX, position_keys},
    {"matchbox", pdc_stringlist, NONE, 1, 1, 0, PDC_INT_MAX, nullptr},
    {"fitmethod", pdc_keywordlist, NONE, 1, 1, 0, 0, fitmethod_keys},
    {"rotate", pdc_doublelist, NONE, 1, 1, PDC_FLOAT_MIN, PDC_FLOAT_MAX, nullptr},
    {"orientate", pdc_keywordlist, NONE, 1, 1, 0, 0, orientate_keys},
    {"showborder", pdc_booleanlist, NONE, 1, 1, 0, 0, nullptr},
    PDC_OPT_TERMINATE};
// A malformed table stops compilation instead of failing when an option list is parsed.
static_assert(pdc_optdef_table_ok(fit_image_options));

// Draws the image's Photoshop clipping path in user units and clips to it
// with the even-odd rule.
void draw_clipping_path(PDF *p, const pdf_image_record *image, double sxp, double syp, double ox,
                        double oy, double ydir) {
    pdc_outstream *out = p->out;
    const double w = image->width, h = std::fabs(image->height);
    // The first call only counts the operations. The buffer holds at least one so that its size is
    // never zero, and the second call fills it.
    const int n = pdf_clippath_ops(image->clippath, image->clippath_len, w, h, sxp, syp, ox, oy,
                                   ydir, nullptr, 0);
    auto *ops = static_cast<pdf_path_op *>(
        pdc_alloc_temp(p->pdc, (n > 0 ? n : 1) * static_cast<long>(sizeof(pdf_path_op)),
                       "pdf_place_xobject", nullptr, nullptr));
    pdf_clippath_ops(image->clippath, image->clippath_len, w, h, sxp, syp, ox, oy, ydir, ops, n);
    for (int i = 0; i < n; ++i) {
        const double *q = ops[i].pt;
        if (ops[i].curve)
            pdc_write_format(out, "%f %f %f %f %f %f c\n", q[0], q[1], q[2], q[3], q[4], q[5]);
        else
            pdc_write_format(out, "%f %f m\n", q[0], q[1]);
    }
    pdc_release_temp(p->pdc, ops);
    // n ends the path without painting it, so only the clip remains.
    pdc_write_text(out, "W* n\n");
}

} // namespace

void pdf_parse_fit_image_options(PDF *p, const char *optlist, pdf_place_options *po,
                                 pdf_fit_options *fit) {
    // A null or empty list leaves both records at the values the caller set.
    if (!optlist || !*optlist)
        return;
    pdc_core *pdc = p->pdc;
    pdc_optresult *res = pdc_parse_optionlist(pdc, optlist, fit_image_options, nullptr, true);
    int b;
    double v[2];
    int n;
    if (pdc_lookup_option("adjustpage", res, &b, nullptr))
        po->adjustpage = b;
    if (pdc_lookup_option("blind", res, &b, nullptr))
        po->blind = b;
    // Each given bit records that the option was present, even when its value equals the default.
    if (pdc_lookup_option("ignoreorientation", res, &b, nullptr)) {
        po->ignoreorientation = b;
        po->given |= PDF_PLACE_IGNOREORIENTATION;
    }
    if (pdc_lookup_option("ignoreclippingpath", res, &b, nullptr)) {
        po->ignoreclippingpath = b;
        po->given |= PDF_PLACE_IGNORECLIPPINGPATH;
    }
    if (pdc_lookup_option("imagewarning", res, &b, nullptr)) {
        po->imagewarning = b;
        po->given |= PDF_PLACE_IMAGEWARNING;
    }
    // A single value applies to both axes, for dpi, scale and margin alike.
    if ((n = pdc_lookup_option("dpi", res, v, nullptr)) > 0) {
        po->dpi[0] = v[0];
        po->dpi[1] = n == 2 ? v[1] : v[0];
        po->given |= PDF_PLACE_DPI;
    }
    if ((n = pdc_lookup_option("scale", res, v, nullptr)) > 0) {
        po->scale[0] = v[0];
        po->scale[1] = n == 2 ? v[1] : v[0];
        po->given |= PDF_PLACE_SCALE;
    }
    if (pdc_lookup_option("fitmethod", res, &fit->fitmethod, nullptr))
        fit->given |= PDF_FIT_FITMETHOD;
    if (pdc_lookup_option("rotate", res, &fit->rotate, nullptr))
        fit->given |= PDF_FIT_ROTATE;
    if (pdc_lookup_option("orientate", res, &fit->orientate, nullptr))
        fit->given |= PDF_FIT_ORIENTATE;
    // showborder sets no given bit.
    pdc_lookup_option("showborder", res, &fit->showborder, nullptr);
    if (pdc_lookup_option("boxsize", res, fit->boxsize, nullptr))
        fit->given |= PDF_FIT_BOXSIZE;
    if (pdc_lookup_option("shrinklimit", res, &fit->shrinklimit, nullptr)) {
        // Percent becomes a fraction: 75 turns into 0.75, the form that the fit code compares
        // against.
        fit->shrinklimit /= 100;
        fit->given |= PDF_FIT_SHRINKLIMIT;
    }
    if ((n = pdc_lookup_option("margin", res, v, nullptr)) > 0) {
        fit->margin[0] = v[0];
        fit->margin[1] = n == 2 ? v[1] : v[0];
        fit->given |= PDF_FIT_MARGIN;
    }
    if ((n = pdc_lookup_option("position", res, v, nullptr)) > 0) {
        pdf_map_position(v, n, fit->position);
        fit->given |= PDF_FIT_POSITION;
    }
    // A matchbox needs the interactive features, which are not built: the
    // option is accepted and has no effect.
    if (pdc_lookup_option("matchbox", res, nullptr, nullptr))
        fit->given |= PDF_FIT_MATCHBOX;
    // The results are released only after every lookup has copied its value out.
    pdc_discard_optionlist(pdc, res);
}

void pdf_place_xobject(PDF *p, int im, pdf_place_options *po, pdf_fit_options *fit,
                       pdc_xform *result) {
    pdc_core *pdc = p->pdc;
    pdf_image_record *image = pdf_get_image(p, im);
    pdf_pagestate *ps = pdf_current_pagestate(p);
    // The page state's direction wins; outside a page the document's direction is used.
    const double ydir = ps ? ps->ydir : p->ydir;
    // Rows are never treated as bottom-up here, and a clipping path counts whenever the image has
    // one.
    const pdf_place_facts facts{image->width,
                                image->height,
                                image->dpi_x,
                                image->dpi_y,
                                image->orientation,
                                image->strips,
                                image->rowsperstrip,
                                0,
                                image->clippath != nullptr};
    // A result matrix forces blind mode on the caller's record, so nothing is written and
    // adjustpage is skipped.
    if (result)
        po->blind = 1;

    pdc_logg_cond(pdc, 3, trc_image,
                  "\t\t\tfitbox size:  width=%g, height=%g\n\t\t\telement size: width=%g, "
                  "height=%g\n",
                  fit->boxsize[0], fit->boxsize[1], image->width, std::fabs(image->height));
    pdf_place_plan plan;
    pdf_place_compute(po, fit, &facts, ydir, &plan);

    // The page size is adjusted only on a page and before anything is written; on failure the
    // function returns without drawing.
    if (po->adjustpage && !po->blind && pdf_get_state(p) == pdf_state_page) {
        const pdc_xform ctm = ps->gs[ps->sl].ctm;
        double pw = 0, ph = 0;
        if (!pdf_adjustpage_size(&ctm, fit, &plan, ydir, pdf_get_pageheight(p), &pw, &ph)) {
            pdc_raise(pdc, PDF_E_IMAGE_ADJUSTPAGE);
            return;
        }
        // Sizes outside 3 to 14400 only raise a warning; the page still gets them.
        if (pw < 3 || pw > 14400 || ph < 3 || ph > 14400)
            pdc_emit_warning(pdc, PDF_E_PAGE_SIZE_ACRO);
        // Every box except 3 is cleared, and box 3 then gets the computed size.
        for (int box = 0; box < 5; ++box)
            if (box != 3)
                pdf_set_pagebox(p, box, 0, 0, 0, 0);
        pdf_set_pagebox(p, 3, 0, 0, pw, ph);
    }

    // Stages are written in plan order, with each stage's matrix before the border, rectangle or
    // path drawn in its system.
    if (!po->blind) {
        if (plan.write_box) {
            pdf_concat_xform(p, &plan.m_box);
            if (plan.draw_border) {
                pdf_rect(p, 0, 0, fit->boxsize[0], fit->boxsize[1]);
                pdf_stroke(p);
            }
            if (plan.clip_fitbox) {
                pdf_rect(p, 0, 0, plan.clip_w, plan.clip_h);
                pdf_clip(p);
            }
        }
        if (plan.write_clip) {
            pdf_concat_xform(p, &plan.m_clip);
            if (plan.clip_rect) {
                pdf_rect(p, 0, 0, plan.we, plan.he);
                pdf_clip(p);
            }
            if (plan.clip_path)
                draw_clipping_path(p, image, plan.path_sx, plan.path_sy, plan.path_ox, plan.path_oy,
                                   ydir);
        }
    }

    pdc_xform m = plan.total;
    // In blind mode the product is formed in memory from the result matrix, else the current CTM,
    // else identity. Otherwise m_final is written and the CTM is read back after it.
    if (po->blind) {
        pdc_xform base;
        if (result)
            base = *result;
        else if (ps)
            base = ps->gs[ps->sl].ctm;
        else
            pdc_xform_identity(&base);
        pdc_xform_multiply(&plan.total, &base);
        m = base;
    } else {
        pdf_concat_xform(p, &plan.m_final);
        m = ps->gs[ps->sl].ctm;
    }
    if (pdc_logg_is_enabled(pdc, 5, trc_image))
        pdc_logg(pdc,
                 "\t\t\tCTM components of image %s\"%s\":\n\t\t\ta = %f\n\t\t\tb = %f\n\t\t\tc = "
                 "%f\n\t\t\td = %f\n\t\t\te = %f\n\t\t\tf = %f\n",
                 image->imagemask ? "mask " : "", image->filename ? image->filename : "", m.a, m.b,
                 m.c, m.d, m.e, m.f);
    if (result) {
        *result = m;
        return;
    }
    // Blind mode without a result matrix has nothing more to do.
    if (po->blind)
        return;

    const int strips = image->strips > 0 ? image->strips : 1;
    const double t = plan.strip_t;
    // The unit square is one strip tall, so the partial last strip is first squeezed to its share
    // t. Example: 100 rows in 4 strips of 32 rows give t = 0.125.
    if (strips > 1 && t != 1) {
        pdc_xform s;
        pdc_xform_scaling(&s, 1, t);
        pdf_concat_xform(p, &s);
    }
    // Strips are drawn from the last stored one upward, one strip height apart; their resources
    // are numbered consecutively from image->no.
    for (int k = strips - 1; k >= 0; --k) {
        pdc_write_format(p->out, "/I%d Do\n", image->no + k);
        pdf_mark_xobject_used(p, image->no + k);
        if (k > 0) {
            pdc_xform tr;
            pdc_xform_translation(&tr, 0, 1);
            // After the partial strip, the step also undoes the t squeeze, so the remaining strips
            // come out at full height.
            if (k == strips - 1 && t != 1) {
                pdc_xform s;
                pdc_xform_scaling(&s, 1, 1 / t);
                pdc_xform_multiply(&s, &tr);
            }
            pdf_concat_xform(p, &tr);
        }
    }
    // An attached mask is marked used too, without a Do of its own here.
    if (image->mask >= 0) {
        const pdf_image_record *mask = pdf_get_image(p, image->mask);
        if (mask)
            pdf_mark_xobject_used(p, mask->no);
    }
}

void pdf__fit_image(PDF *p, int im, double x, double y, const char *optlist) {
    pdc_core *pdc = p->pdc;
    pdf_image_record *image = pdf_check_image_handle(p, im);
    if (!image)
        return;
    const int state = pdf_get_state(p);
    // Pages, patterns and templates accept any image; a glyph accepts only an image mask.
    if (!(state & (pdf_state_page | pdf_state_pattern | pdf_state_template)) &&
        !(state == pdf_state_glyph && image->imagemask)) {
        pdc_raise(pdc, PDF_E_SCOPE_FUNC, pdf_current_scope(p));
        return;
    }
    pdc_check_number(pdc, "x", x, PDC_FLOAT_MIN, PDC_FLOAT_MAX);
    pdc_check_number(pdc, "y", y, PDC_FLOAT_MIN, PDC_FLOAT_MAX);

    pdf_place_options po;
    pdf_fit_options fit;
    pdf_init_place_options(&po);
    pdf_init_fit_options(&fit);
    // Defaults come from the document and the image, and the option list may then override them.
    po.image = im;
    po.kindflags = PDF_PLACE_KIND_IMAGE;
    po.imagewarning = p->imagewarning;
    po.ignoreorientation = image->ignoreorientation;
    po.ignoreclippingpath = !image->honorclippingpath;
    fit.groups |= PDF_FITGROUP_BOX;
    pdf_parse_fit_image_options(p, optlist, &po, &fit);
    // refpoint is set after parsing, so no option can change it.
    fit.refpoint[0] = x;
    fit.refpoint[1] = y;

    // A visible placement runs between save and restore so that its matrices and clips do not
    // reach later content; blind mode writes nothing and needs neither.
    if (!po.blind) {
        if (state == pdf_state_page)
            pdf_begin_contents_section(p);
        pdf__save(p);
    }
    pdf_place_xobject(p, im, &po, &fit, nullptr);
    if (!po.blind)
        pdf__restore(p);
}

void PDF_fit_image(PDF *p, int image, double x, double y, const char *optlist) {
    // The call is logged and its scope checked before the handle passes through pdf_handle_in.
    if (!pdf_enter_api(p, "PDF_fit_image", pdf_state_all, "(p_%p, %d, %f, %f, \"%T\")\n",
                       static_cast<void *>(p), image, x, y, optlist ? optlist : "", 0))
        return;
    pdf__fit_image(p, pdf_handle_in(p, image), x, y, optlist);
    pdf_exit_api(p, nullptr);
}

void PDF_place_image(PDF *p, int image, double x, double y, double scale) {
    if (!pdf_enter_api(p, "PDF_place_image", pdf_state_all, "(p_%p, %d, %f, %f, %f)\n",
                       static_cast<void *>(p), image, x, y, scale))
        return;
    char optlist[128];
    // dpi none gives one point per pixel, so scale alone sets the size.
    pdc_sprintf(p->pdc, false, optlist, "dpi none  scale %f", scale);
    pdf__fit_image(p, pdf_handle_in(p, image), x, y, optlist);
    pdf_exit_api(p, nullptr);
}
