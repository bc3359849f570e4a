// Images through the public interface: documents with JPEG images judged by
// independent tools (qpdf, pikepdf), the XObject dictionary key by key, the
// embedded stream against the source's coefficients, placement content and
// the load failures.
#include "test_process.h"
#include "test_temp.h"
#include "veldan.h"

#include "jpeg_fixtures.h"
#include "test_os.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

const std::string &tmpdir() {
    static const temp_folder dir("p_image_test.");
    return dir.path;
}

// Joins the shared temp folder and the name, so a later write of the same name replaces the
// earlier file, as the clip.jpg and res.jpg cases rely on.
std::string write_file(const std::string &name, const bytes &b) {
    const std::string path = tmpdir() + "/" + name;
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char *>(b.data()), static_cast<long>(b.size()));
    return path;
}

bytes read_file(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    // The extra parentheses around the first iterator keep this a variable definition rather than
    // a function declaration; a path that cannot be opened yields an empty buffer.
    return bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// Facts of the first image of page 1 (or of the document), by pikepdf.
struct image_facts {
    std::string keys;    // sorted, comma-separated
    std::string dict;    // the dictionary as pikepdf prints it
    // When the document has no image, the script writes page 1's decoded content here instead.
    bytes raw;           // the stream data as stored
    std::string content; // decoded content stream of page 1
    std::string mediabox;
    std::string xobjects; // resource names of page 1
};

// Prints one tagged line per fact on stdout and writes the raw image stream, or the page content
// when there is no image, to the file named by the second argument. Opening that file with 'wb'
// always truncates it first.
constexpr const char *facts_script = R"(
import sys, pikepdf
pdf = pikepdf.open(sys.argv[1])
out = open(sys.argv[2], 'wb')
imgs = [o for o in pdf.objects if isinstance(o, pikepdf.Stream) and o.get('/Subtype') == '/Image']
if imgs:
    im = imgs[0]
    print('KEYS ' + ','.join(sorted(str(k) for k in im.keys())))
    text = lambda v: v.unparse().decode('latin-1') if hasattr(v, 'unparse') else str(v)
    print('DICT ' + repr(dict((str(k), text(v)) for k, v in im.items())))
    out.write(im.read_raw_bytes())
if len(pdf.pages):
    pg = pdf.pages[0]
    print('MEDIABOX ' + ' '.join(str(float(v)) for v in pg.MediaBox))
    xo = pg.Resources.get('/XObject')
    print('XOBJECTS ' + (','.join(sorted(str(k) for k in xo.keys())) if xo else ''))
    data = b''.join(c.read_bytes() for c in (pg.Contents if isinstance(pg.Contents, pikepdf.Array) else [pg.Contents]))
    print('CONTENT ' + repr(data.decode('latin-1')))
    if not imgs:
        out.write(data)
)";

image_facts facts(const std::string &pdf) {
    const std::string script = tmpdir() + "/facts.py";
    std::ofstream(script) << facts_script;
    const std::string raw = pdf + ".raw";
    // The script's stdout is read back line by line; the raw bytes come back through the file
    // beside the PDF.
    std::istringstream lines(run_command("/usr/bin/python3 " + script + " " + pdf + " " + raw));
    image_facts f;
    std::string line;
    while (std::getline(lines, line)) {
        // rfind with position 0 is a prefix test, so a line is taken only when it begins with the
        // tag and a space, and the stored value is the rest of the line.
        auto take = [&](const char *tag, std::string &dst) {
            const std::string t = std::string(tag) + " ";
            if (line.rfind(t, 0) == 0)
                dst = line.substr(t.size());
        };
        take("KEYS", f.keys);
        take("DICT", f.dict);
        take("MEDIABOX", f.mediabox);
        take("XOBJECTS", f.xobjects);
        take("CONTENT", f.content);
    }
    f.raw = read_file(raw);
    return f;
}

bool qpdf_ok(const std::string &pdf) {
    int st = 0;
    const std::string out = run_command("qpdf --check " + pdf, &st);
    // Requires both a zero exit status and qpdf's clean-check sentence, so a warning-only run with
    // status 0 but other output still fails.
    return st == 0 && out.find("No syntax or stream encoding errors") != std::string::npos;
}

struct load_result {
    // -2 marks that the load was never reached, for example after an exception thrown before it; a
    // failed load returns -1.
    int image = -2;
    int errnum = 0;
    std::string errmsg;
    std::string pdf;
};

