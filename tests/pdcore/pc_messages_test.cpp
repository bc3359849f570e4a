// Numbered messages: tables, composition, prefixes, warnings, number checks.
#include "core_fixture.h"
#include "p_messages.h"
#include "pc_core.h"
#include "pc_messages.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Each test starts from a core with the main library table added at 2000 and the font table at
// 7000. Numbers in the 1000s also compose here without any table being added by this fixture.
struct MessagesTest : CoreTest {
    void SetUp() override {
        CoreTest::SetUp();
        // The first argument is the thousand the table starts at. Entries keep their own numbers,
        // so pdf_messages also answers for the 3000s, as LibraryGeneratorTableFillsTwoSlots shows.
        pdc_add_message_table(pdc, 2000, pdf_messages, pdf_message_count);
        pdc_add_message_table(pdc, 7000, pdf_font_messages, pdf_font_message_count);
    }
    // Raises inside a region of the library and returns the message.
    template <class F> std::string raise_in_region(F &&fn) {
        // caught is set only by the PDC_CATCH branch. The EXPECT_TRUE below therefore turns a call
        // that returned normally into a test failure.
        bool caught = false;
        PDC_TRY(pdc) {
            fn();
        }
        PDC_CATCH(pdc) {
            caught = true;
        }
        EXPECT_TRUE(caught);
        // The message is copied into the returned std::string, because the next message overwrites
        // the core's buffer.
        return pdc_last_errmsg(pdc);
    }
};

// Registering both library tables in SetUp produced no report. Every probed number then composes
// and becomes the last error number. The probes run from the 1000s, through the 3000s that
// pdf_messages also fills, to the 7000s of the font table.
TEST_F(MessagesTest, LibraryTablesRegisterWithoutReports) {
    EXPECT_TRUE(ta.reports.empty());
    for (int n : {1000, 1940, 2100, 2914, 3310, 7001, 7002}) {
        // Four parameters are passed to every number, whatever its text uses. Unused ones are
        // dropped without a report, as the final check shows.
        pdc_set_message(pdc, n, "a", "b", "c", "d");
        EXPECT_EQ(pdc_last_errnum(pdc), n);
    }
    EXPECT_TRUE(ta.reports.empty()) << ta.reports.front();
}

// ---- composition ----

constexpr pdc_error_info test_table[] = {
    {2, 9001, "Couldn't open $1file '$2' for reading", nullptr},
    {4, 9002, "$4$3$2$1", nullptr},
    {0, 9003, "costs 5$$", nullptr},
    {1, 9004, "ends in $", nullptr}, // reported at registration, composed anyway
    {0, 9005, "plain", "alternative"},
    {1, 9006, "$1 and $x", nullptr}, // reported, "$x" gives "x"
};

// One composition row holds the number to set, up to four parameters (null allowed) and the exact
// text expected in the message buffer.
struct compose_case {
    int errnum;
    const char *p1, *p2, *p3, *p4;
    const char *text;
};

// gtest prints a failing row by its error number alone, which is enough to find it in the list
// below.
void PrintTo(const compose_case &c, std::ostream *os) {
    *os << c.errnum;
}

class Composition : public MessagesTest, public ::testing::WithParamInterface<compose_case> {};

TEST_P(Composition, Text) {
    // test_table is added in each test because the fixture core does not carry it. Its flawed
    // entries still register, so they compose below.
    pdc_add_message_table(pdc, 9000, test_table, std::size(test_table));
    const compose_case &c = GetParam();
    pdc_set_message(pdc, c.errnum, c.p1, c.p2, c.p3, c.p4);
    EXPECT_STREQ(pdc_last_errmsg(pdc), c.text);
    EXPECT_EQ(pdc_last_errnum(pdc), c.errnum);
}

