/*
 * Drives the core's trace log through option lists: target file choice (option, environment,
 * default in the current folder), class levels, enable and disable, the save and restore stack,
 * flush mode, and the renderers for hex, bits, Unicode and strings. It also checks the masking of
 * password values. The fixture moves into a private temporary folder and clears both environment
 * variables, so each test starts with no log. A separate test injects allocation failures into the
 * option parsing and checks that nothing leaks.
 */
#include "core_fixture.h"
#include "pc_logg.h"
#include "pc_optparse.h"
#include "test_os.h"
#include "test_temp.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

namespace {

// Error handler that ignores every report. It is given to cores built directly in the
// failure-injection test.
void quiet_handler(void *, int, const char *) {}

struct LoggTest : CoreTest {
    fs::path dir;
    fs::path oldcwd;

    // The working directory is changed before the core is created, so a default log file opens
    // inside dir.
    void SetUp() override {
        unsetenv("VELDANLOGFILE");
        unsetenv("VELDANLOGGING");
        dir = make_temp_folder("pclogg");
        ASSERT_FALSE(dir.empty());
        oldcwd = fs::current_path();
        fs::current_path(dir); // the default log file lands here
        CoreTest::SetUp();
    }
    void TearDown() override {
        // The core is disposed first, closing its log, before the folder is left and removed.
        CoreTest::TearDown();
        unsetenv("VELDANLOGFILE");
        unsetenv("VELDANLOGGING");
        fs::current_path(oldcwd);
        fs::remove_all(dir);
    }

    std::string path(const char *name) { return (dir / name).string(); }

