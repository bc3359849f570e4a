/*
 * Exercises the core's resource registry: entries are added per category, looked up with category
 * names matched regardless of case, replaced, and listed in order. Entries can also come from a
 * resource file, named by an environment variable, by an explicit call or by a default name in the
 * current directory, which is read at the next lookup. Malformed entries and files raise numbered
 * errors. The fixture moves the process into a fresh temporary folder before the core is created
 * and restores it afterwards. A separate test fails each allocation in turn and checks the
 * reported error and that no block stays live.
 */
#include "core_fixture.h"
#include "pc_file.h"
#include "pc_resource.h"
#include "test_os.h"
#include "test_temp.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

namespace fs = std::filesystem;

namespace {

// Error handler that drops every message, so the allocation test prints nothing; the test reads
// the error number afterwards through pdc_last_errnum.
void quiet_handler(void *, int, const char *) {}

// Each test gets its own empty folder as the working directory, so a default resource file can
// exist only if the test writes it there.
struct ResourceTest : CoreTest {
    fs::path dir;
    fs::path oldcwd;

    void SetUp() override {
        // Cleared before the core is created so a value left by another test or the shell cannot
        // name a file for this one.
        unsetenv("VELDANRESOURCEFILE");
        dir = make_temp_folder("pcres");
        ASSERT_FALSE(dir.empty());
        // the default resource file is searched in the current directory
        oldcwd = fs::current_path();
        fs::current_path(dir);
        // The base setup runs last, after the directory change, so the core starts inside the
        // empty folder.
        CoreTest::SetUp();
    }
    void TearDown() override {
        // The core goes first; then the working directory is changed back before the folder is
        // removed, because the folder is still the current directory until then.
        CoreTest::TearDown();
        unsetenv("VELDANRESOURCEFILE");
        fs::current_path(oldcwd);
        fs::remove_all(dir);
    }

    // Writes content byte for byte to dir/name, replacing any earlier file of that name, and
    // returns the full path; the temporary stream is flushed and closed at the end of the
    // statement.
    std::string make(const std::string &name, const std::string &content) {
        std::ofstream(dir / name, std::ios::binary) << content;
        return (dir / name).string();
    }
};

// Every malformed entry must raise its listed number: SearchPath takes a bare directory with
// neither '=' nor a separate value, and Encoding needs exactly one '=' with text on both sides.
TEST_F(ResourceTest, BadSpecificationsRaiseTheirMessage) {
    struct {
        const char *category;
        const char *text;
        const char *value;
        int errnum;
    } cases[] = {
        {"SearchPath", "dir=value", nullptr, 1218},
        {"SearchPath", "dir", "value", 1218},
        {"Encoding", "myenc=", nullptr, 1218},
        {"Encoding", "=file.enc", nullptr, 1218},
        {"Encoding", "a=b=c", nullptr, 1218},
        {"Encoding", "", nullptr, 1218},
        {"Encoding", "myenc", "", 1219},
        {"ICCProfile", "", "x.icc", 1219},
        {"StandardOutputIntent", "", nullptr, 1218},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.category) + " " + c.text);
        EXPECT_EQ(raised([&] { pdc_add_resource(pdc, c.category, c.text, c.value, nullptr, 0); }),
                  c.errnum);
    }
    // Only the last case's message is checked, since each raise replaces the stored message.
    EXPECT_STREQ(pdc_last_errmsg(pdc),
                 "Bad resource specification '' for category 'StandardOutputIntent'");
    // An unknown category is not raised: the call returns KEY_NOT_FOUND.
    EXPECT_EQ(pdc_add_resource(pdc, "NoSuchCategory", "a=b", nullptr, nullptr, 0), KEY_NOT_FOUND);
}

