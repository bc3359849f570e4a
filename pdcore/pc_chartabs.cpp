/*
 * Maps character names to Unicode code points, and code points back to standard glyph names, using
 * two constant tables sorted byte-wise by name. pdc_charname_to_unicode picks the path from the
 * first character: '#' means a number, '.' means a glyph name, and anything else is an HTML entity
 * name. A glyph name is first read as a "uniXXXX" or "uXXXX" hexadecimal form and only then looked
 * up in the standard-name table. Both name lookups are binary searches, and static_asserts stop
 * the build if a table is out of order. A compile-time index array orders the glyph table by code,
 * so the reverse lookup is a binary search too.
 */
#include "pc_chartabs.h"

#include "pc_optparse.h"
#include "pc_string.h"

#include <algorithm>
#include <array>
#include <cstring>

// HTML 4 entities plus names of control and separator characters.
constexpr pdc_charname pdc_html_entities[] = {
    {"AElig", 0x00C6},    {"Aacute", 0x00C1},  {"Acirc", 0x00C2},   {"Agrave", 0x00C0},
    {"Alpha", 0x0391},    {"Aring", 0x00C5},   {"Atilde", 0x00C3},  {"Auml", 0x00C4},
    {"Beta", 0x0392},     {"CR", 0x000D},      {"CRLF", 0xFDD0},    {"Ccedil", 0x00C7},
    {"Chi", 0x03A7},      {"Dagger", 0x2021},  {"Delta", 0x0394},   {"ETH", 0x00D0},
    {"Eacute", 0x00C9},   {"Ecirc", 0x00CA},   {"Egrave", 0x00C8},  {"Epsilon", 0x0395},
    {"Eta", 0x0397},      {"Euml", 0x00CB},    {"FF", 0x000C},      {"Gamma", 0x0393},
    {"HT", 0x0009},       {"HY", 0x002D},      {"Iacute", 0x00CD},  {"Icirc", 0x00CE},
    {"Igrave", 0x00CC},   {"Iota", 0x0399},    {"Iuml", 0x00CF},    {"Kappa", 0x039A},
    {"LF", 0x000A},       {"LS", 0x2028},      {"Lambda", 0x039B},  {"Mu", 0x039C},
    {"NBSP", 0x00A0},     {"NEL", 0x0085},     {"Ntilde", 0x00D1},  {"Nu", 0x039D},
    {"OElig", 0x0152},    {"Oacute", 0x00D3},  {"Ocirc", 0x00D4},   {"Ograve", 0x00D2},
    {"Omega", 0x03A9},    {"Omicron", 0x039F}, {"Oslash", 0x00D8},  {"Otilde", 0x00D5},
    {"Ouml", 0x00D6},     {"PS", 0x2029},      {"Phi", 0x03A6},     {"Pi", 0x03A0},
    {"Prime", 0x2033},    {"Psi", 0x03A8},     {"Rho", 0x03A1},     {"SHY", 0x00AD},
    {"SP", 0x0020},       {"Scaron", 0x0160},  {"Sigma", 0x03A3},   {"THORN", 0x00DE},
    {"Tau", 0x03A4},      {"Theta", 0x0398},   {"Uacute", 0x00DA},  {"Ucirc", 0x00DB},
    {"Ugrave", 0x00D9},   {"Upsilon", 0x03A5}, {"Uuml", 0x00DC},    {"VT", 0x000B},
    {"Xi", 0x039E},       {"Yacute", 0x00DD},  {"Yuml", 0x0178},    {"Zeta", 0x0396},
    {"aacute", 0x00E1},   {"acirc", 0x00E2},   {"acute", 0x00B4},   {"aelig", 0x00E6},
    {"agrave", 0x00E0},   {"alefsym", 0x2135}, {"alpha", 0x03B1},   {"amp", 0x0026},
    {"and", 0x2227},      {"ang", 0x2220},     {"aring", 0x00E5},   {"asymp", 0x2248},
    {"atilde", 0x00E3},   {"auml", 0x00E4},    {"bdquo", 0x201E},   {"beta", 0x03B2},
    {"brvbar", 0x00A6},   {"bull", 0x2022},    {"cap", 0x2229},     {"ccedil", 0x00E7},
    {"cedil", 0x00B8},    {"cent", 0x00A2},    {"chi", 0x03C7},     {"circ", 0x02C6},
    {"clubs", 0x2663},    {"cong", 0x2245},    {"copy", 0x00A9},    {"crarr", 0x21B5},
    {"cup", 0x222A},      {"curren", 0x00A4},  {"dArr", 0x21D3},    {"dagger", 0x2020},
    {"darr", 0x2193},     {"deg", 0x00B0},     {"delta", 0x03B4},   {"diams", 0x2666},
    {"divide", 0x00F7},   {"eacute", 0x00E9},  {"ecirc", 0x00EA},   {"egrave", 0x00E8},
    {"empty", 0x2205},    {"emsp", 0x2003},    {"ensp", 0x2002},    {"epsilon", 0x03B5},
    {"equiv", 0x2261},    {"eta", 0x03B7},     {"eth", 0x00F0},     {"euml", 0x00EB},
    {"euro", 0x20AC},     {"exist", 0x2203},   {"fnof", 0x0192},    {"forall", 0x2200},
    {"formfeed", 0x000C}, {"frac12", 0x00BD},  {"frac14", 0x00BC},  {"frac34", 0x00BE},
    {"frasl", 0x2044},    {"gamma", 0x03B3},   {"ge", 0x2265},      {"gt", 0x003E},
    {"hArr", 0x21D4},     {"harr", 0x2194},    {"hearts", 0x2665},  {"hellip", 0x2026},
    {"hortab", 0x0009},   {"hyphen", 0x002D},  {"iacute", 0x00ED},  {"icirc", 0x00EE},
    {"iexcl", 0x00A1},    {"igrave", 0x00EC},  {"image", 0x2111},   {"infin", 0x221E},
    {"int", 0x222B},      {"iota", 0x03B9},    {"iquest", 0x00BF},  {"isin", 0x2208},
    {"iuml", 0x00EF},     {"kappa", 0x03BA},   {"lArr", 0x21D0},    {"lambda", 0x03BB},
    {"lang", 0x2329},     {"laquo", 0x00AB},   {"larr", 0x2190},    {"lceil", 0x2308},
    {"ldquo", 0x201C},    {"le", 0x2264},      {"lfloor", 0x230A},  {"linefeed", 0x000A},
    {"linesep", 0x2028},  {"lowast", 0x2217},  {"loz", 0x25CA},     {"lrm", 0x200E},
    {"lsaquo", 0x2039},   {"lsquo", 0x2018},   {"lt", 0x003C},      {"macr", 0x00AF},
    {"mdash", 0x2014},    {"micro", 0x00B5},   {"middot", 0x00B7},  {"minus", 0x2212},
    {"mu", 0x03BC},       {"nabla", 0x2207},   {"nbsp", 0x00A0},    {"ndash", 0x2013},
    {"ne", 0x2260},       {"newline", 0x0085}, {"ni", 0x220B},      {"not", 0x00AC},
    {"notin", 0x2209},    {"nsub", 0x2284},    {"ntilde", 0x00F1},  {"nu", 0x03BD},
    {"oacute", 0x00F3},   {"ocirc", 0x00F4},   {"oelig", 0x0153},   {"ograve", 0x00F2},
    {"oline", 0x203E},    {"omega", 0x03C9},   {"omicron", 0x03BF}, {"oplus", 0x2295},
    {"or", 0x2228},       {"ordf", 0x00AA},    {"ordm", 0x00BA},    {"oslash", 0x00F8},
    {"otilde", 0x00F5},   {"otimes", 0x2297},  {"ouml", 0x00F6},    {"para", 0x00B6},
    {"parasep", 0x2029},  {"part", 0x2202},    {"permil", 0x2030},  {"perp", 0x22A5},
    {"phi", 0x03C6},      {"pi", 0x03C0},      {"piv", 0x03D6},     {"plusmn", 0x00B1},
    {"pound", 0x00A3},    {"prime", 0x2032},   {"prod", 0x220F},    {"prop", 0x221D},
    {"psi", 0x03C8},      {"quot", 0x0022},    {"rArr", 0x21D2},    {"radic", 0x221A},
    {"rang", 0x232A},     {"raquo", 0x00BB},   {"rarr", 0x2192},    {"rceil", 0x2309},
    {"rdquo", 0x201D},    {"real", 0x211C},    {"reg", 0x00AE},     {"return", 0x000D},
    {"rfloor", 0x230B},   {"rho", 0x03C1},     {"rlm", 0x200F},     {"rsaquo", 0x203A},
    {"rsquo", 0x2019},    {"sbquo", 0x201A},   {"scaron", 0x0161},  {"sdot", 0x22C5},
    {"sect", 0x00A7},     {"shy", 0x00AD},     {"sigma", 0x03C3},   {"sigmaf", 0x03C2},
    {"sim", 0x223C},      {"space", 0x0020},   {"spades", 0x2660},  {"sub", 0x2282},
    {"sube", 0x2286},     {"sum", 0x2211},     {"sup", 0x2283},     {"sup1", 0x00B9},
    {"sup2", 0x00B2},     {"sup3", 0x00B3},    {"supe", 0x2287},    {"szlig", 0x00DF},
    {"tau", 0x03C4},      {"there4", 0x2234},  {"theta", 0x03B8},   {"thetasym", 0x03D1},
    {"thinsp", 0x2009},   {"thorn", 0x00FE},   {"tilde", 0x02DC},   {"times", 0x00D7},
    {"trade", 0x2122},    {"uArr", 0x21D1},    {"uacute", 0x00FA},  {"uarr", 0x2191},
    {"ucirc", 0x00FB},    {"ugrave", 0x00F9},  {"uml", 0x00A8},     {"upsih", 0x03D2},
    {"upsilon", 0x03C5},  {"uuml", 0x00FC},    {"verttab", 0x000B}, {"weierp", 0x2118},
    {"xi", 0x03BE},       {"yacute", 0x00FD},  {"yen", 0x00A5},     {"yuml", 0x00FF},
    {"zeta", 0x03B6},     {"zwj", 0x200D},     {"zwnj", 0x200C},
};

