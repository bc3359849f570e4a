/*
 * Tests the option-list code. pdc_split_stringlist cuts text into tokens, the two text_to
 * functions check single numbers, and pdc_parse_optionlist matches tokens against a pdc_optdef
 * table to build a pdc_optresult array. That array holds one entry per definition, sorted by name,
 * with res[0] carrying numdef and lastind. pdc_lookup_option copies values out and marks its
 * option as last, which the take, percent and UTF-8 queries then refer to. Results are freed by
 * pdc_discard_optionlist. A failed parse returns null with its number and message in the core, or
 * raises when verbose.
 */
#include "pc_optparse.h"

#include "core_fixture.h"

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// ---------------------------------------------------------------------------
// definition tables of the kinds the library's own tables use

constexpr pdc_keyconn fitmethod_keys[] = {{"nofit", 0}, {"clip", 1},   {"auto", 2}, {"slice", 3},
                                          {"meet", 4},  {"entire", 5}, {nullptr, 0}};
// The codes follow the version text, "1.5" giving 15, the same form as client_data's
// compatibility.
constexpr pdc_keyconn compat_keys[] = {{"1.3", 13}, {"1.4", 14}, {"1.5", 15},
                                       {"1.6", 16}, {"1.7", 17}, {nullptr, 0}};
// The codes are distinct bits, so under PDC_OPT_BUILDOR several keywords OR into one value:
// noprint | nocopy = 4 | 16 = 20.
constexpr pdc_keyconn perm_keys[] = {
    {"noprint", 4}, {"nomodify", 8}, {"nocopy", 16}, {"noannots", 32}, {nullptr, 0}};
// This gives the integer option width a keyword. 'width none' stores -1 although the numeric range
// is 0 to 1000 and 'width -5' is rejected.
constexpr pdc_keyconn width_keys[] = {{"none", -1}, {nullptr, 0}};
// This table is used with PDC_OPT_CASESENS, so only the exact spelling 'Upper' matches and
// 'casekey upper' fails with 1414.
constexpr pdc_keyconn Case_keys[] = {{"Upper", 1}, {nullptr, 0}};

// Unsorted on purpose: the result must be sorted for lookup.
constexpr pdc_optdef test_options[] = {
    {"fitmethod", pdc_keywordlist, PDC_OPT_NONE, 1, 1, 0, 0, fitmethod_keys},
    {"boxsize", pdc_scalarlist, PDC_OPT_NONE, 2, 2, 0, PDC_FLOAT_MAX, nullptr},
    {"position", pdc_scalarlist, PDC_OPT_NONE, 1, 2, PDC_FLOAT_MIN, PDC_FLOAT_MAX, nullptr},
    {"adjustpage", pdc_booleanlist, PDC_OPT_NONE, 1, 1, 0, 0, nullptr},
    {"filename", pdc_stringlist, PDC_OPT_NONE, 1, 1, 0, 1024, nullptr},
    {"names", pdc_stringlist, PDC_OPT_NOSPACES, 1, 4, 1, 8, nullptr},
    {"compatibility", pdc_keywordlist, PDC_OPT_NONE, 1, 1, 0, 0, compat_keys},
    {"width", pdc_integerlist, PDC_OPT_NONE, 1, 1, 0, 1000, width_keys},
    {"offset", pdc_integerlist, PDC_OPT_NONE, 1, 1, -100, 100, nullptr},
    {"image", pdc_imagehandle, PDC_OPT_NONE, 1, 1, 0, 0, nullptr},
    {"bookmark", pdc_bookmarkhandle, PDC_OPT_NONE, 1, 1, 0, 0, nullptr},
    {"permissions", pdc_keywordlist, PDC_OPT_BUILDOR, 1, 4, 0, 0, perm_keys},
    {"scale", pdc_doublelist, PDC_OPT_PERCENT | PDC_OPT_PERCRANGE | PDC_OPT_NOZERO, 1, 2, -1000,
     1000, nullptr},
    {"ratio", pdc_floatlist, PDC_OPT_PERCENT, 1, 40, -1000, 1000, nullptr},
    {"dash", pdc_doublelist, PDC_OPT_EVENNUM, 0, 8, 0, 100, nullptr},
    {"triple", pdc_integerlist, PDC_OPT_ODDNUM, 1, 5, 0, 100, nullptr},
    {"char", pdc_unicharlist, PDC_OPT_NONE, 1, 1, 0, 0x10FFFF, nullptr},
    {"poly", pdc_polylinelist, PDC_OPT_PERCENT, 1, 2, 0, 0, nullptr},
    {"box", pdc_polylinelist, PDC_OPT_ISBOX, 1, 1, 0, 0, nullptr},
    {"polygon", pdc_polylinelist, PDC_OPT_CLOSEPOLY, 1, 1, 0, 0, nullptr},
    {"newfeature", pdc_booleanlist, PDC_OPT_PDC_1_6, 1, 1, 0, 0, nullptr},
    {"legacy", pdc_booleanlist, PDC_OPT_UNSUPP, 1, 1, 0, 0, nullptr},
    {"pairs", pdc_stringlist, PDC_OPT_SPLITEQUAL | PDC_OPT_SAVEORIG, 1, 8, 0, 100, nullptr},
    {"title", pdc_stringlist, PDC_OPT_CONVUTF8, 1, 1, 0, 1000, nullptr},
    {"casekey", pdc_keywordlist, PDC_OPT_CASESENS, 1, 1, 0, 0, Case_keys},
    {"nozero", pdc_doublelist, PDC_OPT_NOZERO, 1, 1, -10, 10, nullptr},
    PDC_OPT_TERMINATE};
// Each row gives the name, value type, flags, minimum and maximum count of values, minimum and
// maximum value (string length for string lists) and the keyword table. pdc_optdef_table_ok runs
// at compile time, so a bad table stops the build; duplicate_table below shows that a repeated
// name fails it. These rows are out of name order on purpose.
static_assert(pdc_optdef_table_ok(test_options));

