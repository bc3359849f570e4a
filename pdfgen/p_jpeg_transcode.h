// Lossless JPEG transcoding through libjpeg: the DCT coefficients of the
// data in memory are read and written again as a new baseline JPEG stream,
// handed to a sink in pieces of at most 4096 bytes. No pixel is decoded.
#ifndef P_JPEG_TRANSCODE_H
#define P_JPEG_TRANSCODE_H

#include "pc_core.h"

#include <cstddef>

// Size of the destination buffer: each full buffer goes to the sink.
#define PDF_JPEG_DEST_BUFSIZE 4096
// Coefficient memory libjpeg may take (bytes); a header claiming more is refused
// before anything is allocated. A 100-megapixel photo with full-resolution
// colour needs 600 MB.
#define PDF_JPEG_MAX_MEMORY (1536L * 1024 * 1024)
// Scans a source may have; progressive files need about a dozen.
#define PDF_JPEG_MAX_SCANS 1000
// Blocks all scans together may visit per byte of input. Every scan walks all
// blocks of its components, even one without data; a flat progressive image,
// the cheapest real case, needs some 25.
#define PDF_JPEG_VISITS_PER_BYTE 256

// Every block of every component carries at least one Huffman code of one
// bit or more (its DC difference): a frame with more blocks than its scan
// data has bits cannot be a real image, however well it compresses.
inline bool pdf_jpeg_data_covers(long long blocks, long long data_bytes) {
    return blocks <= 8 * data_bytes;
}

// Receives the transcoded bytes. Called from inside libjpeg, so it must not
// raise: it returns false on failure and keeps the core's error set (wrapping
// raising code in PDC_TRY/PDC_CATCH); the transcoder then re-raises it after
// libjpeg's objects are gone.
typedef bool (*pdf_jpeg_sink_fp)(pdc_core *pdc, void *opaque, const unsigned char *data,
                                 size_t len);

struct pdf_jpeg_transcode_args {
    const unsigned char *data; // the JPEG, starting at its start-of-image marker
    size_t size;
    pdf_jpeg_sink_fp sink;
    void *opaque;
    const char *filename; // for messages
    long max_memory;      // 0: PDF_JPEG_MAX_MEMORY
    int max_scans;        // 0: PDF_JPEG_MAX_SCANS
};

struct pdf_jpeg_transcode_stats {
    long src_warnings; // corrupt-data warnings of the decompressor (logged only)
    long dst_warnings; // warnings of the compressor (make the result corrupt)
    long bytes;        // bytes handed to the sink
};

// Returns 0 on success. A damaged or unsupported stream gives PDF_E_IMAGE_CORRUPT or
// PDF_E_JPEG_TRANSCODE with the message set (not raised): the caller marks the image corrupt. A
// frame its data cannot cover is PDF_E_IMAGE_CORRUPT, before any coefficient is allocated; scans
// that visit more blocks than the input size allows are PDF_E_JPEG_TRANSCODE. A failing sink's
// error is re-raised. stats may be null.
int pdf_jpeg_transcode(pdc_core *pdc, const pdf_jpeg_transcode_args *args,
                       pdf_jpeg_transcode_stats *stats);

// The same transcoding for threads that own no core: no trace, no message, no
// raise, memory from the C heap; the sink gets a null core. True only for a
// clean run (no failure and no warning), the one case in which it gives what
// pdf_jpeg_transcode gives without a word in the trace.
bool pdf_jpeg_transcode_detached(const pdf_jpeg_transcode_args *args,
                                 pdf_jpeg_transcode_stats *stats);

#endif