// Counts the entries from the array itself, so the count follows any edit to the table.
constexpr int entity_count = sizeof pdc_html_entities / sizeof pdc_html_entities[0];
// The header declares this as an extern int, so other files can read the count without seeing the
// table.
constexpr int pdc_html_entity_count = entity_count;

// The header declares the array with a fixed bound of 275. This check makes the table and that
// declaration disagree at compile time rather than at link or run time.
static_assert(entity_count == 275, "252 HTML 4 entities and 23 more names");
// The binary search below gives wrong answers on an unsorted table. This check rejects the table
// during compilation if pdc_names_ascending does not accept its order.
static_assert(pdc_names_ascending(pdc_html_entities, entity_count), "searched by halving");

// Binary search over the entity table. It compares only the first len bytes of name, so the caller
// may point into a longer buffer, such as the text between '&' and ';', without a zero terminator.
int pdc_entity_to_unicode(const char *name, int len) {
    if (!name)
        return -1;
    // With len < 0 the name must be zero-terminated. Otherwise exactly len bytes are used, and a
    // zero byte inside them is compared like any other byte.
    const size_t n = len < 0 ? std::strlen(name) : static_cast<size_t>(len);
    // lo and hi are inclusive bounds. The loop ends when they cross, which is the not-found case.
    int lo = 0, hi = entity_count - 1;
    while (lo <= hi) {
        const int mid = (lo + hi) / 2;
        const char *e = pdc_html_entities[mid].name;
        const size_t elen = std::strlen(e);
        // Compares only the shared length first, so memcmp never reads past either string.
        int c = std::memcmp(name, e, n < elen ? n : elen);
        // When the shared bytes match, the shorter name sorts first. For example, "sup" against
        // "sup1" gives -1, and "sup1" against "sup" gives 1. Only equal lengths give a match,
        // which keeps this order the same as the byte-wise order of the table.
        if (c == 0)
            c = n < elen ? -1 : (n > elen ? 1 : 0);
        // The search is case-sensitive: "Alpha" gives 0x0391 and "alpha" gives 0x03B1. Upper case
        // sorts first because 'E' (0x45) is less than 'a' (0x61), which is why "AElig" comes
        // before "Aacute".
        if (c == 0)
            return pdc_html_entities[mid].code;
        if (c < 0)
            hi = mid - 1;
        else
            lo = mid + 1;
    }
    // -1 is the single failure value here, and the other lookups in this file use it too. Null
    // input gives -1 as well.
    return -1;
}

