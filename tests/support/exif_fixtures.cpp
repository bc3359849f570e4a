/*
 * Builds minimal EXIF segments for image tests: the Exif signature, a TIFF header in the chosen
 * byte order, and one directory of entries. A value that fits in four bytes sits inside its entry;
 * a larger one is appended after the directory. writer stores 16- and 32-bit values at offsets the
 * buffer already covers. exif_orientation assembles the orientation tag, plus optional resolution
 * tags, and hands them to exif_block.
 */
#include "exif_fixtures.h"

#include <cstddef>

namespace {

struct writer {
    bytes &b;
    bool little;
    // The byte placement flips with the order, so callers pass plain values; at must already lie
    // inside b.
    void u16(size_t at, uint32_t v) {
        b[at + (little ? 0 : 1)] = static_cast<unsigned char>(v & 0xFF);
        b[at + (little ? 1 : 0)] = static_cast<unsigned char>((v >> 8) & 0xFF);
    }
    void u32(size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            b[at + (little ? i : 3 - i)] = static_cast<unsigned char>((v >> (8 * i)) & 0xFF);
    }
};

// TIFF type sizes: 3 (SHORT) takes 2 bytes, 5 and 10 (the rationals) take 8, and anything else
// takes 4.
size_t type_size(int type) {
    switch (type) {
    case 3:
        return 2;
    case 5:
    case 10:
        return 8;
    default:
        return 4;
    }
}

} // namespace

exif_entry exif_short(int tag, uint32_t value) {
    return {tag, 3, {value}};
}

exif_entry exif_rational(int tag, uint32_t num, uint32_t den) {
    return {tag, 5, {num, den}};
}

bytes exif_block(const std::vector<exif_entry> &entries, bool little_endian) {
    const size_t head = 6;
    const size_t ifd = 8;
    // The directory holds the entry count, 12 bytes per entry, then a 4-byte next-directory offset
    // left zero, which ends the chain.
    const size_t dir_size = 2 + 12 * entries.size() + 4;
    bytes b(head + ifd + dir_size, 0);
    const char sig[] = "Exif\0\0";
    for (size_t i = 0; i < 6; ++i)
        b[i] = static_cast<unsigned char>(sig[i]);
    writer w{b, little_endian};
    b[head] = b[head + 1] = little_endian ? 'I' : 'M';
    // The 42 and the first-directory offset 8 count from the TIFF header, which starts after the 6
    // signature bytes.
    w.u16(head + 2, 42);
    w.u32(head + 4, ifd);
    w.u16(head + ifd, static_cast<uint32_t>(entries.size()));
    for (size_t i = 0; i < entries.size(); ++i) {
        const exif_entry &e = entries[i];
        const size_t at = head + ifd + 2 + 12 * i;
        const bool rational = e.type == 5 || e.type == 10;
        const uint32_t count =
            static_cast<uint32_t>(rational ? e.values.size() / 2 : e.values.size());
        w.u16(at, static_cast<uint32_t>(e.tag));
        w.u16(at + 2, static_cast<uint32_t>(e.type));
        w.u32(at + 4, count);
        const size_t size = type_size(e.type) * count;
        size_t to = at + 8;
        if (size > 4) {
            // The offset is taken from the current end less head, since offsets count from the
            // TIFF header; b grows before the value is written. With four entries, b starts at 68
            // bytes, so the first rational gets offset 62.
            w.u32(at + 8, static_cast<uint32_t>(b.size() - head));
            to = b.size();
            b.resize(b.size() + size);
        }
        for (size_t k = 0; k < e.values.size(); ++k) {
            if (e.type == 3)
                w.u16(to + 2 * k, e.values[k]);
            else
                w.u32(to + 4 * k, e.values[k]);
        }
    }
    return b;
}

bytes exif_orientation(int orientation, bool little_endian, uint32_t dpi) {
    std::vector<exif_entry> e{exif_short(0x0112, static_cast<uint32_t>(orientation))};
    if (dpi > 0) {
        e.push_back(exif_rational(0x011A, dpi, 1));
        e.push_back(exif_rational(0x011B, dpi, 1));
        // Resolution unit 2 means inches in TIFF, so the two rationals dpi / 1 give dots per inch.
        e.push_back(exif_short(0x0128, 2));
    }
    return exif_block(e, little_endian);
}
