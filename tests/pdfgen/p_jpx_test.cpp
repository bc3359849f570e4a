// The JPEG 2000 box walk: accepted flavours, sizes and resolutions, and the
// refusals with their messages.
#include "core_fixture.h"
#include "jpx_fixtures.h"
#include "p_jpx.h"
#include "p_messages.h"
#include "pc_file.h"
#include "pc_logg.h"
#include "test_os.h"
#include "test_temp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

namespace fs = std::filesystem;

namespace {

// Fixture over CoreTest's pdc context. info holds what the last walk reported and is shared by
// every walk in one test.
struct JpxWalkTest : CoreTest {
    pdf_jpx_info info{};

    void SetUp() override {
        CoreTest::SetUp();
        // Adds the PDF message table from number 2000, so refusals such as 2400 or 2498 carry
        // their texts.
        pdc_add_message_table(pdc, 2000, pdf_messages, pdf_message_count);
    }
    // 0 when accepted, else the message number set.
    int walk(const jpx_bytes &file, const char *name = "x.jp2") {
        // m holds a pointer to file, so file must outlive the walk.
        jpx_memory m{&file};
        const pdf_jpx_input in = jpx_memory_input(m);
        if (pdf_jpx_walk_boxes(pdc, &in, name, &info))
            return 0;
        // The failure number is read back from pdc, so it is whatever the walk raised last.
        return pdc_last_errnum(pdc);
    }
};

// Building blocks of a minimal valid file: the signature, a "jp2 " file type box, a header 20 high
// and 30 wide, a colour box with enumerated space 16, and a code stream box.
const jpx_bytes sig = jpx_signature();
const jpx_bytes ftyp = jpx_ftyp("jp2 ");
const jpx_bytes ihdr = jpx_ihdr(20, 30);
const jpx_bytes colr = jpx_colr_enum(16);
const jpx_bytes header = jpx_box("jp2h", jpx_cat({ihdr, colr}));
const jpx_bytes codestream = jpx_jp2c();

// Builds a full file whose jp2h box holds exactly the given boxes, so single header boxes can be
// varied.
jpx_bytes with_jp2h(std::initializer_list<jpx_bytes> inside) {
    return jpx_cat({sig, ftyp, jpx_box("jp2h", jpx_cat(inside)), codestream});
}

struct walk_case {
    const char *name;
    jpx_bytes file;
    int errnum; // 0 = accepted
};

TEST_F(JpxWalkTest, FlavoursAndStructure) {
    // Bytes that form no box, appended after a length-0 code stream box. A length of 0 means the
    // box runs to the end of the file and the walk stops there, so junk or even a "jpm " type box
    // after it is never read. A length-0 box of any other type is corrupt.
    const jpx_bytes garbage = {'n', 'o', 't', ' ', 'a', ' ', 'b', 'o', 'x'};
    // A length of 1 means an 8-byte extended length follows the type; it must stay under 4 GB, fit
    // in the file and cover its 16-byte header. A file ending cleanly after the required boxes is
    // accepted, but one ending before the colour box or inside a length is corrupt. PNG, empty or
    // 11-byte inputs get 1054, and a bare code stream gets 2496.
    const walk_case cases[] = {
        {"jp2 brand", jpx_minimal("jp2 "), 0},
        {"jpx brand", jpx_minimal("jpx "), 0},
        {"jpm brand", jpx_minimal("jpm "), 2498},
        {"motion brand", jpx_minimal("mjp2"), 2494},
        {"16-bit samples", with_jp2h({jpx_ihdr(20, 30, 15), colr}), 0},
        {"compression type 6", with_jp2h({jpx_ihdr(20, 30, 7, 6), colr}), 2494},
        {"colour space 13", jpx_minimal("jpx ", 13), 2494},
        {"colour space 19", jpx_minimal("jp2 ", 19), 2494},
        {"ICC colour method", with_jp2h({ihdr, jpx_colr_method(2)}), 0},
        {"code stream of length 0, junk after",
         jpx_cat({sig, ftyp, header, jpx_be32(0), {'j', 'p', '2', 'c', 0xFF, 0x4F}, garbage}), 0},
        {"code stream box of length 0 before jpm brand",
         jpx_cat(
             {sig, ftyp, header, jpx_be32(0), {'j', 'p', '2', 'c', 0xFF, 0x4F}, jpx_ftyp("jpm ")}),
         0},
        {"no code stream box", jpx_cat({sig, ftyp, header}), 2400},
        {"code stream box without its start marker",
         jpx_cat({sig, ftyp, header, jpx_box("jp2c", {0xFF, 0x51, 0xFF, 0x4F})}), 2400},
        {"code stream box too short for its start marker",
         jpx_cat({sig, ftyp, header, jpx_box("jp2c", {0xFF})}), 2400},
        {"other box of length 0 instead of a code stream",
         jpx_cat({sig, ftyp, header, jpx_be32(0), {'x', 'm', 'l', ' ', 0xFF, 0x4F}}), 2400},
        {"ends after last box, no colour box", with_jp2h({ihdr}), 0},
        {"cut header after required boxes", jpx_cat({jpx_minimal(), {0, 0, 1}}), 0},
        {"cut header before colour box", jpx_cat({sig, ftyp, jpx_ihdr(20, 30), {0, 0, 0, 9}}),
         2400},
        {"cut header before anything", jpx_cat({sig, {0, 0, 0}}), 2400},
        {"extended length", jpx_cat({sig, ftyp, header, jpx_xlbox("jp2c", {0xFF, 0x4F})}), 0},
        {"extended length above 4 GB",
         jpx_cat({sig, ftyp, header, jpx_xlbox("jp2c", {0xFF, 0x4F}, 1)}), 2494},
        {"extended length cut short",
         jpx_cat({sig, ftyp, header, jpx_be32(1), {'j', 'p', '2', 'c', 0, 0}}), 2400},
        {"extended length below its header",
         jpx_cat({sig, ftyp, header, jpx_be32(1), {'j', 'p', '2', 'c'}, jpx_be32(0), jpx_be32(8)}),
         2400},
        {"box length past the end of the file",
         jpx_cat({sig, ftyp, header, jpx_be32(1000), {'j', 'p', '2', 'c', 0xFF, 0x4F}}), 2400},
        {"box length below its header",
         jpx_cat({sig, ftyp, header, jpx_be32(4), {'x', 'x', 'x', 'x'}}), 2400},
        {"file type box too short for its brand",
         jpx_cat({sig, jpx_be32(8), {'f', 't', 'y', 'p'}, header}), 2400},
        {"image header cut short",
         jpx_cat({sig, ftyp, jpx_be32(22), {'i', 'h', 'd', 'r', 0, 0, 0, 20}}), 2400},
        {"colour box cut short",
         jpx_cat({sig, ftyp, ihdr, jpx_be32(15), {'c', 'o', 'l', 'r', 1, 0, 0, 0}}), 2400},
        {"signature only", sig, 2400},
        {"no image header", jpx_cat({sig, ftyp, jpx_box("jp2h", colr), codestream}), 2400},
        {"zero width", with_jp2h({jpx_ihdr(20, 0), colr}), 2400},
        {"raw code stream", {0xFF, 0x4F, 0xFF, 0x51, 0, 0x2F}, 2496},
        {"PNG signature", {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13}, 1054},
        {"empty file", {}, 1054},
        {"short signature", jpx_bytes(sig.begin(), sig.begin() + 11), 1054},
    };
    for (const walk_case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(walk(c.file), c.errnum);
        // Every accepted case uses the 20×30 header and no res box, so each one must report those
        // sizes and no resolution.
        if (c.errnum == 0) {
            EXPECT_EQ(info.height, 20);
            EXPECT_EQ(info.width, 30);
            EXPECT_EQ(info.dpi_x, 0);
            EXPECT_EQ(info.dpi_y, 0);
        }
    }
}

TEST_F(JpxWalkTest, EveryRequiredColourSpaceIsAccepted) {
    // The eight enumerated colour spaces that must be accepted, where 13 and 19 were refused
    // above. Each walk must set exactly the four required box flags and no resolution flag.
    for (uint32_t ecs : {12u, 14u, 16u, 17u, 18u, 20u, 21u, 24u}) {
        EXPECT_EQ(walk(jpx_minimal("jpx ", ecs)), 0) << ecs;
        EXPECT_EQ(info.boxes, PDF_JPX_FTYP | PDF_JPX_IHDR | PDF_JPX_COLR | PDF_JPX_JP2C);
    }
}

TEST_F(JpxWalkTest, MessagesNameTheFileAndFormat) {
    // A 300-character name, longer than the 256 characters a message keeps.
    const std::string longname(300, 'n');
    struct {
        jpx_bytes file;
        const char *name;
        const char *text;
    } const cases[] = {
        {jpx_minimal("jpm "), "a.jpf", "Compound JPEG2000 (JPM) image file 'a.jpf' not supported"},
        {jpx_minimal("jpx ", 13), "a.jpf", "JPEG2000 flavor in image file 'a.jpf' not supported"},
        {{0xFF, 0x4F, 0xFF, 0x51},
         "a.j2k",
         "Raw JPEG2000 code stream in image file 'a.j2k' not supported"},
        {sig, "a.jp2", "Corrupt JPEG2000 image file 'a.jp2'"},
        {{'G', 'I', 'F', '8'}, "a.gif", "'a.gif' does not appear to be a JPEG2000 file"},
        {{}, longname.c_str(), nullptr},
    };
    for (const auto &c : cases) {
        ASSERT_NE(walk(c.file, c.name), 0);
        if (c.text)
            EXPECT_STREQ(pdc_last_errmsg(pdc), c.text);
        else // file names are cut to 256 characters
            EXPECT_EQ(std::string(pdc_last_errmsg(pdc)),
                      "'" + std::string(256, 'n') + "' does not appear to be a JPEG2000 file");
    }
}

TEST_F(JpxWalkTest, Resolutions) {
    // Resolutions are per metre, and 0.0254 metres make an inch, so 2835 per metre is 72.009 dpi.
    const double dpi72 = 2835 * 0.0254;
    // jpx_resbox takes the vertical numerator and denominator, the horizontal numerator and
    // denominator, then the vertical and horizontal exponents; dpi_x comes from the horizontal
    // values. For example, (3,1,6,1,3,2) gives 3·10^3 = 3000 vertical and 6·10^2 = 600 horizontal,
    // so dpi_x = 600×0.0254 and dpi_y = 3000×0.0254.
    struct {
        const char *name;
        std::initializer_list<jpx_bytes> res; // boxes inside "res "
        double dpi_x, dpi_y;
    } const cases[] = {
        {"capture 2835/1", {jpx_resbox("resc", 2835, 1, 2835, 1, 0, 0)}, dpi72, dpi72},
        {"quotient not truncated",
         {jpx_resbox("resc", 28346, 10, 28346, 10, 0, 0)},
         2834.6 * 0.0254,
         2834.6 * 0.0254},
        {"negative exponent",
         {jpx_resbox("resc", 2835, 1, 2835, 1, -1, -1)},
         dpi72 / 10,
         dpi72 / 10},
        {"positive exponent", {jpx_resbox("resc", 3, 1, 6, 1, 3, 2)}, 600 * 0.0254, 3000 * 0.0254},
        {"display alone",
         {jpx_resbox("resd", 100, 1, 200, 1, 2, 2)},
         20000 * 0.0254,
         10000 * 0.0254},
        {"capture replaces display",
         {jpx_resbox("resd", 100, 1, 100, 1, 2, 2), jpx_resbox("resc", 2835, 1, 2835, 1, 0, 0)},
         dpi72,
         dpi72},
        {"display after capture ignored",
         {jpx_resbox("resc", 2835, 1, 2835, 1, 0, 0), jpx_resbox("resd", 100, 1, 100, 1, 2, 2)},
         dpi72,
         dpi72},
        {"later capture replaces",
         {jpx_resbox("resc", 100, 1, 100, 1, 2, 2), jpx_resbox("resc", 2835, 1, 2835, 1, 0, 0)},
         dpi72,
         dpi72},
        {"zero denominator carries none", {jpx_resbox("resc", 2835, 0, 2835, 1, 0, 0)}, 0, 0},
    };
    // Capture beats display in either order, a later capture replaces an earlier one, and a zero
    // denominator gives no resolution at all.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(walk(with_jp2h({ihdr, colr, jpx_box("res ", jpx_cat(c.res))})), 0);
        EXPECT_DOUBLE_EQ(info.dpi_x, c.dpi_x);
        EXPECT_DOUBLE_EQ(info.dpi_y, c.dpi_y);
        // The RES flag must be set exactly when a resolution was taken.
        EXPECT_EQ((info.boxes & PDF_JPX_RES) != 0, c.dpi_x != 0);
    }
    // a resolution box cut inside its values
    EXPECT_EQ(walk(with_jp2h({ihdr, colr, jpx_box("resc", {0, 1, 0, 1, 0, 1})})), 2400);
}

