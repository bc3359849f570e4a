// The image slot table, the XObject table and the writing of image XObjects.
// Loading (type detection and options) is in p_image_load.cpp.
#include "p_image.h"

#include "p_colorspace.h"
#include "p_jpeg.h"
#include "pc_file.h"
#include "pc_logg.h"
#include "pc_output.h"
#include "pc_string.h"

#include <cmath>
#include <cstring>

// The slot table has no count: a slot is taken when its in_use flag is set, and capacity bounds
// every index.
struct pdf_images {
    pdf_image_record *images;
    int capacity;
};

// XObjects are only appended: used is the next free index, and no entry below it is removed before
// the whole table is released.
struct pdf_xobjects {
    pdf_xobject_entry *x;
    int capacity;
    int used; // xobjects_used: the next index
};

namespace {

constexpr int IMAGES_CHUNKSIZE = 128;
constexpr int XOBJECTS_CHUNKSIZE = 128;

struct filter_name {
    int compression;
    const char *name;
};

// Any compression code without an entry here, pdf_comp_none among them, gives a null filter name.
constexpr filter_name filter_names[] = {
    {pdf_comp_lzw, "LZWDecode"},        {pdf_comp_runlength, "RunLengthDecode"},
    {pdf_comp_ccitt, "CCITTFaxDecode"}, {pdf_comp_dct, "DCTDecode"},
    {pdf_comp_flate, "FlateDecode"},    {pdf_comp_jbig2, "JBIG2Decode"},
    {pdf_comp_jpx, "JPXDecode"},
};

// Indexed by renderingintent; index 0 is never written, because put_rendering takes only 1 .. 4.
constexpr const char *intent_names[] = {"Auto", "AbsoluteColorimetric", "RelativeColorimetric",
                                        "Saturation", "Perceptual"};

void free_string(PDF *p, char **s) {
    if (*s)
        pdc_release(p->pdc, *s);
    *s = nullptr;
}

} // namespace

const char *pdf_filter_name(int compression) {
    for (const filter_name &f : filter_names)
        if (f.compression == compression)
            return f.name;
    return nullptr;
}

// ---- image slots ----

namespace {

// Resets a slot to its defaults. -1 marks a value still unknown (colour space, bpc, components,
// mask, XObject number), so readers and writers can tell set values from defaults.
void init_image_struct(PDF *p, pdf_image_record *image) {
    *image = pdf_image_record{};
    image->orientation = 1;
    image->colorspace = -1;
    image->errorpolicy = p->errorpolicy;
    image->bpc = -1;
    image->components = -1;
    image->opt_height = image->opt_width = -1;
    image->honoriccprofile = 1;
    image->honorclippingpath = 1;
    image->jpegoptimize = 1;
    image->passthrough = -1;
    image->mask = -1;
    image->page = 1;
    image->opi_id = -1;
    image->layer = -1;
    image->predictor = 1;
    image->strips = 1;
    image->rowsperstrip = 1;
    // no = -1 means no XObject yet, so pdf_check_image_handle and pdf_get_xobject find none for
    // this slot.
    image->no = -1;
}

} // namespace

void pdf_init_images(PDF *p) {
    pdf_cleanup_images(p);
    auto *t =
        static_cast<pdf_images *>(pdc_alloc_zeroed(p->pdc, sizeof(pdf_images), "pdf_init_images"));
    p->images = t;
    t->images = static_cast<pdf_image_record *>(pdc_alloc(
        p->pdc, IMAGES_CHUNKSIZE * static_cast<long>(sizeof(pdf_image_record)), "pdf_init_images"));
    t->capacity = IMAGES_CHUNKSIZE;
    // All 128 slots get their defaults now, since slots are taken by flag and pdf_get_image serves
    // any index below capacity.
    for (int i = 0; i < t->capacity; ++i)
        init_image_struct(p, &t->images[i]);
}

void pdf_grow_images(PDF *p) {
    pdf_images *t = p->images;
    // Doubles the table, 128 → 256 → 512 slots; only the new half is initialised, and records
    // already taken keep their contents.
    const int cap = 2 * t->capacity;
    t->images = static_cast<pdf_image_record *>(pdc_resize(
        p->pdc, t->images, cap * static_cast<long>(sizeof(pdf_image_record)), "pdf_grow_images"));
    for (int i = t->capacity; i < cap; ++i)
        init_image_struct(p, &t->images[i]);
    t->capacity = cap;
}

