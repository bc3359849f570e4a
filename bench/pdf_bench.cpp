// Where the time of a conversion goes, one way per process so that each peak
// memory figure is its own:
//   copy   read each file and write it to a scratch file (the I/O floor)
//   floor  a bare libjpeg loop: read the coefficients, write them to memory
//          (the floor of lossless transcoding)
//   pdf    the library writing one PDF with one A4 page per image
// Prints: mode, files, megapixels, seconds, megapixels per second, peak RSS in KB.
//   pdf_bench MODE OUTDIR FILE...
#include "veldan.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <jpeglib.h>
#include <string>
#include <sys/resource.h>
#include <vector>

namespace {

// Reads in 64 KiB chunks until fread returns 0; a file that cannot be opened gives an empty vector
// rather than an error.
std::vector<unsigned char> read_file(const char *name) {
    std::vector<unsigned char> data;
    if (FILE *f = std::fopen(name, "rb")) {
        unsigned char buf[1 << 16];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
            data.insert(data.end(), buf, buf + n);
        std::fclose(f);
    }
    return data;
}

// Destination that grows a vector; the benchmark's own, so the floor owes
// nothing to the library.
struct vec_dest {
    // pub must stay the first member: libjpeg holds c->dest, which points at pub, and the
    // callbacks cast it back to the whole vec_dest.
    jpeg_destination_mgr pub;
    std::vector<unsigned char> *out;
    unsigned char buf[4096];
};

void dest_init(j_compress_ptr c) {
    auto *d = reinterpret_cast<vec_dest *>(c->dest);
    d->pub.next_output_byte = d->buf;
    d->pub.free_in_buffer = sizeof d->buf;
}
// libjpeg calls this only when the buffer is full, so all 4096 bytes are appended whatever
// free_in_buffer says. Returning TRUE tells libjpeg not to suspend.
boolean dest_empty(j_compress_ptr c) {
    auto *d = reinterpret_cast<vec_dest *>(c->dest);
    d->out->insert(d->out->end(), d->buf, d->buf + sizeof d->buf);
    d->pub.next_output_byte = d->buf;
    d->pub.free_in_buffer = sizeof d->buf;
    return TRUE;
}
// Appends only the used part of the buffer. For example, 1000 bytes still free means 4096 - 1000 =
// 3096 bytes are appended.
void dest_term(j_compress_ptr c) {
    auto *d = reinterpret_cast<vec_dest *>(c->dest);
    d->out->insert(d->out->end(), d->buf, d->buf + (sizeof d->buf - d->pub.free_in_buffer));
}

void src_noop(j_decompress_ptr) {}
// The whole file is already in the buffer, so this runs only when the data has run out. Feeding an
// end-of-image marker lets the decoder finish instead of waiting for more input. The array is
// static so the pointer stays valid after return.
boolean src_fill(j_decompress_ptr c) {
    static const unsigned char eoi[2] = {0xFF, 0xD9};
    c->src->next_input_byte = eoi;
    c->src->bytes_in_buffer = 2;
    return TRUE;
}
// Clamps the skip to what is left. With n = 100 and 40 bytes left, k = 40, and the next read goes
// to src_fill.
void src_skip(j_decompress_ptr c, long n) {
    if (n <= 0)
        return;
    const size_t k = static_cast<size_t>(n) < c->src->bytes_in_buffer ? static_cast<size_t>(n)
                                                                      : c->src->bytes_in_buffer;
    c->src->next_input_byte += k;
    c->src->bytes_in_buffer -= k;
}

// Reads the whole file from memory.
void memory_source(jpeg_decompress_struct &src, jpeg_source_mgr &sm,
                   const std::vector<unsigned char> &in) {
    // src keeps a pointer to sm, and sm points into in, so both must outlive every use of src.
    sm.init_source = src_noop;
    sm.fill_input_buffer = src_fill;
    sm.skip_input_data = src_skip;
    sm.resync_to_restart = jpeg_resync_to_restart;
    sm.term_source = src_noop;
    sm.next_input_byte = in.data();
    sm.bytes_in_buffer = in.size();
    src.src = &sm;
}

// Lossless transcoding of one file into memory; returns its pixel count.
double transcode_floor(const std::vector<unsigned char> &in, std::vector<unsigned char> &out) {
    jpeg_decompress_struct src{};
    jpeg_compress_struct dst{};
    // With jpeg_std_error's default handler, a corrupt file ends the process rather than returning
    // here.
    jpeg_error_mgr jerr_src{}, jerr_dst{};
    src.err = jpeg_std_error(&jerr_src);
    dst.err = jpeg_std_error(&jerr_dst);
    jpeg_create_decompress(&src);
    jpeg_create_compress(&dst);

    jpeg_source_mgr sm{};
    memory_source(src, sm, in);

    vec_dest vd{};
    vd.pub.init_destination = dest_init;
    vd.pub.empty_output_buffer = dest_empty;
    vd.pub.term_destination = dest_term;
    vd.out = &out;
    dst.dest = &vd.pub;

    // The order is fixed: header, then coefficients, then copying the critical parameters into
    // dst, and only then writing.
    jpeg_read_header(&src, TRUE);
    jvirt_barray_ptr *coef = jpeg_read_coefficients(&src);
    jpeg_copy_critical_parameters(&src, &dst);
    jpeg_write_coefficients(&dst, coef);
    jpeg_finish_compress(&dst);
    // Width times height is computed in double, so large dimensions cannot overflow. For example,
    // 6000 × 4000 gives 24e6 pixels.
    const double pixels = static_cast<double>(src.image_width) * src.image_height;
    // The coefficient arrays belong to src and are read during jpeg_finish_compress. The
    // decompressor is therefore finished only after the compressor.
    jpeg_finish_decompress(&src);
    jpeg_destroy_compress(&dst);
    jpeg_destroy_decompress(&src);
    return pixels;
}

// Parses only the header, with no decoding. The copy and pdf modes use it to count megapixels.
double pixels_of(const std::vector<unsigned char> &in) {
    jpeg_decompress_struct src{};
    jpeg_error_mgr jerr{};
    src.err = jpeg_std_error(&jerr);
    jpeg_create_decompress(&src);
    jpeg_source_mgr sm{};
    memory_source(src, sm, in);
    jpeg_read_header(&src, TRUE);
    const double pixels = static_cast<double>(src.image_width) * src.image_height;
    jpeg_destroy_decompress(&src);
    return pixels;
}

// ru_maxrss is the peak resident size of this process so far, in kilobytes on Linux.
long peak_rss_kb() {
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return ru.ru_maxrss;
}

} // namespace