TEST_F(JpxWalkTest, DetectionLeavesTheInputPositioned) {
    const jpx_bytes good = jpx_minimal();
    jpx_memory m{&good};
    pdf_jpx_input in = jpx_memory_input(m);
    // Starting at 5 shows the check reads from the start anyway. On success it leaves the input
    // just past the 12-byte signature; on failure it goes back to 0, so another type's check can
    // start over.
    m.pos = 5;
    EXPECT_TRUE(pdf_jpx_check_signature(pdc, &in));
    EXPECT_EQ(m.pos, 12);

    jpx_bytes bad = good;
    // Changes the last byte of the signature.
    bad[11] = 0x0B;
    jpx_memory mb{&bad};
    pdf_jpx_input inb = jpx_memory_input(mb);
    EXPECT_FALSE(pdf_jpx_check_signature(pdc, &inb));
    EXPECT_EQ(mb.pos, 0);
}

// ---- files made by opj_compress ----

struct JpxOpjTest : JpxWalkTest {
    // Folder for the files that opj_compress writes.
    fs::path dir;
    void SetUp() override {
        JpxWalkTest::SetUp();
        dir = make_temp_folder("jpxopj");
        ASSERT_FALSE(dir.empty());
    }
    void TearDown() override {
        fs::remove_all(dir);
        JpxWalkTest::TearDown();
    }
};