int pdf_image_capacity(PDF *p) {
    return p->images ? p->images->capacity : 0;
}

pdf_image_record *pdf_get_image(PDF *p, int im) {
    pdf_images *t = p->images;
    // Checks bounds only: a slot not in use is still returned, and pdf_check_image_handle adds the
    // in_use test.
    if (!t || im < 0 || im >= t->capacity)
        return nullptr;
    return &t->images[im];
}

void pdf_cleanup_image(PDF *p, int im) {
    pdf_image_record *image = pdf_get_image(p, im);
    if (!image)
        return;
    free_string(p, &image->params);
    free_string(p, &image->filename);
    free_string(p, &image->iconname);
    free_string(p, &image->clippingpathname);
    free_string(p, &image->opi13);
    free_string(p, &image->opi20);
    if (image->fp)
        pdc_fclose(image->fp);
    image->fp = nullptr;
    if (image->clippath)
        pdc_release(p->pdc, image->clippath);
    image->clippath = nullptr;
    // JPEG state is released while type still says JPEG; init_image_struct then resets type and
    // all pointers, so this call must come first.
    if (image->type == pdf_img_jpeg)
        pdf_cleanup_jpeg(p, image);
    init_image_struct(p, image);
}

void pdf_cleanup_images(PDF *p) {
    pdf_images *t = p->images;
    if (!t)
        return;
    if (t->images) {
        // Slots never used need no work; a slot holding a file name or an open file is cleaned
        // even when it is not marked in use.
        for (int i = 0; i < t->capacity; ++i)
            if (t->images[i].in_use || t->images[i].filename || t->images[i].fp)
                pdf_cleanup_image(p, i);
        pdc_release(p->pdc, t->images);
    }
    pdc_release(p->pdc, t);
    p->images = nullptr;
}

pdf_image_record *pdf_check_image_handle(PDF *p, int im) {
    pdf_image_record *image = pdf_get_image(p, im);
    // The XObject is looked up only for a slot in use; with no = -1 it is null, and the handle
    // still passes.
    const pdf_xobject_entry *x = image && image->in_use ? pdf_xobject(p, image->no) : nullptr;
    // A slot whose XObject came from PDI is rejected, so an imported page handle is not accepted
    // as an image.
    if (!image || !image->in_use || (x && x->kind == pdf_xobj_pdi)) {
        pdc_raise(p->pdc, PDC_E_PAR_HANDLE, "image",
                  pdc_fmt_arg(p->pdc, "%d", pdf_handle_out(p, im)));
        return nullptr;
    }
    return image;
}

double pdf_get_image_value(PDF *p, const char *key, int im) {
    pdf_image_record *image = pdf_check_image_handle(p, im);
    if (!image)
        return -1;
    // Orientation 5 and above swaps the reported axes unless ignoreorientation is set: an image
    // 600 wide and 400 high with orientation 6 reports imagewidth 400 and imageheight 600, and
    // resx and resy swap as well. Height is taken as absolute because it can be stored negative.
    const bool swap = image->orientation >= 5 && !image->ignoreorientation;
    if (pdc_ascii_strcasecmp(key, "imagewidth") == 0)
        return swap ? std::fabs(image->height) : image->width;
    if (pdc_ascii_strcasecmp(key, "imageheight") == 0)
        return swap ? image->width : std::fabs(image->height);
    if (pdc_ascii_strcasecmp(key, "resx") == 0)
        return swap ? image->dpi_y : image->dpi_x;
    if (pdc_ascii_strcasecmp(key, "resy") == 0)
        return swap ? image->dpi_x : image->dpi_y;
    if (pdc_ascii_strcasecmp(key, "orientation") == 0)
        return image->orientation;
    // An unknown key gives -1, the same value as a bad handle.
    return -1;
}

// ---- XObjects ----

