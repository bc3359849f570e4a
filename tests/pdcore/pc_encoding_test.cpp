// The standard tables checked against independent sources on this machine:
// the C library's converter for the code pages, Python for the HTML entities
// and the PDF library of Python for PDFDocEncoding.
#include "pc_chartabs.h"
#include "pc_encoding.h"
#include "pc_enctabs.h"
#include "pc_file.h"
#include "pc_resource.h"
#include "pc_unicode.h"

#include "core_fixture.h"
#include "test_os.h"
#include "test_process.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>
#ifndef _WIN32
#include <iconv.h>
#endif

namespace {

using Encoding = CoreTest;

#ifndef _WIN32
// Unicode value of one byte in a character set, 0 when unmapped.
unsigned iconv_value(const char *charset, unsigned char byte) {
    // Opens a fresh converter on each call. It returns 0xFFFFFFFF when the character set is
    // unknown and 0 when the byte does not convert to exactly one 4-byte UTF-32 unit.
    iconv_t cd = iconv_open("UTF-32LE", charset);
    if (cd == reinterpret_cast<iconv_t>(-1))
        return 0xFFFFFFFF;
    char in[1] = {static_cast<char>(byte)};
    unsigned char out[8];
    char *ip = in, *op = reinterpret_cast<char *>(out);
    size_t il = 1, ol = sizeof out;
    const size_t r = iconv(cd, &ip, &il, &op, &ol);
    iconv_close(cd);
    if (r == static_cast<size_t>(-1) || sizeof out - ol != 4)
        return 0;
    // Assembles the little-endian result: the bytes AC 20 00 00 give 0x20AC.
    return out[0] | (out[1] << 8) | (out[2] << 16) | (static_cast<unsigned>(out[3]) << 24);
}
#endif

// Runs a Python snippet and returns its standard output.
std::string python(const std::string &code) {
    // The snippet is wrapped in single quotes for the shell, so snippets must use only double
    // quotes inside.
    return run_command("/usr/bin/python3 -c '" + code + "'", nullptr, false);
}

// Reads lines of the form "code value" into a map. Lines that do not parse as two numbers are
// skipped, and a repeated code keeps its last value.
std::map<int, unsigned> parse_pairs(const std::string &text) {
    std::map<int, unsigned> m;
    size_t pos = 0;
    while (pos < text.size()) {
        const size_t eol = text.find('\n', pos);
        const std::string line = text.substr(pos, eol - pos);
        // A last line without a newline runs to the end of the text; setting pos to the size then
        // ends the loop.
        pos = eol == std::string::npos ? text.size() : eol + 1;
        int code;
        unsigned uv;
        if (std::sscanf(line.c_str(), "%d %u", &code, &uv) == 2)
            m[code] = uv;
    }
    return m;
}

// Compares five built-in single-byte tables with iconv, byte by byte over all 256 codes. The
// assert stops the test if the host lacks one of the character sets.
TEST_F(Encoding, CodePageTablesMatchTheSystemConverter) {
#ifdef _WIN32
    GTEST_SKIP()
        << "not on Windows: compared with the host's iconv; the tables are the same in every build";
#else
    struct row {
        pdc_encoding enc;
        const char *charset;
    };
    const row rows[] = {
        {pdc_winansi, "CP1252"},           {pdc_ebcdic, "IBM1047"},
        {pdc_ebcdic_37, "IBM037"},         {pdc_ebcdic_winansi, "IBM1140"},
        {pdc_macroman_apple, "MACINTOSH"},
    };
    for (const row &r : rows) {
        const pdc_encodingvector *ev = pdc_get_encoding_vector(pdc, r.enc);
        ASSERT_NE(ev, nullptr);
        for (int c = 0; c < 256; ++c) {
            unsigned expect = iconv_value(r.charset, static_cast<unsigned char>(c));
            ASSERT_NE(expect, 0xFFFFFFFF) << r.charset << " missing";
            // Apple's own table has its logo at U+F8FF; the C library uses another private code
            if (r.enc == pdc_macroman_apple && c == 0xF0)
                expect = 0xF8FF;
            EXPECT_EQ(ev->codes[c], expect) << ev->apiname << " code " << c;
        }
    }
#endif
}

// pdc_macroman must equal iconv's MACINTOSH table except for the listed codes. An entry of 0 means
// the code is unmapped in the library's table.
TEST_F(Encoding, MacRomanOfPdfDiffersOnlyWhereDocumented) {
#ifdef _WIN32
    GTEST_SKIP()
        << "not on Windows: compared with the host's iconv; the tables are the same in every build";
#else
    const pdc_encodingvector *ev = pdc_get_encoding_vector(pdc, pdc_macroman);
    // PDF's table has the currency sign and none of the mathematical signs nor the logo
    const std::map<int, unsigned> differences = {
        {0xAD, 0}, {0xB0, 0}, {0xB2, 0}, {0xB3, 0}, {0xB6, 0}, {0xB7, 0}, {0xB8, 0},    {0xB9, 0},
        {0xBA, 0}, {0xBD, 0}, {0xC3, 0}, {0xC5, 0}, {0xC6, 0}, {0xD7, 0}, {0xDB, 0xA4}, {0xF0, 0}};
    for (int c = 0; c < 256; ++c) {
        const auto it = differences.find(c);
        const unsigned expect = it != differences.end()
                                    ? it->second
                                    : iconv_value("MACINTOSH", static_cast<unsigned char>(c));
        EXPECT_EQ(ev->codes[c], expect) << "code " << c;
    }
#endif
}

TEST_F(Encoding, PdfDocEncodingMatchesPythonPdfLibrary) {
    SKIP_ON_WINDOWS("compared with the host's Python and PostScript tables");
    // Bytes that pikepdf cannot decode print 0, which matches an unmapped entry in the library's
    // vector.
    const std::string out = python("import pikepdf\n"
                                   "for b in range(256):\n"
                                   "    try: print(b, ord(bytes([b]).decode(\"pdfdoc\")))\n"
                                   "    except Exception: print(b, 0)\n");
    const auto table = parse_pairs(out);
    // If pikepdf cannot be imported there is no output, so the map is empty rather than 256
    // entries.
    ASSERT_EQ(table.size(), 256u) << "pikepdf not available";
    const pdc_encodingvector *ev = pdc_get_encoding_vector(pdc, pdc_pdfdoc);
    for (const auto &[code, uv] : table)
        EXPECT_EQ(ev->codes[code], uv) << "code " << code;
}

// Looks up every name from Python's name2codepoint table, then checks the extra names the library
// adds. Together they must make up the whole entity count.
TEST_F(Encoding, HtmlEntitiesMatchPython) {
    SKIP_ON_WINDOWS("compared with the host's Python and PostScript tables");
    const std::string out = python("import html.entities as h\n"
                                   "for n, c in h.name2codepoint.items(): print(n, c)\n");
    ASSERT_FALSE(out.empty()) << "python3 not available";
    int checked = 0;
    size_t pos = 0;
    while (pos < out.size()) {
        const size_t eol = out.find('\n', pos);
        const std::string line = out.substr(pos, eol - pos);
        pos = eol == std::string::npos ? out.size() : eol + 1;
        char name[64];
        int code;
        // %63s keeps the name within its 64-byte buffer.
        if (std::sscanf(line.c_str(), "%63s %d", name, &code) != 2)
            continue;
        EXPECT_EQ(pdc_entity_to_unicode(name, -1), code) << name;
        ++checked;
    }
    EXPECT_EQ(checked, 252);
    // the 275 names are the 252 and these 23
    const std::map<std::string, int> extra = {
        {"CR", 13},       {"CRLF", 0xFDD0},    {"FF", 12},        {"HT", 9},
        {"HY", 45},       {"LF", 10},          {"LS", 0x2028},    {"NBSP", 0xA0},
        {"NEL", 0x85},    {"PS", 0x2029},      {"SHY", 0xAD},     {"SP", 32},
        {"VT", 11},       {"formfeed", 12},    {"hortab", 9},     {"hyphen", 45},
        {"linefeed", 10}, {"linesep", 0x2028}, {"newline", 0x85}, {"parasep", 0x2029},
        {"return", 13},   {"space", 32},       {"verttab", 11}};
    for (const auto &[n, c] : extra)
        EXPECT_EQ(pdc_entity_to_unicode(n.c_str(), -1), c) << n;
    EXPECT_EQ(pdc_html_entity_count, 275);
    EXPECT_EQ(pdc_entity_to_unicode("Amp", -1), -1); // names match with case
    // A length of 3 limits the lookup to "amp", so the trailing semicolon is not part of the name.
    EXPECT_EQ(pdc_entity_to_unicode("amp;", 3), '&');
}

// Glyph-name encodings and the glyph list as another PostScript implementation
// ships them (package libgs10-common).
std::string read_file(const std::string &path) {
    // Returns an empty string when the file cannot be opened, so a missing file and an empty file
    // look the same. It reads in 64 KiB chunks.
    std::string out;
    FILE *f = std::fopen(path.c_str(), "rb");
    if (!f)
        return out;
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        out.append(buf, n);
    std::fclose(f);
    return out;
}

std::string ghostscript_init_dir() {
    // The sorted glob picks the last versioned directory, and the slice cuts off "gs_agl.ps" but
    // keeps the trailing slash, so file names can be appended directly.
    const std::string out = python("import glob\n"
                                   "print(sorted(glob.glob(\"/usr/share/ghostscript/*/Resource/"
                                   "Init/gs_agl.ps\"))[-1][:-len(\"gs_agl.ps\")])\n");
    // Drops the newline that print appends.
    return out.empty() ? out : out.substr(0, out.size() - 1);
}

// The 256 names of a PostScript encoding file: names, and intervals of other
// encodings ("StandardEncoding 0 39 getinterval aload pop").
std::vector<std::string> ps_encoding(const std::string &dir, const std::string &file) {
    // Encodings that other files copy ranges from, mapped to the files that define them; they are
    // parsed again by recursion each time they are referenced.
    static const std::map<std::string, std::string> bases = {{"StandardEncoding", "gs_std_e.ps"},
                                                             {"ISOLatin1Encoding", "gs_il1_e.ps"}};
    std::vector<std::string> names;
    std::istringstream in(read_file(dir + file));
    std::string line;
    bool started = false;
    // Reading stops once 256 names are collected, even if the file goes on.
    while (std::getline(in, line) && names.size() < 256) {
        if (line.empty() || line[0] == '%')
            continue;
        // Drops a trailing % comment before splitting the line into words.
        std::istringstream words(line.substr(0, line.find('%')));
        std::vector<std::string> w{std::istream_iterator<std::string>(words), {}};
        if (!started) {
            // Collection starts after a line made of a single word such as "/StandardEncoding": it
            // begins with '/', ends in "Encoding" and is longer than 9 characters, so a bare
            // "/Encoding" does not count. That line itself adds no names.
            started = w.size() == 1 && w[0].size() > 9 &&
                      w[0].compare(w[0].size() - 8, 8, "Encoding") == 0 && w[0][0] == '/';
            continue;
        }
        // For "StandardEncoding 0 39 getinterval ...", w[1] and w[2] give the start 0 and the
        // count 39, so base entries 0 through 38 are appended in order.
        if (w.size() >= 4 && w[3] == "getinterval" && bases.count(w[0])) {
            const auto base = ps_encoding(dir, bases.at(w[0]));
            const size_t from = std::stoul(w[1]), count = std::stoul(w[2]);
            for (size_t i = from; i < from + count && i < base.size(); ++i)
                names.push_back(base[i]);
            continue;
        }
        // Only words that start with '/' and have more names after it are glyph names; brackets
        // and operators are ignored.
        for (const std::string &x : w)
            if (x.size() > 1 && x[0] == '/')
                names.push_back(x.substr(1));
    }
    // A single line can push the list past 256 names, so the excess is cut off.
    if (names.size() > 256)
        names.resize(256);
    return names;
}

// Builds the glyph list from gs_agl.ps, then checks the glyph-name encodings for both codes and
// names. After that it checks the text encodings by code only, and finally checks the library's
// own name lookup against the glyph list.
TEST_F(Encoding, GlyphEncodingsMatchPostScriptTables) {
    SKIP_ON_WINDOWS("compared with the host's Python and PostScript tables");
    const std::string dir = ghostscript_init_dir();
    ASSERT_FALSE(dir.empty()) << "libgs10-common not installed (scripts/setup.sh --test)";
    std::map<std::string, int> agl;
    const std::string list = read_file(dir + "gs_agl.ps");
    size_t pos = 0;
    // Each entry starts a line as "/name 16#XXXX". Searching for "\n/" skips the header. Adding 2
    // moves past the match so the next search finds the following entry.
    while ((pos = list.find("\n/", pos)) != std::string::npos) {
        char name[128];
        unsigned uv;
        if (std::sscanf(list.c_str() + pos + 2, "%127s 16#%X", name, &uv) == 2)
            agl.emplace(name, static_cast<int>(uv));
        pos += 2;
    }
    ASSERT_GT(agl.size(), 4000u);
    struct row {
        pdc_encoding enc;
        const char *file;
    };
    for (const row &r : {row{pdc_stdenc, "gs_std_e.ps"}, row{pdc_macexpert, "gs_mex_e.ps"}}) {
        const auto names = ps_encoding(dir, r.file);
        ASSERT_EQ(names.size(), 256u) << r.file;
        const pdc_encodingvector *ev = pdc_get_encoding_vector(pdc, r.enc);
        for (int c = 0; c < 256; ++c) {
            const std::string &n = names[static_cast<size_t>(c)];
            // agl.at throws if a name from the PostScript table is missing from the glyph list,
            // and the test fails with an error.
            const int expect = n == ".notdef" ? 0 : agl.at(n);
            EXPECT_EQ(ev->codes[c], expect) << r.file << " code " << c;
            EXPECT_EQ(ev->chars[c], n) << r.file << " code " << c;
        }
    }
    // text encodings: the control codes keep their values here, and a few
    // glyph choices of the PostScript tables are no characters of the code page
    struct text_row {
        pdc_encoding enc;
        const char *file;
        std::map<int, int> differences; // code -> our value
    };
    const text_row text_rows[] = {
        {pdc_macroman, "gs_mro_e.ps", {{0x7F, 0x7F}, {0xCA, 0xA0}}},
        {pdc_pdfdoc, "gs_pdf_e.ps", {}},
        {pdc_winansi,
         "gs_wan_e.ps",
         {{0x7F, 0x7F},
          {0x81, 0},
          {0x8D, 0},
          {0x8F, 0},
          {0x90, 0},
          {0x9D, 0},
          {0xA0, 0xA0},
          {0xAD, 0xAD}}},
    };
    for (const text_row &r : text_rows) {
        const auto names = ps_encoding(dir, r.file);
        ASSERT_EQ(names.size(), 256u) << r.file;
        const pdc_encodingvector *ev = pdc_get_encoding_vector(pdc, r.enc);
        // The loop starts at 0x20, so codes below it are not compared.
        for (int c = 0x20; c < 256; ++c) {
            const std::string &n = names[static_cast<size_t>(c)];
            const auto d = r.differences.find(c);
            const int expect =
                d != r.differences.end() ? d->second : (n == ".notdef" ? 0 : agl.at(n));
            EXPECT_EQ(ev->codes[c], expect) << r.file << " code " << c << " " << n;
        }
    }

    // every glyph name of our table has its value in the glyph list
    for (int c = 0; c < 256; ++c) {
        const char *n = pdc_get_encoding_vector(pdc, pdc_winansi)->chars[c];
        // Names outside the glyph list, such as the uniXXXX forms, are skipped here.
        if (agl.count(n)) {
            EXPECT_EQ(pdc_glyphname_to_unicode(n), agl.at(n)) << n;
        }
    }
    // A name that does not occur in the winansi table still resolves through the glyph-name
    // lookup.
    EXPECT_EQ(pdc_glyphname_to_unicode("Asmall"), 0xF761);
}

// Every code reached from a standard glyph name leads back to that name; no other code has one.
TEST(GlyphNames, CodesAndNamesMapBothWays) {
    // Walks every code up to 0x10000 inclusive and requires each named code to map back to the
    // same code.
    int named = 0;
    for (int code = 0; code <= 0x10000; ++code) {
        const char *name = pdc_unicode_to_std_glyphname(code);
        if (!name)
            continue;
        ++named;
        EXPECT_EQ(pdc_std_glyphname_to_unicode(name), code) << name;
    }
    EXPECT_GT(named, 300);
    EXPECT_STREQ(pdc_unicode_to_std_glyphname(0x20AC), "Euro");
    EXPECT_STREQ(pdc_unicode_to_std_glyphname(0x0030), "zero");
    EXPECT_STREQ(pdc_unicode_to_std_glyphname(0x2070), "zerosuperior");
    EXPECT_EQ(pdc_unicode_to_std_glyphname(0x4E00), nullptr);
    EXPECT_EQ(pdc_unicode_to_std_glyphname(-1), nullptr);
}

TEST_F(Encoding, StandardEncodingSamples) {
    const pdc_encodingvector *ev = pdc_get_encoding_vector(pdc, pdc_stdenc);
    const std::map<int, std::pair<unsigned, const char *>> samples = {
        {0x27, {0x2019, "quoteright"}}, {0x60, {0x2018, "quoteleft"}}, {0x41, {0x41, "A"}},
        {0xA4, {0x2044, "fraction"}},   {0xAE, {0xFB01, "fi"}},        {0xE1, {0xC6, "AE"}},
        {0xFB, {0xDF, "germandbls"}},   {0x80, {0, ".notdef"}}};
    for (const auto &[code, v] : samples) {
        EXPECT_EQ(ev->codes[code], v.first) << code;
        EXPECT_STREQ(ev->chars[code], v.second) << code;
    }
    // glyph names without a standard name
    const pdc_encodingvector *win = pdc_get_encoding_vector(pdc, pdc_winansi);
    // Codes without a standard glyph name get "uni" followed by four hex digits.
    EXPECT_STREQ(win->chars[0x0A], "uni000A");
    EXPECT_STREQ(win->chars[0xE9], "eacute");
    EXPECT_STREQ(win->chars[0x80], "Euro");
}

TEST_F(Encoding, StackNamesAndCodePages) {
    struct row {
        const char *name;
        pdc_encoding enc;
        int codepage;
    };
    // "host" resolves to winansi, and "auto" resolves to unicode with code page 65001. The other
    // names report code page 0.
    const row rows[] = {
        {"winansi", pdc_winansi, 0},   {"host", pdc_winansi, 0},
        {"macroman", pdc_macroman, 0}, {"ebcdic_37", pdc_ebcdic_37, 0},
        {"pdfdoc", pdc_pdfdoc, 0},     {"macexpert", pdc_macexpert, 0},
        {"unicode", pdc_unicode, 0},   {"glyphid", pdc_glyphid, 0},
        {"builtin", pdc_builtin, 0},   {"cid", pdc_cid, 0},
        {"auto", pdc_unicode, 65001},
    };
    for (const row &r : rows) {
        // cp starts at -1 so the check proves that pdc_get_encoding wrote it.
        int cp = -1;
        EXPECT_EQ(pdc_get_encoding(pdc, r.name, &cp, false), r.enc) << r.name;
        EXPECT_EQ(cp, r.codepage) << r.name;
    }
    // code pages are loaded once and found by name afterwards
    const pdc_encoding cp1250 = pdc_get_encoding(pdc, "cp1250", nullptr, false);
    ASSERT_EQ(cp1250, pdc_firstvarenc);
    EXPECT_EQ(pdc_get_encoding(pdc, "CP1250", nullptr, false), cp1250);
    const pdc_encoding latin2 = pdc_get_encoding(pdc, "iso8859-2", nullptr, false);
    ASSERT_EQ(latin2, pdc_firstvarenc + 1);
    EXPECT_STREQ(pdc_get_encoding_name(pdc, latin2), "iso8859-2");
    EXPECT_EQ(pdc_get_encoding_vector(pdc, latin2)->codes[0xB3], 0x142u); // l with stroke
    EXPECT_EQ(pdc_get_encoding_vector(pdc, cp1250)->codes[0xB3], 0x142u);
    // Only the two loaded code pages were added; none of the lookups above created a slot.
    EXPECT_EQ(pdc_get_number_of_encodings(pdc), pdc_firstvarenc + 2);

    // multi-byte and unknown sets are refused
    for (const char *bad : {"cp932", "cp99999", "iso8859-99", "nosuch", "cp12x"}) {
        EXPECT_EQ(pdc_get_encoding(pdc, bad, nullptr, false), pdc_invalidenc) << bad;
        // Each refused name sets the same error number. The message check after the loop therefore
        // sees the last name, 'cp12x'.
        EXPECT_EQ(errnum(), 1552);
    }
    EXPECT_EQ(errmsg(), "Couldn't find encoding 'cp12x'");
    // With the last argument true, the failure is raised instead of returned as pdc_invalidenc.
    EXPECT_EQ(raised([&] { pdc_get_encoding(pdc, "nosuch", nullptr, true); }), 1552);

    char buf[32];
    EXPECT_STREQ(pdc_codepage_encoding_name(1200, buf, sizeof buf), "unicode");
    EXPECT_STREQ(pdc_codepage_encoding_name(10000, buf, sizeof buf), "macroman");
    EXPECT_STREQ(pdc_codepage_encoding_name(20924, buf, sizeof buf), "ebcdic");
    EXPECT_STREQ(pdc_codepage_encoding_name(28592, buf, sizeof buf), "iso8859-2");
    EXPECT_STREQ(pdc_codepage_encoding_name(1251, buf, sizeof buf), "cp1251");
}

TEST_F(Encoding, OutOfMemoryWhileLoadingLeaksNothing) {
    const std::string file = "A 65\nEuro 128\n";
    pdc__create_pvf(pdc, "mine.enc", file.data(), file.size(), "");
    pdc_add_resource(pdc, "Encoding", "mine", "mine.enc", nullptr, 0);
    // Makes the fail-th allocation from now fail, raising fail by one on each pass until a pass
    // completes. The bound of 80 keeps a broken setup from looping forever.
    for (long fail = 1;; ++fail) {
        ta.fail_at = ta.calls + fail;
        bool failed = false;
        PDC_TRY(pdc) {
            pdc_get_encoding_vector(pdc, pdc_winansi);
            pdc_get_encoding(pdc, "cp1250", nullptr, true);
            pdc_get_encoding(pdc, "mine", nullptr, true);
        }
        PDC_CATCH(pdc) {
            failed = true;
        }
        // Allocation failures are switched off before the next pass and before the checks that
        // follow.
        ta.fail_at = 0;
        if (!failed)
            break;
        EXPECT_EQ(errnum(), 1000);
        ASSERT_LT(fail, 80);
    }
    // whatever failed on the way, the encodings are complete now
    ASSERT_NE(pdc_get_encoding_vector(pdc, pdc_winansi), nullptr);
    EXPECT_EQ(pdc_get_encoding_vector(pdc, pdc_winansi)->codes[0x80], 0x20ACu);
    // Failed passes must not have used up slots: cp1250 and "mine" still get the first two
    // variable slots.
    EXPECT_EQ(pdc_get_encoding(pdc, "cp1250", nullptr, false), pdc_firstvarenc);
    EXPECT_EQ(pdc_get_encoding(pdc, "mine", nullptr, false), pdc_firstvarenc + 1);
}

TEST_F(Encoding, EncodingFilesOfTheResourceCategory) {
    // encoding files as virtual files, named through the "Encoding" category
    const std::string good = "% a small encoding\n"
                             "A 65\n"
                             "eacute 0xE9\n"
                             "0x20AC 128\n"
                             "U+4E2D 200\n"
                             "uni00E8 232\n";
    pdc__create_pvf(pdc, "mine.enc", good.data(), good.size(), "");
    pdc_add_resource(pdc, "Encoding", "mine", "mine.enc", nullptr, 0);
    const pdc_encoding enc = pdc_get_encoding(pdc, "mine", nullptr, false);
    ASSERT_EQ(enc, pdc_firstvarenc) << errmsg();
    const pdc_encodingvector *ev = pdc_get_encoding_vector(pdc, enc);
    EXPECT_EQ(ev->codes[65], 'A');
    EXPECT_EQ(ev->codes[0xE9], 0xE9u);
    EXPECT_EQ(ev->codes[128], 0x20ACu);
    EXPECT_EQ(ev->codes[200], 0x4E2Du);
    EXPECT_EQ(ev->codes[232], 0xE8u);
    // Codes the file does not list stay 0.
    EXPECT_EQ(ev->codes[66], 0u);
    EXPECT_STREQ(ev->chars[128], "Euro");
    // Characters without a standard glyph name are named in uniXXXX form.
    EXPECT_STREQ(ev->chars[200], "uni4E2D");
    EXPECT_EQ(pdc_get_encoding(pdc, "mine", nullptr, false), enc); // loaded once

    struct row {
        const char *text;
        const char *message;
    };
    // The faults are: an unknown glyph name, code 256 (above 255), a missing code, an extra field,
    // and a value above 0x10FFFF.
    const row rows[] = {
        {"A 65\nnosuchglyph 66\n",
         "Syntax error in encoding file 'bad.enc' (line 'nosuchglyph 66')"},
        {"A 256\n", "Syntax error in encoding file 'bad.enc' (line 'A 256')"},
        {"A\n", "Syntax error in encoding file 'bad.enc' (line 'A')"},
        {"A 1 2\n", "Syntax error in encoding file 'bad.enc' (line 'A 1 2')"},
        {"0x110000 3\n", "Syntax error in encoding file 'bad.enc' (line '0x110000 3')"},
    };
    int n = 0;
    for (const row &r : rows) {
        // A new resource name for each row keeps an earlier load of "bad.enc" from being reused.
        const std::string name = "bad" + std::to_string(n++);
        pdc__create_pvf(pdc, "bad.enc", r.text, std::strlen(r.text), "");
        pdc_add_resource(pdc, "Encoding", name.c_str(), "bad.enc", nullptr, 0);
        EXPECT_EQ(pdc_get_encoding(pdc, name.c_str(), nullptr, false), pdc_invalidenc) << r.text;
        EXPECT_EQ(errnum(), 1551);
        EXPECT_EQ(errmsg(), r.message);
        // The virtual file is deleted so the next row can create "bad.enc" again with other
        // content.
        pdc_delete_pvf(pdc, "bad.enc");
    }
    pdc_add_resource(pdc, "Encoding", "missing", "no/such/file.enc", nullptr, 0);
    // A resource whose file does not exist raises an error when the last argument is true, and the
    // message names the path.
    EXPECT_EQ(raised([&] { pdc_get_encoding(pdc, "missing", nullptr, true); }), 1016);
    EXPECT_EQ(errmsg(),
              "Couldn't open encoding file 'no/such/file.enc' for reading (file not found)");
    const std::string longname(70, 'n');
    // A 70-character name is refused with an error number different from the unknown-name case.
    EXPECT_EQ(pdc_get_encoding(pdc, longname.c_str(), nullptr, false), pdc_invalidenc);
    EXPECT_EQ(errnum(), 1550);
}

TEST_F(Encoding, CodePageTextConversion) {
    // host text through a loaded single-byte code page
    pdc_text_format fmt = pdc_utf8;
    char *out = nullptr;
    int outlen = 0;
    // Converts the single byte 0xC0 from code page 1251 to UTF-8. A result of 0 means success, and
    // the output is a new buffer that is freed with pdc_release below.
    ASSERT_EQ(pdc_convert_textstring(pdc, pdc_bytes, 1251, nullptr, nullptr, "\xC0", 1, &fmt,
                                     nullptr, &out, &outlen, 0, false),
              0)
        << errmsg();
    EXPECT_EQ(std::string(out, static_cast<size_t>(outlen)), "\xD0\x90"); // Cyrillic A
    pdc_release(pdc, out);
}

} // namespace
