/*
 * Finds a JPEG in a memory buffer and walks its markers to learn what embedding it needs.
 * pdf_jpeg_detect locates the start-of-image marker within a bounded window. pdf_jpeg_walk then
 * loops next_marker → standalone, unsupported-frame or read_segment, which appends byte ranges
 * (relative to that marker) to a growing segment list and fills pdf_jpeg_walk_result from frame,
 * scan and APPn headers. The walk stops at the first scan header or at a gray frame, keeps
 * everything after it as one range, and checks the result. pdf_jpeg_assemble_icc and
 * pdf_jpeg_eval_photoshop later read the same result, and pdf_jpeg_walk_free must release its
 * buffers whatever the outcome.
 */
#include "p_jpeg_markers.h"

#include "p_messages.h"

#include "p_jpeg_transcode.h"
#include "pc_logg.h"

#include <cstring>

namespace {

// Trace level for the per-marker lines; pdf_register_JPEG_segment logs at it too.
constexpr int VERBOSE = 5;

// Marker codes: the byte after 0xFF.
enum {
    // next_marker reads past this code and goes on searching.
    M_STUFFED = 0x00, // 0xFF 0x00 in entropy-coded data is no marker
    M_TEM = 0x01,
    M_SOF0 = 0xC0,
    M_SOF1 = 0xC1,
    M_SOF2 = 0xC2,
    M_SOF3 = 0xC3,
    M_SOF5 = 0xC5,
    M_SOF6 = 0xC6,
    M_SOF7 = 0xC7,
    M_SOF9 = 0xC9,
    M_SOF10 = 0xCA,
    M_SOF11 = 0xCB,
    M_SOF13 = 0xCD,
    M_SOF14 = 0xCE,
    M_SOF15 = 0xCF,
    M_RST0 = 0xD0,
    M_SOI = 0xD8,
    M_EOI = 0xD9,
    M_SOS = 0xDA,
    M_APP0 = 0xE0,
    M_APP1 = 0xE1,
    M_APP2 = 0xE2,
    M_APP13 = 0xED,
    M_APP14 = 0xEE,
    M_APP15 = 0xEF,
    M_COM = 0xFE,
    M_PREFIX = 0xFF,
};

// Frame types whose data PDF's DCT filter cannot decode: lossless,
// hierarchical and arithmetic-coded sequential frames.
constexpr unsigned char unsupported_frames[] = {M_SOF3,  M_SOF5,  M_SOF6,  M_SOF7, M_SOF9,
                                                M_SOF11, M_SOF13, M_SOF14, M_SOF15};

// A linear search over the nine codes; the walk checks it before read_segment, so such a frame is
// never registered.
constexpr bool is_unsupported_frame(int m) {
    for (unsigned char u : unsupported_frames)
        if (u == m)
            return true;
    return false;
}
// Checked at compile time: SOF3 is rejected, while SOF10, which is_decodable_frame accepts, and
// SOF2 are not.
static_assert(is_unsupported_frame(M_SOF3) && !is_unsupported_frame(M_SOF10) &&
              !is_unsupported_frame(M_SOF2));

// Frames whose header gives the image's size: baseline, extended,
// progressive, and progressive with arithmetic coding.
constexpr bool is_decodable_frame(int m) {
    return m == M_SOF0 || m == M_SOF1 || m == M_SOF2 || m == M_SOF10;
}

// Markers without a length and a body.
constexpr bool is_standalone(int m) {
    // The range 0xD0..0xD9 also holds SOI, so the walk's first marker, and any repeated SOI, is
    // kept as a bare two-byte range.
    return m == M_TEM || (m >= M_RST0 && m <= M_EOI);
}

constexpr bool is_app_or_comment(int m) {
    return (m >= M_APP0 && m <= M_APP15) || m == M_COM;
}

// Reading position over the data; every read is bounds-checked.
struct cursor {
    // Bytes from the start-of-image marker onward, their count, and the read offset into them.
    const unsigned char *d;
    long n;
    long pos;

