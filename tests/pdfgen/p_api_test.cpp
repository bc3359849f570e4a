// The entry layer, scopes, exception bracket and parameter lookup, through
// the public interface only.
#include "test_temp.h"
#include "veldan.h"

#include "test_alloc.h"
#include "test_os.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

namespace {

// Runs fn inside the client's bracket; returns the error number (0 = none).
int run(PDF *p, const std::function<void(PDF *)> &fn) {
    int err = 0;
    // PDF_TRY and PDF_CATCH form the client bracket. An error raised anywhere inside fn lands in
    // the catch branch. A call that finishes without raising leaves err at 0.
    PDF_TRY(p) {
        fn(p);
    }
    PDF_CATCH(p) {
        // The error number is read inside the catch branch, while the context still holds the
        // error that ended the bracket.
        err = PDF_get_errnum(p);
    }
    return err;
}

// One row of an error table: a label printed when the row fails, the calls to run inside the
// bracket, and the error number that run must return.
struct error_case {
    const char *what;
    std::function<void(PDF *)> fn;
    int errnum;
};

TEST(Api, InvalidHandlesReturnTheErrorValues) {
    // A null handle gives the documented error values: -1 for numbers, an empty string for text
    // and null for pointers. No error is raised.
    EXPECT_EQ(PDF_get_errnum(nullptr), -1);
    EXPECT_STREQ(PDF_get_errmsg(nullptr), "");
    EXPECT_STREQ(PDF_get_apiname(nullptr), "");
    EXPECT_EQ(PDF_get_opaque(nullptr), nullptr);
    EXPECT_EQ(PDF_check_context(nullptr), 0);
    EXPECT_EQ(pdf_jbuf(nullptr), nullptr);
    EXPECT_EQ(pdf_catch(nullptr), 0);
    EXPECT_STREQ(PDF_get_parameter(nullptr, "compatibility", 0), "");
    EXPECT_EQ(PDF_get_value(nullptr, "compress", 0), -1);
    // answered before the handle test
    EXPECT_EQ(PDF_get_value(nullptr, "major", 0), 7);
    EXPECT_EQ(PDF_get_value(nullptr, "minor", 0), 0);
    EXPECT_EQ(PDF_get_value(nullptr, "revision", 0), 1);
    // The version string is compared with its trailing spaces, so the padding is part of the
    // expected value.
    EXPECT_STREQ(PDF_get_parameter(nullptr, "version", 0), "4.0    ");
    // calls without result simply do nothing
    PDF_set_parameter(nullptr, "compatibility", "1.4");
    PDF_delete(nullptr);
    // The handle-free version getters must agree with the "major" and "minor" values queried
    // above.
    EXPECT_EQ(PDF_get_majorversion(), 7);
    EXPECT_EQ(PDF_get_minorversion(), 0);
}

TEST(Api, DeletedContextIsNoLongerValid) {
    // Keep the record alive after PDF_delete so that the stale handle can be
    // probed safely: the free procedure only counts.
    test_alloc ta;
    // The record address lives in a static because keep_free captures nothing, which lets it
    // convert to the plain free procedure that test_pdf_new expects.
    static PDF *kept = nullptr;
    // Every block except the context record goes back to the test allocator, so after PDF_delete
    // only the record stays live.
    auto keep_free = [](PDF *q, void *mem) {
        if (mem == kept)
            return; // released below by the test itself
        test_pdf_free(q, mem);
    };
    PDF *p = test_pdf_new(ta, nullptr, keep_free);
    ASSERT_NE(p, nullptr);
    // The address is stored only after creation succeeds. Frees made while the context is being
    // built therefore pass straight to test_pdf_free.
    kept = p;
    EXPECT_EQ(PDF_check_context(p), 1);
    // The test expects test_pdf_new to register the allocator itself as the opaque pointer.
    EXPECT_EQ(PDF_get_opaque(p), &ta);
    PDF_delete(p);
    // Once deleted, the same address fails the context check. From then on the getters answer as
    // they do for a null handle.
    EXPECT_EQ(PDF_check_context(p), 0);
    EXPECT_EQ(PDF_get_errnum(p), -1);
    EXPECT_STREQ(PDF_get_errmsg(p), "");
    PDF_set_parameter(p, "compatibility", "1.4"); // no effect, no crash
    // A second PDF_delete on the stale handle must be harmless, like the parameter call before it.
    PDF_delete(p);
    // live counts blocks not yet returned. A value of 1 means that everything except the record
    // held back by keep_free was released.
    EXPECT_EQ(ta.live, 1); // only the kept record
    test_alloc_free(&ta, p);
    EXPECT_EQ(ta.live, 0);
}

TEST(Api, OutOfMemoryAtCreationGivesNullAndLeaksNothing) {
    // Each pass fails a different one of the first eight allocations. Creation must either return
    // null or give a context that PDF_delete fully releases.
    for (long n = 1; n <= 8; ++n) {
        test_alloc ta;
        ta.fail_at = n;
        PDF *p = test_pdf_new(ta);
        // When the failing allocation comes after creation has finished, p is valid and must be
        // deleted before the count is checked.
        if (p)
            PDF_delete(p);
        EXPECT_EQ(ta.live, 0) << "failing allocation " << n;
    }
}

TEST(Api, CaughtErrorLeavesTheContextRefusingFurtherCalls) {
    test_alloc ta;
    PDF *p = test_pdf_new(ta);
    ASSERT_NE(p, nullptr);
    // An unknown key raises 1202, the same number as the "unknown name" row of the parameter
    // table.
    EXPECT_EQ(run(p, [](PDF *q) { PDF_set_value(q, "nosuchkey", 1); }), 1202);
    EXPECT_STREQ(PDF_get_apiname(p), "PDF_set_value");
    // the error reached the client: guarded calls are skipped without raising
    EXPECT_EQ(run(p, [](PDF *q) { PDF_set_parameter(q, "compatibility", "x"); }), 0);
    EXPECT_STREQ(PDF_get_parameter(p, "compatibility", 0), "");
    // Skipped calls leave the error record alone: number, message and API name still describe the
    // first failure.
    EXPECT_EQ(PDF_get_errnum(p), 1202);
    EXPECT_STREQ(PDF_get_errmsg(p), "Unknown key 'nosuchkey'");
    EXPECT_STREQ(PDF_get_apiname(p), "PDF_set_value");
    PDF_delete(p);
    EXPECT_EQ(ta.live, 0);
}

TEST(Api, GuardedCallResetsTheErrorNumber) {
    PDF *p = PDF_new();
    EXPECT_EQ(run(p,
                  [](PDF *q) {
                      PDF_set_parameter(q, "compatibility", "1.4");
                      // A guarded call that succeeds resets the error number to 0 and records its
                      // own name as the API name, even inside an open bracket.
                      EXPECT_EQ(PDF_get_errnum(q), 0);
                      EXPECT_STREQ(PDF_get_apiname(q), "PDF_set_parameter");
                  }),
              0);
    PDF_delete(p);
}

TEST(Api, RethrowAfterCatchHasNoEffect) {
    PDF *p = PDF_new();
    bool outer = false;
    PDF_TRY(p) {
        PDF_TRY(p) {
            // The error is raised inside the inner bracket only. The outer bracket sees it only if
            // the rethrow has an effect.
            PDF_set_value(p, "nosuchkey", 1);
        }
        PDF_CATCH(p) {
            EXPECT_EQ(PDF_get_errnum(p), 1202);
            pdf_rethrow(p); // the core is in error state: no effect
        }
    }
    PDF_CATCH(p) {
        outer = true;
    }
    // The outer catch branch never runs, so the inner catch really was the last handler.
    EXPECT_FALSE(outer);
    PDF_delete(p);
}

// Filled by record_handler: calls counts handler invocations, and text keeps only the most recent
// message.
struct handler_log {
    int calls = 0;
    std::string text;
};

// The log is found through the opaque pointer. The context must therefore be created with the log
// as its opaque value, as PDF_new2 does below. The error type argument is ignored.
void record_handler(PDF *p, int, const char *msg) {
    auto *log = static_cast<handler_log *>(PDF_get_opaque(p));
    ++log->calls;
    log->text = msg;
}

TEST(Api, ExitTryOnAnEmptyStackReportsUnderflow) {
    handler_log log;
    // The handler comes first and the opaque log last. The three null arguments leave the other
    // procedures unset.
    PDF *p = PDF_new2(record_handler, nullptr, nullptr, nullptr, &log);
    ASSERT_NE(p, nullptr);
    // The test relies on pdf_jbuf having opened one bracket level. The first pdf_exit_try pops
    // that level silently, and the second finds the stack empty.
    ASSERT_NE(pdf_jbuf(p), nullptr);
    pdf_exit_try(p); // leaves the bracket early
    EXPECT_EQ(log.calls, 0);
    pdf_exit_try(p);
    // Underflow is reported once, through the installed handler, with error number 1902.
    EXPECT_EQ(log.calls, 1);
    EXPECT_EQ(log.text, "exception stack underflow");
    EXPECT_EQ(PDF_get_errnum(p), 1902);
    PDF_delete(p);
}

TEST(Api, PdfThrowRaises2914) {
    PDF *p = PDF_new();
    // The API name recorded is pdf_throw itself, not the "PDF_x" name passed as an argument.
    EXPECT_EQ(run(p, [](PDF *q) { pdf_throw(q, "C++", "PDF_x", "bad"); }), 2914);
    EXPECT_STREQ(PDF_get_apiname(p), "pdf_throw");
    PDF_delete(p);
}

TEST(Api, HandlesNumberedFromOneWithHastobepos) {
    PDF *p = PDF_new();
    EXPECT_EQ(run(p,
                  [](PDF *q) {
                      // hastobepos defaults to "false", and the setter must round-trip "true"
                      // through the text getter.
                      EXPECT_STREQ(PDF_get_parameter(q, "hastobepos", 0), "false");
                      PDF_set_parameter(q, "hastobepos", "true");
                      EXPECT_STREQ(PDF_get_parameter(q, "hastobepos", 0), "true");
                  }),
              0);
    PDF_delete(p);
}

// ---- parameters ----------------------------------------------------------------

TEST(Params, LookupAndValueErrors) {
    // Each row runs in a fresh context, because a caught error leaves a context refusing further
    // calls, as shown above.
    const error_case cases[] = {
        {"empty key", [](PDF *q) { PDF_set_parameter(q, "", "x"); }, 1100},
        {"null key", [](PDF *q) { PDF_get_value(q, nullptr, 0); }, 1100},
        {"case-sensitive name", [](PDF *q) { PDF_set_parameter(q, "Compatibility", "1.4"); }, 1202},
        {"unknown name", [](PDF *q) { PDF_set_value(q, "nosuchkey", 1); }, 1202},
        {"no text setter", [](PDF *q) { PDF_set_parameter(q, "trace", "true"); }, 1202},
        {"no value setter", [](PDF *q) { PDF_set_value(q, "errorpolicy", 1); }, 1202},
        {"bad keyword", [](PDF *q) { PDF_set_parameter(q, "compatibility", "2.0"); }, 1206},
        {"bad boolean", [](PDF *q) { PDF_set_parameter(q, "imagewarning", "yes"); }, 1104},
        {"NaN value", [](PDF *q) { PDF_set_value(q, "duration", std::nan("")); }, 1111},
        {"value below", [](PDF *q) { PDF_set_value(q, "duration", -2e18); }, 1107},
        {"value above", [](PDF *q) { PDF_set_value(q, "duration", 2e18); }, 1109},
        {"modifier on text", [](PDF *q) { PDF_get_parameter(q, "compatibility", 1); }, 1206},
        {"modifier on value", [](PDF *q) { PDF_get_value(q, "duration", 1); }, 1208},
        {"permissions without master",
         [](PDF *q) { PDF_set_parameter(q, "permissions", "noprint"); }, 1306},
        {"permission keyword",
         [](PDF *q) {
             // Permissions need a master password set first. Otherwise this row would stop at 1306
             // before the bad keyword "nothing" is examined.
             PDF_set_parameter(q, "masterpassword", "m");
             PDF_set_parameter(q, "permissions", "noprint nothing");
         },
         1206},
        {"permission too new",
         [](PDF *q) {
             // Compatibility is lowered first so that the later permission is judged against 1.3
             // and rejected as too new.
             PDF_set_parameter(q, "compatibility", "1.3");
             PDF_set_parameter(q, "masterpassword", "m");
             PDF_set_parameter(q, "permissions", "noassemble");
         },
         1304},
        {"plainmetadata below 1.5",
         [](PDF *q) {
             // The same check at 1.4: plainmetadata is refused below 1.5.
             PDF_set_parameter(q, "compatibility", "1.4");
             PDF_set_parameter(q, "masterpassword", "m");
             PDF_set_parameter(q, "permissions", "plainmetadata");
         },
         1304},
        {"bad errorpolicy", [](PDF *q) { PDF_set_parameter(q, "errorpolicy", "Legacy"); }, 1206},
        {"floatdigits below 3", [](PDF *q) { PDF_set_value(q, "floatdigits", 2); }, 1208},
        {"floatdigits above 6", [](PDF *q) { PDF_set_value(q, "floatdigits", 7); }, 1208},
        {"floatdigits not integral", [](PDF *q) { PDF_set_value(q, "floatdigits", 3.5); }, 1208},
    };
    for (const error_case &c : cases) {
        PDF *p = PDF_new();
        // On failure the label and the context's message are printed next to the expected number.
        EXPECT_EQ(run(p, c.fn), c.errnum) << c.what << ": " << PDF_get_errmsg(p);
        PDF_delete(p);
    }
}

TEST(Params, GeneratorErrors) {
    const error_case cases[] = {
        {"compress in object scope", [](PDF *q) { PDF_set_value(q, "compress", 1); }, 2124},
        {"read compress in object scope", [](PDF *q) { PDF_get_value(q, "compress", 0); }, 2124},
        {"transition too new",
         [](PDF *q) {
             // The transition is checked against the compatibility in force when it is set, so 1.4
             // must be set first.
             PDF_set_parameter(q, "compatibility", "1.4");
             PDF_set_parameter(q, "transition", "fly");
         },
         2152},
    };
    for (const error_case &c : cases) {
        PDF *p = PDF_new();
        EXPECT_EQ(run(p, c.fn), c.errnum) << c.what << ": " << PDF_get_errmsg(p);
        PDF_delete(p);
    }
}

TEST(Params, AcceptedValues) {
    PDF *p = PDF_new();
    EXPECT_EQ(run(p,
                  [](PDF *q) {
                      EXPECT_STREQ(PDF_get_parameter(q, "compatibility", 0), "1.6");
                      // An empty compatibility value is accepted and leaves the default "1.6"
                      // unchanged.
                      PDF_set_parameter(q, "compatibility", "");
                      EXPECT_STREQ(PDF_get_parameter(q, "compatibility", 0), "1.6");
                      PDF_set_parameter(q, "compatibility", "1.4");
                      PDF_set_parameter(q, "masterpassword", "m");
                      // The permission list may start with a UTF-8 byte order mark and may
                      // separate keywords with tabs and newlines.
                      PDF_set_parameter(q, "permissions", "\xEF\xBB\xBFnoassemble\tnoprint\n");
                      PDF_set_parameter(q, "permissions", ""); // ignored
                      PDF_set_parameter(q, "transition", "box");
                      EXPECT_STREQ(PDF_get_parameter(q, "transition", 0), "box");
                      // Clearing the transition with an empty value reads back as "none".
                      PDF_set_parameter(q, "transition", "");
                      EXPECT_STREQ(PDF_get_parameter(q, "transition", 0), "none");
                      PDF_set_value(q, "duration", 2.5);
                      EXPECT_EQ(PDF_get_value(q, "duration", 0), 2.5);
                      PDF_set_parameter(q, "errorpolicy", "return");
                      EXPECT_STREQ(PDF_get_parameter(q, "errorpolicy", 0), "return");
                      // floatdigits defaults to 4. The settings 3 and 6 are the accepted edges,
                      // since 2 and 7 fail in the table above.
                      EXPECT_EQ(PDF_get_value(q, "floatdigits", 0), 4);
                      PDF_set_value(q, "floatdigits", 3);
                      EXPECT_EQ(PDF_get_value(q, "floatdigits", 0), 3);
                      PDF_set_value(q, "floatdigits", 6);
                      EXPECT_EQ(PDF_get_value(q, "floatdigits", 0), 6);
                      PDF_set_parameter(q, "hypertextformat", "utf8");
                      EXPECT_STREQ(PDF_get_parameter(q, "hypertextformat", 0), "utf8");
                      EXPECT_STREQ(PDF_get_parameter(q, "hypertextencoding", 0), "auto");
                      PDF_set_parameter(q, "hypertextencoding", "winansi");
                      EXPECT_STREQ(PDF_get_parameter(q, "hypertextencoding", 0), "winansi");
                      PDF_set_parameter(q, "binding", "C++");
                      EXPECT_STREQ(PDF_get_parameter(q, "binding", 0), "C++");
                      EXPECT_EQ(PDF_get_value(q, "major", 0), 7);
                      PDF_set_parameter(q, "flush", "content");
                      EXPECT_STREQ(PDF_get_parameter(q, "flush", 0), "content");
                      // with PDF/X requested the version is PDF/X's business
                      PDF_set_parameter(q, "pdfx", "PDF/X-3:2002");
                      PDF_set_parameter(q, "compatibility", "1.7");
                      // Once pdfx is set, the 1.7 request is overridden and compatibility reads
                      // back as 1.4.
                      EXPECT_STREQ(PDF_get_parameter(q, "compatibility", 0), "1.4");
                      // readable in every scope although settable only in object scope
                      EXPECT_STREQ(PDF_get_parameter(q, "version", 0), "4.0    ");
                  }),
              0)
        << PDF_get_errmsg(p);
    PDF_delete(p);
}

TEST(Params, BindingStripsTheFinal2FromApiNames) {
    PDF *p = PDF_new();
    run(p, [](PDF *q) {
        // With only the binding set, the API name keeps its full "PDF_" form.
        PDF_set_parameter(q, "binding", "Java");
        PDF_get_parameter(q, "binding", 0);
    });
    EXPECT_STREQ(PDF_get_apiname(p), "PDF_get_parameter");
    // Turning on objorient makes the recorded API name drop its "PDF_" prefix, as the check below
    // shows.
    run(p, [](PDF *q) { PDF_set_parameter(q, "objorient", "true"); });
    run(p, [](PDF *q) { PDF_get_parameter(q, "binding", 0); });
    EXPECT_STREQ(PDF_get_apiname(p), "get_parameter");
    PDF_delete(p);
}

TEST(Api, TraceNeverShowsPasswords) {
    // A temporary file receives the trace. It is removed once the trace has been read back.
    const std::string name = make_temp_file("veldan_trace_");
    PDF *p = PDF_new();
    EXPECT_EQ(
        run(p,
            [&](PDF *q) {
                // The braces keep the file path as one token in the option list, whatever
                // characters the path contains.
                PDF_set_parameter(q, "logging",
                                  (std::string("filename {") + name + "} classes {api 1}").c_str());
                PDF_set_parameter(q, "compatibility", "1.4");
                PDF_set_parameter(q, "userpassword", "s3cr3tUser");
                PDF_set_parameter(q, "masterpassword", "s3cr3tMaster");
                // Passwords appear here both in brace form and in key=value form inside the option
                // list. The trace must mask both.
                PDF_begin_document(q, "", 0, "masterpassword {s3cr3tOption} userpassword=abcXYZ");
                PDF_begin_page(q, 10, 10);
                PDF_end_page(q);
                PDF_close(q);
            }),
        0)
        << PDF_get_errmsg(p);
    PDF_delete(p);
    // The trace is read only after PDF_delete has run.
    std::ifstream in(name);
    std::stringstream ss;
    ss << in.rdbuf();
    const std::string trace = ss.str();
    // The file is removed before the assertions run, so a failing check does not leave it behind.
    std::remove(name.c_str());
    EXPECT_NE(trace.find("PDF_set_parameter(p_"), std::string::npos) << trace;
    EXPECT_NE(trace.find("\"compatibility\", \"1.4\")"), std::string::npos) << trace;
    EXPECT_NE(trace.find("\nPDF_begin_page(p_"), std::string::npos) << trace;
    EXPECT_NE(trace.find("[Begin document]"), std::string::npos) << trace;
    // A password value is replaced by eight asterisks in the trace, whatever its length.
    EXPECT_NE(trace.find("\"masterpassword\", \"********\")"), std::string::npos) << trace;
    // Inside an option list only the password values are masked. The keys, the separators and the
    // length argument stay visible.
    EXPECT_NE(trace.find("/*c*/0, \"masterpassword ******** userpassword=********\")"),
              std::string::npos)
        << trace;
    // The "s3cr3t" search covers all three passwords, which share that prefix. "abcXYZ" covers the
    // key=value form.
    for (const char *secret : {"s3cr3t", "abcXYZ"})
        EXPECT_EQ(trace.find(secret), std::string::npos) << secret << "\n" << trace;
}

} // namespace