TEST_F(ResourceTest, ResourcesAreFoundReplacedAndCounted) {
    // Surrounding spaces are trimmed: the listing below shows the entry as 'myenc = new.enc'.
    EXPECT_EQ(pdc_add_resource(pdc, "encoding", " myenc = my.enc ", nullptr, nullptr, 0), 0);
    pdc_add_resource(pdc, "Encoding", "other", "o.enc", nullptr, 0);
    // A second entry with an existing name replaces its value and keeps its place, so myenc stays
    // first in the listing.
    pdc_add_resource(pdc, "Encoding", "myenc=new.enc", nullptr, nullptr, 0);
    pdc_add_resource(pdc, "StandardOutputIntent", "plain", "", nullptr, 0);
    EXPECT_STREQ(pdc_find_resource(pdc, "ENCODING", "myenc"), "new.enc");
    EXPECT_EQ(pdc_find_resource(pdc, "Encoding", "missing"), nullptr);
    // Entries are numbered from 1 in the order first added and printed as 'name = value'; an entry
    // added with an empty value prints as its name alone.
    EXPECT_STREQ(pdc_nth_resource(pdc, "Encoding", 1), "myenc = new.enc");
    EXPECT_STREQ(pdc_nth_resource(pdc, "Encoding", 2), "other = o.enc");
    EXPECT_EQ(pdc_nth_resource(pdc, "Encoding", 3), nullptr);
    EXPECT_STREQ(pdc_nth_resource(pdc, "StandardOutputIntent", 1), "plain");
}

// The file begins with a header section closed by '.', then each category name followed by its
// entries and a closing '.'; blank lines are skipped and '%' starts text that is dropped from the
// directory.
TEST_F(ResourceTest, ResourceFileFromTheEnvironmentFillsTheCategories) {
    const std::string upr = make("my.upr", "PS-Resources-1.0\n"
                                           "header line\n"
                                           ".\n"
                                           "SearchPath\n"
                                           "/first/dir\n"
                                           "/second/dir % newest\n"
                                           ".\n"
                                           "Encoding\n"
                                           "\n"
                                           "myenc=my.enc\n"
                                           ".\n");
    // Set after the core exists: the file is read at the first lookup, not when the core is
    // created.
    setenv("VELDANRESOURCEFILE", upr.c_str(), 1);
    EXPECT_STREQ(pdc_find_resource(pdc, "Encoding", "myenc"), "my.enc");
    ASSERT_EQ(pdc_searchpath_count(pdc), 2);
    EXPECT_STREQ(pdc_searchpath_dir(pdc, 1), "/first/dir");
    EXPECT_STREQ(pdc_searchpath_dir(pdc, 2), "/second/dir");
}

TEST_F(ResourceTest, DefaultResourceFileIsSearchedAndMayBeMissing) {
    EXPECT_EQ(pdc_find_resource(pdc, "Encoding", "e"), nullptr); // no file: silently nothing
    make("veldan.upr", ".\nEncoding\ne=e.enc\n");
    pdc_set_resourcefile(pdc, "veldan.upr"); // pending again
    EXPECT_STREQ(pdc_find_resource(pdc, "Encoding", "e"), "e.enc");
}

// An unknown category, a section that closes before naming a category, and an entry without '='
// each fail when the file is read at the lookup.
TEST_F(ResourceTest, BrokenResourceFilesRaise) {
    struct {
        const char *content;
        int errnum;
    } cases[] = {
        {".\nNoSuchCategory\na=b\n", 1058},
        {".\n.\nEncoding\na=b\n", 1058},
        {".\nEncoding\nno-value\n", 1218},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.content);
        // The same file name is reused each time; naming it again makes the next lookup read the
        // new content.
        pdc_set_resourcefile(pdc, make("bad.upr", c.content).c_str());
        EXPECT_EQ(raised([&] { pdc_find_resource(pdc, "Encoding", "a"); }), c.errnum);
    }
    EXPECT_STREQ(pdc_last_errmsg(pdc),
                 "Bad resource specification 'no-value' for category 'Encoding'");

    // an explicitly named file must exist
    setenv("VELDANRESOURCEFILE", (dir / "absent.upr").string().c_str(), 1);
    pdc_set_resourcefile(pdc, (dir / "absent.upr").string().c_str());
    // Unlike the default file, which may be absent, a file named through the variable and the call
    // must exist.
    EXPECT_EQ(raised([&] { pdc_find_resource(pdc, "Encoding", "a"); }), 1016);
    EXPECT_NE(std::string(pdc_last_errmsg(pdc)).find("UPR file"), std::string::npos);
}

} // namespace

