/*
 * Exercises the PDF output stream end to end: memory, named file, caller's FILE, standard output
 * and writer-callback destinations, the number, string, name and file-name forms, cross-reference
 * tables, flush modes, refused values, failed writes and out-of-memory unwinding. Each test builds
 * an out_fixture, which is a core plus one booted stream, and opens the stream through
 * pdc_init_output or pdf_skeleton_write. Bytes come back through fetch, which drains the memory
 * output gathered since the previous call. Raised errors become numbers through caught.
 * Writer-callback tests share the global g_sink, which is set before the stream opens and cleared
 * at the end. When qpdf is installed, some tests also hand it the files to judge.
 */
#include "core_fixture.h"
#include "pc_output.h"
#include "pc_platform.h"
#include "pdf_skeleton.h"
#include "test_os.h"
#include "test_process.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace {

// Error handler for cores built outside the fixture (child process, allocation-failure runs); it
// discards every report.
void quiet_handler(void *, int, const char *) {}

// test_core's core plus one booted stream; the destructor releases the stream's output state
// first, then frees the stream object through the same core.
struct out_fixture : test_core {
    pdc_outstream *out = pdc_boot_output(pdc);

    out_fixture() { pdc->ptfrun = 1; } // outputs compared byte for byte: reproducible AES vectors
    ~out_fixture() {
        pdc_release_output(out, false);
        pdc_release(pdc, out);
    }
};

// Runs f in a protected region; returns the number of a raised error, or 0.
int caught(pdc_core *pdc, const std::function<void()> &f) {
    // Stays 0 when f returns normally.
    int err = 0;
    PDC_TRY(pdc) {
        f();
    }
    PDC_CATCH(pdc) {
        err = pdc_last_errnum(pdc);
    }
    return err;
}

// Drains the memory output, so each call returns only what was written since the previous one; a
// bare fetch(f.out) is how tests throw away the header.
std::string fetch(pdc_outstream *out) {
    size_t n = 0;
    const unsigned char *p = pdc_fetch_output(out, &n);
    return std::string(reinterpret_cast<const char *>(p), n);
}

// An empty file name selects in-memory output, read back through fetch; compatibility 17 yields
// the "%PDF-1.7" header checked in WriterForms. ASSERT_TRUE here only leaves this helper, not the
// calling test.
void open_memory(pdc_outstream *out, int compatibility = 17) {
    pdc_outoptions oo;
    pdc_reset_outoptions(&oo);
    oo.filename = "";
    ASSERT_TRUE(pdc_init_output(nullptr, out, compatibility, &oo));
}

// Produces deterministic drawing-operator text of at least size bytes: a fixed linear congruential
// sequence seeded with 1 supplies the coordinates, so equal sizes give equal strings and two
// documents built from it can be compared byte for byte.
std::string test_content(size_t size) {
    std::string s;
    unsigned v = 1;
    while (s.size() < size) {
        v = v * 1103515245u + 12345u;
        s += std::to_string(v >> 20) + " 0 m " + std::to_string((v >> 8) & 0xFFF) + " 5 l S\n";
    }
    return s;
}

// Checks a classic cross-reference section: "xref", "0 N", N lines of 20
// bytes, and that every in-use entry points at "k 0 obj".
void check_xref(const std::string &file, int expected_entries) {
    size_t x = file.rfind("\nxref\n");
    ASSERT_NE(x, std::string::npos);
    ++x;
    int n = -1;
    ASSERT_EQ(std::sscanf(file.c_str() + x, "xref\n0 %d\n", &n), 1);
    EXPECT_EQ(n, expected_entries);
    // x+5 skips "xref\n", and the next newline ends the "0 N" line, so line starts at entry 0.
    size_t line = file.find('\n', x + 5) + 1;
    for (int k = 0; k < n; ++k, line += 20) {
        ASSERT_LE(line + 20, file.size());
        const std::string e = file.substr(line, 20);
        // An entry is a 10-digit offset, a space, a 5-digit generation, then " n \n" or " f \n";
        // index 10 and the tail from index 16 check those fixed positions.
        ASSERT_EQ(e[10], ' ') << e;
        ASSERT_EQ(e.substr(16), (e[17] == 'n' ? " n \n" : " f \n")) << "entry " << k;
        if (e[17] == 'n') {
            // An in-use entry must land exactly on "k 0 obj\n"; e.g. entry 1 after the 15-byte
            // header points at 15.
            const long long pos = std::stoll(e.substr(0, 10));
            const std::string head = std::to_string(k) + " 0 obj\n";
            EXPECT_EQ(file.compare(static_cast<size_t>(pos), head.size(), head), 0)
                << "entry " << k << " points at " << pos;
        }
    }
}

