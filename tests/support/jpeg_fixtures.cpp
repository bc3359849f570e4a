/*
 * Produces JPEG streams with libjpeg from generated pictures, decodes them back to raw samples or
 * DCT coefficients, and edits marker segments by hand. compress, decompress and coefficients each
 * install fx_error, so that a libjpeg error longjmps to their setjmp. There the codec object is
 * destroyed and false is returned, and the public wrappers turn that into an empty result carrying
 * the message. The byte helpers build APP2 ICC chunks and APP13 Photoshop blocks, splice a segment
 * in after the start-of-image marker, and find markers by following segment lengths.
 */
#include "jpeg_fixtures.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <jpeglib.h>

namespace {

// libjpeg errors longjmp back to the function that holds the setjmp; those
// functions keep no locals with destructors.
struct fx_error {
    // pub must stay the first member, because fx_error_exit casts cinfo->err, which points at pub,
    // back to the whole fx_error.
    jpeg_error_mgr pub;
    jmp_buf jb;
    char msg[JMSG_LENGTH_MAX];
};

// The message is formatted into msg before the jump, because the codec object is destroyed as soon
// as control lands at setjmp.
[[noreturn]] void fx_error_exit(j_common_ptr cinfo) {
    auto *e = reinterpret_cast<fx_error *>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, e->msg);
    std::longjmp(e->jb, 1);
}

// Installed as output_message so that libjpeg warnings print nothing.
void fx_silent(j_common_ptr) {}

// A linear congruential step on the caller's state that returns 15 bits (0..32767). It is
// deterministic, so the same seed always yields the same picture.
unsigned next_rand(unsigned &s) {
    s = s * 1103515245u + 12345u;
    return (s >> 16) & 0x7FFF;
}

// Smooth gradients with some texture and noise: compresses like a photo.
void fill_picture(const jpeg_spec &spec, unsigned char *rows) {
    unsigned s = spec.seed;
    const int n = spec.components;
    for (int y = 0; y < spec.height; ++y)
        for (int x = 0; x < spec.width; ++x)
            for (int c = 0; c < n; ++c) {
                // The sample is a horizontal ramp scaled by (c+1)/n, plus a vertical ramp divided
                // by c+2, plus noise in -11..11. For example, with width 64, n 3, x 63, y 0 and c
                // 0, the ramp is 63*255/63 = 255, then *1/3 = 85, before noise. The width and
                // height guards avoid dividing by zero when a dimension is 1.
                int v = (x * 255) / (spec.width > 1 ? spec.width - 1 : 1) * (c + 1) / n +
                        (y * 200) / (spec.height > 1 ? spec.height : 1) / (c + 2) +
                        static_cast<int>(next_rand(s) % 23) - 11;
                // Adds 40 on a diagonal pattern of 8x8 cells that shifts per component, giving the
                // blocks texture.
                if (((x / 8) + (y / 8) + c) % 5 == 0)
                    v += 40;
                v = v < 0 ? 0 : v > 255 ? 255 : v;
                rows[(static_cast<size_t>(y) * spec.width + x) * n + c] =
                    static_cast<unsigned char>(v);
            }
}

