// Documents written through the public interface and judged by independent
// tools (qpdf, pdfinfo) as well as by their bytes.
#include "test_process.h"
#include "veldan.h"

#include "pc_platform.h"

#include "test_alloc.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Same bracket helper as in the API tests: it returns 0 when fn finishes, otherwise the error
// number of the caught error.
int run(PDF *p, const std::function<void(PDF *)> &fn) {
    int err = 0;
    PDF_TRY(p) {
        fn(p);
    }
    PDF_CATCH(p) {
        err = PDF_get_errnum(p);
    }
    return err;
}

std::string slurp(const fs::path &path) {
    // The file is opened in binary mode so the bytes compared below are exactly those written.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Each test gets its own directory under the temporary path. The directory name includes the
// process id and the test name so that concurrent runs do not collide. TearDown removes it with
// everything written inside.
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
        // The path is single-quoted for the shell. status receives qpdf's exit status, and the
        // returned text is printed on failure.
        const std::string out = run_command("qpdf --check '" + file.string() + "'", &status);
        EXPECT_EQ(status, 0) << out;
        // Passing also requires the absence of any WARNING line, which qpdf can print even with a
        // zero exit status.
        EXPECT_EQ(out.find("WARNING"), std::string::npos) << out;
    }
};

TEST_F(DocTest, MemoryDocumentWithOnePage) {
    test_alloc ta;
    PDF *p = test_pdf_new(ta);
    std::string pdf;
    ASSERT_EQ(run(p,
                  [&](PDF *q) {
                      // An empty file name keeps the document in memory, and the call returns 1 on
                      // success.
                      EXPECT_EQ(PDF_open_file(q, ""), 1);
                      PDF_begin_page(q, 595, 842);
                      PDF_end_page(q);
                      PDF_close(q);
                      long size = 0;
                      // The buffer is fetched after PDF_close and copied out before PDF_delete.
                      const char *buf = PDF_get_buffer(q, &size);
                      pdf.assign(buf, static_cast<size_t>(size));
                  }),
              0)
        << PDF_get_errmsg(p);
    PDF_delete(p);
    EXPECT_EQ(ta.live, 0);
    ASSERT_GT(pdf.size(), 100u);
    // The header version equals the default compatibility, "1.6".
    EXPECT_EQ(pdf.substr(0, 9), "%PDF-1.6\n");
    const fs::path file = dir / "one.pdf";
    std::ofstream(file, std::ios::binary) << pdf;
    expect_clean(file);
    EXPECT_NE(pdf.find("/MediaBox[0 0 595 842]\n"), std::string::npos);
}

// Shape of the page tree as "count[kid,kid,...]", leaves as their count.
std::string tree_shape(const fs::path &file) {
    // The script prints each Pages node's Count, followed by its Pages-type kids in brackets, and
    // then the total page count. For example, 11 pages give "11[10,1] 11". The assertion makes any
    // node with more than ten kids fail the run.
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
    std::string out = run_command("/usr/bin/python3 '" + py.string() + "' '" + file.string() + "'");
    // Trailing newlines from print are stripped so the result compares directly with the expected
    // shape.
    while (!out.empty() && out.back() == '\n')
        out.pop_back();
    return out;
}

// Writes a document of n pages to file; returns the error number.
int write_pages(const fs::path &file, int n, const char *pageopts = "") {
    PDF *p = PDF_new();
    const int err = run(p, [&](PDF *q) {
        PDF_open_file(q, file.string().c_str());
        for (int i = 0; i < n; ++i) {
            // Page i is 200+i points wide, so every page in the file differs from its neighbours.
            PDF_begin_page_ext(q, 200 + i, 300, pageopts);
            PDF_end_page(q);
        }
        PDF_close(q);
    });
    PDF_delete(p);
    return err;
}