    // Written as pos <= n - k so that pos + k cannot overflow; a negative k is refused. With n =
    // 10 and pos = 8, have(2) is true and have(3) false. byte() and be16() do not check: callers
    // call have first.
    bool have(long k) const { return k >= 0 && pos <= n - k; }
    int byte() { return d[pos++]; }
    int be16() {
        const int v = (d[pos] << 8) | d[pos + 1];
        pos += 2;
        return v;
    }
};

// The shifts are done in unsigned long so that placing p[0] in the top byte does not overflow int.
long be32(const unsigned char *p) {
    return static_cast<long>((static_cast<unsigned long>(p[0]) << 24) |
                             (static_cast<unsigned long>(p[1]) << 16) |
                             (static_cast<unsigned long>(p[2]) << 8) | p[3]);
}

int be16(const unsigned char *p) {
    return (p[0] << 8) | p[1];
}

// Blocks of the frame as libjpeg counts them; false for sampling factors
// outside 1..4 or a header too short for its components.
bool frame_blocks(const unsigned char *comps, long t, pdf_jpeg_walk_result *res) {
    // comps holds three bytes per component, the second being the sampling byte (horizontal in the
    // high nibble). Each component counts ceil(w*h/(8*hmax)) × ceil(ht*v/(8*vmax)) blocks. For
    // 100×50 with Y at 2×2 and two chroma components at 1×1: Y = 13×7 = 91, each chroma = 7×4 =
    // 28, total 147.
    const int n = res->components;
    if (t < 3L * n)
        return false;
    // The first pass validates every factor and finds the largest ones, which the second pass
    // divides by.
    int hmax = 1, vmax = 1;
    for (int i = 0; i < n; ++i) {
        const int h = comps[3 * i + 1] >> 4, v = comps[3 * i + 1] & 15;
        if (h < 1 || h > 4 || v < 1 || v > 4)
            return false;
        hmax = h > hmax ? h : hmax;
        vmax = v > vmax ? v : vmax;
    }
    // In long long so that width × factor × 8 cannot overflow int.
    const auto w = static_cast<long long>(res->width), ht = static_cast<long long>(res->height);
    res->blocks = 0;
    for (int i = 0; i < n; ++i) {
        const int h = comps[3 * i + 1] >> 4, v = comps[3 * i + 1] & 15;
        res->blocks +=
            ((w * h + 8LL * hmax - 1) / (8LL * hmax)) * ((ht * v + 8LL * vmax - 1) / (8LL * vmax));
    }
    return true;
}

// On first use the capacity is this segment's size times the segment count it declares, never less
// than need, so later segments usually fit without a resize. For example, 1000 bytes with a count
// of 3 reserves 3000. After that it grows to the exact size needed.
void grow_photoshop(pdc_core *pdc, pdf_jpeg_walk_result *res, long need, long total) {
    if (!res->photoshop) {
        long cap = need * total;
        if (cap < need)
            cap = need;
        res->photoshop = static_cast<unsigned char *>(
            pdc_alloc(pdc, cap > 0 ? cap : 1, "pdf_process_JPEG_data"));
        res->photoshop_cap = cap;
    } else if (res->photoshop_len + need > res->photoshop_cap) {
        res->photoshop = static_cast<unsigned char *>(
            pdc_resize(pdc, res->photoshop, res->photoshop_len + need, "pdf_process_JPEG_data"));
        res->photoshop_cap = res->photoshop_len + need;
    }
}

// APP0: the JFIF density; aspect ratios are kept negative.
void read_jfif(pdc_core *pdc, const unsigned char *body, long t, pdf_jpeg_walk_result *res,
               bool verbose) {
    // Only the first 255 bytes count. Twelve are needed: "JFIF" and its terminator, two version
    // bytes, the unit at byte 7, and the densities at bytes 8 and 10.
    const long k = t < 255 ? t : 255;
    if (k < 12 || std::memcmp(body, "JFIF", 4) != 0)
        return;
    const int unit = body[7];
    double x = be16(body + 8), y = be16(body + 10);
    const char *what = " (unknown; ignored)\n";
    // Unit 0 is stored negated to mark an aspect ratio. Unit 2 (per cm) becomes dpi, so 118
    // becomes 299.72. Any other unit keeps the raw values, and jfif_unit tells them apart.
    if (unit == 0) {
        x = -x;
        y = -y;
        what = " (aspect ratio)\n";
    } else if (unit == 1) {
        what = " (inch)\n";
    } else if (unit == 2) {
        x *= 2.54;
        y *= 2.54;
        what = " (cm)\n";
    }
    res->jfif_unit = unit;
    res->dpi_x = x;
    res->dpi_y = y;
    if (verbose) {
        pdc_logg(pdc, "\t\tJFIF marker found\n");
        pdc_logg(pdc, "\t\tJFIF density unit: %d", unit);
        pdc_logg(pdc, "%s", what);
        pdc_logg(pdc, "\t\tJFIF x resolution = %g\n", x);
        pdc_logg(pdc, "\t\tJFIF y resolution = %g\n", y);
    }
}

// APP1: the first Exif block only.
void read_exif(pdc_core *pdc, const cursor &c, long t, pdf_jpeg_walk_result *res, bool verbose) {
    // exif_len is 0 until a block is found, so only the first counts. pos is relative to the
    // start-of-image marker, and the length includes the six-byte "Exif" header.
    if (res->exif_len == 0 && t >= 6 && std::memcmp(c.d + c.pos, "Exif\0\0", 6) == 0) {
        res->exif_pos = c.pos;
        res->exif_len = t;
        if (verbose)
            pdc_logg(pdc, "\t\tExif marker found\n");
    }
}

// APP2: one chunk of an ICC profile; a chunk out of sequence breaks the profile.
void read_icc_chunk(pdc_core *pdc, const cursor &c, long t, const pdf_jpeg_walk_options *opts,
                    pdf_jpeg_walk_result *res, bool verbose) {
    // The body is "ICC_PROFILE" and a zero byte, then the sequence number at 12, the total at 13,
    // and profile bytes from 14. The total is fixed by the first chunk. A number outside 1..total,
    // a differing total, a repeated number or an empty chunk sets icc_broken without storing the
    // chunk. Because the number is one byte, it always indexes within icc[256].
    const unsigned char *body = c.d + c.pos;
    if (!opts->collect_icc || t < 14 || std::memcmp(body, "ICC_PROFILE", 11) != 0)
        return;
    const int seq = body[12], total = body[13];
    const long len = t - 14;
    ++res->icc_segments;
    if (res->icc_segments == 1)
        res->icc_total = total;
    if (seq < 1 || seq > total || total != res->icc_total || res->icc[seq].len > 0 || len <= 0)
        res->icc_broken = 1;
    else
        res->icc[seq] = {c.pos + 14, len};
    if (verbose) {
        pdc_logg(pdc, "\t\tICC profile segment %d of %d (counted total = %d)\n", seq, total,
                 res->icc_segments);
        // The sum covers every chunk stored so far, not only those of this profile's total.
        long sum = 0;
        for (int i = 1; i < 256; ++i)
            sum += res->icc[i].len;
        pdc_logg(pdc, "\t\tlength = 0x%lX(%ld), total length = 0x%lX(%ld)\n", len, len, sum, sum);
    }
}

// APP13: Photoshop resources, concatenated in file order.
void read_photoshop(pdc_core *pdc, const unsigned char *body, long t, pdf_jpeg_walk_result *res,
                    bool verbose) {
    // The 14-byte header is skipped. Bodies are appended in file order whatever their logged
    // numbers say.
    if (t < 14 || std::memcmp(body, "Photoshop", 9) != 0)
        return;
    const long len = t - 14;
    ++res->photoshop_segments;
    if (verbose) {
        pdc_logg(pdc, "\t\tPhotoshop marker found\n");
        pdc_logg(pdc, "\t\tPhotoshop data segment %d of %d (counted total = %d)\n", body[12],
                 body[13], res->photoshop_segments);
    }
    // The declared count, at least 1, sizes only the first allocation.
    grow_photoshop(pdc, res, len, body[13] > 1 ? body[13] : 1);
    std::memcpy(res->photoshop + res->photoshop_len, body + 14, static_cast<size_t>(len));
    res->photoshop_len += len;
}

// APP14: the Adobe color transform.
void read_adobe(pdc_core *pdc, const unsigned char *body, long t, pdf_jpeg_walk_result *res,
                bool verbose) {
    // Six bytes are enough to count as Adobe. The transform byte at 11 needs twelve, so saw_adobe
    // can be 1 while adobe_transform stays -1.
    const long k = t < 255 ? t : 255;
    if (k < 6 || std::memcmp(body, "Adobe", 5) != 0)
        return;
    res->saw_adobe = 1;
    if (k >= 12)
        res->adobe_transform = body[11];
    if (verbose) {
        pdc_logg(pdc, "\t\tAdobe marker found\n");
        if (k >= 12) {
            pdc_logg(pdc, "\t\tversion = 0x%02X 0x%02X\n", body[5], body[6]);
            pdc_logg(pdc, "\t\tflags0 = 0x%02X 0x%02X\n", body[7], body[8]);
            pdc_logg(pdc, "\t\tflags1 = 0x%02X 0x%02X\n", body[9], body[10]);
            pdc_logg(pdc, "\t\tcolor transform = 0x%02X\n", body[11]);
        }
    }
}

// Examines an APPn/COM body of t bytes at c.pos; the caller skips the body.
void examine_app(pdc_core *pdc, int m, const cursor &c, long t, const pdf_jpeg_walk_options *opts,
                 pdf_jpeg_walk_result *res, bool verbose) {
    // COM and the other APPn codes have no handler; their bodies are only skipped by the caller.
    const unsigned char *body = c.d + c.pos;
    switch (m) {
    case M_APP0:
        read_jfif(pdc, body, t, res, verbose);
        break;
    case M_APP1:
        read_exif(pdc, c, t, res, verbose);
        break;
    case M_APP2:
        read_icc_chunk(pdc, c, t, opts, res, verbose);
        break;
    case M_APP13:
        read_photoshop(pdc, body, t, res, verbose);
        break;
    case M_APP14:
        read_adobe(pdc, body, t, res, verbose);
        break;
    default:
        break;
    }
}

// Moves past the next marker, skipping fill bytes and stuffed zeros; false
// when the data ends first.
bool next_marker(cursor &c, int *m) {
    // The first loop skips data up to a 0xFF. The second skips the prefix and any fill 0xFF bytes,
    // then the code is read. For "12 FF FF D8", D8 is returned with pos just after it. A code of
    // 00 is stuffed data, so the search resumes.
    for (;;) {
        while (c.have(1) && c.d[c.pos] != M_PREFIX)
            ++c.pos;
        if (!c.have(1))
            return false;
        while (c.have(1) && c.d[c.pos] == M_PREFIX)
            ++c.pos;
        if (!c.have(1))
            return false;
        *m = c.byte();
        if (*m != M_STUFFED)
            return true;
    }
}

void log_segment_marker(pdc_core *pdc, int m) {
    if (m == M_SOS)
        pdc_logg(pdc, "\tMarker 0x%X(SOS) found\n", m);
    else if (m <= M_SOF15 && m >= M_SOF0)
        pdc_logg(pdc, "\tMarker 0x%X(SOF%d) found\n", m, m - M_SOF0);
    else
        pdc_logg(pdc, "\tMarker 0x%X found\n", m);
}

// Frame header of t bytes at c.pos: depth, size and components. A gray
// frame needs no more headers.
int read_frame(pdc_core *pdc, cursor &c, long t, pdf_jpeg_walk_result *res, bool verbose,
               bool *stop) {
    // Six bytes are needed: precision, 16-bit height, 16-bit width and the component count; three
    // bytes per component follow.
    if (t < 6)
        return PDF_E_IMAGE_CORRUPT;
    res->bpc = c.byte();
    res->height = c.be16();
    res->width = c.be16();
    res->components = c.byte();
    if (!frame_blocks(c.d + c.pos, t - 6, res))
        return PDF_E_IMAGE_CORRUPT;
    // With stop set, the walk keeps the rest whole and never reads a scan header, so a gray image
    // cannot set transcode in read_scan.
    if (res->components == 1)
        *stop = true;
    if (verbose) {
        pdc_logg(pdc, "\t\tbpc = %d\n", res->bpc);
        pdc_logg(pdc, "\t\theight = %g\n", res->height);
        pdc_logg(pdc, "\t\twidth = %g\n", res->width);
        pdc_logg(pdc, "\t\tcomponents = %d\n", res->components);
    }
    return 0;
}

// Scan header: the headers end here. A scan of fewer components than the
// frame's means a multi-scan image, which is transcoded.
int read_scan(pdc_core *pdc, cursor &c, long t, pdf_jpeg_walk_result *res, bool verbose) {
    if (t < 1)
        return PDF_E_IMAGE_CORRUPT;
    // The scan's first byte is its component count. A 3-component frame whose first scan holds one
    // component sets transcode.
    const int ns = c.byte();
    if (verbose)
        pdc_logg(pdc, "\t\tNumber of components in scan = %d\n", ns);
    if (ns < res->components) {
        res->transcode = 1;
        if (verbose)
            pdc_logg(pdc, "\ttranscoding because of multiscan\n");
    }
    return 0;
}

// A segment with a length; keeps it (APPn and COM only without
// jpegoptimize) and reads what it tells.
int read_segment(pdc_core *pdc, int m, long p, cursor &c, const pdf_jpeg_walk_options *opts,
                 pdf_jpeg_walk_result *res, bool verbose, bool *stop, bool *scan_seen) {
    // The length counts its own two bytes. "FF E0 00 10" gives len 16 and a 14-byte body, and 18
    // bytes are registered from p.
    if (!c.have(2))
        return PDF_E_IMAGE_CORRUPT;
    const long len = c.be16();
    // A length below 2 would send the walk backwards.
    if (len < 2)
        return PDF_E_IMAGE_CORRUPT;
    const long t = len - 2;
    if (!c.have(t))
        return PDF_E_IMAGE_CORRUPT;
    // Remembered because read_frame and read_scan move the cursor; the walk always resumes at body
    // + t, however much they read.
    const long body = c.pos;

    if (is_app_or_comment(m)) {
        if (verbose) {
            if (m == M_COM)
                pdc_logg(pdc, "\tMarker 0x%X(COM) found\n", m);
            else
                pdc_logg(pdc, "\tMarker 0x%X(APP%d) found\n", m, m - M_APP0);
        }
        // With jpegoptimize the segment is left out of the copy but still examined for metadata.
        if (!opts->jpegoptimize)
            pdf_register_JPEG_segment(pdc, res, p, len + 2);
        else if (verbose)
            pdc_logg(pdc, "\tSkip segment, position=0x%lX, length=0x%lX(%ld)\n", p, len + 2,
                     len + 2);
        examine_app(pdc, m, c, t, opts, res, verbose);
    } else {
        if (verbose)
            log_segment_marker(pdc, m);
        // Every other segment with a length is kept. It is registered before being read, so an SOS
        // header comes before the scan data that the walk registers after it.
        pdf_register_JPEG_segment(pdc, res, p, len + 2);
        int err = 0;
        if (is_decodable_frame(m)) {
            err = read_frame(pdc, c, t, res, verbose, stop);
        } else if (m == M_SOS) {
            err = read_scan(pdc, c, t, res, verbose);
            *scan_seen = true;
            *stop = true;
        }
        if (err)
            return err;
    }
    c.pos = body + t;
    return 0;
}

// What the headers must have given once the walk ends.
int check_walk_result(pdf_jpeg_walk_result *res) {
    // Size fields stay 0 after the memset when no decodable frame was read. The precision is
    // checked last, so corruption is reported in preference; a 12-bit frame gives PDF_E_IMAGE_BPC
    // with 12 in fail_param.
    if (res->height <= 0 || res->width <= 0 || res->components <= 0)
        return PDF_E_IMAGE_CORRUPT;
    if (!pdf_jpeg_data_covers(res->blocks, res->scan_bytes))
        return PDF_E_IMAGE_CORRUPT;
    if (res->bpc != 8) {
        res->fail_param = res->bpc;
        return PDF_E_IMAGE_BPC;
    }
    return 0;
}

} // namespace

