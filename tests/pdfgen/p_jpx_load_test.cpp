// JPEG 2000 files and JPEG files with ICC profiles through PDF_load_image,
// judged by qpdf and pikepdf.
#include "icc_fixtures.h"
#include "jpeg_fixtures.h"
#include "jpx_fixtures.h"
#include "p_image.h"
#include "test_os.h"
#include "test_process.h"
#include "test_temp.h"
#include "veldan.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

namespace {

// Facts of every image XObject of a PDF, by pikepdf: its dictionary keys and
// values, raw stream, and for an ICCBased colour space the decoded profile,
// /N and /Range.
constexpr const char *facts_script = R"(
import sys, pikepdf
pdf = pikepdf.open(sys.argv[1])
imgs = [o for o in pdf.objects if isinstance(o, pikepdf.Stream) and o.get('/Subtype') == '/Image']
print('COUNT %d' % len(imgs))
for i, im in enumerate(imgs):
    print('KEYS%d %s' % (i, ','.join(sorted(str(k) for k in im.keys()))))
    open('%s.raw%d' % (sys.argv[1], i), 'wb').write(im.read_raw_bytes())
    cs = im.get('/ColorSpace')
    if isinstance(cs, pikepdf.Array) and str(cs[0]) == '/ICCBased':
        prof = cs[1]
        print('CSINDIRECT%d %d' % (i, 1 if im.ColorSpace.is_indirect else 0))
        print('N%d %d' % (i, int(prof.N)))
        print('RANGE%d %s' % (i, ' '.join('%g' % float(v) for v in prof.Range)))
        print('FILTER%d %s' % (i, str(prof.get('/Filter'))))
        open('%s.icc%d' % (sys.argv[1], i), 'wb').write(prof.read_bytes())
    elif cs is not None:
        print('CS%d %s' % (i, str(cs)))
)";

// Reads the whole file into a string so the written PDF can be searched as text with count.
std::string jpx_string_of(const std::string &path) {
    const jpx_bytes b = jpx_read_file(path);
    return std::string(b.begin(), b.end());
}

