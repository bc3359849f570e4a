// The marker walk: detection, what the header tells, the segment list for
// copying, ICC and Photoshop data, and every refusal.
#include "p_jpeg_markers.h"
#include "pc_logg.h"

#include "jpeg_fixtures.h"
#include "p_jpeg_test_core.h"
#include "test_os.h"
#include "test_temp.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

namespace {

class JpegWalk : public JpegCore {
  protected:
    // Filled by each walk; anything the walk allocated into it is released only through
    // pdf_jpeg_walk_free, which free_result calls.
    pdf_jpeg_walk_result res{};
    // Set before the walk runs, so a walk that fails is freed as well. Cleared after freeing, so a
    // second free_result or a TearDown after a free does nothing.
    bool walked = false;

    // Every option defaults to 1. Returns the walk's error number, 0 on success. Any earlier
    // result is freed first, so the fixture holds only one result at a time.
    int walk(const bytes &b, int jpegoptimize = 1, int collect_icc = 1, int transcode = 1) {
        free_result();
        const pdf_jpeg_walk_options o{jpegoptimize, collect_icc, transcode};
        walked = true;
        return pdf_jpeg_walk(pdc, b.data(), b.size(), &o, &res);
    }
    void free_result() {
        if (walked)
            pdf_jpeg_walk_free(pdc, &res);
        walked = false;
    }
    void TearDown() override {
        free_result();
        JpegCore::TearDown();
    }
    // The bytes segment copying would deliver.
    bytes copied(const bytes &b) const {
        bytes out;
        // Segment positions count from the start of image, not from the buffer, so res.start is
        // added. With 128 garbage bytes, the pair at pos 0 is read from byte 128. Each pair is
        // also checked against PDF_JPEG_MAX_PAIR.
        for (int i = 0; i < res.segment_count; ++i) {
            const auto &s = res.segments[i];
            EXPECT_LE(s.len, PDF_JPEG_MAX_PAIR);
            out.insert(out.end(), b.begin() + res.start + s.pos,
                       b.begin() + res.start + s.pos + s.len);
        }
        return out;
    }
};

// The file without its APPn and COM segments.
bytes strip_app_segments(const bytes &b) {
    // The two start-of-image bytes are always kept. Each later segment is taken as 0xFF, a code,
    // and a big-endian length that counts itself, so it spans 2 + length bytes: a length of 16
    // moves i on by 18. Fill bytes between segments are not expected.
    bytes out(b.begin(), b.begin() + 2);
    size_t i = 2;
    // A tail too short to hold a marker and its length is dropped.
    while (i + 4 <= b.size()) {
        const int m = b[i + 1];
        const size_t len = 2 + ((b[i + 2] << 8) | b[i + 3]);
        // From the start-of-scan marker on, everything is copied unchanged, including the scan
        // header, the data and the end marker.
        if (m == 0xDA) {
            out.insert(out.end(), b.begin() + static_cast<long>(i), b.end());
            break;
        }
        // APP0 to APP15 (0xE0 to 0xEF) and COM (0xFE) are skipped. All other segments are copied,
        // including the frame header and the tables.
        if (!((m >= 0xE0 && m <= 0xEF) || m == 0xFE))
            out.insert(out.end(), b.begin() + static_cast<long>(i),
                       b.begin() + static_cast<long>(i + len));
        i += len;
    }
    return out;
}

// The start-of-image marker is found only within the first 768 bytes. 766 garbage bytes plus two
// zeros put it at 768, which is accepted. 767 plus two put it at 769, which is refused.
TEST(JpegDetect, StartOfImageWithinTheWindow) {
    const bytes jpeg = make_jpeg({});
    struct {
        size_t garbage;
        bool found;
    } cases[] = {{0, true}, {128, true}, {766, true}, {767, false}, {2000, false}};
    for (const auto &c : cases) {
        // the marker lands at position garbage + 2 when it follows two more bytes
        const bytes b = join(join(bytes(c.garbage, 'x'), {0x00, 0x00}), jpeg);
        size_t soi = 0;
        EXPECT_EQ(pdf_jpeg_detect(b.data(), b.size(), 0, &soi), c.found) << c.garbage;
        if (c.found) {
            EXPECT_EQ(soi, c.garbage + 2);
        }
    }
    // exactly at 768 is still accepted, 769 no longer
    for (size_t at : {768u, 769u}) {
        const bytes b = join(bytes(at, 'x'), jpeg);
        size_t soi = 0;
        EXPECT_EQ(pdf_jpeg_detect(b.data(), b.size(), 0, &soi), at == 768) << at;
    }
}

// A bare SOI with nothing after it is refused, while the filled case below, which has a byte after
// 0xD8, is accepted. So at least one byte must follow the marker.
TEST(JpegDetect, OtherFilesAreNotJpeg) {
    const bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n',
                       0,    0,   0,   13,  'I',  'H',  'D',  'R'};
    const std::string text = "just some text\nwith lines\n";
    const bytes soi_only = {0xFF, 0xD8}; // nothing after the marker
    const bytes other_marker = {0xFF, 0xE0, 0xFF, 0xD9};
    const bytes fills = {0xFF, 0xFF, 0xFF, 0xFF};
    size_t soi = 0;
    EXPECT_FALSE(pdf_jpeg_detect(png.data(), png.size(), 0, &soi));
    EXPECT_FALSE(pdf_jpeg_detect(reinterpret_cast<const unsigned char *>(text.data()), text.size(),
                                 0, &soi));
    EXPECT_FALSE(pdf_jpeg_detect(soi_only.data(), soi_only.size(), 0, &soi));
    EXPECT_FALSE(pdf_jpeg_detect(other_marker.data(), other_marker.size(), 0, &soi));
    EXPECT_FALSE(pdf_jpeg_detect(fills.data(), fills.size(), 0, &soi));
    EXPECT_FALSE(pdf_jpeg_detect(png.data(), 0, 0, &soi));
    // fill bytes before the code are allowed
    const bytes filled = {0xFF, 0xFF, 0xFF, 0xD8, 0xFF};
    // soi reports the 0xFF directly before 0xD8, not the first fill byte, so two fill bytes are
    // passed over.
    ASSERT_TRUE(pdf_jpeg_detect(filled.data(), filled.size(), 0, &soi));
    EXPECT_EQ(soi, 2u);
}