// ---------------------------------------------------------------------------
// The writer's forms: numbers, strings, names, file names, cross-reference.

struct form_case {
    const char *what;
    // Writes the case's text to an open memory stream; it runs inside caught.
    std::function<void(pdc_outstream *)> write;
    std::vector<std::string> expected; // exact text, or for a section: in order
};

// Lets gtest print a failing parameter by its description instead of the raw bytes of the struct.
void PrintTo(const form_case &c, std::ostream *os) {
    *os << c.what;
}

// Writes v through the stream's "%f" directive, which here takes the PDF number form traced in
// form_cases: at most four decimals, trailing zeros dropped.
std::function<void(pdc_outstream *)> number(double v) {
    return [v](pdc_outstream *out) { pdc_write_format(out, "%f", v); };
}

// Passing 0 gets consecutive numbers from 1 up: 12 objects give the 13-entry table below.
void objects(pdc_outstream *out, int count) {
    for (int i = 0; i < count; ++i) {
        pdc_open_object(out, 0);
        pdc_write_text(out, "null\nendobj\n");
    }
}

const form_case form_cases[] = {
    {"0.5", number(0.5), {"0.5"}},
    {"2.8346457", number(2.8346457), {"2.8346"}},
    {"595.2756", number(595.2756), {"595.2756"}},
    {"12.00004", number(12.00004), {"12"}},
    {"1.99999", number(1.99999), {"2"}},
    {"-0.00004", number(-0.00004), {"0"}},
    {"-0.25", number(-0.25), {"-0.25"}},
    {"40000.6", number(40000.6), {"40001"}},
    {"1e-9", number(1e-9), {"0"}},
    {"1e-5", number(1e-5), {"0"}},
    {"0.000015", number(0.000015), {"0"}},
    {"32767.99999", number(32767.99999), {"32768"}},
    {"%g form",
     [](pdc_outstream *out) { pdc_write_format(out, "%g %.2f", 1.99999, 0.125); },
     {"2 0.125"}},
    {"string escapes",
     [](pdc_outstream *out) { pdc_put_pdftext(out, "a(b)\\c\n", 0); },
     {"(a\\(b\\)\\\\c\\n)"}},
    {"string with CR, NUL and high bytes",
     [](pdc_outstream *out) { pdc_put_pdftext(out, "\r\0\xE9", 3); },
     {std::string("(\\r\0\xE9)", 6)}},
    {"name", [](pdc_outstream *out) { pdc_put_pdfkeyname(out, "A B#", 0); }, {"/A#20B#23"}},
    {"name delimiters",
     [](pdc_outstream *out) { pdc_put_pdfkeyname(out, "a/(x)\xFF", 6); },
     {"/a#2F#28x#29#FF"}},
    {"file name with drive",
     [](pdc_outstream *out) { pdc_put_pdffilename(out, "C:\\dir\\a.pdf", 0); },
     {"(/C/dir/a.pdf)"}},
    {"relative file name",
     [](pdc_outstream *out) { pdc_put_pdffilename(out, "dir\\a.pdf", 0); },
     {"(dir/a.pdf)"}},
    {"xref of 12 objects",
     [](pdc_outstream *out) {
         // Twelve objects follow the 15-byte header: entry 0 heads the free list and entry 1
         // points at offset 15, where "1 0 obj" starts.
         objects(out, 12);
         pdc_write_xreftable(out);
     },
     {"xref\n0 13\n0000000000 65535 f \n0000000015 00000 n \n"}},
    {"xref with 3 and 7 freed in 9 objects",
     [](pdc_outstream *out) {
         // Numbers 3 and 7 are freed instead of written. The expected parts, searched in file
         // order, show the free list 0 -> 7 -> 3 -> 0, with generation 1 on the freed entries
         // while entry 0 keeps 65535.
         for (int i = 1; i <= 9; ++i) {
             const int id = pdc_alloc_id(out);
             if (id == 3 || id == 7) {
                 pdc_free_id(out, id);
                 continue;
             }
             pdc_open_object(out, id);
             pdc_write_text(out, "null\nendobj\n");
         }
         pdc_write_xreftable(out);
     },
     {"xref\n0 10\n0000000007 65535 f \n", "\n0000000000 00001 f \n", "\n0000000003 00001 f \n"}},
    {"unused number written as null object",
     [](pdc_outstream *out) {
         // Number 2 is allocated but never opened; writing the table emits it as "null % unused
         // object", so each of the 3 entries points at an object.
         const int a = pdc_alloc_id(out);
         pdc_alloc_id(out);
         pdc_open_object(out, a);
         pdc_write_text(out, "null\nendobj\n");
         pdc_write_xreftable(out);
     },
     {"2 0 obj\nnull % unused object\nendobj\nxref\n0 3\n"}},
};

