/*
 * Assembles JPEG 2000 box structures byte by byte, patches top-level boxes of existing files, and
 * supplies an in-memory pdf_jpx_input whose callbacks move a jpx_memory cursor. Every builder
 * rests on jpx_cat and jpx_box, which prefixes a body with a big-endian length that counts the
 * 8-byte header. jpx_make_with_opj writes a PNM picture to disk and runs the external opj_compress
 * tool to get a real file.
 */
#include "jpx_fixtures.h"

#include "test_process.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

jpx_bytes jpx_cat(std::initializer_list<jpx_bytes> parts) {
    jpx_bytes out;
    for (const jpx_bytes &p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

jpx_bytes jpx_be32(uint32_t v) {
    return {static_cast<unsigned char>(v >> 24), static_cast<unsigned char>(v >> 16),
            static_cast<unsigned char>(v >> 8), static_cast<unsigned char>(v)};
}

static jpx_bytes be16(unsigned v) {
    return {static_cast<unsigned char>(v >> 8), static_cast<unsigned char>(v)};
}

static jpx_bytes fourcc(const char *type) {
    return jpx_bytes(type, type + 4);
}

jpx_bytes jpx_box(const char *type, const jpx_bytes &body) {
    // The length includes the length and type fields, so an empty body gives a box of 8 bytes.
    return jpx_cat({jpx_be32(static_cast<uint32_t>(body.size() + 8)), fourcc(type), body});
}

jpx_bytes jpx_xlbox(const char *type, const jpx_bytes &body, uint32_t high) {
    // A length field of 1 announces the extended form: the 64-bit length follows as high and low
    // words, and the low word counts the 16 header bytes. With high above 0, the stated length is
    // larger than the bytes actually present.
    return jpx_cat({jpx_be32(1), fourcc(type), jpx_be32(high),
                    jpx_be32(static_cast<uint32_t>(body.size() + 16)), body});
}

jpx_bytes jpx_signature() {
    return {0, 0, 0, 12, 'j', 'P', ' ', ' ', 0x0D, 0x0A, 0x87, 0x0A};
}

jpx_bytes jpx_ftyp(const char *brand) {
    // The brand appears twice, as the major brand after a zero minor version and as the single
    // entry of the compatibility list.
    return jpx_box("ftyp", jpx_cat({fourcc(brand), jpx_be32(0), fourcc(brand)}));
}

jpx_bytes jpx_ihdr(uint32_t height, uint32_t width, int bpc, int compression) {
    return jpx_box("ihdr", jpx_cat({jpx_be32(height),
                                    jpx_be32(width),
                                    be16(3),
                                    {static_cast<unsigned char>(bpc),
                                     static_cast<unsigned char>(compression), 0, 0}}));
}

jpx_bytes jpx_colr_enum(uint32_t ecs) {
    return jpx_box("colr", jpx_cat({{1, 0, 0}, jpx_be32(ecs)}));
}

jpx_bytes jpx_colr_method(int method) {
    // a restricted ICC method with a few bytes of profile
    return jpx_box("colr", {static_cast<unsigned char>(method), 0, 0, 1, 2, 3, 4});
}

jpx_bytes jpx_resbox(const char *type, unsigned vn, unsigned vd, unsigned hn, unsigned hd, int ve,
                     int he) {
    // Four 16-bit fields, then the two exponents as signed bytes, so -1 is stored as 0xFF.
    return jpx_box(type, jpx_cat({be16(vn),
                                  be16(vd),
                                  be16(hn),
                                  be16(hd),
                                  {static_cast<unsigned char>(static_cast<signed char>(ve)),
                                   static_cast<unsigned char>(static_cast<signed char>(he))}}));
}

jpx_bytes jpx_jp2c() {
    return jpx_box("jp2c", {0xFF, 0x4F, 0xFF, 0x51, 0, 0, 0xFF, 0xD9});
}

jpx_bytes jpx_minimal(const char *brand, uint32_t ecs) {
    // The image header declares 20 rows and 30 columns; the code stream box follows jp2h.
    return jpx_cat({jpx_signature(), jpx_ftyp(brand),
                    jpx_box("jp2h", jpx_cat({jpx_ihdr(20, 30), jpx_colr_enum(ecs)})), jpx_jp2c()});
}

static uint32_t rd32(const jpx_bytes &b, size_t at) {
    return (uint32_t{b[at]} << 24) | (uint32_t{b[at + 1]} << 16) | (uint32_t{b[at + 2]} << 8) |
           b[at + 3];
}

static void wr32(jpx_bytes &b, size_t at, uint32_t v) {
    const jpx_bytes x = jpx_be32(v);
    std::copy(x.begin(), x.end(), b.begin() + static_cast<long>(at));
}

// Top-level boxes of a file with 4-byte lengths: (offset, length) pairs.
static std::vector<std::pair<size_t, size_t>> top_boxes(const jpx_bytes &f) {
    std::vector<std::pair<size_t, size_t>> boxes;
    size_t at = 0;
    // A box needs at least 8 bytes left. A length of 0 means the box runs to the end of the file,
    // which also ends the walk.
    while (at + 8 <= f.size()) {
        size_t len = rd32(f, at);
        if (len == 0)
            len = f.size() - at;
        boxes.emplace_back(at, len);
        at += len;
    }
    return boxes;
}

jpx_bytes jpx_insert_in_jp2h(const jpx_bytes &file, const jpx_bytes &box) {
    jpx_bytes out = file;
    // Only the first jp2h box is extended. When there is none, the file comes back unchanged.
    for (auto [at, len] : top_boxes(file)) {
        if (!std::memcmp(&file[at + 4], "jp2h", 4)) {
            // The box goes in at the end of jp2h, so the jp2h header at `at` keeps its position
            // and can be rewritten after the insert.
            out.insert(out.begin() + static_cast<long>(at + len), box.begin(), box.end());
            wr32(out, at, static_cast<uint32_t>(len + box.size()));
            return out;
        }
    }
    return out;
}

jpx_bytes jpx_set_brand(const jpx_bytes &file, const char *brand) {
    jpx_bytes out = file;
    for (auto [at, len] : top_boxes(file))
        if (!std::memcmp(&file[at + 4], "ftyp", 4))
            std::memcpy(&out[at + 8], brand, 4);
    return out;
}

static size_t mem_read(void *opaque, void *buf, size_t len) {
    auto *m = static_cast<jpx_memory *>(opaque);
    const long size = static_cast<long>(m->data->size());
    // Copies no more than what remains after pos; a pos at or past the end yields 0 bytes, so end
    // of data shows as a 0 return.
    const size_t n = std::min(len, static_cast<size_t>(size - std::min(m->pos, size)));
    if (n)
        std::memcpy(buf, m->data->data() + m->pos, n);
    m->pos += static_cast<long>(n);
    return n;
}

static bool mem_seek(void *opaque, long pos) {
    auto *m = static_cast<jpx_memory *>(opaque);
    // Seeking to exactly the size is allowed (the end position). Negative or larger positions are
    // refused, and pos stays as it was.
    if (pos < 0 || pos > static_cast<long>(m->data->size()))
        return false;
    m->pos = pos;
    return true;
}

static long mem_tell(void *opaque) {
    return static_cast<jpx_memory *>(opaque)->pos;
}

static long mem_size(void *opaque) {
    return static_cast<long>(static_cast<jpx_memory *>(opaque)->data->size());
}

// The input points at m, and m points at its data, so both must outlive every use of the returned
// input.
pdf_jpx_input jpx_memory_input(jpx_memory &m) {
    return pdf_jpx_input{&m, mem_read, mem_seek, mem_tell, mem_size};
}

jpx_bytes jpx_read_file(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened yields an empty vector.
    return jpx_bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void jpx_write_file(const std::string &path, const jpx_bytes &data) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char *>(data.data()), static_cast<long>(data.size()));
}

jpx_bytes jpx_make_with_opj(const std::string &dir, const std::string &name, int width, int height,
                            int components) {
    const std::string pnm = dir + "/" + name + (components == 1 ? ".pgm" : ".ppm");
    const std::string out = dir + "/" + name + ".jp2";
    // P5 is grey and P6 colour, with a maximum value of 255; raw samples follow the header
    // directly.
    std::string header = std::string(components == 1 ? "P5" : "P6") + "\n" + std::to_string(width) +
                         " " + std::to_string(height) + "\n255\n";
    jpx_bytes img(header.begin(), header.end());
    // Samples follow (x*7 + y*3 + c*80) & 0xFF; for example x 1, y 1, c 1 gives 90.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < components; ++c)
                img.push_back(static_cast<unsigned char>((x * 7 + y * 3 + c * 80) & 0xFF));
    jpx_write_file(pnm, img);
    int status = -1;
    // Paths are single-quoted for the shell. A nonzero status, for example when the tool is not
    // installed, makes the result empty.
    run_command("opj_compress -i '" + pnm + "' -o '" + out + "' -n 3", &status);
    if (status != 0)
        return {};
    return jpx_read_file(out);
}
