// JPEG files made at test time with libjpeg, and the means to compare two
// JPEG streams: decoded samples and DCT coefficients.
#ifndef JPEG_FIXTURES_H
#define JPEG_FIXTURES_H

#include <cstdint>
#include <string>
#include <vector>

using bytes = std::vector<unsigned char>;

struct jpeg_marker_spec {
    int code;   // 0xE1 for APP1 ...
    bytes data; // the body (without the length field)
};

struct jpeg_spec {
    int width = 64;
    int height = 48;
    int components = 3; // 1 grey, 3 YCbCr, 4 CMYK (with Adobe marker)
    bool progressive = false;
    bool separate_scans = false; // sequential, one scan per component
    bool arithmetic = false;
    bool subsample = true; // 2x2 chroma for colour images
    int restart_rows = 0;
    int quality = 85;
    bool jfif = true; // libjpeg writes JFIF for grey and YCbCr
    int density_unit = 1;
    int x_density = 72;
    int y_density = 72;
    std::vector<jpeg_marker_spec> markers; // written after the JFIF/Adobe header
    unsigned seed = 1;                     // picture content
};

// A JPEG as libjpeg writes it for the given description.
bytes make_jpeg(const jpeg_spec &spec);

// APP2 bodies carrying the profile in pieces of at most chunk bytes, numbered
// 1..n of n.
std::vector<jpeg_marker_spec> icc_markers(const bytes &profile, size_t chunk);

// An APP13 body with the given 8BIM resource blocks (already serialised).
jpeg_marker_spec photoshop_marker(const bytes &blocks);
// One 8BIM block: id, Pascal name, data (padded as Photoshop does).
bytes photoshop_block(int id, const std::string &name, const bytes &data);

// a followed by b (out of line: GCC 12 sees false bounds errors in inlined inserts).
bytes join(const bytes &a, const bytes &b);

// Inserts a segment right after the start-of-image marker.
bytes insert_segment(const bytes &jpeg, int code, const bytes &body);

// Decoded samples without colour conversion; empty when libjpeg fails.
struct jpeg_decoded {
    int width = 0, height = 0, components = 0;
    bytes samples;
    std::string error;
};
jpeg_decoded decode_jpeg(const bytes &jpeg);

// The DCT coefficients of every component, row by row of blocks, plus the
// quantisation tables in use.
struct jpeg_coefficients {
    int components = 0;
    int width = 0, height = 0;
    std::vector<std::vector<short>> blocks;         // per component
    std::vector<std::vector<unsigned short>> quant; // per component
    int color_space = 0;
    std::string error;
};
jpeg_coefficients read_coefficients(const bytes &jpeg);

// The frame marker (0xC0 ...) of a stream, or -1.
int frame_marker(const bytes &jpeg);

// Position of the first marker with the given code, or -1.
long find_marker(const bytes &jpeg, int code);

std::string hexdump_head(const bytes &b, size_t n = 16);

#endif
