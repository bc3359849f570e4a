/*
 * Loads a JPEG image for embedding. It detects the format in a file, reads the whole file into
 * memory, walks its markers to find the frame, the segments to copy, an embedded ICC profile, Exif
 * and resolution data, and then chooses a color space. pdf_process_JPEG_data runs these helpers in
 * order. It then installs a data source that either copies the registered segments straight from
 * memory or rewrites the data through the libjpeg transcoder, which may take a prepared result
 * from a pool. After the image is written, and on each error after the walk, pdf_cleanup_jpeg
 * frees the buffer, the segment list, the pool entry and the virtual name held in the image
 * record.
 */
#include "p_jpeg.h"

#include "p_colorspace.h"
#include "p_exif.h"
#include "p_iccprofile.h"
#include "p_jpeg_transcode.h"
#include "p_prepare.h"
#include "pc_encoding.h"
#include "pc_file.h"
#include "pc_logg.h"
#include "pc_output.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// Trace level for segment copying and transcoding details; at this level the pooled result is also
// bypassed.
constexpr int VERBOSE = 5;

// The output stream's write may raise: the error is kept for the transcoder,
// which raises it again once libjpeg's objects are gone.
bool write_to_output(pdc_core *pdc, void *opaque, const unsigned char *data, size_t len) {
    PDF *p = static_cast<PDF *>(opaque);
    bool ok = true;
    PDC_TRY(pdc) {
        pdc_write_bytes(p->out, data, len);
    }
    PDC_CATCH(pdc) {
        ok = false;
    }
    return ok;
}

// WinAnsi to Mac Roman through the Unicode values of both encodings; 0 where
// Mac Roman has no equivalent.
void winansi_to_macroman(pdc_core *pdc, unsigned char out[256]) {
    // Missing vectors make the whole table 0, and so does any code whose Unicode value is 0 or
    // whose lookup gives 0 or less.
    const pdc_encodingvector *win = pdc_get_encoding_vector(pdc, pdc_winansi);
    const pdc_encodingvector *mac = pdc_get_encoding_vector(pdc, pdc_macroman);
    for (int c = 0; c < 256; ++c) {
        const int b =
            win && mac && win->codes[c] ? pdc_get_encoding_bytecode(mac, win->codes[c]) : -1;
        out[c] = static_cast<unsigned char>(b > 0 ? b : 0);
    }
}

// Messages and the pool get an empty string when the image has no file name.
const char *fname(const pdf_image_record *image) {
    return image->filename ? image->filename : "";
}

} // namespace

// Reads up to PDF_JPEG_DETECT_LIMIT + 1 bytes from the current position and lets pdf_jpeg_detect
// find the start-of-image marker. On success the file is left at the marker, otherwise at the
// starting position, so the next detector reads from the same place. For example, a start of 0
// with the marker at offset 12 seeks to 12.
bool pdf_is_JPEG_file(PDF *p, pdc_file *fp) {
    pdc_logg_cond(p->pdc, 1, trc_image, "\tChecking image type JPEG...\n");
    const long start = pdc_ftell(fp);
    unsigned char buf[PDF_JPEG_DETECT_LIMIT + 1];
    const size_t n = pdc_fread(buf, 1, sizeof buf, fp);
    size_t soi = 0;
    bool ok = pdf_jpeg_detect(buf, n, 0, &soi);
    // from a later start the marker must be right there
    if (ok && start > 0 && soi != 0)
        ok = false;
    pdc_fseek(fp, ok ? start + static_cast<long>(soi) : start, SEEK_SET);
    return ok;
}

// Resets every JPEG field, so it can run more than once on the same record, as
// pdf_process_JPEG_data does at its start and again at its end. jpeg_data is only cleared because
// it points into jpeg_buffer or into memory owned by a memory file.
void pdf_cleanup_jpeg(PDF *p, pdf_image_record *image) {
    if (image->jpeg_buffer)
        pdc_release(p->pdc, image->jpeg_buffer);
    image->jpeg_buffer = nullptr;
    image->jpeg_data = nullptr;
    image->jpeg_size = 0;
    if (image->segments)
        pdc_release(p->pdc, image->segments);
    image->segments = nullptr;
    image->segment_capacity = image->segment_count = 0;
    pdf_pool_release(image->prepared);
    image->prepared = nullptr;
    if (image->virtual_name)
        pdc_release(p->pdc, image->virtual_name);
    image->virtual_name = nullptr;
}