TEST_F(DocTest, PageTreeHasAtMostTenKidsPerNode) {
    // Each pair holds a page count and the expected shape. For example, 101 pages give a root of
    // 101 holding a full node of 100, split into ten leaves, plus a leaf of 1.
    const std::pair<int, const char *> shapes[] = {
        {1, "1 1"},
        {10, "10 10"},
        {11, "11[10,1] 11"},
        {101, "101[100[10,10,10,10,10,10,10,10,10,10],1] 101"},
        {250, "250[100[10,10,10,10,10,10,10,10,10,10],100[10,10,10,10,10,10,10,10,10,10],50[10,10,"
              "10,10,10]] 250"}};
    // 1001 pages outgrow the first page array (512) and leaf table (64)
    std::string hundred = "100[10,10,10,10,10,10,10,10,10,10]";
    // The 1000-page subtree is ten copies of the 100-page shape, each made of ten leaves of 10.
    std::string thousand = "1000[" + hundred;
    for (int i = 1; i < 10; ++i)
        thousand += "," + hundred;
    const std::string big = "1001[" + thousand + "],1] 1001";
    std::vector<std::pair<int, const char *>> all(std::begin(shapes), std::end(shapes));
    // The expected string is held in big, which lives until the loop ends, so the stored c_str
    // pointer stays valid.
    all.emplace_back(1001, big.c_str());
    for (auto [n, shape] : all) {
        const fs::path file = dir / ("pages" + std::to_string(n) + ".pdf");
        ASSERT_EQ(write_pages(file, n), 0);
        expect_clean(file);
        EXPECT_EQ(tree_shape(file), shape) << n << " pages";
        const std::string info = run_command("pdfinfo '" + file.string() + "'");
        // pdfinfo pads the label with spaces, and the exact padding is part of the match.
        EXPECT_NE(info.find("Pages:           " + std::to_string(n) + "\n"), std::string::npos)
            << info;
    }
}

TEST_F(DocTest, ElevenPagesNumberTheRootAfterTheLeaves) {
    const fs::path file = dir / "eleven.pdf";
    ASSERT_EQ(write_pages(file, 11), 0);
    const std::string pdf = slurp(file);
    // 1 ProcSet, 2 first leaf (at open), then per page: page, content, length,
    // resources (3..46), 47 information; the second leaf is numbered when the
    // 11th page object is written, the root after it.
    EXPECT_NE(pdf.find("2 0 obj\n<</Type/Pages\n/Count 10\n/Parent 49 0 R\n/Kids[ 3 0 R 7 0 R"),
              std::string::npos);
    // The 11th page is object 3+4*10 = 43. Its parent is the second leaf, 48, rather than the
    // first leaf, 2.
    EXPECT_NE(pdf.find("43 0 obj\n<</Type/Page\n/Parent 48 0 R\n"), std::string::npos);
    EXPECT_NE(pdf.find("48 0 obj\n<</Type/Pages\n/Count 1\n/Parent 49 0 R\n/Kids[ 43 0 R]>>"),
              std::string::npos);
    EXPECT_NE(pdf.find("49 0 obj\n<</Type/Pages\n/Count 11\n/Kids[ 2 0 R 48 0 R]>>"),
              std::string::npos);
    // The catalog takes the next number after the root and points to it.
    EXPECT_NE(pdf.find("50 0 obj\n<</Type/Catalog\n/Pages 49 0 R\n"), std::string::npos);
}

// Object numbers in the order they appear in the file.
std::vector<int> object_order(const std::string &pdf) {
    // Only headers of generation 0 that start a line are found. Each number is parsed from the
    // line start up to the match.
    std::vector<int> order;
    size_t pos = 0;
    while ((pos = pdf.find(" 0 obj\n", pos)) != std::string::npos) {
        // For a header on the very first line, rfind returns npos, and npos+1 wraps to 0, which is
        // the start of the file.
        size_t start = pdf.rfind('\n', pos) + 1;
        order.push_back(std::stoi(pdf.substr(start, pos - start)));
        // Skipping the seven matched characters moves the search past this header.
        pos += 7;
    }
    return order;
}