int main(int argc, char **argv) {
    // A mode, an output directory and at least one file are needed; otherwise the exit status is
    // 2.
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s copy|floor|pdf OUTDIR FILE...\n", argv[0]);
        return 2;
    }
    const std::string mode = argv[1], outdir = argv[2];
    double megapixels = 0;
    using clk = std::chrono::steady_clock;
    const auto t0 = clk::now();

    if (mode == "copy" || mode == "floor") {
        // The same scratch path is overwritten for each file, so only one scratch file ever
        // exists.
        const std::string scratch = outdir + "/scratch.bin";
        for (int i = 3; i < argc; ++i) {
            const std::vector<unsigned char> in = read_file(argv[i]);
            if (mode == "copy") {
                // Copy mode parses the header inside the timed region as well.
                megapixels += pixels_of(in) / 1e6;
                FILE *f = std::fopen(scratch.c_str(), "wb");
                if (!f)
                    return 1;
                std::fwrite(in.data(), 1, in.size(), f);
                std::fclose(f);
            } else {
                std::vector<unsigned char> out;
                // A lossless transcode comes out near the input's size, so reserving that much
                // avoids most regrowth.
                out.reserve(in.size());
                megapixels += transcode_floor(in, out) / 1e6;
            }
        }
    } else if (mode == "pdf") {
        // The library reads the files itself. Counting megapixels before t1 keeps this reading and
        // parsing out of the timed PDF work.
        for (int i = 3; i < argc; ++i)
            megapixels += pixels_of(read_file(argv[i])) / 1e6; // not timed below
        const auto t1 = clk::now();
        const std::string pdfname = outdir + "/bench.pdf";
        PDF *p = PDF_new();
        bool opened = false;
        PDF_TRY(p) {
            PDF_set_parameter(p, "compatibility", "1.5");
            // PDF_open_file returns -1 on failure, and then the loop condition stops before any
            // image.
            opened = PDF_open_file(p, pdfname.c_str()) != -1;
            for (int i = 3; opened && i < argc; ++i) {
                const int im = PDF_load_image(p, "jpeg", argv[i], 0, "");
                if (im == -1) {
                    std::fprintf(stderr, "%s: %s\n", argv[i], PDF_get_errmsg(p));
                    continue;
                }
                // 595 × 842 points is A4. The fit options size the box to the whole page, centre
                // the image and scale it to fit inside while keeping its proportions.
                PDF_begin_page(p, 595, 842);
                PDF_fit_image(p, im, 0, 0, "boxsize {595 842} position {50 50} fitmethod meet");
                PDF_close_image(p, im);
                PDF_end_page(p);
            }
            if (opened)
                PDF_close(p);
        }
        PDF_CATCH(p) {
            std::fprintf(stderr, "error %d: %s\n", PDF_get_errnum(p), PDF_get_errmsg(p));
            PDF_delete(p);
            return 1;
        }
        PDF_delete(p);
        // A failed open exits with 1 and prints no result line.
        if (!opened)
            return 1;
        const double secs = std::chrono::duration<double>(clk::now() - t1).count();
        std::printf("%s %d %.1f %.3f %.2f %ld\n", mode.c_str(), argc - 3, megapixels, secs,
                    megapixels / secs, peak_rss_kb());
        return 0;
    } else {
        return 2;
    }
    // Copy and floor modes are timed from t0, so the time includes reading each file.
    const double secs = std::chrono::duration<double>(clk::now() - t0).count();
    std::printf("%s %d %.1f %.3f %.2f %ld\n", mode.c_str(), argc - 3, megapixels, secs,
                megapixels / secs, peak_rss_kb());
    return 0;
}