class WriterForms : public testing::TestWithParam<form_case> {};

TEST_P(WriterForms, WritesExpectedText) {
    const form_case &c = GetParam();
    out_fixture f;
    open_memory(f.out);
    std::string file = fetch(f.out);
    // "%PDF-1.7\n" (9 bytes) plus 6 further bytes make the 15-byte header, which is why the first
    // object sits at offset 15.
    ASSERT_EQ(file, std::string("%PDF-1.7\n\x25\xE4\xE3\xCF\xD2\x0A"));
    ASSERT_EQ(caught(f.pdc, [&] { c.write(f.out); }), 0) << pdc_last_errmsg(f.pdc);
    const std::string body = fetch(f.out);
    file += body;
    // A single expected text without "xref" must equal what the case wrote. Otherwise each
    // expected part must appear after the previous one in the whole file, and the table is then
    // validated with the entry count read from the file itself.
    if (c.expected.size() == 1 && c.expected[0].find("xref") == std::string::npos) {
        EXPECT_EQ(body, c.expected[0]);
        return;
    }
    size_t at = 0;
    for (const std::string &part : c.expected) {
        const size_t p = file.find(part, at);
        ASSERT_NE(p, std::string::npos) << "missing in order: " << part << "\nin:\n" << file;
        at = p + part.size();
    }
    int n = -1;
    std::sscanf(file.c_str() + file.rfind("\nxref\n") + 1, "xref\n0 %d\n", &n);
    check_xref(file, n);
}

// Rows are named by index because their descriptions hold characters gtest does not allow in test
// names.
INSTANTIATE_TEST_SUITE_P(Output, WriterForms, testing::ValuesIn(form_cases),
                         [](const testing::TestParamInfo<form_case> &i) {
                             return "case" + std::to_string(i.index);
                         });

// ---------------------------------------------------------------------------
// Refused values.

struct refusal_case {
    const char *what;
    std::function<void(pdc_outstream *)> write;
    // Error number the write must raise.
    int errnum;
};

// NaN and infinity raise 1907; 2147483648 and -3e9 raise 1906 (2147483647 passes in the printf
// tests); a 65536-byte string raises 1934 while 65535 bytes pass (see LongestStringIsWritten);
// opening a number never allocated raises 1922.
const refusal_case refusal_cases[] = {
    {"NaN", number(std::numeric_limits<double>::quiet_NaN()), 1907},
    {"infinity", number(-std::numeric_limits<double>::infinity()), 1907},
    {"2147483648", number(2147483648.0), 1906},
    {"-3e9", number(-3e9), 1906},
    {"string of 65536 bytes",
     [](pdc_outstream *out) {
         const std::string s(65536, 'x');
         pdc_put_pdftext(out, s.data(), static_cast<int>(s.size()));
     },
     1934},
    {"object number never handed out", [](pdc_outstream *out) { pdc_open_object(out, 5); }, 1922},
};

TEST(Output, RefusedValuesRaiseAndWriteNothing) {
    for (const refusal_case &c : refusal_cases) {
        SCOPED_TRACE(c.what);
        out_fixture f;
        open_memory(f.out);
        // Discards the header so the check below sees only what the refused call wrote.
        fetch(f.out);
        EXPECT_EQ(caught(f.pdc, [&] { c.write(f.out); }), c.errnum);
        // A refused value must leave no partial text in the stream.
        EXPECT_EQ(fetch(f.out), "");
    }
}

TEST(Output, LongestStringIsWritten) {
    out_fixture f;
    open_memory(f.out);
    fetch(f.out);
    const std::string s(65535, 'x');
    ASSERT_EQ(caught(f.pdc, [&] { pdc_put_pdftext(f.out, s.data(), 65535); }), 0);
    EXPECT_EQ(fetch(f.out), "(" + s + ")");
}