TEST_F(DocTest, ObjectOrderOfAPageOnlyDocument) {
    // 1 ProcSet, 2 page tree root (numbered at open), 3 page (numbered at page
    // begin), 4 content, 5 its length, 6 resources, 7 information, 8 catalog;
    // page objects and the tree are written at the end.
    const fs::path file = dir / "order.pdf";
    ASSERT_EQ(write_pages(file, 1), 0);
    const std::string pdf = slurp(file);
    // Content, length, resources and information are written as they are produced. The page, the
    // tree and the catalog come last.
    EXPECT_EQ(object_order(pdf), (std::vector<int>{1, 4, 5, 6, 7, 3, 2, 8}));
    // Size 9 is the highest object number, 8, plus one for object 0.
    EXPECT_NE(pdf.find("trailer\n<</Size 9\n/Root 8 0 R\n/Info 7 0 R\n/ID[<"), std::string::npos);
    EXPECT_NE(pdf.find("6 0 obj\n<</ProcSet 1 0 R\n>>\nendobj\n"), std::string::npos);
    EXPECT_NE(pdf.find("3 0 obj\n<</Type/Page\n/Parent 2 0 R\n/Contents 4 0 R\n/Resources 6 0 R\n"
                       "/MediaBox[0 0 200 300]\n>>\nendobj\n"),
              std::string::npos);
}

TEST_F(DocTest, MixedSizesRotationAndBoxes) {
    const fs::path file = dir / "mixed.pdf";
    PDF *p = PDF_new();
    ASSERT_EQ(run(p,
                  [&](PDF *q) {
                      PDF_open_file(q, file.string().c_str());
                      // With width and height given as 0, the page size comes from the named A4
                      // values in the option list.
                      PDF_begin_page_ext(q, 0, 0, "width=a4.width height=a4.height rotate=90");
                      PDF_end_page(q);
                      PDF_begin_page(q, 612, 792);
                      // Rotation and crop box can also be given when the page ends.
                      PDF_end_page_ext(q, "rotate 180 cropbox {10 10 600 780}");
                      // The trim box set here is cleared by the zero box given at page end. The
                      // zero art box is not written either.
                      PDF_begin_page_ext(q, 300, 200, "trimbox {1 1 299 199} artbox {0 0 0 0}");
                      PDF_translate(q, 10, 10);
                      PDF_end_page_ext(q,
                                       "trimbox {0 0 0 0} userunit mm duration 2 transition box");
                      PDF_close(q);
                  }),
              0)
        << PDF_get_errmsg(p);
    PDF_delete(p);
    expect_clean(file);
    const std::string info = run_command("pdfinfo -f 1 -l 3 '" + file.string() + "'");
    EXPECT_NE(info.find("Page    1 size:  595 x 842 pts (A4)"), std::string::npos) << info;
    EXPECT_NE(info.find("Page    1 rot:   90"), std::string::npos) << info;
    // pdfinfo reports the crop box size: 600-10 by 780-10 gives 590 x 770.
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
    ASSERT_EQ(run(p,
                  [&](PDF *q) {
                      PDF_set_info(q, "Title", "A");
                      PDF_set_info(q, "Author", "B");
                      // The replacement Title mixes accented Latin letters with Chinese
                      // characters. It must replace "A" in place, not add a second entry.
                      PDF_set_info(q, "Title", "R\xC3\xA9sum\xC3\xA9 \xE4\xB8\xAD\xE6\x96\x87");
                      PDF_set_info(q, "Subject", "caf\xC3\xA9");
                      // Only the exact spelling of a reserved key is reserved. "producer" in lower
                      // case is stored as a key of its own.
                      PDF_set_info(q, "producer", "lower case is an ordinary key");
                      PDF_set_info(q, "My Key", "x");
                      // The length 7 keeps only the first seven bytes, "one two".
                      PDF_set_info2(q, "Keywords", "one two three", 7);
                      PDF_set_info(q, "Trapped", "True");
                      // The information entries are set in object scope, before the file is
                      // opened, and carried into the document.
                      PDF_open_file(q, file.string().c_str());
                      PDF_begin_page(q, 100, 100);
                      PDF_end_page(q);
                      PDF_close(q);
                  }),
              0)
        << PDF_get_errmsg(p);
    PDF_delete(p);
    expect_clean(file);
    const std::string info = run_command("pdfinfo '" + file.string() + "'");
    EXPECT_NE(info.find("Title:           R\xC3\xA9sum\xC3\xA9 \xE4\xB8\xAD\xE6\x96\x87\n"),
              std::string::npos)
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
    // Text that fits the single-byte encoding stays single-byte, with the accent written as the
    // byte E9.
    EXPECT_NE(pdf.find("/Subject (caf\xE9)"), std::string::npos);
    // No modification date is written.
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
        // Each row gets a fresh context, because the first caught error leaves a context refusing
        // further calls.
        EXPECT_EQ(run(p, fn), errnum) << PDF_get_errmsg(p);
        PDF_delete(p);
    }
}