TEST_F(JpxOpjTest, RealFilesWalkWithTheirSizeAndResolution) {
    const jpx_bytes rgb = jpx_make_with_opj(dir.string(), "rgb", 37, 23, 3);
    const jpx_bytes grey = jpx_make_with_opj(dir.string(), "grey", 16, 41, 1);
    ASSERT_FALSE(rgb.empty());
    ASSERT_FALSE(grey.empty());
    // The flags of the four boxes every accepted file has; a res box adds PDF_JPX_RES on top.
    const int required = PDF_JPX_FTYP | PDF_JPX_IHDR | PDF_JPX_COLR | PDF_JPX_JP2C;

    ASSERT_EQ(walk(rgb), 0);
    EXPECT_EQ(info.width, 37);
    EXPECT_EQ(info.height, 23);
    EXPECT_EQ(info.boxes, required);
    ASSERT_EQ(walk(grey), 0);
    EXPECT_EQ(info.width, 16);
    EXPECT_EQ(info.height, 41);

    // the same as a JPX file with a capture resolution of 300 dpi (11811 per metre)
    const jpx_bytes jpx = jpx_set_brand(
        jpx_insert_in_jp2h(rgb, jpx_box("res ", jpx_resbox("resc", 11811, 1, 11811, 1, 0, 0))),
        "jpx ");
    ASSERT_EQ(walk(jpx), 0);
    EXPECT_EQ(info.width, 37);
    EXPECT_NEAR(info.dpi_x, 300, 0.01);
    EXPECT_NEAR(info.dpi_y, 300, 0.01);
    EXPECT_EQ(info.boxes, required | PDF_JPX_RES);

    // cut inside the code stream box: the box runs past the end of the file
    EXPECT_EQ(walk(jpx_bytes(rgb.begin(), rgb.end() - 10)), 2400);
    EXPECT_EQ(walk(jpx_set_brand(rgb, "jpm ")), 2498);
}

