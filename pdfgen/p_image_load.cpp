// Loading an image: type check and detection, the alternative-extension
// search, the load options, and the API functions of images.
#include "p_colorspace.h"
#include "p_image.h"
#include "p_jpeg.h"
#include "p_jpx.h"
#include "pc_file.h"
#include "pc_logg.h"
#include "pc_optparse.h"
#include "pc_string.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>

namespace {

// Keyword table for the type argument, ending in a null row. type_names is indexed by the code
// looked up here (see warn and detect_type). Its entries line up only if the codes run from 0 in
// this order, and the static_assert below checks only the count.
constexpr pdc_keyconn imagetype_keys[] = {{"auto", pdf_img_auto},   {"bmp", pdf_img_bmp},
                                          {"ccitt", pdf_img_ccitt}, {"gif", pdf_img_gif},
                                          {"jpeg", pdf_img_jpeg},   {"jpeg2000", pdf_img_jpeg2000},
                                          {"png", pdf_img_png},     {"raw", pdf_img_raw},
                                          {"tiff", pdf_img_tiff},   {nullptr, 0}};

constexpr const char *type_names[] = {"AUTO",     "BMP", "CCITT", "GIF", "JPEG",
                                      "JPEG2000", "PNG", "RAW",   "TIFF"};
static_assert(std::size(type_names) == std::size(imagetype_keys) - 1);

// Suffixes that open_alternative appends to a file name that was not found, in this order. It
// tries them first as listed, then with the suffix in upper case.
constexpr const char *alternative_extensions[] = {".bmp", ".ccitt", ".g3",  ".g4",  ".fax", ".gif",
                                                  ".jpg", ".jpeg",  ".jpx", ".jp2", ".jpf", ".jpm",
                                                  ".j2k", ".png",   ".raw", ".tif", ".tiff"};

// The readers by type, in the order in which "auto" asks them. Only JPEG is
// built here; the JPEG 2000 reader plugs into its row.
struct image_reader {
    // Type code the row stands for; detect_type copies it into load_state::type.
    int type;
    // Probe for the file's signature, or nullptr for a type that cannot be detected. detect_type
    // skips such rows.
    bool (*is_type)(PDF *p, pdc_file *fp);
    // Reads the image into slot im; a negative result makes pdf__load_image fail.
    int (*process)(PDF *p, int im);
};

// detect_type asks these rows in order and the first that claims the file wins. reader_of also
// finds rows with a null process, and loading them then fails as an unknown type.
constexpr image_reader readers[] = {
    {pdf_img_bmp, nullptr, nullptr},
    {pdf_img_gif, nullptr, nullptr},
    {pdf_img_png, nullptr, nullptr},
    {pdf_img_tiff, nullptr, nullptr},
    {pdf_img_jpeg, pdf_is_JPEG_file, pdf_process_JPEG_data},
    {pdf_img_jpeg2000, pdf_is_JPX_file, pdf_process_JPX_data},
};

// Linear search of readers. Types without a row, such as auto, ccitt and raw, give nullptr, and
// pdf__load_image then reports an unknown type.
const image_reader *reader_of(int type) {
    for (const image_reader &r : readers)
        if (r.type == type)
            return &r;
    return nullptr;
}

// Codes stored as they are in image->renderingintent.
constexpr pdc_keyconn renderingintent_keys[] = {
    {"Auto", 0},       {"AbsoluteColorimetric", 1}, {"RelativeColorimetric", 2},
    {"Saturation", 3}, {"Perceptual", 4},           {nullptr, 0}};

// 0 embeds the data. Any other value makes is_referenced true, and then no data file is opened.
constexpr pdc_keyconn reftype_keys[] = {{"direct", 0}, {"fileref", 1}, {"url", 2}, {nullptr, 0}};

// The code lands in load_state::policy and is handed to pdf_raise_on_failure; -1 is also its
// default.
constexpr pdc_keyconn errorpolicy_keys[] = {
    {"legacy", -1}, {"return", 0}, {"exception", 1}, {nullptr, 0}};

// Short name for the option flags, so the rows of the table below stay one line each.
constexpr unsigned N = PDC_OPT_NONE;
// Upper bound column for the hypertextencoding and iconname strings.
constexpr double MAXSTR = 127;

// Sorted by name: the parser looks options up by halving.
constexpr pdc_optdef load_options[] = {
    {"K", pdc_integerlist, N, 1, 1, -1, 1, nullptr},
    {"OPI-1.3", pdc_stringlist, N, 1, 1, 0, PDC_INT_MAX, nullptr},
    {"OPI-2.0", pdc_stringlist, N, 1, 1, 0, PDC_INT_MAX, nullptr},
    {"bitreverse", pdc_booleanlist, N, 1, 1, 0, 0, nullptr},
    {"bpc", pdc_integerlist, N, 1, 1, 1, 16, nullptr},
    {"clippingpathname", pdc_stringlist, N, 1, 1, 0, 255, nullptr},
    {"colorize", pdc_colorhandle, N, 1, 1, 0, 0, nullptr},
    {"components", pdc_integerlist, N, 1, 1, 1, 4, nullptr},
    {"errorpolicy", pdc_keywordlist, N, 1, 1, 0, 0, errorpolicy_keys},
    {"height", pdc_integerlist, N, 1, 1, 1, PDC_INT_MAX, nullptr},
    {"honorclippingpath", pdc_booleanlist, N, 1, 1, 0, 0, nullptr},
    {"honoriccprofile", pdc_booleanlist, N, 1, 1, 0, 0, nullptr},
    {"hypertextencoding", pdc_stringlist, N, 1, 1, 0, MAXSTR, nullptr},
    {"iccprofile", pdc_iccprofilehandle, N, 1, 1, 0, 0, nullptr},
    {"iconname", pdc_stringlist, N, 1, 1, 1, MAXSTR, nullptr},
    {"ignoremask", pdc_booleanlist, N, 1, 1, 0, 0, nullptr},
    {"ignoreorientation", pdc_booleanlist, N, 1, 1, 0, 0, nullptr},
    {"imagewarning", pdc_booleanlist, N, 1, 1, 0, 0, nullptr},
    {"inline", pdc_booleanlist, N, 1, 1, 0, 0, nullptr},
    {"interpolate", pdc_booleanlist, N, 1, 1, 0, 0, nullptr},
    {"invert", pdc_booleanlist, N, 1, 1, 0, 0, nullptr},
    {"jpegoptimize", pdc_booleanlist, N, 1, 1, 0, 0, nullptr},
    {"layer", pdc_layerhandle, N, 1, 1, 0, 0, nullptr},
    {"mask", pdc_booleanlist, N, 1, 1, 0, 0, nullptr},
    {"masked", pdc_imagehandle, N, 1, 1, 0, 0, nullptr},
    {"metadata", pdc_stringlist, N, 1, 1, 0, PDC_INT_MAX, nullptr},
    {"page", pdc_integerlist, N, 1, 1, 1, PDC_INT_MAX, nullptr},
    {"passthrough", pdc_booleanlist, N, 1, 1, 0, 0, nullptr},
    {"reftype", pdc_keywordlist, N, 1, 1, 0, 0, reftype_keys},
    {"renderingintent", pdc_keywordlist, N, 1, 1, 0, 0, renderingintent_keys},
    {"template", pdc_booleanlist, N, 1, 1, 0, 0, nullptr},
    {"width", pdc_integerlist, N, 1, 1, 1, PDC_INT_MAX, nullptr},
    PDC_OPT_TERMINATE};
// Rejects at compile time a table that the option parser could not use.
static_assert(pdc_optdef_table_ok(load_options));

// The order is by byte value, so "K" and the "OPI-" names sort before every lower-case name. A new
// option placed out of that order stops the build.
static_assert(pdc_optdef_table_sorted(load_options));

// What the options decide beyond the image record.
struct load_state {
    // Starts as the requested type and is replaced by the detected one when the request was
    // "auto".
    int type;
    int policy = -1;  // option "errorpolicy"; -1 legacy
    int imagewarning; // option or parameter
    // Set by "template" or implied by "iconname", and cleared again for inline images;
    // scope_allows reads it.
    int is_template = 0;
};

// True only when the option was given. dest must be large enough for the option's value, such as
// the 256-byte buffers used for strings.
bool has(pdc_optresult *res, const char *key, void *dest) {
    return pdc_lookup_option(key, res, dest, nullptr) > 0;
}

// type indexes type_names, so it must be a valid type code.
void warn(PDF *p, int num, const char *option, int type) {
    pdc_emit_warning(p->pdc, num, option, type_names[type]);
}

// compatibility is ten times the PDF version, so 15 is shown as "1.5".
const char *version_text(PDF *p) {
    return pdc_fmt_arg(p->pdc, "%d.%d", p->compatibility / 10, p->compatibility % 10);
}

// The image's data stays outside the document (option "reftype").
bool is_referenced(const pdf_image_record *image) {
    return image->reftype != 0;
}

// Raw data, and referenced JPEG data, bring their size and depth with the options.
bool is_sized(int t, const pdf_image_record *image) {
    // Reads reftype, so it gives the right answer only after apply_reftype_option has run.
    return t == pdf_img_raw || (t == pdf_img_jpeg && is_referenced(image));
}

pdc_optresult *parse_load_options(PDF *p, const char *optlist) {
    // Upper bounds that the parser checks handle values against.
    pdc_clientdata cd{};
    cd.compatibility = p->compatibility;
    cd.maxcolor = -1;
    // The color space bound is the last index before the first one that pdf_get_colorspace does
    // not return.
    for (int i = 0; pdf_get_colorspace(p, i); ++i)
        cd.maxcolor = i;
    cd.maximage = pdf_image_capacity(p) - 1;
    // -1 leaves no valid ICC profile, layer or template handle, so the parser refuses any value
    // given for those.
    cd.maxiccprofile = -1;
    cd.maxlayer = -1;
    cd.maxtemplate = -1;
    return pdc_parse_optionlist(p->pdc, optlist, load_options, &cd, true);
}

// Keeps reftype only for CCITT, JPEG and raw data, and forces other types back to 0 with a
// warning. A nonzero value under PDF/A fails, with the message set.
bool apply_reftype_option(PDF *p, pdf_image_record *image, pdc_optresult *res, int t) {
    int v = 0;
    if (has(res, "reftype", &v)) {
        if (t != pdf_img_ccitt && t != pdf_img_jpeg && t != pdf_img_raw) {
            warn(p, PDF_E_IMAGE_OPT_UNSUPP, "reftype", t);
            v = 0;
        } else if (v != 0 && p->pdfa) {
            pdc_set_message(p->pdc, PDF_E_PDFA_OPTION, "reftype");
            return false;
        }
        image->reftype = v;
    }
    return true;
}

// Layout of the data: bit order, depth, components and dimensions.
bool apply_layout_options(PDF *p, pdf_image_record *image, pdc_optresult *res, int t) {
    // Taken once, after reftype, so referenced JPEG data counts as sized here.
    const bool sized = is_sized(t, image);
    int b = 0, v = 0;
    if (has(res, "bitreverse", &b)) {
        // Bit order applies only to embedded CCITT data.
        if (t != pdf_img_ccitt || is_referenced(image))
            warn(p, PDF_E_IMAGE_OPT_NOEFFECT, "bitreverse", t);
        else
            image->bitreverse = b;
    }
    if (has(res, "bpc", &v)) {
        if (!sized) {
            warn(p, PDF_E_IMAGE_OPT_NOEFFECT, "bpc", t);
        } else if (v == 16 && p->compatibility < 15) {
            pdc_set_message(p->pdc, PDC_E_OPT_VERSION, "bpc=16", version_text(p));
            return false;
        } else {
            image->bpc = v;
        }
    }
    if (has(res, "components", &v)) {
        if (!sized)
            warn(p, PDF_E_IMAGE_OPT_NOEFFECT, "components", t);
        else
            image->components = v;
    }
    for (const char *key : {"height", "width"}) {
        if (!has(res, key, &v))
            continue;
        // CCITT takes height and width even though it is not sized, because take_given_size needs
        // them for it too.
        if (!sized && t != pdf_img_ccitt)
            warn(p, PDF_E_IMAGE_OPT_NOEFFECT, key, t);
        else if (key[0] == 'h')
            image->opt_height = v;
        else
            image->opt_width = v;
    }
    return true;
}

// ICC profiles, colorizing and image masks; an explicit color space wins
// over the file's own profile.
void apply_color_options(PDF *p, pdf_image_record *image, pdc_optresult *res, int t) {
    pdc_core *pdc = p->pdc;
    const bool referenced = is_referenced(image);
    // Only whether these options were given matters here, so no value is fetched.
    const bool icc_given = pdc_lookup_option("iccprofile", res, nullptr, nullptr) > 0;
    const bool colorize_given = pdc_lookup_option("colorize", res, nullptr, nullptr) > 0;
    int b = 0, v = 0;
    if (has(res, "honoriccprofile", &b)) {
        // Types that cannot carry a profile are warned about and forced to 0.
        if (t == pdf_img_bmp || t == pdf_img_ccitt || t == pdf_img_gif || t == pdf_img_raw) {
            warn(p, PDF_E_IMAGE_OPT_UNSUPP, "honoriccprofile", t);
            b = 0;
        } else if (b && (icc_given || colorize_given)) {
            pdc_emit_warning(pdc, PDC_E_OPT_DOMINATED, "honoriccprofile",
                             icc_given ? "iccprofile" : "colorize");
            b = 0;
        } else if (referenced || (t == pdf_img_jpeg2000 && !b)) {
            warn(p, PDF_E_IMAGE_OPT_NOEFFECT, "honoriccprofile", t);
        }
        image->honoriccprofile = b;
    }
    if (icc_given) {
        // ICC profile handles come from the ICC profile code, not built here;
        // the parser has refused every value already.
        if (t == pdf_img_bmp || t == pdf_img_ccitt || t == pdf_img_gif || t == pdf_img_jpeg2000 ||
            t == pdf_img_raw)
            warn(p, PDF_E_IMAGE_OPT_UNSUPP, "iccprofile", t);
        else if (referenced)
            warn(p, PDF_E_IMAGE_OPT_NOEFFECT, "iccprofile", t);
    }
    // The color space index is stored, so default_colorspace later keeps it.
    if (has(res, "colorize", &v)) {
        if (icc_given)
            pdc_emit_warning(pdc, PDC_E_OPT_DOMINATED, "colorize", "iccprofile");
        else if (t == pdf_img_jpeg2000)
            warn(p, PDF_E_IMAGE_OPT_NOEFFECT, "colorize", t);
        else
            image->colorspace = v;
    }
    // Runs after honoriccprofile, so a stencil mask always drops the profile flag.
    if (has(res, "mask", &b)) {
        image->imagemask = b;
        if (b)
            image->honoriccprofile = 0;
    }
}

void apply_clipping_options(PDF *p, pdf_image_record *image, pdc_optresult *res, int t) {
    // Clipping paths are read only for JPEG and TIFF files.
    const bool clippable = t == pdf_img_jpeg || t == pdf_img_tiff;
    int b = 0;
    if (has(res, "honorclippingpath", &b)) {
        if (!clippable)
            warn(p, PDF_E_IMAGE_OPT_UNSUPP, "honorclippingpath", t);
        else
            image->honorclippingpath = b;
    }
    // 256 bytes hold the option's maximum of 255 characters and the terminator.
    char name[256];
    if (has(res, "clippingpathname", name)) {
        if (!clippable)
            warn(p, PDF_E_IMAGE_OPT_UNSUPP, "clippingpathname", t);
        else if (!image->honorclippingpath)
            warn(p, PDF_E_IMAGE_OPT_NOEFFECT, "clippingpathname", t);
        else
            image->clippingpathname = pdc_strdup(p->pdc, name);
    }
}

// How the image is written and drawn: inline or as an object, its filters,
// interpolation and inversion.
bool apply_output_options(PDF *p, pdf_image_record *image, pdc_optresult *res, load_state *ls) {
    const int t = ls->type;
    const bool referenced = is_referenced(image);
    int b = 0, v = 0;
    if (has(res, "ignoremask", &b)) {
        if (t == pdf_img_bmp || t == pdf_img_ccitt || t == pdf_img_raw)
            warn(p, PDF_E_IMAGE_OPT_UNSUPP, "ignoremask", t);
        else
            image->ignoremask = b;
    }
    if (has(res, "ignoreorientation", &b))
        image->ignoreorientation = b;
    // Goes to load_state rather than the record, because it only feeds pdf_raise_on_failure.
    if (has(res, "imagewarning", &b))
        ls->imagewarning = b;
    // Inline is possible only for embedded CCITT, JPEG and raw data. apply_template_options later
    // reads doinline.
    if (has(res, "inline", &b)) {
        if (t != pdf_img_ccitt && t != pdf_img_jpeg && t != pdf_img_raw)
            warn(p, PDF_E_IMAGE_OPT_UNSUPP, "inline", t);
        else if (referenced)
            warn(p, PDF_E_IMAGE_OPT_NOEFFECT, "inline", t);
        else
            image->doinline = b;
    }
    if (has(res, "interpolate", &b)) {
        // PDF/A refuses only a true value; false is stored as usual.
        if (b && p->pdfa) {
            pdc_set_message(p->pdc, PDF_E_PDFA_OPTION, "interpolate");
            return false;
        }
        image->interpolate = b;
    }
    if (has(res, "invert", &b)) {
        if (t == pdf_img_jpeg2000)
            warn(p, PDF_E_IMAGE_OPT_NOEFFECT, "invert", t);
        else
            image->invert = b;
    }
    if (has(res, "jpegoptimize", &b))
        image->jpegoptimize = b;
    if (has(res, "passthrough", &b))
        image->passthrough = b;
    // The CCITT encoding parameter; other types warn and ignore it.
    if (has(res, "K", &v)) {
        if (t != pdf_img_ccitt)
            warn(p, PDF_E_IMAGE_OPT_NOEFFECT, "K", t);
        else
            image->K = v;
    }
    return true;
}

// A mask image must be loaded, in one strip, and a stencil mask or gray.
bool apply_masked_option(PDF *p, pdf_image_record *image, pdc_optresult *res) {
    pdc_core *pdc = p->pdc;
    int v = 0;
    if (!has(res, "masked", &v))
        return true;
    // v is the internal image index bounded by the parser. The message shows it converted back to
    // the caller's handle.
    const pdf_image_record *m = pdf_get_image(p, v);
    // The mask must be a loaded image in one strip. With compatibility 13 or lower it must also be
    // a stencil mask.
    if (!m || !m->in_use || m->strips != 1 || (p->compatibility <= 13 && !m->imagemask)) {
        pdc_set_message(pdc, PDF_E_IMAGE_OPT_BADMASK, "masked",
                        pdc_fmt_arg(pdc, "%d", pdf_handle_out(p, v)));
        return false;
    }
    const pdf_colorspace *mcs = pdf_get_colorspace(p, m->colorspace);
    // A mask that is not a stencil mask must be DeviceGray.
    if (!m->imagemask && (!mcs || mcs->type != DeviceGray)) {
        pdc_set_message(pdc, PDF_E_IMAGE_MASK_COMPS, m->filename ? m->filename : "");
        return false;
    }
    image->mask = v;
    return true;
}

// Only TIFF files have pages; elsewhere page 1 is the image itself.
bool apply_page_option(PDF *p, pdf_image_record *image, pdc_optresult *res, int t) {
    int v = 0;
    if (!has(res, "page", &v))
        return true;
    // Only TIFF stores the page number.
    if (t == pdf_img_tiff) {
        image->page = v;
        return true;
    }
    // For other types, page 2 or above fails with the message set. Page 1 only warns and loading
    // goes on.
    if (v != 1) {
        pdc_set_message(p->pdc, PDF_E_IMAGE_NO_PAGE, pdc_fmt_arg(p->pdc, "%d", v), type_names[t],
                        image->filename);
        return false;
    }
    warn(p, PDF_E_IMAGE_OPT_UNSUPP, "page", t);
    return true;
}

// An inline image can be neither a template nor an icon.
void apply_template_options(PDF *p, pdf_image_record *image, pdc_optresult *res, load_state *ls) {
    pdc_core *pdc = p->pdc;
    int b = 0, v = 0;
    if (has(res, "renderingintent", &v))
        image->renderingintent = v;
    if (has(res, "template", &b))
        ls->is_template = b;
    // 256 bytes are more than the iconname maximum of MAXSTR characters.
    char name[256];
    if (has(res, "iconname", name)) {
        if (image->doinline)
            pdc_emit_warning(pdc, PDC_E_OPT_DOMINATED, "iconname", "inline");
        else {
            // An icon name makes the image a template as well.
            image->iconname = pdc_strdup(pdc, name);
            ls->is_template = 1;
        }
    }
    // Runs after both template and iconname, and depends on doinline set in apply_output_options,
    // so inline wins over each of them.
    if (ls->is_template && image->doinline) {
        pdc_emit_warning(pdc, PDC_E_OPT_DOMINATED, "template", "inline");
        ls->is_template = 0;
    }
}

bool apply_opi_options(PDF *p, pdf_image_record *image, pdc_optresult *res, int t) {
    for (const char *key : {"OPI-1.3", "OPI-2.0"}) {
        char **vals = nullptr;
        // The value pointer receives the string list, and a result of 0 means the option was not
        // given.
        if (pdc_lookup_option(key, res, nullptr, reinterpret_cast<void **>(&vals)) == 0)
            continue;
        if (p->pdfa) {
            pdc_set_message(p->pdc, PDF_E_PDFA_OPTION, key);
            return false;
        }
        if (image->imagemask || is_referenced(image))
            warn(p, PDF_E_IMAGE_OPT_NOEFFECT, key, t);
        else if (key[4] == '1')
            image->opi13 = pdc_strdup(p->pdc, vals[0]);
        else
            image->opi20 = pdc_strdup(p->pdc, vals[0]);
    }
    return true;
}

// Applies the option list; false with the message set on a failure. The
// phases run in the order of their warnings and errors.
bool apply_options(PDF *p, pdf_image_record *image, const char *optlist, load_state *ls) {
    // reftype goes first because later phases ask is_referenced. Output comes before templates
    // because those read doinline. Any false result stops the remaining phases.
    pdc_optresult *res = parse_load_options(p, optlist);
    const int t = ls->type;
    if (!apply_reftype_option(p, image, res, t) || !apply_layout_options(p, image, res, t))
        return false;
    apply_color_options(p, image, res, t);
    apply_clipping_options(p, image, res, t);
    if (!apply_output_options(p, image, res, ls) || !apply_masked_option(p, image, res) ||
        !apply_page_option(p, image, res, t))
        return false;
    apply_template_options(p, image, res, ls);
    if (!apply_opi_options(p, image, res, t))
        return false;
    int v = 0;
    // Layer and error policy are read last. The policy is stored for pdf_raise_on_failure and is
    // not checked here.
    if (has(res, "layer", &v))
        image->layer = v;
    if (has(res, "errorpolicy", &v))
        ls->policy = v;
    pdc_discard_optionlist(p->pdc, res);
    return true;
}

// Tries name + extension, in the listed case and then in upper case.
pdc_file *open_alternative(PDF *p, const char *filename, char *found) {
    pdc_core *pdc = p->pdc;
    pdc_logg_cond(pdc, 1, trc_image,
                  "\tImage file not found; searching for files with alternative extensions\n");
    for (int pass = 0; pass < 2; ++pass) {
        for (const char *ext : alternative_extensions) {
            char name[PDC_FILENAMELEN];
            // A name plus suffix that does not fit PDC_FILENAMELEN is skipped rather than cut
            // short.
            const int n = std::snprintf(name, sizeof name, "%s%s", filename, ext);
            if (n < 0 || n >= static_cast<int>(sizeof name))
                continue;
            // Only the suffix is upper-cased, so "photo" gives "photo.bmp" on the first pass and
            // "photo.BMP" on the second.
            if (pass == 1)
                for (char *s = name + std::strlen(filename); *s; ++s)
                    *s = static_cast<char>(pdc_ascii_toupper(static_cast<unsigned char>(*s)));
            pdc_file *fp = pdc_fsearch_fopen(pdc, name, nullptr, "image ", PDC_FILE_BINARY);
            if (fp) {
                pdc_logg_cond(pdc, 1, trc_image, "\tImage file \"%s\" found\n", name);
                // The caller uses found in place of filename from then on.
                std::snprintf(found, PDC_FILENAMELEN, "%s", name);
                return fp;
            }
        }
    }
    // the open error of the given name is the one to report
    return pdc_fsearch_fopen(pdc, filename, nullptr, "image ", PDC_FILE_BINARY);
}

// Grows the table when the search reaches its capacity. A slot counts as free only when it is
// neither in use nor still holding a file name.
int first_free_slot(PDF *p) {
    for (int i = 0;; ++i) {
        if (i == pdf_image_capacity(p))
            pdf_grow_images(p);
        if (!pdf_get_image(p, i)->in_use && !pdf_get_image(p, i)->filename)
            return i;
    }
}

// The states are bits. Templates need exactly the document state, while inline images go in page,
// pattern, template or glyph content.
bool scope_allows(PDF *p, const pdf_image_record *image, const load_state &ls) {
    const int state = pdf_get_state(p);
    if (image->doinline)
        return state & (pdf_state_page | pdf_state_pattern | pdf_state_template | pdf_state_glyph);
    if (ls.is_template)
        return state == pdf_state_document;
    return state & (pdf_state_document | pdf_state_page | pdf_state_font);
}

// Sides of an image in pixels, and in points at its own resolution: far
// beyond any real image, yet inside the numbers a page can be written with.
constexpr double MAX_PIXELS = 2147483647.0;
constexpr double MAX_POINTS = 1e9;
constexpr double MIN_POINTS = 1e-4;

// The negated range test also turns away NaN. Fractional pixel counts fail. For example, 3000
// pixels at 72/300 points per pixel give 720 points, which is within range.
bool side_ok(double pixels, double points_per_pixel) {
    if (!(pixels >= 1 && pixels <= MAX_PIXELS) || pixels != std::floor(pixels))
        return false;
    const double points = pixels * points_per_pixel;
    return points >= MIN_POINTS && points <= MAX_POINTS;
}

} // namespace