// Sorted, with dependencies.
constexpr pdc_optdef dep_options[] = {
    {"a1", pdc_booleanlist, PDC_OPT_NONE, 1, 1, 0, 0, nullptr},
    {"a2", pdc_booleanlist, PDC_OPT_REQUIRIF1, 1, 1, 0, 0, nullptr},
    {"b1", pdc_booleanlist, PDC_OPT_NONE, 1, 1, 0, 0, nullptr},
    {"b2", pdc_booleanlist, PDC_OPT_IGNOREIF1, 1, 1, 0, 0, nullptr},
    {"b3", pdc_booleanlist, PDC_OPT_IGNOREIF2, 1, 1, 0, 0, nullptr},
    {"c1", pdc_booleanlist, PDC_OPT_NONE, 1, 1, 0, 0, nullptr},
    {"c2", pdc_booleanlist, PDC_OPT_NONE, 1, 1, 0, 0, nullptr},
    {"c3", pdc_booleanlist, PDC_OPT_REQUIRIF2, 1, 1, 0, 0, nullptr},
    {"need", pdc_booleanlist, PDC_OPT_REQUIRED, 1, 1, 0, 0, nullptr},
    PDC_OPT_TERMINATE};
// Each dependency flag refers to the rows just above it. a2 becomes required once a1 is given, and
// c3 once c1 or c2 is given. b2 is dropped when b1 is present, and b3 when b1 or b2 is; need is
// always required.
static_assert(pdc_optdef_table_ok(dep_options));

constexpr pdc_optdef duplicate_table[] = {{"a", pdc_booleanlist, PDC_OPT_NONE, 1, 1, 0, 0, nullptr},
                                          {"a", pdc_booleanlist, PDC_OPT_NONE, 1, 1, 0, 0, nullptr},
                                          PDC_OPT_TERMINATE};
static_assert(!pdc_optdef_table_ok(duplicate_table));

// Compatibility 15 makes options flagged PDC_OPT_PDC_1_6 fail with 1432. maximage 3 accepts image
// handles up to 3 and rejects 4. The other fields stay zero.
pdc_clientdata client_data() {
    pdc_clientdata cd{};
    cd.compatibility = 15;
    cd.maximage = 3;
    cd.maxbookmark = 2;
    return cd;
}

// The count returned is negative when braces are unbalanced, yet the tokens found are still in the
// list, hence std::abs. The list is released here, so callers get plain strings.
std::vector<std::string> split(pdc_core *pdc, const char *text, int flags, int *count) {
    char **list = nullptr;
    *count = pdc_split_stringlist(pdc, text, nullptr, flags, &list);
    std::vector<std::string> out;
    for (int i = 0; i < std::abs(*count); ++i)
        out.emplace_back(list[i]);
    pdc_release_stringlist(pdc, list);
    return out;
}

using OptParse = CoreTest;

// ---------------------------------------------------------------------------
// tokenizer

TEST_F(OptParse, SplitTable) {
    struct row {
        const char *text;
        int flags;
        int count;
        std::vector<std::string> tokens;
    };
    // Flags 1 enables braces and backslashes; flags 0 splits at whitespace only. A leading UTF-8
    // byte order mark is skipped, and adjacent groups join, so '{a}{b}' gives 'ab'. At the outer
    // level two backslashes give one, and a backslash before a brace makes it literal. Inside a
    // nested level the escapes are kept for the later split of that token. Unbalanced input
    // returns -1 with the text found.
    const row rows[] = {
        {nullptr, 1, 0, {}},
        {"", 1, 0, {}},
        {" \t\n ", 1, 0, {}},
        {"\xEF\xBB\xBF  a b", 1, 2, {"a", "b"}},
        {"  a  b  ", 1, 2, {"a", "b"}},
        {"{a b}", 1, 1, {"a b"}},
        {"{}", 1, 1, {""}},
        {"{x {y}}", 1, 1, {"x {y}"}},
        {"{a}{b}", 1, 1, {"ab"}},
        {"{a\\} b}", 1, 1, {"a} b"}},
        {"\\\\{x}", 1, 1, {"\\x"}},
        {"a\\\\b", 1, 1, {"a\\b"}},
        {"a\\\\\\\\b", 1, 1, {"a\\\\b"}},
        {"{x {a\\} \\\\}}", 1, 1, {"x {a\\} \\\\}"}}, // inner level left for the inner split
        {"a\\{b", 1, 1, {"a{b"}},
        {"{a b", 1, -1, {"a b"}},
        {"a}", 1, -1, {"a}"}},
        {"{a b}", 0, 2, {"{a", "b}"}},
        {"a\\\\b", 0, 1, {"a\\\\b"}},
    };
    for (const row &r : rows) {
        int n;
        const auto tokens = split(pdc, r.text, r.flags, &n);
        EXPECT_EQ(n, r.count) << (r.text ? r.text : "(null)");
        EXPECT_EQ(tokens, r.tokens) << (r.text ? r.text : "(null)");
    }
}

// Forty tokens make the list grow past sixteen entries, and both the first and the last token
// survive the growth.
TEST_F(OptParse, SplitGrowsListBeyondSixteenTokens) {
    std::string text;
    for (int i = 0; i < 40; ++i)
        text += std::to_string(i) + " ";
    int n;
    const auto tokens = split(pdc, text.c_str(), 0, &n);
    ASSERT_EQ(n, 40);
    EXPECT_EQ(tokens[0], "0");
    EXPECT_EQ(tokens[39], "39");
}

// ---------------------------------------------------------------------------
// number syntax