TEST(Output, LongFormattedTextDoesNotOverrunTheFormatBuffer) {
    out_fixture f;
    open_memory(f.out);
    fetch(f.out);
    const std::string s(10000, 'y');
    // The result is about 10000 bytes, and it must come out whole.
    pdc_write_format(f.out, "<%s>%d", s.c_str(), 7);
    EXPECT_EQ(fetch(f.out), "<" + s + ">7");
}

// ---------------------------------------------------------------------------
// Destinations and faults.

struct sink_state {
    std::string data;
    // Writer invocations so far, counted from 1.
    int calls = 0;
    long accept_short_at = 0; // the call that accepts one byte less
};
// The writer callback gets only the stream and the bytes, so tests reach their sink through this
// global. Each test sets it before opening and clears it at the end.
sink_state *g_sink = nullptr;

// Appends what it accepts and returns that count. On call accept_short_at it reports one byte
// fewer than offered, which the stream must treat as a failed write.
size_t sink_writer(pdc_outstream *, void *data, size_t size) {
    ++g_sink->calls;
    if (g_sink->calls == g_sink->accept_short_at)
        size -= 1;
    g_sink->data.append(static_cast<const char *>(data), size);
    return size;
}

TEST(Output, ShortWriteRaisesAtTheFlushAndNothingMoreReachesTheWriter) {
    sink_state sink;
    g_sink = &sink;
    sink.accept_short_at = 2;
    out_fixture f;
    pdc_outoptions oo;
    pdc_reset_outoptions(&oo);
    oo.writeproc = sink_writer;
    // Compatibility 16. The header stays buffered until the flush below, which becomes writer call
    // 1.
    ASSERT_TRUE(pdc_init_output(nullptr, f.out, 16, &oo));
    pdc_flush_output(f.out);
    EXPECT_EQ(sink.calls, 1);
    pdc_write_text(f.out, "1 0 obj\nnull\nendobj\n");
    // Call 2 accepts one byte too few, so this flush raises 1014.
    EXPECT_EQ(caught(f.pdc, [&] { pdc_flush_output(f.out); }), 1014);
    EXPECT_STREQ(pdc_last_errmsg(f.pdc), "Couldn't write output");
    // After the failure the stream goes quiet: writing, flushing and closing raise nothing and no
    // longer call the writer, so calls stays at 2.
    EXPECT_EQ(caught(f.pdc,
                     [&] {
                         pdc_write_text(f.out, "more");
                         pdc_flush_output(f.out);
                         pdc_close_output(f.out);
                     }),
              0);
    EXPECT_EQ(sink.calls, 2);
    g_sink = nullptr;
}

TEST(Output, FullDiskRaisesCouldNotWrite) {
    for (int flush : {pdc_flush_none, pdc_flush_page, pdc_flush_heavy}) {
        SCOPED_TRACE(flush);
        out_fixture f;
        pdf_skeleton_options opt;
        // /dev/full opens but fails every write with a full-disk error; each flush mode must raise
        // 1014 rather than finish silently.
        opt.filename = "/dev/full";
        opt.flush = flush;
        EXPECT_EQ(caught(f.pdc, [&] { pdf_skeleton_write(f.out, opt); }), 1014);
    }
}

TEST(Output, UnopenableFileReturnsFalseWithMessage) {
    out_fixture f;
    pdf_skeleton_options opt;
    const std::string name = skeleton_tmpdir() + "/no/such/dir/x.pdf";
    opt.filename = name.c_str();
    bool opened = true;
    // A failed open is reported by a false return, not a raised error; the error number and the
    // message quoting the given name are still recorded.
    EXPECT_EQ(caught(f.pdc, [&] { opened = pdf_skeleton_write(f.out, opt); }), 0);
    EXPECT_FALSE(opened);
    EXPECT_EQ(pdc_last_errnum(f.pdc), 1018);
    EXPECT_EQ(std::string(pdc_last_errmsg(f.pdc)),
              "Couldn't open PDF file '" + name + "' for writing (no such directory)");
}

TEST(Output, FetchingOutputOfAWriterRaisesDuringAndAfterTheDocument) {
    sink_state sink;
    g_sink = &sink;
    out_fixture f;
    pdc_outoptions oo;
    pdc_reset_outoptions(&oo);
    oo.writeproc = sink_writer;
    ASSERT_TRUE(pdc_init_output(nullptr, f.out, 16, &oo));
    size_t n = 0;
    // A writer destination has no memory buffer to fetch: 1052 is raised while the document is
    // open and again after close.
    EXPECT_EQ(caught(f.pdc, [&] { pdc_fetch_output(f.out, &n); }), 1052);
    pdc_close_output(f.out);
    EXPECT_EQ(caught(f.pdc, [&] { pdc_fetch_output(f.out, &n); }), 1052);
    g_sink = nullptr;
}