struct doc_case {
    const char *what;
    std::function<void(PDF *)> fn;
    int errnum;
};

// nomodify and noannots exist in PDF 1.3; the newer denials share their bits
// but must not make them look new.
TEST_F(DocTest, PdfOnePointThreePermissionsOpen) {
    for (const char *perms : {"nomodify", "noannots", "noprint nomodify nocopy noannots"}) {
        PDF *p = PDF_new();
        const int err = run(p, [perms](PDF *q) {
            PDF_set_parameter(q, "masterpassword", "m");
            PDF_set_parameter(q, "permissions", perms);
            // Compatibility is lowered after the permissions, so the check happens when the file
            // is opened.
            PDF_set_parameter(q, "compatibility", "1.3");
            PDF_open_file(q, "");
            PDF_begin_page(q, 100, 100);
            PDF_end_page(q);
            PDF_close(q);
        });
        EXPECT_EQ(err, 0) << perms << ": " << PDF_get_errmsg(p);
        PDF_delete(p);
    }
}

TEST_F(DocTest, LifecycleErrors) {
    // Each row is judged in a fresh counted allocator, which also checks that no memory is leaked
    // after the error.
    const doc_case cases[] = {
        {"page in object scope", [](PDF *q) { PDF_begin_page(q, 100, 100); }, 2100},
        {"close in object scope", [](PDF *q) { PDF_close(q); }, 2100},
        {"open twice",
         [](PDF *q) {
             PDF_open_file(q, "");
             // A second open while the first document is still open counts as a scope error, like
             // a page in object scope.
             PDF_open_file(q, "");
         },
         2100},
        {"no pages",
         [](PDF *q) {
             PDF_open_file(q, "");
             // Closing a document that has no pages raises 2106.
             PDF_close(q);
         },
         2106},
        {"compatibility in document scope",
         [](PDF *q) {
             PDF_open_file(q, "");
             PDF_set_parameter(q, "compatibility", "1.4");
         },
         2124},
        {"openaction in object scope",
         [](PDF *q) { PDF_set_parameter(q, "openaction", "fitpage"); }, 2124},
        {"permissions too new at open",
         [](PDF *q) {
             PDF_set_parameter(q, "masterpassword", "m");
             PDF_set_parameter(q, "permissions", "noassemble");
             // Lowering compatibility after the permissions defers the check to the open call,
             // which reports 1304, the same number as the parameter-time check.
             PDF_set_parameter(q, "compatibility", "1.3");
             PDF_open_file(q, "");
         },
         1304},
        {"user password without master",
         [](PDF *q) {
             // A user password without a master password is refused when the document is opened.
             PDF_set_parameter(q, "userpassword", "u");
             PDF_open_file(q, "");
         },
         1302},
        {"null writer", [](PDF *q) { PDF_begin_document_callback(q, nullptr, ""); }, 1100},
        {"negative name length", [](PDF *q) { PDF_begin_document(q, "x.pdf", -1, ""); }, 1106},
        {"bad document option", [](PDF *q) { PDF_begin_document(q, "", 0, "compatibility 2.0"); },
         1414},
        {"tagged without lang", [](PDF *q) { PDF_begin_document(q, "", 0, "tagged"); }, 3024},
        {"tagged below 1.4",
         [](PDF *q) { PDF_begin_document(q, "", 0, "tagged compatibility 1.3 lang en"); }, 1432},
        {"layers below 1.5",
         [](PDF *q) { PDF_begin_document(q, "", 0, "openmode layers compatibility 1.4"); }, 1432},
        {"PDF/A with security",
         [](PDF *q) { PDF_begin_document(q, "", 0, "pdfa PDF/A-1b:2005 masterpassword m"); }, 3300},
        {"PDF/X-3 with security",
         [](PDF *q) { PDF_begin_document(q, "", 0, "pdfx PDF/X-3:2003 masterpassword m"); }, 2744},
        {"PDF/X-1 with user password",
         [](PDF *q) {
             PDF_begin_document(q, "", 0, "pdfx PDF/X-1:2001 masterpassword m userpassword u");
         },
         2738},
        {"PDF/A with PDF/X-3:2002",
         [](PDF *q) { PDF_begin_document(q, "", 0, "pdfa PDF/A-1b:2005 pdfx PDF/X-3:2002"); },
         3308},
        {"open action on a missing page",
         [](PDF *q) {
             PDF_open_file(q, "");
             PDF_set_parameter(q, "openaction", "type fitwindow page 2");
             PDF_begin_page(q, 100, 100);
             PDF_end_page(q);
             PDF_close(q);
         },
         2178},
        {"get_buffer without size",
         [](PDF *q) {
             PDF_open_file(q, "");
             PDF_get_buffer(q, nullptr);
         },
         1100},
        {"linearize with writer",
         [](PDF *q) {
             // The writer accepts every byte by returning n, so the failure comes from the
             // linearize option alone.
             PDF_begin_document_callback(
                 q, [](PDF *, void *, size_t n) { return n; }, "linearize");
         },
         1430},
    };
    for (const doc_case &c : cases) {
        test_alloc ta;
        PDF *p = test_pdf_new(ta);
        // The label and the message are printed on failure. The leak check below runs even when
        // the error number is wrong.
        EXPECT_EQ(run(p, c.fn), c.errnum) << c.what << ": " << PDF_get_errmsg(p);
        PDF_delete(p);
        EXPECT_EQ(ta.live, 0) << c.what;
    }
}