// One page of A4 with the image fitted as the converter does it.
load_result build(const std::string &name, const std::string &jpeg, const char *loadopts,
                  const char *fitopts = "boxsize {595 842} position {50 50} fitmethod meet",
                  const std::function<void(PDF *, int)> &extra = nullptr) {
    // Builds a one-page A4 document. Because imagewarning is false, a failed load returns -1 with
    // its number and message kept, and the page is still begun and ended so the document is always
    // completed. Errors thrown inside the try block land in the catch block and fill the same
    // fields.
    load_result r;
    r.pdf = tmpdir() + "/" + name + ".pdf";
    PDF *p = PDF_new();
    PDF_TRY(p) {
        PDF_set_parameter(p, "compatibility", "1.5");
        PDF_open_file(p, r.pdf.c_str());
        PDF_set_parameter(p, "imagewarning", "false");
        r.image = PDF_load_image(p, "jpeg", jpeg.c_str(), 0, loadopts);
        // The error must be fetched right after the failing call, before later calls can change
        // the last error.
        if (r.image < 0) {
            r.errnum = PDF_get_errnum(p);
            r.errmsg = PDF_get_errmsg(p);
        }
        PDF_begin_page(p, 595, 842);
        if (r.image >= 0) {
            PDF_fit_image(p, r.image, 0, 0, fitopts);
            // The hook runs while the image is still open, so it can query values of the handle
            // before it is closed.
            if (extra)
                extra(p, r.image);
            PDF_close_image(p, r.image);
        }
        PDF_end_page(p);
        PDF_close(p);
    }
    PDF_CATCH(p) {
        r.errnum = PDF_get_errnum(p);
        r.errmsg = PDF_get_errmsg(p);
    }
    PDF_delete(p);
    return r;
}

void expect_same_coefficients(const bytes &a, const bytes &b, const char *what) {
    const jpeg_coefficients ca = read_coefficients(a), cb = read_coefficients(b);
    // Only cb.error is printed, so a failure on the source side shows no message of its own.
    ASSERT_TRUE(ca.error.empty() && cb.error.empty()) << what << ": " << cb.error;
    EXPECT_EQ(ca.quant, cb.quant) << what;
    // Quantisation tables and DCT blocks are compared rather than bytes, so a transcoded stream
    // counts as equal when it is losslessly the same image.
    EXPECT_TRUE(ca.blocks == cb.blocks) << what;
}

TEST(Image, RgbJpegIsTranscodedWithExactlyTheKeys) {
    jpeg_spec s;
    s.width = 600;
    s.height = 400;
    // A 100-byte APP1 segment that transcoding is expected to drop, which makes the stored stream
    // shorter than the source.
    s.markers = {{0xE1, bytes(100, 'x')}};
    const bytes src = make_jpeg(s);
    const load_result r = build("rgb", write_file("rgb.jpg", src), "");
    ASSERT_EQ(r.errnum, 0) << r.errmsg;
    ASSERT_TRUE(qpdf_ok(r.pdf));
    const image_facts f = facts(r.pdf);
    // The sorted key list must match exactly, so any extra key in the image dictionary fails the
    // test.
    EXPECT_EQ(f.keys, "/BitsPerComponent,/ColorSpace,/Filter,/Height,/Length,/Subtype,/Width");
    EXPECT_NE(f.dict.find("'/ColorSpace': '/DeviceRGB'"), std::string::npos) << f.dict;
    EXPECT_NE(f.dict.find("'/Filter': '/DCTDecode'"), std::string::npos) << f.dict;
    EXPECT_NE(f.dict.find("'/Width': '600'"), std::string::npos) << f.dict;
    expect_same_coefficients(src, f.raw, "rgb");
    EXPECT_EQ(f.raw.size() < src.size(), true); // the APP1 segment is gone
    // width-limited meet on A4
    EXPECT_EQ(f.content, "'q\\n595 0 0 396.6667 0 222.6667 cm\\n/I0 Do\\nQ\\n'");
    EXPECT_EQ(f.xobjects, "/I0");
}

