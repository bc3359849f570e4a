// The Exif reader on its own (every damaged form gives orientation 1 and no
// resolution, never a read outside the block) and through the JPEG load: which
// resolution wins, and what the orientation changes.
#include "p_exif.h"
#include "veldan.h"

#include "exif_fixtures.h"
#include "jpeg_fixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

namespace {

// Tag numbers for the rows that build a directory by hand with exif_block, exif_short and
// exif_rational.
constexpr int ORIENTATION = 0x0112, XRES = 0x011A, YRES = 0x011B, UNIT = 0x0128;

// Read from an allocation of exactly the block's size, so that the sanitizer
// build catches any read past its end.
pdf_exif_info read(const bytes &b) {
    // At least one byte is allocated, so an empty block still gets its own buffer, while the size
    // passed on stays b.size(), so the reader may not touch even that byte.
    std::unique_ptr<unsigned char[]> copy(new unsigned char[b.size() ? b.size() : 1]);
    std::copy(b.begin(), b.end(), copy.get());
    return pdf_read_exif(copy.get(), b.size());
}

// Copies the block with one byte replaced; at() throws for an offset outside the block, so a
// misplaced row fails loudly instead of writing past the end.
bytes with(bytes b, size_t at, unsigned char v) {
    b.at(at) = v;
    return b;
}

// Keeps the first n bytes; n must not exceed b.size().
bytes cut(const bytes &b, size_t n) {
    return bytes(b.begin(), b.begin() + static_cast<long>(n));
}

// Every orientation from 1 to 8 must come back unchanged from both big- and little-endian blocks;
// the streamed flag shows which byte order failed.
TEST(Exif, OrientationInBothByteOrders) {
    for (bool little : {false, true})
        for (int o = 1; o <= 8; ++o)
            EXPECT_EQ(read(exif_orientation(o, little)).orientation, o) << little;
}

// Each row pairs a built or damaged block with the expected answer, where a rejected orientation
// reads as 1 and a rejected resolution as 0 on both axes; "x only" and "zero denominator" show
// that one bad axis drops both.
TEST(Exif, WhatIsNotBelievedGivesOrientationOneAndNoResolution) {
    const bytes good = exif_orientation(6, false, 300);
    // Offsets within the block: 6 signature, then the TIFF header; directory at 6 + 8.
    const size_t tiff = 6, dir = tiff + 8;
    struct row {
        const char *what;
        bytes block;
        int orientation;
        double dpi_x, dpi_y;
    };
    // Worked centimetre case: 11811/100 is 118.11 dots per centimetre, times 2.54 gives about
    // 299.999 dpi. The cut at dir + 2 + 12 * 3 keeps the 2-byte count and three 12-byte entries,
    // and the expected orientation of 1 means the reader drops the whole directory rather than
    // using the entries it has.
    const row rows[] = {
        {"as made", good, 6, 300, 300},
        {"orientation 0", exif_orientation(0), 1, 0, 0},
        {"orientation 9", exif_orientation(9), 1, 0, 0},
        {"orientation 0xFFFF", exif_orientation(0xFFFF), 1, 0, 0},
        {"orientation as LONG", exif_block({{ORIENTATION, 4, {6}}}), 1, 0, 0},
        {"orientation with two values", exif_block({{ORIENTATION, 3, {6, 6}}}), 1, 0, 0},
        {"first of two orientation tags",
         exif_block({exif_short(ORIENTATION, 3), exif_short(ORIENTATION, 6)}), 3, 0, 0},
        {"no signature", with(good, 0, 'e'), 1, 0, 0},
        {"signature only", cut(good, 6), 1, 0, 0},
        {"mixed byte order mark", with(good, tiff + 1, 'I'), 1, 0, 0},
        {"not 42", with(good, tiff + 3, 43), 1, 0, 0},
        {"directory past the end", with(good, tiff + 4, 0x7F), 1, 0, 0},
        {"directory count past the end", with(good, dir, 0x40), 1, 0, 0},
        {"directory cut in its last entry", cut(good, dir + 2 + 12 * 3), 1, 0, 0},
        {"rational values cut off", cut(good, good.size() - 4), 6, 0, 0},
        {"unit absent means inch",
         exif_block({exif_rational(XRES, 300, 1), exif_rational(YRES, 150, 1)}), 1, 300, 150},
        {"centimetre",
         exif_block({exif_rational(XRES, 11811, 100), exif_rational(YRES, 11811, 100),
                     exif_short(UNIT, 3)}),
         1, 118.11 * 2.54, 118.11 * 2.54},
        {"no absolute unit",
         exif_block(
             {exif_rational(XRES, 300, 1), exif_rational(YRES, 300, 1), exif_short(UNIT, 1)}),
         1, 0, 0},
        {"zero denominator", exif_block({exif_rational(XRES, 300, 0), exif_rational(YRES, 300, 1)}),
         1, 0, 0},
        {"zero resolution", exif_block({exif_rational(XRES, 0, 1), exif_rational(YRES, 0, 1)}), 1,
         0, 0},
        {"negative resolution",
         exif_block({{XRES, 10, {0xFFFFFED4u, 1}}, {YRES, 10, {0xFFFFFED4u, 1}}}), 1, 0, 0},
        {"signed positive resolution", exif_block({{XRES, 10, {300, 1}}, {YRES, 10, {300, 1}}}), 1,
         300, 300},
        {"absurdly fine",
         exif_block({exif_rational(XRES, 1000000, 1), exif_rational(YRES, 1000000, 1)}), 1, 0, 0},
        {"absurdly coarse", exif_block({exif_rational(XRES, 1, 2), exif_rational(YRES, 1, 2)}), 1,
         0, 0},
        {"x only", exif_block({exif_rational(XRES, 300, 1)}), 1, 0, 0},
        {"resolution as SHORT", exif_block({exif_short(XRES, 300), exif_short(YRES, 300)}), 1, 0,
         0},
    };
    // The 1e-9 tolerance means the centimetre rows must match 118.11 * 2.54 almost exactly, not
    // just round to 300.
    for (const row &r : rows) {
        const pdf_exif_info info = read(r.block);
        EXPECT_EQ(info.orientation, r.orientation) << r.what;
        EXPECT_NEAR(info.dpi_x, r.dpi_x, 1e-9) << r.what;
        EXPECT_NEAR(info.dpi_y, r.dpi_y, 1e-9) << r.what;
    }
}

// A 64-bit linear congruential generator with a fixed seed, so any failing round can be run again.
// Only the high bits are returned because the low bits of such a generator repeat with short
// periods.
struct rng {
    unsigned long long s;
    unsigned next() {
        s = s * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<unsigned>(s >> 33);
    }
    // Gives 0 for n == 0 rather than taking a modulo by zero.
    size_t below(size_t n) { return n ? next() % n : 0; }
};

// Each truncation and each random mutation must still give an orientation from 1 to 8, and either
// no resolution or both axes within PDF_EXIF_MIN_DPI..PDF_EXIF_MAX_DPI, checked under the
// sanitizer through read().
TEST(Exif, MutatedBlocksAlwaysGiveAnAnswerWithinTheRules) {
    const bytes seeds[] = {
        exif_orientation(6, false, 300),
        exif_orientation(8, true, 72),
        exif_block({exif_short(ORIENTATION, 3), exif_rational(XRES, 11811, 100),
                    exif_rational(YRES, 11811, 100), exif_short(UNIT, 3)},
                   true),
    };
    rng r{20240601};
    for (const bytes &seed : seeds) {
        // every prefix, then random edits
        for (size_t n = 0; n <= seed.size(); ++n) {
            const pdf_exif_info info = read(cut(seed, n));
            EXPECT_TRUE(info.orientation >= 1 && info.orientation <= 8);
        }
        for (int round = 0; round < 20000; ++round) {
            bytes b = seed;
            // Between one and four edits a round; once a truncation empties the block, the
            // remaining edits are skipped.
            const int edits = 1 + static_cast<int>(r.below(4));
            for (int e = 0; e < edits && !b.empty(); ++e) {
                const size_t at = r.below(b.size());
                switch (r.below(4)) {
                case 0:
                    b[at] ^= static_cast<unsigned char>(1u << r.below(8));
                    break;
                case 1:
                    b[at] = static_cast<unsigned char>(r.next());
                    break;
                case 2:
                    // Truncates at at, dropping that byte and everything after it.
                    b.resize(at);
                    break;
                default: // an extreme offset or count byte
                    // Writes 0xFF or 0x00, pushing any offset or count that overlaps this byte to
                    // an extreme.
                    b[at] = r.below(2) ? 0xFF : 0x00;
                    break;
                }
            }
            const pdf_exif_info info = read(b);
            // ASSERT stops at the first bad round and prints its number, instead of reporting
            // thousands of failures.
            ASSERT_TRUE(info.orientation >= 1 && info.orientation <= 8) << round;
            const bool none = info.dpi_x == 0 && info.dpi_y == 0;
            const bool sane = info.dpi_x >= PDF_EXIF_MIN_DPI && info.dpi_x <= PDF_EXIF_MAX_DPI &&
                              info.dpi_y >= PDF_EXIF_MIN_DPI && info.dpi_y <= PDF_EXIF_MAX_DPI;
            ASSERT_TRUE(none || sane) << round << ": " << info.dpi_x << "," << info.dpi_y;
        }
    }
}

// What the library reports for a JPEG loaded from memory.
struct loaded {
    // Stays 0 when the load fails, with error then holding the message.
    double width = 0, height = 0, resx = 0, resy = 0, orientation = 0;
    std::string error;
};

// Loads the bytes as a JPEG from a virtual file in a memory document and reads back the size,
// resolution and orientation the library reports. Errors from the image load, or exceptions from
// any call, end up in error rather than failing the test here.
loaded load(const bytes &jpeg, const char *options = "") {
    loaded l;
    PDF *p = PDF_new();
    PDF_TRY(p) {
        PDF_open_file(p, "");
        // The virtual file name must match the one passed to PDF_load_image.
        PDF_create_pvf(p, "exif.jpg", 0, jpeg.data(), jpeg.size(), "");
        const int im = PDF_load_image(p, "jpeg", "exif.jpg", 0, options);
        // A negative handle is a refused image; the message is taken before anything else runs.
        if (im < 0) {
            l.error = PDF_get_errmsg(p);
        } else {
            l.width = PDF_get_value(p, "imagewidth", im);
            l.height = PDF_get_value(p, "imageheight", im);
            l.resx = PDF_get_value(p, "resx", im);
            l.resy = PDF_get_value(p, "resy", im);
            l.orientation = PDF_get_value(p, "orientation", im);
            PDF_close_image(p, im);
        }
        // An empty page is written before PDF_close whether or not the image loaded.
        PDF_begin_page(p, 10, 10);
        PDF_end_page(p);
        PDF_close(p);
    }
    PDF_CATCH(p) {
        l.error = PDF_get_errmsg(p);
    }
    PDF_delete(p);
    return l;
}

// Builds a 64 × 48 JPEG with a JFIF density (unit 0 is an aspect ratio only, 1 is dots per inch)
// and a big-endian Exif block in an APP1 (0xE1) segment; an exif_dpi of 0 gives the fixture no
// resolution to write.
bytes photo(int orientation, uint32_t exif_dpi, int jfif_unit = 0, int jfif_density = 1) {
    jpeg_spec s;
    s.width = 64;
    s.height = 48;
    s.density_unit = jfif_unit;
    s.x_density = s.y_density = jfif_density;
    s.markers.push_back({0xE1, exif_orientation(orientation, false, exif_dpi)});
    return make_jpeg(s);
}

// Exif's 300 dpi is expected only without another absolute resolution: JFIF in inches (150) and a
// Photoshop resolution segment (200) win over it, while a JFIF aspect ratio does not.
TEST(ExifJpeg, ResolutionComesFromExifOnlyWhenNothingElseGivesOne) {
    bytes photoshop_first = photo(1, 300);
    // Adds an APP13 (0xED) Photoshop segment to a photo that already has Exif at 300 dpi; the row
    // expects 200 from it.
    photoshop_first = insert_segment(
        photoshop_first, 0xED,
        photoshop_marker(
            photoshop_block(1005, "", {0, 200, 0, 0, 0, 1, 0, 1, 0, 200, 0, 0, 0, 1, 0, 1}))
            .data);
    // A JPEG with no JFIF segment and only an Exif block at 300 dpi.
    jpeg_spec no_jfif;
    no_jfif.jfif = false;
    no_jfif.markers.push_back({0xE1, exif_orientation(1, false, 300)});
    struct row {
        const char *what;
        bytes jpeg;
        double res;
    } rows[] = {
        {"JFIF aspect ratio only", photo(1, 300, 0, 1), 300},
        {"JFIF in inches", photo(1, 300, 1, 150), 150},
        {"no JFIF", make_jpeg(no_jfif), 300},
        {"Photoshop", photoshop_first, 200},
        {"Exif without resolution keeps the aspect ratio", photo(1, 0, 0, 1), -1},
    };
    // A row expecting -1 needs both resx and resy to be -1, the value the last row expects when
    // there is only an aspect ratio and no resolution.
    for (const row &r : rows) {
        const loaded l = load(r.jpeg);
        ASSERT_EQ(l.error, "") << r.what;
        EXPECT_NEAR(l.resx, r.res, 1e-9) << r.what;
        EXPECT_NEAR(l.resy, r.res, 1e-9) << r.what;
    }
}

// With the 64 × 48 photo, the quarter turn 6 swaps width and height, while the half turn 3 and
// ignoreorientation keep width 64.
TEST(ExifJpeg, QuarterTurnsExchangeTheSizeUnlessIgnored) {
    const loaded upright = load(photo(1, 0));
    EXPECT_EQ(upright.orientation, 1);
    EXPECT_EQ(upright.width, 64);
    const loaded turned = load(photo(6, 0));
    EXPECT_EQ(turned.orientation, 6);
    EXPECT_EQ(turned.width, 48);
    EXPECT_EQ(turned.height, 64);
    const loaded half = load(photo(3, 0));
    EXPECT_EQ(half.width, 64);
    const loaded ignored = load(photo(8, 0), "ignoreorientation true");
    EXPECT_EQ(ignored.orientation, 8); // still reported, not applied
    EXPECT_EQ(ignored.width, 64);
    // A broken block is no reason to refuse the picture.
    jpeg_spec s;
    // Only the first 20 bytes of the Exif block are kept; the load must still succeed, with
    // orientation 1.
    s.markers.push_back({0xE1, cut(exif_orientation(6, false, 300), 20)});
    const loaded cut_block = load(make_jpeg(s));
    EXPECT_EQ(cut_block.error, "");
    EXPECT_EQ(cut_block.orientation, 1);
}

} // namespace
