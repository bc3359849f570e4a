/*
 * Tests the combined-document step and the permission keywords. permission_text is checked against
 * a table of security levels, owner-password flags and denial sets. The document_run fixture gives
 * build_combined_pdf a driver whose source folder is empty and whose console and log are temporary
 * files, with the output placed in a per-test temporary folder. The cases cover a run with nothing
 * converted, an existing output without overwrite, a failed rebuild over an existing file, an
 * output path that is a folder or whose folder is missing, and a library error. Each case checks
 * the return value, the files on disk and the exact console and log text.
 */
#include "rp_document.h"
#include "rp_driver.h"
#include "rp_log.h"
#include "rp_settings.h"
#include "test_os.h"
#include "veldan.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

namespace {

// mkdtemp fills the XXXXXX with a unique suffix and creates the folder; the destructor removes it
// with everything inside, so each test starts empty.
struct temp_dir {
    fs::path path;
    temp_dir() {
        std::string tmpl = (fs::temp_directory_path() / "rp_document_XXXXXX").string();
        path = mkdtemp(tmpl.data());
    }
    ~temp_dir() { fs::remove_all(path); }
    // Ends with a slash because output and source paths are formed by appending names to it
    // directly.
    std::string folder() const { return path.string() + "/"; }
};

std::string slurp(const fs::path &p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Flushes first so that text still held in the stdio buffer is read too, then reads from the
// start; the stream stays open, so a test can read it again after another call.
std::string read_back(std::FILE *f) {
    std::fflush(f);
    std::rewind(f);
    std::string text;
    // Reads in 512-byte pieces until fread returns 0 at the end of the file.
    char buf[512];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;)
        text.append(buf, n);
    return text;
}

// A driver over an empty source folder, console and log in temporary files.
struct document_run : ::testing::Test {
    temp_dir dir;
    converter_settings s;
    rp_log log;
    rp_driver drv;
    // Opened when the fixture is constructed, before SetUp, and closed in TearDown.
    std::FILE *console = std::tmpfile();