bool pdf_image_geometry_ok(const pdf_image_record *image) {
    // Both values are resolutions read from the image record.
    const double rx = image->dpi_x, ry = image->dpi_y;
    if (!std::isfinite(rx) || !std::isfinite(ry))
        return false;
    // as placed: dots per inch, an aspect ratio, or one point per pixel
    double fx = 1, fy = 1;
    // Positive values are dots per inch: at 300 dpi a pixel is 0.24 points.
    if (rx > 0 && ry > 0) {
        fx = 72 / rx;
        fy = 72 / ry;
    } else if (rx < 0 && ry < 0) {
        fy = ry / rx;
    }
    // The height is checked by its magnitude, so a negative height passes.
    return side_ok(image->width, fx) && side_ok(std::fabs(image->height), fy);
}

namespace {

// Finds the type of an "auto" image by asking each reader; closes fp in any
// case. False, with the message set, when no reader knows the file.
bool detect_type(PDF *p, pdc_file *fp, load_state *ls, const char *name) {
    // An explicit type is not checked against the file; it is only logged.
    if (ls->type == pdf_img_auto) {
        for (const image_reader &r : readers)
            if (r.is_type && r.is_type(p, fp)) {
                ls->type = r.type;
                break;
            }
        if (ls->type == pdf_img_auto) {
            // fp is closed on every path, so the caller must not use it afterwards.
            pdc_fclose(fp);
            pdc_set_message(p->pdc, PDF_E_IMAGE_UNKNOWN_TYPE, name);
            return false;
        }
    }
    pdc_fclose(fp);
    pdc_logg_cond(p->pdc, 1, trc_image, "\tImage type \"%s\" detected\n", type_names[ls->type]);
    return true;
}

// Raw and CCITT data, and referenced JPEG data, take their size (and, but
// for CCITT, depth and components) from the options.
bool take_given_size(pdc_core *pdc, pdf_image_record *image, int type) {
    // Returns at once for every type except raw, CCITT and referenced JPEG, which get their size
    // only from the options.
    if (type != pdf_img_raw && type != pdf_img_ccitt &&
        !(type == pdf_img_jpeg && image->reftype != 0))
        return true;
    const char *missing = nullptr;
    // A negative value means the option was not given.
    if (image->opt_height < 0)
        missing = "height";
    else if (image->opt_width < 0)
        missing = "width";
    // The depth checks come after the size checks and overwrite missing, so with both height and
    // bpc absent the message names "bpc".
    if (type != pdf_img_ccitt) {
        if (image->bpc < 0)
            missing = "bpc";
        else if (image->components < 0)
            missing = "components";
    }
    if (missing) {
        pdc_set_message(pdc, PDC_E_OPT_MISSING, missing);
        return false;
    }
    image->height = image->opt_height;
    image->width = image->opt_width;
    // CCITT data is always one component at one bit.
    if (type == pdf_img_ccitt)
        image->components = image->bpc = 1;
    return true;
}

// Without a color space option the components choose one; a reader may
// still replace it.
void default_colorspace(pdf_image_record *image) {
    // A negative colorspace means none was chosen.
    if (image->colorspace >= 0)
        return;
    // Two components, or any count other than 1, 3 and 4, leave it unset.
    if (image->imagemask || image->components == 1)
        image->colorspace = DeviceGray;
    else if (image->components == 3)
        image->colorspace = DeviceRGB;
    else if (image->components == 4)
        image->colorspace = DeviceCMYK;
}

// Opens the data of an embedded image for its reader; files too large to
// be an image of the type are corrupt.
bool open_image_data(PDF *p, pdf_image_record *image, int type, const char *name) {
    char qualifier[16];
    // The qualifier is the type name and a space, such as "JPEG2000 ", which fits in 16 bytes.
    std::snprintf(qualifier, sizeof qualifier, "%s ", type_names[type]);
    image->fp = pdc_fsearch_fopen(p->pdc, name, nullptr, qualifier, PDC_FILE_BINARY);
    if (!image->fp)
        return false;
    // When the file is too large, image->fp stays open in the record and the caller's cleanup
    // deals with it.
    if (pdc_file_size(image->fp) > PDF_IMAGE_MAX_FILESIZE) {
        pdc_set_message(p->pdc, PDF_E_IMAGE_CORRUPT, type_names[type], name);
        return false;
    }
    return true;
}

void log_loaded_image(PDF *p, int im, const pdf_image_record *image, int type) {
    pdc_core *pdc = p->pdc;
    pdc_logg(pdc,
             "\tImage width: %g pixel\n\tImage height: %g pixel\n"
             "\tImage x resolution: %g dpi\n\tImage y resolution: %g dpi\n",
             pdf_get_image_value(p, "imagewidth", im), pdf_get_image_value(p, "imageheight", im),
             pdf_get_image_value(p, "resx", im), pdf_get_image_value(p, "resy", im));
    if (type == pdf_img_tiff || type == pdf_img_jpeg)
        pdc_logg(pdc, "\tOrientation tag: %d\n", image->orientation);
    // No ICC profile handle exists in this code, so -1 is logged.
    pdc_logg(pdc, "\tEmbedded ICC profile handle: %d\n", -1);
}

} // namespace