TEST_F(OptParse, NumberSyntax) {
    struct row {
        const char *text;
        bool ok;
        double value;
    };
    // Accepted forms are a comma or a point as decimal separator, a leading sign, a leading point
    // and an exponent with optional sign. Rejected forms are a trailing point, any blank, trailing
    // letters, an exponent without digits, '0e1', and magnitudes past 1e300 such as 1e301.
    const row rows[] = {
        {"1,5", true, 1.5}, {"1.5", true, 1.5},    {".5", true, 0.5},      {"-.5", true, -0.5},
        {"+3", true, 3},    {"1e-3", true, 0.001}, {"2E2", true, 200},     {"1.5e+2", true, 150},
        {"1.", false, 0},   {"0e1", false, 0},     {"12abc", false, 0},    {"", false, 0},
        {"-", false, 0},    {"+", false, 0},       {" 1", false, 0},       {"1 ", false, 0},
        {"e5", false, 0},   {".e5", false, 0},     {"1e", false, 0},       {"1E", false, 0},
        {"1e+", false, 0},  {"1e301", false, 0},   {"1e300", true, 1e300}, {"1e-300", true, 1e-300},
        {"1..2", false, 0}, {"0", true, 0},        {"-0.0", true, 0},
    };
    for (const row &r : rows) {
        // v starts at -42, so a parse that claims success without writing shows up in the value
        // check.
        double v = -42;
        EXPECT_EQ(pdc_text_to_double(r.text, &v), r.ok) << r.text;
        if (r.ok) {
            EXPECT_DOUBLE_EQ(v, r.value) << r.text;
        }
    }
}

TEST_F(OptParse, IntegerSyntax) {
    struct row {
        const char *text;
        int flags;
        bool ok;
        long long value;
    };
    // Hex comes with a 0x, x or X prefix or between angle brackets, with an optional sign in
    // front. PDC_INT_CHAR and PDC_INT_SHORT narrow the range, and PDC_INT_UNSIGNED moves it to
    // non-negative values. The base flags force one base, so octal '17' is 15 and '18' fails.
    // Without flags the range is that of a 32-bit signed int: 2147483647 passes and 2147483648
    // fails.
    const row rows[] = {
        {"0x20", 0, true, 32},
        {"<20>", 0, true, 32},
        {"x1F", 0, true, 31},
        {"X1f", 0, true, 31},
        {"-0x10", 0, true, -16},
        {"<20", 0, false, 0},
        {"0x", 0, false, 0},
        {"<>", 0, false, 0},
        {"12abc", 0, false, 0},
        {"-5", PDC_INT_UNSIGNED, false, 0},
        {"-5", 0, true, -5},
        {"2147483647", 0, true, 2147483647},
        {"2147483648", 0, false, 0},
        {"-2147483648", 0, true, -2147483648LL},
        {"4294967295", PDC_INT_UNSIGNED, true, 4294967295LL},
        {"4294967296", PDC_INT_UNSIGNED, false, 0},
        {"127", PDC_INT_CHAR, true, 127},
        {"128", PDC_INT_CHAR, false, 0},
        {"-128", PDC_INT_CHAR, true, -128},
        {"255", PDC_INT_CHAR | PDC_INT_UNSIGNED, true, 255},
        {"65535", PDC_INT_SHORT | PDC_INT_UNSIGNED, true, 65535},
        {"32768", PDC_INT_SHORT, false, 0},
        {"ff", PDC_INT_HEXADEC, true, 255},
        {"0x10", PDC_INT_DEC, false, 0},
        {"17", PDC_INT_OCTAL, true, 15},
        {"18", PDC_INT_OCTAL, false, 0},
        {"+", 0, false, 0},
        {"", 0, false, 0},
        {"99999999999999999999999", 0, false, 0},
    };
    for (const row &r : rows) {
        int v = -42;
        EXPECT_EQ(pdc_text_to_int(r.text, r.flags, &v), r.ok) << r.text;
        if (r.ok) {
            // The expected value goes through uint32_t, so unsigned 4294967295 is compared as -1,
            // the int its bits form.
            EXPECT_EQ(v, static_cast<int>(static_cast<uint32_t>(r.value))) << r.text;
        }
    }
}

// ---------------------------------------------------------------------------
// parsing: values

TEST_F(OptParse, EqualsSignsAndBlanksParseAlike) {
    // An option and its value may be joined by '=' or by any whitespace, with or without blanks
    // around '='. All three lists must give the same result.
    const char *lists[] = {"boxsize={595 842}  position {50 50} fitmethod=meet",
                           "boxsize {595 842} position {50 50} fitmethod meet",
                           "boxsize = {595 842}\tposition={50 50}\nfitmethod = meet"};
    for (const char *list : lists) {
        pdc_optresult *res = pdc_parse_optionlist(pdc, list, test_options, nullptr, false);
        ASSERT_NE(res, nullptr) << list;
        double box[2] = {0, 0}, pos[2] = {0, 0};
        int fit = -1;
        // pdc_lookup_option returns the number of values and copies them into the given array; 0
        // means the option was absent or is unknown.
        EXPECT_EQ(pdc_lookup_option("boxsize", res, box, nullptr), 2);
        EXPECT_EQ(pdc_lookup_option("position", res, pos, nullptr), 2);
        EXPECT_EQ(pdc_lookup_option("fitmethod", res, &fit, nullptr), 1);
        EXPECT_EQ(box[0], 595);
        EXPECT_EQ(box[1], 842);
        EXPECT_EQ(pos[0], 50);
        EXPECT_EQ(fit, 4);
        EXPECT_EQ(pdc_lookup_option("adjustpage", res, nullptr, nullptr), 0);
        EXPECT_EQ(pdc_lookup_option("nosuchoption", res, nullptr, nullptr), 0);
        pdc_discard_optionlist(pdc, res);
    }
}