// Segment copying: the registered ranges of the data in memory, one per fill.
void pdf_data_source_JPEG_init(PDF *, pdf_data_source *src) {
    // The walk leaves the number of segments in segment_count. Init moves it to segment_capacity
    // and reuses segment_count as the index of the next segment to hand out.
    auto *image = static_cast<pdf_image_record *>(src->source);
    image->segment_capacity = image->segment_count;
    image->segment_count = 0;
}

int pdf_data_source_JPEG_fill(PDF *p, pdf_data_source *src) {
    auto *image = static_cast<pdf_image_record *>(src->source);
    // Returns 0 once every segment has been handed out.
    if (image->segment_count >= image->segment_capacity)
        return 0;
    const pdf_jpeg_segment &s = image->segments[image->segment_count++];
    pdc_logg_cond(p->pdc, VERBOSE, trc_image, "\tCopy segment, position=0x%lX, length=0x%lX(%ld)\n",
                  s.pos, s.len, s.len);
    src->cursor = image->jpeg_data + s.pos;
    src->available = static_cast<size_t>(s.len);
    // A segment of length 0 also returns 0, the same result as the end of the list.
    return s.len > 0;
}

// Nothing to release: the segments stay with the image until pdf_cleanup_jpeg.
void pdf_data_source_JPEG_terminate(PDF *, pdf_data_source *) {}

// Writes the whole stream straight to the output within one call and returns 0, leaving src empty
// because no bytes pass through it.
int pdf_data_source_JPEG_transcode_fill(PDF *p, pdf_data_source *src) {
    auto *image = static_cast<pdf_image_record *>(src->source);
    src->cursor = nullptr;
    src->available = 0;
    // Verbose tracing shows libjpeg's own lines, which only this thread can write.
    if (image->prepared && !pdc_logg_is_enabled(p->pdc, VERBOSE, trc_image)) {
        // When the pool gives no bytes, the transcoder below runs instead.
        size_t len = 0;
        const unsigned char *bytes =
            pdf_pool_result(image->prepared, image->jpeg_data, image->jpeg_size, &len);
        if (bytes) {
            // in the transcoder's pieces, so that the stream sees the same writes
            for (size_t at = 0; at < len; at += PDF_JPEG_DEST_BUFSIZE)
                pdc_write_bytes(p->out, bytes + at,
                                std::min<size_t>(PDF_JPEG_DEST_BUFSIZE, len - at));
            return 0;
        }
    }
    const pdf_jpeg_transcode_args a{
        image->jpeg_data, image->jpeg_size, write_to_output, p, fname(image), 0, 0};
    // A failed transcode only marks the image corrupt; pdf_process_JPEG_data checks the flag after
    // writing and returns -1.
    if (pdf_jpeg_transcode(p->pdc, &a, nullptr) != 0)
        image->corrupt = 1;
    return 0;
}

