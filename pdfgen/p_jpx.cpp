/*
 * Checks a JPEG 2000 file and embeds it unchanged. pdf_jpx_check_signature leaves the input after
 * the signature box. walk_boxes then reads each box header and looks the type up in jpx_boxes; a
 * matching handler consumes bytes through take, which lowers jpx_walk::remaining, and the walk
 * seeks past whatever is left. Handlers record the boxes they accept as bits in pdf_jpx_info and
 * return false with the message set. pdf_process_JPX_data runs this walk over a file-backed input,
 * copies the size and resolution to the image slot, rewinds the file and installs a data source
 * that streams the whole file in reads of up to 65535 bytes.
 */
#include "p_jpx.h"

#include "p_messages.h"

#include "p_image.h"
#include "pc_logg.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

// Compared byte for byte with the first sizeof jpx_signature bytes of the input in
// pdf_jpx_check_signature.
constexpr unsigned char jpx_signature[12] = {0x00, 0x00, 0x00, 0x0C, 'j',  'P',
                                             ' ',  ' ',  0x0D, 0x0A, 0x87, 0x0A};
// The walk's entry compares all four bytes to recognise a bare code stream given instead of a JP2
// file; box_jp2c compares only the first two.
constexpr unsigned char jpx_codestream[4] = {0xFF, 0x4F, 0xFF, 0x51};

// Enumerated colour spaces PDF viewers must render: CMYK, CIELab, sRGB,
// greyscale, sYCC, e-sRGB, ROMM-RGB, e-sYCC.
constexpr uint32_t jpx_enum_colorspaces[] = {12, 14, 16, 17, 18, 20, 21, 24};

constexpr int JPX_VERBOSE = 5; // level of the image class for the box trace

// State shared by all handlers. A handler may leave remaining above zero: walk_boxes seeks forward
// by it, so a handler need not read its whole box.
struct jpx_walk {
    pdc_core *pdc;
    const pdf_jpx_input *in;
    const char *filename;
    pdf_jpx_info *info;
    long remaining; // unread bytes of the current box
};

uint32_t be32(const unsigned char *b) {
    return (uint32_t{b[0]} << 24) | (uint32_t{b[1]} << 16) | (uint32_t{b[2]} << 8) | b[3];
}

unsigned be16(const unsigned char *b) {
    return (unsigned{b[0]} << 8) | b[1];
}

// Always returns false, so callers can return it directly; the filename is cut to
// PDC_ERR_MAXSTRLEN, and the order of the parameters depends on the message.
bool fail(jpx_walk *w, int errnum) {
    const char *name = pdc_fmt_arg(w->pdc, "%.*s", PDC_ERR_MAXSTRLEN, w->filename);
    switch (errnum) {
    case PDC_E_IO_WRONGTYPE:
        pdc_set_message(w->pdc, errnum, name, "JPEG2000");
        break;
    case PDF_E_IMAGE_CORRUPT:
        pdc_set_message(w->pdc, errnum, "JPEG2000", name);
        break;
    default:
        pdc_set_message(w->pdc, errnum, name);
        break;
    }
    return false;
}

// Reads len bytes of the current box; a short read, or contents that run
// past the box, is a corrupt file.
bool take(jpx_walk *w, unsigned char *buf, size_t len) {
    // Checking remaining before reading keeps a handler from consuming the header of the next box.
    if (static_cast<long>(len) > w->remaining || w->in->read(w->in->opaque, buf, len) != len)
        return fail(w, PDF_E_IMAGE_CORRUPT);
    w->remaining -= static_cast<long>(len);
    return true;
}

bool at_end(const pdf_jpx_input *in) {
    return in->tell(in->opaque) >= in->size(in->opaque);
}

// ---- box handlers: read what they need, false with the message set ----

bool box_ftyp(jpx_walk *w) {
    // One byte beyond the four read stays zero so the brand can be traced with %s.
    unsigned char b[5] = {};
    if (!take(w, b, 4))
        return false;
    pdc_logg_cond(w->pdc, JPX_VERBOSE, trc_image,
                  "\t\t\tFile type '%s' (0x%02X%02X%02X%02X) found\n", reinterpret_cast<char *>(b),
                  b[0], b[1], b[2], b[3]);
    if (!std::memcmp(b, "jpm ", 4))
        return fail(w, PDF_E_JPX_COMPOUND);
    if (std::memcmp(b, "jp2 ", 4) && std::memcmp(b, "jpx ", 4))
        return fail(w, PDF_E_JPX_FLAVOR);
    w->info->boxes |= PDF_JPX_FTYP;
    return true;
}

// Super boxes: the walk goes on with the boxes inside.
bool box_super(jpx_walk *w) {
    // With nothing left to skip, the walk's next header read is the first box inside this one.
    w->remaining = 0;
    return true;
}

