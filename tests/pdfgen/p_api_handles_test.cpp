// Every function of the public header that takes a context, called with a null
// handle and with a forged one: it returns its error value and writes nothing.
// The table must name each such function of the header, so a new function
// without a row fails here.
#include "veldan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace {

struct api_row {
    const char *name;
    std::function<void(PDF *)> call; // checks the error value itself
};

// `fn` is the function the row is named after, so name and call cannot part.
#define ROW(f, ...)                                                                                \
    api_row {                                                                                      \
#f, [](PDF *p) {                                                                           \
            [[maybe_unused]] const auto fn = f;                                                    \
            __VA_ARGS__;                                                                           \
        }       \
    }

size_t writer(PDF *, void *, size_t size) {
    return size;
}

const std::vector<api_row> &rows() {
    static const std::vector<api_row> table = {
        ROW(PDF_delete, fn(p)),
        ROW(PDF_check_context, EXPECT_EQ(fn(p), 0)),
        ROW(PDF_get_opaque, EXPECT_EQ(fn(p), nullptr)),
        ROW(PDF_get_errnum, EXPECT_EQ(fn(p), -1)),
        ROW(PDF_get_errmsg, EXPECT_STREQ(fn(p), "")),
        ROW(PDF_get_apiname, EXPECT_STREQ(fn(p), "")),
        ROW(pdf_jbuf, EXPECT_EQ(fn(p), nullptr)),
        ROW(pdf_exit_try, fn(p)),
        // "no error was raised": a client's catch block stays closed
        ROW(pdf_catch, EXPECT_EQ(fn(p), 0)),
        ROW(pdf_rethrow, fn(p)),
        ROW(pdf_throw, fn(p, "C++", "PDF_x", "bad")),
        ROW(PDF_set_parameter, fn(p, "compatibility", "1.4")),
        ROW(PDF_get_parameter, EXPECT_STREQ(fn(p, "compatibility", 0), "")),
        ROW(PDF_set_value, fn(p, "floatdigits", 3)),
        ROW(PDF_get_value, EXPECT_EQ(fn(p, "compress", 0), -1)),
        ROW(PDF_open_file, EXPECT_EQ(fn(p, ""), -1)),
        ROW(PDF_begin_document, EXPECT_EQ(fn(p, "", 0, ""), -1)),
        ROW(PDF_begin_document_callback, fn(p, writer, "")),
        ROW(PDF_open_mem, fn(p, writer)),
        ROW(PDF_close, fn(p)),
        ROW(PDF_end_document, fn(p, "")),
        ROW(PDF_get_buffer, long size = 7; EXPECT_STREQ(fn(p, &size), ""); EXPECT_EQ(size, 7)),
        ROW(PDF_set_info, fn(p, "Title", "t")),
        ROW(PDF_set_info2, fn(p, "Title", "t", 1)),
        ROW(PDF_begin_page, fn(p, 100, 100)),
        ROW(PDF_begin_page_ext, fn(p, 100, 100, "")),
        ROW(PDF_end_page, fn(p)),
        ROW(PDF_end_page_ext, fn(p, "")),
        ROW(PDF_suspend_page, fn(p, "")),
        ROW(PDF_resume_page, fn(p, "")),
        ROW(PDF_save, fn(p)),
        ROW(PDF_restore, fn(p)),
        ROW(PDF_translate, fn(p, 1, 2)),
        ROW(PDF_scale, fn(p, 1, 2)),
        ROW(PDF_rotate, fn(p, 90)),
        ROW(PDF_skew, fn(p, 1, 2)),
        ROW(PDF_concat, fn(p, 1, 0, 0, 1, 0, 0)),
        ROW(PDF_setmatrix, fn(p, 1, 0, 0, 1, 0, 0)),
        ROW(PDF_initgraphics, fn(p)),
        ROW(PDF_setlinewidth, fn(p, 2)),
        ROW(PDF_setlinecap, fn(p, 1)),
        ROW(PDF_setlinejoin, fn(p, 1)),
        ROW(PDF_setmiterlimit, fn(p, 2)),
        ROW(PDF_setflat, fn(p, 2)),
        ROW(PDF_setdash, fn(p, 1, 2)),
        ROW(PDF_setdashpattern, fn(p, "dasharray {1 2}")),
        ROW(PDF_setpolydash, float dash[] = {1, 2}; fn(p, dash, 2); EXPECT_EQ(dash[0], 1)),
        ROW(PDF_create_pvf, fn(p, "f", 0, "x", 1, "")),
        ROW(PDF_delete_pvf, EXPECT_EQ(fn(p, "f", 0), -1)),
        ROW(PDF_utf16_to_utf8, int size = 7; EXPECT_STREQ(fn(p, "\0A", 2, &size), "");
            EXPECT_EQ(size, 7)),
        ROW(PDF_utf8_to_utf16, int size = 7; EXPECT_STREQ(fn(p, "A", "utf16be", &size), "");
            EXPECT_EQ(size, 7)),
        ROW(PDF_utf32_to_utf16, int size = 7;
            EXPECT_STREQ(fn(p, "\0\0\0A", 4, "utf16be", &size), ""); EXPECT_EQ(size, 7)),
        ROW(PDF_load_image, EXPECT_EQ(fn(p, "jpeg", "a.jpg", 0, ""), -1)),
        ROW(PDF_close_image, fn(p, 0)),
        ROW(PDF_fit_image, fn(p, 0, 0, 0, "")),
        ROW(PDF_place_image, fn(p, 0, 0, 0, 1)),
        ROW(PDF_open_image_file, EXPECT_EQ(fn(p, "jpeg", "a.jpg", "", 0), -1)),
        ROW(PDF_load_font, EXPECT_EQ(fn(p, "Helvetica", 0, "winansi", ""), -1)),
        ROW(PDF_setfont, fn(p, 0, 12)),
    };
    return table;
}