TEST_F(OptParse, ValueTable) {
    // list, option, expected value count, expected first slot as double
    struct row {
        const char *list;
        const char *option;
        int count;
        double first;
    };
    pdc_clientdata cd = client_data();
    // A repeated option keeps its last value, so clip gives 1. A bare boolean means true and a
    // 'no' prefix means false; keys and boolean values ignore case. A boolean followed by another
    // option name takes the implied true. Keyword lists under BUILDOR OR their codes, and '%'
    // divides by 100. char accepts a literal, U+ or u+ code, a number, a name, '#x' hex, or a
    // glyph name after '.'.
    const row rows[] = {
        {"fitmethod meet fitmethod clip", "fitmethod", 1, 1},
        {"adjustpage", "adjustpage", 1, 1},
        {"noadjustpage", "adjustpage", 1, 0},
        {"adjustpage false", "adjustpage", 1, 0},
        {"ADJUSTPAGE TRUE", "adjustpage", 1, 1},
        {"adjustpage fitmethod meet", "adjustpage", 1, 1},
        {"width 0x20", "width", 1, 32},
        {"width <20>", "width", 1, 32},
        {"width none", "width", 1, -1},
        {"offset -5", "offset", 1, -5},
        {"image 1", "image", 1, 1},
        {"permissions {noprint nocopy}", "permissions", 1, 20},
        {"scale 50%", "scale", 1, 0.5},
        {"scale {2 50%}", "scale", 2, 2},
        {"char A", "char", 1, 'A'},
        {"char U+20AC", "char", 1, 0x20AC},
        {"char u+0041", "char", 1, 0x41},
        {"char 0x41", "char", 1, 0x41},
        {"char 65", "char", 1, 65},
        {"char euro", "char", 1, 0x20AC},
        {"char #x41", "char", 1, 0x41},
        {"char .Euro", "char", 1, 0x20AC},
        {"char .uni00E9", "char", 1, 0xE9},
        {"char linefeed", "char", 1, 10},
        {"ratio 0.25", "ratio", 1, 0.25},
        {"dash {}", "dash", 0, 0},
        {"dash {1 2}", "dash", 2, 1},
        {"triple {1 2 3}", "triple", 3, 1},
        {"nozero 0.5", "nozero", 1, 0.5},
        {"casekey Upper", "casekey", 1, 1},
        {"newfeature", "newfeature", 0, 0}, // compatibility 1.5 < 1.6, checked below
    };
    for (const row &r : rows) {
        // This picks the row whose option needs PDF 1.6; ErrorTable shows that the same list fails
        // with client_data.
        const bool needs_16 = std::strcmp(r.option, "newfeature") == 0;
        pdc_optresult *res =
            pdc_parse_optionlist(pdc, r.list, test_options, needs_16 ? nullptr : &cd, false);
        ASSERT_NE(res, nullptr) << r.list << ": " << errmsg();
        void *vals = nullptr;
        const int n = pdc_lookup_option(r.option, res, nullptr, &vals);
        if (needs_16) {
            // without client data the version check is off
            EXPECT_EQ(n, 1) << r.list;
            pdc_discard_optionlist(pdc, res);
            continue;
        }
        EXPECT_EQ(n, r.count) << r.list;
        if (n > 0) {
            // res[0].lastind indexes the entry of the last looked-up option, and its definition's
            // type decides the element type of vals. That is double for double and scalar lists,
            // float for float lists, and int for the other types used here.
            const pdc_optdef *d = res[res[0].lastind].defopt;
            double first;
            if (d->type == pdc_doublelist || d->type == pdc_scalarlist)
                first = static_cast<double *>(vals)[0];
            else if (d->type == pdc_floatlist)
                first = static_cast<float *>(vals)[0];
            else
                first = static_cast<int *>(vals)[0];
            EXPECT_DOUBLE_EQ(first, r.first) << r.list;
        }
        pdc_discard_optionlist(pdc, res);
    }
}

// With hastobepos set, image handles are given from 1 and stored one lower, so 'image 1' becomes
// 0. 'image 0' then falls out of range with 1434, while bookmark handles keep the given value.
TEST_F(OptParse, HandlesCountedFromOne) {
    pdc->hastobepos = 1;
    pdc_clientdata cd = client_data();
    pdc_optresult *res = pdc_parse_optionlist(pdc, "image 1 bookmark 1", test_options, &cd, false);
    ASSERT_NE(res, nullptr) << errmsg();
    int image = -1, bookmark = -1;
    pdc_lookup_option("image", res, &image, nullptr);
    pdc_lookup_option("bookmark", res, &bookmark, nullptr);
    EXPECT_EQ(image, 0);
    EXPECT_EQ(bookmark, 1); // bookmark handles are not shifted
    pdc_discard_optionlist(pdc, res);

    EXPECT_EQ(pdc_parse_optionlist(pdc, "image 0", test_options, &cd, false), nullptr);
    EXPECT_EQ(errnum(), 1434);
    EXPECT_EQ(errmsg(), "Option 'image' has bad image handle 0");
}

TEST_F(OptParse, StringOptions) {
    // Braces keep the blanks in the file name inside one value. PDC_OPT_SPLITEQUAL splits each
    // 'a=b' word at '=', so two pairs give four strings. PDC_OPT_SAVEORIG keeps the raw value text
    // in origval.
    pdc_optresult *res =
        pdc_parse_optionlist(pdc, "filename {C:/My Files/a.pdf} names {ab cd} pairs {a=b c=d}",
                             test_options, nullptr, false);
    ASSERT_NE(res, nullptr) << errmsg();
    char buf[64];
    EXPECT_EQ(pdc_lookup_option("filename", res, buf, nullptr), 1);
    EXPECT_STREQ(buf, "C:/My Files/a.pdf");
    void *vals;
    ASSERT_EQ(pdc_lookup_option("names", res, nullptr, &vals), 2);
    EXPECT_STREQ(static_cast<char **>(vals)[1], "cd");
    ASSERT_EQ(pdc_lookup_option("pairs", res, nullptr, &vals), 4);
    EXPECT_STREQ(static_cast<char **>(vals)[3], "d");
    EXPECT_STREQ(res[res[0].lastind].origval, "a=b c=d");

    // taken memory belongs to the caller; the rest is still freed by discard
    char *raw = static_cast<char *>(pdc_take_last_option(res, PDC_OPT_SAVEORIG_TAKEN));
    ASSERT_NE(raw, nullptr);
    // Once taken, the saved text no longer belongs to res, so a second take finds nothing.
    EXPECT_EQ(pdc_take_last_option(res, PDC_OPT_SAVEORIG_TAKEN), nullptr);
    pdc_lookup_option("filename", res, nullptr, nullptr);
    // PDC_OPT_SAVE1ELEM takes only the first string of the last looked-up option. The flag 0
    // further down takes the whole array, whose strings the caller frees one by one before the
    // array itself.
    char *first = static_cast<char *>(pdc_take_last_option(res, PDC_OPT_SAVE1ELEM));
    EXPECT_STREQ(first, "C:/My Files/a.pdf");
    pdc_lookup_option("names", res, nullptr, nullptr);
    char **all = static_cast<char **>(pdc_take_last_option(res, 0));
    ASSERT_NE(all, nullptr);
    pdc_discard_optionlist(pdc, res);
    pdc_release(pdc, raw);
    pdc_release(pdc, first);
    pdc_release(pdc, all[0]);
    pdc_release(pdc, all[1]);
    pdc_release(pdc, all);
}

