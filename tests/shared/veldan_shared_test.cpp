// The shared library through its public header only: exceptions raised inside
// it reach the client's bracket, and a document comes out whole.
#include <veldan.h>

#include <gtest/gtest.h>

#include <string>

namespace {

// Owns one PDF object for a test and deletes it when the test's scope ends, including after a
// failed assertion.
struct context {
    PDF *p = PDF_new();
    ~context() { PDF_delete(p); }
};

TEST(VeldanShared, ErrorRaisedInsideReachesTheClientsCatch) {
    context c;
    ASSERT_NE(c.p, nullptr);
    bool after_raise = false, caught = false;
    PDF_TRY(c.p) {
        // The unknown parameter name raises inside the library, and control jumps straight to
        // PDF_CATCH, so after_raise must stay false.
        PDF_set_parameter(c.p, "no-such-parameter", "1");
        after_raise = true;
    }
    PDF_CATCH(c.p) {
        caught = true;
    }
    EXPECT_FALSE(after_raise);
    EXPECT_TRUE(caught);
    EXPECT_GT(PDF_get_errnum(c.p), 0);
    // After the catch, the object still reports the raising API function and a message that names
    // the bad parameter.
    EXPECT_STREQ(PDF_get_apiname(c.p), "PDF_set_parameter");
    EXPECT_NE(std::string(PDF_get_errmsg(c.p)).find("no-such-parameter"), std::string::npos)
        << PDF_get_errmsg(c.p);
}

TEST(VeldanShared, ThrowHelperRaisesTheWrapperError) {
    context c;
    bool caught = false;
    PDF_TRY(c.p) {
        pdf_throw(c.p, "C++", "PDF_example", "bad argument");
    }
    PDF_CATCH(c.p) {
        caught = true;
    }
    EXPECT_TRUE(caught);
    // pdf_throw is expected to raise a fixed number, with a message built from its function name
    // and text arguments.
    EXPECT_EQ(PDF_get_errnum(c.p), 2914);
    EXPECT_STREQ(PDF_get_errmsg(c.p),
                 "Error in VELDAN C++ wrapper function PDF_example (bad argument)");
}

TEST(VeldanShared, DocumentInMemoryIsComplete) {
    context c;
    bool caught = false;
    long size = 0;
    std::string pdf;
    PDF_TRY(c.p) {
        PDF_begin_document(c.p, "", 0, "");
        PDF_begin_page(c.p, 595, 842);
        PDF_end_page(c.p);
        PDF_end_document(c.p, "");
        const char *data = PDF_get_buffer(c.p, &size);
        pdf.assign(data, static_cast<size_t>(size));
    }
    PDF_CATCH(c.p) {
        caught = true;
    }
    ASSERT_FALSE(caught) << PDF_get_errmsg(c.p);
    // rfind starting at 0 can only match at position 0, so this checks the header prefix. The last
    // six bytes must be the end-of-file marker.
    EXPECT_EQ(pdf.rfind("%PDF-1.", 0), 0u);
    EXPECT_NE(pdf.find("/Type/Page"), std::string::npos);
    EXPECT_EQ(pdf.substr(pdf.size() - 6), "%%EOF\n");
}

TEST(VeldanShared, MajorVersionIsTheSonameVersion) {
    // The runtime major version must equal VELDAN_SOVERSION from the header the client was built
    // with.
    EXPECT_EQ(PDF_get_majorversion(), VELDAN_SOVERSION);
}

} // namespace