// Matches may overlap, because each search restarts one byte past the last match: "aa" in "aaa"
// counts 2.
int count(const std::string &text, const std::string &what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// Parsed output of facts_script. v maps each output line's first word to the rest of that line,
// and pdf names the PDF whose side files file() reads.
struct pdf_facts {
    std::map<std::string, std::string> v;
    std::string pdf;
    // A missing key reads as an empty string, so a failed script run fails the comparisons instead
    // of throwing.
    std::string get(const std::string &k) const {
        auto it = v.find(k);
        return it == v.end() ? "" : it->second;
    }
    // Reads a side file that facts_script wrote next to the PDF, such as out.pdf.raw0 or
    // out.pdf.icc1.
    jpx_bytes file(const char *what, int i) const {
        return jpx_read_file(pdf + "." + what + std::to_string(i));
    }
};

// Each test gets its own temporary folder, and TearDown removes it with everything in it.
struct LoadTest : ::testing::Test {
    fs::path dir;
    void SetUp() override {
        dir = make_temp_folder("jpxload");
        ASSERT_FALSE(dir.empty());
    }
    void TearDown() override { fs::remove_all(dir); }

    std::string put(const std::string &name, const jpx_bytes &data) {
        const std::string path = (dir / name).string();
        jpx_write_file(path, data);
        return path;
    }

    // image starts at -2, so a run that loads nothing still reads as a failure. errnum and errmsg
    // are shared by all files of a build, and resx and width belong to the last image that loaded.
    struct result {
        int image = -2;
        int errnum = 0;
        std::string errmsg;
        double resx = 0, width = 0;
        std::string pdf;
    };

    // One page per load; each load tries the types in turn, as the converter does.
    result build(const std::vector<std::string> &files,
                 std::vector<const char *> types = {"jpeg", "jpeg2000"}, const char *compat = "1.5",
                 const char *loadopts = "", const char *imagewarning = "false") {
        result r;
        r.pdf = (dir / "out.pdf").string();
        PDF *p = PDF_new();
        PDF_TRY(p) {
            PDF_set_parameter(p, "compatibility", compat);
            PDF_open_file(p, r.pdf.c_str());
            PDF_set_parameter(p, "imagewarning", imagewarning);
            for (const std::string &f : files) {
                for (const char *t : types) {
                    // A failure here is not final. With the default types, a JP2 file named .jpg
                    // fails as "jpeg" and then loads as "jpeg2000", so an error is only kept when
                    // every type fails.
                    r.image = PDF_load_image(p, t, f.c_str(), 0, loadopts);
                    if (r.image >= 0)
                        break;
                    r.errnum = PDF_get_errnum(p);
                    r.errmsg = PDF_get_errmsg(p);
                }
                // The page is written even when nothing loaded. The PDF therefore has one page per
                // file and still closes, which lets facts report COUNT 0 for a refused file.
                PDF_begin_page_ext(p, 595, 842, "");
                if (r.image >= 0) {
                    // Clears the error left by an earlier type's failed try. Because r is shared
                    // by all files, a later successful file also clears an earlier file's failure.
                    r.errnum = 0;
                    r.errmsg.clear();
                    // Both values are queried before PDF_close_image releases the handle.
                    r.resx = pdf_get_image_value(p, "resx", r.image);
                    r.width = pdf_get_image_value(p, "imagewidth", r.image);
                    PDF_fit_image(p, r.image, 0, 0, "boxsize {595 842} fitmethod meet");
                    PDF_close_image(p, r.image);
                }
                PDF_end_page_ext(p, "");
            }
            PDF_close(p);
        }
        // Errors raised as exceptions, rather than returned as -1 from PDF_load_image, end up
        // here; PDF_delete still runs afterwards.
        PDF_CATCH(p) {
            r.errnum = PDF_get_errnum(p);
            r.errmsg = PDF_get_errmsg(p);
        }
        PDF_delete(p);
        return r;
    }

    pdf_facts facts(const std::string &pdf) {
        const std::string script = (dir / "facts.py").string();
        // The script is written again on every call; it leaves raw and icc side files beside the
        // PDF it reads.
        std::ofstream(script) << facts_script;
        std::istringstream lines(run_command("/usr/bin/python3 " + script + " " + pdf));
        pdf_facts f;
        f.pdf = pdf;
        std::string line;
        while (std::getline(lines, line)) {
            const size_t sp = line.find(' ');
            // Lines are split at the first space, so "RANGE0 0 1 0 1 0 1" stores "0 1 0 1 0 1"
            // under RANGE0. Lines without a space are dropped.
            if (sp != std::string::npos)
                f.v[line.substr(0, sp)] = line.substr(sp + 1);
        }
        return f;
    }

    bool qpdf_ok(const std::string &pdf) {
        int st = 0;
        const std::string out = run_command("qpdf --check " + pdf, &st);
        // Both a zero exit status and qpdf's clean-check line are required.
        return st == 0 && out.find("No syntax or stream encoding errors") != std::string::npos;
    }
};

TEST_F(LoadTest, JpegTwoThousandFilesAreEmbeddedUnchanged) {
    const jpx_bytes rgb = jpx_make_with_opj(dir.string(), "rgb", 37, 23, 3);
    const jpx_bytes grey = jpx_make_with_opj(dir.string(), "grey", 16, 41, 1);
    ASSERT_FALSE(rgb.empty());
    const jpx_bytes jpx = jpx_set_brand(
        jpx_insert_in_jp2h(rgb, jpx_box("res ", jpx_resbox("resc", 11811, 1, 11811, 1, 0, 0))),
        "jpx ");
    // a.jp2, b.jpf and d.jpg hold the plain opj output. c.jpf adds a capture resolution of 11811
    // per metre inside jp2h and takes the "jpx " brand.
    const std::string files[] = {put("a.jp2", rgb), put("b.jpf", grey), put("c.jpf", jpx),
                                 put("d.jpg", rgb)}; // JP2 data under a JPEG name
    const jpx_bytes data[] = {rgb, grey, jpx, rgb};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(files[i]);
        const result r = build({files[i]});
        ASSERT_EQ(r.errnum, 0) << r.errmsg;
        EXPECT_TRUE(qpdf_ok(r.pdf));
        const pdf_facts f = facts(r.pdf);
        ASSERT_EQ(f.get("COUNT"), "1");
        // Only these five keys are expected: the image stream carries no colour space or bit depth
        // of its own. The next check requires the raw stream to equal the input file byte for
        // byte.
        EXPECT_EQ(f.get("KEYS0"), "/Filter,/Height,/Length,/Subtype,/Width");
        EXPECT_EQ(f.file("raw", 0), data[i]);
        // Only c.jpf has a resolution: 11811 per metre × 0.0254 = 299.9994 dpi, within the 0.01
        // tolerance. The other files report 0.
        EXPECT_NEAR(r.resx, i == 2 ? 300 : 0, 0.01);
    }
    // "auto" detects the type
    const result a = build({files[0]}, {"auto"});
    ASSERT_EQ(a.errnum, 0) << a.errmsg;
    EXPECT_EQ(a.width, 37);
}