// Looks at no more than PDF_JPEG_DETECT_LIMIT bytes from start. Markers other than SOI are passed
// over. The first SOI decides: from offset 0 it may lie up to PDF_JPEG_MAX_GARBAGE bytes in,
// otherwise it must sit exactly at start, and at least one byte must follow it. For example, 800
// bytes of other data before FF D8 gives false.
bool pdf_jpeg_detect(const unsigned char *data, size_t size, size_t start, size_t *soi) {
    if (start >= size)
        return false;
    // The remaining size is compared with the limit, so start + limit is never formed past the
    // data.
    const size_t limit = size - start > static_cast<size_t>(PDF_JPEG_DETECT_LIMIT)
                             ? start + PDF_JPEG_DETECT_LIMIT
                             : size;
    size_t i = start;
    while (i < limit) {
        if (data[i++] != M_PREFIX)
            continue;
        while (i < limit && data[i] == M_PREFIX)
            ++i;
        if (i >= limit)
            return false;
        const int m = data[i++];
        // p is the last 0xFF before the code, so fill bytes ahead of the marker are left out.
        const size_t p = i - 2;
        if (m == M_SOI) {
            const bool near =
                start == 0 ? p <= static_cast<size_t>(PDF_JPEG_MAX_GARBAGE) : p == start;
            if (near && i < size) {
                *soi = p;
                return true;
            }
            return false;
        }
    }
    return false;
}

