// Images prepared by the pool, and contexts used on several threads at once:
// documents must come out byte for byte as without the pool, whatever the
// images are (damaged, changed after they were queued, not JPEG at all).
// This is the test the ThreadSanitizer build runs.
#include "p_prepare.h"
#include "pc_platform.h"
#include "test_temp.h"
#include "veldan.h"

#include "jpeg_fixtures.h"
#include "test_os.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

const std::string &tmpdir() {
    static const temp_folder dir("p_prepare_test.");
    return dir.path;
}

std::string write_file(const std::string &name, const bytes &b) {
    const std::string path = tmpdir() + "/" + name;
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char *>(b.data()), static_cast<long>(b.size()));
    return path;
}

jpeg_spec described(int components, bool progressive, bool separate_scans, unsigned seed) {
    jpeg_spec s;
    s.width = 96;
    s.height = 64;
    s.components = components;
    s.progressive = progressive;
    s.separate_scans = separate_scans;
    s.seed = seed;
    return s;
}

// Every kind of file a folder may hold, the failing ones among the good.
const std::vector<std::string> &corpus() {
    static std::vector<std::string> files;
    if (!files.empty())
        return files;
    const bytes rgb = make_jpeg(described(3, false, false, 1));
    bytes truncated(rgb.begin(), rgb.begin() + static_cast<long>(rgb.size() * 2 / 3));
    bytes corrupt = rgb;
    for (size_t i = corrupt.size() / 2; i < corrupt.size() - 2; i += 7)
        corrupt[i] = 0xFF;
    files = {
        write_file("01-rgb.jpg", rgb),
        write_file("02-grey.jpg", make_jpeg(described(1, false, false, 2))),
        write_file("03-progressive.jpg", make_jpeg(described(3, true, false, 3))),
        write_file("04-truncated.jpg", truncated),
        write_file("05-cmyk.jpg", make_jpeg(described(4, false, false, 4))),
        write_file("06-not-a-jpeg.jpg", bytes(300, 'x')),
        write_file("07-scan-per-component.jpg", make_jpeg(described(3, false, true, 5))),
        tmpdir() + "/08-missing.jpg",
        write_file("09-corrupt.jpg", corrupt),
        write_file("10-grey-progressive.jpg", make_jpeg(described(1, true, false, 6))),
    };
    return files;
}

std::time_t fixed_clock() {
    return 1269264605;
}

// One document of all files, loaded as the converter loads them; offering the
// coming files to the pool the way the tool does when prepare is set; settle
// lets the workers finish before each load, so that they certainly serve some.
// Returns the PDF followed by every failure's number and message.
std::string build(const std::vector<std::string> &files, const char *loadopts, bool prepare,
                  const char *encryption = nullptr, bool settle = false) {
    std::string result;
    const bool passthrough = std::string(loadopts).find("passthrough") != std::string::npos;
    PDF *p = PDF_new();
    PDF_TRY(p) {
        PDF_set_parameter(p, "ptfrun", "true");
        PDF_set_parameter(p, "compatibility", "1.6");
        if (encryption) {
            PDF_set_parameter(p, "masterpassword", encryption);
            PDF_set_parameter(p, "permissions", "noprint");
        }
        PDF_open_file(p, "");
        PDF_set_parameter(p, "imagewarning", "false");
        size_t offered = 0;
        for (size_t i = 0; i < files.size(); ++i) {
            for (offered = std::max(offered, i + 1); prepare && offered < files.size(); ++offered)
                if (!PDF_prepare_image(files[offered].c_str(), passthrough))
                    break;
            if (settle)
                pdf_pool_wait_idle();
            const int im = PDF_load_image(p, "jpeg", files[i].c_str(), 0, loadopts);
            if (im < 0) {
                result += std::to_string(PDF_get_errnum(p)) + " " + PDF_get_errmsg(p) + "\n";
                continue;
            }
            PDF_begin_page(p, 595, 842);
            PDF_fit_image(p, im, 0, 0, "boxsize {595 842} fitmethod meet");
            PDF_close_image(p, im);
            PDF_end_page(p);
        }
        PDF_close(p);
        long size = 0;
        const char *pdf = PDF_get_buffer(p, &size);
        result = std::string(pdf, static_cast<size_t>(size)) + result;
    }
    PDF_CATCH(p) {
        result += "raised " + std::to_string(PDF_get_errnum(p)) + " " + PDF_get_errmsg(p);
    }
    PDF_delete(p);
    return result;
}

class PreparedImages : public ::testing::Test {
  protected:
    void SetUp() override { pdc_set_clock(fixed_clock); }
    void TearDown() override {
        PDF_shutdown();
        pdc_set_clock(nullptr);
    }
};

