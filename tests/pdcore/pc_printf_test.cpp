/*
 * Tests the core's printf family: directive parsing, the PDF number form, errors raised for
 * unknown directives and out-of-range numbers, output to a FILE, and pdc_strprint's renderings of
 * raw bytes. Tests run on the CoreTest fixture, whose raised and errmsg helpers return a raised
 * error's number and message.
 */
#include "pc_printf.h"

#include "core_fixture.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

namespace {

using Printf = CoreTest;

// Formats into a 512-byte buffer through pdc_vxprintf with no stream; the returned count must
// equal the terminated string's length. pdf selects the PDF number form for %f and %g.
std::string fmt(pdc_core *pdc, bool pdf, const char *format, ...) {
    char buf[512];
    va_list ap;
    va_start(ap, format);
    const int n = pdc_vxprintf(pdc, pdf, buf, nullptr, format, ap);
    va_end(ap);
    EXPECT_EQ(n, static_cast<int>(std::string(buf).size()));
    return buf;
}

TEST_F(Printf, Directives) {
    EXPECT_EQ(fmt(pdc, false, "%02X", 10), "0A");
    EXPECT_EQ(fmt(pdc, false, "%4d", 7), "   7");
    // Hex digits are uppercase even for %x.
    EXPECT_EQ(fmt(pdc, false, "%x", 255), "FF");
    EXPECT_EQ(fmt(pdc, false, "%-4d|", 7), "7   |");
    EXPECT_EQ(fmt(pdc, false, "%-04d|", 7), "7   |"); // "0" ignored after "-"
    EXPECT_EQ(fmt(pdc, false, "%05d", -42), "-0042");
    EXPECT_EQ(fmt(pdc, false, "%*d", 3, 5), "  5");
    // arguments taken by '*' and by the long directives leave the later ones in place
    EXPECT_EQ(fmt(pdc, false, "%*s|%.*s|%ld|%d", 4, "ab", 2, "xyz", 9L, 7), "  ab|xyz|9|7");
    EXPECT_EQ(fmt(pdc, false, "%.3d", 5), "5"); // precision has no effect
    EXPECT_EQ(fmt(pdc, false, "%d%%", 50), "50%");
    // %a takes a string argument too; a null pointer prints "(NULL)".
    EXPECT_EQ(fmt(pdc, false, "%s and %a", "x", static_cast<const char *>(nullptr)),
              "x and (NULL)");
    EXPECT_EQ(fmt(pdc, false, "%c", 'Q'), "Q");
    if constexpr (sizeof(long) == 8) {
        EXPECT_EQ(fmt(pdc, false, "%ld", static_cast<long>(-3000000000LL)), "-3000000000");
    }
    EXPECT_EQ(fmt(pdc, false, "%ld", -2000000000L), "-2000000000");
    EXPECT_EQ(fmt(pdc, false, "%lx", 0xABCDEFL), "ABCDEF");
    EXPECT_EQ(fmt(pdc, false, "%lld", static_cast<long long>(1) << 40), "1099511627776");
    EXPECT_EQ(fmt(pdc, false, "%llX", 0xFFFFFFFFFFULL), "FFFFFFFFFF");
    // Without the PDF flag, %f keeps up to 12 decimals and drops trailing zeros: 1/3 gives
    // 0.333333333333.
    EXPECT_EQ(fmt(pdc, false, "%f", 0.1), "0.1");
    EXPECT_EQ(fmt(pdc, false, "%f", 1.0 / 3), "0.333333333333");
    EXPECT_EQ(fmt(pdc, false, "%.2f", 2.345), "2.35");
    EXPECT_EQ(fmt(pdc, false, "%g", std::nan("")), "nan");
    // With the PDF flag both directives round to four decimals: 595.27559 becomes 595.2756 and
    // 0.00001 becomes 0.
    EXPECT_EQ(fmt(pdc, true, "%f %g", 595.27559, 0.00001), "595.2756 0");
}

TEST_F(Printf, UnknownDirectiveRaises) {
    char buf[64];
    // The message quotes the directive, "l" prefix included, and its code in hex; a non-printable
    // character shows as '?'.
    EXPECT_EQ(raised([&] { pdc_sprintf(pdc, false, buf, "%q", 1); }), 1908);
    EXPECT_EQ(errmsg(), "Unknown vsprintf() format 'q' (0x71)");
    EXPECT_EQ(raised([&] { pdc_sprintf(pdc, false, buf, "%lq", 1); }), 1908);
    EXPECT_EQ(errmsg(), "Unknown vsprintf() format 'lq' (0x71)");
    EXPECT_EQ(raised([&] { pdc_sprintf(pdc, false, buf, "%\x01", 1); }), 1908);
    EXPECT_EQ(errmsg(), "Unknown vsprintf() format '?' (0x01)");
}

TEST_F(Printf, TextDirectivePrintsNothingWithoutLogging) {
    // %T consumes both of its arguments but writes nothing.
    EXPECT_EQ(fmt(pdc, false, "[%T]", "abc", 0), "[]");
}

TEST_F(Printf, StreamDestination) {
    FILE *fp = std::tmpfile();
    ASSERT_NE(fp, nullptr);
    std::string big(3000, 'x');
    const int n = pdc_fprintf(pdc, false, fp, "a%sb%dc", big.c_str(), 12);
    // 3000 bytes from %s plus "a", "b", "12" and "c" make 3005.
    EXPECT_EQ(n, 3005);
    std::rewind(fp);
    std::string back(4000, 0);
    back.resize(std::fread(back.data(), 1, back.size(), fp));
    std::fclose(fp);
    EXPECT_EQ(back, "a" + big + "b12c");
}

TEST_F(Printf, PdfNumberForm) {
    struct row {
        double value;
        const char *text;
    };
    // The last argument is the number of decimals. 0.00005 rounds up to 0.0001, -0.000015 prints 0
    // without a sign, -40000.5 rounds away from zero to -40001, and 2147483647 is accepted while
    // 2147483648 raises.
    const row rows[] = {
        {0.5, "0.5"},        {2.8346457, "2.8346"}, {595.2756, "595.2756"},
        {12.00004, "12"},    {1.99999, "2"},        {-0.00004, "0"},
        {-0.25, "-0.25"},    {40000.6, "40001"},    {1e-9, "0"},
        {1e-5, "0"},         {0.000015, "0"},       {32767.99999, "32768"},
        {-0.000015, "0"},    {-40000.5, "-40001"},  {2147483647.0, "2147483647"},
        {0.00005, "0.0001"}, {100, "100"},          {-1.5, "-1.5"},
    };
    for (const row &r : rows) {
        char buf[32];
        const int n = pdc_format_pdfnumber(pdc, buf, r.value, 4);
        EXPECT_STREQ(buf, r.text) << r.value;
        EXPECT_EQ(n, static_cast<int>(std::string(r.text).size()));
    }
    char buf[32];
    pdc_format_pdfnumber(pdc, buf, 1.23456789, 6);
    EXPECT_STREQ(buf, "1.234568");
    pdc_format_pdfnumber(pdc, buf, 1.23456789, 3);
    EXPECT_STREQ(buf, "1.235");
    EXPECT_EQ(raised([&] { pdc_format_pdfnumber(pdc, buf, 2147483648.0, 4); }), 1906);
    // The message shows the value with six decimals.
    EXPECT_EQ(errmsg(), "Floating point number 2147483648.000000 too large for PDF");
    EXPECT_EQ(raised([&] { pdc_format_pdfnumber(pdc, buf, -3e9, 4); }), 1906);
    EXPECT_EQ(raised([&] { pdc_format_pdfnumber(pdc, buf, std::nan(""), 4); }), 1907);
    EXPECT_EQ(
        raised([&] { pdc_format_pdfnumber(pdc, buf, std::numeric_limits<double>::infinity(), 4); }),
        1907);
}

TEST_F(Printf, PrintableRendering) {
    struct row {
        std::string text;
        int len; // 0: up to the zero byte
        int limit;
        pdc_strform mode;
        const char *out;
    };
    // limit cuts after that many characters and appends three dots in the mode's own notation.
    // strform_readable0 shows NUL as a space. Java mode reads little-endian 16-bit units only when
    // an even length is given explicitly; otherwise it falls back to readable.
    const row rows[] = {
        {"a\"b", 0, 0, strform_readable, "a\\\"b"},
        {"abcdef", 0, 2, strform_readable, "ab..."},
        {"a\nb\xE9", 0, 0, strform_readable, "a\\012b\xE9"},
        {std::string("a\0b", 3), 3, 0, strform_readable0, "a b"},
        {std::string("a\0b", 3), 3, 0, strform_readable, "a\\000b"},
        {"AB", 0, 0, strform_octal, "\\101\\102"},
        {"AB", 0, 1, strform_octal, "\\101\\056\\056\\056"},
        {"A\xFF", 0, 0, strform_hex, "\\x41\\xFF"},
        {"ABC", 0, 2, strform_hex, "\\x41\\x42\\x2E\\x2E\\x2E"},
        {std::string("A\0\xAC\x20\n\0", 6), 6, 0, strform_java, "A\\u20AC\\u000A"},
        {std::string("A\0B\0C\0", 6), 6, 1, strform_java, "A\\u002E\\u002E\\u002E"},
        {"AB", 0, 0, strform_java, "AB"},   // no explicit length: readable
        {"ABC", 3, 0, strform_java, "ABC"}, // odd length: readable
        {"", 0, 0, strform_readable, ""},
    };
    for (const row &r : rows)
        EXPECT_STREQ(pdc_strprint(pdc, r.text.data(), r.len, r.limit, r.mode), r.out) << r.out;
    // A null text renders as an empty string.
    EXPECT_STREQ(pdc_strprint(pdc, nullptr, 5, 0, strform_readable), "");
}

} // namespace