// Chooses the kind of name from its first byte. For example, "#233", ".eacute" and "eacute" are
// the three forms for U+00E9.
int pdc_charname_to_unicode(const char *name) {
    // An empty string and a null pointer both give -1 before any prefix is checked.
    if (!name || !*name)
        return -1;
    // The flags passed to pdc_text_to_int ask for an unsigned short value. As the header states, a
    // number reference is therefore limited to 16 bits.
    if (name[0] == '#') {
        int v;
        // Any parse failure, including trailing text or a value out of range, gives -1 rather than
        // a partial value.
        if (!pdc_text_to_int(name + 1, PDC_INT_UNSIGNED | PDC_INT_SHORT, &v))
            return -1;
        return v;
    }
    // The rest of the string after the '.' gets the full glyph-name handling, including the
    // "uniXXXX" forms. So ".uni00E9" and ".eacute" both give 0x00E9.
    if (name[0] == '.')
        return pdc_glyphname_to_unicode(name + 1);
    // Passing -1 makes the entity lookup use the whole zero-terminated string.
    return pdc_entity_to_unicode(name, -1);
}

// Reads n hexadecimal digits as one value, or returns -1 if any of them is not an upper-case hex
// digit. With at most 6 digits, the largest value is 0xFFFFFF, so int does not overflow.
static int hex_value(const char *s, int n) {
    int v = 0;
    for (int i = 0; i < n; ++i) {
        const int c = static_cast<unsigned char>(s[i]);
        // The byte is widened as unsigned, so bytes at or above 0x80 reach pdc_hex_value as
        // positive values and not as negative chars.
        const int d = pdc_hex_value(c);
        // A digit that passes pdc_hex_value but is a lower-case letter is rejected. So "uni00e9"
        // fails here, even though "uni00E9" gives 0x00E9.
        if (d < 0 || c >= 'a')
            return -1; // glyph names use upper-case hexadecimal digits
        // Example: "00E9" builds 0, 0, 0x0E and then 0xE9.
        v = v * 16 + d;
    }
    return v;
}