// ---- fuzz: mutated files never crash, hang or report success wrongly ----

TEST_F(JpxOpjTest, MutatedFilesGiveAcceptanceOrTheirMessages) {
    // The seeds are minimal jp2 and jpx files, one with a capture resolution, one with an
    // extended-length code stream, and the first 120 bytes at most of a real opj file.
    std::vector<jpx_bytes> seeds = {
        jpx_minimal(), jpx_minimal("jpx ", 12),
        with_jp2h({ihdr, colr, jpx_box("res ", jpx_resbox("resc", 2835, 1, 2835, 1, 0, 0))}),
        jpx_cat({sig, ftyp, header, jpx_xlbox("jp2c", {0xFF, 0x4F})})};
    const jpx_bytes rgb = jpx_make_with_opj(dir.string(), "rgb", 8, 8, 3);
    ASSERT_FALSE(rgb.empty());
    seeds.push_back(jpx_bytes(rgb.begin(), rgb.begin() + std::min<size_t>(rgb.size(), 120)));

    // A fixed seed makes every run apply the same mutations, so any failure repeats.
    std::mt19937 rng(20261213);
    int accepted = 0;
    for (int round = 0; round < 200000; ++round) {
        jpx_bytes f = seeds[round % seeds.size()];
        // Each round makes one to four edits: overwrite a byte, flip one bit, cut the file at the
        // position, or insert a byte. A cut can empty the file, which ends the edits early.
        const int edits = 1 + static_cast<int>(rng() % 4);
        for (int e = 0; e < edits && !f.empty(); ++e) {
            const size_t at = rng() % f.size();
            switch (rng() % 4) {
            case 0:
                f[at] = static_cast<unsigned char>(rng());
                break;
            case 1:
                f[at] ^= static_cast<unsigned char>(1u << (rng() % 8));
                break;
            case 2:
                f.resize(at);
                break;
            default:
                f.insert(f.begin() + static_cast<long>(at), static_cast<unsigned char>(rng()));
            }
        }
        const int rc = walk(f);
        // An accepted file must report a positive size and finite resolutions, and a refusal must
        // use one of the five known message numbers.
        if (rc == 0) {
            ++accepted;
            ASSERT_GT(info.width, 0);
            ASSERT_GT(info.height, 0);
            ASSERT_TRUE(std::isfinite(info.dpi_x) && std::isfinite(info.dpi_y));
        } else {
            ASSERT_TRUE(rc == 1054 || rc == 2400 || rc == 2494 || rc == 2496 || rc == 2498) << rc;
        }
    }
    // Some mutated files must still pass, so the walk beyond detection is exercised too.
    EXPECT_GT(accepted, 0);
}

} // namespace