TEST(Image, CmykIsInvertedAndAlwaysTranscoded) {
    jpeg_spec s;
    s.components = 4;
    const bytes src = make_jpeg(s);
    // Passthrough is requested, yet the four-component image must still come out transcoded, with
    // the inverted Decode array and the same coefficients.
    const load_result r = build("cmyk", write_file("cmyk.jpg", src), "passthrough true");
    ASSERT_EQ(r.errnum, 0) << r.errmsg;
    ASSERT_TRUE(qpdf_ok(r.pdf));
    const image_facts f = facts(r.pdf);
    EXPECT_NE(f.dict.find("'/Decode': '[ 1 0 1 0 1 0 1 0 ]'"), std::string::npos) << f.dict;
    EXPECT_NE(f.dict.find("/DeviceCMYK"), std::string::npos) << f.dict;
    expect_same_coefficients(src, f.raw, "cmyk");
}

TEST(Image, PassthroughCopiesTheSegments) {
    jpeg_spec s;
    s.markers = {{0xE1, bytes(300, 'e')}, {0xFE, bytes(30, 'c')}};
    const bytes src = make_jpeg(s);
    // 128 leading spaces precede the JPEG; the reader must skip them, and the first build expects
    // the stored stream to be exactly src.
    const std::string path = write_file("pass.jpg", join(bytes(128, 0x20), src));
    const load_result all = build("pass_all", path, "passthrough true jpegoptimize false");
    ASSERT_EQ(all.errnum, 0) << all.errmsg;
    EXPECT_EQ(facts(all.pdf).raw, src); // the file without its leading garbage
    const load_result opt = build("pass_opt", path, "passthrough true");
    ASSERT_EQ(opt.errnum, 0) << opt.errmsg;
    const bytes raw = facts(opt.pdf).raw;
    EXPECT_EQ(find_marker(raw, 0xE1), -1);
    EXPECT_EQ(find_marker(raw, 0xFE), -1);
    // Each dropped segment counts its payload plus two marker bytes and two length bytes, for
    // example APP1 300 + 4 = 304 and COM 30 + 4 = 34; 18 is the removed JFIF segment.
    EXPECT_EQ(raw.size(), src.size() - 18 - 304 - 34); // JFIF, APP1, COM

    // a first scan with fewer components than the frame forces transcoding
    jpeg_spec m;
    m.separate_scans = true;
    const bytes multi = make_jpeg(m);
    const load_result t = build("multiscan", write_file("multi.jpg", multi), "passthrough true");
    ASSERT_EQ(t.errnum, 0) << t.errmsg;
    const bytes traw = facts(t.pdf).raw;
    // The bytes must differ, which shows that transcoding happened, while the coefficients stay
    // equal.
    EXPECT_NE(traw, multi);
    expect_same_coefficients(multi, traw, "multiscan");
}

TEST(Image, ResolutionFromTheFile) {
    struct {
        int unit, x, y;
        double resx, resy;
    } cases[] = {{1, 300, 150, 300, 150}, {0, 1, 1, -1, -1}, {2, 118, 118, 118 * 2.54, 118 * 2.54}};
    for (const auto &c : cases) {
        jpeg_spec s;
        s.density_unit = c.unit;
        s.x_density = c.x;
        s.y_density = c.y;
        const std::string path = write_file("res.jpg", make_jpeg(s));
        double rx = 0, ry = 0;
        // Empty fit options place the image with defaults; only the resolution values read inside
        // the hook matter here.
        build("res", path, "", "", [&](PDF *p, int im) {
            rx = PDF_get_value(p, "resx", im);
            ry = PDF_get_value(p, "resy", im);
        });
        EXPECT_NEAR(rx, c.resx, 1e-9) << c.unit;
        EXPECT_NEAR(ry, c.resy, 1e-9) << c.unit;
    }
}