// Returns false with e->msg on failure; out receives malloc'd memory.
bool compress(const jpeg_spec *spec, const unsigned char *pixels, unsigned char **out,
              unsigned long *outsize, fx_error *e) {
    jpeg_compress_struct c;
    // Zeroing lets the error path call jpeg_destroy_compress even when the jump happens before
    // jpeg_create_compress has set the object up.
    std::memset(&c, 0, sizeof c);
    c.err = jpeg_std_error(&e->pub);
    e->pub.error_exit = fx_error_exit;
    e->pub.output_message = fx_silent;
    if (setjmp(e->jb)) {
        jpeg_destroy_compress(&c);
        return false;
    }
    jpeg_create_compress(&c);
    jpeg_mem_dest(&c, out, outsize);
    c.image_width = static_cast<JDIMENSION>(spec->width);
    c.image_height = static_cast<JDIMENSION>(spec->height);
    c.input_components = spec->components;
    c.in_color_space = spec->components == 1   ? JCS_GRAYSCALE
                       : spec->components == 3 ? JCS_RGB
                                               : JCS_CMYK;
    jpeg_set_defaults(&c);
    // jpeg_set_defaults must come before the lines that follow, since it resets quality, sampling,
    // scan and JFIF settings that they override. TRUE limits the quantisation values to the
    // baseline range.
    jpeg_set_quality(&c, spec->quality, TRUE);
    // libjpeg's defaults sample chroma 2x2; setting every factor to 1 keeps chroma at full
    // resolution.
    if (spec->components == 3 && !spec->subsample)
        for (int i = 0; i < 3; ++i)
            c.comp_info[i].h_samp_factor = c.comp_info[i].v_samp_factor = 1;
    if (spec->progressive)
        jpeg_simple_progression(&c);
    // Each entry is one full-spectrum sequential scan (coefficients 0..63, no successive
    // approximation) of a single component. Only the first `components` entries are used.
    static const jpeg_scan_info one_per_component[4] = {
        {1, {0}, 0, 63, 0, 0}, {1, {1}, 0, 63, 0, 0}, {1, {2}, 0, 63, 0, 0}, {1, {3}, 0, 63, 0, 0}};
    // When progressive is set, it wins and separate_scans is ignored.
    if (spec->separate_scans && !spec->progressive) {
        c.scan_info = one_per_component;
        c.num_scans = spec->components;
    }
    c.arith_code = spec->arithmetic ? TRUE : FALSE;
    c.restart_in_rows = spec->restart_rows;
    c.write_JFIF_header = spec->jfif && spec->components != 4 ? TRUE : FALSE;
    c.density_unit = static_cast<UINT8>(spec->density_unit);
    c.X_density = static_cast<UINT16>(spec->x_density);
    c.Y_density = static_cast<UINT16>(spec->y_density);
    // Markers must be written between jpeg_start_compress and the first scanline, so they land
    // after the JFIF or Adobe header.
    jpeg_start_compress(&c, TRUE);
    for (const jpeg_marker_spec &m : spec->markers)
        jpeg_write_marker(&c, m.code, m.data.data(), static_cast<unsigned>(m.data.size()));
    const size_t stride = static_cast<size_t>(spec->width) * spec->components;
    while (c.next_scanline < c.image_height) {
        // const_cast only because JSAMPROW is a non-const pointer; the compressor reads the row.
        JSAMPROW row = const_cast<JSAMPROW>(pixels + c.next_scanline * stride);
        jpeg_write_scanlines(&c, &row, 1);
    }
    // jpeg_mem_dest allocated *out, and finishing sets *outsize to the final length; the caller
    // frees the buffer.
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    return true;
}

bool decompress(const bytes *in, jpeg_decoded *out, fx_error *e) {
    jpeg_decompress_struct d;
    std::memset(&d, 0, sizeof d);
    d.err = jpeg_std_error(&e->pub);
    e->pub.error_exit = fx_error_exit;
    e->pub.output_message = fx_silent;
    if (setjmp(e->jb)) {
        jpeg_destroy_decompress(&d);
        return false;
    }
    jpeg_create_decompress(&d);
    jpeg_mem_src(&d, in->data(), static_cast<unsigned long>(in->size()));
    jpeg_read_header(&d, TRUE);
    // Asking for the stream's own colour space keeps YCbCr as YCbCr, so tests compare stored
    // samples. JDCT_ISLOW selects the accurate integer inverse DCT.
    d.out_color_space = d.jpeg_color_space; // no colour conversion
    d.dct_method = JDCT_ISLOW;
    jpeg_start_decompress(&d);
    out->width = static_cast<int>(d.output_width);
    out->height = static_cast<int>(d.output_height);
    out->components = d.output_components;
    const size_t stride = static_cast<size_t>(d.output_width) * d.output_components;
    // The buffer is sized only after jpeg_start_decompress, because the output dimensions are
    // known only from then on.
    out->samples.resize(stride * d.output_height);
    while (d.output_scanline < d.output_height) {
        JSAMPROW row = out->samples.data() + d.output_scanline * stride;
        jpeg_read_scanlines(&d, &row, 1);
    }
    jpeg_finish_decompress(&d);
    jpeg_destroy_decompress(&d);
    return true;
}