// ---- through a file object, with the verbose trace ----

namespace {

// Like JpxWalkTest, but the bytes are read through a pdc_file, and the log goes to a temporary
// folder.
struct JpxTraceTest : JpxWalkTest {
    fs::path dir;
    void SetUp() override {
        JpxWalkTest::SetUp();
        dir = make_temp_folder("jpxlog");
        ASSERT_FALSE(dir.empty());
    }
    void TearDown() override {
        JpxWalkTest::TearDown(); // closes the log
        fs::remove_all(dir);
    }
    // Walks the bytes as a memory file; returns the message number (0 = accepted).
    int walk_file(const jpx_bytes &data) {
        pdc_file *fp = pdc_fopen(pdc, "t.jp2", "JPEG2000 ", data.data(), data.size(), 0);
        EXPECT_NE(fp, nullptr);
        // Wraps the file in the same input interface that walk builds over memory.
        const pdf_jpx_input in = pdf_jpx_file_input(fp);
        const bool ok = pdf_jpx_walk_boxes(pdc, &in, "t.jp2", &info);
        pdc_fclose(fp);
        return ok ? 0 : pdc_last_errnum(pdc);
    }
    std::string log() {
        // Ends the logging before t.log is read back.
        pdc_delete_logg(pdc);
        return jpx_string(jpx_read_file((dir / "t.log").string()));
    }
    static std::string jpx_string(const jpx_bytes &b) { return std::string(b.begin(), b.end()); }
};

TEST_F(JpxTraceTest, VerboseTraceNamesEveryBox) {
    // The image class at level 5 logs every box with its fields.
    ASSERT_TRUE(pdc_set_logg_options(
        pdc, ("filename=" + (dir / "t.log").string() + " classes {image=5}").c_str()));
    const jpx_bytes file = jpx_cat(
        {sig, ftyp,
         jpx_box("jp2h", jpx_cat({ihdr, colr,
                                  jpx_box("res ", jpx_resbox("resc", 2835, 1, 28346, 10, 0, -1))})),
         jpx_xlbox("jp2c", {0xFF, 0x4F})});
    ASSERT_EQ(walk_file(file), 0);
    EXPECT_EQ(info.width, 30);
    // The horizontal value 28346/10 × 10^-1 = 283.46 per metre gives 7.19988 dpi for x, and the
    // vertical 2835 gives 72.009 for y.
    EXPECT_DOUBLE_EQ(info.dpi_x, 283.46 * 0.0254);
    // Worked lengths: ftyp 20 is an 8-byte header plus 12 bytes; resc 18 is 8 + 10 value bytes;
    // res 26 is 8 + 18; jp2h 71 is 8 + 22 + 15 + 26. jp2c shows length 1 and then an XL length of
    // 18, which is 16 header bytes plus 2 code bytes.
    const std::string expected = "\tChecking image type JPEG2000...\n"
                                 "\t\t\tJPEG2000 Signature box found\n"
                                 "\t\t\tBox of type 'ftyp' (0x66747970) and length 20 found\n"
                                 "\t\t\tFile type 'jp2 ' (0x6A703220) found\n"
                                 "\t\t\tBox of type 'jp2h' (0x6A703268) and length 71 found\n"
                                 "\t\t\tBox of type 'ihdr' (0x69686472) and length 22 found\n"
                                 "\t\t\t\theight = 20\n"
                                 "\t\t\t\twidth = 30\n"
                                 "\t\t\t\tcompression = 7\n"
                                 "\t\t\tBox of type 'colr' (0x636F6C72) and length 15 found\n"
                                 "\t\t\t\tmethod = 1\n"
                                 "\t\t\t\tECS = 16\n"
                                 "\t\t\tBox of type 'res ' (0x72657320) and length 26 found\n"
                                 "\t\t\tBox of type 'resc' (0x72657363) and length 18 found\n"
                                 "\t\t\t\thcr = 283.46 (= 28346/10 * 10^-1)\n"
                                 "\t\t\t\tvcr = 2835 (= 2835/1 * 10^0)\n"
                                 "\t\t\t\tx resolution = 7.19988\n"
                                 "\t\t\t\ty resolution = 72.009\n"
                                 "\t\t\tBox of type 'jp2c' (0x6A703263) and length 1 found\n"
                                 "\t\t\t\tXL length 18\n";
    const std::string text = log();
    EXPECT_NE(text.find(expected), std::string::npos) << text;
}

TEST_F(JpxTraceTest, DetectionOnlyAtLevelOne) {
    ASSERT_TRUE(pdc_set_logg_options(
        pdc, ("filename=" + (dir / "t.log").string() + " classes {image=1}").c_str()));
    // At level 1 only the detection line is logged, even though the walk goes on to read boxes and
    // refuse the jpm brand.
    ASSERT_EQ(walk_file(jpx_minimal("jpm ")), 2498);
    const std::string text = log();
    EXPECT_NE(text.find("\tChecking image type JPEG2000...\n"), std::string::npos);
    EXPECT_EQ(text.find("Box of type"), std::string::npos);
}

} // namespace
