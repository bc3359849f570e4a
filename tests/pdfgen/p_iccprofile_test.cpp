// Embedded ICC profiles: the table, the profile stream objects as written,
// judged by their bytes and by qpdf.
#include "icc_fixtures.h"
#include "p_iccprofile.h"
#include "test_os.h"
#include "test_process.h"
#include "test_temp.h"
#include "veldan.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <functional>
#include <string>

namespace {

// The document bytes, or, when the document raised, the number and text of that error with pdf
// left empty.
struct doc_result {
    std::string pdf;
    int errnum = 0;
    std::string errmsg;
};

// A memory document whose single page runs fn.
doc_result document(const std::function<void(PDF *)> &fn,
                    const std::function<void(PDF *)> &params = nullptr) {
    PDF *p = PDF_new();
    doc_result r;
    PDF_TRY(p) {
        // Set before params runs, so params can change it or add options such as passwords before
        // the document begins.
        PDF_set_parameter(p, "compatibility", "1.5");
        if (params)
            params(p);
        // An empty file name keeps the document in memory for PDF_get_buffer.
        PDF_begin_document(p, "", 0, "");
        PDF_begin_page_ext(p, 100, 100, "");
        // fn runs inside the single page, so profiles it loads are written with that page's
        // content.
        fn(p);
        PDF_end_page_ext(p, "");
        PDF_close(p);
        long size = 0;
        // Read only after PDF_close, when the buffer holds the whole document.
        const char *buf = PDF_get_buffer(p, &size);
        r.pdf.assign(buf, static_cast<size_t>(size));
    }
    PDF_CATCH(p) {
        r.errnum = PDF_get_errnum(p);
        r.errmsg = PDF_get_errmsg(p);
    }
    // Reached on both paths, so the object is freed whether or not the document raised.
    PDF_delete(p);
    return r;
}

// Writes the document to a fresh temporary file for qpdf and removes the file when it goes out of
// scope.
struct temp_pdf {
    std::string name;
    explicit temp_pdf(const std::string &pdf) {
        name = make_temp_file("veldan_icc_");
        FILE *f = std::fopen(name.c_str(), "wb");
        fwrite(pdf.data(), 1, pdf.size(), f);
        fclose(f);
    }
    ~temp_pdf() { std::remove(name.c_str()); }
};

// Clean means qpdf exits with 0 and prints no WARNING; a password is passed for encrypted
// documents.
bool qpdf_clean(const std::string &pdf, const char *password = nullptr) {
    temp_pdf t(pdf);
    int rc = 0;
    const std::string out =
        run_command(std::string("qpdf --check ") +
                        (password ? std::string("--password=") + password + " " : "") + t.name,
                    &rc);
    return rc == 0 && out.find("WARNING") == std::string::npos;
}

// The decoded data of object num, read by qpdf.
std::string qpdf_stream(const std::string &pdf, int num, const char *password = nullptr) {
    temp_pdf t(pdf);
    int rc = 0;
    const std::string out = run_command(
        "qpdf " + (password ? std::string("--password=") + password + " " : std::string()) +
            "--show-object=" + std::to_string(num) + " --filtered-stream-data " + t.name,
        &rc);
    return rc == 0 ? out : "";
}

// The dictionary text of object num ("<<" to ">>\n").
std::string object_dict(const std::string &pdf, int num) {
    // The leading newline keeps object 1 from matching inside "11 0 obj".
    const std::string head = "\n" + std::to_string(num) + " 0 obj\n";
    const size_t at = pdf.find(head);
    if (at == std::string::npos)
        return "";
    const size_t from = at + head.size();
    // The first ">>\n" after the header closes the dictionary, which holds while none of its
    // entries nests a dictionary.
    const size_t to = pdf.find(">>\n", from);
    return pdf.substr(from, to + 3 - from);
}

// Inflates into a 1 MiB buffer and returns what came out, so longer data is cut at 1 MiB; data
// that is not a valid deflate stream yields only what was inflated before the error.
std::string inflate_all(const std::string &in) {
    z_stream z{};
    inflateInit(&z);
    std::string out(1 << 20, '\0');
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(in.data()));
    z.avail_in = static_cast<uInt>(in.size());
    z.next_out = reinterpret_cast<Bytef *>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    inflate(&z, Z_FINISH);
    out.resize(z.total_out);
    inflateEnd(&z);
    return out;
}

// The raw stream bytes of object num.
std::string raw_stream(const std::string &pdf, int num) {
    const std::string head = "\n" + std::to_string(num) + " 0 obj\n";
    const size_t at = pdf.find(head);
    const size_t from = pdf.find("stream\n", at) + 7;
    const size_t to = pdf.find("\nendstream\n", from);
    return pdf.substr(from, to - from);
}

std::string as_string(const icc_bytes &b) {
    return std::string(b.begin(), b.end());
}