// Names of the functions the header declares with a context as first
// parameter; the others (PDF_new, the version queries) have no handle to test.
std::set<std::string> header_functions_with_handle() {
    std::ifstream in(RAVELPIX_SOURCE_DIR "/include/veldan.h");
    EXPECT_TRUE(in) << "veldan.h not found";
    static const std::regex decl(R"(^[A-Za-z_][\w\s\*]*?\b((?:PDF|pdf)_\w+)\s*\(\s*([^,)]*))");
    std::set<std::string> names;
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("typedef", 0) == 0 || line.rfind("#", 0) == 0)
            continue;
        std::smatch m;
        if (std::regex_search(line, m, decl) && m[2].str().rfind("PDF *", 0) == 0)
            names.insert(m[1]);
    }
    return names;
}

TEST(ApiHandles, EveryFunctionOfTheHeaderHasARow) {
    const std::set<std::string> declared = header_functions_with_handle();
    ASSERT_GT(declared.size(), 40u) << "the header parse found too little";
    std::map<std::string, int> seen;
    for (const api_row &r : rows())
        ++seen[r.name];
    for (const std::string &name : declared)
        EXPECT_EQ(seen.count(name), 1u) << name << " is declared but has no row";
    for (const auto &[name, count] : seen) {
        EXPECT_EQ(declared.count(name), 1u) << name << " has a row but no declaration";
        EXPECT_EQ(count, 1) << name << " has several rows";
    }
}

TEST(ApiHandles, NullAndForgedHandlesReturnTheErrorValueAndWriteNothing) {
    // what a client may pass by mistake: a writable block that never was a context
    alignas(std::max_align_t) static unsigned char forged[4096];
    for (const api_row &r : rows()) {
        SCOPED_TRACE(r.name);
        r.call(nullptr);
        std::memset(forged, 0, sizeof forged);
        r.call(reinterpret_cast<PDF *>(forged));
        EXPECT_TRUE(std::all_of(std::begin(forged), std::end(forged), [](unsigned char c) {
            return c == 0;
        })) << "the forged block was written";
    }
}

} // namespace