TEST_F(OptParse, ValueBeginningLikeUtf16StaysInItsToken) {
    // The bytes FE FF open the value like a UTF-16 mark. The filename value still ends at the
    // blank after 'ab' and keeps both bytes as given.
    pdc_optresult *res = pdc_parse_optionlist(pdc,
                                              "filename \xFE\xFF"
                                              "ab width 3",
                                              test_options, nullptr, false);
    ASSERT_NE(res, nullptr) << errmsg();
    char buf[16];
    ASSERT_EQ(pdc_lookup_option("filename", res, buf, nullptr), 1);
    EXPECT_STREQ(buf, "\xFE\xFF"
                      "ab");
    pdc_discard_optionlist(pdc, res);
}

// Taking before any lookup, or after looking up an option that was not given, returns nullptr;
// discarding a null result is accepted.
TEST_F(OptParse, TakeLastWithNothingFetched) {
    pdc_optresult *res = pdc_parse_optionlist(pdc, "width 3", test_options, nullptr, false);
    ASSERT_NE(res, nullptr);
    EXPECT_EQ(pdc_take_last_option(res, 0), nullptr);
    pdc_lookup_option("boxsize", res, nullptr, nullptr); // not given
    EXPECT_EQ(pdc_take_last_option(res, 0), nullptr);
    pdc_discard_optionlist(pdc, res);
    pdc_discard_optionlist(pdc, nullptr);
}

TEST_F(OptParse, PercentAndPolylines) {
    // In 'scale {3 50%}' only value 1 carries a percent mark. Each poly group is a list of x y
    // pairs; in '0 0 100% 50%' values 2 and 3 are marked and become 1.0 and 0.5.
    pdc_optresult *res = pdc_parse_optionlist(
        pdc, "scale {3 50%} poly {{0 0 100% 50%} {1 2}} box {{0 0 10 20}} polygon {{0 0 1 0 1 1}}",
        test_options, nullptr, false);
    ASSERT_NE(res, nullptr) << errmsg();
    EXPECT_EQ(pdc_lookup_option("scale", res, nullptr, nullptr), 2);
    EXPECT_FALSE(pdc_last_option_is_percent(res, 0));
    EXPECT_TRUE(pdc_last_option_is_percent(res, 1));

    void *vals;
    ASSERT_EQ(pdc_lookup_option("poly", res, nullptr, &vals), 2);
    const auto *pl = static_cast<pdc_polyline *>(vals);
    ASSERT_EQ(pl[0].np, 2);
    EXPECT_EQ(pl[0].p[1].x, 1.0);
    EXPECT_EQ(pl[0].p[1].y, 0.5);
    EXPECT_TRUE(pdc_last_option_is_percent(res, 2));
    EXPECT_FALSE(pdc_last_option_is_percent(res, 1));
    ASSERT_EQ(pl[1].np, 1);
    EXPECT_EQ(pl[1].p[0].y, 2.0);

    // PDC_OPT_CLOSEPOLY keeps np at the three given points and stores a copy of the first point
    // after them.
    ASSERT_EQ(pdc_lookup_option("polygon", res, nullptr, &vals), 1);
    pl = static_cast<pdc_polyline *>(vals);
    ASSERT_EQ(pl[0].np, 3);
    EXPECT_EQ(pl[0].p[3].x, 0.0); // closing point, one beyond np
    EXPECT_EQ(pl[0].p[3].y, 0.0);
    pdc_discard_optionlist(pdc, res);
}

TEST_F(OptParse, Utf8Marks) {
    // A byte order mark at the start of the list flags each fetched value as UTF-8, and
    // PDC_OPT_CONVUTF8 then gives title a mark of its own.
    pdc_optresult *res = pdc_parse_optionlist(pdc,
                                              "\xEF\xBB\xBF"
                                              "filename abc title x",
                                              test_options, nullptr, false);
    ASSERT_NE(res, nullptr) << errmsg();
    EXPECT_FALSE(pdc_last_option_is_utf8(res)); // nothing fetched yet
    pdc_lookup_option("filename", res, nullptr, nullptr);
    EXPECT_TRUE(pdc_last_option_is_utf8(res));
    char buf[32];
    // the list was UTF-8: even an ASCII title gets a mark
    pdc_lookup_option("title", res, buf, nullptr);
    EXPECT_STREQ(buf, "\xEF\xBB\xBFx");
    pdc_discard_optionlist(pdc, res);

    // Without a list mark, non-ASCII UTF-8 in title is still returned with a mark, yet
    // pdc_last_option_is_utf8 stays false for it. For filename, its own leading mark sets the
    // flag.
    res = pdc_parse_optionlist(pdc, "title {R\xC3\xA9sum\xC3\xA9} filename \xEF\xBB\xBFz",
                               test_options, nullptr, false);
    ASSERT_NE(res, nullptr) << errmsg();
    pdc_lookup_option("title", res, buf, nullptr);
    EXPECT_STREQ(buf, "\xEF\xBB\xBFR\xC3\xA9sum\xC3\xA9");
    EXPECT_FALSE(pdc_last_option_is_utf8(res));
    pdc_lookup_option("filename", res, nullptr, nullptr);
    EXPECT_TRUE(pdc_last_option_is_utf8(res));
    pdc_discard_optionlist(pdc, res);

    res = pdc_parse_optionlist(pdc, "title plain", test_options, nullptr, false);
    ASSERT_NE(res, nullptr);
    pdc_lookup_option("title", res, buf, nullptr);
    EXPECT_STREQ(buf, "plain"); // host ASCII stays plain
    pdc_discard_optionlist(pdc, res);
}

// ---------------------------------------------------------------------------
// parsing: failures, each with its message