TEST(IccProfileStream, WrittenOnThePageBetweenContentSections) {
    const icc_bytes srgb = icc_srgb(2.1);
    int index = 0, obj = 0;
    const doc_result r = document([&](PDF *p) {
        // Loaded while a page is open, so the profile object is written in the middle of that
        // page's content.
        index = pdf_load_embedded_iccprofile(p, srgb.data(), static_cast<int>(srgb.size()),
                                             "photo.jpg", false);
        obj = pdf_get_iccprofile(p, index)->obj_id;
    });
    ASSERT_EQ(r.errnum, 0) << r.errmsg;
    // Entry 0 is reserved, so the first profile gets 1.
    EXPECT_EQ(index, 1); // entry 0 is reserved
    const std::string dict = object_dict(r.pdf, obj);
    // Length is an indirect reference to the object numbered right after the profile, and Range is
    // written with a space after each number.
    EXPECT_EQ(dict, "<</Filter/FlateDecode\n/Length " + std::to_string(obj + 1) +
                        " 0 R\n/N 3\n/Range[0 1 0 1 0 1 ]\n>>\n");
    EXPECT_EQ(inflate_all(raw_stream(r.pdf, obj)), as_string(srgb));
    EXPECT_EQ(qpdf_stream(r.pdf, obj), as_string(srgb));
    EXPECT_TRUE(qpdf_clean(r.pdf));
    // the page's content was split around the profile object: two sections
    size_t streams = 0;
    // Counts every stream in the document: the profile plus the content, so three means the
    // content was split into two sections.
    for (size_t at = r.pdf.find("endstream"); at != std::string::npos;
         at = r.pdf.find("endstream", at + 1))
        ++streams;
    EXPECT_EQ(streams, 3u);
}

TEST(IccProfileStream, UncompressedOutputHoldsTheProfileBytes) {
    const icc_bytes gray = icc_gray(2.1);
    int obj = 0;
    const doc_result r = document([&](PDF *p) {
        // With compression off the dictionary has no Filter and the stream holds the profile bytes
        // as they are.
        PDF_set_value(p, "compress", 0);
        const int i = pdf_load_embedded_iccprofile(p, gray.data(), static_cast<int>(gray.size()),
                                                   "g.jpg", false);
        obj = pdf_get_iccprofile(p, i)->obj_id;
    });
    ASSERT_EQ(r.errnum, 0) << r.errmsg;
    EXPECT_EQ(object_dict(r.pdf, obj),
              "<</Length " + std::to_string(obj + 1) + " 0 R\n/N 1\n/Range[0 1 ]\n>>\n");
    EXPECT_EQ(raw_stream(r.pdf, obj), as_string(gray));
    EXPECT_TRUE(qpdf_clean(r.pdf));
}

TEST(IccProfileStream, EncryptedDocumentDecryptsToTheProfile) {
    const icc_bytes srgb = icc_srgb(2.1);
    int obj = 0;
    // The second function sets both passwords before the document begins, so every stream is
    // encrypted.
    const doc_result r = document(
        [&](PDF *p) {
            const int i = pdf_load_embedded_iccprofile(
                p, srgb.data(), static_cast<int>(srgb.size()), "e.jpg", false);
            obj = pdf_get_iccprofile(p, i)->obj_id;
        },
        [](PDF *p) {
            PDF_set_parameter(p, "userpassword", "user");
            PDF_set_parameter(p, "masterpassword", "owner");
        });
    ASSERT_EQ(r.errnum, 0) << r.errmsg;
    // Encrypted, the raw stream no longer inflates to the profile; only qpdf with the user
    // password recovers it.
    EXPECT_NE(inflate_all(raw_stream(r.pdf, obj)), as_string(srgb));
    EXPECT_EQ(qpdf_stream(r.pdf, obj, "user"), as_string(srgb));
    EXPECT_TRUE(qpdf_clean(r.pdf, "user"));
}

