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

[[maybe_unused]] std::string slurp(const fs::path &path) {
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

} // namespace