bool box_ihdr(jpx_walk *w) {
    // Height comes before width; the second read's last byte is the compression type, and only 7
    // is accepted.
    unsigned char b[8];
    if (!take(w, b, 8))
        return false;
    w->info->height = be32(b);
    w->info->width = be32(b + 4);
    pdc_logg_cond(w->pdc, JPX_VERBOSE, trc_image, "\t\t\t\theight = %g\n", w->info->height);
    pdc_logg_cond(w->pdc, JPX_VERBOSE, trc_image, "\t\t\t\twidth = %g\n", w->info->width);
    // components (2 bytes), bits per component, compression type
    if (!take(w, b, 4))
        return false;
    pdc_logg_cond(w->pdc, JPX_VERBOSE, trc_image, "\t\t\t\tcompression = %d\n", b[3]);
    if (b[3] != 7)
        return fail(w, PDF_E_JPX_FLAVOR);
    w->info->boxes |= PDF_JPX_IHDR;
    return true;
}

bool box_colr(jpx_walk *w) {
    unsigned char b[4];
    // The buffer holds 4 bytes because it is reused below for the enumerated colour space.
    if (!take(w, b, 3)) // method, precedence, approximation
        return false;
    const int method = b[0];
    pdc_logg_cond(w->pdc, JPX_VERBOSE, trc_image, "\t\t\t\tmethod = %d\n", method);
    // Only method 1 names a colour space to check against the list; any other method is accepted
    // as it is.
    if (method == 1) {
        if (!take(w, b, 4))
            return false;
        const uint32_t ecs = be32(b);
        pdc_logg_cond(w->pdc, JPX_VERBOSE, trc_image, "\t\t\t\tECS = %d\n", static_cast<int>(ecs));
        bool known = false;
        for (uint32_t e : jpx_enum_colorspaces)
            known = known || e == ecs;
        if (!known)
            return fail(w, PDF_E_JPX_FLAVOR);
    }
    w->info->boxes |= PDF_JPX_COLR;
    return true;
}

bool box_resolution(jpx_walk *w) {
    unsigned char b[10];
    if (!take(w, b, 10))
        return false;
    // Vertical numerator and denominator, horizontal numerator and denominator, then two signed
    // decimal exponents.
    const unsigned vn = be16(b), vd = be16(b + 2), hn = be16(b + 4), hd = be16(b + 6);
    const int ve = static_cast<signed char>(b[8]), he = static_cast<signed char>(b[9]);
    // A zero denominator carries no resolution; taking it would give an
    // infinite page size.
    if (vd == 0 || hd == 0)
        return true;
    // Per-metre values become dpi through 0.0254: vn = 2835, vd = 1, ve = 0 gives 2835 × 0.0254 ≈
    // 72.0 dpi.
    const double vcr = static_cast<double>(vn) / vd * std::pow(10.0, ve);
    const double hcr = static_cast<double>(hn) / hd * std::pow(10.0, he);
    pdf_jpx_info *info = w->info;
    info->dpi_y = vcr * 0.0254;
    info->dpi_x = hcr * 0.0254;
    pdc_logg_cond(w->pdc, JPX_VERBOSE, trc_image, "\t\t\t\thcr = %g (= %d/%d * 10^%d)\n", hcr,
                  static_cast<int>(hn), static_cast<int>(hd), he);
    pdc_logg_cond(w->pdc, JPX_VERBOSE, trc_image, "\t\t\t\tvcr = %g (= %d/%d * 10^%d)\n", vcr,
                  static_cast<int>(vn), static_cast<int>(vd), ve);
    pdc_logg_cond(w->pdc, JPX_VERBOSE, trc_image, "\t\t\t\tx resolution = %g\n", info->dpi_x);
    pdc_logg_cond(w->pdc, JPX_VERBOSE, trc_image, "\t\t\t\ty resolution = %g\n", info->dpi_y);
    info->boxes |= PDF_JPX_RES;
    return true;
}

// The box must hold a code stream, not merely be named so.
bool box_jp2c(jpx_walk *w) {
    unsigned char b[2];
    if (!take(w, b, 2))
        return false;
    if (std::memcmp(b, jpx_codestream, 2) != 0)
        return fail(w, PDF_E_IMAGE_CORRUPT);
    w->info->boxes |= PDF_JPX_JP2C;
    return true;
}

// A display resolution counts only while no resolution has been taken; a
// capture resolution always replaces.
bool box_resd(jpx_walk *w) {
    return (w->info->boxes & PDF_JPX_RES) ? true : box_resolution(w);
}

struct jpx_boxdef {
    char type[5];
    bool (*handle)(jpx_walk *w);
};