// The rows trace the substitution rules: $n takes parameter n, a null parameter prints '?', '$$'
// prints one '$', a trailing '$' vanishes and '$x' prints 'x'. For 9002 with "", null, "", "a",
// the template $4$3$2$1 yields "a" + "" + "?" + "" = "a?". Entry 9005 shows that a second text,
// when present, is used instead of the first.
INSTANTIATE_TEST_SUITE_P(
    Messages, Composition,
    ::testing::Values(
        compose_case{9001, "log ", "x.txt", nullptr, nullptr,
                     "Couldn't open log file 'x.txt' for reading"},
        compose_case{9001, nullptr, "x.txt", nullptr, nullptr,
                     "Couldn't open ?file 'x.txt' for reading"},
        compose_case{9002, "1", "2", "3", "4", "4321"},
        compose_case{9002, "", nullptr, "", "a", "a?"},
        compose_case{9003, nullptr, nullptr, nullptr, nullptr, "costs 5$"},
        compose_case{9004, "x", nullptr, nullptr, nullptr, "ends in "},
        compose_case{9005, nullptr, nullptr, nullptr, nullptr, "alternative"},
        compose_case{9006, "y", nullptr, nullptr, nullptr, "y and x"},
        compose_case{1010, "image ", "a.jpg", nullptr, nullptr,
                     "Couldn't open image file 'a.jpg' for reading"},
        compose_case{1101, "scale", "0.000000", nullptr, nullptr,
                     "Floating point parameter 'scale' has bad value 0.000000 (too close to 0)"},
        compose_case{2100, "object", nullptr, nullptr, nullptr,
                     "Function must not be called in 'object' scope"}));

// Here $2 is read from the very buffer the new message is written into. The expected text shows
// the old message survives intact inside the new one, so composition must not read a parameter
// after it starts overwriting the buffer.
TEST_F(MessagesTest, ParametersMayComeFromTheMessageBuffer) {
    pdc_set_message(pdc, 1056, "a.jpg");
    const std::string msg =
        raise_in_region([&] { pdc_raise(pdc, 2454, "b.jpg", pdc_last_errmsg(pdc)); });
    EXPECT_EQ(msg, "Problems during JPEG transcoding in file 'b.jpg' "
                   "(Error reading data from file 'a.jpg')");
}

// Four 6000-character parameters overflow the message buffer, and composition stops at
// PDC_ERRBUF_SIZE - 1 characters rather than failing. "Couldn't open " is 14 characters, so $1
// fills positions 14 to 6013 and the first non-'x' sits at 6014. The last character is still an
// 'x' from a later parameter.
TEST_F(MessagesTest, HugeParametersAreCutAtTheBuffer) {
    const std::string big(6000, 'x');
    const std::string msg = raise_in_region(
        [&] { pdc_raise(pdc, 1009, big.c_str(), big.c_str(), big.c_str(), big.c_str()); });
    ASSERT_EQ(msg.size(), static_cast<size_t>(PDC_ERRBUF_SIZE - 1));
    EXPECT_EQ(msg.substr(0, 16), "Couldn't open xx");
    EXPECT_EQ(msg.find_first_not_of('x', 14), 6014u); // then "file '"
    EXPECT_EQ(msg.back(), 'x');

    // the handler text is cut as well
    ta.escape = true;
    // With ta.escape set, the test handler throws test_handler_escape, so pdc_raise here runs
    // outside any PDC_TRY region. The handler's text starts with the number and the function name
    // given to pdc_begin_call, and it lands in ta.reports.
    ASSERT_TRUE(pdc_begin_call(pdc, "PDF_load_image"));
    EXPECT_THROW(pdc_raise(pdc, 1010, big.c_str(), big.c_str()), test_handler_escape);
    ASSERT_EQ(ta.reports.size(), 1u);
    // The prefixed handler text obeys the same PDC_ERRBUF_SIZE - 1 limit as the message itself.
    EXPECT_EQ(ta.reports[0].size(), static_cast<size_t>(PDC_ERRBUF_SIZE - 1));
    EXPECT_EQ(ta.reports[0].substr(0, 37), "[1010] PDF_load_image: Couldn't open ");
}

// Each kind of unknown number gives exactly one internal report naming it, and no raise. The kinds
// are a gap in the 1000s, an unregistered thousand, a number past the tables and a negative
// number.
TEST_F(MessagesTest, UnknownNumberIsReported) {
    for (int n : {1001, 5000, 12000, -5}) {
        // The reports are cleared on each round, so the size check counts only this number's
        // report.
        ta.reports.clear();
        pdc_set_message(pdc, n);
        ASSERT_EQ(ta.reports.size(), 1u);
        EXPECT_EQ(ta.reports[0], "Internal error: unknown error number " + std::to_string(n));
    }
}

// ---- registration ----

constexpr pdc_error_info span_table[] = {
    {0, 2001, "two thousand one", nullptr},
    {0, 2999, "two thousand nine hundred ninety-nine", nullptr},
    {0, 3000, "three thousand", nullptr},
    {0, 3999, "three thousand nine hundred ninety-nine", nullptr},
};
constexpr pdc_error_info other_3000[] = {
    {0, 3000, "replaced", nullptr},
};