void pdf_init_xobjects(PDF *p) {
    // Any earlier table is released first, so init can run again on the same document.
    pdf_cleanup_xobjects(p);
    auto *t = static_cast<pdf_xobjects *>(
        pdc_alloc_zeroed(p->pdc, sizeof(pdf_xobjects), "pdf_init_xobjects"));
    p->xobjects = t;
    // Zeroed, so every entry starts with flags 0: neither in use nor on a page.
    t->x = static_cast<pdf_xobject_entry *>(
        pdc_alloc_zeroed(p->pdc, XOBJECTS_CHUNKSIZE * static_cast<long>(sizeof(pdf_xobject_entry)),
                         "pdf_init_xobjects"));
    t->capacity = XOBJECTS_CHUNKSIZE;
}

void pdf_cleanup_xobjects(PDF *p) {
    pdf_xobjects *t = p->xobjects;
    if (!t)
        return;
    if (t->x)
        pdc_release(p->pdc, t->x);
    pdc_release(p->pdc, t);
    p->xobjects = nullptr;
}

void pdf_grow_xobjects(PDF *p) {
    pdf_xobjects *t = p->xobjects;
    const int cap = 2 * t->capacity;
    t->x = static_cast<pdf_xobject_entry *>(pdc_resize(
        p->pdc, t->x, cap * static_cast<long>(sizeof(pdf_xobject_entry)), "pdf_grow_xobjects"));
    // Only the new half is zeroed; entries below used keep their object numbers and flags.
    std::memset(t->x + t->capacity, 0,
                static_cast<size_t>(cap - t->capacity) * sizeof(pdf_xobject_entry));
    t->capacity = cap;
}

int pdf_new_xobject(PDF *p, int kind, int obj_id) {
    pdf_xobjects *t = p->xobjects;
    if (t->used == t->capacity)
        pdf_grow_xobjects(p);
    // obj_id 0 means no object yet: one is opened now, so the caller's next output becomes that
    // object's content, which pdf_put_image relies on.
    if (obj_id == 0)
        obj_id = pdc_open_object(p->out, 0);
    const int slot = t->used++;
    // The entry starts in use but not on a page; pdf_mark_xobject_used adds the page mark.
    t->x[slot] = pdf_xobject_entry{obj_id, PDF_XOBJECT_INUSE, kind};
    return slot;
}

const pdf_xobject_entry *pdf_xobject(PDF *p, int index) {
    pdf_xobjects *t = p->xobjects;
    if (!t || index < 0 || index >= t->used)
        return nullptr;
    return &t->x[index];
}

int pdf_get_xobject(PDF *p, int im) {
    const pdf_image_record *image = pdf_get_image(p, im);
    if (!image || !image->in_use)
        return -1;
    const pdf_xobject_entry *x = pdf_xobject(p, image->no);
    return x ? x->obj_id : -1;
}

void pdf_mark_xobject_used(PDF *p, int xobject) {
    pdf_xobjects *t = p->xobjects;
    // Indexes out of range are ignored, so resume can pass any stored index.
    if (t && xobject >= 0 && xobject < t->used)
        t->x[xobject].flags |= PDF_XOBJECT_ONPAGE;
}

bool pdf_xobjects_on_page(PDF *p) {
    pdf_xobjects *t = p->xobjects;
    for (int i = 0; t && i < t->used; ++i)
        if (t->x[i].flags & PDF_XOBJECT_ONPAGE)
            return true;
    return false;
}

void pdf_write_xobjects(PDF *p) {
    pdf_xobjects *t = p->xobjects;
    // Nothing is written when no XObject is marked, not even an empty /XObject dictionary.
    if (!pdf_xobjects_on_page(p))
        return;
    pdc_write_text(p->out, "/XObject");
    pdc_write_text(p->out, "<<");
    for (int i = 0; i < t->used; ++i) {
        if (!(t->x[i].flags & PDF_XOBJECT_ONPAGE))
            continue;
        pdc_write_format(p->out, "/I%d", i);
        pdc_write_format(p->out, PDC_REF_DICT, "", static_cast<long>(t->x[i].obj_id));
        // The mark is cleared once written, so the next page's resources start empty.
        t->x[i].flags &= ~PDF_XOBJECT_ONPAGE;
    }
    pdc_write_text(p->out, ">>\n");
}

