// Coordinates and graphics state, judged by the content stream they write.
#include "veldan.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

namespace {

// Runs fn on an uncompressed A4 page of a memory document and returns the
// page's first content stream; *err receives the error number (0 = none).
std::string page_content(const std::function<void(PDF *)> &fn, int *err = nullptr,
                         const char *pageopts = "") {
    // Compression is switched off so that the page stream can be compared as text. If the document
    // fails, pdf stays empty and the function returns "".
    PDF *p = PDF_new();
    std::string pdf;
    int e = 0;
    PDF_TRY(p) {
        PDF_open_file(p, "");
        PDF_set_value(p, "compress", 0);
        PDF_begin_page_ext(p, 595, 842, pageopts);
        fn(p);
        PDF_end_page(p);
        PDF_close(p);
        long size = 0;
        const char *buf = PDF_get_buffer(p, &size);
        pdf.assign(buf, static_cast<size_t>(size));
    }
    PDF_CATCH(p) {
        e = PDF_get_errnum(p);
    }
    PDF_delete(p);
    if (err)
        *err = e;
    // The first "stream\n" opens the page's content stream; the 7 skipped bytes are that keyword
    // and its newline.
    const size_t start = pdf.find("stream\n");
    if (start == std::string::npos)
        return "";
    const size_t end = pdf.find("endstream", start);
    return pdf.substr(start + 7, end - start - 7);
}

// One operator sequence and the exact page stream it must produce.
struct gcase {
    const char *what;
    std::function<void(PDF *)> fn;
    const char *content; // expected stream ("" = nothing written)
};

// Each case runs on a fresh page, so the state starts at the defaults. The expected streams end in
// a newline that none of the listed calls writes, so a page with nothing written reads as "\n".
TEST(Gstate, OperatorsWriteOnlyWhatChangesTheState) {
    const gcase cases[] = {
        {"no-op transforms",
         [](PDF *p) {
             PDF_translate(p, 0, 0);
             PDF_scale(p, 1, 1);
             PDF_rotate(p, 0);
             PDF_skew(p, 0, 0);
             PDF_concat(p, 1, 0, 0, 1, 0, 0);
         },
         "\n"},
        {"translate and scale",
         [](PDF *p) {
             // translate and scale are written as separate cm operators, not merged into one
             // matrix.
             PDF_translate(p, 10, 20.5);
             PDF_scale(p, 2, 0.5);
         },
         "1 0 0 1 10 20.5 cm\n2 0 0 0.5 0 0 cm\n\n"},
        {"rotate", [](PDF *p) { PDF_rotate(p, 90); }, "0 1 -1 0 0 0 cm\n\n"},
        {"skew just below 90", [](PDF *p) { PDF_skew(p, 45, 0); }, "1 1 0 1 0 0 cm\n\n"},
        {"setmatrix is relative",
         [](PDF *p) {
             // setmatrix writes the inverse of the current matrix times the new one: after scale
             // 2, that is scale 0.5 with offset 100 × 0.5 = 50, giving an absolute matrix of 1 0 0
             // 1 100 100.
             PDF_scale(p, 2, 2);
             PDF_setmatrix(p, 1, 0, 0, 1, 100, 100);
         },
         "2 0 0 2 0 0 cm\n0.5 0 0 0.5 50 50 cm\n\n"},
        {"line width once",
         [](PDF *p) {
             // The second call is dropped because the width is already 2.
             PDF_setlinewidth(p, 2);
             PDF_setlinewidth(p, 2);
         },
         "2 w\n\n"},
        {"line style",
         [](PDF *p) {
             PDF_setlinecap(p, 1);
             PDF_setlinejoin(p, 2);
             PDF_setmiterlimit(p, 4);
             PDF_setflat(p, 50);
             PDF_setlinecap(p, 1);
         },
         "1 J\n2 j\n4 M\n50 i\n\n"},
        {"solid dash on a solid stream", [](PDF *p) { PDF_setdash(p, 0, 0); }, "\n"},
        {"dash then solid",
         [](PDF *p) {
             // The dash is written in bracketed form; going back to solid writes "[] 0 d" only
             // because a dash was set before.
             PDF_setdash(p, 3, 2);
             PDF_setdash(p, 0, 0);
         },
         "[3 2 ]0 d\n[] 0 d\n\n"},
        {"dash pattern", [](PDF *p) { PDF_setdashpattern(p, "dasharray {1 2 3} dashphase 4"); },
         "[1 2 3 ]4 d\n\n"},
        {"poly dash",
         [](PDF *p) {
             float values[] = {5, 1.5};
             PDF_setpolydash(p, values, 2);
         },
         "[5 1.5 ]0 d\n\n"},
        {"save and restore",
         [](PDF *p) {
             PDF_save(p);
             PDF_setlinewidth(p, 3);
             PDF_restore(p);
             PDF_setlinewidth(p, 3); // the restored frame has width 1 again
         },
         "q\n3 w\nQ\n3 w\n\n"},
        {"initgraphics returns to the default",
         [](PDF *p) {
             // initgraphics writes the default width and flatness and the inverse of the 5,5
             // translation, so it undoes the changes in the stream instead of resetting the
             // writer's state without a trace.
             PDF_translate(p, 5, 5);
             PDF_setlinewidth(p, 4);
             PDF_setflat(p, 3);
             PDF_initgraphics(p);
             PDF_translate(p, 5, 5); // the CTM is the identity again
         },
         "1 0 0 1 5 5 cm\n4 w\n3 i\n1 w\n1 i\n1 0 0 1 -5 -5 cm\n1 0 0 1 5 5 cm\n\n"},
    };
    for (const gcase &c : cases) {
        int err = 0;
        EXPECT_EQ(page_content(c.fn, &err), c.content) << c.what;
        EXPECT_EQ(err, 0) << c.what;
    }
}

// In topdown mode the page starts with a flip about the page height (842), and rotating by 90
// writes the matrix for -90.
TEST(Gstate, TopDownFlipsAnglesAndStartsWithTheFlipMatrix) {
    int err = 0;
    EXPECT_EQ(page_content([](PDF *p) { PDF_rotate(p, 90); }, &err, "topdown"),
              "1 0 0 -1 0 842 cm\n0 -1 1 0 0 0 cm\n\n");
    EXPECT_EQ(err, 0);
}

// 27 nested saves are the limit: the first page balances them without error, and the second
// document shows that a 28th raises 2204.
TEST(Gstate, TwentySevenSavesWorkTheTwentyEighthFails) {
    int err = 0;
    page_content(
        [](PDF *p) {
            for (int i = 0; i < 27; ++i)
                PDF_save(p);
            EXPECT_EQ(PDF_get_errnum(p), 0);
            for (int i = 0; i < 27; ++i)
                PDF_restore(p);
        },
        &err);
    EXPECT_EQ(err, 0);

    PDF *p = PDF_new();
    PDF_TRY(p) {
        PDF_open_file(p, "");
        PDF_begin_page(p, 100, 100);
        for (int i = 0; i < 28; ++i)
            PDF_save(p);
    }
    // The handler is empty; the error number and message are read after the block.
    PDF_CATCH(p) {}
    EXPECT_EQ(PDF_get_errnum(p), 2204);
    EXPECT_STREQ(PDF_get_errmsg(p), "Too many save levels (max. 27)");
    PDF_delete(p);
}

struct ecase {
    const char *what;
    std::function<void(PDF *)> fn;
    int errnum;
    const char *msg; // null: not compared
};

// Each case gets its own document and a 100 × 100 page; err stays 0 when nothing is raised.
// PDF_end_page runs after fn, so a save left open is reported there as 2200.
TEST(Gstate, BadArgumentsAndStates) {
    const ecase cases[] = {
        {"scale too small", [](PDF *p) { PDF_scale(p, 1e-7, 1); }, 1101, nullptr},
        {"skew 90", [](PDF *p) { PDF_skew(p, 90, 0); }, 1108,
         "Floating-point parameter 'alpha' has bad value 90.000000"},
        {"skew beta 270", [](PDF *p) { PDF_skew(p, 0, -270); }, 1108, nullptr},
        {"skew above 360", [](PDF *p) { PDF_skew(p, 361, 0); }, 1108, nullptr},
        {"restore without save", [](PDF *p) { PDF_restore(p); }, 2202,
         "Invalid restore (no matching save level)"},
        {"degenerate concat", [](PDF *p) { PDF_concat(p, 1, 2, 2, 4, 0, 0); }, 1114, nullptr},
        {"degenerate setmatrix", [](PDF *p) { PDF_setmatrix(p, 0, 0, 0, 0, 0, 0); }, 1114, nullptr},
        {"translate NaN", [](PDF *p) { PDF_translate(p, std::nan(""), 0); }, 1111, nullptr},
        {"rotate too large", [](PDF *p) { PDF_rotate(p, 2e18); }, 1109, nullptr},
        {"line cap 3", [](PDF *p) { PDF_setlinecap(p, 3); }, 1106, nullptr},
        {"line join -1", [](PDF *p) { PDF_setlinejoin(p, -1); }, 1106, nullptr},
        {"line width 0", [](PDF *p) { PDF_setlinewidth(p, 0); }, 1107, nullptr},
        {"miter below 1", [](PDF *p) { PDF_setmiterlimit(p, 0.5); }, 1107, nullptr},
        {"flatness above 100", [](PDF *p) { PDF_setflat(p, 101); }, 1109, nullptr},
        {"negative dash", [](PDF *p) { PDF_setdash(p, -1, 2); }, 1107, nullptr},
        {"one dash value", [](PDF *p) { PDF_setdashpattern(p, "dasharray {1}"); }, 1402, nullptr},
        {"null poly dash", [](PDF *p) { PDF_setpolydash(p, nullptr, 2); }, 1100,
         "Parameter 'darray' is empty"},
        {"unmatched save at page end", [](PDF *p) { PDF_save(p); }, 2200, "Unmatched save level"},
    };
    for (const ecase &c : cases) {
        PDF *p = PDF_new();
        int err = 0;
        PDF_TRY(p) {
            PDF_open_file(p, "");
            PDF_begin_page(p, 100, 100);
            c.fn(p);
            PDF_end_page(p);
        }
        PDF_CATCH(p) {
            err = PDF_get_errnum(p);
        }
        EXPECT_EQ(err, c.errnum) << c.what << ": " << PDF_get_errmsg(p);
        if (c.msg) {
            EXPECT_STREQ(PDF_get_errmsg(p), c.msg) << c.what;
        }
        PDF_delete(p);
    }
}

// A call that needs a page raises 2100, with the current scope named in the message: before
// PDF_open_file it is 'object', after it 'document'.
TEST(Gstate, OutsideContentScopesRaise2100) {
    PDF *p = PDF_new();
    int err = 0;
    PDF_TRY(p) {
        PDF_save(p);
    }
    PDF_CATCH(p) {
        err = PDF_get_errnum(p);
    }
    EXPECT_EQ(err, 2100);
    EXPECT_STREQ(PDF_get_errmsg(p), "Function must not be called in 'object' scope");
    EXPECT_STREQ(PDF_get_apiname(p), "PDF_save");
    PDF_delete(p);

    p = PDF_new();
    err = 0;
    PDF_TRY(p) {
        PDF_open_file(p, "");
        PDF_translate(p, 1, 1);
    }
    PDF_CATCH(p) {
        err = PDF_get_errnum(p);
    }
    EXPECT_EQ(err, 2100);
    EXPECT_STREQ(PDF_get_errmsg(p), "Function must not be called in 'document' scope");
    PDF_delete(p);
}

} // namespace

// The path helpers that placement uses are internal.
#include "p_intern.h"

namespace {

// Uses the internal path helpers directly. In topdown mode each rectangle is written with a
// negated height, and the clip must leave the path state for the page state.
TEST(Gstate, RectangleClipAndStrokeInTopDownMode) {
    int err = 0;
    const std::string content = page_content(
        [](PDF *p) {
            pdf_rect(p, 10, 20, 30, 10);
            EXPECT_EQ(pdf_get_state(p), pdf_state_path);
            pdf_clip(p);
            EXPECT_EQ(pdf_get_state(p), pdf_state_page);
            // With fillrule set to 1, the next clip is written as W* instead of W.
            p->curr_ppt->fillrule = 1;
            pdf_rect(p, 0, 0, 5, 5);
            pdf_clip(p);
            pdf_rect(p, 1, 2, 3, 4);
            pdf_stroke(p);
        },
        &err, "topdown");
    EXPECT_EQ(err, 0);
    EXPECT_EQ(content,
              "1 0 0 -1 0 842 cm\n10 20 30 -10 re\nW n\n0 0 5 -5 re\nW* n\n1 2 3 -4 re\nS\n\n");
}

} // namespace