TEST_F(DocTest, ErrorWhileOpeningLeavesNoDocument) {
    PDF *p = PDF_new();
    int err = 0;
    // inside an inner bracket the error is handled and the context stays usable
    PDF_TRY(p) {
        PDF_TRY(p) {
            PDF_begin_document(p, "", 0, "tagged");
        }
        PDF_CATCH(p) {
            err = PDF_get_errnum(p);
        }
    }
    // The outer catch branch is empty, so err can only come from the inner catch.
    PDF_CATCH(p) {}
    EXPECT_EQ(err, 3024);
    PDF_delete(p);
}

TEST_F(DocTest, OutputThatCannotBeCreated) {
    // Two missing directory levels make the output file impossible to create.
    const std::string bad = (dir / "no" / "such" / "dir.pdf").string();
    // legacy policy with openwarning false: -1 and the message
    PDF *p = PDF_new();
    EXPECT_EQ(
        run(p,
            [&](PDF *q) {
                // Under the default policy, open_file returns -1 instead of raising, and the error
                // number and message are still filled in.
                EXPECT_EQ(PDF_open_file(q, bad.c_str()), -1);
                EXPECT_GE(PDF_get_errnum(q), 1012);
                EXPECT_LE(PDF_get_errnum(q), 1066);
                EXPECT_NE(std::string(PDF_get_errmsg(q)).find("for writing"), std::string::npos)
                    << PDF_get_errmsg(q);
                // still in object scope: a second try works
                EXPECT_EQ(PDF_open_file(q, ""), 1);
            }),
        0);
    PDF_delete(p);

    // with handles counted from 1 the failure is 0
    p = PDF_new();
    EXPECT_EQ(run(p,
                  [&](PDF *q) {
                      PDF_set_parameter(q, "hastobepos", "true");
                      // With hastobepos true the failure value becomes 0.
                      EXPECT_EQ(PDF_open_file(q, bad.c_str()), 0);
                  }),
              0);
    PDF_delete(p);

    // raised with openwarning, or with the error policy "exception"
    for (const char *setting : {"openwarning", "errorpolicy"}) {
        p = PDF_new();
        const int err = run(p, [&](PDF *q) {
            // Either openwarning=true or errorpolicy=exception turns the failed open into a raised
            // error.
            PDF_set_parameter(q, setting,
                              std::string(setting) == "openwarning" ? "true" : "exception");
            PDF_open_file(q, bad.c_str());
        });
        EXPECT_GE(err, 1012) << setting;
        EXPECT_LE(err, 1066) << setting;
        // The raised message names the unreachable path.
        EXPECT_NE(std::string(PDF_get_errmsg(p)).find(bad), std::string::npos) << PDF_get_errmsg(p);
        PDF_delete(p);
    }
}