TEST(Image, FailuresReturnTheirMessages) {
    const bytes good = make_jpeg({});
    // Offsets below are from the SOF0 marker's 0xFF: +1 is the marker code, +4 the sample
    // precision after the two length bytes, and +9 the component count after height and width.
    const long sof = find_marker(good, 0xC0);
    auto patched = [&](long at, unsigned char v) {
        bytes b = good;
        b[static_cast<size_t>(at)] = v;
        return b;
    };
    struct {
        const char *name;
        bytes data;
        int errnum;
        const char *message; // with FILE for the path
    } cases[] = {
        {"png",
         {0x89, 'P', 'N', 'G', 13, 10, 26, 10, 0, 0, 0, 13},
         2400,
         "Corrupt JPEG image file 'FILE'"},
        {"twelve", patched(sof + 4, 12), 2404,
         "Bad number of bits per pixel (12) in image file 'FILE'"},
        {"lossless", patched(sof + 1, 0xC3), 2450,
         "JPEG compression scheme '195' in file 'FILE' not supported in PDF"},
        {"two components", patched(sof + 9, 2), 2412,
         "Bad number of color components (2) in image 'FILE'"},
        {"far garbage", join(bytes(800, 'g'), good), 2400, "Corrupt JPEG image file 'FILE'"},
    };
    for (const auto &c : cases) {
        const std::string path = write_file(std::string(c.name) + ".jpg", c.data);
        const load_result r = build(c.name, path, "");
        EXPECT_EQ(r.image, -1) << c.name;
        EXPECT_EQ(r.errnum, c.errnum) << c.name;
        std::string want = c.message;
        // Only the first FILE in the message is replaced by the actual path.
        want.replace(want.find("FILE"), 4, path);
        EXPECT_EQ(r.errmsg, want) << c.name;
    }
}

TEST(Image, ImagewarningRaises) {
    const std::string path = write_file("text.jpg", bytes(50, 'a'));
    PDF *p = PDF_new();
    int errnum = 0;
    PDF_TRY(p) {
        PDF_open_file(p, (tmpdir() + "/raise.pdf").c_str());
        // With imagewarning true the failed load throws instead of returning -1, so the number is
        // only seen in the catch block.
        PDF_load_image(p, "jpeg", path.c_str(), 0, "imagewarning true");
    }
    PDF_CATCH(p) {
        errnum = PDF_get_errnum(p);
    }
    EXPECT_EQ(errnum, 2400);
    PDF_delete(p);
}

TEST(Image, HandlesAndXObjects) {
    const std::string path = write_file("h.jpg", make_jpeg({}));
    const std::string pdf = tmpdir() + "/handles.pdf";
    PDF *p = PDF_new();
    std::string err;
    PDF_TRY(p) {
        PDF_open_file(p, pdf.c_str());
        const int font = PDF_load_font(p, "Helvetica-Bold", 0, "host", "");
        // The standard font takes handle 0. Image handles are a separate sequence that also starts
        // at 0.
        EXPECT_EQ(font, 0);
        std::vector<int> handles;
        // 129 loads of the same file check that handles keep counting past 128 slots and stay
        // dense from 0.
        for (int i = 0; i < 129; ++i)
            handles.push_back(PDF_load_image(p, "jpeg", path.c_str(), 0, ""));
        EXPECT_EQ(handles[0], 0);
        EXPECT_EQ(handles[128], 128);
        PDF_close_image(p, handles[5]);
        // After handle 5 is closed, the next load, here with image type auto, gets the lowest free
        // slot back.
        EXPECT_EQ(PDF_load_image(p, "auto", path.c_str(), 0, ""), 5); // slot reused
        PDF_begin_page(p, 100, 100);
        PDF_setfont(p, font, 58);
        PDF_fit_image(p, handles[0], 0, 0, "");
        // A blind fit only computes the placement, so handles[1] is never added to the page's
        // XObject resources.
        PDF_fit_image(p, handles[1], 0, 0, "blind");
        PDF_end_page(p);
        PDF_close(p);
    }
    PDF_CATCH(p) {
        err = PDF_get_errmsg(p);
    }
    PDF_delete(p);
    ASSERT_EQ(err, "");
    ASSERT_TRUE(qpdf_ok(pdf));
    const image_facts f = facts(pdf);
    EXPECT_EQ(f.xobjects, "/I0"); // blind placement lists nothing
    // the font's number was handed out and freed: one free entry besides
    // object 0, and no font dictionary
    const bytes file = read_file(pdf);
    const std::string text(file.begin(), file.end());
    int free_entries = 0;
    // Cross-reference entries end in either of two two-byte line endings, so both forms are
    // counted as free entries.
    for (size_t at = text.find(" f\r\n"); at != std::string::npos; at = text.find(" f\r\n", at + 1))
        ++free_entries;
    for (size_t at = text.find(" f \n"); at != std::string::npos; at = text.find(" f \n", at + 1))
        ++free_entries;
    // Two free entries: the object 0 head of the free list and the font's freed number.
    EXPECT_EQ(free_entries, 2);
    EXPECT_EQ(text.find("/Font"), std::string::npos);
}