// Long ranges are split: 150000 bytes become 65535, 65535 and 18930. The list grows by
// PDF_JPEG_SEGMENT_CHUNK pairs at a time.
void pdf_register_JPEG_segment(pdc_core *pdc, pdf_jpeg_walk_result *res, long pos, long len) {
    pdc_logg_cond(pdc, VERBOSE, trc_image,
                  "\tKeep segment, position = 0x%lX, length = 0x%lX(%ld)\n", pos, len, len);
    while (len > 0) {
        const long piece = len > PDF_JPEG_MAX_PAIR ? PDF_JPEG_MAX_PAIR : len;
        if (res->segment_count == res->segment_capacity) {
            const int cap = res->segment_capacity + PDF_JPEG_SEGMENT_CHUNK;
            res->segments = static_cast<pdf_jpeg_segment *>(
                pdc_resize(pdc, res->segments, static_cast<long>(cap * sizeof(pdf_jpeg_segment)),
                           "pdf_register_JPEG_segment"));
            res->segment_capacity = cap;
        }
        res->segments[res->segment_count++] = {pos, piece};
        pos += piece;
        len -= piece;
    }
}

int pdf_jpeg_walk(pdc_core *pdc, const unsigned char *data, size_t size,
                  const pdf_jpeg_walk_options *opts, pdf_jpeg_walk_result *res) {
    // Zeroing leaves the buffers null and the counters 0; -1 then marks JFIF and Adobe as absent,
    // and the options seed transcode, which read_scan may still set.
    std::memset(res, 0, sizeof *res);
    res->jfif_unit = -1;
    res->adobe_transform = -1;
    res->transcode = opts->transcode;
    const bool verbose = pdc_logg_is_enabled(pdc, VERBOSE, trc_image);

    size_t soi = 0;
    if (!pdf_jpeg_detect(data, size, 0, &soi))
        return PDF_E_IMAGE_CORRUPT;
    if (soi > 0 && verbose)
        pdc_logg(pdc, "\t0x%lX(%ld) bytes garbage at start of image\n", static_cast<long>(soi),
                 static_cast<long>(soi));
    // Segment positions count from the start-of-image marker: the data before
    // it is not part of the image.
    res->start = static_cast<long>(soi);
    // The cursor starts at the marker, so every stored position (segments, Exif, ICC) is relative
    // to res->start.
    cursor c{data + soi, static_cast<long>(size - soi), 0};

    bool stop = false;
    bool scan_seen = false;
    for (;;) {
        // Everything from here to the end of the data, including EOI and any trailing bytes,
        // becomes scan_bytes and one registered range.
        if (stop) {
            // the rest is scan data, kept whole
            const long p = c.pos;
            res->scan_bytes = c.n - p;
            pdf_register_JPEG_segment(pdc, res, p, c.n - p);
            c.pos = c.n;
            break;
        }
        int m;
        // Data ending before a marker, such as a file cut off inside its headers, is corrupt.
        if (!next_marker(c, &m))
            return PDF_E_IMAGE_CORRUPT;
        const long p = c.pos - 2;

        if (is_standalone(m)) {
            if (verbose)
                pdc_logg(pdc, "\tMarker 0x%X%s found - no contents\n", m,
                         m == M_EOI ? "(EOI)" : "");
            pdf_register_JPEG_segment(pdc, res, p, 2);
            if (m == M_EOI)
                break;
            continue;
        }
        // Refused before read_segment, so nothing of this frame is registered; the code goes in
        // fail_param.
        if (is_unsupported_frame(m)) {
            if (verbose)
                pdc_logg(pdc, "\tMarker 0x%X(SOF%d) found - not supported\n", m, m - M_SOF0);
            res->fail_param = m;
            return PDF_E_JPEG_COMPRESSION;
        }
        if (const int err = read_segment(pdc, m, p, c, opts, res, verbose, &stop, &scan_seen))
            return err;
    }

    if (verbose)
        pdc_logg(pdc, "\tEnd of image\n");
    // An end-of-image marker before any scan: nothing to show.
    if (!stop && !scan_seen)
        return PDF_E_IMAGE_CORRUPT;
    return check_walk_result(res);
}