TEST(Output, FlushModeNoneWritesNothingBeforeClose) {
    const std::string dir = skeleton_tmpdir();
    const std::string name = dir + "/none.pdf";
    out_fixture f;
    pdc_outoptions oo;
    pdc_reset_outoptions(&oo);
    oo.filename = name.c_str();
    oo.flush = pdc_flush_none;
    ASSERT_TRUE(pdc_init_output(nullptr, f.out, 17, &oo));
    const std::string big(200000, 'z'); // beyond the first buffer
    pdc_write_bytes(f.out, big.data(), big.size());
    pdc_flush_output(f.out);
    // Flush mode none keeps everything buffered, so the explicit flush writes nothing, yet the
    // position already counts 15 header bytes plus 200000.
    EXPECT_EQ(skeleton_read_file(name).size(), 0u);
    EXPECT_EQ(pdc_tell_output(f.out), static_cast<pdc_off_t>(15 + big.size()));
    // Close writes all 200015 bytes.
    pdc_close_output(f.out);
    EXPECT_EQ(skeleton_read_file(name).size(), 15 + big.size());
}

TEST(Output, CrossReferenceFlushesEvery3000Lines) {
    sink_state sink;
    g_sink = &sink;
    out_fixture f;
    pdc_outoptions oo;
    pdc_reset_outoptions(&oo);
    oo.writeproc = sink_writer;
    ASSERT_TRUE(pdc_init_output(nullptr, f.out, 17, &oo));
    // 7000 objects plus entry 0 give 7001 entries.
    objects(f.out, 7000);
    // Flushing just before the table isolates the writer calls the table itself makes.
    pdc_flush_output(f.out);
    const int before = sink.calls;
    pdc_write_xreftable(f.out);
    EXPECT_EQ(sink.calls - before, 2); // at lines 3000 and 6000
    pdc_close_output(f.out);
    // The remaining lines reach the writer at close; the whole result is then checked.
    check_xref(sink.data, 7001);
    g_sink = nullptr;
}

// Memory output fetched piecewise, a caller's file and a named file all carry
// the same bytes, and positions stay absolute.
TEST(Output, MemoryOutputInPiecesEqualsFileOutput) {
    const std::string dir = skeleton_tmpdir();
    // Runs once without encryption and once with user and master passwords; the encrypted file has
    // one entry more (10 against 9).
    for (const char *pw : {static_cast<const char *>(nullptr), "user"}) {
        SCOPED_TRACE(pw ? "encrypted" : "plain");
        pdf_skeleton_options opt;
        opt.userpassword = pw;
        opt.masterpassword = pw ? "owner" : nullptr;
        // A 100001-byte stream at level 6, then a short one at level 0.
        opt.streams = {{std::string(100000, 'a') + "\n", 6}, {"0 0 m 1 1 l S\n", 0}};

        const std::string name = dir + "/file.pdf";
        {
            out_fixture f;
            opt.filename = name.c_str();
            ASSERT_TRUE(pdf_skeleton_write(f.out, opt));
        }
        const std::string file = skeleton_read_file(name);

        std::string mem;
        int pieces = 0;
        {
            out_fixture f;
            opt.filename = "";
            // Fetching after each object splits memory output into pieces. Their concatenation
            // must equal the named file byte for byte, encrypted output included, under the
            // fixture's reproducible setting.
            opt.after_object = [&] {
                mem += fetch(f.out);
                ++pieces;
            };
            ASSERT_TRUE(pdf_skeleton_write(f.out, opt));
        }
        EXPECT_GT(pieces, 5);
        EXPECT_EQ(mem, file);
        check_xref(file, pw ? 10 : 9);

        // a caller's file: writing continues at its position
        const std::string callers = dir + "/callers.pdf";
        {
            // The caller's 10-byte prefix stays in place and the document follows it. Offsets in
            // the table and after startxref count from the file's start, as check_xref and the
            // final compare show.
            FILE *fp = std::fopen(callers.c_str(), "wb");
            ASSERT_NE(fp, nullptr);
            std::fputs("0123456789", fp);
            out_fixture f;
            opt.filename = nullptr;
            opt.after_object = nullptr;
            opt.fp = fp;
            ASSERT_TRUE(pdf_skeleton_write(f.out, opt)); // closes fp
            // Cleared so the next pass of the loop does not reuse the closed file.
            opt.fp = nullptr;
        }
        const std::string withprefix = skeleton_read_file(callers);
        EXPECT_EQ(withprefix.substr(0, 10 + 15), "0123456789" + file.substr(0, 15));
        check_xref(withprefix, pw ? 10 : 9);
        const size_t sx = withprefix.rfind("startxref\n");
        const long long xref = std::stoll(withprefix.substr(sx + 10));
        EXPECT_EQ(withprefix.compare(static_cast<size_t>(xref), 5, "xref\n"), 0);
    }
}