// Looked up by the first four bytes; the fifth char of each type is the literal's terminator.
constexpr jpx_boxdef jpx_boxes[] = {
    {"ftyp", box_ftyp}, {"jp2h", box_super},      {"res ", box_super}, {"ihdr", box_ihdr},
    {"colr", box_colr}, {"resc", box_resolution}, {"resd", box_resd},  {"jp2c", box_jp2c},
};

const jpx_boxdef *find_box(const unsigned char *type) {
    for (const jpx_boxdef &d : jpx_boxes)
        if (!std::memcmp(d.type, type, 4))
            return &d;
    return nullptr;
}

constexpr bool boxdefs_unique() {
    for (const jpx_boxdef &a : jpx_boxes)
        for (const jpx_boxdef &b : jpx_boxes)
            if (&a != &b && a.type[0] == b.type[0] && a.type[1] == b.type[1] &&
                a.type[2] == b.type[2] && a.type[3] == b.type[3])
                return false;
    return true;
}
// With no duplicates, find_box's first match is the only one.
static_assert(boxdefs_unique(), "box types must be unique");

// The walk after the signature box; true when the boxes allow embedding.
bool walk_boxes(jpx_walk *w) {
    const pdf_jpx_input *in = w->in;
    constexpr int required = PDF_JPX_FTYP | PDF_JPX_IHDR | PDF_JPX_COLR;

    while (!at_end(in)) {
        // Zeroed so the type bytes, followed by zeros, can be traced with %s.
        unsigned char hdr[9] = {};
        if (in->read(in->opaque, hdr, 8) != 8) {
            // a cut header after the boxes that matter is trailing garbage
            if ((w->info->boxes & required) == required)
                return true;
            return fail(w, PDF_E_IMAGE_CORRUPT);
        }
        const uint32_t L = be32(hdr);
        unsigned char *type = hdr + 4;
        pdc_logg_cond(w->pdc, JPX_VERBOSE, trc_image,
                      "\t\t\tBox of type '%s' (0x%02X%02X%02X%02X) and length %ld found\n",
                      reinterpret_cast<char *>(type), type[0], type[1], type[2], type[3],
                      static_cast<long>(L));
        // Such a box ends the walk: whether or not its handler runs, no box after it is read.
        if (L == 0) { // the box runs to the end of the file
            const jpx_boxdef *def = find_box(type);
            w->remaining = in->size(in->opaque) - in->tell(in->opaque);
            return !def || def->handle(w);
        }
        // An extended length follows; its upper 32 bits must be zero, and the header is then 16
        // bytes, so an xlen of 16 leaves remaining at 0.
        if (L == 1) {
            unsigned char xl[8];
            if (in->read(in->opaque, xl, 8) != 8)
                return fail(w, PDF_E_IMAGE_CORRUPT);
            if (be32(xl) != 0)
                return fail(w, PDF_E_JPX_FLAVOR);
            const long xlen = static_cast<long>(be32(xl + 4));
            pdc_logg_cond(w->pdc, JPX_VERBOSE, trc_image, "\t\t\t\tXL length %ld\n", xlen);
            w->remaining = xlen - 16;
        } else {
            // Lengths 2 to 7 make this negative and are refused below.
            w->remaining = static_cast<long>(L) - 8;
        }
        // A length shorter than the box's header would walk backwards.
        if (w->remaining < 0)
            return fail(w, PDF_E_IMAGE_CORRUPT);

        // Boxes of an unknown type are skipped whole by the seek below.
        if (const jpx_boxdef *def = find_box(type)) {
            if (!def->handle(w))
                return false;
        }
        // A box running past the end of the file is a truncated file.
        const long next = in->tell(in->opaque) + w->remaining;
        if (next > in->size(in->opaque) || !in->seek(in->opaque, next))
            return fail(w, PDF_E_IMAGE_CORRUPT);
    }
    return true;
}

size_t file_read(void *opaque, void *buf, size_t len) {
    return pdc_fread(buf, 1, len, static_cast<pdc_file *>(opaque));
}

bool file_seek(void *opaque, long pos) {
    auto *fp = static_cast<pdc_file *>(opaque);
    // Keeps every seek within 0 .. file size, as pdf_jpx_input requires.
    return pos >= 0 && pos <= pdc_file_size(fp) && pdc_fseek(fp, pos, SEEK_SET) == 0;
}

long file_tell(void *opaque) {
    return pdc_ftell(static_cast<pdc_file *>(opaque));
}

// files above PDF_IMAGE_MAX_FILESIZE are refused before they get here
long file_size(void *opaque) {
    return static_cast<long>(pdc_file_size(static_cast<pdc_file *>(opaque)));
}

} // namespace