// A nonzero start gives no search window. From 4, the marker six bytes further on is not found.
// From 10, where it sits, it is found.
TEST(JpegDetect, LaterStartNeedsTheMarkerRightThere) {
    const bytes b = join(bytes(10, 'x'), make_jpeg({}));
    size_t soi = 0;
    EXPECT_TRUE(pdf_jpeg_detect(b.data(), b.size(), 10, &soi));
    EXPECT_FALSE(pdf_jpeg_detect(b.data(), b.size(), 4, &soi));
}

// The expected walk results for one generated file. dpi_x and dpi_y are compared to within 1e-9.
// jfif_unit is -1 where no JFIF density is expected.
struct header_case {
    const char *name;
    jpeg_spec spec;
    double dpi_x, dpi_y;
    int jfif_unit;
    bool transcode_forced; // without passthrough's decision
};

// Each case is walked with transcoding off. res.transcode is then set only where the file itself
// forces it, which here is only when each component has its own scan.
TEST_F(JpegWalk, HeaderFacts) {
    // Builds a default spec and applies one change to it, so each case differs from the baseline
    // in a single respect.
    auto spec = [](auto f) {
        jpeg_spec s;
        f(s);
        return s;
    };
    // Unit 0 reports the aspect ratio as negated densities: 1:2 gives -1 and -2. Unit 2 converts
    // per centimetre to per inch: 118 * 2.54 = 299.72. An unknown unit passes the densities
    // through and keeps the unit number. Without JFIF, as in the CMYK file, both are 0 and the
    // unit is -1.
    const header_case cases[] = {
        {"rgb 72 dpi", spec([](jpeg_spec &) {}), 72, 72, 1, false},
        {"grey", spec([](jpeg_spec &s) { s.components = 1; }), 72, 72, 1, false},
        {"aspect 1:2",
         spec([](jpeg_spec &s) { s.density_unit = 0, s.x_density = 1, s.y_density = 2; }), -1, -2,
         0, false},
        {"per cm",
         spec([](jpeg_spec &s) { s.density_unit = 2, s.x_density = 118, s.y_density = 118; }),
         118 * 2.54, 118 * 2.54, 2, false},
        {"unknown unit",
         spec([](jpeg_spec &s) { s.density_unit = 7, s.x_density = 50, s.y_density = 60; }), 50, 60,
         7, false},
        {"no jfif", spec([](jpeg_spec &s) { s.jfif = false; }), 0, 0, -1, false},
        {"cmyk", spec([](jpeg_spec &s) { s.components = 4; }), 0, 0, -1, false},
        {"progressive", spec([](jpeg_spec &s) { s.progressive = true; }), 72, 72, 1, false},
        {"one scan per component", spec([](jpeg_spec &s) { s.separate_scans = true; }), 72, 72, 1,
         true},
        {"odd size", spec([](jpeg_spec &s) { s.width = 17, s.height = 3; }), 72, 72, 1, false},
    };
    for (const auto &c : cases) {
        const bytes b = make_jpeg(c.spec);
        ASSERT_FALSE(b.empty()) << c.name;
        ASSERT_EQ(walk(b, 1, 1, 0), 0) << c.name;
        EXPECT_EQ(res.width, c.spec.width) << c.name;
        EXPECT_EQ(res.height, c.spec.height) << c.name;
        EXPECT_EQ(res.components, c.spec.components) << c.name;
        EXPECT_EQ(res.bpc, 8) << c.name;
        EXPECT_NEAR(res.dpi_x, c.dpi_x, 1e-9) << c.name;
        EXPECT_NEAR(res.dpi_y, c.dpi_y, 1e-9) << c.name;
        EXPECT_EQ(res.jfif_unit, c.jfif_unit) << c.name;
        EXPECT_EQ(res.transcode != 0, c.transcode_forced) << c.name;
        // Only the four-component files carry an Adobe segment.
        EXPECT_EQ(res.saw_adobe != 0, c.spec.components == 4) << c.name;
        EXPECT_EQ(res.start, 0) << c.name;
    }
}