bool coefficients(const bytes *in, jpeg_coefficients *out, fx_error *e) {
    jpeg_decompress_struct d;
    std::memset(&d, 0, sizeof d);
    d.err = jpeg_std_error(&e->pub);
    e->pub.error_exit = fx_error_exit;
    e->pub.output_message = fx_silent;
    if (setjmp(e->jb)) {
        jpeg_destroy_decompress(&d);
        return false;
    }
    jpeg_create_decompress(&d);
    jpeg_mem_src(&d, in->data(), static_cast<unsigned long>(in->size()));
    jpeg_read_header(&d, TRUE);
    // Reads the whole coefficient arrays without any inverse DCT. Each block row is then fetched
    // through access_virt_barray, and its 64-coefficient blocks are appended in order.
    jvirt_barray_ptr *arrays = jpeg_read_coefficients(&d);
    out->components = d.num_components;
    out->width = static_cast<int>(d.image_width);
    out->height = static_cast<int>(d.image_height);
    out->color_space = d.jpeg_color_space;
    out->blocks.resize(static_cast<size_t>(d.num_components));
    out->quant.resize(static_cast<size_t>(d.num_components));
    for (int ci = 0; ci < d.num_components; ++ci) {
        jpeg_component_info *comp = d.comp_info + ci;
        // A component with no table attached leaves its quant entry empty.
        if (comp->quant_table)
            out->quant[ci].assign(comp->quant_table->quantval, comp->quant_table->quantval + 64);
        for (JDIMENSION row = 0; row < comp->height_in_blocks; ++row) {
            JBLOCKARRAY buf = (*d.mem->access_virt_barray)(reinterpret_cast<j_common_ptr>(&d),
                                                           arrays[ci], row, 1, FALSE);
            for (JDIMENSION col = 0; col < comp->width_in_blocks; ++col)
                out->blocks[ci].insert(out->blocks[ci].end(), buf[0][col], buf[0][col] + 64);
        }
    }
    jpeg_finish_decompress(&d);
    jpeg_destroy_decompress(&d);
    return true;
}

} // namespace

bytes make_jpeg(const jpeg_spec &spec) {
    bytes pixels(static_cast<size_t>(spec.width) * spec.height * spec.components);
    fill_picture(spec, pixels.data());
    unsigned char *out = nullptr;
    unsigned long size = 0;
    fx_error e{};
    bytes result;
    // On failure result stays empty. out may still have been allocated by jpeg_mem_dest, so it is
    // freed either way; freeing null does nothing.
    if (compress(&spec, pixels.data(), &out, &size, &e))
        result.assign(out, out + size);
    std::free(out);
    return result;
}

std::vector<jpeg_marker_spec> icc_markers(const bytes &profile, size_t chunk) {
    std::vector<jpeg_marker_spec> out;
    // Ceiling division: a 1000-byte profile with chunk 400 gives 3 markers of 400, 400 and 200
    // bytes. An empty profile gives no markers. chunk must be above 0, and n at most 255, since
    // the count is stored in one byte.
    const size_t n = (profile.size() + chunk - 1) / chunk;
    for (size_t i = 0; i < n; ++i) {
        jpeg_marker_spec m{0xE2, {}};
        const char tag[] = "ICC_PROFILE";
        // The 12 bytes are the 11 letters plus the terminating zero. They are followed by the
        // 1-based sequence number and the total count.
        m.data.assign(tag, tag + 12); // with the terminating zero
        m.data.push_back(static_cast<unsigned char>(i + 1));
        m.data.push_back(static_cast<unsigned char>(n));
        const size_t end = std::min(profile.size(), (i + 1) * chunk);
        m.data.insert(m.data.end(), profile.begin() + static_cast<long>(i * chunk),
                      profile.begin() + static_cast<long>(end));
        out.push_back(std::move(m));
    }
    return out;
}