void pdf_suspend_xobjects(PDF *p, pdf_reslist *rl) {
    pdf_xobjects *t = p->xobjects;
    for (int i = 0; t && i < t->used; ++i) {
        if (!(t->x[i].flags & PDF_XOBJECT_ONPAGE))
            continue;
        // The list grows 0 → 16 → 32 → 64 entries as needed.
        if (rl->length == rl->capacity) {
            const int cap = rl->capacity ? 2 * rl->capacity : 16;
            rl->list = static_cast<int *>(pdc_resize(
                p->pdc, rl->list, cap * static_cast<long>(sizeof(int)), "pdf_add_reslist"));
            rl->capacity = cap;
        }
        rl->list[rl->length++] = i;
        // Each mark moves into the list and is cleared here; pdf_resume_xobjects sets the marks
        // again from that list.
        t->x[i].flags &= ~PDF_XOBJECT_ONPAGE;
    }
}

void pdf_resume_xobjects(PDF *p, const pdf_reslist *rl) {
    for (int i = 0; i < rl->length; ++i)
        pdf_mark_xobject_used(p, rl->list[i]);
}

// ---- writing the image XObject ----

namespace {

void raise_bad_colorspace(pdc_core *pdc, const pdf_image_record *image, const pdf_colorspace *cs) {
    pdc_raise(pdc, PDF_E_INT_COLORSPACE, "pdf_put_image", pdc_fmt_arg(pdc, "%d", image->colorspace),
              pdc_fmt_arg(pdc, "%d", cs->type));
}

// A transparent color becomes a color key mask; else a mask image is
// referred to, as a soft mask when it has more than one bit.
bool put_mask(PDF *p, const pdf_image_record *image, const pdf_colorspace *cs) {
    pdc_outstream *out = p->out;
    // A colour key needs a colour space. Each component's range is its single transparent value,
    // with minimum equal to maximum: gray with transval 200 writes /Mask[200 200].
    if (image->transparent && cs) {
        const unsigned char *tv = image->transval;
        switch (cs->type) {
        case DeviceGray:
        case Indexed:
            pdc_write_format(out, "/Mask[%d %d]\n", tv[0], tv[0]);
            break;
        case DeviceRGB:
            pdc_write_format(out, "/Mask[%d %d %d %d %d %d]\n", tv[0], tv[0], tv[1], tv[1], tv[2],
                             tv[2]);
            break;
        case DeviceCMYK:
            pdc_write_format(out, "/Mask[%d %d %d %d %d %d %d %d]\n", tv[0], tv[0], tv[1], tv[1],
                             tv[2], tv[2], tv[3], tv[3]);
            break;
        case Separation:
            // Separation writes 255 minus the stored value, so a transval of 55 becomes /Mask[200
            // 200].
            pdc_write_format(out, "/Mask[%d %d]\n", 255 - tv[0], 255 - tv[0]);
            break;
        default:
            // Other colour spaces raise an internal error, and false makes pdf_put_image return
            // before writing more of the dictionary.
            raise_bad_colorspace(p->pdc, image, cs);
            return false;
        }
    } else if (image->mask >= 0) {
        const pdf_image_record *mask = pdf_get_image(p, image->mask);
        // A mask image with more than 1 bit per component is referred to as /SMask; a 1-bit one,
        // or a missing record, as /Mask.
        pdc_write_format(out, PDC_REF_DICT, mask && mask->bpc > 1 ? "/SMask" : "/Mask",
                         static_cast<long>(pdf_get_xobject(p, image->mask)));
    }
    return true;
}

// A stencil mask has no color space. A separation's tint is inverted once,
// at the first strip.
bool put_colorspace(PDF *p, pdf_image_record *image, const pdf_colorspace *cs, bool firststrip) {
    pdc_outstream *out = p->out;
    if (image->imagemask) {
        pdc_write_text(out, "/ImageMask true\n");
        if (image->type == pdf_img_jpeg2000)
            pdc_write_text(out, "/SMaskInData 1\n");
    } else if (cs) {
        switch (cs->type) {
        case DeviceGray:
        case DeviceRGB:
        case DeviceCMYK:
        case Lab:
        case ICCBased:
        case Indexed:
            break;
        case Separation:
            // invert is toggled, not set, so an image already asked to invert ends up written
            // without a Decode array.
            if (firststrip)
                image->invert = !image->invert;
            break;
        default:
            raise_bad_colorspace(p->pdc, image, cs);
            return false;
        }
        pdc_write_text(out, "/ColorSpace");
        pdf_write_colorspace(p, image->colorspace, false);
        pdc_write_text(out, "\n");
    }
    return true;
}

void put_rendering(PDF *p, const pdf_image_record *image, const pdf_colorspace *cs) {
    pdc_outstream *out = p->out;
    if (image->invert) {
        pdc_write_text(out, "/Decode[1 0");
        // One "1 0" pair per component, or a single pair for a stencil mask with no colour space:
        // RGB writes /Decode[1 0 1 0 1 0].
        const int n = cs ? pdf_colorspace_components(p, image->colorspace) : 1;
        for (int i = 1; i < n; ++i)
            pdc_write_text(out, " 1 0");
        pdc_write_text(out, "]\n");
    }
    // Intent 0 (Auto) and values outside 1 .. 4 write no /Intent.
    if (image->renderingintent > 0 && image->renderingintent < 5)
        pdc_write_format(out, "/Intent/%s\n", intent_names[image->renderingintent]);
    if (image->interpolate)
        pdc_write_text(out, "/Interpolate true\n");
}

// The data stays in the file or at the URL; the stream is empty.
void put_external_data(PDF *p, const pdf_image_record *image) {
    pdc_outstream *out = p->out;
    // FFilter names the filter of the external data; compression 0 writes none.
    if (image->compression != 0)
        pdc_write_format(out, "/FFilter[/%s]\n", pdf_filter_name(image->compression));
    if (image->compression == pdf_comp_ccitt) {
        pdc_write_text(out, "/FDecodeParms[<<");
        // 1728 columns and K = 0 are the CCITT defaults, so both are left out when they hold.
        if (static_cast<int>(image->width) != 1728)
            pdc_write_format(out, "/Columns %d", static_cast<int>(image->width));
        if (image->K != 0)
            pdc_write_format(out, "/K %d", image->K);
        pdc_write_text(out, ">>]\n");
    }
    const char *name = image->filename ? image->filename : "";
    // reftype 1 writes a plain file name; any other nonzero value is written as a URL file
    // specification.
    if (image->reftype == 1) {
        pdc_write_text(out, "/F");
        pdc_put_pdffilename(out, name, 0);
        // Length 0 because the stream holds no bytes; this function also closes the dictionary and
        // ends the object itself.
        pdc_write_text(out, "/Length 0");
    } else {
        pdc_write_text(out, "/F<</FS/URL/F");
        pdc_put_pdffilename(out, name, 0);
        pdc_write_text(out, ">>/Length 0");
    }
    pdc_write_text(out, ">>\n");
    pdc_write_text(out, "stream\n");
    pdc_write_text(out, "endstream\n");
    pdc_write_text(out, "endobj\n");
}

// Raw data keeps its own filter; other data is deflated when the output
// compresses.
void put_filter(PDF *p, const pdf_image_record *image, int level) {
    pdc_outstream *out = p->out;
    const char *filter = nullptr;
    // Raw compressed data keeps its own filter; otherwise the data is deflated when the output
    // compresses; otherwise the image's own filter is named. For example, decoded data at
    // compression level 6 gets /Filter/FlateDecode.
    if (image->use_raw && image->compression != 0)
        filter = pdf_filter_name(image->compression);
    else if (level > 0)
        filter = "FlateDecode";
    else if (image->compression != 0)
        filter = pdf_filter_name(image->compression);
    if (filter)
        pdc_write_format(out, "/Filter/%s\n", filter);

    const bool ccitt = filter && std::strcmp(filter, "CCITTFaxDecode") == 0;
    // DecodeParms is written only for raw data that has parameters, a predictor or a CCITT filter;
    // data that is not raw gets none.
    if (!image->use_raw || !(image->params || image->predictor != 1 || ccitt))
        return;
    pdc_write_text(out, "/DecodeParms<<");
    if (image->params)
        pdc_write_text(out, image->params);
    if (ccitt) {
        if (image->K != 0)
            pdc_write_format(out, "/K %d", image->K);
        if (static_cast<int>(image->width) != 1728)
            pdc_write_format(out, "/Columns %d", static_cast<int>(image->width));
    }
    // Predictor parameters apply only to LZW and Flate; BitsPerComponent 8 and Colors 1 are the
    // defaults and are left out.
    if (filter && image->predictor != 1 &&
        (std::strcmp(filter, "LZWDecode") == 0 || std::strcmp(filter, "FlateDecode") == 0)) {
        pdc_write_format(out, "/Predictor %d", image->predictor);
        pdc_write_format(out, "/Columns %d", static_cast<int>(image->width));
        if (image->bpc != 8)
            pdc_write_format(out, "/BitsPerComponent %d", image->bpc);
        if (image->components != 1)
            pdc_write_format(out, "/Colors %d", image->components);
    }
    pdc_write_text(out, ">>\n");
}

// The stream from the image's data source; data that is already compressed
// is not deflated again.
void put_stream(PDF *p, pdf_image_record *image, int level) {
    pdc_outstream *out = p->out;
    // Raw compressed data is written with output compression off, so it is not deflated twice; the
    // level is restored after the stream.
    const bool raw = image->use_raw && image->compression != 0;
    if (raw)
        pdc_set_compression(out, 0);
    pdc_open_pdfstream(out);
    pdf_data_source *src = &image->src;
    if (src->on_init)
        src->on_init(p, src);
    // on_fill returns nonzero while it delivers; each round writes the bytes available at cursor,
    // and a round with none writes nothing.
    while (src->on_fill && src->on_fill(p, src)) {
        if (src->available)
            pdc_write_bytes(out, src->cursor, src->available);
    }
    pdc_close_pdfstream(out);
    if (src->on_end)
        src->on_end(p, src);
    if (raw)
        pdc_set_compression(out, level);
}

} // namespace

