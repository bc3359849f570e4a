/*
 * Reads orientation and resolution from an EXIF block, which is the six bytes "Exif\0\0" followed
 * by a TIFF structure. pdf_read_exif checks the byte-order mark and the number 42, then scans the
 * entries of the first directory only. It keeps the first occurrence of each tag of interest and
 * converts the resolution to dots per inch. Reads at fixed offsets rely on earlier has() checks,
 * and any failed check returns the defaults unchanged.
 */
#include "p_exif.h"

#include <cstdint>
#include <cstring>

namespace {

constexpr int TAG_ORIENTATION = 0x0112;
constexpr int TAG_XRESOLUTION = 0x011A;
constexpr int TAG_YRESOLUTION = 0x011B;
constexpr int TAG_RESOLUTIONUNIT = 0x0128;

constexpr int TYPE_SHORT = 3;
constexpr int TYPE_RATIONAL = 5;
constexpr int TYPE_SRATIONAL = 10;

constexpr int UNIT_INCH = 2;
constexpr int UNIT_CM = 3;

constexpr size_t ENTRY_SIZE = 12;

// The TIFF structure inside the block; every read is checked against its size.
struct tiff {
    const unsigned char *d;
    uint64_t n;
    bool little;

    uint32_t u16(uint64_t at) const {
        return little ? d[at] | (d[at + 1] << 8) : (d[at] << 8) | d[at + 1];
    }
    uint32_t u32(uint64_t at) const {
        const uint32_t b0 = d[at], b1 = d[at + 1], b2 = d[at + 2], b3 = d[at + 3];
        return little ? b0 | (b1 << 8) | (b2 << 16) | (b3 << 24)
                      : (b0 << 24) | (b1 << 16) | (b2 << 8) | b3;
    }
    // Compares len against n - at rather than summing at + len, so a huge offset cannot wrap
    // around and pass.
    bool has(uint64_t at, uint64_t len) const { return at <= n && len <= n - at; }
};

struct entry {
    uint32_t tag, type, count;
    uint64_t value_at; // the entry's own 4-byte value field
};

// A rational that is a positive finite number, else 0.
double rational(const tiff &t, const entry &e) {
    if ((e.type != TYPE_RATIONAL && e.type != TYPE_SRATIONAL) || e.count < 1)
        return 0;
    // Eight bytes do not fit in the 4-byte value field, so the field holds an offset counted from
    // the start of the TIFF structure.
    const uint64_t at = t.u32(e.value_at);
    if (!t.has(at, 8))
        return 0;
    const uint32_t num = t.u32(at), den = t.u32(at + 4);
    if (e.type == TYPE_SRATIONAL) {
        const auto sn = static_cast<int32_t>(num), sd = static_cast<int32_t>(den);
        // A signed rational that is negative or zero in either part yields 0, so later resolution
        // checks reject it.
        return sn > 0 && sd > 0 ? static_cast<double>(sn) / sd : 0;
    }
    return num > 0 && den > 0 ? static_cast<double>(num) / den : 0;
}

bool single_short(const entry &e) {
    return e.type == TYPE_SHORT && e.count == 1;
}

bool believable(double dpi) {
    return dpi >= PDF_EXIF_MIN_DPI && dpi <= PDF_EXIF_MAX_DPI;
}

} // namespace

pdf_exif_info pdf_read_exif(const unsigned char *data, size_t size) {
    pdf_exif_info info{1, 0, 0};
    if (!data || size < 6 || std::memcmp(data, "Exif\0\0", 6) != 0)
        return info;
    // All TIFF offsets count from the byte after the six-byte header.
    tiff t{data + 6, size - 6, false};
    // These eight bytes are the byte-order mark, the 42 and the offset of the first directory.
    if (!t.has(0, 8))
        return info;
    if (t.d[0] == 'I' && t.d[1] == 'I')
        t.little = true;
    else if (!(t.d[0] == 'M' && t.d[1] == 'M'))
        return info;
    if (t.u16(2) != 42)
        return info;

    // Only the first directory: its link to the next one (the thumbnail's) is never
    // followed, so a directory chain that loops cannot hold the reader.
    const uint64_t ifd = t.u32(4);
    if (!t.has(ifd, 2))
        return info;
    // The count is at most 65535, so count * 12 cannot overflow 64 bits.
    const uint64_t count = t.u16(ifd);
    // A directory cut short is not trusted in any of its entries.
    if (!t.has(ifd + 2, count * ENTRY_SIZE))
        return info;

    bool have_orientation = false, have_x = false, have_y = false, have_unit = false;
    double x = 0, y = 0;
    // With no unit tag, values are read as per inch. A malformed unit tag sets 0, which makes
    // per_inch 0 and discards the resolution.
    uint32_t unit = UNIT_INCH;
    for (uint64_t i = 0; i < count; ++i) {
        const uint64_t at = ifd + 2 + i * ENTRY_SIZE;
        const entry e{t.u16(at), t.u16(at + 2), t.u32(at + 4), at + 8};
        // The first of repeated tags counts.
        if (e.tag == TAG_ORIENTATION && !have_orientation) {
            have_orientation = true;
            if (single_short(e)) {
                // A single short sits in the first two bytes of the value field in either byte
                // order.
                const uint32_t v = t.u16(e.value_at);
                if (v >= 1 && v <= 8)
                    info.orientation = static_cast<int>(v);
            }
        } else if (e.tag == TAG_XRESOLUTION && !have_x) {
            have_x = true;
            x = rational(t, e);
        } else if (e.tag == TAG_YRESOLUTION && !have_y) {
            have_y = true;
            y = rational(t, e);
        } else if (e.tag == TAG_RESOLUTIONUNIT && !have_unit) {
            have_unit = true;
            unit = single_short(e) ? t.u16(e.value_at) : 0;
        }
    }

    // For example, 72 per centimetre becomes 72 × 2.54 = 182.88 dpi.
    double per_inch = 0;
    if (unit == UNIT_INCH)
        per_inch = 1;
    else if (unit == UNIT_CM)
        per_inch = 2.54;
    x *= per_inch;
    y *= per_inch;
    // The resolution is stored only when both axes pass the check, never just one of them.
    if (believable(x) && believable(y)) {
        info.dpi_x = x;
        info.dpi_y = y;
    }
    return info;
}
