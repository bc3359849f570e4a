// libjpeg is a C library: its errors come back by longjmp to the one function
// that holds the setjmp (run_libjpeg), whose locals are all trivially
// destructible, and no C++ exception ever passes through libjpeg's frames.
// Callbacks that must call library code that may raise protect it themselves.
#include "p_jpeg_transcode.h"

#include "p_messages.h"

#include "pc_logg.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include <jerror.h>
#include <jpeglib.h>

namespace {

struct tc_state;

struct tc_error {
    jpeg_error_mgr pub; // first: libjpeg sees only this
    tc_state *st;
};

struct tc_dest {
    jpeg_destination_mgr pub;
    tc_state *st;
};

struct tc_progress {
    jpeg_progress_mgr pub;
    tc_state *st;
};

enum tc_failure {
    tc_ok = 0,
    tc_src_exit,
    tc_dst_exit,
    tc_sink,
    tc_scans,
    tc_visits,
    tc_header,
    tc_frame,
    tc_coefs
};

struct tc_state {
    pdc_core *pdc;
    const pdf_jpeg_transcode_args *args;
    jpeg_decompress_struct src;
    jpeg_compress_struct dst;
    tc_error src_err, dst_err;
    jpeg_source_mgr srcmgr;
    tc_dest destmgr;
    tc_progress progress;
    jmp_buf jb;
    int exposed; // the source handed out the data
    int scan;    // the last scan counted
    long long visits;
    tc_failure failure;
    long bytes;
    char msg[JMSG_LENGTH_MAX];
    JOCTET outbuf[PDF_JPEG_DEST_BUFSIZE];
};
// longjmp skips destructors: everything the jump crosses must have none.
static_assert(std::is_trivially_destructible_v<tc_state>);

// Writes a trace line from inside libjpeg. Logging may raise (a log file that
// cannot be reopened); such an error is dropped here, since it must not cross
// libjpeg's frames and a trace line is not worth failing the image for.
void log_from_libjpeg(pdc_core *pdc, const char *fmt, const char *text) {
    if (!pdc || !pdc_logg_is_enabled(pdc, 1, trc_image))
        return;
    PDC_TRY(pdc) {
        pdc_logg(pdc, fmt, text);
    }
    PDC_CATCH(pdc) {}
}

[[noreturn]] void tc_error_exit(j_common_ptr cinfo) {
    auto *err = reinterpret_cast<tc_error *>(cinfo->err);
    tc_state *st = err->st;
    (*cinfo->err->format_message)(cinfo, st->msg);
    if (st->failure == tc_ok)
        st->failure = cinfo->is_decompressor ? tc_src_exit : tc_dst_exit;
    std::longjmp(st->jb, 1);
}

void tc_output_message(j_common_ptr cinfo) {
    auto *err = reinterpret_cast<tc_error *>(cinfo->err);
    char buf[JMSG_LENGTH_MAX];
    (*cinfo->err->format_message)(cinfo, buf);
    log_from_libjpeg(err->st->pdc,
                     cinfo->is_decompressor ? "\tlibjpeg src: %s\n" : "\tlibjpeg dst: %s\n", buf);
}

// Each scan of a progressive file passes over all blocks of its components,
// with data or without: the scans are counted, and so are the blocks they
// visit, against what the input can carry.
void tc_progress_monitor(j_common_ptr cinfo) {
    if (!cinfo->is_decompressor)
        return;
    auto *pm = reinterpret_cast<tc_progress *>(cinfo->progress);
    tc_state *st = pm->st;
    auto *d = reinterpret_cast<j_decompress_ptr>(cinfo);
    if (d->input_scan_number == st->scan)
        return;
    st->scan = d->input_scan_number;
    const int limit = st->args->max_scans > 0 ? st->args->max_scans : PDF_JPEG_MAX_SCANS;
    if (st->scan > limit) {
        st->failure = tc_scans;
        std::snprintf(st->msg, sizeof st->msg, "More than %d scans", limit);
        std::longjmp(st->jb, 1);
    }
    for (int i = 0; i < d->comps_in_scan; ++i)
        st->visits += static_cast<long long>(d->cur_comp_info[i]->width_in_blocks) *
                      d->cur_comp_info[i]->height_in_blocks;
    if (st->visits > PDF_JPEG_VISITS_PER_BYTE * static_cast<long long>(st->args->size)) {
        st->failure = tc_visits;
        std::snprintf(st->msg, sizeof st->msg, "Scans too many for %lu bytes of data",
                      static_cast<unsigned long>(st->args->size));
        std::longjmp(st->jb, 1);
    }
}

void src_init(j_decompress_ptr) {}

// The whole JPEG is in memory: the first fill hands it out at once; any later
// fill means the data ended early, which libjpeg treats as a warning.
boolean src_fill(j_decompress_ptr cinfo) {
    static const JOCTET eoi[2] = {0xFF, JPEG_EOI};
    auto *st = static_cast<tc_state *>(cinfo->client_data);
    if (!st->exposed && st->args->size > 0) {
        st->exposed = 1;
        cinfo->src->next_input_byte = st->args->data;
        cinfo->src->bytes_in_buffer = st->args->size;
        return TRUE;
    }
    st->exposed = 1;
    WARNMS(cinfo, JWRN_JPEG_EOF);
    cinfo->src->next_input_byte = eoi;
    cinfo->src->bytes_in_buffer = 2;
    return TRUE;
}

void src_skip(j_decompress_ptr cinfo, long num) {
    if (num <= 0)
        return;
    jpeg_source_mgr *s = cinfo->src;
    if (s->bytes_in_buffer == 0 && !static_cast<tc_state *>(cinfo->client_data)->exposed)
        (void)src_fill(cinfo);
    if (static_cast<size_t>(num) >= s->bytes_in_buffer) {
        s->next_input_byte += s->bytes_in_buffer;
        s->bytes_in_buffer = 0;
        return;
    }
    s->next_input_byte += num;
    s->bytes_in_buffer -= static_cast<size_t>(num);
}

void src_term(j_decompress_ptr) {}

void dest_init(j_compress_ptr cinfo) {
    auto *d = reinterpret_cast<tc_dest *>(cinfo->dest);
    d->pub.next_output_byte = d->st->outbuf;
    d->pub.free_in_buffer = PDF_JPEG_DEST_BUFSIZE;
}

void dest_hand_over(j_compress_ptr cinfo, size_t n) {
    tc_state *st = reinterpret_cast<tc_dest *>(cinfo->dest)->st;
    if (n == 0)
        return;
    if (!st->args->sink(st->pdc, st->args->opaque, st->outbuf, n)) {
        st->failure = tc_sink;
        ERREXIT(cinfo, JERR_FILE_WRITE);
    }
    st->bytes += static_cast<long>(n);
}

boolean dest_empty(j_compress_ptr cinfo) {
    dest_hand_over(cinfo, PDF_JPEG_DEST_BUFSIZE);
    dest_init(cinfo);
    return TRUE;
}

void dest_term(j_compress_ptr cinfo) {
    dest_hand_over(cinfo, PDF_JPEG_DEST_BUFSIZE - cinfo->dest->free_in_buffer);
}

void setup_error(tc_state *st, tc_error *err, bool verbose) {
    jpeg_std_error(&err->pub);
    err->pub.error_exit = tc_error_exit;
    err->pub.output_message = tc_output_message;
    if (verbose)
        err->pub.trace_level = 1;
    err->st = st;
}

// Returns with st->failure set when libjpeg gave up; nothing here may need a
// destructor (see above).
void run_libjpeg(tc_state *st) {
    if (setjmp(st->jb))
        return;

    jpeg_create_decompress(&st->src);
    st->src.client_data = st;
    st->src.mem->max_memory_to_use =
        st->args->max_memory > 0 ? st->args->max_memory : PDF_JPEG_MAX_MEMORY;
    st->src.progress = &st->progress.pub;
    st->src.src = &st->srcmgr;
    jpeg_create_compress(&st->dst);
    st->dst.client_data = st;

    if (jpeg_read_header(&st->src, TRUE) != JPEG_HEADER_OK) {
        st->failure = tc_header;
        return;
    }
    // the source now stands at the first scan's data
    long long blocks = 0;
    for (int i = 0; i < st->src.num_components; ++i)
        blocks += static_cast<long long>(st->src.comp_info[i].width_in_blocks) *
                  st->src.comp_info[i].height_in_blocks;
    if (!pdf_jpeg_data_covers(blocks, static_cast<long long>(st->srcmgr.bytes_in_buffer))) {
        st->failure = tc_frame;
        return;
    }
    jvirt_barray_ptr *coefs = jpeg_read_coefficients(&st->src);
    if (!coefs) {
        st->failure = tc_coefs;
        return;
    }
    // The compressor keeps libjpeg's standard Huffman tables: optimised ones
    // cost much more time for a few percent of size.
    jpeg_copy_critical_parameters(&st->src, &st->dst);
    st->dst.dest = &st->destmgr.pub;
    jpeg_write_coefficients(&st->dst, coefs);
    jpeg_finish_compress(&st->dst);
    jpeg_finish_decompress(&st->src);
}

// Makes sure the recovery stack has a free slot above the current top, so that
// a callback's own protected region never has to grow it (growing may raise).
void reserve_recovery_slot(pdc_core *pdc) {
    PDC_TRY(pdc) {}
    PDC_CATCH(pdc) {}
}

// Sets up the zeroed state and runs libjpeg; pdc may be null (no trace).
void prepare_and_run(tc_state *st, pdc_core *pdc, const pdf_jpeg_transcode_args *args,
                     bool verbose) {
    st->pdc = pdc;
    st->args = args;
    setup_error(st, &st->src_err, verbose);
    setup_error(st, &st->dst_err, verbose);
    st->src.err = &st->src_err.pub;
    st->dst.err = &st->dst_err.pub;
    st->srcmgr.init_source = src_init;
    st->srcmgr.fill_input_buffer = src_fill;
    st->srcmgr.skip_input_data = src_skip;
    st->srcmgr.resync_to_restart = jpeg_resync_to_restart;
    st->srcmgr.term_source = src_term;
    st->destmgr.pub.init_destination = dest_init;
    st->destmgr.pub.empty_output_buffer = dest_empty;
    st->destmgr.pub.term_destination = dest_term;
    st->destmgr.st = st;
    st->progress.pub.progress_monitor = tc_progress_monitor;
    st->progress.st = st;

    run_libjpeg(st);
}

} // namespace