TEST(IccProfileTable, GrowsAndKeepsEveryProfile) {
    // The three identical sRGB profiles at the end each get their own entry; loading the same
    // bytes again does not reuse an entry.
    const icc_bytes profiles[] = {icc_srgb(2.1),        icc_gray(4.0), icc_lab(2.1),
                                  icc_cmyk_output(2.1), icc_srgb(2.1), icc_srgb(2.1)};
    // Ranges are written with four decimals, so 100.390625 appears as 100.3906 and 127.99609375 as
    // 127.9961.
    const char *ranges[] = {
        "[0 1 0 1 0 1 ]",     "[0 1 ]",         "[0 100.3906 -128 127.9961 -128 127.9961 ]",
        "[0 1 0 1 0 1 0 1 ]", "[0 1 0 1 0 1 ]", "[0 1 0 1 0 1 ]"};
    int objs[6] = {};
    const doc_result r = document([&](PDF *p) {
        for (int i = 0; i < 6; ++i) {
            const icc_bytes &b = profiles[i];
            ASSERT_EQ(pdf_load_embedded_iccprofile(p, b.data(), static_cast<int>(b.size()), "m.jpg",
                                                   false),
                      i + 1);
        }
        // Six profiles plus the reserved entry 0 make 7.
        EXPECT_EQ(pdf_iccprofile_count(p), 7);
        for (int i = 0; i < 6; ++i) {
            const pdf_iccprofile *e = pdf_get_iccprofile(p, i + 1);
            objs[i] = e->obj_id;
            EXPECT_STREQ(e->filename, "m.jpg");
            EXPECT_EQ(e->size, static_cast<int>(profiles[i].size()));
            EXPECT_EQ(e->usagename, nullptr);
        }
        // Neither the reserved entry nor an index past the last one is returned.
        EXPECT_EQ(pdf_get_iccprofile(p, 0), nullptr);
        EXPECT_EQ(pdf_get_iccprofile(p, 7), nullptr);
    });
    ASSERT_EQ(r.errnum, 0) << r.errmsg;
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        EXPECT_NE(object_dict(r.pdf, objs[i]).find(std::string("/Range") + ranges[i]),
                  std::string::npos);
        EXPECT_EQ(qpdf_stream(r.pdf, objs[i]), as_string(profiles[i]));
    }
    EXPECT_TRUE(qpdf_clean(r.pdf));
}

// A refused load returns -1, leaves its message readable through PDF_get_errmsg, adds no entry
// beyond the reserved one, and writes no profile object, while the document still closes cleanly.
TEST(IccProfileTable, RefusedProfileWritesNothing) {
    const icc_bytes v43 = icc_srgb(4.3);
    int rc = 0, count = 0;
    std::string msg;
    const doc_result r = document([&](PDF *p) {
        rc = pdf_load_embedded_iccprofile(p, v43.data(), static_cast<int>(v43.size()), "new.jpg",
                                          false);
        msg = PDF_get_errmsg(p);
        count = pdf_iccprofile_count(p);
    });
    ASSERT_EQ(r.errnum, 0) << r.errmsg;
    EXPECT_EQ(rc, -1);
    EXPECT_EQ(msg, "ICC profile 'new.jpg': version 4.3 not supported in PDF 1.5");
    EXPECT_LE(count, 1);
    EXPECT_EQ(r.pdf.find("/Range"), std::string::npos);
    EXPECT_TRUE(qpdf_clean(r.pdf));

    // with the raise flag the message becomes the error
    const doc_result raised = document([&](PDF *p) {
        // With the raise flag the refusal aborts the whole document, so its number and text become
        // the document's error.
        pdf_load_embedded_iccprofile(p, v43.data(), static_cast<int>(v43.size()), "new.jpg", true);
    });
    EXPECT_EQ(raised.errnum, 2330);
    EXPECT_EQ(raised.errmsg, "ICC profile 'new.jpg': version 4.3 not supported in PDF 1.5");
}

} // namespace

namespace {

// A profile loaded before any page is written at document scope, so the page keeps one content
// section; PDF 1.3 still takes a 2.1 Lab profile.
TEST(IccProfileStream, DocumentScopeLeavesPagesAlone) {
    const icc_bytes lab = icc_lab(2.1);
    PDF *p = PDF_new();
    std::string pdf;
    int obj = 0, errnum = 0;
    PDF_TRY(p) {
        PDF_set_parameter(p, "compatibility", "1.3");
        PDF_begin_document(p, "", 0, "");
        const int i = pdf_load_embedded_iccprofile(p, lab.data(), static_cast<int>(lab.size()),
                                                   "l.jpg", true);
        obj = pdf_get_iccprofile(p, i)->obj_id;
        PDF_begin_page_ext(p, 100, 100, "");
        PDF_end_page_ext(p, "");
        PDF_close(p);
        long size = 0;
        const char *buf = PDF_get_buffer(p, &size);
        pdf.assign(buf, static_cast<size_t>(size));
    }
    PDF_CATCH(p) {
        errnum = PDF_get_errnum(p);
    }
    PDF_delete(p);
    ASSERT_EQ(errnum, 0);
    EXPECT_NE(object_dict(pdf, obj).find("/N 3\n/Range[0 100.3906 -128 127.9961 -128 127.9961 ]\n"),
              std::string::npos);
    EXPECT_EQ(qpdf_stream(pdf, obj), as_string(lab));
    EXPECT_TRUE(qpdf_clean(pdf));
    size_t streams = 0;
    for (size_t at = pdf.find("endstream"); at != std::string::npos;
         at = pdf.find("endstream", at + 1))
        ++streams;
    // Two streams in all: the profile and the page's single content stream.
    EXPECT_EQ(streams, 2u); // the profile and the page's one content section
}

} // namespace