// What segment copying delivers: without APPn/COM under "jpegoptimize", the
// file itself otherwise; grey images stop at the frame header.
TEST_F(JpegWalk, SegmentsReproduceTheFile) {
    // The walk must step over bodies by their lengths. The 0xFF 0xD9 or 0xFF 0xDA bytes inside
    // them would otherwise end the walk or start a scan.
    jpeg_spec s;
    // bodies that look like markers must be skipped, not scanned
    s.markers = {{0xE1, join(bytes(300, 'e'), {0xFF, 0xC3, 0xFF, 0xD9, 0xFF, 0xDA, 0, 1, 3})},
                 {0xE0, join({'J', 'F', 'X', 'X', 0}, {0xFF, 0xC5, 0, 2})},
                 {0xFE, bytes(20, 0xFF)}};
    // With jpegoptimize off, the pairs give back every byte of the file. With it on, they give the
    // file without APPn and COM. For four components that also removes the Adobe segment, 0xEE,
    // since strip_app_segments drops it too.
    for (int comps : {1, 3, 4}) {
        s.components = comps;
        const bytes b = make_jpeg(s);
        ASSERT_EQ(walk(b, 0), 0);
        EXPECT_EQ(copied(b), b) << comps;
        ASSERT_EQ(walk(b, 1), 0);
        EXPECT_EQ(copied(b), strip_app_segments(b)) << comps;
    }
}

// The 128 bytes in front are not part of any pair. 800 bytes put the marker past the 768-byte
// window, so the walk refuses with 2400.
TEST_F(JpegWalk, GarbageBeforeTheImageIsLeftOut) {
    const bytes jpeg = make_jpeg({});
    const bytes b = join(bytes(128, 0x55), jpeg);
    ASSERT_EQ(walk(b, 0), 0);
    EXPECT_EQ(res.start, 128);
    EXPECT_EQ(copied(b), jpeg);

    const bytes far = join(bytes(800, 0x55), jpeg);
    EXPECT_EQ(walk(far), 2400);
}

// A range of 3 * PDF_JPEG_MAX_PAIR + 7 bytes at position 10 becomes three full pairs and one of 7.
// The zero-length range adds no pair, so the count stays at 4.
TEST_F(JpegWalk, LongRangesAreSplitIntoPairs) {
    pdf_jpeg_walk_result r{};
    pdf_register_JPEG_segment(pdc, &r, 10, 3 * PDF_JPEG_MAX_PAIR + 7);
    pdf_register_JPEG_segment(pdc, &r, 0, 0);
    ASSERT_EQ(r.segment_count, 4);
    EXPECT_EQ(r.segments[0].pos, 10);
    EXPECT_EQ(r.segments[1].pos, 10 + PDF_JPEG_MAX_PAIR);
    EXPECT_EQ(r.segments[3].len, 7);
    // the list grows in steps of 64 pairs
    EXPECT_EQ(r.segment_capacity, PDF_JPEG_SEGMENT_CHUNK);
    // 4 + 70 = 74 pairs do not fit one chunk, so the capacity grows to two chunks.
    for (int i = 0; i < 70; ++i)
        pdf_register_JPEG_segment(pdc, &r, i, 1);
    EXPECT_EQ(r.segment_capacity, 2 * PDF_JPEG_SEGMENT_CHUNK);
    // r is local, not the fixture's res, so it must be freed here.
    pdf_jpeg_walk_free(pdc, &r);
}

// Quality 100 at 900 x 700 makes the scan data longer than two pairs. The data must then be split
// into several pairs and still be reproduced byte for byte.
TEST_F(JpegWalk, LargeScanDataIsCopiedWhole) {
    jpeg_spec s;
    s.width = 900;
    s.height = 700;
    s.quality = 100;
    const bytes b = make_jpeg(s);
    ASSERT_GT(b.size(), static_cast<size_t>(2 * PDF_JPEG_MAX_PAIR));
    ASSERT_EQ(walk(b, 0), 0);
    EXPECT_EQ(copied(b), b);
}