TEST_F(OptParse, ErrorTable) {
    struct row {
        const char *list;
        int errnum;
        const char *message;
    };
    pdc_clientdata cd = client_data();
    const std::string longkey(300, 'k');
    const std::string longkey_list = longkey + " 1";
    // The 300-character key is cut to its first 256 characters inside the message.
    const std::string cutmsg = "Unknown option '" + longkey.substr(0, 256) + "'";
    // Each row fails one check: braces, a missing value, an unknown key, counts, keywords, number
    // syntax and range, percent range, zero under PDC_OPT_NOZERO, string length and blanks,
    // handles, version and support flags, even or odd counts, Unicode values, polyline shapes and
    // invalid UTF-8. A 'no' prefix works only on a boolean with no value. PDC_OPT_PERCRANGE holds
    // percent values of scale to 0% to 100%, and 1e-7 counts as zero.
    const row rows[] = {
        {"boxsize {595 842", 1440, "Braces aren't balanced in option list 'boxsize {595 842'"},
        {"fitmethod", 1406, "Option 'fitmethod' doesn't have a value"},
        {"nofitmethod meet", 1400, "Unknown option 'nofitmethod'"},
        {"noadjustpage false", 1400, "Unknown option 'noadjustpage'"},
        {longkey_list.c_str(), 1400, cutmsg.c_str()},
        {"compatibility {1.4 1.5}", 1404, "Option 'compatibility' has too many values (> 1)"},
        {"boxsize 595", 1402, "Option 'boxsize' has too few values (< 2)"},
        {"adjustpage maybe", 1400, "Unknown option 'maybe'"}, // implied value, then a stray key
        {"adjustpage {maybe}", 1400, "Unknown option 'maybe'"},
        {"fitmethod bogus", 1414, "Option 'fitmethod' has bad keyword 'bogus'"},
        {"casekey upper", 1414, "Option 'casekey' has bad keyword 'upper'"},
        {"width 12abc", 1412, "Option 'width' has bad number value '12abc'"},
        {"width -5", 1412, "Option 'width' has bad number value '-5'"},
        {"width 1001", 1418, "Value 1001 for option 'width' is too large (maximum 1000)"},
        {"offset -101", 1416, "Value -101 for option 'offset' is too small (minimum -100)"},
        {"boxsize {1. 2}", 1412, "Option 'boxsize' has bad number value '1.'"},
        {"boxsize {0e1 2}", 1412, "Option 'boxsize' has bad number value '0e1'"},
        {"boxsize {1e 2}", 1412, "Option 'boxsize' has bad number value '1e'"},
        {"scale 150%", 1419, "Value 150% for option 'scale' is too large (maximum 100%)"},
        {"scale -1%", 1417, "Value -1% for option 'scale' is too small (minimum 0%)"},
        {"scale 0", 1420, "Option 'scale' has bad value 0"},
        {"nozero 1e-7", 1420, "Option 'nozero' has bad value 1e-7"},
        {"names {abcdefghi}", 1424,
         "String value 'abcdefghi' for option 'names' is too long (maximum 8)"},
        {"names {{}}", 1422, "String value '' for option 'names' is too short (minimum 1)"},
        {"names {{a b}}", 1426, "Option 'names' has bad string value 'a b' (contains whitespace)"},
        {"image 4", 1434, "Option 'image' has bad image handle 4"},
        {"bookmark -1", 1412, "Option 'bookmark' has bad number value '-1'"},
        {"newfeature", 1432, "Option 'newfeature' is not supported in PDF 1.5"},
        {"legacy", 1439, "Option 'legacy' not supported in this configuration"},
        {"dash {1 2 3}", 1442, "Option 'dash' has odd number of values"},
        {"triple {1 2}", 1444, "Option 'triple' has even number of values"},
        {"char U+D800", 1415, "Option 'char' has bad Unicode value or character name 'U+D800'"},
        {"char U+110000", 1415, "Option 'char' has bad Unicode value or character name 'U+110000'"},
        {"char nosuchname", 1415,
         "Option 'char' has bad Unicode value or character name 'nosuchname'"},
        {"char .nosuchglyph", 1415,
         "Option 'char' has bad Unicode value or character name '.nosuchglyph'"},
        {"poly {{1 2 3}}", 1442, "Option 'poly' has odd number of values"},
        {"box {{1 2 3 4 5 6}}", 1452, "Option 'box' has bad box '1 2 3 4 5 6'"},
        {"polygon {{1 2 3 4}}", 1458,
         "Option 'polygon' has bad polyline '1 2 3 4' (too few "
         "vertices <= 2)"},
        {"poly {{1 x}}", 1412, "Option 'poly' has bad number value '1 x'"},
        {"title {\xC3\x28}", 1506,
         "Invalid text string according to the current codepage 'cp65001'"},
    };
    // the core's list of temporary blocks is created once and kept
    pdc_sweep_temp(pdc);
    // This warm-up parse creates that list before the first row measures ta.live, so its blocks
    // are not counted as a leak.
    pdc_discard_optionlist(pdc, pdc_parse_optionlist(pdc, "", test_options, nullptr, false));
    for (const row &r : rows) {
        // ta.live counts blocks still allocated. Once pdc_sweep_temp has freed the failed parse's
        // temporary blocks, the count must be back where it was.
        const int before = static_cast<int>(ta.live);
        EXPECT_EQ(pdc_parse_optionlist(pdc, r.list, test_options, &cd, false), nullptr) << r.list;
        EXPECT_EQ(errnum(), r.errnum) << r.list;
        EXPECT_EQ(errmsg(), r.message) << r.list;
        pdc_sweep_temp(pdc);
        EXPECT_EQ(ta.live, before) << r.list;
    }
}

