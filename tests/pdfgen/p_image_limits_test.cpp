// Images whose size or resolution cannot make a page, and files too large to
// be images, are refused at load like any unreadable image: the document
// around them goes on with the good ones.
#include "jpeg_fixtures.h"
#include "jpx_fixtures.h"
#include "p_image.h"
#include "test_os.h"
#include "test_process.h"
#include "test_temp.h"
#include "veldan.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <string>

namespace fs = std::filesystem;

namespace {

// One image's width and height in pixels and its two resolutions, with whether a page can be made
// of it.
struct geometry_case {
    const char *name;
    double width, height, dpi_x, dpi_y;
    bool ok;
};

// A resolution of 0 means none is given; negative resolutions, as the case names show, state an
// aspect ratio, and that ratio passes over 64 rows yet fails over 40000, so the limit depends on
// the size it produces.
TEST(ImageGeometry, SizesAndResolutionsThatCanMakeAPage) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const geometry_case cases[] = {
        {"photo at 300 dpi", 4000, 3000, 300, 300, true},
        {"16000-pixel panorama", 16000, 2000, 72, 72, true},
        {"largest JPEG at 1 dpi", 65535, 65535, 1, 1, true},
        {"largest JPEG without resolution", 65535, 65535, 0, 0, true},
        {"one pixel at 65535 dpi", 1, 1, 65535, 65535, true},
        {"aspect 1:65535 over 64 rows", 64, 64, -1, -65535, true},
        {"resolution in one direction only", 100, 100, 0, 300, true},
        {"stored bottom-up", 100, -100, 72, 72, true},
        {"aspect 1:65535 over 40000 rows", 64, 40000, -1, -65535, false},
        {"zero width", 0, 10, 72, 72, false},
        {"part of a pixel", 10.5, 10, 72, 72, false},
        {"2^32 - 1 pixels", 4294967295.0, 4294967295.0, 0, 0, false},
        {"a billion points", 2e9, 10, 72, 72, false},
        {"capture resolution 10^-128", 16, 16, 1e-128, 1e-128, false},
        {"capture resolution 10^127", 16, 16, 1e127, 1e127, false},
        {"resolution not a number", 16, 16, nan, 72, false},
        {"infinite resolution", 16, 16, inf, inf, false},
        {"height not a number", 16, nan, 72, 72, false},
    };
    for (const geometry_case &c : cases) {
        // Zeroed first, so only the four fields under test differ between cases.
        pdf_image_record image{};
        image.width = c.width;
        image.height = c.height;
        image.dpi_x = c.dpi_x;
        image.dpi_y = c.dpi_y;
        EXPECT_EQ(pdf_image_geometry_ok(&image), c.ok) << c.name;
    }
}

// Each test gets its own temporary folder, removed with everything in it at teardown.
struct ImageLimits : ::testing::Test {
    fs::path dir;
    void SetUp() override {
        dir = make_temp_folder("imglimits");
        ASSERT_FALSE(dir.empty());
    }
    void TearDown() override { fs::remove_all(dir); }

    // Writes the bytes under the test's folder and returns the full path, the form the error
    // messages quote.
    std::string put(const std::string &name, const bytes &data) {
        const std::string path = (dir / name).string();
        jpx_write_file(path, data);
        return path;
    }

    struct outcome {
        int errnum;
        std::string errmsg;
    };

    // One document, pages sized by their images as the converter's "auto"
    // page size makes them; each file loaded with the type of its extension.
    std::vector<outcome> build(const std::vector<std::string> &files, std::string *docerror) {
        std::vector<outcome> out;
        const std::string pdf = (dir / "out.pdf").string();
        PDF *p = PDF_new();
        PDF_TRY(p) {
            PDF_set_parameter(p, "compatibility", "1.5");
            PDF_open_file(p, pdf.c_str());
            // With image warnings off, a refused load is expected to return a negative handle
            // rather than raise, which lets the loop go on with the next file.
            PDF_set_parameter(p, "imagewarning", "false");
            for (const std::string &f : files) {
                // The type comes from ".jp2" anywhere in the path; every other file is loaded as
                // JPEG.
                const char *type = f.find(".jp2") != std::string::npos ? "jpeg2000" : "jpeg";
                const int im = PDF_load_image(p, type, f.c_str(), 0, "");
                // Number and text are taken right after the failed load, before later calls can
                // replace them.
                out.push_back({im < 0 ? PDF_get_errnum(p) : 0, im < 0 ? PDF_get_errmsg(p) : ""});
                if (im < 0)
                    continue;
                PDF_begin_page(p, 595, 842);
                PDF_fit_image(p, im, 0, 0, "adjustpage");
                PDF_close_image(p, im);
                PDF_end_page(p);
            }
            PDF_close(p);
        }
        PDF_CATCH(p) {
            *docerror = PDF_get_errmsg(p);
        }
        PDF_delete(p);
        return out;
    }

    // The page count qpdf reports for the written file, or -1 when qpdf fails or prints nothing.
    int pages() {
        int status = -1;
        const std::string out =
            run_command("qpdf --show-npages " + (dir / "out.pdf").string(), &status, false);
        return status == 0 && !out.empty() ? std::atoi(out.c_str()) : -1;
    }
};