TEST_F(DocTest, FullDiskRaisesAndDeleteReleasesEverything) {
    // The test needs /dev/full, where every write fails. Systems without it skip the test.
    if (!fs::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full";
    test_alloc ta;
    PDF *p = test_pdf_new(ta);
    const int err = run(p, [](PDF *q) {
        PDF_open_file(q, "/dev/full");
        PDF_begin_page(q, 100, 100);
        PDF_end_page(q); // flushes the page
        PDF_close(q);
    });
    // The write failure raises 1014. PDF_delete must still release every block.
    EXPECT_EQ(err, 1014);
    PDF_delete(p);
    EXPECT_EQ(ta.live, 0);
}

TEST_F(DocTest, DeleteWithAnOpenDocumentKeepsTheIncompleteFile) {
    const fs::path file = dir / "open.pdf";
    test_alloc ta;
    PDF *p = test_pdf_new(ta);
    run(p, [&](PDF *q) {
        // nothing reaches the file before the end in this flush mode
        PDF_begin_document(q, file.string().c_str(), 0, "flush none");
        PDF_begin_page(q, 100, 100);
        PDF_save(q);
    });
    // PDF_delete runs while a page and a saved graphics state are still open.
    PDF_delete(p);
    EXPECT_EQ(ta.live, 0);
    const std::string pdf = slurp(file);
    EXPECT_EQ(pdf.substr(0, 9), "%PDF-1.6\n");
    // The header was written, but no cross-reference table was, so the file is left incomplete.
    EXPECT_EQ(pdf.find("xref"), std::string::npos);
}

TEST_F(DocTest, TwoDocumentsFromOneContext) {
    PDF *p = PDF_new();
    std::string docs[2];
    EXPECT_EQ(run(p,
                  [&](PDF *q) {
                      // One context produces both documents. Each memory buffer is copied before
                      // the next open replaces it.
                      for (std::string &doc : docs) {
                          PDF_open_file(q, "");
                          PDF_begin_page(q, 100, 100);
                          PDF_end_page(q);
                          PDF_close(q);
                          long size = 0;
                          const char *buf = PDF_get_buffer(q, &size);
                          doc.assign(buf, static_cast<size_t>(size));
                      }
                  }),
              0);
    PDF_delete(p);
    for (const std::string &doc : docs) {
        // Object numbering restarts for the second document, so both have the same order.
        EXPECT_EQ(object_order(doc), (std::vector<int>{1, 4, 5, 6, 7, 3, 2, 8}));
        const fs::path file = dir / "two.pdf";
        std::ofstream(file, std::ios::binary) << doc;
        expect_clean(file);
    }
    // The 70 characters after "/ID[" hold the document identifier. The two documents must get
    // different identifiers.
    const auto id = [](const std::string &doc) { return doc.substr(doc.find("/ID["), 70); };
    EXPECT_NE(id(docs[0]), id(docs[1]));
}

std::time_t fixed_clock() {
    // A fixed time makes every timestamp in the output identical from run to run.
    return 1269264605;
} // 2010-03-22 13:30:05 UTC

TEST_F(DocTest, ReproducibleRunsWithPtfrun) {
    // Both runs use the fixed clock. It is cleared afterwards so that later tests use the normal
    // clock.
    pdc_set_clock(fixed_clock);
    std::string runs[2];
    for (std::string &bytes : runs) {
        const fs::path file = dir / "ptf.pdf";
        PDF *p = PDF_new();
        EXPECT_EQ(run(p,
                      [&](PDF *q) {
                          // With ptfrun, two runs must produce byte-identical files, including the
                          // /ID that is checked below.
                          PDF_set_parameter(q, "ptfrun", "true");
                          PDF_set_info(q, "Title", "same");
                          PDF_open_file(q, file.string().c_str());
                          PDF_begin_page(q, 595, 842);
                          PDF_rotate(q, 12);
                          PDF_end_page(q);
                          PDF_close(q);
                      }),
                  0);
        PDF_delete(p);
        bytes = slurp(file);
    }
    pdc_set_clock(nullptr);
    EXPECT_EQ(runs[0], runs[1]);
    EXPECT_NE(runs[0].find("/ID[<"), std::string::npos);
}

TEST_F(DocTest, OpenActionOfTheConverter) {
    PDF *p = PDF_new();
    std::string pdf;
    EXPECT_EQ(run(p,
                  [&](PDF *q) {
                      PDF_open_file(q, "");
                      // The open action is set after open_file, in document scope. In object scope
                      // the same parameter raises 2124.
                      PDF_set_parameter(q, "openaction", "type fitheight");
                      PDF_begin_page(q, 100, 100);
                      PDF_end_page(q);
                      PDF_close(q);
                      long size = 0;
                      const char *buf = PDF_get_buffer(q, &size);
                      pdf.assign(buf, static_cast<size_t>(size));
                  }),
              0);
    PDF_delete(p);
    // The fitheight type is written as /FitV aimed at the first page, object 3.
    EXPECT_NE(pdf.find("/OpenAction[ 3 0 R/FitV 0]\n"), std::string::npos);
}

TEST_F(DocTest, DestinationTypes) {
    // Each row pairs begin_document options with the catalog fragment they must produce.
    const std::pair<const char *, const char *> cases[] = {
        {"destination {type fixed left 10 zoom 2}", "/OpenAction[ 3 0 R/XYZ 10 null 2]\n"},
        {"destination {fitwidth}", "/OpenAction[ 3 0 R/FitH 10000]\n"},
        {"destination {type fitrect left 1 top 5}", "/OpenAction[ 3 0 R/FitR 1 0 1000 5]\n"},
        {"destination {fitpage}", "/OpenAction[ 3 0 R/Fit]\n"},
        {"destination {fitbbox}", "/OpenAction[ 3 0 R/FitB]\n"},
        {"destname chapter1", "/OpenAction(chapter1)\n"},
        {"pagelayout TwoColumnLeft openmode bookmarks",
         "/PageLayout/TwoColumnLeft\n/PageMode/UseOutlines\n"},
        {"uri {http://x.test/} lang en", "/URI<</Base(http://x.test/)>>\n/Lang(en)\n"},
    };
    for (auto [opts, expected] : cases) {
        PDF *p = PDF_new();
        std::string pdf;
        EXPECT_EQ(run(p,
                      [&](PDF *q) {
                          PDF_begin_document(q, "", 0, opts);
                          PDF_begin_page(q, 100, 100);
                          PDF_end_page(q);
                          PDF_close(q);
                          long size = 0;
                          const char *buf = PDF_get_buffer(q, &size);
                          pdf.assign(buf, static_cast<size_t>(size));
                      }),
                  0)
            << opts << ": " << PDF_get_errmsg(p);
        PDF_delete(p);
        // On failure the output is printed from the catalog onward, where these entries appear.
        EXPECT_NE(pdf.find(expected), std::string::npos) << opts << "\n"
                                                         << pdf.substr(pdf.find("/Type/Catalog"));
    }
}

TEST_F(DocTest, WriterCallbackReceivesTheDocument) {
    // The buffer is static because the writer lambda must not capture in order to convert to a
    // function pointer. It is cleared so that a repeated run starts empty.
    static std::string received;
    received.clear();
    PDF *p = PDF_new();
    EXPECT_EQ(run(p,
                  [](PDF *q) {
                      PDF_begin_document_callback(
                          q,
                          [](PDF *, void *data, size_t n) {
                              received.append(static_cast<char *>(data), n);
                              // Returning n tells the library that every byte was accepted.
                              return n;
                          },
                          "");
                      PDF_begin_page(q, 100, 100);
                      PDF_end_page(q);
                      PDF_close(q);
                  }),
              0);
    PDF_delete(p);
    const fs::path file = dir / "cb.pdf";
    std::ofstream(file, std::ios::binary) << received;
    expect_clean(file);
}

TEST_F(DocTest, EncryptionKinds) {
    // One encryption setup and the text that pdfinfo and qpdf must print for it.
    struct kind {
        const char *compat;
        const char *permissions;
        const char *pdfinfo;  // expected part of pdfinfo's Encrypted line
        const char *revision; // of qpdf --show-encryption
        const char *method;   // or the permission value where qpdf shows no method
    };
    const kind kinds[] = {
        {"1.3", "noprint", "(print:no copy:yes change:yes addNotes:yes algorithm:RC4)", "R = 2\n",
         "P = -8\n"},
        {"1.4", "noprint nocopy noassemble",
         "(print:no copy:no change:no addNotes:yes algorithm:RC4)", "R = 3\n", "P = -1056\n"},
        {"1.5", "nomodify plainmetadata",
         "(print:yes copy:yes change:no addNotes:yes algorithm:RC4)", "R = 4\n",
         "stream encryption method: RC4"},
        {"1.6", "", "(print:yes copy:yes change:yes addNotes:yes algorithm:AES)", "R = 4\n",
         "stream encryption method: AESv2"}};
    for (const kind &k : kinds) {
        const fs::path file = dir / (std::string("enc") + k.compat + ".pdf");
        PDF *p = PDF_new();
        EXPECT_EQ(run(p,
                      [&](PDF *q) {
                          PDF_set_parameter(q, "compatibility", k.compat);
                          PDF_set_parameter(q, "userpassword", "user");
                          PDF_set_parameter(q, "masterpassword", "owner");
                          PDF_set_parameter(q, "permissions", k.permissions);
                          PDF_open_file(q, file.string().c_str());
                          // The Title is set after opening, and with a non-ASCII letter, so that
                          // an encrypted string must decrypt correctly for pdfinfo.
                          PDF_set_info(q, "Title", "Geheim \xC3\xA4");
                          PDF_begin_page(q, 300, 400);
                          PDF_translate(q, 1, 2);
                          PDF_end_page(q);
                          PDF_close(q);
                      }),
                  0)
            << k.compat << ": " << PDF_get_errmsg(p);
        PDF_delete(p);
        int status = 0;
        const std::string check =
            run_command("qpdf --password=user --check '" + file.string() + "'", &status);
        EXPECT_EQ(status, 0) << check;
        EXPECT_EQ(check.find("WARNING"), std::string::npos) << check;
        const std::string info = run_command("pdfinfo -upw user '" + file.string() + "'");
        EXPECT_NE(info.find(k.pdfinfo), std::string::npos) << k.compat << "\n" << info;
        EXPECT_NE(info.find("Title:           Geheim \xC3\xA4\n"), std::string::npos) << info;
        EXPECT_NE(info.find("Page size:       300 x 400 pts"), std::string::npos) << info;
        const std::string enc =
            run_command("qpdf --password=user --show-encryption '" + file.string() + "'");
        EXPECT_NE(enc.find(k.revision), std::string::npos) << k.compat << "\n" << enc;
        EXPECT_NE(enc.find(k.method), std::string::npos) << k.compat << "\n" << enc;
        // A wrong user password must make pdfinfo fail.
        run_command("pdfinfo -upw wrong '" + file.string() + "'", &status);
        EXPECT_NE(status, 0) << k.compat;
    }
}

TEST_F(DocTest, EveryAllocationFailureIsCleanedUp) {
    // Count the allocations of a whole document, then fail each one in turn.
    const auto write = [&](test_alloc &ta) {
        PDF *p = test_pdf_new(ta);
        // A failed allocation during creation leaves nothing to write or delete.
        if (!p)
            return;
        run(p, [&](PDF *q) {
            PDF_set_parameter(q, "masterpassword", "m");
            PDF_set_info(q, "Title", "t\xC3\xA9");
            PDF_begin_document(q, "", 0, "destination {type fitwidth}");
            PDF_begin_page_ext(q, 100, 100, "label {style r prefix A-}");
            PDF_save(q);
            PDF_restore(q);
            PDF_end_page(q);
            PDF_close(q);
        });
        PDF_delete(p);
    };
    test_alloc counting;
    write(counting);
    ASSERT_EQ(counting.live, 0);
    // The counting run must succeed without leaks and make enough allocations for the sweep to
    // mean something.
    ASSERT_GT(counting.calls, 10);
    // The nth allocation is failed on each pass. failed_caller names the function whose allocation
    // failed, so a leak can be traced.
    for (long n = 1; n <= counting.calls; ++n) {
        test_alloc ta;
        ta.fail_at = n;
        write(ta);
        EXPECT_EQ(ta.live, 0) << "allocation " << n << " (" << ta.failed_caller << ")";
    }
}

} // namespace