TEST_F(PreparedImages, DocumentsAreThoseOfASequentialRun) {
    struct mode {
        const char *loadopts;
        const char *password;
        bool pool_serves; // some image takes prepared bytes
    };
    const mode modes[] = {
        {"", nullptr, true},
        {"", "owner", true},
        // copied JPEGs are left to the load; forced transcoding is prepared
        {"passthrough true", nullptr, true},
        {"passthrough true ignoreorientation true", "owner", true},
    };
    for (const mode &m : modes) {
        SCOPED_TRACE(std::string("options '") + m.loadopts + "'" +
                     (m.password ? " encrypted" : ""));
        PDF_boot();
        const std::string sequential = build(corpus(), m.loadopts, false, m.password);
        ASSERT_NE(sequential.find("%%EOF"), std::string::npos) << sequential.substr(0, 200);
        for (int threads : {2, 3, 8})
            for (bool settle : {false, true}) {
                PDF_boot_threads(threads);
                const std::string pooled = build(corpus(), m.loadopts, true, m.password, settle);
                EXPECT_TRUE(pooled == sequential) << threads << " threads";
                if (settle) {
                    EXPECT_EQ(pdf_pool_served() > 0, m.pool_serves) << threads << " threads";
                }
                PDF_shutdown();
            }
    }
}

TEST_F(PreparedImages, AFileChangedAfterItWasPreparedIsLoadedAsItIsNow) {
    const std::string name = "changing.jpg";
    const bytes before = make_jpeg(described(3, false, false, 11));
    const bytes after = make_jpeg(described(3, false, false, 12));
    const std::string path = write_file(name, after);
    PDF_boot();
    const std::string expected = build({path}, "", false);

    write_file(name, before);
    PDF_boot_threads(2);
    ASSERT_EQ(PDF_prepare_image(path.c_str(), 0), 1);
    pdf_pool_wait_idle();
    write_file(name, after);
    EXPECT_TRUE(build({path}, "", false) == expected);
    EXPECT_EQ(pdf_pool_served(), 0);
}

// Files of one kind and size, so that each is begun in its turn.
std::vector<std::string> alike(const char *prefix, int count, int width = 96) {
    std::vector<std::string> files;
    for (int i = 0; i < count; ++i) {
        jpeg_spec s = described(3, false, false, 100 + static_cast<unsigned>(i));
        s.width = width;
        s.height = width * 2 / 3;
        files.push_back(write_file(prefix + std::to_string(i) + ".jpg", make_jpeg(s)));
    }
    return files;
}

// Finished images wait for their loads within a byte budget: one worker and
// room for one image, then room for all.
TEST_F(PreparedImages, FinishedImagesWaitWithinTheirBudget) {
    const std::vector<std::string> files = alike("alike-", 6);
    EXPECT_EQ(PDF_prepare_image(files[0].c_str(), 0), 0) << "no pool after PDF_boot";
    pdf_pool_start(2, 1);
    for (const std::string &f : files)
        EXPECT_EQ(PDF_prepare_image(f.c_str(), 0), 1) << f;
    pdf_pool_wait_idle();
    EXPECT_EQ(pdf_pool_started(), 1u) << "the first finished image fills the room";
    EXPECT_NE(build({files[0]}, "", false).find("%%EOF"), std::string::npos);
    EXPECT_EQ(pdf_pool_served(), 1);
    pdf_pool_wait_idle();
    EXPECT_EQ(pdf_pool_started(), 1u) << "given back, its room goes to the next";

    pdf_pool_start(2, size_t{1} << 30);
    for (const std::string &f : files)
        EXPECT_EQ(PDF_prepare_image(f.c_str(), 0), 1) << f;
    pdf_pool_wait_idle();
    EXPECT_EQ(pdf_pool_started(), 6u);
    // loading the third drops the two before it
    EXPECT_NE(build({files[2]}, "", false).find("%%EOF"), std::string::npos);
    EXPECT_EQ(pdf_pool_served(), 1);
    EXPECT_EQ(pdf_pool_started(), 3u);
    PDF_shutdown();
    EXPECT_EQ(pdf_pool_started(), 0u);
}