TEST_F(LoadTest, RefusedJpegTwoThousandFilesEmbedNothing) {
    const jpx_bytes rgb = jpx_make_with_opj(dir.string(), "rgb", 8, 8, 3);
    ASSERT_FALSE(rgb.empty());
    struct {
        const char *name;
        jpx_bytes data;
        const char *compat;
        int errnum;
        std::string msg;
    } const cases[] = {
        {"m.jpf", jpx_set_brand(rgb, "jpm "), "1.5", 2498,
         "Compound JPEG2000 (JPM) image file '" + (dir / "m.jpf").string() + "' not supported"},
        {"r.jp2", {0xFF, 0x4F, 0xFF, 0x51, 0, 0x2F, 0, 0}, "1.5", 2496, ""},
        {"u.jp2", jpx_minimal("jpx ", 13), "1.5", 2494, ""},
        {"t.jp2", jpx_bytes(rgb.begin(), rgb.end() - 20), "1.5", 2400,
         "Corrupt JPEG2000 image file '" + (dir / "t.jp2").string() + "'"},
        {"v.jp2", rgb, "1.4", 2442, "Image type 'JPEG2000' is not supported in PDF 1.4"},
    };
    // r.jp2 starts with FF 4F like a bare code stream, t.jp2 loses its last 20 bytes, and v.jp2 is
    // a valid file but the PDF level is 1.4.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Only the "jpeg2000" type is tried, so the recorded error is the JPEG 2000 refusal itself
        // and not a later type's failure.
        const result r = build({put(c.name, c.data)}, {"jpeg2000"}, c.compat);
        EXPECT_LT(r.image, 0);
        EXPECT_EQ(r.errnum, c.errnum) << r.errmsg;
        // A case with an empty msg checks only the number.
        if (!c.msg.empty()) {
            EXPECT_EQ(r.errmsg, c.msg);
        }
        // COUNT 0 shows that a refused file left no image object in the written PDF.
        EXPECT_EQ(facts(r.pdf).get("COUNT"), "0");
    }
}