// Every number from 1 to icc_total must be present. Chunks are copied in sequence order whatever
// their file order; if chunk 2 came first, chunk 1 is still copied first. The caller releases the
// buffer.
unsigned char *pdf_jpeg_assemble_icc(pdc_core *pdc, const unsigned char *data,
                                     const pdf_jpeg_walk_result *res, long *len) {
    *len = 0;
    if (res->icc_segments == 0 || res->icc_broken || res->icc_total < 1)
        return nullptr;
    long sum = 0;
    for (int i = 1; i <= res->icc_total; ++i) {
        if (res->icc[i].len <= 0)
            return nullptr; // a gap in the sequence
        sum += res->icc[i].len;
    }
    auto *buf = static_cast<unsigned char *>(pdc_alloc(pdc, sum, "pdf_process_JPEG_data"));
    long at = 0;
    // Chunk positions are relative to the start-of-image marker, so its offset is added back.
    const unsigned char *base = data + res->start;
    for (int i = 1; i <= res->icc_total; ++i) {
        std::memcpy(buf + at, base + res->icc[i].pos, static_cast<size_t>(res->icc[i].len));
        at += res->icc[i].len;
    }
    *len = sum;
    return buf;
}

// Pointers are nulled and counts zeroed, so a second call frees nothing.
void pdf_jpeg_walk_free(pdc_core *pdc, pdf_jpeg_walk_result *res) {
    if (res->segments)
        pdc_release(pdc, res->segments);
    if (res->photoshop)
        pdc_release(pdc, res->photoshop);
    res->segments = nullptr;
    res->photoshop = nullptr;
    res->segment_count = res->segment_capacity = 0;
    res->photoshop_len = res->photoshop_cap = 0;
}