// Files that need no work from the pool are not read ahead: those whose
// headers show it (not a JPEG, or copied as they are) are never begun, and of
// the files further on, whose headers are not read yet, only four per thread.
// A folder of JPEG 2000 files is not read twice over.
TEST_F(PreparedImages, FilesThatNeedNoWorkAreNotReadAhead) {
    std::vector<std::string> others;
    for (int i = 0; i < 100; ++i)
        others.push_back(write_file("other-" + std::to_string(i) + ".jp2", bytes(4096, 0x5A)));
    const std::vector<std::string> photos = alike("copied-", 6);
    const std::string cmyk =
        write_file("copied-cmyk.jpg", make_jpeg(described(4, false, false, 9)));
    const struct {
        const char *what;
        std::vector<std::string> files;
        int passthrough;
        size_t started;
    } cases[] = {
        {"20 files that are not JPEG", {others.begin(), others.begin() + 20}, 0, 0},
        {"100 such files, of which the first 64 have their headers read", others, 0, 8},
        {"JPEG files to be copied", photos, 1, 0},
        {"and a CMYK file, which is transcoded even so", {photos[0], cmyk, photos[1]}, 1, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        pdf_pool_start(2, size_t{1} << 30);
        for (const std::string &f : c.files)
            EXPECT_EQ(PDF_prepare_image(f.c_str(), c.passthrough), 1) << f;
        pdf_pool_wait_idle();
        EXPECT_EQ(pdf_pool_started(), c.started);
        PDF_shutdown();
    }
}

// A long image late in a batch is begun at once, beside the loads in order,
// instead of running alone at the end, even when the room in turn is full. Its
// work is judged from its header, so a progressive file, small for its pixels,
// counts as long. One such image runs per worker at a time, and as many wait
// finished as there are threads.
TEST_F(PreparedImages, ALongImageLateInTheQueueIsBegunOutOfTurn) {
    const std::vector<std::string> small = alike("small-", 5);
    jpeg_spec slow_spec = described(3, true, false, 7);
    slow_spec.width = 640;
    slow_spec.height = 480;
    slow_spec.quality = 5;
    const std::string slow = write_file("slow.jpg", make_jpeg(slow_spec));
    ASSERT_LT(pdc_file_size(slow.c_str()), 2 * pdc_file_size(small[0].c_str()))
        << "not begun early for its file size";
    const std::string large = alike("large-", 1, 480)[0];
    const std::string medium = alike("medium-", 1, 240)[0];
    const struct {
        const char *what;
        std::vector<std::string> late;
        size_t started;
    } cases[] = {
        {"a large file", {large}, 2},
        {"a progressive file", {slow}, 2},
        {"two large files, one after the other", {large, medium}, 3},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        pdf_pool_start(2, 1);
        for (const std::string &f : small)
            EXPECT_EQ(PDF_prepare_image(f.c_str(), 0), 1);
        for (const std::string &f : c.late)
            EXPECT_EQ(PDF_prepare_image(f.c_str(), 0), 1);
        pdf_pool_wait_idle();
        // one in turn, which fills the room, and the late ones beside it
        EXPECT_EQ(pdf_pool_started(), c.started);
        const std::string doc = build({c.late[0]}, "", false);
        EXPECT_NE(doc.find("%%EOF"), std::string::npos);
        EXPECT_EQ(pdf_pool_served(), 1) << "the late file was prepared";
        EXPECT_EQ(doc, build({c.late[0]}, "", false)) << "and written as without the pool";
        PDF_shutdown();
    }
}

// Contexts on several threads while the pool works for all of them.
TEST_F(PreparedImages, ContextsOnSeveralThreads) {
    PDF_boot();
    const std::string plain = build(corpus(), "", false);
    const std::string encrypted = build(corpus(), "", false, "owner");
    PDF_boot_threads(3);
    constexpr int count = 4;
    std::string results[count];
    std::vector<std::thread> threads;
    for (int i = 0; i < count; ++i)
        threads.emplace_back(
            [&results, i] { results[i] = build(corpus(), "", true, i % 2 ? "owner" : nullptr); });
    for (std::thread &t : threads)
        t.join();
    for (int i = 0; i < count; ++i)
        EXPECT_TRUE(results[i] == (i % 2 ? encrypted : plain)) << "thread " << i;
}

TEST(ForcedTranscoding, FilesThatCannotBeCopied) {
    struct row {
        const char *name;
        jpeg_spec spec;
        bool forced;
    };
    const row rows[] = {
        {"baseline colour", described(3, false, false, 1), false},
        {"baseline grey", described(1, false, false, 1), false},
        {"progressive, first scan with every component", described(3, true, false, 1), false},
        {"progressive grey", described(1, true, false, 1), false},
        {"one scan per component", described(3, false, true, 1), true},
        {"CMYK", described(4, false, false, 1), true},
    };
    for (const row &r : rows) {
        const bytes b = make_jpeg(r.spec);
        EXPECT_EQ(pdf_jpeg_transcode_forced(b.data(), b.size()), r.forced) << r.name;
        // cut inside the headers: no answer but "copy"
        EXPECT_FALSE(pdf_jpeg_transcode_forced(b.data(), 40)) << r.name;
    }
}

} // namespace