// Resolves a glyph name in three steps: the "uniXXXX" form, then the "u" form with 4 to 6 digits,
// then the standard-name table. A name that fails the hexadecimal reading still gets a chance in
// the table.
int pdc_glyphname_to_unicode(const char *glyphname) {
    if (!glyphname || !*glyphname)
        return -1;
    const size_t len = std::strlen(glyphname);
    int v = -1;
    // "uni" plus exactly 4 digits is tested first. A 7-byte "uni" name therefore never reaches the
    // next branch. The next branch would reject it anyway, because 'n' is not a hex digit.
    if (len == 7 && std::strncmp(glyphname, "uni", 3) == 0)
        v = hex_value(glyphname + 3, 4);
    else if (len >= 5 && len <= 7 && glyphname[0] == 'u')
        v = hex_value(glyphname + 1, static_cast<int>(len) - 1);
    // A well-formed hex name that decodes to a surrogate (0xD800 to 0xDFFF) or to a value above
    // 0x10FFFF gives -1. It does not fall back to the table. For example, "uD800" is rejected
    // here.
    if (v >= 0)
        return (v >= 0xD800 && v <= 0xDFFF) || v > 0x10FFFF ? -1 : v;
    // Reached when the name matched neither hex form or its digits failed. Null and empty names
    // were already rejected above, as this lookup requires.
    return pdc_std_glyphname_to_unicode(glyphname);
}

