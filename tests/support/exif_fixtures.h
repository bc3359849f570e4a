// Exif blocks (APP1 bodies) made at test time: a first image directory with
// the given entries, in either byte order.
#ifndef EXIF_FIXTURES_H
#define EXIF_FIXTURES_H

#include <cstddef>
#include <cstdint>
#include <vector>

using bytes = std::vector<unsigned char>;

struct exif_entry {
    int tag;
    int type;                     // 3 SHORT, 4 LONG, 5 RATIONAL, 10 SRATIONAL ...
    std::vector<uint32_t> values; // SHORT/LONG one per value; rationals as numerator, denominator
};

exif_entry exif_short(int tag, uint32_t value);
exif_entry exif_rational(int tag, uint32_t num, uint32_t den);

// "Exif\0\0", the TIFF header and directory 0 with the entries in the order
// given; values that do not fit the entry follow the directory.
bytes exif_block(const std::vector<exif_entry> &entries, bool little_endian = false);

// The common case: an orientation tag, and a resolution when dpi is above 0.
bytes exif_orientation(int orientation, bool little_endian = false, uint32_t dpi = 0);

#endif