// One stream serves document after document: numbering, compression state
// and encryption start afresh.
TEST(Output, SecondDocumentOfTheSameStreamEqualsTheFirst) {
    out_fixture f;
    std::string docs[2];
    // Each pass builds fresh options but reuses f.out, collecting its fetched pieces into its own
    // string.
    for (std::string &doc : docs) {
        pdf_skeleton_options opt;
        opt.userpassword = "u";
        opt.masterpassword = "o";
        opt.streams = {{test_content(1000), 0}, {test_content(90000), 9}};
        opt.after_object = [&] { doc += fetch(f.out); };
        ASSERT_TRUE(pdf_skeleton_write(f.out, opt));
    }
    EXPECT_EQ(docs[0], docs[1]);
    check_xref(docs[1], 10);
}

// "-" writes to the standard output (of a child process here).
std::time_t fixed_clock() {
    // Fixed time, so both runs of a pair feed the identifier the same second.
    return 1269264605;
}

// The same bytes fed in the same second: equal identifiers only for a
// reproducible run; otherwise the system's random bytes set them apart.
TEST(Output, FileIdentifiersOfIdenticalRunsDiffer) {
    pdc_set_clock(fixed_clock);
    for (bool run_dependent : {false, true}) {
        SCOPED_TRACE(run_dependent);
        std::string ids[2];
        for (std::string &id : ids) {
            out_fixture f;
            // Both runs feed the same clock value and the same bytes; only the flag given to
            // pdc_finish_fileid differs between the pairs.
            pdc_start_fileid(f.out);
            pdc_feed_fileid(f.out, "out.pdf", 7);
            pdc_finish_fileid(f.out, run_dependent);
            id.assign(reinterpret_cast<const char *>(f.out->id[1]), PDC_ID_LEN);
        }
        // false must give equal identifiers, true must give different ones.
        EXPECT_EQ(ids[0] == ids[1], !run_dependent);
    }
    pdc_set_clock(nullptr);
}

TEST(Output, StandardOutputDestination) {
#ifdef _WIN32
    GTEST_SKIP() << "not on Windows: needs fork to watch standard output";
#else
    const std::string dir = skeleton_tmpdir();
    const std::string name = dir + "/stdout.pdf";
    std::string expected;
    {
        out_fixture f;
        pdf_skeleton_options opt;
        // The expected bytes come from memory output, drained after each object.
        opt.after_object = [&] { expected += fetch(f.out); };
        ASSERT_TRUE(pdf_skeleton_write(f.out, opt));
    }
    // The child redirects its standard output into a file, builds its own core and stream, writes
    // to "-" and then prints "after". The file must hold the document followed by "after", so the
    // stream left standard output open. Exit code 2 means the redirect failed, 1 the write.
    EXPECT_EQ(run_in_child([&] {
                  if (!std::freopen(name.c_str(), "wb", stdout))
                      return 2;
                  pdc_core *pdc = pdc_new_core(quiet_handler, nullptr, nullptr, nullptr, nullptr,
                                               "VELDAN", "4.0    ");
                  pdc_outstream *out = pdc_boot_output(pdc);
                  pdf_skeleton_options opt;
                  opt.filename = "-";
                  const bool ok = pdf_skeleton_write(out, opt);
                  std::printf("after"); // the standard output stays usable
                  return ok ? 0 : 1;
              }),
              0);
    EXPECT_EQ(skeleton_read_file(name), expected + "after");
#endif
}