// Reads four bytes at the given offset as a big-endian 32-bit value.
uint32_t be32_at(const bytes &b, size_t at) {
    return (uint32_t{b[at]} << 24) | (uint32_t{b[at + 1]} << 16) | (uint32_t{b[at + 2]} << 8) |
           b[at + 3];
}

// The JFIF density fields of a JPEG written with a JFIF header.
bytes with_jfif_density(bytes b, int unit, int x, int y) {
    // Offsets are counted from the 0xFF of the APP0 marker: 11 holds the density unit, 12 and 13
    // the horizontal density, 14 and 15 the vertical one, each high byte first, so only the low 16
    // bits of x and y are kept.
    const long app0 = find_marker(b, 0xE0);
    b[static_cast<size_t>(app0 + 11)] = static_cast<unsigned char>(unit);
    b[static_cast<size_t>(app0 + 12)] = static_cast<unsigned char>(x >> 8);
    b[static_cast<size_t>(app0 + 13)] = static_cast<unsigned char>(x & 0xFF);
    b[static_cast<size_t>(app0 + 14)] = static_cast<unsigned char>(y >> 8);
    b[static_cast<size_t>(app0 + 15)] = static_cast<unsigned char>(y & 0xFF);
    return b;
}

TEST_F(ImageLimits, ImpossibleImagesAreSkippedAndTheDocumentKeepsTheOthers) {
    const jpx_bytes jp2 = jpx_make_with_opj(dir.string(), "base", 16, 16, 1);
    ASSERT_FALSE(jp2.empty());
    // the image header's height and width
    jpx_bytes huge = jp2;
    size_t ihdr = 0;
    while (ihdr + 4 < huge.size() &&
           std::string(huge.begin() + ihdr, huge.begin() + ihdr + 4) != "ihdr")
        ++ihdr;
    ASSERT_LT(ihdr + 12, huge.size());
    for (size_t i = ihdr + 4; i < ihdr + 12; ++i)
        huge[i] = 0xFF;
    ASSERT_EQ(be32_at(huge, ihdr + 4), 0xFFFFFFFFu);
    // A capture resolution box whose exponents are -128, matching the refused 10^-128 case above.
    const jpx_bytes tiny_res =
        jpx_insert_in_jp2h(jp2, jpx_box("res ", jpx_resbox("resc", 1, 1, 1, 1, -128, -128)));
    // Signature, file type and header boxes with no codestream after them.
    const jpx_bytes no_codestream =
        jpx_cat({jpx_signature(), jpx_ftyp("jp2 "),
                 jpx_box("jp2h", jpx_cat({jpx_ihdr(16, 16), jpx_colr_enum(17)}))});
    jpeg_spec tall;
    tall.components = 1;
    tall.width = 8;
    tall.height = 40000;
    // Unit 0 makes the density an aspect ratio of 1:65535, over 40000 rows the refused geometry
    // case.
    const bytes aspect = with_jfif_density(make_jpeg(tall), 0, 1, 65535);

    const std::string good = put("good.jpg", make_jpeg({}));
    std::string docerror;
    // Refused files sit before, between and after the good ones, so a refusal that stopped the
    // document would show in the page count.
    const auto r = build({put("huge.jp2", huge), good, put("res.jp2", tiny_res),
                          put("nocs.jp2", no_codestream), put("aspect.jpg", aspect), good},
                         &docerror);
    ASSERT_EQ(docerror, "");
    ASSERT_EQ(r.size(), 6u);
    const char *names[] = {"huge.jp2", nullptr, "res.jp2", "nocs.jp2", "aspect.jpg", nullptr};
    for (size_t i = 0; i < r.size(); ++i) {
        if (!names[i]) {
            EXPECT_EQ(r[i].errnum, 0) << i << " " << r[i].errmsg;
            continue;
        }
        const bool jpx = std::string(names[i]).find(".jp2") != std::string::npos;
        // Every refusal here, whether geometry, resolution or a missing codestream, gives 2400
        // with the message of an unreadable file of its type.
        EXPECT_EQ(r[i].errnum, 2400) << names[i];
        EXPECT_EQ(r[i].errmsg, std::string("Corrupt ") + (jpx ? "JPEG2000" : "JPEG") +
                                   " image file '" + (dir / names[i]).string() + "'");
    }
    // Only the two good copies made pages.
    EXPECT_EQ(pages(), 2);
}

// A file beyond the largest image is refused by its size, without being read:
// here a sparse file that starts like a JPEG.
TEST_F(ImageLimits, FilesLargerThanAnyImageAreNotRead) {
    const bytes head = make_jpeg({});
    const std::string path = put("big.jpg", head);
    // Extending the file adds zero bytes past the JPEG head, one byte beyond the largest file an
    // image may be.
    fs::resize_file(path, static_cast<uintmax_t>(PDF_IMAGE_MAX_FILESIZE) + 1);
    const std::string good = put("good.jpg", head);
    std::string docerror;
    const auto r = build({path, good}, &docerror);
    ASSERT_EQ(docerror, "");
    EXPECT_EQ(r[0].errnum, 2400);
    EXPECT_EQ(r[0].errmsg, "Corrupt JPEG image file '" + path + "'");
    EXPECT_EQ(r[1].errnum, 0);
    // cut back to its own size it loads
    fs::resize_file(path, head.size());
    EXPECT_EQ(build({path}, &docerror)[0].errnum, 0);
}

} // namespace
