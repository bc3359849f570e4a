// The marker walk of the JPEG reader over the file's bytes in memory: type
// detection, the segment list for copying, and what the header tells (size,
// precision, components, resolution, ICC profile, Photoshop resources).
// Failures come back as a message number and one parameter; the caller adds
// the file name and sets the message.
#ifndef P_JPEG_MARKERS_H
#define P_JPEG_MARKERS_H

#include "pc_core.h"

#include <cstddef>

// Longest range of one segment pair: the copying buffer's size.
#define PDF_JPEG_MAX_PAIR 65535L
// Pairs added to the segment list at a time.
#define PDF_JPEG_SEGMENT_CHUNK 64
// Other data allowed before the start-of-image marker, and bytes examined.
#define PDF_JPEG_MAX_GARBAGE 768L
#define PDF_JPEG_DETECT_LIMIT 1024L

// A byte range of the data to copy, position relative to the start-of-image.
struct pdf_jpeg_segment {
    long pos;
    long len;
};

// Where one APP2 ICC chunk body lies in the data.
struct pdf_jpeg_icc_chunk {
    long pos;
    long len;
};

struct pdf_jpeg_walk_options {
    int jpegoptimize; // drop APPn and COM segments from the copy
    int collect_icc;  // honoriccprofile and no ICCBased colour space yet
    int transcode;    // transcoding already decided (passthrough off)
};

// Outcome of the walk. Buffers are owned and freed by pdf_jpeg_walk_free.
struct pdf_jpeg_walk_result {
    long start; // offset of the start-of-image marker in the data
    int bpc;
    double width, height;
    int components;
    double dpi_x, dpi_y; // >0 dpi, <0 aspect ratio only, 0 none
    int jfif_unit;       // -1 without JFIF
    int transcode;       // options' value, or set because a scan lacks components
    int saw_adobe;
    int adobe_transform; // -1 without an Adobe segment
    long exif_pos;       // body of the first Exif APP1 segment, relative to start
    long exif_len;       // 0 without one

    pdf_jpeg_segment *segments;
    int segment_count;
    int segment_capacity;

    // ICC chunks indexed by sequence number 1..255; icc_total from the first
    // chunk, icc_broken when numbers repeat, run out of range or disagree.
    pdf_jpeg_icc_chunk icc[256];
    int icc_segments;
    int icc_total;
    int icc_broken;

    unsigned char *photoshop; // concatenated APP13 bodies, in file order
    long photoshop_len;
    long photoshop_cap;
    int photoshop_segments;

    long long blocks; // 8x8 blocks of all components of the frame
    long scan_bytes;  // data from the end of the headers to the end of the file

    int fail_param; // the number of PDF_E_IMAGE_BPC / PDF_E_JPEG_COMPRESSION
};

// A JPEG starts within the first 768 bytes (after start, when start > 0).
// On success *soi is the offset of the start-of-image marker.
bool pdf_jpeg_detect(const unsigned char *data, size_t size, size_t start, size_t *soi);

// Walks the markers. Returns 0, or PDF_E_IMAGE_CORRUPT (corrupt, or a frame with more
// blocks than its scan data has bits), PDF_E_IMAGE_BPC (bpc in fail_param), PDF_E_JPEG_COMPRESSION
// (marker code in fail_param). Raises only when memory runs out; the
// result's buffers must be freed by the caller in any case.
int pdf_jpeg_walk(pdc_core *pdc, const unsigned char *data, size_t size,
                  const pdf_jpeg_walk_options *opts, pdf_jpeg_walk_result *res);

// Appends the range, split into pairs of at most PDF_JPEG_MAX_PAIR bytes.
void pdf_register_JPEG_segment(pdc_core *pdc, pdf_jpeg_walk_result *res, long pos, long len);

// The ICC profile bytes in sequence order, allocated by the core; null when
// no chunk was seen or the sequence is incomplete or inconsistent.
unsigned char *pdf_jpeg_assemble_icc(pdc_core *pdc, const unsigned char *data,
                                     const pdf_jpeg_walk_result *res, long *len);

void pdf_jpeg_walk_free(pdc_core *pdc, pdf_jpeg_walk_result *res);

// ---- Photoshop image resources (8BIM blocks) ----

struct pdf_photoshop_result {
    int has_resolution;
    double dpi_x, dpi_y;     // from resource 1005
    int has_saved_paths;     // resources 2000..2998
    char pathname[256];      // from resource 2999, or the option
    unsigned char *clippath; // copy of the matched path resource, core memory
    long clippath_len;
};

// Evaluates the resources: resolution, saved paths and the clipping path.
// With honorclippingpath and a path name (given, else from resource 2999)
// the named path is searched, as given and then with every byte mapped by
// tomac (WinAnsi to Mac Roman, 0 where there is no equivalent; null: no
// second comparison). Returns PDF_E_IMAGE_CLIPPATH when it is missing, else 0.
int pdf_jpeg_eval_photoshop(pdc_core *pdc, const unsigned char *buf, long len,
                            int honorclippingpath, const char *clippingpathname,
                            const unsigned char *tomac, pdf_photoshop_result *res);

#endif