namespace {

// The whole file in memory; a memory file keeps its own data. Null, with
// the message set, when it cannot be read.
const unsigned char *read_whole_file(pdc_core *pdc, pdf_image_record *image, const char *name,
                                     bool verbose, size_t *size) {
    bool ismem = false;
    const unsigned char *data = pdc_freadall(image->fp, size, &ismem);
    if (!data) {
        pdc_set_message(pdc, PDC_E_IO_READ, name);
        return nullptr;
    }
    // The slot owns the copy: its release frees it on every path, an
    // exception passing through included.
    if (!ismem)
        image->jpeg_buffer = const_cast<unsigned char *>(data);
    // When ismem is set, jpeg_buffer stays null, so cleanup frees nothing and the memory file
    // keeps its data.
    if (verbose)
        pdc_logg(pdc, "\tJPEG data in memory, length = 0x%lX(%ld)\n", static_cast<long>(*size),
                 static_cast<long>(*size));
    return data;
}

// The markers, then the Photoshop resources: resolution and clipping path.
int walk_markers(pdc_core *pdc, pdf_image_record *image, const unsigned char *data, size_t size,
                 const pdf_jpeg_walk_options *o, pdf_jpeg_walk_result *res, const char *name) {
    int errnum = 0;
    // The try covers both the walk and the resource evaluation, so an exception from either frees
    // the walk result before it is raised again.
    PDC_TRY(pdc) {
        errnum = pdf_jpeg_walk(pdc, data, size, o, res);
        if (errnum == 0 && res->photoshop) {
            pdf_photoshop_result ps;
            unsigned char tomac[256];
            // The resource evaluation gets a WinAnsi-to-Mac Roman table, which is built again for
            // each image.
            winansi_to_macroman(pdc, tomac);
            errnum = pdf_jpeg_eval_photoshop(pdc, res->photoshop, res->photoshop_len,
                                             image->honorclippingpath, image->clippingpathname,
                                             tomac, &ps);
            // A clipping path error names the path that the evaluation reported and leaves the
            // resolution and clippath unchanged. Otherwise a resolution found here overrides the
            // one from the markers.
            if (errnum == PDF_E_IMAGE_CLIPPATH) {
                pdc_set_message(pdc, PDF_E_IMAGE_CLIPPATH, ps.pathname, name);
            } else {
                if (ps.has_resolution) {
                    res->dpi_x = ps.dpi_x;
                    res->dpi_y = ps.dpi_y;
                }
                image->clippath = ps.clippath;
                image->clippath_len = ps.clippath_len;
            }
        }
    }
    PDC_CATCH(pdc) {
        pdf_jpeg_walk_free(pdc, res);
        pdc_reraise(pdc);
    }
    return errnum;
}

// The image takes the data, its segments and the frame's facts; Exif adds
// the orientation, and the resolution where nothing else gave one.
void adopt_walk_result(pdc_core *pdc, pdf_image_record *image, const unsigned char *data,
                       size_t size, pdf_jpeg_walk_result *res, int errnum, bool verbose) {
    // Data and size are rebased to res->start, so, for example, a start of 0x10 in 0x1000 bytes
    // gives a jpeg_size of 0xFF0. The segment list moves to the image, and the result's fields are
    // zeroed so that pdf_jpeg_walk_free leaves it alone.
    image->jpeg_data = data + res->start;
    image->jpeg_size = size - static_cast<size_t>(res->start);
    image->segments = res->segments;
    image->segment_count = res->segment_count;
    image->segment_capacity = res->segment_capacity;
    res->segments = nullptr;
    res->segment_count = res->segment_capacity = 0;
    image->width = res->width;
    image->height = res->height;
    image->bpc = res->bpc;
    image->components = res->components;
    if (errnum == 0 && res->exif_len > 0) {
        // A camera records its turn only here; a scan may record its resolution only here.
        const pdf_exif_info exif =
            pdf_read_exif(data + res->start + res->exif_pos, static_cast<size_t>(res->exif_len));
        image->orientation = exif.orientation;
        // Exif resolution is used only when the walk gave no positive pair; for example, 0,0 from
        // the markers and 300,300 from Exif gives 300,300.
        if (!(res->dpi_x > 0 && res->dpi_y > 0) && exif.dpi_x > 0) {
            res->dpi_x = exif.dpi_x;
            res->dpi_y = exif.dpi_y;
        }
        if (verbose)
            pdc_logg(pdc, "\t\tExif orientation = %d, resolution = %g,%g\n", exif.orientation,
                     exif.dpi_x, exif.dpi_y);
    }
    image->dpi_x = res->dpi_x;
    image->dpi_y = res->dpi_y;
}

// The message of a failed walk; the walk has set the others itself.
void set_walk_message(pdc_core *pdc, int errnum, const pdf_jpeg_walk_result *res,
                      const char *name) {
    switch (errnum) {
    case 0:
        break;
    case PDF_E_IMAGE_CORRUPT:
        pdc_set_message(pdc, PDF_E_IMAGE_CORRUPT, "JPEG", name);
        break;
    case PDF_E_IMAGE_BPC:
    case PDF_E_JPEG_COMPRESSION:
        // Both carry the walk's fail_param, formatted as a decimal number.
        pdc_set_message(pdc, errnum, pdc_fmt_arg(pdc, "%d", res->fail_param), name);
        break;
    default: // message already set
        break;
    }
}

// The embedded profile becomes the image's color space; icc is null when
// its chunks did not make a whole profile.
int use_embedded_profile(PDF *p, pdf_image_record *image, unsigned char *icc, long icclen,
                         const char *name) {
    pdc_core *pdc = p->pdc;
    int profile = -1;
    if (icc) {
        PDC_TRY(pdc) {
            // The load follows the image's error policy. On an exception the assembled profile is
            // freed here, because the caller's own release would not be reached.
            profile = pdf_load_embedded_iccprofile(p, icc, static_cast<int>(icclen), name,
                                                   image->errorpolicy == 1);
        }
        PDC_CATCH(pdc) {
            pdc_release(pdc, icc);
            pdc_reraise(pdc);
        }
    }
    // A null icc and a negative handle both give the embedded-profile error.
    if (profile < 0) {
        pdc_set_message(pdc, PDF_E_IMAGE_ICC_EMBEDDED, name);
        return PDF_E_IMAGE_ICC_EMBEDDED;
    }
    // The new ICCBased space replaces any color space given for the image.
    const pdf_colorspace cs{ICCBased, -1, 0, profile, -1};
    image->colorspace = pdf_add_colorspace(p, &cs, false);
    return 0;
}

// A given color space must fit the components; else the components choose.
int choose_colorspace(PDF *p, pdf_image_record *image, const char *name) {
    pdc_core *pdc = p->pdc;
    int errnum = 0;
    const pdf_colorspace *cs = pdf_get_colorspace(p, image->colorspace);
    // A given ICCBased space must have as many components as the image, unless its own count is 0.
    if (cs && cs->type == ICCBased) {
        if (pdf_colorspace_components(p, image->colorspace) != image->components &&
            pdf_colorspace_components(p, image->colorspace) != 0)
            errnum = PDF_E_IMAGE_ICC_MISMATCH;
    } else if (image->components > 1 && cs && cs->type == Separation) {
        // A Separation space is refused for an image with more than one component.
        errnum = PDF_E_IMAGE_COLORIZE;
    } else if (image->components == 1) {
        // A one-component image keeps any other given space. Three and four components replace it
        // with DeviceRGB or DeviceCMYK, and any other count, such as 2, is an error.
        if (!cs)
            image->colorspace = DeviceGray;
    } else if (image->components == 3) {
        image->colorspace = DeviceRGB;
    } else if (image->components == 4) {
        image->colorspace = DeviceCMYK;
    } else {
        errnum = PDF_E_IMAGE_COMPONENTS;
        pdc_set_message(pdc, PDF_E_IMAGE_COMPONENTS, pdc_fmt_arg(pdc, "%d", image->components),
                        name);
    }
    // These two messages take only the name, so they are set here in one place.
    if (errnum == PDF_E_IMAGE_ICC_MISMATCH || errnum == PDF_E_IMAGE_COLORIZE)
        pdc_set_message(pdc, errnum, name);
    return errnum;
}

// A JPEG mask must be gray, and PDF 1.3 masks have one bit.
int check_image_mask(PDF *p, pdf_image_record *image, const char *name) {
    int errnum = 0;
    if (image->components != 1)
        errnum = PDF_E_IMAGE_MASK_COMPS;
    else if (p->compatibility <= 13)
        errnum = PDF_E_IMAGE_MASK_1BIT;
    if (errnum)
        pdc_set_message(p->pdc, errnum, name);
    else
        image->imagemask = 0;
    return errnum;
}

void log_colorspace(PDF *p, const pdf_image_record *image) {
    const pdf_colorspace *cs = pdf_get_colorspace(p, image->colorspace);
    const char *csname = cs ? pdf_colorspace_name(cs->type) : nullptr;
    // Falls back to the numeric type when the type has no name, and to -1 when the handle gives no
    // color space.
    if (csname)
        pdc_logg(p->pdc, "\tColorspace=%s\n", csname);
    else
        pdc_logg(p->pdc, "\tColorspace=%d (unknown)\n", cs ? cs->type : -1);
}

// The data goes out as read, or through libjpeg.
void set_data_source(pdc_core *pdc, pdf_image_record *image, int transcode) {
    // The source is reset before its callbacks are set. The transcoding source has only a fill
    // callback, which writes everything at once, while the copying source steps through the
    // segments with init, fill and end.
    image->src = pdf_data_source{};
    image->src.source = image;
    if (transcode) {
        pdc_logg_cond(pdc, VERBOSE, trc_image, "\tcalling libjpeg for transcoding\n");
        image->src.on_fill = pdf_data_source_JPEG_transcode_fill;
    } else {
        image->src.on_init = pdf_data_source_JPEG_init;
        image->src.on_fill = pdf_data_source_JPEG_fill;
        image->src.on_end = pdf_data_source_JPEG_terminate;
    }
}

} // namespace