namespace {

TEST(Api, VirtualFilesAndConversions) {
    PDF *p = PDF_new();
    EXPECT_EQ(run(p,
                  [](PDF *q) {
                      static const char data[] = "0123456789";
                      // Ten bytes of static data become the virtual file "mem.bin". The data
                      // outlives the context because it is static.
                      PDF_create_pvf(q, "mem.bin", 0, data, 10, "");
                      // With length 7 only "mem.bin" is taken from the longer name, so the file
                      // just created is deleted and 1 is returned.
                      EXPECT_EQ(PDF_delete_pvf(q, "mem.binXYZ", 7), 1);
                      // Deleting a name that was never created also returns 1.
                      EXPECT_EQ(PDF_delete_pvf(q, "nothing", 0), 1);
                      int size = 0;
                      // "A" followed by a two-byte UTF-8 character is converted to big-endian
                      // UTF-16. size receives the byte count.
                      const char *u16 = PDF_utf8_to_utf16(q, "A\xC3\xA9", "utf16be", &size);
                      // results carry their byte order mark
                      EXPECT_EQ(std::string(u16, static_cast<size_t>(size)),
                                std::string("\xFE\xFF\0A\0\xE9", 6));
                      const char be[] = "\xFE\xFF\0A\0\xE9";
                      // The reverse conversion gives a three-byte UTF-8 byte order mark, one byte
                      // for "A" and two for the accented letter: 6 bytes in all.
                      EXPECT_STREQ(PDF_utf16_to_utf8(q, be, 6, &size), "\xEF\xBB\xBF"
                                                                       "A\xC3\xA9");
                      EXPECT_EQ(size, 6);
                  }),
              0)
        << PDF_get_errmsg(p);
    // The context is still usable because the first bracket ended without error. An empty virtual
    // file name raises 1100.
    EXPECT_EQ(run(p, [](PDF *q) { PDF_create_pvf(q, "", 0, "x", 1, ""); }), 1100);
    PDF_delete(p);
}

} // namespace