// Writes image im as an XObject: opens a new object, writes the dictionary in parts, then either
// an external reference with an empty stream or the data stream and its length object.
void pdf_put_image(PDF *p, int im, bool firststrip, bool checkcontentstream) {
    pdc_core *pdc = p->pdc;
    pdc_outstream *out = p->out;
    pdf_image_record *image = pdf_get_image(p, im);
    // The state is read before the content section ends, so the same test later decides whether to
    // reopen it.
    const bool on_page = pdf_get_state(p) == pdf_state_page;

    pdc_logg_cond(pdc, 3, trc_image, "\t\t\tput image %d to PDF file ...\n", im);
    if (checkcontentstream && on_page)
        pdf_end_contents_section(p);

    // Metadata and OPI dictionaries belong to features not built here.

    const pdf_colorspace *cs = pdf_get_colorspace(p, image->colorspace);
    if (pdc_logg_is_enabled(pdc, 2, trc_image)) {
        pdc_logg(pdc, "\tpdf_put_image:\n\t\t\tim = %d\n\t\t\timage->colorspace = %d\n", im,
                 image->colorspace);
        if (cs)
            pdc_logg(pdc, "\t\t\tcolor space type = %d\n", cs->type);
    }

    // Opens the XObject's object and records its table index in image->no; the dictionary written
    // below is that object's content.
    image->no = pdf_new_xobject(p, pdf_xobj_image, 0);

    pdc_write_text(out, "<<");
    pdc_write_text(out, "/Subtype/Image\n");
    pdc_write_format(out, "/Width %d\n", static_cast<int>(image->width));
    // Height is stored signed, and the dictionary takes its absolute value.
    pdc_write_format(out, "/Height %d\n", static_cast<int>(std::fabs(image->height)));
    // On a colour-space error the helper has already raised, and this returns at once.
    if (!put_mask(p, image, cs))
        return;
    // JPEG 2000 data carries its own bit depth, so it gets no /BitsPerComponent.
    if (image->type != pdf_img_jpeg2000)
        pdc_write_format(out, "/BitsPerComponent %d\n", image->bpc);
    if (!put_colorspace(p, image, cs, firststrip))
        return;
    put_rendering(p, image, cs);

    // put_external_data ends the object itself, so only the content section is left to reopen.
    if (image->reftype != 0) {
        put_external_data(p, image);
        if (on_page)
            pdf_begin_contents_section(p);
        return;
    }

    const int level = pdc_get_compression(out);
    put_filter(p, image, level);
    // The length object is allocated before the stream so the dictionary can refer to it; its
    // value is written after endobj, when the length is known.
    const int length_id = pdc_alloc_id(out);
    pdc_write_format(out, PDC_REF_DICT, "/Length", static_cast<long>(length_id));
    pdc_write_text(out, ">>\n");
    put_stream(p, image, level);
    pdc_write_text(out, "endobj\n");
    pdc_write_lengthobj(out, length_id);

    // At content-level flushing and above, output is flushed both before and after the content
    // section reopens.
    if (p->flush >= pdc_flush_content)
        pdc_flush_output(out);
    if (checkcontentstream && on_page)
        pdf_begin_contents_section(p);
    if (p->flush >= pdc_flush_content)
        pdc_flush_output(out);
}