// ---- Photoshop resources ----

namespace {

// name and data point into the caller's buffer; nothing is copied.
struct ps_block {
    int id;
    const unsigned char *name; // Pascal string: length byte, then the text
    const unsigned char *data;
    long size;
};

// Reads the block at *at; false at the end of the data or a bad block.
bool next_block(pdc_core *pdc, const unsigned char *buf, long len, long *at, ps_block *b) {
    // A block is "8BIM", a 16-bit id, and a Pascal name padded to an even length with its length
    // byte counted. A 32-bit size follows, then data padded to even. An empty name takes 2 bytes,
    // "ab" takes 4, and 5 data bytes advance by 6.
    long p = *at;
    if (len - p < 4)
        return false;
    if (std::memcmp(buf + p, "8BIM", 4) != 0) {
        char sig[5];
        std::memcpy(sig, buf + p, 4);
        sig[4] = 0;
        // Bytes outside printable ASCII are logged as '?'.
        for (char &ch : sig)
            if (ch && (static_cast<unsigned char>(ch) < 32 || static_cast<unsigned char>(ch) > 126))
                ch = '?';
        pdc_logg_cond(pdc, 2, trc_image, "\t\tPhotoshop signature '%s' not found\n", sig);
        return false;
    }
    p += 4;
    // The id and the name's length byte must fit.
    if (len - p < 3)
        return false;
    b->id = be16(buf + p);
    p += 2;
    b->name = buf + p;
    long namelen = 1 + buf[p];
    if (namelen & 1)
        ++namelen;
    if (len - p < namelen + 4)
        return false;
    p += namelen;
    b->size = be32(buf + p);
    p += 4;
    // When padding passes the end, *at exceeds len by one, and the next call's first check ends
    // the iteration.
    if (b->size < 0 || b->size > len - p)
        return false;
    b->data = buf + p;
    p += b->size + (b->size & 1);
    *at = p;
    pdc_logg_cond(pdc, 2, trc_image, "\t\tPhotoshop resource block found\n");
    if (pdc_logg_is_enabled(pdc, 3, trc_image)) {
        char name[256];
        std::memcpy(name, b->name + 1, b->name[0]);
        name[b->name[0]] = 0;
        pdc_logg(pdc, "\t\t\tID=0x%04X (%d)\n\t\t\tname[%d]=%s\n\t\t\tsize=0x%04X (%d)\n", b->id,
                 b->id, b->name[0], name, static_cast<int>(b->size), static_cast<int>(b->size));
    }
    return true;
}

// The Pascal name as a zero-terminated string.
void pascal_name(const unsigned char *pname, char out[256]) {
    // A length byte is at most 255, so the text and its terminator always fit in out.
    std::memcpy(out, pname + 1, pname[0]);
    out[pname[0]] = 0;
}

} // namespace