// Bytes of a file with one field patched at the frame header.
bytes patch_frame(bytes b, int offset, unsigned char value) {
    // Offsets count from the 0xFF of the SOF0 marker: 1 is the code, 2 and 3 the length, 4 the
    // precision, 5 and 6 the height, 7 and 8 the width, 9 the component count and 11 the first
    // component's sampling byte. b is a copy, so the caller's bytes are untouched.
    const long sof = find_marker(b, 0xC0);
    b[static_cast<size_t>(sof + offset)] = value;
    return b;
}

// A precision other than 8 gives 2404 with the precision as fail_param. A refused frame type gives
// 2450 with its marker code as fail_param: 0xC3 is 195. Zero sizes or components give 2400, and
// fail_param is not checked for them.
TEST_F(JpegWalk, RefusedFrames) {
    const bytes good = make_jpeg({});
    struct {
        const char *name;
        bytes data;
        int errnum;
        int param;
    } cases[] = {
        {"12 bit", patch_frame(good, 4, 12), 2404, 12},
        {"16 bit", patch_frame(good, 4, 16), 2404, 16},
        {"lossless", patch_frame(good, 1, 0xC3), 2450, 195},
        {"hierarchical", patch_frame(good, 1, 0xC5), 2450, 197},
        {"diff progressive", patch_frame(good, 1, 0xC6), 2450, 198},
        {"diff lossless", patch_frame(good, 1, 0xC7), 2450, 199},
        {"arithmetic sequential", patch_frame(good, 1, 0xC9), 2450, 201},
        {"arithmetic lossless", patch_frame(good, 1, 0xCB), 2450, 203},
        {"arith hierarchical", patch_frame(good, 1, 0xCD), 2450, 205},
        {"arith diff progressive", patch_frame(good, 1, 0xCE), 2450, 206},
        {"arith diff lossless", patch_frame(good, 1, 0xCF), 2450, 207},
        {"zero height", patch_frame(patch_frame(good, 5, 0), 6, 0), 2400, 0},
        {"zero width", patch_frame(patch_frame(good, 7, 0), 8, 0), 2400, 0},
        {"zero components", patch_frame(good, 9, 0), 2400, 0},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(walk(c.data), c.errnum) << c.name;
        if (c.errnum != 2400) {
            EXPECT_EQ(res.fail_param, c.param) << c.name;
        }
    }
    // accepted frames
    for (unsigned char m : {0xC1, 0xC2, 0xCA})
        EXPECT_EQ(walk(patch_frame(good, 1, m)), 0) << int(m);
    // any component count passes the walk; the colour space decides later
    const bytes two = patch_frame(good, 9, 2);
    EXPECT_EQ(walk(two), 0);
    EXPECT_EQ(res.components, 2);
    // the largest size a header can state, over a few hundred bytes of data
    bytes huge = patch_frame(patch_frame(good, 5, 0xFF), 6, 0xFF);
    huge = patch_frame(patch_frame(huge, 7, 0xFF), 8, 0xFF);
    EXPECT_EQ(walk(huge), 2400);
    // sampling factors libjpeg refuses
    const long sof = find_marker(good, 0xC0);
    // The high nibble is the horizontal factor and the low nibble the vertical. 0x00, 0x10 and
    // 0x01 hold a zero factor. 0x51 and 0x15 hold a 5, above the largest factor libjpeg takes,
    // which is 4.
    for (unsigned char hv : {0x00, 0x10, 0x01, 0x51, 0x15})
        EXPECT_EQ(walk(patch_frame(good, 11, hv)), 2400) << int(hv);
    // a frame header too short for its components
    bytes cut = good;
    // Three components need 8 + 3 * 3 = 17 bytes, but the length states only 14.
    cut[static_cast<size_t>(sof + 3)] = 8 + 3 * 2;
    EXPECT_EQ(walk(cut), 2400);
}