// At most 32 values of one option can carry '%', so 33 percent values fail with 1456. 40 plain
// values, the maximum count for ratio, parse.
TEST_F(OptParse, TooManyPercentValues) {
    std::string list = "ratio {";
    for (int i = 0; i < 33; ++i)
        list += "1% ";
    list += "}";
    EXPECT_EQ(pdc_parse_optionlist(pdc, list.c_str(), test_options, nullptr, false), nullptr);
    EXPECT_EQ(errnum(), 1456);
    // without "%", 40 values are fine
    list = "ratio {";
    for (int i = 0; i < 40; ++i)
        list += "1 ";
    list += "}";
    pdc_optresult *res = pdc_parse_optionlist(pdc, list.c_str(), test_options, nullptr, false);
    ASSERT_NE(res, nullptr) << errmsg();
    EXPECT_EQ(pdc_lookup_option("ratio", res, nullptr, nullptr), 40);
    EXPECT_FALSE(pdc_last_option_is_percent(res, 0)); // 32 values or more: no mask
    pdc_discard_optionlist(pdc, res);
}

TEST_F(OptParse, ErrorsRaiseWhenVerbose) {
    // With verbose set, a parse error raises instead of returning null, and raised gives the
    // number that was raised.
    EXPECT_EQ(raised([&] { pdc_parse_optionlist(pdc, "bogus 1", test_options, nullptr, true); }),
              1400);
    EXPECT_EQ(errmsg(), "Unknown option 'bogus'");
}

// ---------------------------------------------------------------------------
// dependencies

TEST_F(OptParse, RequiredAndDominantOptions) {
    // an empty list still reports the required option
    const char *empty[] = {nullptr, "", "   \t\n"};
    for (const char *list : empty) {
        // A null list counts as empty here.
        EXPECT_EQ(pdc_parse_optionlist(pdc, list, dep_options, nullptr, false), nullptr);
        EXPECT_EQ(errnum(), 1428);
        EXPECT_EQ(errmsg(), "Required option 'need' is missing");
    }
    struct row {
        const char *list;
        const char *missing; // null: parses
        const char *absent;  // option ignored
    };
    // Each row names either the required option that is missing or the option that gets ignored,
    // following the flags in dep_options.
    const row rows[] = {
        {"need a1", "a2", nullptr},       {"need a1 a2", nullptr, nullptr},
        {"need c2", "c3", nullptr},       {"need c1", "c3", nullptr},
        {"need c1 c3", nullptr, nullptr}, {"need b2 b3", nullptr, "b3"},
        {"need b1 b2", nullptr, "b2"},    {"need b1 b3", nullptr, "b3"},
    };
    for (const row &r : rows) {
        pdc_optresult *res = nullptr;
        // verbose: the ignored option gives a warning, which does not fail the parse
        const int num =
            raised([&] { res = pdc_parse_optionlist(pdc, r.list, dep_options, nullptr, true); });
        if (r.missing) {
            EXPECT_EQ(num, 1428) << r.list;
            EXPECT_EQ(errmsg(), std::string("Required option '") + r.missing + "' is missing");
            continue;
        }
        // 0 from raised means nothing was raised, so the warning for an ignored option did not end
        // the parse.
        ASSERT_EQ(num, 0) << r.list << ": " << errmsg();
        ASSERT_NE(res, nullptr);
        if (r.absent) {
            EXPECT_EQ(pdc_lookup_option(r.absent, res, nullptr, nullptr), 0) << r.list;
        }
        EXPECT_EQ(pdc_lookup_option("need", res, nullptr, nullptr), 1);
        pdc_discard_optionlist(pdc, res);
    }
}

// A list of blanks gives a result rather than null. It has one entry per definition, each with
// zero values, and lastind is -1 until a lookup. The entries come in strictly rising name order
// although test_options is not sorted.
TEST_F(OptParse, EmptyListGivesNoOption) {
    pdc_optresult *res = pdc_parse_optionlist(pdc, "  ", test_options, nullptr, false);
    ASSERT_NE(res, nullptr);
    for (int i = 0; i < res[0].numdef; ++i)
        EXPECT_EQ(res[i].num, 0);
    EXPECT_EQ(res[0].lastind, -1);
    // sorted for lookup by halving
    for (int i = 1; i < res[0].numdef; ++i)
        EXPECT_LT(std::strcmp(res[i - 1].defopt->name, res[i].defopt->name), 0);
    pdc_discard_optionlist(pdc, res);
}

// ---------------------------------------------------------------------------
// keyword helpers and variables

TEST_F(OptParse, KeywordHelpers) {
    // pdc_keyword_code ignores case while pdc_keyword_code_exact does not. pdc_keyword_name maps a
    // code back and gives nullptr for an unknown one. pdc_keyword_mask ORs the codes of
    // blank-separated keywords (4 | 16 = 20); on a bad keyword it returns KEY_NOT_FOUND and sets
    // the bad keyword message.
    EXPECT_EQ(pdc_keyword_code("MEET", fitmethod_keys), 4);
    EXPECT_EQ(pdc_keyword_code_exact("MEET", fitmethod_keys), KEY_NOT_FOUND);
    EXPECT_STREQ(pdc_keyword_name(3, fitmethod_keys), "slice");
    EXPECT_EQ(pdc_keyword_name(99, fitmethod_keys), nullptr);
    EXPECT_EQ(pdc_keyword_mask(pdc, "permissions", "noprint  NOCOPY", perm_keys), 20);
    EXPECT_EQ(pdc_keyword_mask(pdc, "permissions", "noprint bogus", perm_keys), KEY_NOT_FOUND);
    EXPECT_EQ(errmsg(), "Option 'permissions' has bad keyword 'bogus'");
    // pdc_handle_type_name names handle types only, so a list type such as pdc_stringlist gives
    // nullptr.
    EXPECT_STREQ(pdc_handle_type_name(pdc_3ddatahandle), "3ddata");
    EXPECT_STREQ(pdc_handle_type_name(pdc_imagehandle), "image");
    EXPECT_STREQ(pdc_handle_type_name(pdc_stringhandle), "string");
    EXPECT_EQ(pdc_handle_type_name(pdc_stringlist), nullptr);

    int num = 0;
    // pdc_get_keycode_num splits a keyword from a trailing number, so 'clip12' gives code 1 and
    // num 12, and a bare keyword sets num to -1. Trailing characters that are not digits fail with
    // 1410, and an unknown keyword fails with 1414.
    EXPECT_EQ(pdc_get_keycode_num(pdc, "o", "clip12", 0, fitmethod_keys, &num), 1);
    EXPECT_EQ(num, 12);
    EXPECT_EQ(pdc_get_keycode_num(pdc, "o", "meet", 0, fitmethod_keys, &num), 4);
    EXPECT_EQ(num, -1);
    EXPECT_EQ(pdc_get_keycode_num(pdc, "o", "MEET", PDC_INT_CASESENS, fitmethod_keys, &num),
              KEY_NOT_FOUND);
    EXPECT_EQ(errnum(), 1414);
    EXPECT_EQ(pdc_get_keycode_num(pdc, "o", "clip1x", 0, fitmethod_keys, &num), KEY_NOT_FOUND);
    EXPECT_EQ(errnum(), 1410);
}