// Block layout is "8BIM", the 16-bit big-endian id, a Pascal name padded to even length including
// its length byte, the 32-bit big-endian data size, and the data padded to even length.
bytes photoshop_block(int id, const std::string &name, const bytes &data) {
    bytes b = {'8',
               'B',
               'I',
               'M',
               static_cast<unsigned char>(id >> 8),
               static_cast<unsigned char>(id & 0xFF)};
    b.push_back(static_cast<unsigned char>(name.size()));
    b.insert(b.end(), name.begin(), name.end());
    // An empty name becomes its length byte plus one pad byte. "ab" takes three bytes and is
    // padded to four.
    if ((name.size() + 1) % 2)
        b.push_back(0);
    const size_t n = data.size();
    for (int sh = 24; sh >= 0; sh -= 8)
        b.push_back(static_cast<unsigned char>((n >> sh) & 0xFF));
    b.insert(b.end(), data.begin(), data.end());
    if (n % 2)
        b.push_back(0);
    return b;
}

jpeg_marker_spec photoshop_marker(const bytes &blocks) {
    jpeg_marker_spec m{0xED, {}};
    const char tag[] = "Photoshop 3.0";
    // The 14 bytes include the terminating zero.
    m.data.assign(tag, tag + 14);
    m.data.insert(m.data.end(), blocks.begin(), blocks.end());
    return m;
}

bytes join(const bytes &a, const bytes &b) {
    bytes out;
    out.reserve(a.size() + b.size());
    out.insert(out.end(), a.begin(), a.end());
    out.insert(out.end(), b.begin(), b.end());
    return out;
}

bytes insert_segment(const bytes &jpeg, int code, const bytes &body) {
    // Keeps the first two bytes (the start-of-image marker), so jpeg must hold at least two. The
    // length field counts itself plus the body, so the body may be at most 65533 bytes.
    bytes out(jpeg.begin(), jpeg.begin() + 2);
    out.push_back(0xFF);
    out.push_back(static_cast<unsigned char>(code));
    const size_t len = body.size() + 2;
    out.push_back(static_cast<unsigned char>(len >> 8));
    out.push_back(static_cast<unsigned char>(len & 0xFF));
    out.insert(out.end(), body.begin(), body.end());
    out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
    return out;
}

jpeg_decoded decode_jpeg(const bytes &jpeg) {
    jpeg_decoded out;
    fx_error e{};
    if (!decompress(&jpeg, &out, &e)) {
        out.samples.clear();
        out.error = e.msg;
    }
    return out;
}

jpeg_coefficients read_coefficients(const bytes &jpeg) {
    jpeg_coefficients out;
    fx_error e{};
    if (!coefficients(&jpeg, &out, &e)) {
        out.blocks.clear();
        out.error = e.msg;
    }
    return out;
}

long find_marker(const bytes &jpeg, int code) {
    // Walks the segments up to the first scan, then searches the rest.
    size_t i = 2;
    // A segment is FF, its code and a 16-bit length that includes the length field itself, so the
    // next segment starts 2 + length further on. A byte other than FF at a segment boundary ends
    // the search with -1.
    while (i + 4 <= jpeg.size()) {
        if (jpeg[i] != 0xFF)
            return -1;
        const int m = jpeg[i + 1];
        if (m == code)
            return static_cast<long>(i);
        // Entropy-coded data after the start-of-scan marker has no lengths, so from the
        // start-of-scan marker onwards the bytes are searched linearly for FF followed by code.
        if (m == 0xDA)
            break;
        i += 2 + ((jpeg[i + 2] << 8) | jpeg[i + 3]);
    }
    for (; i + 1 < jpeg.size(); ++i)
        if (jpeg[i] == 0xFF && jpeg[i + 1] == code)
            return static_cast<long>(i);
    return -1;
}

int frame_marker(const bytes &jpeg) {
    size_t i = 2;
    while (i + 4 <= jpeg.size() && jpeg[i] == 0xFF) {
        const int m = jpeg[i + 1];
        // Frame markers are C0 to CF except C4, C8 and CC. -1 is returned when a start of scan
        // comes first or the walk leaves the stream.
        if (m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC)
            return m;
        if (m == 0xDA)
            return -1;
        i += 2 + ((jpeg[i + 2] << 8) | jpeg[i + 3]);
    }
    return -1;
}

std::string hexdump_head(const bytes &b, size_t n) {
    std::string s;
    char buf[4];
    for (size_t i = 0; i < b.size() && i < n; ++i) {
        // buf holds two hex digits, a space and the terminating zero.
        std::snprintf(buf, sizeof buf, "%02X ", b[i]);
        s += buf;
    }
    return s;
}