int pdf_jpeg_eval_photoshop(pdc_core *pdc, const unsigned char *buf, long len,
                            int honorclippingpath, const char *clippingpathname,
                            const unsigned char *tomac, pdf_photoshop_result *res) {
    std::memset(res, 0, sizeof *res);
    pdc_logg_cond(pdc, 1, trc_image, "\tPhotoshop data found\n");
    if (honorclippingpath && pdc_logg_is_enabled(pdc, 1, trc_image)) {
        pdc_logg(pdc, "\tSearching for clipping path");
        if (clippingpathname && *clippingpathname)
            pdc_logg(pdc, " '%s'", clippingpathname);
        pdc_logg(pdc, "...\n");
    }

    ps_block b;
    long at = 0;
    while (next_block(pdc, buf, len, &at, &b)) {
        // Resource 1005 needs 12 bytes: the horizontal value is built from the 16-bit fields at 0
        // and 2, the vertical from those at 8 and 10.
        if (b.id == 1005 && b.size >= 12) {
            res->has_resolution = 1;
            const double frac = 0.0000152587890625;
            res->dpi_x = be16(b.data) + be16(b.data + 2) * frac;
            res->dpi_y = be16(b.data + 8) + be16(b.data + 10) * frac;
            pdc_logg_cond(pdc, 3, trc_image, "\t\t\tresolution=%g,%g\n", res->dpi_x, res->dpi_y);
        } else if (b.id >= 2000 && b.id <= 2998) {
            res->has_saved_paths = 1;
            pdc_logg_cond(pdc, 3, trc_image, "\t\t\tis saved path\n");
        } else if (b.id == 2999 && b.size >= 1 && b.data[0] < b.size) {
            pascal_name(b.data, res->pathname);
            pdc_logg_cond(pdc, 3, trc_image, "\t\t\tname of clipping path[%d]=%s\n", b.data[0],
                          res->pathname);
        }
    }

    // A name given as option overrides the resource's and is cut to 255 bytes.
    if (clippingpathname && *clippingpathname) {
        std::strncpy(res->pathname, clippingpathname, sizeof res->pathname - 1);
        res->pathname[sizeof res->pathname - 1] = 0;
    }
    // Without honorclippingpath, saved paths and a name, only the resolution and flags are
    // returned.
    if (!honorclippingpath || !res->has_saved_paths || !res->pathname[0])
        return 0;

    // A byte that tomac maps to 0 ends the name for strcmp, so the comparison stops there.
    char macname[256];
    std::strcpy(macname, res->pathname);
    if (tomac)
        for (char *s = macname; *s; ++s)
            *s = static_cast<char>(tomac[static_cast<unsigned char>(*s)]);

    // The first pass compares names as given, the second the mapped name. The first matching path
    // block in file order wins.
    for (int pass = 0; pass < (tomac ? 2 : 1); ++pass) {
        const char *want = pass == 0 ? res->pathname : macname;
        at = 0;
        while (next_block(pdc, buf, len, &at, &b)) {
            if (b.id < 2000 || b.id > 2998)
                continue;
            char name[256];
            pascal_name(b.name, name);
            if (std::strcmp(name, want) != 0)
                continue;
            // An empty block still gets a 1-byte allocation; the caller releases clippath.
            res->clippath = static_cast<unsigned char *>(
                pdc_alloc(pdc, b.size > 0 ? b.size : 1, "pdf_process_JPEG_data"));
            std::memcpy(res->clippath, b.data, static_cast<size_t>(b.size));
            res->clippath_len = b.size;
            pdc_logg_cond(pdc, 1, trc_image, "\tClipping path '%s' will be applied\n",
                          res->pathname);
            return 0;
        }
    }
    return PDF_E_IMAGE_CLIPPATH;
}