int pdf__load_image(PDF *p, const char *imagetype, const char *filename, const char *optlist) {
    pdc_core *pdc = p->pdc;
    // Errors in the arguments raise at once, unlike later failures, which set a message and go to
    // the policy check.
    if (!imagetype || !*imagetype) {
        pdc_raise(pdc, PDC_E_PAR_EMPTY, "type");
        return -1;
    }
    const int type = pdc_keyword_code(imagetype, imagetype_keys);
    if (type == KEY_NOT_FOUND) {
        pdc_raise(pdc, PDC_E_PAR_STRING, "type", imagetype);
        return -1;
    }
    if (!filename)
        filename = "";

    load_state ls;
    ls.type = type;
    ls.imagewarning = p->imagewarning;
    int im = -1;
    bool ok = false;

    pdc_logg_cond(pdc, 1, trc_image, "\tImage file: \"%s\"\n", filename);
    char found[PDC_FILENAMELEN] = "";
    // The search by suffix runs only for "auto"; a named type needs the exact file.
    pdc_file *fp = pdc_fsearch_fopen(pdc, filename, nullptr, "image ", PDC_FILE_BINARY);
    if (!fp && type == pdf_img_auto)
        fp = open_alternative(p, filename, found);
    const char *name = found[0] ? found : filename;

    do {
        if (!fp)
            break;
        // detect_type closes fp in every case, so fp is cleared to keep the failure path from
        // closing it twice.
        const bool known = detect_type(p, fp, &ls, name);
        fp = nullptr;
        if (!known)
            break;
        // JPEG 2000 needs PDF 1.5 or later.
        if (ls.type == pdf_img_jpeg2000 && p->compatibility < 15) {
            pdc_set_message(pdc, PDF_E_IMAGE_TYPE_VERSION, type_names[ls.type], version_text(p));
            break;
        }

        im = first_free_slot(p);
        pdf_image_record *image = pdf_get_image(p, im);
        // Storing the name claims the slot, because first_free_slot skips records that hold a file
        // name.
        image->filename = pdc_strdup(pdc, name);
        image->errorpolicy = p->errorpolicy;

        if (optlist && *optlist && !apply_options(p, image, optlist, &ls))
            break;
        // the readers pass the policy on (embedded ICC profiles)
        image->errorpolicy = pdf_raise_on_failure(p, ls.policy, ls.imagewarning) ? 1 : 0;

        // A scope error always raises, whatever the error policy says.
        if (!scope_allows(p, image, ls)) {
            pdf_cleanup_image(p, im);
            pdc_raise(pdc, PDF_E_SCOPE_FUNC, pdf_current_scope(p));
            return -1;
        }

        if (!take_given_size(pdc, image, ls.type))
            break;
        default_colorspace(image);

        const image_reader *reader = reader_of(ls.type);
        if (!reader || !reader->process) {
            pdc_set_message(pdc, PDF_E_IMAGE_UNKNOWN_TYPE, name);
            break;
        }
        // Referenced images have no data to open.
        if (image->reftype == 0 && !open_image_data(p, image, ls.type, name))
            break;
        image->type = ls.type;
        // A passthrough value below 0 means the option was not given. JPEG then defaults to off
        // and TIFF to on.
        if (ls.type == pdf_img_jpeg && image->passthrough < 0)
            image->passthrough = 0;
        if (ls.type == pdf_img_tiff && image->passthrough < 0)
            image->passthrough = 1;
        if (reader->process(p, im) < 0)
            break;

        if (image->fp)
            pdc_fclose(image->fp);
        image->fp = nullptr;
        // an inline image lives in the content stream only
        if (image->doinline) {
            pdf_cleanup_image(p, im);
            return im;
        }
        if (pdc_logg_is_enabled(pdc, 1, trc_image))
            log_loaded_image(p, im, image, ls.type);
        ok = true;
    } while (false);

    // Success keeps the slot filled and returns its internal index.
    if (ok)
        return im;

    if (fp)
        pdc_fclose(fp);
    // Frees the slot and its file name so first_free_slot can use it again.
    if (im >= 0)
        pdf_cleanup_image(p, im);
    // Raises the pending message only when the policy and imagewarning ask for it; otherwise the
    // caller gets -1.
    if (pdf_raise_on_failure(p, ls.policy, ls.imagewarning))
        pdc_reraise(pdc);
    return -1;
}