// Positions beyond 4 GB: a caller's file positioned at 5 GB (sparse).
TEST(Output, PositionsBeyondFourGigabytes) {
    const std::string name = skeleton_tmpdir() + "/far.pdf";
    // 5000000000 lies past 2^32 (4294967296), so offsets need all ten digits and 64-bit positions.
    const long long start = 5000000000LL;
    FILE *fp = std::fopen(name.c_str(), "wb");
    ASSERT_NE(fp, nullptr);
    ASSERT_EQ(pdc_fseek64(fp, start, SEEK_SET), 0);
    {
        out_fixture f;
        pdf_skeleton_options opt;
        opt.filename = nullptr;
        opt.fp = fp;
        ASSERT_TRUE(pdf_skeleton_write(f.out, opt)); // closes fp
    }
    FILE *in = std::fopen(name.c_str(), "rb");
    ASSERT_NE(in, nullptr);
    auto read_at = [&](long long pos, size_t n) {
        std::string s(n, '\0');
        pdc_fseek64(in, pos, SEEK_SET);
        s.resize(std::fread(s.data(), 1, n, in));
        return s;
    };
    // The startxref line is expected within the 4096 bytes read from the document's start.
    std::string tail = read_at(start, 4096);
    const size_t sx = tail.rfind("startxref\n");
    ASSERT_NE(sx, std::string::npos);
    const long long xref = std::stoll(tail.substr(sx + 10));
    EXPECT_GT(xref, start);
    EXPECT_EQ(read_at(xref, 5), "xref\n");
    // entry 1 (the catalog) is a ten-digit position past 4 GB
    const std::string first = read_at(xref + 5 + 4 + 20, 20);
    ASSERT_EQ(first.substr(10), " 00000 n \n");
    EXPECT_EQ(read_at(std::stoll(first.substr(0, 10)), 8), "1 0 obj\n");
    std::fclose(in);
    std::remove(name.c_str());
}

// Every allocation in turn fails: the error is "out of memory" (zlib's
// included, raised after zlib returned) and nothing leaks.
TEST(Output, OutOfMemoryAnywhereIsRaisedAndLeaksNothing) {
    bool saw_zlib = false;
    // fail_at n makes the n-th allocation fail; n grows until a run completes, capped at 1000.
    for (long fail_at = 1;; ++fail_at) {
        test_alloc ta;
        ta.fail_at = fail_at;
        pdc_core *pdc = pdc_new_core(quiet_handler, test_alloc_malloc, test_alloc_realloc,
                                     test_alloc_free, &ta, "VELDAN", "4.0    ");
        // If the core itself could not be made, there is nothing to release; the loop moves on to
        // the next position.
        if (!pdc)
            continue;
        pdc_outstream *out = nullptr;
        pdf_skeleton_options opt;
        opt.userpassword = "u";
        opt.masterpassword = "o";
        opt.streams = {{std::string(300000, 'q'), 6}, {"x", 9}};
        bool done = false;
        const int err = caught(pdc, [&] {
            // Booting inside caught means a failure while creating the stream is raised too, and
            // out may stay null.
            out = pdc_boot_output(pdc);
            done = pdf_skeleton_write(out, opt);
        });
        // Any raised error must be out of memory (1000). When the failed allocation was zlib's,
        // the message must name zlib.
        if (err) {
            EXPECT_EQ(err, 1000) << pdc_last_errmsg(pdc);
            if (ta.failed_caller == "zlib") {
                saw_zlib = true;
                EXPECT_STREQ(pdc_last_errmsg(pdc), "Out of memory in function zlib");
            }
        }
        // Releases whatever was made, even after a failure, and then the core; live counts
        // allocations not yet freed and must be back to 0.
        if (out) {
            pdc_release_output(out, false);
            pdc_release(pdc, out);
        }
        pdc_dispose_core(pdc);
        EXPECT_EQ(ta.live, 0) << "fail_at " << fail_at;
        // A run without error means fail_at has passed the last allocation.
        if (done && !err)
            break;
        ASSERT_LT(fail_at, 1000);
    }
    // At least one run must have failed inside zlib, so that path was exercised.
    EXPECT_TRUE(saw_zlib);
}

// ---------------------------------------------------------------------------
// Judged by qpdf.

std::string qpdf_check(const std::string &path, int *status) {
    // status receives qpdf's exit status; the return is its report.
    return run_command("qpdf --check " + shell_quote(path), status);
}

// On failure returns a marked text that can never equal test content, so the comparison fails and
// shows qpdf's output.
std::string stream_data(const std::string &path, int objnum) {
    int status = 0;
    std::string data = run_command("qpdf --show-object=" + std::to_string(objnum) +
                                       " --filtered-stream-data " + shell_quote(path),
                                   &status);
    return status == 0 ? data : "<qpdf failed: " + data + ">";
}

