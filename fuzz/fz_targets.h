// Bodies of the fuzz targets: each takes one input as the outside world could
// hand it over and returns 0. A violated expectation aborts, so that the
// fuzzer and the replay tests see it like a sanitizer report.
#ifndef FZ_TARGETS_H
#define FZ_TARGETS_H

#include <cstddef>
#include <cstdint>

int fz_jpeg(const uint8_t *data, size_t size);
int fz_jpx(const uint8_t *data, size_t size);
int fz_icc(const uint8_t *data, size_t size);
int fz_exif(const uint8_t *data, size_t size);
int fz_optlist(const uint8_t *data, size_t size);
int fz_textconv(const uint8_t *data, size_t size);
int fz_resource(const uint8_t *data, size_t size);
int fz_document(const uint8_t *data, size_t size);

struct fz_target {
    const char *name;
    int (*run)(const uint8_t *data, size_t size);
};

// Every target, by the name its fuzzer binary, seed folder and dictionary carry.
inline constexpr fz_target fz_all_targets[] = {
    {"jpeg", fz_jpeg},         {"jpx", fz_jpx},           {"icc", fz_icc},
    {"exif", fz_exif},         {"optlist", fz_optlist},   {"textconv", fz_textconv},
    {"resource", fz_resource}, {"document", fz_document},
};

// Stops the process with the broken expectation on standard error.
[[noreturn]] void fz_fail(const char *what, const char *file, int line);
#define FZ_EXPECT(cond)                                                                            \
    do {                                                                                           \
        if (!(cond))                                                                               \
            fz_fail(#cond, __FILE__, __LINE__);                                                    \
    } while (0)

#endif