    // The destination is the temporary root and the source is its subfolder "in", so an output
    // sits beside "in"; the directory counts of 2 below are "in" plus that one entry.
    void SetUp() override {
        fs::create_directory(dir.path / "in");
        s.source_folder = dir.folder() + "in/";
        s.dest_folder = dir.folder();
        // log.fp is set directly instead of through open_log, so the log goes to an anonymous
        // temporary file.
        log.fp = std::tmpfile();
        drv.settings = &s;
        drv.log = &log;
        drv.console = console;
    }
    // close_log closes and clears log.fp; the console is closed here because the fixture opened
    // it.
    void TearDown() override {
        close_log(log);
        std::fclose(console);
    }
    std::string out(const char *name) const { return dir.folder() + name; }
};

TEST(Permissions, KeywordsFollowTheDenialsAndTheSecurityLevel) {
    struct row {
        int level;
        bool owner;
        std::array<bool, RP_PERMISSION_COUNT> denials;
        const char *text;
    };
    // Denial index and keyword go in a fixed order: 0 noprint, 1 nomodify, 2 nocopy, 3 noannots, 4
    // noassemble, 5 noaccessible, 6 noforms, 7 nohiresprint. Level 1 ignores indices 4 to 7, so in
    // the first row denial 4 adds nothing. Without an owner password no keyword appears even with
    // every denial set. Each keyword is followed by one space, including the last.
    const row rows[] = {
        {1, true, {true, false, false, false, true, false, false, false}, "noprint "},
        {1,
         true,
         {true, true, true, true, true, true, true, true},
         "noprint nomodify nocopy noannots "},
        {2, true, {true, false, true, false, false, false, false, false}, "noprint nocopy "},
        {2,
         true,
         {false, false, false, false, true, true, true, true},
         "noassemble noaccessible noforms nohiresprint "},
        {2, true, {}, ""},
        {2, false, {true, true, true, true, true, true, true, true}, ""},
    };
    for (const row &r : rows) {
        converter_settings s;
        s.security_level = r.level;
        s.owner_password_given = r.owner;
        s.owner_password = r.owner ? "owner" : "";
        s.effective_denials = r.denials;
        // The level and owner flag are streamed so that a failing row can be identified.
        EXPECT_EQ(permission_text(s), r.text) << r.level << ' ' << r.owner;
    }
}

TEST_F(document_run, CombinedDocumentWithoutImagesIsNotKept) {
    // The console stays empty here, although status output is on unless show_status is cleared, as
    // the open-failure test does.
    EXPECT_EQ(build_combined_pdf(drv, out("all.pdf").c_str()), 0);
    EXPECT_FALSE(fs::exists(out("all.pdf")));
    EXPECT_EQ(read_back(log.fp), "\nTotal File(s) Converted: 0\n");
    EXPECT_EQ(read_back(console), "");
}

TEST_F(document_run, ExistingOutputIsSkippedUntouchedWithoutOverwrite) {
    const std::string path = out("all.pdf");
    // The old file's bytes and modification time are both compared, so even a rewrite with the
    // same content would fail the test.
    std::ofstream(path, std::ios::binary) << "old contents\n";
    const auto stamp = fs::last_write_time(path);
    EXPECT_EQ(build_combined_pdf(drv, path.c_str()), 0);
    EXPECT_EQ(slurp(path), "old contents\n");
    EXPECT_EQ(fs::last_write_time(path), stamp);
    // The console and log messages differ only in the space after the comma.
    EXPECT_EQ(read_back(console), "\nDestination PDF file already exist,skip building it.\n");
    EXPECT_EQ(read_back(log.fp), "\nDestination PDF file already exist, skip building it.\n");
}

TEST_F(document_run, FailedRebuildKeepsTheExistingOutput) {
    s.overwrite_existing = true;
    const std::string path = out("all.pdf");
    std::ofstream(path, std::ios::binary) << "old contents\n";
    // Nothing converted, and a library error: neither replaces the old file or leaves a part.
    EXPECT_EQ(build_combined_pdf(drv, path.c_str()), 0);
    // The title is set only after the first call, so that call tests the empty conversion alone.
    s.title = "\xff\xfe broken";
    EXPECT_EQ(build_combined_pdf(drv, path.c_str()), 0);
    // find is used rather than a prefix match because the console holds the output of both calls.
    EXPECT_NE(read_back(console).find("\nError:\n"), std::string::npos);
    EXPECT_EQ(slurp(path), "old contents\n");
    // Two entries, "in" and the old file: the failed build leaves no partial output beside them.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), fs::directory_iterator()), 2);
}

TEST_F(document_run, ExistingOutputThatCannotBeWrittenIsAnOpenFailure) {
    s.overwrite_existing = true;
    const std::string path = out("all.pdf");
    // A folder at the output path cannot be opened as a file, so even with overwrite on the run
    // reports an open failure and leaves the folder in place.
    fs::create_directory(path);
    EXPECT_EQ(build_combined_pdf(drv, path.c_str()), 0);
    EXPECT_EQ(read_back(console).rfind("\n\nDestination PDF file open failed.", 0), 0u);
    EXPECT_TRUE(fs::is_directory(path));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), fs::directory_iterator()), 2);
}

TEST_F(document_run, OpenFailureNamesTheOutput) {
    const std::string path = out("missing/all.pdf");
    EXPECT_EQ(build_combined_pdf(drv, path.c_str()), 0);
    // The console and log get the same text, ending with the full output path.
    const std::string text = "\n\nDestination PDF file open failed. (file name invalid? or file "
                             "already opened?)\nDestination PDF file name: " +
                             path + "\n\n";
    EXPECT_EQ(read_back(console), text);
    EXPECT_EQ(read_back(log.fp), text);
    EXPECT_FALSE(fs::exists(path));

    // The status switch silences the console only.
    s.show_status = false;
    // The console and log are replaced with fresh temporary files so that the second run's text is
    // read on its own; TearDown then closes these new ones.
    std::fclose(console);
    console = std::tmpfile();
    drv.console = console;
    std::fclose(log.fp);
    log.fp = std::tmpfile();
    EXPECT_EQ(build_combined_pdf(drv, path.c_str()), 0);
    EXPECT_EQ(read_back(console), "");
    EXPECT_EQ(read_back(log.fp), text);
}

TEST_F(document_run, LibraryErrorIsReportedAndTheOutputRemoved) {
    // Bytes that are not UTF-8 cannot become a PDF text string.
    s.title = "\xff\xfe broken";
    const std::string path = out("all.pdf");
    EXPECT_EQ(build_combined_pdf(drv, path.c_str()), 0);
    EXPECT_FALSE(fs::exists(path));
    const std::string text = read_back(console);
    // The error report must open the console text and must be copied to the log unchanged.
    EXPECT_EQ(text.rfind("\nError:\n", 0), 0u) << text;
    EXPECT_NE(text.find("support"), std::string::npos) << text;
    EXPECT_EQ(text.find('@'), std::string::npos) << text;
    EXPECT_EQ(read_back(log.fp), text);
}

} // namespace