// Every block codes its DC difference in a bit at least: a frame may have as
// many blocks as its scan data has bits, and not one more.
TEST_F(JpegWalk, FrameMustFitItsScanData) {
    // A grey 8 x 8 image is one block. Its frame header is 2 + 11 bytes from sof, and everything
    // after it counts as data, giving 8 * data bits. The width is then set to 8 * blocks at height
    // 8, so the frame has exactly that many blocks in one row.
    jpeg_spec s;
    s.components = 1;
    s.width = 8;
    s.height = 8;
    const bytes one = make_jpeg(s);
    const long sof = find_marker(one, 0xC0);
    // a grey image's walk ends at its frame header: the rest is its data
    const long data = static_cast<long>(one.size()) - (sof + 2 + 11);
    // The width 8 * 8 * data must fit the 16-bit width field.
    ASSERT_LT(8 * data, 8192);
    for (long blocks : {8 * data, 8 * data + 1}) {
        SCOPED_TRACE(blocks);
        const long width = 8 * blocks;
        bytes b = patch_frame(patch_frame(one, 7, static_cast<unsigned char>(width >> 8)), 8,
                              static_cast<unsigned char>(width & 0xFF));
        EXPECT_EQ(walk(b), blocks == 8 * data ? 0 : 2400);
        // res.blocks is reported even when the frame is refused.
        EXPECT_EQ(res.blocks, blocks);
    }
    // colour: 64 x 48 pixels with 2x2 subsampled chroma are 48 + 12 + 12 blocks
    const bytes colour = make_jpeg({});
    ASSERT_EQ(walk(colour), 0);
    // At 64 x 48, luma has 8 x 6 = 48 blocks. Each chroma plane, subsampled 2x2 to 32 x 24, has 4
    // x 3 = 12.
    EXPECT_EQ(res.blocks, 72);
}

// Cut anywhere before the first scan starts, or so early in its data that
// blocks outnumber the bits left: refused; cut later inside the scan data:
// the walk accepts (libjpeg reports the missing data later).
TEST_F(JpegWalk, TruncatedFiles) {
    for (int comps : {1, 3}) {
        jpeg_spec s;
        s.components = comps;
        s.markers = {{0xE1, bytes(40, 'x')}};
        const bytes b = make_jpeg(s);
        const long sos = find_marker(b, 0xDA);
        // A segment ends 2 + length bytes after its 0xFF.
        const long sos_end = sos + 2 + ((b[sos + 2] << 8) | b[sos + 3]);
        const long sof = find_marker(b, 0xC0);
        const long sof_end = sof + 2 + ((b[sof + 2] << 8) | b[sof + 3]);
        // one-component images stop at the frame header; then the data must
        // hold a bit per block: 64 x 48 pixels are 48 blocks, 72 with chroma
        const long needed = (comps == 1 ? sof_end + 6 : sos_end + 9);
        // Every cut is tried, from the empty file up to one byte short of the whole file.
        for (long cut = 0; cut < static_cast<long>(b.size()); ++cut) {
            const bytes t(b.begin(), b.begin() + cut);
            const int rc = walk(t);
            if (cut < needed)
                EXPECT_EQ(rc, 2400) << "components " << comps << " cut " << cut;
            else
                EXPECT_EQ(rc, 0) << "components " << comps << " cut " << cut;
        }
    }
}

// Lengths 0 and 1 are shorter than the length field itself. 0xFFFF runs past the end. 5 cannot
// hold a frame's fixed fields. Each gives 2400.
TEST_F(JpegWalk, BadSegmentLengths) {
    const bytes good = make_jpeg({});
    const long sof = find_marker(good, 0xC0);
    struct {
        const char *name;
        int hi, lo;
    } cases[] = {{"zero", 0, 0},
                 {"one", 0, 1},
                 {"past the end", 0xFF, 0xFF},
                 {"too short for the frame", 0, 5}};
    for (const auto &c : cases) {
        bytes b = good;
        b[static_cast<size_t>(sof + 2)] = static_cast<unsigned char>(c.hi);
        b[static_cast<size_t>(sof + 3)] = static_cast<unsigned char>(c.lo);
        EXPECT_EQ(walk(b), 2400) << c.name;
    }
    // an end-of-image marker before any scan
    const bytes no_scan = {0xFF, 0xD8, 0xFF, 0xC0, 0, 11,   8,    0,    16,  0,
                           16,   3,    1,    0x11, 0, 0xFF, 0xD9, 0xFF, 0xD9};
    EXPECT_EQ(walk(no_scan), 2400);
    // stuffed and fill bytes between segments are skipped
    bytes stuffed = good;
    stuffed.insert(stuffed.begin() + sof, {0xFF, 0x00, 0xFF, 0xFF});
    ASSERT_EQ(walk(stuffed, 0), 0);
    EXPECT_EQ(copied(stuffed), good);
}