void pdf__close_image(PDF *p, int im) {
    // Invalid handles are left to pdf_check_image_handle, and nothing is freed for them.
    if (pdf_check_image_handle(p, im))
        pdf_cleanup_image(p, im);
}

// ---- API ----

int PDF_load_image(PDF *p, const char *imagetype, const char *filename, int len,
                   const char *optlist) {
    // When entry fails, the result is -1 converted to an external handle.
    if (!pdf_enter_api(p, "PDF_load_image", 0xde, "(p_%p, \"%s\", \"%T\", /*c*/%d, \"%T\")\n",
                       static_cast<void *>(p), imagetype ? imagetype : "", filename ? filename : "",
                       len, len, optlist ? optlist : "", 0))
        return pdf_handle_out(p, -1);
    const char *name = filename;
    // A positive len means filename is len bytes without a terminator, so a terminated copy is
    // made. A zero len uses filename as a C string.
    if (filename && len > 0) {
        // temporary: an error inside must not leak it
        char *copy = static_cast<char *>(
            pdc_alloc_temp(p->pdc, len + 1, "PDF_load_image", nullptr, nullptr));
        std::memcpy(copy, filename, static_cast<size_t>(len));
        copy[len] = 0;
        name = copy;
    }
    const int im = pdf__load_image(p, imagetype, name, optlist);
    // The copy is released only when one was made.
    if (name != filename)
        pdc_release_temp(p->pdc, const_cast<char *>(name));
    // Internal index to the caller's handle, with -1 for failure.
    const int h = pdf_handle_out(p, im);
    pdf_exit_api(p, "[%d]\n", h);
    return h;
}