TEST_F(LoadTest, JpegWithIccProfileGetsAnIccBasedColourSpace) {
    const icc_bytes srgb = icc_srgb(2.1);
    jpeg_spec one;
    // The second argument sets the size of each APP2 piece. With 1000 the profile spreads over
    // several segments, which the assert below requires.
    one.markers = icc_markers(srgb, 65519);
    jpeg_spec split;
    split.markers = icc_markers(srgb, 1000); // several APP2 segments
    split.seed = 2;
    const std::string a = put("one.jpg", make_jpeg(one));
    const std::string b = put("split.jpg", make_jpeg(split));
    ASSERT_GT(split.markers.size(), 2u);

    const result r = build({a, b});
    ASSERT_EQ(r.errnum, 0) << r.errmsg;
    EXPECT_TRUE(qpdf_ok(r.pdf));
    const pdf_facts f = facts(r.pdf);
    ASSERT_EQ(f.get("COUNT"), "2");
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        // N 3 and three 0..1 range pairs fit the three-component sRGB profile. The profile stream
        // must be Flate-compressed, and the colour space array must be an indirect object.
        EXPECT_EQ(f.get("N" + std::to_string(i)), "3");
        EXPECT_EQ(f.get("RANGE" + std::to_string(i)), "0 1 0 1 0 1");
        EXPECT_EQ(f.get("FILTER" + std::to_string(i)), "/FlateDecode");
        EXPECT_EQ(f.get("CSINDIRECT" + std::to_string(i)), "1");
        // Both profiles must come back byte for byte equal to srgb, so the split segments have to
        // be joined in order.
        EXPECT_EQ(f.file("icc", i), srgb);
    }
    // each load writes its own profile and colour space
    const std::string text = jpx_string_of(r.pdf);
    EXPECT_EQ(count(text, "/ICCBased"), 2);
    // The dictionary text is matched exactly in the raw PDF, so two hits mean two separate profile
    // streams rather than one shared stream.
    EXPECT_EQ(count(text, "/N 3\n/Range[0 1 0 1 0 1 ]\n"), 2);
}

TEST_F(LoadTest, JpegIccProfileRefusals) {
    jpeg_spec rgb;
    // Three bad profiles: a version 4.3 sRGB profile, too new for PDF 1.5; a grey profile that
    // does not match the image data; and an sRGB profile cut to half its length.
    rgb.markers = icc_markers(icc_srgb(4.3), 2000);
    jpeg_spec grey_profile;
    grey_profile.markers = icc_markers(icc_gray(2.1), 60000);
    jpeg_spec damaged;
    icc_bytes cut = icc_srgb(2.1);
    cut.resize(cut.size() / 2);
    damaged.markers = icc_markers(cut, 60000);
    const std::string too_new = put("new.jpg", make_jpeg(rgb));
    const std::string mismatch = put("mismatch.jpg", make_jpeg(grey_profile));
    const std::string broken = put("broken.jpg", make_jpeg(damaged));

    struct {
        std::string file;
        const char *imagewarning;
        int errnum;
        std::string msg;
    } const cases[] = {
        {too_new, "false", 2416, "Couldn't handle embedded ICC profile in image '" + too_new + "'"},
        {too_new, "true", 2330,
         "ICC profile '" + too_new + "': version 4.3 not supported in PDF 1.5"},
        {mismatch, "false", 2418,
         "ICC profile for image file '" + mismatch + "' doesn't match image data"},
        {broken, "false", 2416, "Couldn't handle embedded ICC profile in image '" + broken + "'"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.msg);
        // imagewarning only changes the report for the too-new profile. With false it gets the
        // generic 2416 text, and with true it gets 2330 naming the version and PDF level.
        const result r = build({c.file}, {"jpeg"}, "1.5", "", c.imagewarning);
        EXPECT_LT(r.image, 0);
        EXPECT_EQ(r.errnum, c.errnum) << r.errmsg;
        EXPECT_EQ(r.errmsg, c.msg);
    }
    // the same profile accepted in PDF 1.7 is not (4.3 > 4.2); without honouring
    // profiles the image takes its device colour space
    const result dev = build({too_new}, {"jpeg"}, "1.5", "honoriccprofile false");
    ASSERT_EQ(dev.errnum, 0) << dev.errmsg;
    const pdf_facts f = facts(dev.pdf);
    // With honoriccprofile false the profile is skipped, so the same file loads and takes
    // /DeviceRGB with no ICCBased object.
    EXPECT_EQ(f.get("CS0"), "/DeviceRGB");
    EXPECT_EQ(count(jpx_string_of(dev.pdf), "/ICCBased"), 0);
}

} // namespace