// This test uses its own core rather than the fixture, so span_table is the first table to claim
// the 2000 and 3000 slots. Its entries reach into the 3000s, so one registration fills both
// thousands.
TEST(Messages, TableSpanningThousandsFillsTheirSlots) {
    test_alloc ta;
    pdc_core *pdc = test_core_new(ta);
    pdc_add_message_table(pdc, 2000, span_table, std::size(span_table));
    pdc_add_message_table(pdc, 3000, other_3000, std::size(other_3000)); // changes nothing
    pdc_add_message_table(pdc, 2000, pdf_messages, pdf_message_count);   // nor this
    // Every span_table text still comes back, so the later registrations at 3000 and 2000 replaced
    // no entry.
    for (const auto &e : span_table) {
        pdc_set_message(pdc, e.errnum);
        EXPECT_STREQ(pdc_last_errmsg(pdc), e.errmsg);
    }
    ta.reports.clear();
    pdc_set_message(pdc, 2100); // not in the table registered first
    EXPECT_EQ(ta.reports.size(), 1u);
    pdc_dispose_core(pdc);
}

// This is the reverse case. pdf_messages at 2000 already covers 3024 in the 3000s, so other_3000
// is dropped, and the empty report list shows it is dropped silently.
TEST(Messages, LibraryGeneratorTableFillsTwoSlots) {
    test_alloc ta;
    pdc_core *pdc = test_core_new(ta);
    pdc_add_message_table(pdc, 2000, pdf_messages, pdf_message_count);
    pdc_add_message_table(pdc, 3000, other_3000, std::size(other_3000));
    pdc_set_message(pdc, 3024);
    EXPECT_STREQ(pdc_last_errmsg(pdc), "Must set default language for Tagged PDF");
    pdc_set_message(pdc, 2914, "C++", "PDF_x", "why");
    EXPECT_STREQ(pdc_last_errmsg(pdc), "Error in VELDAN C++ wrapper function PDF_x (why)");
    EXPECT_TRUE(ta.reports.empty());
    pdc_dispose_core(pdc);
}

// 5003 appears twice and 5002 follows 5003, so numbers must rise strictly within a table.
constexpr pdc_error_info bad_order[] = {{0, 5001, "a", nullptr},
                                        {0, 5003, "b", nullptr},
                                        {0, 5003, "c", nullptr},
                                        {0, 5002, "d", nullptr}};
// In test_table the leading field matches the highest $n that each valid entry uses. Here 5001
// declares one parameter but uses $2, 5002 uses $0, and 5003 has a '$' followed by a blank.
constexpr pdc_error_info bad_params[] = {{1, 5001, "$2 too high", nullptr},
                                         {2, 5002, "$0 zero", nullptr},
                                         {0, 5003, "a $ alone", nullptr}};
// 10001 is reported while 9998 is not, so a table starting at 9000 may not carry numbers above
// 9999.
constexpr pdc_error_info beyond_9999[] = {{0, 9998, "a", nullptr}, {0, 10001, "b", nullptr}};

struct report_case {
    const char *name;
    int firstnum;
    const pdc_error_info *entries;
    int count;
    std::vector<std::string> reports;
};

void PrintTo(const report_case &c, std::ostream *os) {
    *os << c.name;
}

// There is no fixture, because each case needs a core with no tables so that only its own table is
// checked.
class Registration : public ::testing::TestWithParam<report_case> {};

TEST_P(Registration, Reports) {
    test_alloc ta;
    pdc_core *pdc = test_core_new(ta);
    const report_case &c = GetParam();
    pdc_add_message_table(pdc, c.firstnum, c.entries, c.count);
    EXPECT_EQ(ta.reports, c.reports);
    for (int type : ta.report_types)
        EXPECT_EQ(type, 12);
    EXPECT_EQ(pdc_last_errnum(pdc), 0) << "reports set no error number";
    pdc_dispose_core(pdc);
}

// A start such as 2500, 0 or 10000 rejects the whole table with one report, so bad_order's entries
// are never checked in those cases. At 5000 the same table reports 5003 and 5002 but not 5001.
INSTANTIATE_TEST_SUITE_P(
    Messages, Registration,
    ::testing::Values(
        report_case{
            "NotAThousand", 2500, bad_order, 4, {"tried to register unknown error table 2500"}},
        report_case{"BelowRange", 0, bad_order, 4, {"tried to register unknown error table 0"}},
        report_case{
            "AboveRange", 10000, bad_order, 4, {"tried to register unknown error table 10000"}},
        report_case{"Order",
                    5000,
                    bad_order,
                    4,
                    {"duplicate or misplaced error number 5003",
                     "duplicate or misplaced error number 5002"}},
        report_case{"Parameters",
                    5000,
                    bad_params,
                    3,
                    {"illegal parameter '$2' in error message 5001",
                     "illegal parameter '$0' in error message 5002",
                     "illegal '$' in error message 5003"}},
        report_case{"Beyond9999", 9000, beyond_9999, 2, {"invalid error number 10001"}}),
    [](const auto &info) { return std::string(info.param.name); });