void PDF_close_image(PDF *p, int image) {
    if (!pdf_enter_api(p, "PDF_close_image", pdf_state_document | pdf_state_page | pdf_state_font,
                       "(p_%p, %d)\n", static_cast<void *>(p), image))
        return;
    // The caller's handle is converted to an internal index first.
    pdf__close_image(p, pdf_handle_in(p, image));
    pdf_exit_api(p, nullptr);
}

int PDF_open_image_file(PDF *p, const char *imagetype, const char *filename,
                        const char *stringparam, int intparam) {
    if (!pdf_enter_api(p, "PDF_open_image_file", 0xde, "(p_%p, \"%s\", \"%s\", \"%s\", %d)\n",
                       static_cast<void *>(p), imagetype ? imagetype : "", filename ? filename : "",
                       stringparam ? stringparam : "", intparam))
        return pdf_handle_out(p, -1);
    // Translates the single word in stringparam into an option list. A word on neither list leaves
    // the list empty, so no options apply.
    char optlist[128] = "";
    const char *sp = stringparam ? stringparam : "";
    struct flagword {
        const char *word;
        const char *opt;
    };
    static constexpr flagword flags[] = {{"invert", "invert true "},
                                         {"inline", "inline true "},
                                         {"ignoremask", "ignoremask true "},
                                         {"mask", "mask true "}};
    static constexpr const char *numbered[] = {"masked", "colorize", "page", "iccprofile"};
    // The words are distinct, so at most one entry matches.
    for (const flagword &f : flags)
        if (std::strcmp(sp, f.word) == 0)
            std::snprintf(optlist, sizeof optlist, "%s", f.opt);
    // These words carry intparam as their value: "masked" with 3 gives "masked 3 ".
    for (const char *w : numbered)
        if (std::strcmp(sp, w) == 0)
            std::snprintf(optlist, sizeof optlist, "%s %d ", w, intparam);
    // An empty list skips apply_options inside pdf__load_image.
    const int im = pdf__load_image(p, imagetype, filename, optlist);
    const int h = pdf_handle_out(p, im);
    pdf_exit_api(p, "[%d]\n", h);
    return h;
}