namespace {

// Every allocation of reading a resource file, searching and creating
// virtual files fails once in turn: each failure is reported as 1000 and
// nothing leaks.
TEST(ResourceMemory, EveryFailedAllocationIsReportedWithoutLeaks) {
    const fs::path dir = make_temp_folder("pcresoom");
    ASSERT_FALSE(dir.empty());
    fs::create_directory(dir / "d");
    std::ofstream(dir / "d" / "x.txt") << "line one \\\ncontinued\n% comment\nline two\n";
    std::ofstream(dir / "r.upr") << "header\n.\nSearchPath\n"
                                 << (dir / "d").string() << "\n.\nEncoding\na=b\n";
    static const unsigned char bytes[] = "data";

    bool finished = false;
    long failures = 0;
    // fail counts allocations made after the core exists; the loop ends at the first run that gets
    // through every step, with 500 as a bound.
    for (long fail = 1; !finished && fail < 500; ++fail) {
        SCOPED_TRACE(fail);
        test_alloc ta;
        pdc_core *pdc = pdc_new_core(quiet_handler, test_alloc_malloc, test_alloc_realloc,
                                     test_alloc_free, &ta, "VELDAN", "4.0    ");
        // A run whose core cannot be created is skipped.
        if (!pdc)
            continue;
        // Counting from the allocations the core has already made, the fail-th later one fails.
        ta.fail_at = ta.calls + fail;
        int errnum = 0;
        PDC_TRY(pdc) {
            pdc_set_resourcefile(pdc, (dir / "r.upr").string().c_str());
            pdc_add_resource(pdc, "Encoding", "c = d", nullptr, nullptr, 0);
            pdc__create_pvf(pdc, "v", bytes, 4, "copy");
            pdc_file *f = pdc_fsearch_fopen(pdc, "x.txt", nullptr, "", PDC_FILE_BINARY);
            char **lines = nullptr;
            int n = 0;
            if (f) {
                // The inner handler closes the file before passing the error on, so a failed read
                // leaves no open file behind.
                PDC_TRY(pdc) {
                    n = pdc_read_textfile(pdc, f, false, &lines);
                }
                PDC_CATCH(pdc) {
                    pdc_fclose(f);
                    pdc_reraise(pdc);
                }
                pdc_fclose(f);
            }
            // Two lines are expected: the backslash joins the first line with the next and the '%'
            // line is dropped.
            EXPECT_EQ(n, 2);
            if (lines) {
                // Only lines[0] and the array are released and ta.live must still reach zero
                // below, so the line texts share the block of the first.
                pdc_release(pdc, lines[0]);
                pdc_release(pdc, lines);
            }
            // The run counts as finished only if the search found the file, that is, every step
            // before it succeeded too.
            finished = f != nullptr;
        }
        PDC_CATCH(pdc) {
            errnum = pdc_last_errnum(pdc);
        }
        // A run that did not reach the end must have failed with 1000.
        if (!finished) {
            EXPECT_EQ(errnum, 1000);
            ++failures;
        }
        pdc_dispose_core(pdc);
        // Disposing the core must return every block, including those of a run that raised midway.
        EXPECT_EQ(ta.live, 0);
    }
    EXPECT_TRUE(finished);
    EXPECT_GT(failures, 20); // the sequence allocates that often: every step was reached
    fs::remove_all(dir);
}

} // namespace