// Standard glyph names of the characters of the predefined 8-bit encodings.
constexpr pdc_charname glyph_names[] = {
    {"A", 0x0041},
    {"AE", 0x00C6},
    {"AEsmall", 0xF7E6},
    {"Aacute", 0x00C1},
    {"Aacutesmall", 0xF7E1},
    {"Acircumflex", 0x00C2},
    {"Acircumflexsmall", 0xF7E2},
    {"Acutesmall", 0xF7B4},
    {"Adieresis", 0x00C4},
    {"Adieresissmall", 0xF7E4},
    {"Agrave", 0x00C0},
    {"Agravesmall", 0xF7E0},
    {"Aring", 0x00C5},
    {"Aringsmall", 0xF7E5},
    {"Asmall", 0xF761},
    {"Atilde", 0x00C3},
    {"Atildesmall", 0xF7E3},
    {"B", 0x0042},
    {"Brevesmall", 0xF6F4},
    {"Bsmall", 0xF762},
    {"C", 0x0043},
    {"Caronsmall", 0xF6F5},
    {"Ccedilla", 0x00C7},
    {"Ccedillasmall", 0xF7E7},
    {"Cedillasmall", 0xF7B8},
    {"Circumflexsmall", 0xF6F6},
    {"Csmall", 0xF763},
    {"D", 0x0044},
    {"Delta", 0x2206},
    {"Dieresissmall", 0xF7A8},
    {"Dotaccentsmall", 0xF6F7},
    {"Dsmall", 0xF764},
    {"E", 0x0045},
    {"Eacute", 0x00C9},
    {"Eacutesmall", 0xF7E9},
    {"Ecircumflex", 0x00CA},
    {"Ecircumflexsmall", 0xF7EA},
    {"Edieresis", 0x00CB},
    {"Edieresissmall", 0xF7EB},
    {"Egrave", 0x00C8},
    {"Egravesmall", 0xF7E8},
    {"Esmall", 0xF765},
    {"Eth", 0x00D0},
    {"Ethsmall", 0xF7F0},
    {"Euro", 0x20AC},
    {"F", 0x0046},
    {"Fsmall", 0xF766},
    {"G", 0x0047},
    {"Gravesmall", 0xF760},
    {"Gsmall", 0xF767},
    {"H", 0x0048},
    {"Hsmall", 0xF768},
    {"Hungarumlautsmall", 0xF6F8},
    {"I", 0x0049},
    {"Iacute", 0x00CD},
    {"Iacutesmall", 0xF7ED},
    {"Icircumflex", 0x00CE},
    {"Icircumflexsmall", 0xF7EE},
    {"Idieresis", 0x00CF},
    {"Idieresissmall", 0xF7EF},
    {"Igrave", 0x00CC},
    {"Igravesmall", 0xF7EC},
    {"Ismall", 0xF769},
    {"J", 0x004A},
    {"Jsmall", 0xF76A},
    {"K", 0x004B},
    {"Ksmall", 0xF76B},
    {"L", 0x004C},
    {"Lslash", 0x0141},
    {"Lslashsmall", 0xF6F9},
    {"Lsmall", 0xF76C},
    {"M", 0x004D},
    {"Macronsmall", 0xF7AF},
    {"Msmall", 0xF76D},
    {"N", 0x004E},
    {"Nsmall", 0xF76E},
    {"Ntilde", 0x00D1},
    {"Ntildesmall", 0xF7F1},
    {"O", 0x004F},
    {"OE", 0x0152},
    {"OEsmall", 0xF6FA},
    {"Oacute", 0x00D3},
    {"Oacutesmall", 0xF7F3},
    {"Ocircumflex", 0x00D4},
    {"Ocircumflexsmall", 0xF7F4},
    {"Odieresis", 0x00D6},
    {"Odieresissmall", 0xF7F6},
    {"Ogoneksmall", 0xF6FB},
    {"Ograve", 0x00D2},
    {"Ogravesmall", 0xF7F2},
    {"Omega", 0x2126},
    {"Oslash", 0x00D8},
    {"Oslashsmall", 0xF7F8},
    {"Osmall", 0xF76F},
    {"Otilde", 0x00D5},
    {"Otildesmall", 0xF7F5},
    {"P", 0x0050},
    {"Psmall", 0xF770},
    {"Q", 0x0051},
    {"Qsmall", 0xF771},
    {"R", 0x0052},
    {"Ringsmall", 0xF6FC},
    {"Rsmall", 0xF772},
    {"S", 0x0053},
    {"Scaron", 0x0160},
    {"Scaronsmall", 0xF6FD},
    {"Ssmall", 0xF773},
    {"T", 0x0054},
    {"Thorn", 0x00DE},
    {"Thornsmall", 0xF7FE},
    {"Tildesmall", 0xF6FE},
    {"Tsmall", 0xF774},
    {"U", 0x0055},
    {"Uacute", 0x00DA},
    {"Uacutesmall", 0xF7FA},
    {"Ucircumflex", 0x00DB},
    {"Ucircumflexsmall", 0xF7FB},
    {"Udieresis", 0x00DC},
    {"Udieresissmall", 0xF7FC},
    {"Ugrave", 0x00D9},
    {"Ugravesmall", 0xF7F9},
    {"Usmall", 0xF775},
    {"V", 0x0056},
    {"Vsmall", 0xF776},
    {"W", 0x0057},
    {"Wsmall", 0xF777},
    {"X", 0x0058},
    {"Xsmall", 0xF778},
    {"Y", 0x0059},
    {"Yacute", 0x00DD},
    {"Yacutesmall", 0xF7FD},
    {"Ydieresis", 0x0178},
    {"Ydieresissmall", 0xF7FF},
    {"Ysmall", 0xF779},
    {"Z", 0x005A},
    {"Zcaron", 0x017D},
    {"Zcaronsmall", 0xF6FF},
    {"Zsmall", 0xF77A},
    {"a", 0x0061},
    {"aacute", 0x00E1},
    {"acircumflex", 0x00E2},
    {"acute", 0x00B4},
    {"adieresis", 0x00E4},
    {"ae", 0x00E6},
    {"agrave", 0x00E0},
    {"ampersand", 0x0026},
    {"ampersandsmall", 0xF726},
    {"apple", 0xF8FF},
    {"approxequal", 0x2248},
    {"aring", 0x00E5},
    {"asciicircum", 0x005E},
    {"asciitilde", 0x007E},
    {"asterisk", 0x002A},
    {"asuperior", 0xF6E9},
    {"at", 0x0040},
    {"atilde", 0x00E3},
    {"b", 0x0062},
    {"backslash", 0x005C},
    {"bar", 0x007C},
    {"braceleft", 0x007B},
    {"braceright", 0x007D},
    {"bracketleft", 0x005B},
    {"bracketright", 0x005D},
    {"breve", 0x02D8},
    {"brokenbar", 0x00A6},
    {"bsuperior", 0xF6EA},
    {"bullet", 0x2022},
    {"c", 0x0063},
    {"caron", 0x02C7},
    {"ccedilla", 0x00E7},
    {"cedilla", 0x00B8},
    {"cent", 0x00A2},
    {"centinferior", 0xF6DF},
    {"centoldstyle", 0xF7A2},
    {"centsuperior", 0xF6E0},
    {"circumflex", 0x02C6},
    {"colon", 0x003A},
    {"colonmonetary", 0x20A1},
    {"comma", 0x002C},
    {"commainferior", 0xF6E1},
    {"commasuperior", 0xF6E2},
    {"copyright", 0x00A9},
    {"currency", 0x00A4},
    {"d", 0x0064},
    {"dagger", 0x2020},
    {"daggerdbl", 0x2021},
    {"degree", 0x00B0},
    {"dieresis", 0x00A8},
    {"divide", 0x00F7},
    {"dollar", 0x0024},
    {"dollarinferior", 0xF6E3},
    {"dollaroldstyle", 0xF724},
    {"dollarsuperior", 0xF6E4},
    {"dotaccent", 0x02D9},
    {"dotlessi", 0x0131},
    {"dsuperior", 0xF6EB},
    {"e", 0x0065},
    {"eacute", 0x00E9},
    {"ecircumflex", 0x00EA},
    {"edieresis", 0x00EB},
    {"egrave", 0x00E8},
    {"eight", 0x0038},
    {"eightinferior", 0x2088},
    {"eightoldstyle", 0xF738},
    {"eightsuperior", 0x2078},
    {"ellipsis", 0x2026},
    {"emdash", 0x2014},
    {"endash", 0x2013},
    {"equal", 0x003D},
    {"esuperior", 0xF6EC},
    {"eth", 0x00F0},
    {"exclam", 0x0021},
    {"exclamdown", 0x00A1},
    {"exclamdownsmall", 0xF7A1},
    {"exclamsmall", 0xF721},
    {"f", 0x0066},
    {"ff", 0xFB00},
    {"ffi", 0xFB03},
    {"ffl", 0xFB04},
    {"fi", 0xFB01},
    {"figuredash", 0x2012},
    {"five", 0x0035},
    {"fiveeighths", 0x215D},
    {"fiveinferior", 0x2085},
    {"fiveoldstyle", 0xF735},
    {"fivesuperior", 0x2075},
    {"fl", 0xFB02},
    {"florin", 0x0192},
    {"four", 0x0034},
    {"fourinferior", 0x2084},
    {"fouroldstyle", 0xF734},
    {"foursuperior", 0x2074},
    {"fraction", 0x2044},
    {"g", 0x0067},
    {"germandbls", 0x00DF},
    {"grave", 0x0060},
    {"greater", 0x003E},
    {"greaterequal", 0x2265},
    {"guillemotleft", 0x00AB},
    {"guillemotright", 0x00BB},
    {"guilsinglleft", 0x2039},
    {"guilsinglright", 0x203A},
    {"h", 0x0068},
    {"hungarumlaut", 0x02DD},
    {"hyphen", 0x002D},
    {"hypheninferior", 0xF6E5},
    {"hyphensuperior", 0xF6E6},
    {"i", 0x0069},
    {"iacute", 0x00ED},
    {"icircumflex", 0x00EE},
    {"idieresis", 0x00EF},
    {"igrave", 0x00EC},
    {"infinity", 0x221E},
    {"integral", 0x222B},
    {"isuperior", 0xF6ED},
    {"j", 0x006A},
    {"k", 0x006B},
    {"l", 0x006C},
    {"less", 0x003C},
    {"lessequal", 0x2264},
    {"logicalnot", 0x00AC},
    {"lozenge", 0x25CA},
    {"lslash", 0x0142},
    {"lsuperior", 0xF6EE},
    {"m", 0x006D},
    {"macron", 0x00AF},
    {"minus", 0x2212},
    {"msuperior", 0xF6EF},
    {"mu", 0x00B5},
    {"multiply", 0x00D7},
    {"n", 0x006E},
    {"nbspace", 0x00A0},
    {"nine", 0x0039},
    {"nineinferior", 0x2089},
    {"nineoldstyle", 0xF739},
    {"ninesuperior", 0x2079},
    {"notequal", 0x2260},
    {"nsuperior", 0x207F},
    {"ntilde", 0x00F1},
    {"numbersign", 0x0023},
    {"o", 0x006F},
    {"oacute", 0x00F3},
    {"ocircumflex", 0x00F4},
    {"odieresis", 0x00F6},
    {"oe", 0x0153},
    {"ogonek", 0x02DB},
    {"ograve", 0x00F2},
    {"one", 0x0031},
    {"onedotenleader", 0x2024},
    {"oneeighth", 0x215B},
    {"onefitted", 0xF6DC},
    {"onehalf", 0x00BD},
    {"oneinferior", 0x2081},
    {"oneoldstyle", 0xF731},
    {"onequarter", 0x00BC},
    {"onesuperior", 0x00B9},
    {"onethird", 0x2153},
    {"ordfeminine", 0x00AA},
    {"ordmasculine", 0x00BA},
    {"oslash", 0x00F8},
    {"osuperior", 0xF6F0},
    {"otilde", 0x00F5},
    {"p", 0x0070},
    {"paragraph", 0x00B6},
    {"parenleft", 0x0028},
    {"parenleftinferior", 0x208D},
    {"parenleftsuperior", 0x207D},
    {"parenright", 0x0029},
    {"parenrightinferior", 0x208E},
    {"parenrightsuperior", 0x207E},
    {"partialdiff", 0x2202},
    {"percent", 0x0025},
    {"period", 0x002E},
    {"periodcentered", 0x00B7},
    {"periodinferior", 0xF6E7},
    {"periodsuperior", 0xF6E8},
    {"perthousand", 0x2030},
    {"pi", 0x03C0},
    {"plus", 0x002B},
    {"plusminus", 0x00B1},
    {"product", 0x220F},
    {"q", 0x0071},
    {"question", 0x003F},
    {"questiondown", 0x00BF},
    {"questiondownsmall", 0xF7BF},
    {"questionsmall", 0xF73F},
    {"quotedbl", 0x0022},
    {"quotedblbase", 0x201E},
    {"quotedblleft", 0x201C},
    {"quotedblright", 0x201D},
    {"quoteleft", 0x2018},
    {"quoteright", 0x2019},
    {"quotesinglbase", 0x201A},
    {"quotesingle", 0x0027},
    {"r", 0x0072},
    {"radical", 0x221A},
    {"registered", 0x00AE},
    {"ring", 0x02DA},
    {"rsuperior", 0xF6F1},
    {"rupiah", 0xF6DD},
    {"s", 0x0073},
    {"scaron", 0x0161},
    {"section", 0x00A7},
    {"semicolon", 0x003B},
    {"seven", 0x0037},
    {"seveneighths", 0x215E},
    {"seveninferior", 0x2087},
    {"sevenoldstyle", 0xF737},
    {"sevensuperior", 0x2077},
    {"sfthyphen", 0x00AD},
    {"six", 0x0036},
    {"sixinferior", 0x2086},
    {"sixoldstyle", 0xF736},
    {"sixsuperior", 0x2076},
    {"slash", 0x002F},
    {"space", 0x0020},
    {"ssuperior", 0xF6F2},
    {"sterling", 0x00A3},
    {"summation", 0x2211},
    {"t", 0x0074},
    {"thorn", 0x00FE},
    {"three", 0x0033},
    {"threeeighths", 0x215C},
    {"threeinferior", 0x2083},
    {"threeoldstyle", 0xF733},
    {"threequarters", 0x00BE},
    {"threequartersemdash", 0xF6DE},
    {"threesuperior", 0x00B3},
    {"tilde", 0x02DC},
    {"trademark", 0x2122},
    {"tsuperior", 0xF6F3},
    {"two", 0x0032},
    {"twodotenleader", 0x2025},
    {"twoinferior", 0x2082},
    {"twooldstyle", 0xF732},
    {"twosuperior", 0x00B2},
    {"twothirds", 0x2154},
    {"u", 0x0075},
    {"uacute", 0x00FA},
    {"ucircumflex", 0x00FB},
    {"udieresis", 0x00FC},
    {"ugrave", 0x00F9},
    {"underscore", 0x005F},
    {"v", 0x0076},
    {"w", 0x0077},
    {"x", 0x0078},
    {"y", 0x0079},
    {"yacute", 0x00FD},
    {"ydieresis", 0x00FF},
    {"yen", 0x00A5},
    {"z", 0x007A},
    {"zcaron", 0x017E},
    {"zero", 0x0030},
    {"zeroinferior", 0x2080},
    {"zerooldstyle", 0xF730},
    {"zerosuperior", 0x2070},
};

