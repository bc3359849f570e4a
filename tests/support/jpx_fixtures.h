// JPEG 2000 files for tests: boxes assembled byte by byte, files made by
// opj_compress, and a memory input for the box walk.
#ifndef JPX_FIXTURES_H
#define JPX_FIXTURES_H

#include "p_jpx.h"

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

using jpx_bytes = std::vector<unsigned char>;

jpx_bytes jpx_cat(std::initializer_list<jpx_bytes> parts);
jpx_bytes jpx_be32(uint32_t v);

jpx_bytes jpx_box(const char *type, const jpx_bytes &body);
// A box with the extended length form; high = the upper four length bytes.
jpx_bytes jpx_xlbox(const char *type, const jpx_bytes &body, uint32_t high = 0);
jpx_bytes jpx_signature();
jpx_bytes jpx_ftyp(const char *brand);
jpx_bytes jpx_ihdr(uint32_t height, uint32_t width, int bpc = 7, int compression = 7);
jpx_bytes jpx_colr_enum(uint32_t ecs);
jpx_bytes jpx_colr_method(int method);
jpx_bytes jpx_resbox(const char *type, unsigned vn, unsigned vd, unsigned hn, unsigned hd, int ve,
                     int he);
// A code stream box with a few bytes of (fake) code stream.
jpx_bytes jpx_jp2c();
// signature, ftyp(brand), jp2h(ihdr, colr(ecs)), jp2c.
jpx_bytes jpx_minimal(const char *brand = "jp2 ", uint32_t ecs = 16);

// Inserts a box at the end of the jp2h box (its length updated); sets the brand.
jpx_bytes jpx_insert_in_jp2h(const jpx_bytes &file, const jpx_bytes &box);
jpx_bytes jpx_set_brand(const jpx_bytes &file, const char *brand);

// Memory input for the box walk; keeps a pointer to data.
struct jpx_memory {
    const jpx_bytes *data;
    long pos = 0;
};
pdf_jpx_input jpx_memory_input(jpx_memory &m);

// Runs opj_compress on a generated width x height image with 1 or 3
// components; the file lands in dir. Empty when the tool failed.
jpx_bytes jpx_make_with_opj(const std::string &dir, const std::string &name, int width, int height,
                            int components);

jpx_bytes jpx_read_file(const std::string &path);
void jpx_write_file(const std::string &path, const jpx_bytes &data);

#endif