// ---- prefixes, warnings, set messages ----

TEST_F(MessagesTest, PrefixIsConsumedByTheRaise) {
    // Pushing 7001 stores the composed prefix for a later message instead of setting a message
    // now.
    pdc_push_errmsg(pdc, 7001, "Foo");
    EXPECT_EQ(raise_in_region([&] { pdc_raise(pdc, 7002); }), "Font 'Foo': Host font not found");
    // The first raise used the prefix and cleared it, so the same raise now yields the bare text.
    EXPECT_EQ(raise_in_region([&] { pdc_raise(pdc, 7002); }), "Host font not found");
}

TEST_F(MessagesTest, PrefixStaysForSetMessagesAndWarnings) {
    pdc_push_errmsg(pdc, 2541, "T3");
    // A warning does not use up the prefix, so it still applies to both set messages that follow.
    pdc_emit_warning(pdc, 2110);
    pdc_set_message(pdc, 1016, "image ", "a.jpg");
    EXPECT_STREQ(pdc_last_errmsg(pdc),
                 "Type3 font 'T3': Couldn't open image file 'a.jpg' for reading (file not found)");
    pdc_set_message(pdc, 1014);
    EXPECT_STREQ(pdc_last_errmsg(pdc), "Type3 font 'T3': Couldn't write output");

    // a new push replaces the prefix instead of nesting it
    pdc_push_errmsg(pdc, 7001, "Bar");
    pdc_set_message(pdc, 7002);
    EXPECT_STREQ(pdc_last_errmsg(pdc), "Font 'Bar': Host font not found");
    // pdc_drop_errmsg clears the prefix without a raise, and later messages come out bare.
    pdc_drop_errmsg(pdc);
    pdc_set_message(pdc, 7002);
    EXPECT_STREQ(pdc_last_errmsg(pdc), "Host font not found");
}

// Pushing a prefix affects only messages composed afterwards; the text already composed is left
// unchanged. The drop clears the pushed prefix before the test ends.
TEST_F(MessagesTest, PushLeavesTheCurrentMessage) {
    pdc_set_message(pdc, 1014);
    pdc_push_errmsg(pdc, 7001, "Foo");
    EXPECT_STREQ(pdc_last_errmsg(pdc), "Couldn't write output");
    pdc_drop_errmsg(pdc);
}

// Warnings leave the earlier raise's error number and message untouched and give no internal
// report. This holds even for a negative number such as -1, which pdc_set_message would report as
// unknown.
TEST_F(MessagesTest, WarningLeavesErrorMessageAndNumber) {
    raise_in_region([&] { pdc_raise(pdc, 2400, "JPEG", "a.jpg"); });
    pdc_emit_warning(pdc, 2428, "mask", "JPEG");
    pdc_emit_warning(pdc, -1);
    EXPECT_EQ(pdc_last_errnum(pdc), 2400);
    EXPECT_STREQ(pdc_last_errmsg(pdc), "Corrupt JPEG image file 'a.jpg'");
    EXPECT_TRUE(ta.reports.empty());
}

// pdc_set_message inside an API call records the number and message for later reading without
// putting the core into the error state.
TEST_F(MessagesTest, SetMessageIsReadableAfterANormalCall) {
    ASSERT_TRUE(pdc_begin_call(pdc, "PDF_load_image"));
    pdc_set_message(pdc, 2434, "a.bin");
    EXPECT_FALSE(pdc_in_error(pdc));
    EXPECT_EQ(pdc_last_errnum(pdc), 2434);
    EXPECT_STREQ(pdc_last_errmsg(pdc), "Unknown image type in file 'a.bin'");
}

// ---- parameter buffers and internal reports ----