TEST(OutputJudged, EveryLevelAndFlushModePassesQpdfCheck) {
    SKIP_ON_WINDOWS("judged by qpdf, a program of the host");
    if (!have_program("qpdf"))
        GTEST_SKIP() << "qpdf not installed";
    const std::string dir = skeleton_tmpdir();
    const std::string content = test_content(150000);
    // Ten levels times four flush modes give 40 files. Each must pass qpdf without warnings and
    // decode back to content from object 3.
    for (int level = 0; level <= 9; ++level) {
        for (int flush = 0; flush <= 3; ++flush) {
            SCOPED_TRACE("level " + std::to_string(level) + " flush " + std::to_string(flush));
            const std::string name =
                dir + "/l" + std::to_string(level) + "f" + std::to_string(flush) + ".pdf";
            out_fixture f;
            pdf_skeleton_options opt;
            opt.filename = name.c_str();
            opt.flush = flush;
            opt.streams = {{content, level}};
            ASSERT_TRUE(pdf_skeleton_write(f.out, opt));
            int status = -1;
            const std::string report = qpdf_check(name, &status);
            EXPECT_EQ(status, 0) << report;
            EXPECT_NE(report.find("No syntax or stream encoding errors found"), std::string::npos)
                << report;
            EXPECT_EQ(report.find("WARNING"), std::string::npos) << report;
            EXPECT_EQ(stream_data(name, 3), content);
        }
    }
}

TEST(OutputJudged, LevelChangesBetweenStreams) {
    SKIP_ON_WINDOWS("judged by qpdf, a program of the host");
    if (!have_program("qpdf"))
        GTEST_SKIP() << "qpdf not installed";
    const std::string name = skeleton_tmpdir() + "/levels.pdf";
    out_fixture f;
    pdf_skeleton_options opt;
    opt.filename = name.c_str();
    const int levels[] = {0, 9, 1, 0, 6};
    for (int i = 0; i < 5; ++i)
        opt.streams.push_back({test_content(20000 + 5000 * i), levels[i]});
    opt.streams.erase(opt.streams.begin()); // the default stream
    ASSERT_TRUE(pdf_skeleton_write(f.out, opt));
    int status = -1;
    const std::string report = qpdf_check(name, &status);
    EXPECT_EQ(status, 0) << report;
    EXPECT_EQ(report.find("WARNING"), std::string::npos) << report;
    const std::string file = skeleton_read_file(name);
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        const int objnum = 3 + 2 * i; // each stream is followed by its length object
        EXPECT_EQ(stream_data(name, objnum), opt.streams[static_cast<size_t>(i)].content);
        // For example, i=1 is level 9: object 5 with "/Length 6 0 R" and a FlateDecode filter.
        // Level 0 streams carry no filter.
        const std::string head = std::to_string(objnum) + " 0 obj\n<</Length " +
                                 std::to_string(objnum + 1) + " 0 R\n" +
                                 (levels[i] ? "/Filter/FlateDecode\n" : "") + ">>\nstream\n";
        EXPECT_NE(file.find(head), std::string::npos) << head;
    }
}

TEST(OutputJudged, LargeStreamThroughAWriterGrowsNothingPastItsBuffer) {
    SKIP_ON_WINDOWS("judged by qpdf, a program of the host");
    if (!have_program("qpdf"))
        GTEST_SKIP() << "qpdf not installed";
    sink_state sink;
    g_sink = &sink;
    out_fixture f;
    pdf_skeleton_options opt;
    opt.writeproc = sink_writer;
    opt.flush = pdc_flush_none; // everything stays in the growing buffer
    // About 5.5 MB of content, far past the buffer, still reaches the writer in a single call at
    // the end.
    opt.streams = {{test_content(3000000), 0}, {test_content(2500000), 1}};
    ASSERT_TRUE(pdf_skeleton_write(f.out, opt));
    EXPECT_EQ(sink.calls, 1);
    const std::string name = skeleton_tmpdir() + "/large.pdf";
    skeleton_write_file(name, sink.data);
    int status = -1;
    const std::string report = qpdf_check(name, &status);
    EXPECT_EQ(status, 0) << report;
    // The second stream is object 5, after the first stream and its length object.
    EXPECT_EQ(stream_data(name, 5), opt.streams[1].content);
    g_sink = nullptr;
}

} // namespace