TEST_F(OptParse, SubstituteVariables) {
    const char *names[] = {"w", "h", "self", "a"};
    const char *values[] = {"595", "842", "x&self", "&w&h"};
    int pos, len;
    struct row {
        const char *text;
        const char *result; // null: failure
        int pos, len;
    };
    // Values are substituted again, so '&a' becomes '&w&h' and then '595842'. A backslash before
    // '&' keeps the name literal and is itself kept. On failure pos and len locate the bad
    // reference: '&unknown' starts at 2 and is 8 long. A self-referring value stops with len -1
    // instead of looping.
    const row rows[] = {
        {"boxsize {&w &h}", "boxsize {595 842}", -1, 0},
        {"no variables", "no variables", -1, 0},
        {"a=&a", "a=595842", -1, 0},
        {"escaped \\&w", "escaped \\&w", -1, 0},
        {"x &unknown y", nullptr, 2, 8},
        {"&self", nullptr, 0, -1}, // refers to itself: bounded
    };
    for (const row &r : rows) {
        char *out = pdc_substitue_variables(pdc, r.text, names, values, 4, &pos, &len);
        if (r.result) {
            ASSERT_NE(out, nullptr) << r.text;
            EXPECT_STREQ(out, r.result);
            pdc_release(pdc, out);
        } else {
            EXPECT_EQ(out, nullptr) << r.text;
            EXPECT_EQ(len, r.len) << r.text;
            if (r.len > 0) {
                EXPECT_EQ(pos, r.pos) << r.text;
            }
        }
    }
}

// ---------------------------------------------------------------------------
// robustness

TEST_F(OptParse, OutOfMemoryAtEveryStepLeaksNothing) {
    const char *list = "boxsize {595 842} names {a b c} poly {{0 0 1 1}} pairs {x=y} title t";
    // This is the same warm-up as in ErrorTable, done before the baseline is taken.
    pdc_discard_optionlist(pdc, pdc_parse_optionlist(pdc, "", test_options, nullptr, false));
    const long baseline = ta.live;
    // Each pass lets the parse run until the given number of further allocations and then fails
    // that one. The loop ends with the first pass that needs no more allocations than that, so
    // every allocation of the parse fails once. Each failure must raise 1000 and, after the sweep,
    // leave ta.live at the baseline; 200 bounds the loop.
    for (long fail = 1;; ++fail) {
        ta.fail_at = ta.calls + fail;
        bool failed = false;
        pdc_optresult *res = nullptr;
        PDC_TRY(pdc) {
            // verbose is true, so a failed allocation raises into the PDC_CATCH branch.
            res = pdc_parse_optionlist(pdc, list, test_options, nullptr, true);
        }
        PDC_CATCH(pdc) {
            failed = true;
        }
        ta.fail_at = 0;
        pdc_sweep_temp(pdc);
        (void)res;
        if (!failed)
            break;
        EXPECT_EQ(errnum(), 1000);
        EXPECT_EQ(ta.live, baseline) << "allocation " << fail << " " << ta.failed_caller;
        ASSERT_LT(fail, 200);
    }
}

TEST_F(OptParse, RandomInputs) {
    // The alphabet mixes braces, backslash, '=', blanks, '%', separators, signs, number
    // characters, 'U', '#', '&', ';' and UTF-8 and byte-order-mark bytes. The word list adds
    // option names and values so that parses get past the key check.
    const char alphabet[] = "{}\\ =\t\nab%.,-+e0x1<>9U#&;\xEF\xBB\xBF\xC3\xA9\xFE\xFF";
    const char *words[] = {"boxsize",    "scale",
                           "poly",       "title",
                           "names",      "width",
                           "char",       "noadjustpage",
                           "adjustpage", "permissions",
                           "dash",       "true",
                           "false",      "{",
                           "}",          "box",
                           "polygon",    "filename \xFE\xFF",
                           "pairs"};
    // A fixed seed makes every run see the same 4000 inputs.
    std::mt19937 rng(20261213);
    pdc_clientdata cd = client_data();
    for (int n = 0; n < 4000; ++n) {
        std::string s;
        const int len = static_cast<int>(rng() % 40);
        for (int i = 0; i < len; ++i) {
            if (rng() % 4 == 0) {
                s += words[rng() % (sizeof words / sizeof words[0])];
                s += ' ';
            } else {
                // sizeof alphabet - 1 leaves out the terminating NUL, which would end the string
                // early.
                s += alphabet[rng() % (sizeof alphabet - 1)];
            }
        }
        pdc_optresult *res = pdc_parse_optionlist(pdc, s.c_str(), test_options, &cd, false);
        if (res) {
            void *vals;
            pdc_lookup_option("title", res, nullptr, &vals);
            pdc_discard_optionlist(pdc, res);
        } else {
            // A failed parse must leave an error number in the 1400 to 1599 span, where every
            // ErrorTable number falls.
            EXPECT_GE(errnum(), 1400) << s;
            EXPECT_LT(errnum(), 1600) << s;
        }
        // The same text also goes through the tokenizer and both number parsers. Their results are
        // ignored; what matters is that each call completes.
        char **list = nullptr;
        pdc_split_stringlist(pdc, s.c_str(), nullptr, 1, &list);
        pdc_release_stringlist(pdc, list);
        double d;
        int iv;
        pdc_text_to_double(s.c_str(), &d);
        pdc_text_to_int(s.c_str(), 0, &iv);
    }
}

} // namespace
