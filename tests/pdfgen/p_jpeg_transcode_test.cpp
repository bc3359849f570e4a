// Lossless transcoding: the written stream holds exactly the coefficients of
// the source, decodes to the same samples, and every failure is reported
// without leaking or escaping through libjpeg.
#include "p_jpeg_markers.h"
#include "p_jpeg_transcode.h"

#include "jpeg_fixtures.h"
#include "p_jpeg_test_core.h"
#include "test_os.h"
#include "test_process.h"
#include "test_temp.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

namespace {

// One output target. out collects the bytes, pieces holds the length of each call, and fail_after
// is the number of calls that succeed before failing.
struct sink_state {
    bytes out;
    std::vector<size_t> pieces;
    long fail_after = -1; // pieces before failing; -1 never
};

// Always succeeds.
bool collect(pdc_core *, void *opaque, const unsigned char *data, size_t len) {
    auto *s = static_cast<sink_state *>(opaque);
    s->out.insert(s->out.end(), data, data + len);
    s->pieces.push_back(len);
    return true;
}

// An output that fails the way the output stream does: by raising, caught here.
bool failing(pdc_core *pdc, void *opaque, const unsigned char *data, size_t len) {
    // Raises 1008 and catches it at once, so the error is recorded on pdc while the sink reports
    // failure only through its return value. The failing call adds no piece. With fail_after 0,
    // the very first call fails.
    auto *s = static_cast<sink_state *>(opaque);
    if (s->fail_after >= 0 && static_cast<long>(s->pieces.size()) >= s->fail_after) {
        bool ok = true;
        PDC_TRY(pdc) {
            pdc_raise(pdc, 1008, "out.pdf");
        }
        PDC_CATCH(pdc) {
            ok = false;
        }
        return ok;
    }
    return collect(pdc, opaque, data, len);
}

// stats is filled by each call. Each call names its input "test.jpg", which is the name that
// appears in error messages. Both limits default to 0 and the sink defaults to collect.
class JpegTranscode : public JpegCore {
  protected:
    pdf_jpeg_transcode_stats stats{};