TEST(Image, ClosedHandleCannotBePlaced) {
    const std::string path = write_file("c.jpg", make_jpeg({}));
    PDF *p = PDF_new();
    int errnum = 0;
    PDF_TRY(p) {
        PDF_open_file(p, (tmpdir() + "/closed.pdf").c_str());
        const int im = PDF_load_image(p, "jpeg", path.c_str(), 0, "");
        PDF_begin_page(p, 100, 100);
        PDF_close_image(p, im);
        // Placing a handle that was already closed must throw; the test expects error 1118.
        PDF_fit_image(p, im, 0, 0, "");
    }
    PDF_CATCH(p) {
        errnum = PDF_get_errnum(p);
    }
    EXPECT_EQ(errnum, 1118);
    PDF_delete(p);
}

TEST(Image, AdjustpageTakesTheImageSize) {
    jpeg_spec s;
    s.width = 300;
    s.height = 200;
    s.x_density = s.y_density = 144;
    // At 144 dpi each pixel is 0.5 point, so 300x200 pixels give a 150x100 media box.
    const load_result r = build("adjust", write_file("adjust.jpg", make_jpeg(s)), "", "adjustpage");
    ASSERT_EQ(r.errnum, 0) << r.errmsg;
    ASSERT_TRUE(qpdf_ok(r.pdf));
    EXPECT_EQ(facts(r.pdf).mediabox, "0.0 0.0 150.0 100.0");
}

TEST(Image, FontsOtherThanTheStandardOneFail) {
    PDF *p = PDF_new();
    int font = 0;
    std::string msg;
    PDF_TRY(p) {
        // fontwarning false makes the failed load return -1 instead of throwing, so the message is
        // read on the normal path.
        PDF_set_parameter(p, "fontwarning", "false");
        PDF_open_file(p, (tmpdir() + "/font.pdf").c_str());
        font = PDF_load_font(p, "NoSuchFont", 0, "host", "");
        msg = PDF_get_errmsg(p);
    }
    PDF_CATCH(p) {
        msg = PDF_get_errmsg(p);
    }
    EXPECT_EQ(font, -1);
    EXPECT_EQ(msg, "Font 'NoSuchFont': Host font not found");
    PDF_delete(p);
}

} // namespace

namespace {

TEST(Image, OptionsThatDoNotApplyWarn) {
    const std::string path = write_file("w.jpg", make_jpeg({}));
    struct {
        const char *options;
        // A null warning marks a case whose load must fail with errnum. For the other cases the
        // load must succeed and the exact warning text must appear in the log.
        const char *warning; // in the trace; null: the load fails
        int errnum;
    } cases[] = {
        {"bitreverse true",
         "[Warning message 2430: \"Option 'bitreverse' for image type 'JPEG' "
         "doesn't have any effect\"]",
         0},
        {"K 1",
         "[Warning message 2430: \"Option 'K' for image type 'JPEG' doesn't have any "
         "effect\"]",
         0},
        {"bpc 8",
         "[Warning message 2430: \"Option 'bpc' for image type 'JPEG' doesn't have any "
         "effect\"]",
         0},
        {"page 1", "[Warning message 2428: \"Option 'page' for image type 'JPEG' not supported\"]",
         0},
        {"honoriccprofile true colorize 0",
         "[Warning message 1436: \"Option 'honoriccprofile' will be ignored (specified option "
         "'colorize' is dominant)\"]",
         0},
        {"honorclippingpath false clippingpathname p",
         "[Warning message 2430: \"Option 'clippingpathname' for image type 'JPEG' doesn't have "
         "any effect\"]",
         0},
        {"page 2", nullptr, 2402},
    };
    for (const auto &c : cases) {
        const std::string log = tmpdir() + "/warn.log";
        // Removing the log first keeps text left from an earlier case from satisfying this case's
        // search.
        std::remove(log.c_str());
        PDF *p = PDF_new();
        int im = -2, errnum = 0;
        PDF_TRY(p) {
            PDF_set_parameter(p, "logging",
                              ("filename=" + log + " classes {other=0 api=0 warning=1}").c_str());
            PDF_open_file(p, (tmpdir() + "/warn.pdf").c_str());
            im = PDF_load_image(p, "jpeg", path.c_str(), 0, c.options);
            // A -1 return is possible here because a failed load may return rather than throw;
            // both paths record the number.
            errnum = im < 0 ? PDF_get_errnum(p) : 0;
        }
        PDF_CATCH(p) {
            errnum = PDF_get_errnum(p);
        }
        PDF_delete(p);
        const bytes text = read_file(log);
        const std::string trace(text.begin(), text.end());
        if (c.warning) {
            EXPECT_GE(im, 0) << c.options;
            EXPECT_NE(trace.find(c.warning), std::string::npos) << c.options << "\n" << trace;
        } else {
            EXPECT_EQ(im, -1) << c.options;
            EXPECT_EQ(errnum, c.errnum) << c.options;
        }
    }
}

} // namespace

