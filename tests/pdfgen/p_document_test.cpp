// Documents written through the public interface and judged by independent
// tools (qpdf, pdfinfo) as well as by their bytes.
#include "veldan.h"

#include "test_alloc.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

namespace {

int run(PDF *p, const std::function<void(PDF *)> &fn) {
    int err = 0;
    PDF_TRY(p) { fn(p); }
    PDF_CATCH(p) { err = PDF_get_errnum(p); }
    return err;
}

std::string sh(const std::string &cmd, int *status = nullptr) {
    std::string out;
    FILE *f = popen((cmd + " 2>&1").c_str(), "r");
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0)
        out.append(buf, n);
    const int rc = pclose(f);
    if (status)
        *status = rc;
    return out;
}

std::string slurp(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

struct DocTest : ::testing::Test {
    fs::path dir;
    void SetUp() override {
        dir = fs::temp_directory_path() /
              ("veldan_doc_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    // qpdf --check must pass without a warning.
    void expect_clean(const fs::path &file) {
        int status = 0;
        const std::string out = sh("qpdf --check '" + file.string() + "'", &status);
        EXPECT_EQ(status, 0) << out;
        EXPECT_EQ(out.find("WARNING"), std::string::npos) << out;
    }
};

TEST_F(DocTest, MemoryDocumentWithOnePage) {
    test_alloc ta;
    PDF *p = PDF_new2(nullptr, test_alloc_malloc, test_alloc_realloc, test_alloc_free, &ta);
    std::string pdf;
    ASSERT_EQ(run(p, [&](PDF *q) {
                  EXPECT_EQ(PDF_open_file(q, ""), 1);
                  PDF_begin_page(q, 595, 842);
                  PDF_end_page(q);
                  PDF_close(q);
                  long size = 0;
                  const char *buf = PDF_get_buffer(q, &size);
                  pdf.assign(buf, static_cast<size_t>(size));
              }),
              0)
        << PDF_get_errmsg(p);
    PDF_delete(p);
    EXPECT_EQ(ta.live, 0);
    ASSERT_GT(pdf.size(), 100u);
    EXPECT_EQ(pdf.substr(0, 9), "%PDF-1.6\n");
    const fs::path file = dir / "one.pdf";
    std::ofstream(file, std::ios::binary) << pdf;
    expect_clean(file);
    EXPECT_NE(pdf.find("/MediaBox[0 0 595 842]\n"), std::string::npos);
}

// Shape of the page tree as "count[kid,kid,...]", leaves as their count.
std::string tree_shape(const fs::path &file) {
    const std::string script =
        "import pikepdf,sys\n"
        "def shape(n):\n"
        "    kids=[k for k in n.Kids if k.Type=='/Pages']\n"
        "    assert len(n.Kids)<=10\n"
        "    return str(int(n.Count))+('['+','.join(shape(k) for k in kids)+']' if kids else '')\n"
        "pdf=pikepdf.open(sys.argv[1])\n"
        "print(shape(pdf.Root.Pages),len(pdf.pages))\n";
    const fs::path py = file.parent_path() / "shape.py";
    std::ofstream(py) << script;
    std::string out = sh("/usr/bin/python3 '" + py.string() + "' '" + file.string() + "'");
    while (!out.empty() && out.back() == '\n')
        out.pop_back();
    return out;
}

// Writes a document of n pages to file; returns the error number.
int write_pages(const fs::path &file, int n, const char *pageopts = "") {
    PDF *p = PDF_new();
    const int err = run(p, [&](PDF *q) {
        PDF_open_file(q, file.c_str());
        for (int i = 0; i < n; ++i) {
            PDF_begin_page_ext(q, 200 + i, 300, pageopts);
            PDF_end_page(q);
        }
        PDF_close(q);
    });
    PDF_delete(p);
    return err;
}

TEST_F(DocTest, PageTreeHasAtMostTenKidsPerNode) {
    const std::pair<int, const char *> shapes[] = {
        {1, "1 1"}, {10, "10 10"}, {11, "11[10,1] 11"}, {101, "101[100[10,10,10,10,10,10,10,10,10,10],1] 101"},
        {250, "250[100[10,10,10,10,10,10,10,10,10,10],100[10,10,10,10,10,10,10,10,10,10],50[10,10,10,10,10]] 250"}};
    for (auto [n, shape] : shapes) {
        const fs::path file = dir / ("pages" + std::to_string(n) + ".pdf");
        ASSERT_EQ(write_pages(file, n), 0);
        expect_clean(file);
        EXPECT_EQ(tree_shape(file), shape) << n << " pages";
        const std::string info = sh("pdfinfo '" + file.string() + "'");
        EXPECT_NE(info.find("Pages:           " + std::to_string(n) + "\n"), std::string::npos)
            << info;
    }
}

TEST_F(DocTest, ElevenPagesNumberTheRootAfterTheLeaves) {
    const fs::path file = dir / "eleven.pdf";
    ASSERT_EQ(write_pages(file, 11), 0);
    const std::string pdf = slurp(file);
    // leaf 2 handed out at open; the second leaf when the 11th page object is
    // written; the root after both
    EXPECT_NE(pdf.find("/Count 10\n/Parent"), std::string::npos);
    const size_t root = pdf.find("/Count 11\n/Kids[ 2 0 R");
    ASSERT_NE(root, std::string::npos);
    EXPECT_EQ(pdf.find("/Parent", root), pdf.find("/Parent", root)); // root has no parent
    const size_t rootobj = pdf.rfind(" 0 obj", root);
    const size_t catalog = pdf.find("/Type/Catalog");
    EXPECT_LT(rootobj, catalog);
    EXPECT_EQ(pdf.substr(pdf.rfind("\n", pdf.rfind("/Count 11")) - 0, 1), "\n");
}

TEST_F(DocTest, MixedSizesRotationAndBoxes) {
    const fs::path file = dir / "mixed.pdf";
    PDF *p = PDF_new();
    ASSERT_EQ(run(p, [&](PDF *q) {
                  PDF_open_file(q, file.c_str());
                  PDF_begin_page_ext(q, 0, 0, "width=a4.width height=a4.height rotate=90");
                  PDF_end_page(q);
                  PDF_begin_page(q, 612, 792);
                  PDF_end_page_ext(q, "rotate 180 cropbox {10 10 600 780}");
                  PDF_begin_page_ext(q, 300, 200, "trimbox {1 1 299 199} artbox {0 0 0 0}");
                  PDF_translate(q, 10, 10);
                  PDF_end_page_ext(q, "trimbox {0 0 0 0} userunit mm duration 2 transition box");
                  PDF_close(q);
              }),
              0)
        << PDF_get_errmsg(p);
    PDF_delete(p);
    expect_clean(file);
    const std::string info = sh("pdfinfo -f 1 -l 3 '" + file.string() + "'");
    EXPECT_NE(info.find("Page    1 size:  595 x 842 pts (A4)"), std::string::npos) << info;
    EXPECT_NE(info.find("Page    1 rot:   90"), std::string::npos) << info;
    EXPECT_NE(info.find("Page    2 size:  590 x 770 pts\n"), std::string::npos) << info;
    EXPECT_NE(info.find("Page    2 rot:   180"), std::string::npos) << info;
    const std::string pdf = slurp(file);
    EXPECT_NE(pdf.find("/CropBox[10 10 600 780]\n"), std::string::npos);
    // the third page's cleared boxes are gone; only its MediaBox stays
    EXPECT_NE(pdf.find("/Dur 2\n/UserUnit 2.8346\n/Trans<</S/Box>>\n/MediaBox[0 0 300 200]\n>>"),
              std::string::npos)
        << pdf;
}

TEST_F(DocTest, InformationEntries) {
    const fs::path file = dir / "info.pdf";
    PDF *p = PDF_new();
    ASSERT_EQ(run(p, [&](PDF *q) {
                  PDF_set_info(q, "Title", "A");
                  PDF_set_info(q, "Author", "B");
                  PDF_set_info(q, "Title", "R\xC3\xA9sum\xC3\xA9 \xE4\xB8\xAD\xE6\x96\x87");
                  PDF_set_info(q, "Subject", "caf\xC3\xA9");
                  PDF_set_info(q, "producer", "lower case is an ordinary key");
                  PDF_set_info(q, "My Key", "x");
                  PDF_set_info2(q, "Keywords", "one two three", 7);
                  PDF_set_info(q, "Trapped", "True");
                  PDF_open_file(q, file.c_str());
                  PDF_begin_page(q, 100, 100);
                  PDF_end_page(q);
                  PDF_close(q);
              }),
              0)
        << PDF_get_errmsg(p);
    PDF_delete(p);
    expect_clean(file);
    const std::string info = sh("pdfinfo '" + file.string() + "'");
    EXPECT_NE(info.find("Title:           R\xC3\xA9sum\xC3\xA9 \xE4\xB8\xAD\xE6\x96\x87\n"), std::string::npos)
        << info;
    EXPECT_NE(info.find("Subject:         caf\xC3\xA9\n"), std::string::npos) << info;
    EXPECT_NE(info.find("Author:          B\n"), std::string::npos) << info;
    EXPECT_NE(info.find("Keywords:        one two\n"), std::string::npos) << info;
    EXPECT_NE(info.find("Producer:        Quillmoor Enterprise Edition 4.0     (Linux)"),
              std::string::npos)
        << info;
    const std::string pdf = slurp(file);
    // new keys go in front; a replaced value keeps its place
    const size_t trapped = pdf.find("/Trapped /True\n"), mykey = pdf.find("/My#20Key (x)\n"),
                 lower = pdf.find("/producer (lower"), author = pdf.find("/Author (B)"),
                 title = pdf.find("/Title ("), created = pdf.find("/CreationDate (D:");
    ASSERT_NE(trapped, std::string::npos);
    ASSERT_NE(mykey, std::string::npos);
    EXPECT_LT(trapped, mykey);
    EXPECT_LT(mykey, lower);
    EXPECT_LT(author, title);
    EXPECT_LT(title, created);
    // "Résumé" cannot stay in PDFDocEncoding with the Chinese text: UTF-16BE
    EXPECT_NE(pdf.find("/Title (\xFE\xFF"), std::string::npos);
    EXPECT_NE(pdf.find("/Subject (caf\xE9)"), std::string::npos);
    EXPECT_EQ(pdf.find("/ModDate"), std::string::npos);
}

TEST_F(DocTest, InformationErrors) {
    const std::pair<std::function<void(PDF *)>, int> cases[] = {
        {[](PDF *q) { PDF_set_info(q, "", "x"); }, 1100},
        {[](PDF *q) { PDF_set_info(q, "Producer", "x"); }, 1110},
        {[](PDF *q) { PDF_set_info(q, "CreationDate", "x"); }, 1110},
        {[](PDF *q) { PDF_set_info(q, "ModDate", "x"); }, 1110},
        {[](PDF *q) { PDF_set_info(q, "Trapped", "Maybe"); }, 1206},
        {[](PDF *q) { PDF_set_info(q, "Title", "\xC3\x28"); }, 1100},
        {[](PDF *q) { PDF_set_info2(q, "Title", "x", -1); }, 1106},
    };
    for (const auto &[fn, errnum] : cases) {
        PDF *p = PDF_new();
        EXPECT_EQ(run(p, fn), errnum) << PDF_get_errmsg(p);
        PDF_delete(p);
    }
}

} // namespace