TEST_F(MessagesTest, FormatBuffersRotateOverFour) {
    const char *b[5];
    for (int i = 0; i < 5; ++i)
        b[i] = pdc_fmt_arg(pdc, "%d", i);
    EXPECT_STREQ(b[1], "1");
    EXPECT_STREQ(b[3], "3");
    EXPECT_EQ(b[4], b[0]) << "the fifth call reuses the first buffer";
    EXPECT_STREQ(b[0], "4");
    for (int i = 0; i < 4; ++i)
        for (int j = i + 1; j < 4; ++j)
            EXPECT_NE(b[i], b[j]);

    const std::string big(5000, 'y');
    // Each buffer holds PDC_ERRPARM_SIZE - 1 characters and longer output is cut. The format
    // follows printf rules, including %.*s and %g.
    EXPECT_EQ(std::strlen(pdc_fmt_arg(pdc, "%s", big.c_str())),
              static_cast<size_t>(PDC_ERRPARM_SIZE - 1));
    EXPECT_STREQ(pdc_fmt_arg(pdc, "%.*s", 3, "abcdef"), "abc");
    EXPECT_STREQ(pdc_fmt_arg(pdc, "%g", 0.5), "0.5");
}

// pdc_report_internal formats into a PDC_ERRPARM_SIZE buffer, so 5000 characters come out as
// PDC_ERRPARM_SIZE - 1. It neither changes the last error number 1014 nor sets the error state.
TEST_F(MessagesTest, InternalReportIsCutAndRaisesNothing) {
    pdc_set_message(pdc, 1014);
    const std::string big(5000, 'z');
    pdc_report_internal(pdc, "bad table %s", big.c_str());
    ASSERT_EQ(ta.reports.size(), 1u);
    EXPECT_EQ(ta.reports[0].size(), static_cast<size_t>(PDC_ERRPARM_SIZE - 1));
    EXPECT_EQ(ta.reports[0].substr(0, 12), "bad table zz");
    EXPECT_EQ(pdc_last_errnum(pdc), 1014);
    EXPECT_FALSE(pdc_in_error(pdc));
}

// ---- number checks ----

enum check_kind { check_number, check_coord, check_scale };

struct check_case {
    check_kind kind;
    double value;
    int errnum; // 0 = accepted
    const char *text;
};

void PrintTo(const check_case &c, std::ostream *os) {
    *os << c.kind << " " << c.value;
}

class NumberCheck : public MessagesTest, public ::testing::WithParamInterface<check_case> {};

// One check runs in a try region. An accepted value must leave the fixture's initial number 0 and
// its empty message.
TEST_P(NumberCheck, Result) {
    const check_case &c = GetParam();
    bool caught = false;
    PDC_TRY(pdc) {
        if (c.kind == check_number)
            pdc_check_number(pdc, "v", c.value, -1.5, 100);
        else if (c.kind == check_coord)
            pdc_check_coord(pdc, "v", c.value);
        else
            pdc_check_scale(pdc, "v", c.value);
    }
    PDC_CATCH(pdc) {
        caught = true;
    }
    EXPECT_EQ(caught, c.errnum != 0);
    EXPECT_EQ(pdc_last_errnum(pdc), c.errnum);
    EXPECT_STREQ(pdc_last_errmsg(pdc), c.text);
}

// Both bounds of pdc_check_number are inclusive: 100 and -1.5 pass, while 100.25 and -2 raise.
// Values print with %f, which is why 2e-7 shows as 0.000000. NaN and -infinity both raise 1111,
// and pdc_check_coord accepts 1e18 but not 2e18. pdc_check_scale rejects 0 and 2e-7 yet accepts
// -1e-6, so it tests the value's size, with the cut-off between 2e-7 and 1e-6.
INSTANTIATE_TEST_SUITE_P(
    Messages, NumberCheck,
    ::testing::Values(
        check_case{check_number, 100, 0, ""}, check_case{check_number, -1.5, 0, ""},
        check_case{check_number, -2, 1107,
                   "Floating point parameter 'v' has bad value -2.000000 (minimum -1.500000)"},
        check_case{check_number, 100.25, 1109,
                   "Floating point parameter 'v' has bad value 100.250000 (maximum 100.000000)"},
        check_case{check_number, NAN, 1111,
                   "Floating point parameter 'v' has bad value (not a number)"},
        check_case{check_coord, -INFINITY, 1111,
                   "Floating point parameter 'v' has bad value (not a number)"},
        check_case{check_coord, 1e18, 0, ""},
        check_case{check_coord, 2e18, 1109,
                   "Floating point parameter 'v' has bad value 2000000000000000000.000000 "
                   "(maximum 1000000000000000000.000000)"},
        check_case{check_scale, 2e-7, 1101,
                   "Floating point parameter 'v' has bad value 0.000000 (too close to 0)"},
        check_case{check_scale, -1e-6, 0, ""},
        check_case{check_scale, 0, 1101,
                   "Floating point parameter 'v' has bad value 0.000000 (too close to 0)"}));

} // namespace