// The byte pattern differs along the profile, so chunks joined in the wrong order would not
// compare equal. 5000 bytes in chunks of 3000 make two APP2 segments.
TEST_F(JpegWalk, IccChunksAreReassembledInSequence) {
    bytes profile(5000);
    for (size_t i = 0; i < profile.size(); ++i)
        profile[i] = static_cast<unsigned char>(i * 7 + i / 251);
    jpeg_spec s;
    s.markers = icc_markers(profile, 3000);
    ASSERT_EQ(s.markers.size(), 2u);
    const bytes b = make_jpeg(s);
    ASSERT_EQ(walk(b), 0);
    EXPECT_EQ(res.icc_segments, 2);
    long len = 0;
    // The profile comes back in a buffer from pdc's allocator, which the caller releases with
    // pdc_release.
    unsigned char *icc = pdf_jpeg_assemble_icc(pdc, b.data(), &res, &len);
    ASSERT_NE(icc, nullptr);
    EXPECT_EQ(bytes(icc, icc + len), profile);
    pdc_release(pdc, icc);

    // chunks in reverse file order still give the profile
    std::swap(s.markers[0], s.markers[1]);
    const bytes rev = make_jpeg(s);
    ASSERT_EQ(walk(rev), 0);
    icc = pdf_jpeg_assemble_icc(pdc, rev.data(), &res, &len);
    ASSERT_NE(icc, nullptr);
    EXPECT_EQ(bytes(icc, icc + len), profile);
    pdc_release(pdc, icc);

    // not collected when the profile is not honoured
    ASSERT_EQ(walk(b, 1, 0), 0);
    EXPECT_EQ(res.icc_segments, 0);
    EXPECT_EQ(pdf_jpeg_assemble_icc(pdc, b.data(), &res, &len), nullptr);
}

// In every case the walk itself succeeds. Only assembly gives no profile, and it leaves len at 0.
TEST_F(JpegWalk, BrokenIccSequencesGiveNoProfile) {
    const bytes profile(900, 0x42);
    auto three = icc_markers(profile, 300);
    auto with = [&](std::vector<jpeg_marker_spec> m) {
        jpeg_spec s;
        s.markers = std::move(m);
        return make_jpeg(s);
    };
    auto renumber = [](jpeg_marker_spec m, int seq, int total) {
        // Byte 12 of the APP2 body is the chunk's sequence number and byte 13 the total, following
        // the 12-byte identifier.
        m.data[12] = static_cast<unsigned char>(seq);
        m.data[13] = static_cast<unsigned char>(total);
        return m;
    };
    const std::vector<std::pair<const char *, bytes>> cases = {
        {"gap", with({three[0], three[2]})},
        {"duplicate", with({three[0], three[1], three[1], three[2]})},
        {"sequence zero", with({renumber(three[0], 0, 3), three[1], three[2]})},
        {"beyond total", with({three[0], three[1], renumber(three[2], 4, 3)})},
        {"totals disagree", with({three[0], renumber(three[1], 2, 4), three[2]})},
        {"header only", with({{0xE2, bytes(three[0].data.begin(), three[0].data.begin() + 14)}})},
    };
    for (const auto &[name, b] : cases) {
        ASSERT_EQ(walk(b), 0) << name;
        long len = 0;
        EXPECT_EQ(pdf_jpeg_assemble_icc(pdc, b.data(), &res, &len), nullptr) << name;
        EXPECT_EQ(len, 0) << name;
    }
}

// Big-endian, most significant byte first.
bytes be32(long v) {
    return {static_cast<unsigned char>(v >> 24), static_cast<unsigned char>(v >> 16),
            static_cast<unsigned char>(v >> 8), static_cast<unsigned char>(v)};
}

// A resolution resource: 16.16 fixed point horizontally and vertically.
bytes resolution_block(double x, double y) {
    // The integer part goes in the high 16 bits and the fraction, rounded to 1/65536, in the low
    // 16. 300.5 gives 300 << 16 | 32768.
    auto fixed = [](double v) {
        const long i = static_cast<long>(v);
        const long f = std::lround((v - i) * 65536);
        return be32((i << 16) | f);
    };
    bytes d = fixed(x);
    // Each value is followed by two 16-bit fields holding 1, so the resource body is 16 bytes.
    d.insert(d.end(), {0, 1, 0, 1});
    const bytes fy = fixed(y);
    d.insert(d.end(), fy.begin(), fy.end());
    d.insert(d.end(), {0, 1, 0, 1});
    return photoshop_block(1005, "", d);
}

// Resource 2999 holds a length-prefixed name followed by two zero bytes. The length byte limits
// the name to 255 characters.
bytes path_name_block(const std::string &name) {
    const bytes text(name.begin(), name.end());
    return photoshop_block(2999, "",
                           join(join({static_cast<unsigned char>(name.size())}, text), {0, 0}));
}

// Mac Roman has e-acute at 0x8E, WinAnsi at 0xE9.
const unsigned char *tomac_table() {
    // Built once, on the first call, which happens when test_tomac is initialised. Bytes above
    // 0x7F other than 0xE9 map to 0.
    static unsigned char t[256];
    for (int c = 0; c < 256; ++c)
        t[c] = c == 0xE9 ? 0x8E : c < 0x80 ? static_cast<unsigned char>(c) : 0;
    return t;
}
const unsigned char *const test_tomac = tomac_table();

