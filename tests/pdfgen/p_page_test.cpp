// Pages: options, boxes, content sections, suspend and resume, groups and
// labels, judged by the bytes written and by qpdf.
#include "test_process.h"
#include "test_temp.h"
#include "veldan.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>

namespace {

// Writes a memory document with the calls of fn (in document scope) and
// returns it; *err gets the error number.
std::string document(const std::function<void(PDF *)> &fn, int *err, const char *docopts = "") {
    // Everything from begin_document to the buffer copy runs inside one PDF_TRY, so an error
    // raised by fn or by PDF_close skips the copy. The caller then gets an empty string plus the
    // error number, and the object is still deleted below on both paths.
    PDF *p = PDF_new();
    std::string pdf;
    *err = 0;
    PDF_TRY(p) {
        PDF_begin_document(p, "", 0, docopts);
        fn(p);
        PDF_close(p);
        long size = 0;
        // The buffer is fetched only after PDF_close has returned, and its bytes are copied into
        // pdf before PDF_delete runs.
        const char *buf = PDF_get_buffer(p, &size);
        pdf.assign(buf, static_cast<size_t>(size));
    }
    PDF_CATCH(p) {
        *err = PDF_get_errnum(p);
    }
    PDF_delete(p);
    return pdf;
}

bool qpdf_clean(const std::string &pdf) {
    // The document goes through a temporary file because qpdf --check runs as an external command
    // on a path.
    const std::string name = make_temp_file("veldan_page_");
    FILE *f = fopen(name.c_str(), "wb");
    fwrite(pdf.data(), 1, pdf.size(), f);
    fclose(f);
    int rc = -1;
    const std::string out = run_command(std::string("qpdf --check ") + name, &rc);
    // The file is removed before the result is judged, so it is gone whether or not the check
    // passes.
    std::remove(name.c_str());
    // Passing needs both a zero exit code and no WARNING text anywhere in the output.
    return rc == 0 && out.find("WARNING") == std::string::npos;
}

// One error case: what labels a failed expectation, fn runs in document scope, errnum is the
// number document() must report, and docopts goes to PDF_begin_document.
struct page_case {
    const char *what;
    std::function<void(PDF *)> fn;
    int errnum;
    const char *docopts;
};

TEST(Pages, Errors) {
    const page_case cases[] = {
        {"rotate 45", [](PDF *p) { PDF_begin_page_ext(p, 100, 100, "rotate 45"); }, 2154, ""},
        {"rotate above 270", [](PDF *p) { PDF_begin_page_ext(p, 100, 100, "rotate 360"); }, 1418,
         ""},
        {"zero size at end",
         [](PDF *p) {
             // The case name places this error at the end of the page: the zero width is given to
             // PDF_begin_page, and the expected number is checked after PDF_end_page.
             PDF_begin_page(p, 0, 100);
             PDF_end_page(p);
         },
         2170, ""},
        {"negative width", [](PDF *p) { PDF_begin_page(p, -1, 100); }, 1107, ""},
        {"box with urx <= llx",
         [](PDF *p) {
             PDF_begin_page_ext(p, 100, 100, "cropbox {50 0 50 100}");
             PDF_end_page(p);
         },
         2112, ""},
        {"top-down without size", [](PDF *p) { PDF_begin_page_ext(p, 0, 100, "topdown"); }, 2168,
         ""},
        {"top-down size change",
         [](PDF *p) {
             // topdown fixes the page size at begin, and the case expects a new width at
             // PDF_end_page_ext to fail.
             PDF_begin_page_ext(p, 100, 100, "topdown");
             PDF_end_page_ext(p, "width 200");
         },
         2114, ""},
        {"transition fly below 1.5",
         [](PDF *p) { PDF_begin_page_ext(p, 100, 100, "transition fly"); }, 2152,
         "compatibility 1.4"},
        {"end page in document scope", [](PDF *p) { PDF_end_page(p); }, 2100, ""},
        {"resume without suspend", [](PDF *p) { PDF_resume_page(p, ""); }, 2126, ""},
        {"resume a page that was not suspended",
         [](PDF *p) {
             // This page is ended, not suspended, so naming it in PDF_resume_page is expected to
             // give the same number as resuming with nothing suspended.
             PDF_begin_page(p, 100, 100);
             PDF_end_page(p);
             PDF_resume_page(p, "pagenumber 1");
         },
         2126, ""},
        {"close with a suspended page",
         [](PDF *p) {
             // Nothing resumes this page, so the expected error comes when document() closes the
             // document, not from these two calls.
             PDF_begin_page(p, 100, 100);
             PDF_suspend_page(p, "");
         },
         2174, ""},
        {"begin_page with groups", [](PDF *p) { PDF_begin_page(p, 100, 100); }, 2138,
         "groups {a b}"},
        {"no group named", [](PDF *p) { PDF_begin_page_ext(p, 100, 100, ""); }, 2136,
         "groups {a b}"},
        {"unknown group", [](PDF *p) { PDF_begin_page_ext(p, 100, 100, "group c"); }, 2140,
         "groups {a b}"},
        {"page beyond the group",
         [](PDF *p) { PDF_begin_page_ext(p, 100, 100, "group a pagenumber 2"); }, 2134,
         "groups {a b}"},
        {"page beyond the document",
         [](PDF *p) { PDF_begin_page_ext(p, 100, 100, "pagenumber 2"); }, 2132, ""},
    };
    // Each case gets a fresh document, so no state carries over between cases. Only the first
    // error raised in a case is recorded, because the TRY block is left at that point.
    for (const page_case &c : cases) {
        int err = 0;
        document(c.fn, &err, c.docopts);
        EXPECT_EQ(err, c.errnum) << c.what;
    }
}

TEST(Pages, TinyPageWarnsAndIsWritten) {
    int err = 0;
    const std::string pdf = document(
        [](PDF *p) {
            PDF_begin_page(p, 2, 2);
            PDF_end_page(p);
            // The tiny size gives only a warning: the error number stays 0, and the page is still
            // written with its 2 x 2 MediaBox.
            EXPECT_EQ(PDF_get_errnum(p), 0); // a warning does not interrupt
        },
        &err);
    EXPECT_EQ(err, 0);
    EXPECT_NE(pdf.find("/MediaBox[0 0 2 2]"), std::string::npos);
}

TEST(Pages, CompressionChangeSplitsTheContent) {
    int err = 0;
    const std::string pdf = document(
        [](PDF *p) {
            PDF_begin_page(p, 100, 100);
            // The first translate goes into a compressed stream. Switching compress to 0 mid-page
            // starts a second, uncompressed content stream, which is why 1 0 0 1 2 2 cm can be
            // found as plain text below.
            PDF_translate(p, 1, 1);
            PDF_set_value(p, "compress", 0);
            PDF_translate(p, 2, 2);
            EXPECT_EQ(PDF_get_value(p, "compress", 0), 0);
            EXPECT_EQ(PDF_get_value(p, "pagewidth", 0), 100);
            PDF_end_page(p);
        },
        &err);
    ASSERT_EQ(err, 0);
    // Object numbers 4 to 8 follow from this exact call sequence: each stream has its own length
    // object, then array object 8 lists both streams and /Contents points to it.
    EXPECT_NE(pdf.find("4 0 obj\n<</Length 5 0 R\n/Filter/FlateDecode\n>>\nstream\n"),
              std::string::npos);
    EXPECT_NE(pdf.find("6 0 obj\n<</Length 7 0 R\n>>\nstream\n1 0 0 1 2 2 cm\n"),
              std::string::npos);
    EXPECT_NE(pdf.find("8 0 obj\n[ 4 0 R 6 0 R]\nendobj\n"), std::string::npos);
    EXPECT_NE(pdf.find("/Contents 8 0 R\n"), std::string::npos);
    EXPECT_TRUE(qpdf_clean(pdf));
}

TEST(Pages, BoxParameters) {
    int err = 0;
    const std::string pdf = document(
        [](PDF *p) {
            PDF_begin_page(p, 300, 200);
            // Only urx and ury of the CropBox are set, and llx and lly stay 0, giving [0 0 250
            // 150] next to the unchanged MediaBox. TrimBox is never set and reads 0.
            PDF_set_value(p, "CropBox/urx", 250);
            PDF_set_value(p, "CropBox/ury", 150);
            EXPECT_EQ(PDF_get_value(p, "CropBox/urx", 0), 250);
            EXPECT_EQ(PDF_get_value(p, "TrimBox/llx", 0), 0);
            EXPECT_EQ(PDF_get_value(p, "pageheight", 0), 200);
            PDF_end_page(p);
        },
        &err);
    ASSERT_EQ(err, 0);
    EXPECT_NE(pdf.find("/CropBox[0 0 250 150]\n/MediaBox[0 0 300 200]\n"), std::string::npos);
}

TEST(Pages, SuspendResumeAndInsertion) {
    int err = 0;
    const std::string pdf = document(
        [](PDF *p) {
            // Page 1 is suspended with its content open, so other pages can be begun and ended
            // before it is resumed. The object numbers 3, 6 and 10 checked below follow from this
            // call order.
            PDF_begin_page(p, 100, 100); // page 1, object 3
            PDF_translate(p, 1, 1);
            PDF_suspend_page(p, "");
            PDF_begin_page(p, 200, 200); // page 2, object 6
            PDF_end_page(p);
            // pagenumber 1 puts this page in front and shifts the suspended page to position 2,
            // the number used to resume it.
            PDF_begin_page_ext(p, 300, 300, "pagenumber 1"); // inserted in front
            PDF_end_page(p);
            PDF_resume_page(p, "pagenumber 2"); // the suspended page moved to 2
            PDF_translate(p, 2, 2);
            PDF_end_page(p);
        },
        &err);
    ASSERT_EQ(err, 0);
    EXPECT_TRUE(qpdf_clean(pdf));
    // /Count 3 shows that resuming did not add a fourth page.
    const size_t root = pdf.find("/Type/Pages\n/Count 3\n");
    ASSERT_NE(root, std::string::npos);
    // order of pages: inserted (300), suspended one (100), the second (200)
    const size_t kids = pdf.find("/Kids[", root);
    // The substring stops before the closing bracket, so the expected list below has no ']'.
    const std::string list = pdf.substr(kids, pdf.find(']', kids) - kids);
    const size_t first = pdf.find("/MediaBox[0 0 300 300]"),
                 second = pdf.find("/MediaBox[0 0 100 100]"),
                 third = pdf.find("/MediaBox[0 0 200 200]");
    EXPECT_LT(first, second);
    EXPECT_LT(second, third);
    // Kids order 10, 3, 6: the inserted page, created last, comes first, then the suspended page,
    // then the second one.
    EXPECT_EQ(list, "/Kids[ 10 0 R 3 0 R 6 0 R");
}

TEST(Pages, GroupsAndLabels) {
    int err = 0;
    const std::string pdf = document(
        [](PDF *p) {
            // Pages are ordered by group, in the order the document options list the groups (a
            // before b), not by call order. So the 100 x 100 page opened first ends up last.
            PDF_begin_page_ext(p, 100, 100, "group b label {style r prefix B-}");
            PDF_end_page(p);
            PDF_begin_page_ext(p, 200, 200, "group a");
            PDF_end_page(p);
            PDF_begin_page_ext(p, 300, 300, "group a label {style D start 5}");
            PDF_end_page(p);
        },
        &err, "groups {a b}");
    ASSERT_EQ(err, 0);
    EXPECT_TRUE(qpdf_clean(pdf));
    // group a comes first in the document
    EXPECT_LT(pdf.find("/MediaBox[0 0 200 200]"), pdf.find("/MediaBox[0 0 300 300]"));
    EXPECT_LT(pdf.find("/MediaBox[0 0 300 300]"), pdf.find("/MediaBox[0 0 100 100]"));
    // Label entries are keyed by final page index. Index 0 is the unlabelled first page of group a
    // with /S/D, index 1 is the group a page starting at 5, and index 2 is the group b page with
    // lowercase roman style and prefix B-.
    EXPECT_NE(pdf.find("<</Nums[0<</S/D>>\n1<</S/D/St 5>>\n2<</S/r/P(B-)>>\n]>>\n"),
              std::string::npos);
    EXPECT_NE(pdf.find("/PageLabels "), std::string::npos);
}

} // namespace