// The glyph count sizes the index array below. It also limits that array's short elements to
// values below this count.
constexpr int glyph_count = sizeof glyph_names / sizeof glyph_names[0];

// The name search below, like the entity search, depends on byte-wise ascending order. Upper-case
// names such as "Zsmall" come before "a".
static_assert(pdc_names_ascending(glyph_names, glyph_count), "searched by halving");

// Binary search with strcmp over the standard glyph names. glyphname must be a zero-terminated,
// non-null string, because this function itself does no null check.
int pdc_std_glyphname_to_unicode(const char *glyphname) {
    int lo = 0, hi = glyph_count - 1;
    while (lo <= hi) {
        const int mid = (lo + hi) / 2;
        // strcmp compares the bytes as unsigned char, which matches the byte-wise order that the
        // table is checked against.
        const int c = std::strcmp(glyphname, glyph_names[mid].name);
        // An exact, case-sensitive match is needed: "Eacute" gives 0x00C9 and "eacute" gives
        // 0x00E9.
        if (c == 0)
            return glyph_names[mid].code;
        if (c < 0)
            hi = mid - 1;
        else
            lo = mid + 1;
    }
    // Names outside the table, such as "uni00e9" after its hex reading has failed, end here with
    // -1.
    return -1;
}

// Glyph indexes in the order of their codes, the earlier name first where two
// names share a code: every encoding vector asks for 256 codes.
constexpr auto glyphs_by_code = [] {
    // Starts as the identity permutation 0, 1, 2, and so on. Sorting reorders only the indexes, so
    // the name table keeps its name order for the search above.
    std::array<short, glyph_count> order{};
    for (int i = 0; i < glyph_count; ++i)
        order[static_cast<size_t>(i)] = static_cast<short>(i);
    // Sorts by code and breaks ties by table index. Index order is name order, so among names
    // sharing a code the byte-wise smallest one comes first, and lower_bound finds it. Sorting
    // inside a constexpr lambda means the whole array is built at compile time.
    std::sort(order.begin(), order.end(), [](short a, short b) {
        return glyph_names[a].code != glyph_names[b].code
                   ? glyph_names[a].code < glyph_names[b].code
                   : a < b;
    });
    return order;
}();

// Reverse lookup from a code point to a standard glyph name. For example, 0x00E9 gives "eacute"
// and 0xF7E6 gives "AEsmall". A code with no name, including a negative one, gives nullptr.
const char *pdc_unicode_to_std_glyphname(int code) {
    // The comparator takes an element index and the searched code, as lower_bound requires. It
    // finds the first index whose code is not less than code.
    const auto *it = std::lower_bound(glyphs_by_code.begin(), glyphs_by_code.end(), code,
                                      [](short i, int c) { return glyph_names[i].code < c; });
    // lower_bound gives only a position. The code at that position must be checked for equality,
    // because a missing code lands on the next larger one or on the end.
    if (it == glyphs_by_code.end() || glyph_names[*it].code != code)
        return nullptr;
    // The returned pointer refers to a string literal in the static table, so it stays valid for
    // the life of the program and must not be freed.
    return glyph_names[*it].name;
}