namespace {

bytes be32(long v) {
    // Big-endian four bytes of the low 32 bits of v.
    return {static_cast<unsigned char>(v >> 24), static_cast<unsigned char>(v >> 16),
            static_cast<unsigned char>(v >> 8), static_cast<unsigned char>(v)};
}

// A closed rectangle as a Photoshop path resource.
bytes rectangle_path() {
    // A Photoshop path starts with a 26-byte subpath length record, selector 0 with a knot count
    // of 4, padded with zeros.
    bytes path = {0, 0, 0, 4};
    path.resize(26, 0);
    // Each corner is given as vertical then horizontal in fractions of the image, here the inner
    // half of the image.
    for (auto [v, h] : {std::pair{0.25, 0.25}, {0.25, 0.75}, {0.75, 0.75}, {0.75, 0.25}}) {
        // Selector 1 starts a closed-subpath knot record. Its three points are all set to the same
        // corner, which makes every edge straight.
        bytes k = {0, 1};
        for (int i = 0; i < 3; ++i) {
            // Coordinates are 8.24 fixed point: 0.25 * 2^24 = 4194304.
            const bytes a = be32(std::lround(v * 16777216)), b = be32(std::lround(h * 16777216));
            k.insert(k.end(), a.begin(), a.end());
            k.insert(k.end(), b.begin(), b.end());
        }
        path.insert(path.end(), k.begin(), k.end());
    }
    return path;
}

TEST(Image, ClippingPathNamedInWinAnsiFoundInMacRoman) {
    // The same name appears as two byte strings: the selector resource 2999 uses 0xE9 and the path
    // resource 2000 uses 0x8E. The load is expected to match them as the same name.
    const std::string winname = "Caf\xE9", macname = "Caf\x8E";
    // A Pascal string, a length byte then the characters, followed by one zero byte.
    const bytes name = join(join(bytes{static_cast<unsigned char>(winname.size())},
                                 bytes(winname.begin(), winname.end())),
                            bytes{0});
    jpeg_spec s;
    s.markers = {photoshop_marker(
        join(photoshop_block(2000, macname, rectangle_path()), photoshop_block(2999, "", name)))};
    const load_result r = build("clip", write_file("clip.jpg", make_jpeg(s)), "", "");
    ASSERT_EQ(r.errnum, 0) << r.errmsg;
    ASSERT_TRUE(qpdf_ok(r.pdf));
    const std::string content = facts(r.pdf).content;
    // A moveto and an even-odd clip with no painting must come before the image is drawn.
    EXPECT_NE(content.find(" m\\n"), std::string::npos) << content;
    EXPECT_NE(content.find("W* n\\n"), std::string::npos) << content;
    EXPECT_NE(content.find("/I0 Do"), std::string::npos) << content;

    const load_result off =
        build("noclip", write_file("clip.jpg", make_jpeg(s)), "honorclippingpath false", "");
    ASSERT_EQ(off.errnum, 0) << off.errmsg;
    // With honorclippingpath false the path is still in the file but no clip is emitted.
    EXPECT_EQ(facts(off.pdf).content.find("W* n"), std::string::npos);

    const load_result missing =
        build("missing", write_file("clip.jpg", make_jpeg(s)), "clippingpathname Other", "");
    // Asking for a path name that is not in the file makes the load fail with 2489.
    EXPECT_EQ(missing.errnum, 2489);
}

} // namespace