    std::string slurp(const std::string &name) {
        std::ifstream in(name, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }

    // Returns the result of pdc_set_logg_options. The cases below expect false after "disable" and
    // true after "enable".
    bool options(const std::string &optlist) { return pdc_set_logg_options(pdc, optlist.c_str()); }
};

// Wraps the va_list form of pdc_logg_api_entry so tests can pass printf-style arguments.
bool api_entry(pdc_core *pdc, const char *name, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    const bool ok = pdc_logg_api_entry(pdc, name, false, fmt, ap);
    va_end(ap);
    return ok;
}

const char *const SEPARATOR = "[ --------------------------------------------------------- ]\n";

TEST_F(LoggTest, HeaderNamesProductPlatformAndByteOrder) {
    EXPECT_TRUE(options("filename=" + path("h.log")));
    // Disposing the core flushes and closes the log, so the full header can be read.
    pdc_dispose_core(pdc);
    pdc = nullptr;
    const std::string log = slurp(path("h.log"));
    const std::regex header("^\\[ -{57} \\]\n"
                            "\\[ VELDAN 4\\.0      on " PDC_PLATFORM_NAME
                            " \\((le|be)\\) \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d \\]\n"
                            "\\[ Use  %s/\\\\\\[\\[\\^\\]\\]\\*\\\\\\]//g  and  %s/\\)\\$/\\);/  "
                            "in vi to compile it \\]\n"
                            "\\[ -{57} \\]\n");
    EXPECT_TRUE(std::regex_search(log, header)) << log;
}

TEST_F(LoggTest, ClassLevelsChooseWhatIsTraced) {
    // At api=2, entries get a time stamp and memory=1 traces allocations. Once api drops to 1 and
    // other=0 is set, entries are plain and the second allocation is absent.
    options("filename=" + path("a.log") + " classes {api=2 memory=1}");
    api_entry(pdc, "PDF_first", "(%d)\n", 5);
    pdc_release(pdc, pdc_alloc(pdc, 17, "test_alloc_site"));
    options("classes {other=0 api=1}");
    api_entry(pdc, "PDF_second", "(%d)\n", 6);
    pdc_release(pdc, pdc_alloc(pdc, 19, "test_alloc_site2"));

    const std::string log = slurp(path("a.log"));
    EXPECT_TRUE(std::regex_search(log, std::regex("\\[\\d\\d:\\d\\d:\\d\\d\\] PDF_first\\(5\\)\n")))
        << log;
    EXPECT_NE(log.find("malloced, size=17, called from \"test_alloc_site\""), std::string::npos);
    EXPECT_NE(log.find("\nPDF_second(6)\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("test_alloc_site2"), std::string::npos);
    // the editing hint belongs to a plain API trace only
    EXPECT_EQ(log.find("in vi to compile it"), std::string::npos);
}

TEST_F(LoggTest, DisableWritesTheSeparatorAndEnableReopensNothing) {
    options("filename=" + path("d.log"));
    // "disable" makes the call return false and suppresses output until "enable". Re-enabling
    // writes a separator line before new text in the same file.
    EXPECT_FALSE(options("disable"));
    pdc_logg(pdc, "hidden\n");
    EXPECT_FALSE(pdc_logg_is_enabled(pdc, 1, trc_api));
    EXPECT_TRUE(options("enable"));
    pdc_logg(pdc, "shown\n");
    const std::string log = slurp(path("d.log"));
    const std::string tail = std::string("\n") + SEPARATOR + "shown\n";
    ASSERT_GE(log.size(), tail.size());
    EXPECT_EQ(log.substr(log.size() - tail.size()), tail);
    EXPECT_EQ(log.find("hidden"), std::string::npos);
}

TEST_F(LoggTest, SwitchingFilesStampsTheFirstAndRemoveStartsAfresh) {
    options("filename=" + path("first.log"));
    pdc_logg(pdc, "one\n");
    // Switching to a new file ends the first one with a bracketed date-and-time line, and later
    // output goes only to the second.
    options("filename=" + path("second.log"));
    pdc_logg(pdc, "two\n");
    const std::string first = slurp(path("first.log"));
    EXPECT_TRUE(std::regex_search(
        first, std::regex("one\n\\[\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\]\n$")))
        << first;
    EXPECT_EQ(first.find("two"), std::string::npos);

    std::ofstream(path("old.log")) << "stale content\n";
    // "remove" empties an existing file before logging into it.
    options("remove filename=" + path("old.log"));
    EXPECT_EQ(slurp(path("old.log")).find("stale"), std::string::npos);
}

TEST_F(LoggTest, EnvironmentFileWinsOverFilenameOption) {
    pdc_dispose_core(pdc);
    // The core is rebuilt after setting the variable, so the environment file is in force. The
    // later filename option is then ignored and opt.log is never created.
    setenv("VELDANLOGFILE", path("env.log").c_str(), 1);
    pdc = test_core_new(ta);
    options("filename=" + path("opt.log"));
    pdc_logg(pdc, "where\n");
    EXPECT_NE(slurp(path("env.log")).find("where"), std::string::npos);
    EXPECT_FALSE(fs::exists(path("opt.log")));
}

TEST_F(LoggTest, LoggingEnvironmentIsReadAtTheFirstApiCall) {
    // The variable is read by the first API entry. Unsetting it afterwards does not stop the log
    // that call opened.
    setenv("VELDANLOGGING", ("filename=" + path("auto.log")).c_str(), 1);
    EXPECT_TRUE(api_entry(pdc, "PDF_new", "()\n"));
    unsetenv("VELDANLOGGING");
    api_entry(pdc, "PDF_later", "()\n");
    const std::string log = slurp(path("auto.log"));
    EXPECT_NE(log.find("PDF_new()\n"), std::string::npos) << log;
    EXPECT_NE(log.find("PDF_later()\n"), std::string::npos) << log;
}

TEST_F(LoggTest, DefaultFileIsInTheCurrentDirectory) {
    // No filename given, so output goes to veldan.log in the working directory that SetUp chose.
    EXPECT_TRUE(options("classes {api=1}"));
    pdc_logg(pdc, "default\n");
    EXPECT_NE(slurp(path("veldan.log")).find("default"), std::string::npos);
}

TEST_F(LoggTest, FlushModeWritesThroughAndSwitchesOffWhenTheFileGoes) {
    options("flush filename=" + path("f.log"));
    pdc_logg(pdc, "flushed\n");
    EXPECT_NE(slurp(path("f.log")).find("flushed"), std::string::npos);
    fs::remove(path("f.log"));
    // A folder now occupies the log's name, so the flushed write cannot reopen it. Inside raised()
    // the failure throws 1012 and disables tracing.
    fs::create_directory(path("f.log")); // cannot be opened for appending any more
    EXPECT_EQ(raised([&] { pdc_logg(pdc, "lost\n"); }), 1012);
    EXPECT_FALSE(pdc_logg_is_enabled(pdc, 1, trc_api));

    // outside any recovery point (as at core deletion) tracing only stops
    options("enable");
    ASSERT_TRUE(pdc_logg_is_enabled(pdc, 1, trc_api));
    // Outside a recovery point, the same failure only turns tracing off.
    pdc_logg(pdc, "lost again\n");
    EXPECT_FALSE(pdc_logg_is_enabled(pdc, 1, trc_api));
}

TEST_F(LoggTest, BadOptionsRaiseTheirMessage) {
    fs::create_directory(path("adir"));
    // Each case holds an option list and the message number it must raise.
    struct {
        std::string optlist;
        int errnum;
    } cases[] = {
        {"filename=" + path("adir"), 1012},
        {"filename=" + path("missing/x.log"), 1012},
        {"classes {api=1 nosuch=2}", 1414},
        {"classes {api=256}", 1410},
        {"classes {api=x}", 1410},
        {"classes {api}", 1442},
        {"restore", 1930},
        {"stringformat=decimal", 1414},
        {"nosuchoption", 1400},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.optlist);
        EXPECT_EQ(raised([&] { options(c.optlist); }), c.errnum);
    }
    EXPECT_EQ(std::string(pdc_last_errmsg(pdc)), "Unknown option 'nosuchoption'");
}

TEST_F(LoggTest, TenLevelSetsAtMostAndRestoreBringsTheOldSetBack) {
    options("filename=" + path("s.log"));
    EXPECT_TRUE(pdc_logg_is_enabled(pdc, 1, trc_api));
    options("save classes {api=0 image=3}");
    EXPECT_FALSE(pdc_logg_is_enabled(pdc, 1, trc_api));
    EXPECT_TRUE(pdc_logg_is_enabled(pdc, 3, trc_image));
    options("restore");
    EXPECT_TRUE(pdc_logg_is_enabled(pdc, 1, trc_api));
    EXPECT_FALSE(pdc_logg_is_enabled(pdc, 1, trc_image));

    for (int i = 1; i <= 9; ++i)
        EXPECT_EQ(raised([&] { options("save"); }), 0) << i;
    // After a restore, nine saves succeed and the tenth raises 1930, which bounds the stack at ten
    // level sets. A restore with nothing saved raises the same number.
    EXPECT_EQ(raised([&] { options("save"); }), 1930);
    EXPECT_EQ(raised([&] { options("save"); }), 1930);
}

TEST_F(LoggTest, StringDirectiveFollowsFormatAndLimit) {
    options("filename=" + path("t.log") + " stringformat=hex");
    // %T takes a string and a length. With 0, "ab" is printed up to its terminator, in hex as
    // \x61\x62.
    pdc_logg(pdc, "[%T]\n", "ab", 0);
    options("stringformat=readable stringlimit=2");
    // In readable form, stringlimit=2 keeps two characters and marks the cut with "...".
    pdc_logg(pdc, "[%T]\n", "abcd", 0);
    const std::string log = slurp(path("t.log"));
    EXPECT_NE(log.find("[\\x61\\x62]\n"), std::string::npos) << log;
    EXPECT_NE(log.find("[ab...]\n"), std::string::npos) << log;
}

TEST_F(LoggTest, RenderersWriteTheirForms) {
    options("filename=" + path("r.log"));
    // Whatever the log held before is skipped, so only renderer output is compared.
    const std::string head = slurp(path("r.log"));
    pdc_logg_hexdump(pdc, "one", "\t", "A", 1);
    pdc_logg_hexdump(pdc, "bytes", ">", "0123456789abcdef\x01\xE9", 18);
    pdc_logg_bitmask(pdc, "flags", 0x0105, 16);
    pdc_logg_bitmask(pdc, "three", 0x5, 3);
    pdc_logg_unichar(pdc, 0x41, true, true);
    pdc_logg_unichar(pdc, 0x4E2D, true, false);
    pdc_logg_unichar(pdc, 0x1F600, false, true);
    const unsigned short units[] = {'a', 9, 27, 3, 0xE9, 0x20AC};
    pdc_logg_unitext(pdc, units, 6, true);
    const std::string log = slurp(path("r.log")).substr(head.size());
    // Hex dumps show 16 bytes a row with a text column, where 0x01 becomes '.' and 0xE9 stays raw.
    // Bit masks print bit 0 first in groups of 8: 0x0105 sets bits 0, 2 and 8. The unichar flags
    // add a character column (blank for U+4E2D) and a line end. Unitext escapes tab, 27, 3 and
    // U+20AC but keeps 0xE9 as a byte.
    EXPECT_EQ(log, "\tone: 41 'A'\n"
                   ">bytes:\n"
                   ">30 31 32 33 34 35 36 37 38 39 61 62 63 64 65 66  0123456789abcdef\n"
                   ">01 E9                                            .\xE9              \n"
                   "flags = |10100000|10000000|  (0105)\n"
                   "three = |101|\n"
                   "U+0041 [A]\n"
                   "U+4E2D    "
                   "U+1F600\n"
                   "\"a\\t\\e\\x03\xE9\\u20AC\"\n");
}

TEST_F(LoggTest, SecretValuesAreMaskedInOptionListTraces) {
    struct {
        const char *in;
        const char *out;
    } cases[] = {
        {"userpassword {my secret} permissions {noprint}",
         "userpassword ******** permissions {noprint}"},
        {"masterpassword=abc compatibility 1.6", "masterpassword=******** compatibility 1.6"},
        {"AttachmentPassword {a \\} b} x y", "AttachmentPassword ******** x y"},
        {"nothing secret here", "nothing secret here"},
    };
    for (const auto &c : cases)
        EXPECT_STREQ(pdc_logg_mask_optlist(pdc, c.in), c.out);
    EXPECT_STREQ(pdc_logg_mask("userpassword", "s3cret"), PDC_LOGG_SECRET_MASK);
    EXPECT_STREQ(pdc_logg_mask("title", "visible"), "visible");
}

TEST_F(LoggTest, PasswordsNeverReachTheLogInTheClear) {
    static constexpr pdc_optdef defs[] = {
        {"masterpassword", pdc_stringlist, PDC_OPT_NONE, 1, 1, 0.0, 127.0, nullptr},
        {"title", pdc_stringlist, PDC_OPT_NONE, 1, 1, 0.0, 127.0, nullptr},
        {"userpassword", pdc_stringlist, PDC_OPT_NONE, 1, 1, 0.0, 127.0, nullptr},
        PDC_OPT_TERMINATE,
    };
    // optlist=5 makes the parser trace each value, so the test can check that password values
    // appear there only masked.
    options("filename=" + path("p.log") + " classes {api=1 optlist=5}");
    const char *optlist = "userpassword {top secret} title visible masterpassword=owner42";
    pdc_discard_optionlist(pdc, pdc_parse_optionlist(pdc, optlist, defs, nullptr, true));
    // an API call that takes an option list traces it through the mask
    api_entry(pdc, "PDF_begin_document", "(p_%p, \"%s\")\n", static_cast<void *>(pdc),
              pdc_logg_mask_optlist(pdc, optlist));
    // Temporary strings made by the core during parsing and masking are swept before the log is
    // read.
    pdc_sweep_temp(pdc);
    const std::string log = slurp(path("p.log"));
    EXPECT_EQ(log.find("top secret"), std::string::npos) << log;
    EXPECT_EQ(log.find("owner42"), std::string::npos) << log;
    EXPECT_NE(log.find("Value 1: \"visible\""), std::string::npos) << log;
    EXPECT_NE(log.find("Value 1: \"********\""), std::string::npos) << log;
    EXPECT_NE(log.find("(p_0x"), std::string::npos) << log;
    EXPECT_NE(log.find("\"userpassword ******** title visible masterpassword=********\")"),
              std::string::npos)
        << log;
}

} // namespace

namespace {

TEST(LoggMemory, FailedAllocationsWhileConfiguringLeakNothing) {
    const std::string dir = make_temp_folder("pcloggoom");
    ASSERT_FALSE(dir.empty());
    const std::string optlist =
        std::string("filename=") + dir + "/m.log classes {api=1 memory=0} save stringlimit=10";
    bool finished = false;
    long failures = 0;
    // Run k fails the k-th allocation after core creation. The loop stops at the first run where
    // configuration completes, or after 199 runs.
    for (long fail = 1; !finished && fail < 200; ++fail) {
        test_alloc ta;
        pdc_core *pdc = pdc_new_core(quiet_handler, test_alloc_malloc, test_alloc_realloc,
                                     test_alloc_free, &ta, "VELDAN", "4.0    ");
        ASSERT_NE(pdc, nullptr);
        // The count starts after pdc_new_core, so only allocations made by pdc_set_logg_options
        // can fail.
        ta.fail_at = ta.calls + fail;
        int errnum = 0;
        PDC_TRY(pdc) {
            finished = pdc_set_logg_options(pdc, optlist.c_str());
        }
        PDC_CATCH(pdc) {
            errnum = pdc_last_errnum(pdc);
        }
        // Every run that did not finish must have raised 1000. After sweeping and disposal, no
        // allocation may remain live.
        if (!finished) {
            EXPECT_EQ(errnum, 1000) << fail;
            ++failures;
        }
        pdc_sweep_temp(pdc);
        pdc_dispose_core(pdc);
        EXPECT_EQ(ta.live, 0) << fail;
    }
    EXPECT_TRUE(finished);
    // More than three failing runs shows the option list really allocates at several points.
    EXPECT_GT(failures, 3);
    fs::remove_all(dir);
}

} // namespace