int pdf_process_JPEG_data(PDF *p, int im) {
    pdc_core *pdc = p->pdc;
    pdf_image_record *image = pdf_get_image(p, im);
    const bool verbose = pdc_logg_is_enabled(pdc, VERBOSE, trc_image);
    const char *name = fname(image);

    image->compression = pdf_comp_dct;
    image->use_raw = 1;
    // Clears whatever an earlier load left in a reused record.
    pdf_cleanup_jpeg(p, image);
    // Transcoding starts on unless passthrough is set; the walk and a four-component image can
    // change the choice.
    int transcode = image->passthrough == 0;
    if (verbose) {
        pdc_logg(pdc, "\tjpegoptimize = %s\n", image->jpegoptimize ? "true" : "false");
        pdc_logg(pdc, transcode ? "\ttranscoding...\n"
                                : "\ttranscoding disabled by passthrough option\n");
    }

    // With a nonzero reftype no file data is read; the image is written at once and the function
    // returns.
    if (image->reftype != 0) {
        image->in_use = 1;
        pdf_put_image(p, im, true, true);
        return im;
    }

    // The pool entry is taken before reading, and pdf_cleanup_jpeg releases it.
    image->prepared = pdf_pool_take(name);

    size_t size = 0;
    const unsigned char *data = read_whole_file(pdc, image, name, verbose, &size);
    if (!data)
        return -1;

    const pdf_colorspace *given = pdf_get_colorspace(p, image->colorspace);
    // The embedded profile is honored only when honoriccprofile is set and no ICCBased space was
    // given.
    const pdf_jpeg_walk_options o{image->jpegoptimize,
                                  image->honoriccprofile && !(given && given->type == ICCBased),
                                  transcode};
    pdf_jpeg_walk_result res;
    int errnum = walk_markers(pdc, image, data, size, &o, &res, name);
    adopt_walk_result(pdc, image, data, size, &res, errnum, verbose);
    // The walk may change the transcode decision, so its result replaces the initial one.
    transcode = res.transcode;
    const bool had_icc = res.icc_segments > 0;
    long icclen = 0;
    // The chunks are assembled only after a clean walk, and the walk result is freed right after.
    unsigned char *icc =
        errnum == 0 && had_icc ? pdf_jpeg_assemble_icc(pdc, data, &res, &icclen) : nullptr;
    pdf_jpeg_walk_free(pdc, &res);
    set_walk_message(pdc, errnum, &res, name);

    // A walk that succeeds can still give unusable geometry, which is reported as a corrupt JPEG.
    if (errnum == 0 && !pdf_image_geometry_ok(image)) {
        errnum = PDF_E_IMAGE_CORRUPT;
        pdc_set_message(pdc, PDF_E_IMAGE_CORRUPT, "JPEG", name);
    }
    // This step runs only when ICC segments were present; if assembly gave null, the step fails.
    if (errnum == 0 && had_icc)
        errnum = use_embedded_profile(p, image, icc, icclen, name);
    // Frees the assembled profile on every path that did not raise.
    if (icc)
        pdc_release(pdc, icc);
    if (errnum == 0)
        errnum = choose_colorspace(p, image, name);
    if (errnum == 0 && image->imagemask)
        errnum = check_image_mask(p, image, name);
    // The step that failed has already set the message; only the JPEG state is freed here.
    if (errnum != 0) {
        pdf_cleanup_jpeg(p, image);
        return -1;
    }
    if (verbose)
        log_colorspace(p, image);

    // Adobe's CMYK JPEGs store inverted values; libjpeg's output keeps them.
    if (image->components == 4) {
        // invert is toggled rather than set, so an invert flag that is already set cancels out.
        // Transcoding is forced.
        image->invert = !image->invert;
        transcode = 1;
        if (verbose) {
            pdc_logg(pdc, "\tinverting image because of 4 components\n");
            pdc_logg(pdc, "\ttranscoding image because of 4 components\n");
        }
    }

    // in_use and the data source are set just before the image is written, either inline or as an
    // object.
    image->in_use = 1;
    set_data_source(pdc, image, transcode);
    if (image->doinline)
        pdf_put_inline_image(p, im);
    else
        pdf_put_image(p, im, true, true);

    // corrupt can be set while writing by the transcoding fill; the JPEG state is freed either way
    // and only the result differs.
    if (image->corrupt) {
        pdf_cleanup_jpeg(p, image);
        return -1;
    }
    pdf_cleanup_jpeg(p, image);
    return im;
}