namespace {

// Streams of an encrypted document carry the image encrypted; decrypted, it is
// the transcoded JPEG.
TEST(Image, EncryptedDocumentsCarryTheSameImage) {
    const bytes src = make_jpeg({});
    const std::string path = write_file("enc.jpg", src);
    // Both compatibility levels are run; the two may encrypt the streams differently.
    for (const char *compat : {"1.4", "1.6"}) {
        const std::string pdf = tmpdir() + "/enc" + compat + ".pdf";
        PDF *p = PDF_new();
        std::string err;
        PDF_TRY(p) {
            PDF_set_parameter(p, "compatibility", compat);
            PDF_set_parameter(p, "userpassword", "user");
            PDF_set_parameter(p, "masterpassword", "owner");
            PDF_open_file(p, pdf.c_str());
            const int im = PDF_load_image(p, "jpeg", path.c_str(), 0, "");
            PDF_begin_page(p, 595, 842);
            PDF_fit_image(p, im, 0, 0, "");
            PDF_end_page(p);
            PDF_close(p);
        }
        PDF_CATCH(p) {
            err = PDF_get_errmsg(p);
        }
        PDF_delete(p);
        ASSERT_EQ(err, "") << compat;
        int st = 0;
        run_command("qpdf --password=user --check " + pdf, &st);
        EXPECT_EQ(st, 0) << compat;
        const std::string plain = tmpdir() + "/plain.pdf";
        // Decrypting with the user password gives a plain copy whose image stream is compared by
        // coefficients.
        run_command("qpdf --password=user --decrypt " + pdf + " " + plain, &st);
        ASSERT_EQ(st, 0) << compat;
        expect_same_coefficients(src, facts(plain).raw, compat);
        // the stored bytes are not the JPEG
        const bytes file = read_file(pdf);
        // A 40-byte stretch of the source must not appear verbatim anywhere in the encrypted file.
        EXPECT_EQ(std::search(file.begin(), file.end(), src.begin() + 20, src.begin() + 60),
                  file.end())
            << compat;
    }
}

} // namespace

namespace {

TEST(Image, InlineImageGoesIntoTheContentStream) {
    const bytes src = make_jpeg({});
    const std::string path = write_file("inline.jpg", src);
    const std::string pdf = tmpdir() + "/inline.pdf";
    PDF *p = PDF_new();
    std::string err;
    int im = -2;
    PDF_TRY(p) {
        PDF_open_file(p, pdf.c_str());
        PDF_begin_page(p, 100, 100);
        // The image is loaded inside the page with inline true, so no XObject is made and the
        // image is written straight into the page's content stream.
        im = PDF_load_image(p, "jpeg", path.c_str(), 0, "inline true");
        PDF_end_page(p);
        PDF_close(p);
    }
    PDF_CATCH(p) {
        err = PDF_get_errmsg(p);
    }
    PDF_delete(p);
    ASSERT_EQ(err, "");
    EXPECT_GE(im, 0);
    ASSERT_TRUE(qpdf_ok(pdf));
    const image_facts f = facts(pdf);
    EXPECT_EQ(f.keys, ""); // no image XObject
    EXPECT_EQ(f.xobjects, "");
    const std::string content(f.raw.begin(), f.raw.end());
    // The fixture's 64x48 pixels are placed at a scale of one point per pixel at the origin,
    // followed by the abbreviated inline-image keys.
    EXPECT_EQ(content.rfind("q\n64 0 0 48 0 0 cm\nBI/W 64/H 48/BPC 8/CS/RGB/F/DCT ID ", 0), 0u)
        << content.substr(0, 80);
    // The image data lies between " ID " and the closing EI line, so the slice starts 4 bytes
    // after the found position.
    const size_t begin = content.find(" ID ") + 4, end = content.rfind("\nEI\nQ\n");
    ASSERT_NE(end, std::string::npos);
    expect_same_coefficients(
        src,
        bytes(f.raw.begin() + static_cast<long>(begin), f.raw.begin() + static_cast<long>(end)),
        "inline");
}

} // namespace

namespace {

// libjpeg refuses the data after the XObject was begun: the load fails with
// 2454, and the document stays well-formed.
TEST(Image, TranscodingFailureLeavesAWellFormedDocument) {
    bytes b = make_jpeg({});
    const long dht = find_marker(b, 0xC4);
    ASSERT_GT(dht, 0);
    // Bytes 5 to 20 after the DHT marker are the 16 code-length counts; 16 * 255 codes is far more
    // than a Huffman table may hold.
    for (int i = 5; i < 21; ++i) // code counts far beyond 256 codes
        b[static_cast<size_t>(dht + i)] = 0xFF;
    const std::string path = write_file("bogus.jpg", b);
    const load_result r = build("bogus", path, "");
    EXPECT_EQ(r.image, -1);
    EXPECT_EQ(r.errnum, 2454);
    EXPECT_EQ(r.errmsg, "Problems during JPEG transcoding in file '" + path +
                            "' (Bogus Huffman table definition)");
    // The document must still pass qpdf although an image object was already begun when
    // transcoding failed.
    EXPECT_TRUE(qpdf_ok(r.pdf));
}

} // namespace

