// Trace lines of option lists, text conversion and "%T", read back from a log file.
#include "pc_logg.h"
#include "pc_optparse.h"
#include "pc_printf.h"
#include "pc_unicode.h"

#include "core_fixture.h"
#include "test_temp.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

// Each test gets its own temporary folder, and the trace goes to trace.log inside it. TearDown
// deletes the whole folder, so no log outlives its test.
class TextTrace : public CoreTest {
  protected:
    std::string folder;
    std::string logname;

    void SetUp() override {
        CoreTest::SetUp();
        folder = make_temp_folder("texttrace_");
        // If the folder cannot be made, the test stops here, and TearDown then skips the removal
        // because folder stays empty.
        ASSERT_FALSE(folder.empty());
        logname = folder + "/trace.log";
    }
    void TearDown() override {
        CoreTest::TearDown();
        if (!folder.empty())
            std::filesystem::remove_all(folder);
    }
    // Every logging setup names this test's log file first. The braces keep the path together as
    // one value, and the extra options passed in follow it.
    void enable(const std::string &more) {
        ASSERT_TRUE(pdc_set_logg_options(pdc, ("filename={" + logname + "} " + more).c_str()));
    }
    // The log is read in binary mode, so tabs and '\n' are compared byte for byte with no newline
    // translation.
    std::string log() {
        std::ifstream in(logname, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
};

// The keyword table ends with a null entry. The trace shows "meet" both as its text and as its
// mapped number, 4.
constexpr pdc_keyconn fit_keys[] = {{"meet", 4}, {"clip", 1}, {nullptr, 0}};
// "title" is left out of the first test's option list so that the "not specified" line is traced.
constexpr pdc_optdef trace_options[] = {
    {"fitmethod", pdc_keywordlist, PDC_OPT_NONE, 1, 1, 0, 0, fit_keys},
    {"masterpassword", pdc_stringlist, PDC_OPT_NONE, 1, 1, 0, 128, nullptr},
    {"boxsize", pdc_doublelist, PDC_OPT_NONE, 2, 2, 0, 1e6, nullptr},
    {"title", pdc_stringlist, PDC_OPT_NONE, 1, 1, 0, 128, nullptr},
    {"poly", pdc_polylinelist, PDC_OPT_NONE, 1, 1, 0, 0, nullptr},
    PDC_OPT_TERMINATE};

TEST_F(TextTrace, OptionListAtDetailLevel) {
    enable("classes={optlist=5}");
    pdc_optresult *res = pdc_parse_optionlist(
        pdc, "fitmethod meet masterpassword s3cret boxsize {595 842} poly {{1 2 3 4}}",
        trace_options, nullptr, false);
    ASSERT_NE(res, nullptr);
    pdc_discard_optionlist(pdc, res);
    const std::string t = log();
    EXPECT_NE(t.find("\t\t\toption \"fitmethod\" specified: {{meet}}\n"), std::string::npos) << t;
    EXPECT_NE(t.find("\t\t\toption \"boxsize\" specified: {{595} {842}}\n"), std::string::npos);
    EXPECT_NE(t.find("\tOption \"boxsize\": 2 values found\n\tValue 1: 595\n\tValue 2: 842\n"),
              std::string::npos);
    EXPECT_NE(t.find("\tOption \"fitmethod\": 1 value found\n\tValue 1: 4\n"), std::string::npos);
    // The polyline {{1 2 3 4}} is traced as the point pairs "1,2  3,4".
    EXPECT_NE(t.find("\t\t#1: 1,2  3,4  \n"), std::string::npos);
    EXPECT_NE(t.find("\t\t\toption \"title\" not specified\n"), std::string::npos);
    // a password never reaches the log
    EXPECT_EQ(t.find("s3cret"), std::string::npos) << t;
    // The password value shows up only as asterisks.
    EXPECT_NE(t.find("\tValue 1: \"********\"\n"), std::string::npos);
}

TEST_F(TextTrace, OptionListAtLevelOne) {
    enable("classes={optlist=1}");
    pdc_optresult *res =
        pdc_parse_optionlist(pdc, "title {a \"b\"}", trace_options, nullptr, false);
    ASSERT_NE(res, nullptr);
    pdc_discard_optionlist(pdc, res);
    const std::string t = log();
    EXPECT_NE(t.find("\n\tOption list: \"title {a \\\"b\\\"}\"\n"), std::string::npos) << t;
    EXPECT_NE(t.find("\tValue 1: \"a \\\"b\\\"\"\n"), std::string::npos) << t;
    // At level 1 the option list and its values appear, but the per-option "specified" detail does
    // not.
    EXPECT_EQ(t.find("specified"), std::string::npos); // detail only at level 5
}

TEST_F(TextTrace, ConversionSteps) {
    enable("classes={encoding=1}");
    pdc_text_format fmt = pdc_utf16be;
    char *out = nullptr;
    int outlen = 0;
    // The input is four bytes: a UTF-8 byte order mark and "a". The trace expects pdc_auto to
    // settle on utf8 and then convert to utf16be.
    ASSERT_EQ(pdc_convert_textstring(pdc, pdc_auto, 0, nullptr, nullptr,
                                     "\xEF\xBB\xBF"
                                     "a",
                                     4, &fmt, nullptr, &out, &outlen,
                                     PDC_CONV_LOGGING | PDC_CONV_WITHBOM, false),
              0);
    pdc_release(pdc, out);
    EXPECT_NE(log().find("\t\tinput textformat for string conversion: auto\n"
                         "\t\tdetermined textformat: utf8\n"
                         "\t\tUTF conversion\n"
                         "\t\ttextformat of converted string: utf16be\n"),
              std::string::npos)
        << log();
}

TEST_F(TextTrace, TextDirectiveUsesTheLoggingSettings) {
    // With stringlimit=2, "abc" is cut after two bytes. The expected text escapes 0x61 and 0x62,
    // followed by three escaped bytes that mark the cut.
    enable("stringformat=hex stringlimit=2");
    char buf[128];
    pdc_sprintf(pdc, false, buf, "[%T]", "abc", 0);
    EXPECT_STREQ(buf, "[\\x61\\x62\\x2E\\x2E\\x2E]");
}

} // namespace
