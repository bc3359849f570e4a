/*
 * Tests the core's text conversion: pdc_convert_textstring between byte, UTF-8, UTF-16 and UTF-32
 * formats with encodings, byte-order marks, backslash escapes and character references, and
 * pdc_convert_pdftextstring producing PDF text strings. It also covers the helpers built on them:
 * names to UTF-8, host bytes, the public UTF conversions, surrogate helpers, string copies and
 * byte strings. Most cases are tables fed through run, which checks the output contract: a result
 * ends in two zero bytes and a failure leaves the output null with length zero. The last tests
 * make allocations fail in turn and feed random input, checking that only errors in the conversion
 * range are returned and nothing leaks.
 */
#include "pc_encoding.h"
#include "pc_string.h"
#include "pc_unicode.h"

#include "core_fixture.h"
#include "test_os.h"

#include <cstring>
#include <random>
#include <string>

namespace {

using TextConv = CoreTest;

// Builds the string from exactly n bytes so embedded zero bytes take part in comparisons.
std::string bytes(const char *s, int n) {
    return std::string(s, static_cast<size_t>(n));
}

// Little-endian UTF-16 of ASCII text (the machine order of this build).
std::string le16(const std::string &ascii) {
    std::string out;
    // Each byte becomes one unit with a zero high byte: "ab" gives a,0,b,0.
    for (unsigned char c : ascii) {
        out += static_cast<char>(c);
        out += '\0';
    }
    return out;
}

// err is the returned error number, fmt the format the conversion chose and text the output bytes.
struct result {
    int err = 0;
    int fmt = 0;
    std::string text;
};

// The wanted format goes in through fmt and the chosen one is read back, because the conversion
// may pick another, such as bytes after a 7-bit reduction.
result run(pdc_core *pdc, int infmt, const std::string &in, int wanted, int flags,
           pdc_encoding inenc = pdc_invalidenc, pdc_encoding outenc = pdc_invalidenc,
           int codepage = 0, const pdc_refsettings *refs = nullptr) {
    result r;
    pdc_text_format fmt = static_cast<pdc_text_format>(wanted);
    char *out = nullptr;
    // outlen starts at -1 so the test sees a failure set it to zero, as checked below.
    int outlen = -1;
    r.err = pdc_convert_textstring(
        pdc, static_cast<pdc_text_format>(infmt), codepage, pdc_get_encoding_vector(pdc, inenc),
        refs, in.data(), static_cast<int>(in.size()), &fmt, pdc_get_encoding_vector(pdc, outenc),
        &out, &outlen, flags, false);
    r.fmt = fmt;
    if (r.err == 0) {
        EXPECT_NE(out, nullptr);
        r.text = bytes(out, outlen);
        // every result stays terminated for UTF-16 readers
        EXPECT_EQ(out[outlen], 0);
        EXPECT_EQ(out[outlen + 1], 0);
        if (!(flags & (PDC_CONV_ANALYZE | PDC_CONV_TMPALLOC)))
            pdc_release(pdc, out); // temporary results go with the sweep
    } else {
        EXPECT_EQ(out, nullptr);
        EXPECT_EQ(outlen, 0);
    }
    return r;
}

// ---------------------------------------------------------------------------
// PDF text strings: the rule that users see in every document

TEST_F(TextConv, PdfTextStrings) {
    struct row {
        const char *what;
        int format;
        pdc_encoding enc;
        int codepage;
        std::string in;
        std::string out;
    };
    const std::string resume_utf8 = "R\xC3\xA9sum\xC3\xA9";
    const std::string resume_pdfdoc = "R\xE9sum\xE9";
    // When the first two output bytes would equal the UTF-16BE mark, the whole text is written as
    // UTF-16BE one unit per character, so it cannot be misread; a single FE byte stays a byte.
    const row rows[] = {
        // host text of this build: UTF-8 through code page 65001
        {"UTF-8 title with CJK", pdc_auto, pdc_unicode, 65001,
         resume_utf8 + " \xE4\xB8\xAD\xE6\x96\x87",
         std::string("\xFE\xFF\x00R\x00\xE9\x00s\x00u\x00m\x00\xE9\x00 \x4E\x2D\x65\x87", 20)},
        {"UTF-8 Latin title", pdc_auto, pdc_unicode, 65001, resume_utf8, resume_pdfdoc},
        {"winansi bytes", pdc_auto, pdc_winansi, 0, "R\xE9sum\xE9", resume_pdfdoc},
        // characters with other codes in the two encodings
        {"winansi euro and dashes", pdc_bytes, pdc_winansi, 0, "\x80\x96\x97\x93",
         "\xA0\x85\x84\x8D"},
        {"UTF-8 with mark", pdc_auto, pdc_winansi, 0, "\xEF\xBB\xBFR\xC3\xA9", "R\xE9"},
        {"UTF-16BE input", pdc_auto, pdc_winansi, 0, std::string("\xFE\xFF\x4E\x2D", 4),
         std::string("\xFE\xFF\x4E\x2D", 4)},
        {"UTF-16LE input", pdc_auto, pdc_winansi, 0, std::string("\xFF\xFE\x41\x00", 4), "A"},
        {"empty", pdc_auto, pdc_winansi, 0, "", ""},
        // PDFDocEncoding bytes beginning with FE FF would read as UTF-16BE
        {"UTF-8 title beginning with thorn and y diaeresis", pdc_auto, pdc_unicode, 65001,
         "\xC3\xBE\xC3\xBF"
         "A",
         std::string("\xFE\xFF\x00\xFE\x00\xFF\x00\x41", 8)},
        {"bytes beginning like a mark", pdc_bytes, pdc_winansi, 0, std::string("\xFE\xFF\x00", 3),
         std::string("\xFE\xFF\x00\xFE\x00\xFF\x00\x00", 8)},
        {"thorn alone stays a byte", pdc_bytes, pdc_winansi, 0, "\xFE\xFE", "\xFE\xFE"},
    };
    for (const row &r : rows) {
        char *out = nullptr;
        int outlen = 0;
        // ASSERT stops the loop at the first failing row and prints the core's message with it.
        ASSERT_EQ(pdc_convert_pdftextstring(pdc, r.in.data(), static_cast<int>(r.in.size()),
                                            static_cast<pdc_text_format>(r.format), r.enc,
                                            r.codepage, &out, &outlen, 0, false),
                  0)
            << r.what << ": " << errmsg();
        EXPECT_EQ(bytes(out, outlen), r.out) << r.what;
        pdc_release(pdc, out);
    }
}

TEST_F(TextConv, PdfTextStringMeasuredByItsFormat) {
    // host text is measured up to its zero byte, UTF-16 up to its zero unit
    const char host[] = "\xFE\xFF"
                        "a";
    char *out = nullptr;
    int outlen = 0;
    // Length 0 means measure: the host text ends at its zero byte, and FE FF followed by 'a' is
    // not valid text in code page 65001, so 1506 is returned.
    EXPECT_EQ(pdc_convert_pdftextstring(pdc, host, 0, pdc_auto, pdc_unicode, 65001, &out, &outlen,
                                        0, false),
              1506); // not UTF-8
    // The literal adds one more zero byte, so the text ends in a whole zero unit after the mark
    // and 'a'.
    const char u16[] = "\xFE\xFF\0a\0\0";
    ASSERT_EQ(
        pdc_convert_pdftextstring(pdc, u16, 0, pdc_auto, pdc_winansi, 0, &out, &outlen, 0, false),
        0);
    EXPECT_EQ(bytes(out, outlen), "a");
    pdc_release(pdc, out);
}

TEST_F(TextConv, PdfTextStringOfInvalidHostText) {
    char *out = nullptr;
    int outlen = 0;
    // The last byte starts a sequence that never completes, so the conversion fails and leaves no
    // output.
    EXPECT_EQ(pdc_convert_pdftextstring(pdc, "ab\xC3", 3, pdc_auto, pdc_unicode, 65001, &out,
                                        &outlen, 0, false),
              1506);
    EXPECT_EQ(errmsg(), "Invalid text string according to the current codepage 'cp65001'");
    EXPECT_EQ(out, nullptr);
}

// ---------------------------------------------------------------------------
// formats, marks and reductions

TEST_F(TextConv, FormatTable) {
    struct row {
        const char *what;
        int infmt;
        std::string in;
        int wanted;
        int flags;
        pdc_encoding inenc, outenc;
        int err;
        int outfmt;
        std::string out;
    };
    const std::string abc16 = le16("abc");
    // In '7-bit reduction' UTF-16 "abc" asked for as UTF-8 with a mark comes back as plain bytes
    // "abc" with format bytes and no mark, since every unit fits 7 bits.
    const row rows[] = {
        // "auto": a mark decides, else the encoding
        {"auto utf8 mark", pdc_auto,
         "\xEF\xBB\xBF"
         "ab",
         pdc_utf8, PDC_CONV_ANALYZE, pdc_winansi, pdc_invalidenc, 0, pdc_utf8,
         "\xEF\xBB\xBF"
         "ab"},
        {"auto bytes", pdc_auto, "ab", pdc_utf8, PDC_CONV_ANALYZE, pdc_winansi, pdc_invalidenc, 0,
         pdc_bytes, "ab"},
        {"auto unicode", pdc_auto, "ab", pdc_utf8, PDC_CONV_ANALYZE, pdc_unicode, pdc_invalidenc, 0,
         pdc_utf16, "ab"},
        {"auto forced utf16", pdc_auto, "ab", pdc_utf8, PDC_CONV_ANALYZE | PDC_CONV_FORCEUTF16,
         pdc_winansi, pdc_invalidenc, 0, pdc_utf16, "ab"},
        {"utf16 be mark", pdc_utf16, std::string("\xFE\xFF\0a", 4), pdc_utf8, PDC_CONV_ANALYZE,
         pdc_invalidenc, pdc_invalidenc, 0, pdc_utf16be, std::string("\xFE\xFF\0a", 4)},
        // "bytes2": low bytes when every unit allows
        {"bytes2 low", pdc_bytes2, le16("ab"), pdc_bytes, 0, pdc_winansi, pdc_winansi, 0, pdc_bytes,
         "ab"},
        {"bytes2 wide", pdc_bytes2, std::string("a\0\x00\x01", 4), pdc_utf16, 0, pdc_winansi,
         pdc_invalidenc, 0, pdc_utf16, std::string("a\0\x00\x01", 4)},
        {"bytes2 odd", pdc_bytes2, "abc", pdc_bytes, 0, pdc_winansi, pdc_winansi, 1500, 0, ""},
        {"auto2 low goes on as auto", pdc_auto2,
         le16("\xEF\xBB\xBF"
              "a"),
         pdc_utf8, 0, pdc_winansi, pdc_invalidenc, 0, pdc_utf8,
         "\xEF\xBB\xBF"
         "a"},
        {"utf16 odd", pdc_utf16, "abc", pdc_utf8, 0, pdc_invalidenc, pdc_invalidenc, 1500, 0, ""},
        {"utf32 odd", pdc_utf32, "abcde", pdc_utf8, 0, pdc_invalidenc, pdc_invalidenc, 1500, 0, ""},
        // UTF-8 results
        {"7-bit reduction", pdc_utf16, abc16, pdc_utf8, PDC_CONV_TRY7BYTES | PDC_CONV_WITHBOM,
         pdc_invalidenc, pdc_invalidenc, 0, pdc_bytes, "abc"},
        {"no 7-bit reduction", pdc_utf16, std::string("a\0b\0\xE7\0", 6), pdc_utf8,
         PDC_CONV_TRY7BYTES, pdc_invalidenc, pdc_invalidenc, 0, pdc_utf8, "ab\xC3\xA7"},
        {"utf8 mark added", pdc_utf16, abc16, pdc_utf8, PDC_CONV_WITHBOM, pdc_invalidenc,
         pdc_invalidenc, 0, pdc_utf8,
         "\xEF\xBB\xBF"
         "abc"},
        {"utf8 mark removed", pdc_utf8,
         "\xEF\xBB\xBF"
         "a",
         pdc_utf8, PDC_CONV_NOBOM, pdc_invalidenc, pdc_invalidenc, 0, pdc_utf8, "a"},
        {"mark: 0x8 wins", pdc_utf8, "a", pdc_utf8, PDC_CONV_NOBOM | PDC_CONV_WITHBOM,
         pdc_invalidenc, pdc_invalidenc, 0, pdc_utf8,
         "\xEF\xBB\xBF"
         "a"},
        {"mark kept as given", pdc_utf16, "\xFF\xFE" + abc16, pdc_utf8,
         PDC_CONV_AUTOBOM | PDC_CONV_NOBOM, pdc_invalidenc, pdc_invalidenc, 0, pdc_utf8,
         "\xEF\xBB\xBF"
         "abc"},
        // UTF-16 results
        {"utf16be with mark", pdc_utf8, "a\xE2\x82\xAC", pdc_utf16be, PDC_CONV_WITHBOM,
         pdc_invalidenc, pdc_invalidenc, 0, pdc_utf16be, std::string("\xFE\xFF\0a\x20\xAC", 6)},
        {"utf16le with mark", pdc_utf8, "a", pdc_utf16le, PDC_CONV_WITHBOM, pdc_invalidenc,
         pdc_invalidenc, 0, pdc_utf16le,
         std::string("\xFF\xFE"
                     "a\0",
                     4)},
        {"utf16 machine mark", pdc_utf8, "a", pdc_utf16, PDC_CONV_WITHBOM, pdc_invalidenc,
         pdc_invalidenc, 0, pdc_utf16,
         std::string("\xFF\xFE"
                     "a\0",
                     4)},
        {"utf16be passes", pdc_utf16be, std::string("\0a", 2), pdc_utf16be, 0, pdc_invalidenc,
         pdc_invalidenc, 0, pdc_utf16be, std::string("\0a", 2)},
        {"supplementary", pdc_utf8, "\xF0\x9F\x98\x80", pdc_utf16be, 0, pdc_invalidenc,
         pdc_invalidenc, 0, pdc_utf16be, std::string("\xD8\x3D\xDE\x00", 4)},
        {"utf32 to utf8", pdc_utf32, std::string("\x00\xF6\x01\x00", 4), pdc_utf8, 0,
         pdc_invalidenc, pdc_invalidenc, 0, pdc_utf8, "\xF0\x9F\x98\x80"},
        // bytes between encodings
        {"winansi to macroman", pdc_bytes, "\xE9\x80", pdc_bytes, 0, pdc_winansi, pdc_macroman, 0,
         pdc_bytes, ""}, // euro has no code in macroman: stays UTF-16, checked below
        {"winansi to macroman_apple", pdc_bytes, "\xE9\x80", pdc_bytes, 0, pdc_winansi,
         pdc_macroman_apple, 0, pdc_bytes, "\x8E\xDB"},
        {"strict: no code", pdc_bytes, "\x80", pdc_bytes, PDC_CONV_ENCERROR, pdc_winansi,
         pdc_macroman, 1554, 0, ""},
        {"strict: no Unicode value", pdc_bytes, "\x81", pdc_bytes, PDC_CONV_ENCERROR, pdc_winansi,
         pdc_macroman, 1556, 0, ""},
        {"unmapped byte keeps its value", pdc_bytes, "\x81", pdc_utf16be, 0, pdc_winansi,
         pdc_invalidenc, 0, pdc_utf16be, std::string("\0\x81", 2)},
        // invalid UTF
        {"bad utf8", pdc_utf8, "a\xC3", pdc_utf16, 0, pdc_invalidenc, pdc_invalidenc, 1504, 0, ""},
        {"overlong utf8", pdc_utf8, "\xC0\xAF", pdc_utf16, 0, pdc_invalidenc, pdc_invalidenc, 1504,
         0, ""},
        {"encoded surrogate", pdc_utf8, "\xED\xA0\x80", pdc_utf16, 0, pdc_invalidenc,
         pdc_invalidenc, 1504, 0, ""},
        {"bad utf8 inflated", pdc_utf8, "a\xE9", pdc_utf16le, PDC_CONV_INFLATE, pdc_invalidenc,
         pdc_invalidenc, 0, pdc_utf16le, std::string("a\0\xE9\0", 4)},
        {"lone high surrogate", pdc_utf16,
         std::string("\x00\xD8"
                     "a\0",
                     4),
         pdc_utf8, 0, pdc_invalidenc, pdc_invalidenc, 1504, 0, ""},
        {"lone low surrogate", pdc_utf16, std::string("\x00\xDC", 2), pdc_utf8, 0, pdc_invalidenc,
         pdc_invalidenc, 1504, 0, ""},
        {"high surrogate at end", pdc_utf16, std::string("a\0\x00\xD8", 4), pdc_utf8, 0,
         pdc_invalidenc, pdc_invalidenc, 1504, 0, ""},
        {"utf32 too large", pdc_utf32, std::string("\x00\x00\x11\x00", 4), pdc_utf8, 0,
         pdc_invalidenc, pdc_invalidenc, 1504, 0, ""},
    };
    // Each row's error is compared; the chosen format and text are compared only for successful
    // rows other than 'winansi to macroman', whose output is checked after the loop.
    for (const row &r : rows) {
        const result res = run(pdc, r.infmt, r.in, r.wanted, r.flags, r.inenc, r.outenc);
        EXPECT_EQ(res.err, r.err) << r.what << ": " << errmsg();
        if (r.err == 0 && std::strcmp(r.what, "winansi to macroman") != 0) {
            EXPECT_EQ(res.fmt, r.outfmt) << r.what;
            EXPECT_EQ(res.text, r.out) << r.what;
        }
    }
    // The euro has no code in macroman, so instead of bytes the result stays UTF-16 in machine
    // order, two units for the two input bytes.
    const result mac = run(pdc, pdc_bytes, "\xE9\x80", pdc_bytes, 0, pdc_winansi, pdc_macroman);
    EXPECT_EQ(mac.fmt, pdc_utf16);
    EXPECT_EQ(mac.text, std::string("\xE9\0\xAC\x20", 4));
}

// Each invalid input must fail and leave exactly the listed message.
TEST_F(TextConv, ErrorMessages) {
    struct row {
        int infmt;
        std::string in;
        int wanted;
        int flags;
        pdc_encoding inenc, outenc;
        const char *message;
    };
    const row rows[] = {
        {pdc_utf16, "abc", pdc_utf8, 0, pdc_invalidenc, pdc_invalidenc,
         "Invalid UTF-16 string (odd byte count)"},
        {pdc_utf8, "\xFF", pdc_utf16, 0, pdc_invalidenc, pdc_invalidenc, "Invalid UTF-8 string"},
        {pdc_utf16, std::string("\x00\xDC", 2), pdc_utf8, 0, pdc_invalidenc, pdc_invalidenc,
         "Invalid UTF-16 string"},
        {pdc_bytes, "\x80", pdc_bytes, PDC_CONV_ENCERROR, pdc_winansi, pdc_macroman,
         "Unicode U+20AC not defined in encoding 'macroman'"},
        {pdc_bytes, "\x8D", pdc_bytes, PDC_CONV_ENCERROR, pdc_winansi, pdc_macroman,
         "Code x8D has no Unicode value in encoding 'winansi'"},
    };
    for (const row &r : rows) {
        const result res = run(pdc, r.infmt, r.in, r.wanted, r.flags, r.inenc, r.outenc);
        EXPECT_NE(res.err, 0);
        EXPECT_EQ(errmsg(), r.message);
    }
    // a code page the system does not have
    const result cp = run(pdc, pdc_bytes, "a", pdc_utf8, 0, pdc_invalidenc, pdc_invalidenc, 99999);
    EXPECT_EQ(cp.err, 1508);
    EXPECT_EQ(errmsg(), "Multi byte text format (codepage cp99999) not supported on this platform");
    // A code page the system does have converts the byte to its UTF-8 sequence without error.
    const result cp1252 =
        run(pdc, pdc_bytes, "\x80", pdc_utf8, 0, pdc_invalidenc, pdc_invalidenc, 1252);
    EXPECT_EQ(cp1252.err, 0);
    EXPECT_EQ(cp1252.text, "\xE2\x82\xAC");
}

// With the last argument true the error is raised instead of returned; out and outlen start with
// values the call must reset to null and zero even when raising.
TEST_F(TextConv, RaisesWhenVerboseAndLeavesInputUnchanged) {
    std::string in = "a\\qb";
    const std::string before = in;
    pdc_text_format fmt = pdc_utf8;
    char *out = reinterpret_cast<char *>(1);
    int outlen = 7;
    EXPECT_EQ(raised([&] {
                  pdc_convert_textstring(pdc, pdc_bytes, 0, nullptr, nullptr, in.data(),
                                         static_cast<int>(in.size()), &fmt, nullptr, &out, &outlen,
                                         PDC_CONV_BSSEQU, true);
              }),
              1574);
    EXPECT_EQ(in, before);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(outlen, 0);
}

// ---------------------------------------------------------------------------
// escapes and references

TEST_F(TextConv, BackslashEscapes) {
    struct row {
        std::string in;
        int err;
        std::string out;
        const char *message;
    };
    const row rows[] = {
        {"a\\tb", 0, "a\tb", nullptr},
        {"\\101", 0, "A", nullptr},
        {"\\x41\\x6a", 0, "Aj", nullptr},
        {"\\\\\\a\\b\\e\\f\\n\\r\\v", 0, "\\\a\b\x1B\f\n\r\v", nullptr},
        {"ab\\", 1574, "", "Illegal escape sequence '\\'"},
        {"a\\q", 1574, "", "Illegal escape sequence '\\q'"},
        {"\\x4", 1574, "", "Illegal escape sequence '\\x4'"},
        {"\\x4g", 1574, "", "Illegal escape sequence '\\x4g'"},
        {"\\18", 1574, "", "Illegal escape sequence '\\18'"},
        {"\\777", 1574, "", "Illegal escape sequence '\\777'"},
    };
    for (const row &r : rows) {
        const result res = run(pdc, pdc_bytes, r.in, pdc_bytes, PDC_CONV_BSSEQU);
        EXPECT_EQ(res.err, r.err) << r.in;
        if (r.err == 0) {
            EXPECT_EQ(res.text, r.out) << r.in;
        } else {
            EXPECT_EQ(errmsg(), r.message) << r.in;
        }
    }
    // in 16-bit text, the escaped character must fit a byte
    const result wide =
        run(pdc, pdc_utf16, std::string("\\\0\x00\x01", 4), pdc_utf16, PDC_CONV_BSSEQU);
    EXPECT_EQ(wide.err, 1576);
    EXPECT_EQ(errmsg(), "Illegal UTF-16 escape sequence (character U+0100 > U+00FF)");
    // Escapes in UTF-16 text decode to single units: \x41 and \t become the units 'A' and tab.
    const result ok16 = run(pdc, pdc_utf16, le16("\\x41\\t"), pdc_utf16, PDC_CONV_BSSEQU);
    EXPECT_EQ(ok16.text, std::string("A\0\t\0", 4));
}

// Decimal and hex numbers, HTML names and glyph names after '&.' decode the same way in byte,
// UTF-8 and UTF-16 input; each kind of invalid reference has its own number and message.
TEST_F(TextConv, CharacterReferences) {
    struct row {
        std::string in;
        int err;
        std::string out; // UTF-8
        std::string message;
    };
    const row rows[] = {
        {"a&amp;b", 0, "a&b", ""},
        {"&#x20AC;", 0, "\xE2\x82\xAC", ""},
        {"&#8364;&lt;", 0, "\xE2\x82\xAC<", ""},
        {"&.Euro;", 0, "\xE2\x82\xAC", ""},
        {"&.uni00E9;", 0, "\xC3\xA9", ""},
        {"&.u1F600;", 0, "\xF0\x9F\x98\x80", ""},
        {"&linefeed;&NBSP;&CRLF;", 0, "\n\xC2\xA0\xEF\xB7\x90", ""},
        {"&foo;", 1522, "", "Illegal HTML character entity '&foo;' (illegal character name)"},
        {"&amp", 1523, "", "Illegal character reference '&amp' (delimiter ';' missing)"},
        {"&#xZZ;", 1521, "", "Illegal HTML character entity '&#xZZ;' (illegal character code)"},
        {"&#70000;", 1521, "", "Illegal HTML character entity '&#70000;' (illegal character code)"},
        {"&.nosuch;", 1524, "", "Illegal character reference '&.nosuch;' (unknown glyph name)"},
        {"&" + std::string(70, 'a') + ";", 1520, "",
         "Illegal character reference '&" + std::string(63, 'a') + "' (too long)"},
        {"&;", 1522, "", "Illegal HTML character entity '&;' (illegal character name)"},
    };
    // the same references in bytes, UTF-8 and UTF-16 text
    for (const row &r : rows) {
        for (int infmt : {pdc_bytes, pdc_utf8, pdc_utf16}) {
            // UTF-16 input is built with le16, so the same ASCII reference text is tried in all
            // three formats.
            const std::string in = infmt == pdc_utf16 ? le16(r.in) : r.in;
            const result res = run(pdc, infmt, in, pdc_utf8, PDC_CONV_HTMLCHAR, pdc_winansi);
            EXPECT_EQ(res.err, r.err) << r.in << " format " << infmt;
            if (r.err == 0) {
                EXPECT_EQ(res.text, r.out) << r.in << " format " << infmt;
            } else if (r.err != 1523 || infmt != pdc_utf16) {
                EXPECT_EQ(errmsg(), r.message) << r.in << " format " << infmt;
            }
        }
    }
    // a missing ";" in UTF-16 text shows at most 16 characters of the rest
    const result rest =
        run(pdc, pdc_utf16, le16("&abcdefghijklmnopqrstuvwxyz"), pdc_utf8, PDC_CONV_HTMLCHAR);
    EXPECT_EQ(rest.err, 1523);
    EXPECT_EQ(errmsg(), "Illegal character reference '&abcdefghijklmno\\u002E\\u002E\\u002E' "
                        "(delimiter ';' missing)");
    // in the keeping mode, references stay unchanged
    const pdc_refsettings keep{nullptr, -1, pdc_charref_keep};
    const result kept = run(pdc, pdc_utf8, "&foo; &amp; &bar", pdc_utf8, PDC_CONV_HTMLCHAR,
                            pdc_invalidenc, pdc_invalidenc, 0, &keep);
    EXPECT_EQ(kept.err, 0);
    EXPECT_EQ(kept.text, "&foo; & &bar");
}

TEST_F(TextConv, EscapeRunsInUtf16) {
    const std::string in = le16("a\x1B"
                                "xyz\x1B"
                                "b\x1B"
                                "c");
    // With ESCSEQU an ESC unit starts a run ended by the next ESC, and the run with both ESCs is
    // dropped; here "xyz" goes between the first two and the ESC before "c" is never closed.
    const result r = run(pdc, pdc_utf16, in, pdc_utf8, PDC_CONV_ESCSEQU);
    EXPECT_EQ(r.err, 0);
    EXPECT_EQ(r.text, "ab"); // an unterminated run is dropped to the end
}

// ---------------------------------------------------------------------------
// helpers built on the conversion

TEST_F(TextConv, NamesToUtf8) {
    struct row {
        const char *in;
        pdc_encoding enc;
        int flags;
        std::string out;
    };
    const row rows[] = {
        {"plain", PDC_ENC_DEFAULT, PDC_CONV_WITHBOM, "plain"},
        {"R\xC3\xA9sum\xC3\xA9", PDC_ENC_DEFAULT, PDC_CONV_WITHBOM,
         "\xEF\xBB\xBFR\xC3\xA9sum\xC3\xA9"},
        {"R\xC3\xA9sum\xC3\xA9", PDC_ENC_DEFAULT, 0, "R\xC3\xA9sum\xC3\xA9"},
        {"R\xE9sum\xE9", pdc_winansi, 0, "R\xC3\xA9sum\xC3\xA9"},
        {"\xEF\xBB\xBFx", PDC_ENC_DEFAULT, 0, "x"},
        {"\xEF\xBB\xBFx", PDC_ENC_DEFAULT, PDC_CONV_WITHBOM, "\xEF\xBB\xBFx"},
        {"x", PDC_ENC_DEFAULT, PDC_CONV_ISUTF8 | PDC_CONV_WITHBOM, "\xEF\xBB\xBFx"},
        {"x", PDC_ENC_DEFAULT, PDC_CONV_ISUTF8, "x"},
    };
    for (const row &r : rows) {
        char *out = pdc_name_to_utf8(pdc, r.in, 0, r.enc, 0, r.flags, false);
        ASSERT_NE(out, nullptr) << r.in;
        EXPECT_EQ(std::string(out), r.out) << r.in;
        pdc_release(pdc, out);
    }
    // A lone byte that is not valid UTF-8 gives null and 1506, returned rather than raised because
    // the last argument is false.
    EXPECT_EQ(pdc_name_to_utf8(pdc, "\xE9", 0, PDC_ENC_DEFAULT, 0, 0, false), nullptr);
    EXPECT_EQ(errnum(), 1506);
}

TEST_F(TextConv, HostBytes) {
    // LANG is saved because the loop overwrites it; it is put back or unset after the loop.
    const char *lang = std::getenv("LANG");
    const std::string saved = lang ? lang : "";
    struct row {
        const char *lang;
        const char *in;
        const char *out; // null: not representable or refused
        int errnum;
    };
    const row rows[] = {
        {nullptr, "R\xC3\xA9sum\xC3\xA9 \xE4\xB8\xAD", "R\xC3\xA9sum\xC3\xA9 \xE4\xB8\xAD", 0},
        {"de_DE.UTF-8", "\xC3\xA9", "\xC3\xA9", 0},
        {"de_DE.ISO-8859-1@euro", "\xC3\xA9", "\xE9", 0},
        {"de_DE.ISO-8859-1", "\xE4\xB8\xAD", nullptr, 0},
        {"pl_PL.cp1250", "\xC5\x82", "\xB3", 0},
        {"xx_XX.nosuchset", "a", nullptr, 1558},
    };
    for (const row &r : rows) {
        if (r.lang)
            setenv("LANG", r.lang, 1);
        else
            unsetenv("LANG");
        // The text goes to the character set named by LANG: an unset LANG keeps UTF-8, a character
        // the set cannot hold gives null without a listed error, and an unknown set gives 1558.
        char *out = pdc_utf8_to_hostbytes(pdc, true, r.in);
        if (r.out) {
            ASSERT_NE(out, nullptr) << (r.lang ? r.lang : "(unset)");
            EXPECT_STREQ(out, r.out);
            pdc_release(pdc, out);
        } else {
            EXPECT_EQ(out, nullptr) << r.lang;
            if (r.errnum) {
                EXPECT_EQ(errnum(), r.errnum) << r.lang;
            }
        }
    }
    if (lang)
        setenv("LANG", saved.c_str(), 1);
    else
        unsetenv("LANG");
}

TEST_F(TextConv, ApiConversions) {
    int size = 0;
    // Length 0 means the UTF-16 text is measured to its zero unit; its FF FE mark turns into a
    // UTF-8 mark in the output.
    char *u8 = pdc_utf16_to_utf8(pdc,
                                 "\xFF\xFE"
                                 "a\0\xE9\0\0",
                                 0, 0, &size);
    EXPECT_EQ(bytes(u8, size), "\xEF\xBB\xBF"
                               "a\xC3\xA9"); // mark in, mark out
    pdc_release(pdc, u8);
    u8 = pdc_utf16_to_utf8(pdc, "a\0\xE9\0", 4, 0, &size);
    EXPECT_EQ(bytes(u8, size), "a\xC3\xA9");
    pdc_release(pdc, u8);

    // utf16be output carries an FE FF mark, while plain utf16 in this build's machine order has
    // none.
    char *u16 = pdc_utf8_to_utf16(pdc, "a\xE2\x82\xAC", "utf16be", 0, &size);
    EXPECT_EQ(bytes(u16, size), std::string("\xFE\xFF\0a\x20\xAC", 6));
    pdc_release(pdc, u16);
    u16 = pdc_utf8_to_utf16(pdc, "a", "utf16", 0, &size);
    EXPECT_EQ(bytes(u16, size), std::string("a\0", 2));
    pdc_release(pdc, u16);
    // A UTF-32 character above the 16-bit range becomes a surrogate pair after the FF FE mark of
    // utf16le.
    u16 =
        pdc_utf32_to_utf16(pdc, std::string("\x00\xF6\x01\x00", 4).c_str(), 4, "utf16le", 0, &size);
    EXPECT_EQ(bytes(u16, size), std::string("\xFF\xFE\x3D\xD8\x00\xDE", 6));
    pdc_release(pdc, u16);

    // Unlike pdc_convert_textstring with its last argument false, these calls raise: a bad format
    // name, empty input and an invalid UTF-16 text each have their own number.
    EXPECT_EQ(raised([&] { pdc_utf8_to_utf16(pdc, "a", "utf32", 0, &size); }), 1110);
    EXPECT_EQ(errmsg(), "String parameter 'format' has bad value 'utf32'");
    EXPECT_EQ(raised([&] { pdc_utf16_to_utf8(pdc, nullptr, 0, 0, &size); }), 1100);
    EXPECT_EQ(errmsg(), "Parameter 'utf16string' is empty");
    EXPECT_EQ(raised([&] { pdc_utf32_to_utf16(pdc, nullptr, 0, nullptr, 0, &size); }), 1100);
    EXPECT_EQ(raised([&] { pdc_utf16_to_utf8(pdc, "\x00\xD8", 2, 0, &size); }), 1504);
}

TEST_F(TextConv, SurrogateHelpers) {
    const uint16_t pair[] = {0xD83D, 0xDE00, 0x41};
    int i = 0;
    // i is advanced past the units consumed: by two for the pair, then by one for 'A'.
    EXPECT_EQ(pdc_char16_to_char32(pdc, pair, &i, 3, false), 0x1F600);
    EXPECT_EQ(pdc_char16_to_char32(pdc, pair, &i, 3, false), 0x41);
    const uint16_t lone[] = {0xD83D, 0x41};
    i = 0;
    // A high surrogate followed by a non-surrogate gives -1 with a message naming both units.
    EXPECT_EQ(pdc_char16_to_char32(pdc, lone, &i, 2, false), -1);
    EXPECT_EQ(errmsg(), "Invalid UTF-16 surrogate pair <U+D83D,U+0041>");
    uint16_t out[2];
    // The return value is the number of units written: 2 for a pair, 0 for a value above the
    // Unicode range.
    EXPECT_EQ(pdc_char32_to_char16(pdc, 0x1F600, out, false), 2);
    EXPECT_EQ(out[0], 0xD83D);
    EXPECT_EQ(pdc_char32_to_char16(pdc, 0x110000, out, false), 0);
    EXPECT_EQ(errmsg(), "Invalid UTF-32 character U+110000");
}

// pdc_strdup ends each copy with two zero bytes, so a copy can also be read as UTF-16.
TEST_F(TextConv, StringCopies) {
    char *a = pdc_strdup(pdc, "abc");
    EXPECT_STREQ(a, "abc");
    EXPECT_EQ(a[4], 0); // two zero bytes
    pdc_release(pdc, a);
    // a UTF-16 text is measured up to its zero unit, not its first zero byte
    const char u16[] = "\xFE\xFF\0a\0b\0\0";
    char *b = pdc_strdup(pdc, u16);
    EXPECT_EQ(bytes(b, 6), std::string(u16, 6));
    EXPECT_EQ(b[6], 0);
    EXPECT_EQ(b[7], 0);
    pdc_release(pdc, b);
    // pdc_strdup2 copies exactly the given length, zero bytes included, and adds a terminator.
    char *c = pdc_strdup2(pdc, "a\0b", 3);
    EXPECT_EQ(bytes(c, 4), std::string("a\0b\0", 4));
    pdc_release(pdc, c);
    // The mark is added only when the text does not already begin with one.
    char *d = pdc_strdup_withbom(pdc, "x");
    EXPECT_STREQ(d, "\xEF\xBB\xBFx");
    pdc_release(pdc, d);
    d = pdc_strdup_withbom(pdc, "\xEF\xBB\xBFx");
    EXPECT_STREQ(d, "\xEF\xBB\xBFx");
    pdc_release(pdc, d);
    EXPECT_EQ(pdc_strdup(pdc, nullptr), nullptr);
    char *t = pdc_strdup_tmp(pdc, "tmp");
    EXPECT_STREQ(t, "tmp"); // released by the sweep
}

TEST_F(TextConv, ByteStrings) {
    pdc_bstr *bs = pdc_bs_new(pdc);
    EXPECT_STREQ(pdc_bs_get_cptr(bs), "");
    pdc_bs_puts(bs, "0123456789abcde"); // fits inline with its zero
    EXPECT_STREQ(pdc_bs_get_cptr(bs), "0123456789abcde");
    std::string expect = "0123456789abcde";
    // The further 100 characters go well beyond the inline space, so growth must keep the earlier
    // content intact.
    for (int i = 0; i < 100; ++i) {
        pdc_bs_putc(bs, 'a' + i % 26);
        expect += static_cast<char>('a' + i % 26);
    }
    EXPECT_EQ(pdc_bs_length(bs), expect.size());
    EXPECT_EQ(std::string(pdc_bs_get_cptr(bs)), expect);
    pdc_bs_delete(bs);
}

// ---------------------------------------------------------------------------
// robustness

TEST_F(TextConv, OutOfMemoryAtEveryStepLeaksNothing) {
    const std::string in = "R\xE9sum\xE9 &amp; \\t";
    // The encoding vectors are loaded and temporaries swept before the baseline, so the loop sees
    // only blocks the conversion itself allocates.
    pdc_get_encoding_vector(pdc, pdc_winansi);
    pdc_get_encoding_vector(pdc, pdc_pdfdoc);
    pdc_sweep_temp(pdc);
    const long baseline = ta.live;
    // Each pass fails one allocation later than the last, until a pass completes.
    for (long fail = 1;; ++fail) {
        ta.fail_at = ta.calls + fail;
        bool failed = false;
        char *out = nullptr;
        int outlen = 0;
        PDC_TRY(pdc) {
            // Turning on charref and escapesequ makes the conversion decode &amp; and \t too, so
            // those steps are reached.
            pdc->charref = 1;
            pdc->escapesequ = 1;
            pdc_convert_pdftextstring(pdc, in.data(), static_cast<int>(in.size()), pdc_bytes,
                                      pdc_winansi, 0, &out, &outlen, 0, true);
        }
        PDC_CATCH(pdc) {
            failed = true;
        }
        // Failing is switched off before the sweep so the cleanup cannot itself fail.
        ta.fail_at = 0;
        pdc_sweep_temp(pdc);
        if (!failed) {
            EXPECT_EQ(bytes(out, outlen), "R\xE9sum\xE9 & \t");
            pdc_release(pdc, out);
            break;
        }
        // After a failed pass and a sweep, the live count must be back at the baseline.
        EXPECT_EQ(ta.live, baseline) << "allocation " << fail;
        ASSERT_LT(fail, 100);
    }
}

TEST_F(TextConv, RandomInputs) {
    // A fixed seed makes every run feed the same inputs.
    std::mt19937 rng(1213);
    const int formats[] = {pdc_auto,  pdc_auto2,   pdc_bytes,   pdc_bytes2, pdc_utf8,
                           pdc_utf16, pdc_utf16be, pdc_utf16le, pdc_utf32};
    const int wanted[] = {pdc_bytes, pdc_utf8, pdc_utf16, pdc_utf16be, pdc_utf16le};
    const pdc_encoding encs[] = {pdc_invalidenc, pdc_winansi, pdc_pdfdoc, pdc_unicode, pdc_ebcdic};
    // Pieces add references, escapes, marks and single high bytes to the random bytes, so special
    // paths are hit often.
    const char pieces[][8] = {
        "&",        ";",        "\\",   "&amp;", "&#x41;", "\x1B", "\xEF\xBB\xBF",
        "\xFE\xFF", "\xFF\xFE", "\xD8", "\xDC",  "\xC3",   "x",    "0"};
    for (int n = 0; n < 4000; ++n) {
        std::string in;
        const int len = static_cast<int>(rng() % 24);
        for (int i = 0; i < len; ++i) {
            if (rng() % 3 == 0)
                in += pieces[rng() % (sizeof pieces / sizeof pieces[0])];
            else
                in += static_cast<char>(rng() % 256);
        }
        // Flags are random within the 0x5FFF mask without ANALYZE, with TMPALLOC added half the
        // time.
        const int flags = static_cast<int>(rng() & 0x5FFF & ~PDC_CONV_ANALYZE) |
                          (rng() % 2 ? PDC_CONV_TMPALLOC : 0);
        const int cp = rng() % 8 == 0 ? 65001 : 0;
        const result r = run(pdc, formats[rng() % 9], in, wanted[rng() % 5], flags, encs[rng() % 5],
                             encs[rng() % 5], cp);
        // Any failure must stay in the conversion's own range of 1500 to 1599.
        if (r.err) {
            EXPECT_TRUE(r.err >= 1500 && r.err < 1600) << r.err;
        }
        // Temporary results of each run are freed before the next one.
        pdc_sweep_temp(pdc);
    }
}

} // namespace
