// How much lossless transcoding costs compared with copying the file.
//
// For every JPEG given: (a) a plain copy (read the file, write it to a
// scratch file), (b) the transcoding floor (read the file, transcode it with
// pdf_jpeg_transcode into a memory sink). Each is repeated and the best time
// kept. Prints one line per file and the totals.
//
// Usage: transcode_bench [-r REPEAT] FILE...
#include "p_jpeg_transcode.h"
#include "pc_core.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using clk = std::chrono::steady_clock;

std::vector<unsigned char> read_file(const char *name) {
    std::vector<unsigned char> data;
    if (FILE *f = std::fopen(name, "rb")) {
        unsigned char buf[65536];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
            data.insert(data.end(), buf, buf + n);
        std::fclose(f);
    }
    return data;
}

// Appends each chunk the transcoder hands over and returns true so that it keeps going.
bool to_memory(pdc_core *, void *opaque, const unsigned char *data, size_t len) {
    auto *out = static_cast<std::vector<unsigned char> *>(opaque);
    out->insert(out->end(), data, data + len);
    return true;
}

// Prints the message and ends the process with status 1, so no library error returns into main.
void on_error(void *, int, const char *msg) {
    std::fprintf(stderr, "library error: %s\n", msg);
    std::exit(1);
}

// The allocation callbacks pass straight to malloc, realloc and free and ignore the opaque pointer
// and the tag.
void *alloc_cb(void *, size_t size, const char *) {
    return std::malloc(size);
}
void *realloc_cb(void *, void *mem, size_t size, const char *) {
    return std::realloc(mem, size);
}
void free_cb(void *, void *mem) {
    std::free(mem);
}

double seconds(clk::duration d) {
    return std::chrono::duration<double>(d).count();
}

} // namespace

int main(int argc, char **argv) {
    int repeat = 3;
    int first = 1;
    // argc > 2 ensures argv[2] exists. "-r" is recognised only as the first argument.
    if (argc > 2 && std::strcmp(argv[1], "-r") == 0) {
        repeat = std::atoi(argv[2]);
        first = 3;
    }
    // atoi gives 0 for text that is not a number, so a bad repeat count falls through to the usage
    // message.
    if (first >= argc || repeat < 1) {
        std::fprintf(stderr, "usage: %s [-r REPEAT] FILE...\n", argv[0]);
        return 2;
    }
    pdc_core *pdc =
        pdc_new_core(on_error, alloc_cb, realloc_cb, free_cb, nullptr, "VELDAN", "4.0    ");
    // The scratch file goes in TMPDIR if that is set, otherwise in /tmp.
    const std::string scratch =
        std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") +
        "/transcode_bench.tmp";

    double total_copy = 0, total_tc = 0, total_in = 0, total_out = 0;
    std::printf("%-40s %10s %10s %10s %9s %7s\n", "file", "bytes", "copy ms", "transc ms", "out/in",
                "ratio");
    for (int i = first; i < argc; ++i) {
        // Starting at 1e30 lets the first run always become the best time.
        double best_copy = 1e30, best_tc = 1e30;
        size_t in_size = 0, out_size = 0;
        // Each repeat reads the file afresh for both measurements, so both times include the same
        // read.
        for (int r = 0; r < repeat; ++r) {
            auto t0 = clk::now();
            std::vector<unsigned char> data = read_file(argv[i]);
            if (FILE *f = std::fopen(scratch.c_str(), "wb")) {
                std::fwrite(data.data(), 1, data.size(), f);
                std::fclose(f);
            }
            best_copy = std::min(best_copy, seconds(clk::now() - t0));

            t0 = clk::now();
            data = read_file(argv[i]);
            std::vector<unsigned char> out;
            out.reserve(data.size());
            // Each chunk of output goes to to_memory with &out as its opaque pointer.
            const pdf_jpeg_transcode_args a{data.data(), data.size(), to_memory, &out,
                                            argv[i],     0,           0};
            const int rc = pdf_jpeg_transcode(pdc, &a, nullptr);
            best_tc = std::min(best_tc, seconds(clk::now() - t0));
            // break leaves in_size and out_size from the last successful run, or 0 if none
            // succeeded.
            if (rc != 0) {
                std::fprintf(stderr, "%s: %s\n", argv[i], pdc_last_errmsg(pdc));
                break;
            }
            in_size = data.size();
            out_size = out.size();
        }
        total_copy += best_copy;
        total_tc += best_tc;
        total_in += static_cast<double>(in_size);
        total_out += static_cast<double>(out_size);
        // out/in is the size ratio and ratio is transcode time over copy time. For example, copy
        // at 2 ms and transcode at 10 ms gives 5.0. Both are guarded against division by zero.
        std::printf("%-40s %10zu %10.2f %10.2f %9.3f %7.1f\n", argv[i], in_size, best_copy * 1000,
                    best_tc * 1000,
                    in_size ? static_cast<double>(out_size) / static_cast<double>(in_size) : 0,
                    best_copy > 0 ? best_tc / best_copy : 0);
    }
    // MB/s is total bytes / 1e6 / total seconds. For example, 50e6 bytes in 0.25 s gives 200 MB/s.
    std::printf("total: %.0f bytes in, %.0f out; copy %.1f ms (%.1f MB/s), transcoding %.1f ms "
                "(%.1f MB/s), %.1f times the copy\n",
                total_in, total_out, total_copy * 1000, total_in / 1e6 / total_copy,
                total_tc * 1000, total_in / 1e6 / total_tc, total_tc / total_copy);
    std::remove(scratch.c_str());
    pdc_dispose_core(pdc);
    return 0;
}