    int transcode(const bytes &in, sink_state &sink, long max_memory = 0, int max_scans = 0,
                  pdf_jpeg_sink_fp fn = collect) {
        const pdf_jpeg_transcode_args a{in.data(),  in.size(),  fn,       &sink,
                                        "test.jpg", max_memory, max_scans};
        return pdf_jpeg_transcode(pdc, &a, &stats);
    }
};

// Identical quantisation tables and DCT blocks for every component show the coefficients were
// carried over unchanged. The decoded samples are then compared as well.
void expect_same_image(const bytes &orig, const bytes &out, const char *name) {
    const jpeg_coefficients a = read_coefficients(orig), b = read_coefficients(out);
    ASSERT_TRUE(a.error.empty()) << name << ": " << a.error;
    ASSERT_TRUE(b.error.empty()) << name << ": " << b.error;
    EXPECT_EQ(a.components, b.components) << name;
    EXPECT_EQ(a.width, b.width) << name;
    EXPECT_EQ(a.height, b.height) << name;
    EXPECT_EQ(a.color_space, b.color_space) << name;
    EXPECT_EQ(a.quant, b.quant) << name;
    ASSERT_EQ(a.blocks.size(), b.blocks.size()) << name;
    for (size_t c = 0; c < a.blocks.size(); ++c)
        EXPECT_TRUE(a.blocks[c] == b.blocks[c]) << name << ": coefficients of component " << c;

    const jpeg_decoded da = decode_jpeg(orig), db = decode_jpeg(out);
    ASSERT_TRUE(da.error.empty() && db.error.empty()) << name;
    EXPECT_EQ(da.width, db.width) << name;
    EXPECT_EQ(da.components, db.components) << name;
    EXPECT_TRUE(da.samples == db.samples) << name << ": decoded samples differ";
}

struct corpus_case {
    const char *name;
    jpeg_spec spec;
};

// Each case is the default spec with one change, covering progressive, arithmetic coding,
// restarts, extra markers, densities, sizes and qualities.
std::vector<corpus_case> corpus() {
    std::vector<corpus_case> v;
    auto add = [&](const char *name, auto f) {
        jpeg_spec s;
        f(s);
        v.push_back({name, s});
    };
    add("baseline rgb", [](jpeg_spec &) {});
    add("rgb 4:4:4", [](jpeg_spec &s) { s.subsample = false; });
    add("grey", [](jpeg_spec &s) { s.components = 1; });
    add("cmyk with adobe marker", [](jpeg_spec &s) { s.components = 4; });
    add("progressive rgb", [](jpeg_spec &s) { s.progressive = true; });
    add("progressive grey", [](jpeg_spec &s) { s.progressive = true, s.components = 1; });
    add("progressive cmyk", [](jpeg_spec &s) { s.progressive = true, s.components = 4; });
    add("arithmetic sequential", [](jpeg_spec &s) { s.arithmetic = true; });
    add("arithmetic progressive", [](jpeg_spec &s) { s.arithmetic = true, s.progressive = true; });
    add("one scan per component", [](jpeg_spec &s) { s.separate_scans = true; });
    add("restart intervals", [](jpeg_spec &s) { s.restart_rows = 1, s.height = 80; });
    add("exif app1", [](jpeg_spec &s) {
        bytes exif = {'E', 'x', 'i', 'f', 0, 0, 'M', 'M', 0, 42};
        exif.resize(600, 0x33);
        s.markers = {{0xE1, exif}};
    });
    add("icc app2", [](jpeg_spec &s) { s.markers = icc_markers(bytes(3000, 0x5A), 1000); });
    add("aspect ratio", [](jpeg_spec &s) { s.density_unit = 0, s.x_density = 1, s.y_density = 2; });
    add("dots per cm",
        [](jpeg_spec &s) { s.density_unit = 2, s.x_density = 118, s.y_density = 118; });
    add("one pixel", [](jpeg_spec &s) { s.width = 1, s.height = 1; });
    add("odd sizes", [](jpeg_spec &s) { s.width = 333, s.height = 7; });
    add("quality 100", [](jpeg_spec &s) { s.quality = 100, s.width = 300, s.height = 200; });
    add("quality 5", [](jpeg_spec &s) { s.quality = 5; });
    add("photo size", [](jpeg_spec &s) { s.width = 1200, s.height = 800, s.seed = 7; });
    return v;
}

TEST_F(JpegTranscode, CorpusIsTranscodedLosslessly) {
    for (const auto &c : corpus()) {
        const bytes src = make_jpeg(c.spec);
        ASSERT_FALSE(src.empty()) << c.name;
        sink_state sink;
        ASSERT_EQ(transcode(src, sink), 0) << c.name << ": " << pdc_last_errmsg(pdc);
        EXPECT_EQ(stats.src_warnings, 0) << c.name;
        EXPECT_EQ(stats.bytes, static_cast<long>(sink.out.size())) << c.name;
        // every piece but the last fills the buffer
        for (size_t i = 0; i + 1 < sink.pieces.size(); ++i)
            ASSERT_EQ(sink.pieces[i], static_cast<size_t>(PDF_JPEG_DEST_BUFSIZE)) << c.name;
        expect_same_image(src, sink.out, c.name);
        // a baseline stream with Huffman coding, whatever the source was
        EXPECT_EQ(frame_marker(sink.out), 0xC0) << c.name;
        EXPECT_EQ(find_marker(sink.out, 0xE1), -1) << c.name;
        EXPECT_EQ(find_marker(sink.out, 0xE2), -1) << c.name;
        EXPECT_EQ(find_marker(sink.out, 0xEE) >= 0, c.spec.components == 4) << c.name;
    }
}

// djpeg, an independent decoder, reads the same pixels from both streams.
std::string djpeg(const bytes &jpeg, const std::string &name) {
    // Returns the decoded PNM as text, or an empty string when djpeg fails. The integer DCT fixes
    // the decoding method, so both streams are decoded the same way.
    const std::string in = name + ".jpg", out = name + ".pnm";
    std::ofstream(in, std::ios::binary)
        .write(reinterpret_cast<const char *>(jpeg.data()), static_cast<long>(jpeg.size()));
    int status = -1;
    run_command("djpeg -dct int -outfile '" + out + "' '" + in + "'", &status);
    if (status != 0)
        return "";
    std::ifstream f(out, std::ios::binary);
    std::string pnm((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    std::remove(in.c_str());
    std::remove(out.c_str());
    return pnm;
}

TEST_F(JpegTranscode, DjpegSeesTheSamePixels) {
    if (!have_program("djpeg"))
        GTEST_SKIP() << "djpeg not installed";
    const std::string dir = make_temp_folder("p_jpeg_transcode.");
    ASSERT_FALSE(dir.empty());
    for (const auto &c : corpus()) {
        if (c.spec.components == 4)
            continue; // djpeg writes no CMYK image format
        const bytes src = make_jpeg(c.spec);
        sink_state sink;
        ASSERT_EQ(transcode(src, sink), 0) << c.name;
        const std::string a = djpeg(src, std::string(dir) + "/a"),
                          b = djpeg(sink.out, std::string(dir) + "/b");
        ASSERT_FALSE(a.empty()) << c.name;
        EXPECT_TRUE(a == b) << c.name;
    }
    rmdir(dir.c_str());
}

// The JFIF density survives, so the PDF-side resolution of a transcoded
// stream is that of the file.
TEST_F(JpegTranscode, DensityIsKept) {
    // For units 0, 1 and 2 with densities 3 and 5, both streams are walked with the same options,
    // and unit and dpi must be equal exactly.
    for (int unit : {0, 1, 2}) {
        jpeg_spec s;
        s.density_unit = unit;
        s.x_density = 3;
        s.y_density = 5;
        const bytes src = make_jpeg(s);
        sink_state sink;
        ASSERT_EQ(transcode(src, sink), 0);
        const pdf_jpeg_walk_options o{1, 0, 1};
        pdf_jpeg_walk_result a{}, b{};
        ASSERT_EQ(pdf_jpeg_walk(pdc, src.data(), src.size(), &o, &a), 0);
        ASSERT_EQ(pdf_jpeg_walk(pdc, sink.out.data(), sink.out.size(), &o, &b), 0);
        EXPECT_EQ(a.jfif_unit, b.jfif_unit);
        EXPECT_EQ(a.dpi_x, b.dpi_x);
        EXPECT_EQ(a.dpi_y, b.dpi_y);
        pdf_jpeg_walk_free(pdc, &a);
        pdf_jpeg_walk_free(pdc, &b);
    }
}

TEST_F(JpegTranscode, DataAfterTheGarbageIsTranscoded) {
    const bytes jpeg = make_jpeg({});
    const bytes b = join(bytes(300, 0x20), jpeg);
    const pdf_jpeg_walk_options o{1, 0, 1};
    pdf_jpeg_walk_result r{};
    // The walk finds the image at offset 300. Only the bytes from there on go to the transcoder,
    // and the result must match the image without the garbage.
    ASSERT_EQ(pdf_jpeg_walk(pdc, b.data(), b.size(), &o, &r), 0);
    const bytes from(b.begin() + r.start, b.end());
    pdf_jpeg_walk_free(pdc, &r);
    sink_state sink;
    ASSERT_EQ(transcode(from, sink), 0);
    expect_same_image(jpeg, sink.out, "garbage");
}

// Data cut inside the scan: libjpeg warns and fills in; the result converts.
TEST_F(JpegTranscode, TruncatedScanDataOnlyWarns) {
    jpeg_spec s;
    s.width = 200;
    s.height = 160;
    const bytes src = make_jpeg(s);
    // Two thirds of a 200 x 160 image cuts inside the scan data. The source reader warns, while
    // writing the output gives no warning.
    const bytes cut(src.begin(), src.begin() + static_cast<long>(src.size() * 2 / 3));
    sink_state sink;
    EXPECT_EQ(transcode(cut, sink), 0);
    EXPECT_GT(stats.src_warnings, 0);
    EXPECT_EQ(stats.dst_warnings, 0);
    EXPECT_EQ(decode_jpeg(sink.out).error, "");
}

// Every case returns 2454, which becomes the last error. The error is returned rather than raised,
// so pdc is not left in an error state.
TEST_F(JpegTranscode, DamagedStreamsAreReported) {
    const bytes good = make_jpeg({});
    const long sof = find_marker(good, 0xC0);
    auto patched = [&](long at, unsigned char v) {
        bytes b = good;
        b[static_cast<size_t>(at)] = v;
        return b;
    };
    struct {
        const char *name;
        bytes data;
        const char *message;
    } cases[] = {
        {"empty",
         {},
         "Problems during JPEG transcoding in file 'test.jpg' (Not a JPEG file: "
         "starts with 0xff 0xd9)"},
        {"not a jpeg", bytes(100, 'a'),
         "Problems during JPEG transcoding in file 'test.jpg' "
         "(Not a JPEG file: starts with 0x61 0x61)"},
        {"headers only", bytes(good.begin(), good.begin() + sof + 19), nullptr},
        {"12 bit", patched(sof + 4, 12),
         "Problems during JPEG transcoding in file 'test.jpg' "
         "(Unsupported JPEG data precision 12)"},
        {"bad component count", patched(sof + 9, 0), nullptr},
        {"zero width", patched(sof + 8, 0),
         "Problems during JPEG transcoding in file "
         "'test.jpg' (Empty JPEG image (DNL not supported))"},
    };
    for (const auto &c : cases) {
        sink_state sink;
        const int rc = transcode(c.data, sink);
        EXPECT_EQ(rc, 2454) << c.name;
        EXPECT_EQ(pdc_last_errnum(pdc), rc) << c.name;
        if (c.message) {
            EXPECT_EQ(errmsg(), c.message) << c.name;
        }
        EXPECT_FALSE(pdc_in_error(pdc)) << c.name;
    }
}

// A header claiming 60000 x 60000 pixels must not make libjpeg allocate
// gigabytes: over a few hundred bytes of data it is refused as corrupt before
// any coefficient is allocated, and the memory limit stops what the data covers.
TEST_F(JpegTranscode, HugeDimensionsAreRefusedBeforeAllocating) {
    // Both height and width are set to 60000.
    bytes b = make_jpeg({});
    const long sof = find_marker(b, 0xC0);
    for (int i : {5, 7}) {
        b[static_cast<size_t>(sof + i)] = 60000 >> 8;
        b[static_cast<size_t>(sof + i + 1)] = 60000 & 0xFF;
    }
    sink_state sink;
    const long before = ta.calls;
    EXPECT_EQ(transcode(b, sink), 2400);
    EXPECT_EQ(errmsg(), "Corrupt JPEG image file 'test.jpg'");
    // ta counts allocator calls. At most one call may happen between the start and the refusal.
    EXPECT_LE(ta.calls - before, 1) << "only the transcoder's own state";
    EXPECT_TRUE(sink.out.empty());
    // a small limit refuses an ordinary image
    const bytes normal = make_jpeg({});
    // 1000 bytes of memory are not enough for a 64 x 48 image, which gives 2454.
    EXPECT_EQ(transcode(normal, sink, 1000), 2454);
}

// Scans without data still pass over every block of their components: their
// number is bounded by what the input can carry, not only by the scan limit.
TEST_F(JpegTranscode, EmptyScansAreBoundedByTheInputSize) {
    // 1024 x 1024 grey is 128 x 128 = 16384 blocks. The last two bytes are the end marker, which
    // with_scans removes before adding scans and puts back afterwards.
    jpeg_spec s;
    s.components = 1;
    s.progressive = true;
    s.width = 1024;
    s.height = 1024;
    s.quality = 5;
    const bytes src = make_jpeg(s);
    ASSERT_EQ(src[src.size() - 1], 0xD9);
    // DC refinement scans: no Huffman table needed, one bit per block when real
    const bytes empty_scan = {0xFF, 0xDA, 0, 8, 1, 1, 0, 0, 0, 0x10};
    auto with_scans = [&](long n) {
        bytes b(src.begin(), src.end() - 2);
        for (long i = 0; i < n; ++i)
            b.insert(b.end(), empty_scan.begin(), empty_scan.end());
        b.push_back(0xFF);
        b.push_back(0xD9);
        return b;
    };
    // each scan visits 16384 blocks and brings 10 bytes
    const long blocks = 16384, budget = PDF_JPEG_VISITS_PER_BYTE;
    // n scans add 10n bytes but 16384n block visits. They overrun budget * (size + 10n) once n >
    // budget * size / (16384 - 10 * budget). beyond is twice that point, while 10 scans stay well
    // inside.
    const long beyond = 2 * budget * static_cast<long>(src.size()) / (blocks - 10 * budget);
    sink_state sink;
    EXPECT_EQ(transcode(with_scans(10), sink), 0);
    sink_state sink2;
    // The scan limit is set to a million, so only the input-size bound can refuse this.
    EXPECT_EQ(transcode(with_scans(beyond), sink2, 0, 1000000), 2454);
    EXPECT_EQ(errmsg().substr(0, 61),
              "Problems during JPEG transcoding in file 'test.jpg' (Scans to");
}

TEST_F(JpegTranscode, TooManyScansAreRefused) {
    jpeg_spec s;
    s.progressive = true;
    const bytes src = make_jpeg(s);
    sink_state sink;
    // The default progressive file has more than 3 scans but no more than 20.
    EXPECT_EQ(transcode(src, sink, 0, 3), 2454);
    EXPECT_EQ(transcode(src, sink, 0, 20), 0);
}

// The sink's raised error comes back after libjpeg's objects are gone.
TEST_F(JpegTranscode, FailingSinkReraisesItsError) {
    // At 600 x 400 the output fills several buffers. Failing at call 0 or call 2 must raise 1008
    // out of transcode and leave the recovery depth as it was.
    jpeg_spec s;
    s.width = 600;
    s.height = 400;
    const bytes src = make_jpeg(s);
    for (long after : {0L, 2L}) {
        sink_state sink;
        sink.fail_after = after;
        int raised = 0;
        const int depth = pdc_recovery_depth(pdc);
        PDC_TRY(pdc) {
            transcode(src, sink, 0, 0, failing);
        }
        PDC_CATCH(pdc) {
            raised = pdc_last_errnum(pdc);
        }
        EXPECT_EQ(raised, 1008) << after;
        EXPECT_EQ(pdc_recovery_depth(pdc), depth);
        // Only the calls before the failing one were recorded.
        EXPECT_EQ(sink.pieces.size(), static_cast<size_t>(after));
    }
    // the last, partly filled buffer goes through the same path
    const bytes small = make_jpeg({});
    sink_state sink;
    sink.fail_after = 0;
    int raised = 0;
    PDC_TRY(pdc) {
        transcode(small, sink, 0, 0, failing);
    }
    PDC_CATCH(pdc) {
        raised = pdc_last_errnum(pdc);
    }
    EXPECT_EQ(raised, 1008);
}

TEST_F(JpegTranscode, OutOfMemoryIsRaisedBeforeLibjpegStarts) {
    const bytes src = make_jpeg({});
    // The next allocation fails. The error is raised, and no bytes reach the sink.
    ta.fail_at = ta.calls + 1;
    sink_state sink;
    int raised = 0;
    PDC_TRY(pdc) {
        transcode(src, sink);
    }
    PDC_CATCH(pdc) {
        raised = pdc_last_errnum(pdc);
    }
    EXPECT_NE(raised, 0);
    EXPECT_TRUE(sink.out.empty());
}

} // namespace