namespace {

// Damaged files through the whole load: each ends in a number of the reader,
// and the document with everything that loaded stays well-formed.
TEST(Image, MutatedFilesInOneDocument) {
    const bytes base = make_jpeg({});
    unsigned long long s = 99;
    // A fixed 64-bit linear congruential step with the top bits taken, so every run makes the same
    // 300 files.
    auto next = [&] {
        s = s * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<unsigned>(s >> 33);
    };
    const std::string pdf = tmpdir() + "/mutated.pdf";
    PDF *p = PDF_new();
    std::string err;
    int loaded = 0;
    PDF_TRY(p) {
        PDF_open_file(p, pdf.c_str());
        PDF_begin_page(p, 595, 842);
        for (int i = 0; i < 300; ++i) {
            bytes b = base;
            for (int e = 0; e < 3; ++e) {
                const size_t at = next() % b.size();
                // About one edit in four truncates the file at the chosen offset; the others
                // overwrite a byte.
                if (next() % 4 == 0)
                    b.resize(at);
                else
                    b[at] = static_cast<unsigned char>(next());
                // A truncation to zero ends the edits early, since next() % 0 in the next round
                // would divide by zero.
                if (b.empty())
                    break;
            }
            const std::string path = write_file("m.jpg", b);
            const int im = PDF_load_image(p, "jpeg", path.c_str(), 0, "");
            if (im >= 0) {
                ++loaded;
                PDF_fit_image(p, im, 0, 0, "boxsize {595 842} fitmethod meet");
                PDF_close_image(p, im);
            } else {
                const int n = PDF_get_errnum(p);
                // Each failure must end in one of the reader's five numbers; any other number or
                // an exception fails the test.
                EXPECT_TRUE(n == 2400 || n == 2404 || n == 2412 || n == 2450 || n == 2454)
                    << n << " " << PDF_get_errmsg(p);
            }
        }
        PDF_end_page(p);
        PDF_close(p);
    }
    PDF_CATCH(p) {
        err = PDF_get_errmsg(p);
    }
    PDF_delete(p);
    ASSERT_EQ(err, "");
    // At least some of the mutated files must load and be placed, so the placement path is
    // exercised too.
    EXPECT_GT(loaded, 10);
    EXPECT_TRUE(qpdf_ok(pdf));
}

} // namespace

namespace {

// Numbers of the objects in the order the file holds them.
std::vector<int> object_order(const bytes &pdf) {
    const std::string s(pdf.begin(), pdf.end());
    std::vector<int> order;
    // Finds each " 0 obj" header and walks back over its digits to get the object number.
    for (size_t pos = s.find(" 0 obj\n"); pos != std::string::npos;
         pos = s.find(" 0 obj\n", pos + 1)) {
        size_t b = pos;
        while (b > 0 && std::isdigit(static_cast<unsigned char>(s[b - 1])))
            --b;
        // Skips a match without digits, or whose digits do not start a line, so numbers inside
        // stream data are not counted.
        if (b == pos || (b > 0 && s[b - 1] != '\n'))
            continue;
        order.push_back(std::stoi(s.substr(b, pos - b)));
    }
    return order;
}

TEST(Image, SimpleDocumentHasTheDocumentedObjectOrder) {
    // image loaded before the page: ProcSet, root node, XObject and length, page, content and
    // length, resources, info, catalog; page and root are written at the end
    jpeg_spec s;
    const load_result r = build("order", write_file("order.jpg", make_jpeg(s)), "");
    ASSERT_EQ(r.errnum, 0) << r.errmsg;
    const bytes pdf = read_file(r.pdf);
    // Ten objects written in this order; object 5, the page, and 2, the root pages node, come out
    // near the end.
    EXPECT_EQ(object_order(pdf), (std::vector<int>{1, 3, 4, 6, 7, 8, 9, 5, 2, 10}));
    const std::string text(pdf.begin(), pdf.end());
    // Size 11 counts the ten objects plus object 0.
    EXPECT_NE(text.find("trailer\n<</Size 11\n"), std::string::npos);
}

} // namespace