bool pdf_jpeg_transcode_detached(const pdf_jpeg_transcode_args *args,
                                 pdf_jpeg_transcode_stats *stats) {
    auto *st = static_cast<tc_state *>(std::calloc(1, sizeof(tc_state)));
    if (!st)
        return false;
    prepare_and_run(st, nullptr, args, false);
    const bool ok = st->failure == tc_ok && st->src_err.pub.num_warnings == 0 &&
                    st->dst_err.pub.num_warnings == 0;
    if (stats)
        *stats = {st->src_err.pub.num_warnings, st->dst_err.pub.num_warnings, st->bytes};
    jpeg_destroy_compress(&st->dst);
    jpeg_destroy_decompress(&st->src);
    std::free(st);
    return ok;
}

int pdf_jpeg_transcode(pdc_core *pdc, const pdf_jpeg_transcode_args *args,
                       pdf_jpeg_transcode_stats *stats) {
    const bool verbose = pdc_logg_is_enabled(pdc, 5, trc_image);
    reserve_recovery_slot(pdc);

    // Too large for the stack of every platform; zeroed, so that destroying
    // an object libjpeg never created is harmless.
    auto *st = static_cast<tc_state *>(
        pdc_alloc_zeroed(pdc, static_cast<long>(sizeof(tc_state)), "pdf_jpeg_transcode"));
    prepare_and_run(st, pdc, args, verbose);

    const tc_failure failure = st->failure;
    const long src_warnings = st->src_err.pub.num_warnings;
    const long dst_warnings = st->dst_err.pub.num_warnings;
    char dstmsg[JMSG_LENGTH_MAX] = "";
    if (dst_warnings > 0)
        (*st->dst_err.pub.format_message)(reinterpret_cast<j_common_ptr>(&st->dst), dstmsg);
    char msg[JMSG_LENGTH_MAX];
    std::memcpy(msg, st->msg, sizeof msg);
    if (stats)
        *stats = {src_warnings, dst_warnings, st->bytes};

    jpeg_destroy_compress(&st->dst);
    jpeg_destroy_decompress(&st->src);
    pdc_release(pdc, st);

    const char *name = args->filename ? args->filename : "";
    if (failure == tc_src_exit || failure == tc_scans || failure == tc_visits)
        pdc_logg_cond(pdc, 1, trc_image, "\tlibjpeg (src) called error_exit routine\n");
    else if (failure == tc_dst_exit || failure == tc_sink)
        pdc_logg_cond(pdc, 1, trc_image, "\tlibjpeg (dst) called error_exit routine\n");
    if (src_warnings > 0)
        pdc_logg_cond(pdc, 1, trc_image, "\tlibjpeg total: %ld corrupt data warning(s)\n",
                      src_warnings);

    switch (failure) {
    case tc_ok:
        break;
    case tc_sink:
        // The sink's own error (an output failure) belongs to the document.
        pdc_reraise(pdc);
        return PDF_E_JPEG_TRANSCODE;
    case tc_header:
        pdc_logg_cond(pdc, 1, trc_image, "\tlibjpeg couldn't read header\n");
        pdc_set_message(pdc, PDF_E_IMAGE_CORRUPT, "JPEG", name);
        return PDF_E_IMAGE_CORRUPT;
    case tc_frame:
        pdc_logg_cond(pdc, 1, trc_image, "\tlibjpeg frame larger than its data\n");
        pdc_set_message(pdc, PDF_E_IMAGE_CORRUPT, "JPEG", name);
        return PDF_E_IMAGE_CORRUPT;
    case tc_coefs:
        pdc_logg_cond(pdc, 1, trc_image, "\tlibjpeg couldn't read coefficients\n");
        pdc_set_message(pdc, PDF_E_IMAGE_CORRUPT, "JPEG", name);
        return PDF_E_IMAGE_CORRUPT;
    case tc_src_exit:
    case tc_dst_exit:
    case tc_scans:
    case tc_visits:
        pdc_set_message(pdc, PDF_E_JPEG_TRANSCODE, name, msg);
        return PDF_E_JPEG_TRANSCODE;
    }

    if (dst_warnings > 0) {
        pdc_logg_cond(pdc, 1, trc_image, "\tlibjpeg: %ld warning(s) for output\n", dst_warnings);
        pdc_set_message(pdc, PDF_E_JPEG_TRANSCODE, name, dstmsg);
        return PDF_E_JPEG_TRANSCODE;
    }
    return 0;
}