pdf_jpx_input pdf_jpx_file_input(pdc_file *fp) {
    return pdf_jpx_input{fp, file_read, file_seek, file_tell, file_size};
}

bool pdf_jpx_check_signature(pdc_core *pdc, const pdf_jpx_input *in) {
    pdc_logg_cond(pdc, 1, trc_image, "\tChecking image type JPEG2000...\n");
    unsigned char b[sizeof jpx_signature];
    // On a match the input stays right after the signature bytes, where walk_boxes expects the
    // first box header.
    if (in->seek(in->opaque, 0) && in->read(in->opaque, b, sizeof b) == sizeof b &&
        !std::memcmp(b, jpx_signature, sizeof b))
        return true;
    // Rewinding lets pdf_jpx_walk_boxes test the same first bytes for a bare code stream.
    in->seek(in->opaque, 0);
    return false;
}

bool pdf_jpx_walk_boxes(pdc_core *pdc, const pdf_jpx_input *in, const char *filename,
                        pdf_jpx_info *info) {
    *info = pdf_jpx_info{};
    jpx_walk w{pdc, in, filename, info, 0};

    if (!pdf_jpx_check_signature(pdc, in)) {
        unsigned char b[4];
        if (in->read(in->opaque, b, 4) == 4 && !std::memcmp(b, jpx_codestream, 4))
            return fail(&w, PDF_E_JPX_RAW);
        return fail(&w, PDC_E_IO_WRONGTYPE);
    }
    pdc_logg_cond(pdc, JPX_VERBOSE, trc_image, "\t\t\tJPEG2000 Signature box found\n");
    if (!walk_boxes(&w))
        return false;
    if (!(info->boxes & PDF_JPX_JP2C))
        return fail(&w, PDF_E_IMAGE_CORRUPT);
    // Without an image header (or with a zero size) the XObject would be unusable.
    if (info->width <= 0 || info->height <= 0)
        return fail(&w, PDF_E_IMAGE_CORRUPT);
    return true;
}

// ---- the reader on an image slot ----

namespace {
// One buffer of this size is allocated per data source and refilled by each fill.
constexpr size_t JPX_BUFSIZE = 65535;
}

bool pdf_is_JPX_file(PDF *p, pdc_file *fp) {
    const pdf_jpx_input in = pdf_jpx_file_input(fp);
    return pdf_jpx_check_signature(p->pdc, &in);
}

void pdf_data_source_JPX_init(PDF *p, pdf_data_source *src) {
    src->buffer =
        static_cast<unsigned char *>(pdc_alloc(p->pdc, JPX_BUFSIZE, "pdf_data_source_JPX_init"));
    src->buffer_size = JPX_BUFSIZE;
}

// Reads from the file's current position, which pdf_process_JPX_data rewinds to 0; a read of 0
// bytes returns 0 and ends the stream.
int pdf_data_source_JPX_fill(PDF *, pdf_data_source *src) {
    auto *image = static_cast<pdf_image_record *>(src->source);
    const size_t n = pdc_fread(src->buffer, 1, src->buffer_size, image->fp);
    src->cursor = src->buffer;
    src->available = n;
    return n > 0;
}

// The buffer pointer is cleared, so a second call releases nothing.
void pdf_data_source_JPX_terminate(PDF *p, pdf_data_source *src) {
    if (src->buffer)
        pdc_release(p->pdc, src->buffer);
    src->buffer = nullptr;
}

int pdf_process_JPX_data(PDF *p, int im) {
    pdf_image_record *image = pdf_get_image(p, im);
    const pdf_jpx_input in = pdf_jpx_file_input(image->fp);
    pdf_jpx_info info;
    // The walk leaves the file position somewhere inside the file.
    if (!pdf_jpx_walk_boxes(p->pdc, &in, image->filename, &info))
        return -1;

    image->width = info.width;
    image->height = info.height;
    image->dpi_x = info.dpi_x;
    image->dpi_y = info.dpi_y;
    if (!pdf_image_geometry_ok(image)) {
        // Same parameter order as fail gives this message for a corrupt file.
        pdc_set_message(p->pdc, PDF_E_IMAGE_CORRUPT, "JPEG2000",
                        pdc_fmt_arg(p->pdc, "%.*s", PDC_ERR_MAXSTRLEN, image->filename));
        return -1;
    }
    image->in_use = 1;
    image->compression = pdf_comp_jpx;
    image->use_raw = 1;
    image->src.on_init = pdf_data_source_JPX_init;
    image->src.on_fill = pdf_data_source_JPX_fill;
    image->src.on_end = pdf_data_source_JPX_terminate;
    image->src.source = image;
    // the stream is the whole file, from its first byte
    pdc_fseek(image->fp, 0, SEEK_SET);
    pdf_put_image(p, im, true, true);
    return im;
}