// Resource 2000 stores a path named "Outline" with two 26-byte records. Resource 2999 names
// "Outline" as the clipping path. With the path honoured, ps.clippath receives a copy of the
// records, which the caller must release.
TEST_F(JpegWalk, PhotoshopResolutionAndClippingPath) {
    const bytes path(2 * 26, 0x11);
    bytes blocks = resolution_block(300.5, 150.25);
    const bytes saved = photoshop_block(2000, "Outline", path);
    blocks.insert(blocks.end(), saved.begin(), saved.end());
    const bytes name = path_name_block("Outline");
    blocks.insert(blocks.end(), name.begin(), name.end());

    jpeg_spec s;
    s.markers = {photoshop_marker(blocks)};
    const bytes b = make_jpeg(s);
    ASSERT_EQ(walk(b), 0);
    // photoshop_len equals the concatenated resource blocks, so the APP13 identifier in front is
    // not part of it.
    ASSERT_EQ(res.photoshop_len, static_cast<long>(blocks.size()));

    pdf_photoshop_result ps{};
    ASSERT_EQ(
        pdf_jpeg_eval_photoshop(pdc, res.photoshop, res.photoshop_len, 1, nullptr, test_tomac, &ps),
        0);
    EXPECT_TRUE(ps.has_resolution);
    EXPECT_DOUBLE_EQ(ps.dpi_x, 300.5);
    EXPECT_DOUBLE_EQ(ps.dpi_y, 150.25);
    EXPECT_TRUE(ps.has_saved_paths);
    EXPECT_STREQ(ps.pathname, "Outline");
    ASSERT_NE(ps.clippath, nullptr);
    EXPECT_EQ(bytes(ps.clippath, ps.clippath + ps.clippath_len), path);
    pdc_release(pdc, ps.clippath);

    // without honouring the path nothing is copied
    ASSERT_EQ(
        pdf_jpeg_eval_photoshop(pdc, res.photoshop, res.photoshop_len, 0, nullptr, test_tomac, &ps),
        0);
    EXPECT_EQ(ps.clippath, nullptr);

    // a given name replaces the stored one; missing: 2489
    EXPECT_EQ(
        pdf_jpeg_eval_photoshop(pdc, res.photoshop, res.photoshop_len, 1, "Other", test_tomac, &ps),
        2489);
    EXPECT_STREQ(ps.pathname, "Other");
    EXPECT_EQ(ps.clippath, nullptr);
}

// The stored path's name uses Mac Roman 0x8E for e-acute, and the name resource uses 0xE9.
// test_tomac maps 0xE9 to 0x8E, so the names match. With no table the raw bytes differ and 2489
// follows. The blocks are handed over directly, without a walk.
TEST_F(JpegWalk, PhotoshopPathNameInMacRoman) {
    const bytes path(26, 0x22);
    bytes blocks = photoshop_block(2001, std::string("Caf\x8E"), path);
    const bytes name = path_name_block("Caf\xE9");
    blocks.insert(blocks.end(), name.begin(), name.end());
    pdf_photoshop_result ps{};
    ASSERT_EQ(pdf_jpeg_eval_photoshop(pdc, blocks.data(), static_cast<long>(blocks.size()), 1,
                                      nullptr, test_tomac, &ps),
              0);
    ASSERT_NE(ps.clippath, nullptr);
    pdc_release(pdc, ps.clippath);
    EXPECT_EQ(pdf_jpeg_eval_photoshop(pdc, blocks.data(), static_cast<long>(blocks.size()), 1,
                                      nullptr, nullptr, &ps),
              2489);
}

// Each bad block comes before a valid resolution block. The result shows that evaluation stops at
// the first bad block yet still returns 0.
TEST_F(JpegWalk, PhotoshopBlocksWithBadSizesEndTheWalk) {
    bytes good = resolution_block(200, 200);
    struct {
        const char *name;
        bytes data;
    } cases[] = {
        {"size past the end",
         [&] {
             bytes b = photoshop_block(2000, "p", bytes(10, 1));
             // The name "p" with its length byte fills two bytes, so the size field starts at byte
             // 8.
             b[10] = 0x7F; // size field high byte
             return b;
         }()},
        {"negative size",
         [&] {
             bytes b = photoshop_block(2000, "p", bytes(10, 1));
             b[8] = 0xFF;
             return b;
         }()},
        {"name past the end", bytes{'8', 'B', 'I', 'M', 0x07, 0xD0, 200, 'a'}},
        {"short header", bytes{'8', 'B', 'I'}},
        {"other signature", bytes{'8', 'B', 'X', 'M', 0x03, 0xED, 0, 0, 0, 0, 0, 0}},
    };
    for (auto &c : cases) {
        bytes b = c.data;
        b.insert(b.end(), good.begin(), good.end()); // never reached
        pdf_photoshop_result ps{};
        EXPECT_EQ(pdf_jpeg_eval_photoshop(pdc, b.data(), static_cast<long>(b.size()), 1, "p",
                                          test_tomac, &ps),
                  0)
            << c.name;
        EXPECT_FALSE(ps.has_resolution) << c.name;
        EXPECT_EQ(ps.clippath, nullptr) << c.name;
    }
    // a resolution block too short to hold both values is ignored
    const bytes tiny = photoshop_block(1005, "", bytes(6, 1));
    pdf_photoshop_result ps{};
    EXPECT_EQ(pdf_jpeg_eval_photoshop(pdc, tiny.data(), static_cast<long>(tiny.size()), 1, nullptr,
                                      test_tomac, &ps),
              0);
    EXPECT_FALSE(ps.has_resolution);
}