// ---- inline images ----

namespace {

struct inline_cs {
    int type;
    const char *abbrev;
};

constexpr inline_cs inline_colorspaces[] = {
    {DeviceGray, "/G"}, {DeviceRGB, "/RGB"}, {DeviceCMYK, "/CMYK"}};

} // namespace

// Writes the image as BI … ID … EI in the current content stream, between a graphics-state save
// and restore.
void pdf_put_inline_image(PDF *p, int im) {
    pdc_outstream *out = p->out;
    pdf_image_record *image = pdf_get_image(p, im);
    const pdf_colorspace *cs = pdf_get_colorspace(p, image->colorspace);

    // one unit per pixel
    pdf__save(p);
    // Scales the unit square that image data fills to width × |height|, so a 640×480 image gets
    // the matrix [640 0 0 480 0 0].
    const pdc_xform m{image->width, 0, 0, std::fabs(image->height), 0, 0};
    pdf_concat_xform(p, &m);

    pdc_write_text(out, "BI");
    pdc_write_format(out, "/W %d/H %d/BPC %d", static_cast<int>(image->width),
                     static_cast<int>(std::fabs(image->height)), image->bpc);
    if (image->imagemask) {
        pdc_write_text(out, "/IM true");
    } else if (cs) {
        const char *abbrev = nullptr;
        // Device gray, RGB and CMYK have inline abbreviations; any other space is written in full
        // after /CS.
        for (const inline_cs &c : inline_colorspaces)
            if (c.type == cs->type)
                abbrev = c.abbrev;
        if (abbrev) {
            pdc_write_format(out, "/CS%s", abbrev);
        } else {
            pdc_write_text(out, "/CS");
            pdf_write_colorspace(p, image->colorspace, false);
        }
    }
    if (image->invert) {
        pdc_write_text(out, "/D[1 0");
        const int n = cs ? pdf_colorspace_components(p, image->colorspace) : 1;
        for (int i = 1; i < n; ++i)
            pdc_write_text(out, " 1 0");
        pdc_write_text(out, "]");
    }
    if (image->interpolate)
        pdc_write_text(out, "/I true");
    // Only raw DCT data is labelled with a filter; /F/DCT is the inline abbreviation of DCTDecode.
    if (image->use_raw && image->compression == pdf_comp_dct)
        pdc_write_text(out, "/F/DCT");
    // The data follows ID directly and ends with EI on its own line.
    pdc_write_text(out, " ID ");

    pdf_data_source *src = &image->src;
    if (src->on_init)
        src->on_init(p, src);
    while (src->on_fill && src->on_fill(p, src)) {
        if (src->available)
            pdc_write_bytes(out, src->cursor, src->available);
    }
    if (src->on_end)
        src->on_end(p, src);
    pdc_write_text(out, "\nEI\n");
    // Restores the graphics state saved before the scaling, so the matrix does not carry over to
    // later content.
    pdf__restore(p);
}