// The resource block is cut after byte 10 and spread over two APP13 segments. The walk joins the
// pieces back into part1.
TEST_F(JpegWalk, AdobeAndPhotoshopSegmentsSplitOverSeveral) {
    const bytes part1 = photoshop_block(1005, "", bytes(16, 0));
    jpeg_spec s;
    s.components = 4;
    s.markers = {photoshop_marker(bytes(part1.begin(), part1.begin() + 10)),
                 photoshop_marker(bytes(part1.begin() + 10, part1.end()))};
    const bytes b = make_jpeg(s);
    ASSERT_EQ(walk(b), 0);
    EXPECT_EQ(res.photoshop_segments, 2);
    EXPECT_EQ(bytes(res.photoshop, res.photoshop + res.photoshop_len), part1);
    EXPECT_EQ(res.adobe_transform, 0); // CMYK: no colour transform
}

} // namespace

namespace {

// Reads the whole file as bytes. A file that cannot be opened gives an empty string.
std::string slurp(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The verbose trace names every marker as the reader meets it.
TEST_F(JpegWalk, VerboseTrace) {
    const std::string dir = make_temp_folder("p_jpeg_markers.");
    ASSERT_FALSE(dir.empty());
    const std::string log = std::string(dir) + "/walk.log";
    // Image-class messages at level 5 go to the log file.
    ASSERT_TRUE(pdc_set_logg_options(pdc, ("filename=" + log + " classes {image=5}").c_str()));
    jpeg_spec s;
    s.markers = {
        {0xFE, bytes(4, 'c')},
        photoshop_marker(join(photoshop_block(2000, "p", bytes(26, 0)), path_name_block("p")))};
    const bytes b = join(bytes(5, 'g'), make_jpeg(s));
    ASSERT_EQ(walk(b), 0);
    pdf_photoshop_result ps{};
    ASSERT_EQ(
        pdf_jpeg_eval_photoshop(pdc, res.photoshop, res.photoshop_len, 1, nullptr, test_tomac, &ps),
        0);
    pdc_release(pdc, ps.clippath);
    // Closing the log before it is read makes sure every line has been written.
    pdc_delete_logg(pdc);
    const std::string text = slurp(log);
    // Each line is only looked up with find, so their order in the log is not checked. The APP0
    // segment after the 5 garbage bytes is at position 2 relative to the image start, and it is 18
    // bytes long.
    for (const char *line : {"\t0x5(5) bytes garbage at start of image\n",
                             "\tMarker 0xD8 found - no contents\n",
                             "\tKeep segment, position = 0x0, length = 0x2(2)\n",
                             "\tMarker 0xE0(APP0) found\n",
                             "\tSkip segment, position=0x2, length=0x12(18)\n",
                             "\t\tJFIF marker found\n",
                             "\t\tJFIF density unit: 1 (inch)\n",
                             "\t\tJFIF x resolution = 72\n",
                             "\t\tJFIF y resolution = 72\n",
                             "\tMarker 0xFE(COM) found\n",
                             "\tMarker 0xED(APP13) found\n",
                             "\t\tPhotoshop marker found\n",
                             "\t\tPhotoshop data segment 48 of 0 (counted total = 1)\n",
                             "\tMarker 0xDB found\n",
                             "\tMarker 0xC0(SOF0) found\n",
                             "\t\tbpc = 8\n",
                             "\t\theight = 48\n",
                             "\t\twidth = 64\n",
                             "\t\tcomponents = 3\n",
                             "\tMarker 0xDA(SOS) found\n",
                             "\t\tNumber of components in scan = 3\n",
                             "\tEnd of image\n",
                             "\tPhotoshop data found\n",
                             "\tSearching for clipping path...\n",
                             "\t\tPhotoshop resource block found\n",
                             "\t\t\tID=0x07D0 (2000)\n\t\t\tname[1]=p\n\t\t\tsize=0x001A (26)\n",
                             "\t\t\tis saved path\n",
                             "\t\t\tname of clipping path[1]=p\n",
                             "\tClipping path 'p' will be applied\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line;
    std::remove(log.c_str());
    rmdir(dir.c_str());
}

} // namespace
