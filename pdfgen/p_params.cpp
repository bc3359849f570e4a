// Global parameters: one table of every name with its scope rules and
// handlers; lookup, boolean and keyword values, and the handlers of the
// parameters this library acts on.
#include "p_document.h"
#include "p_image.h"
#include "p_intern.h"

#include "pc_logg.h"
#include "pc_resource.h"

#include <climits>
#include <cmath>
#include <cstring>
#include <iterator>
#include <string_view>

namespace {

// The handler types take the table row by reference, so one handler can serve several rows by
// reading the row's name or arg.
struct parmdef;
typedef void (*settext_fp)(PDF *p, const parmdef &d, const char *value);
typedef const char *(*gettext_fp)(PDF *p, const parmdef &d);
typedef void (*setvalue_fp)(PDF *p, const parmdef &d, double value);
typedef double (*getvalue_fp)(PDF *p, const parmdef &d);

// One row of the parameter table. settext/gettext serve the string API and setvalue/getvalue serve
// the numeric API. A null slot makes that kind of access raise PDC_E_KEY_UNKNOWN after the scope
// check has passed.
struct parmdef {
    const char *name;
    bool modzero;   // readers: a non-zero modifier is an error
    bool readscope; // readers: the scope mask applies to reading too
    // Bitmask of pdf_state values; lookup rejects the key when the current state shares no bit
    // with it.
    int scopes;
    // For FLAG rows it picks the field (0 to 8, matching set_flag and get_flag). For passwords 0
    // is user and 1 is master. For the page size 0 is width and 1 is height. For major, minor and
    // revision it is the returned number itself.
    int arg; // handler-specific (box and coordinate of the page boxes)
    settext_fp settext;
    gettext_fp gettext;
    setvalue_fp setvalue;
    getvalue_fp getvalue;
};

// Maps one keyword to its integer code; each table is searched linearly from the front, so the
// first match wins both ways.
struct keyconn {
    const char *word;
    int code;
};

// Codes are the version times ten, e.g. "1.5" gives 15; version_text turns 15 back into "1.5".
constexpr keyconn compatibility_keys[] = {
    {"1.3", 13}, {"1.4", 14}, {"1.5", 15}, {"1.6", 16}, {"1.7", 17}};
constexpr keyconn errorpolicy_keys[] = {{"legacy", -1}, {"return", 0}, {"exception", 1}};
constexpr keyconn transition_keys[] = {
    {"none", 0},     {"split", 1},    {"blinds", 2},  {"box", 3}, {"wipe", 4},
    {"dissolve", 5}, {"glitter", 6},  {"replace", 7}, {"fly", 8}, {"push", 9},
    {"cover", 10},   {"uncover", 11}, {"fade", 12}};
// Codes are single permission bits that set_permissions ORs together.
constexpr keyconn permission_keys[] = {{"noprint", PDF_PERM_NOPRINT},
                                       {"nomodify", PDF_PERM_NOMODIFY},
                                       {"nocopy", PDF_PERM_NOCOPY},
                                       {"noannots", PDF_PERM_NOANNOTS},
                                       {"noforms", PDF_PERM_NOFORMS},
                                       {"noaccessible", PDF_PERM_NOACCESSIBLE},
                                       {"noassemble", PDF_PERM_NOASSEMBLE},
                                       {"nohiresprint", PDF_PERM_NOHIRESPRINT},
                                       {"plainmetadata", PDF_PERM_PLAINMETADATA}};
constexpr keyconn flush_keys[] = {{"none", 0}, {"page", 1}, {"content", 2}, {"heavy", 3}};
constexpr keyconn pdfx_keys[] = {{"none", 0},          {"PDF/X-1:2001", 1}, {"PDF/X-1a:2001", 2},
                                 {"PDF/X-1a:2003", 3}, {"PDF/X-2:2003", 4}, {"PDF/X-3:2002", 5},
                                 {"PDF/X-3:2003", 6}};
// No keyword maps to 6, so keyword_name(textformat_keys, 6) gives "".
constexpr keyconn textformat_keys[] = {{"auto", 1}, {"auto2", 2}, {"bytes", 3},   {"bytes2", 4},
                                       {"utf8", 5}, {"utf16", 7}, {"utf16be", 8}, {"utf16le", 9}};

// Exact, case-sensitive match on the whole word; returns -1000 when nothing matches, and every
// caller tests for that mark.
template <size_t N> int find_keyword(const keyconn (&keys)[N], std::string_view word) {
    for (const keyconn &k : keys)
        if (word == k.word)
            return k.code;
    return -1000;
}

// Reverse lookup for the getters; a code that no row holds reads back as the empty string.
template <size_t N> const char *keyword_name(const keyconn (&keys)[N], int code) {
    for (const keyconn &k : keys)
        if (k.code == code)
            return k.word;
    return "";
}

// Like find_keyword, but an unknown word raises PDC_E_KEY_BADPARM naming both the value and the
// parameter key.
template <size_t N>
int keyword_value(PDF *p, const keyconn (&keys)[N], const char *key, const char *value) {
    const int code = find_keyword(keys, value);
    if (code == -1000)
        pdc_raise(p->pdc, PDC_E_KEY_BADPARM, value, key);
    return code;
}

// Splits the code into tens and units, e.g. 17 gives "1.7".
const char *version_text(PDF *p, int compatibility) {
    return pdc_fmt_arg(p->pdc, "%d.%d", compatibility / 10, compatibility % 10);
}

// ---- handlers ----------------------------------------------------------------

void set_compatibility(PDF *p, const parmdef &d, const char *value) {
    // An empty value is ignored. While a PDF/X level is set (any pdfx code other than "none",
    // which is 0), the compatibility stays as it is.
    if (!*value || p->pdfx)
        return;
    const int code = keyword_value(p, compatibility_keys, d.name, value);
    // Kept both on p and on the document, and the getter reads the copy on p.
    p->compatibility = code;
    pdf_init_get_document(p)->compatibility = code;
}

const char *get_compatibility(PDF *p, const parmdef &) {
    return keyword_name(compatibility_keys, p->compatibility);
}

// Stored on p and on the document like compatibility; the getter reads p->flush.
void set_flush(PDF *p, const parmdef &d, const char *value) {
    const int code = keyword_value(p, flush_keys, d.name, value);
    p->flush = code;
    pdf_init_get_document(p)->flush = code;
}
const char *get_flush(PDF *p, const parmdef &) {
    return keyword_name(flush_keys, p->flush);
}

// A nonzero code here makes later compatibility settings be ignored by set_compatibility.
void set_pdfx(PDF *p, const parmdef &d, const char *value) {
    const int code = keyword_value(p, pdfx_keys, d.name, value);
    p->pdfx = code;
    pdf_init_get_document(p)->pdfx = code;
}
const char *get_pdfx(PDF *p, const parmdef &) {
    return keyword_name(pdfx_keys, p->pdfx);
}

// arg 0 writes the user password and any other arg the master password. Input longer than
// PDF_MAX_PASSWORD bytes is cut to that length, so the target buffers need room for
// PDF_MAX_PASSWORD plus the terminator.
void set_password(PDF *p, const parmdef &d, const char *value) {
    pdf_document *doc = pdf_init_get_document(p);
    char *dst = d.arg == 0 ? doc->userpassword : doc->masterpassword;
    const size_t n = std::min(std::strlen(value), static_cast<size_t>(PDF_MAX_PASSWORD));
    std::memcpy(dst, value, n);
    dst[n] = 0;
}

// An empty value is ignored. The master password must already be set, so "masterpassword" has to
// come before "permissions". Nothing is stored unless every word is known and allowed at the
// current compatibility, e.g. "noprint nocopy" yields PDF_PERM_NOPRINT | PDF_PERM_NOCOPY.
void set_permissions(PDF *p, const parmdef &d, const char *value) {
    if (!*value)
        return;
    pdf_document *doc = pdf_init_get_document(p);
    if (!doc->masterpassword[0]) {
        pdc_raise(p->pdc, PDC_E_CRYPT_PERM_MASTER, value);
        return;
    }
    std::string_view text(value);
    // A leading UTF-8 byte order mark is skipped before splitting into words.
    if (text.starts_with("\xEF\xBB\xBF"))
        text.remove_prefix(3);
    constexpr std::string_view blanks = " \f\n\r\t";
    int bits = 0;
    while (!text.empty()) {
        // npos here means only blanks remain, as after a trailing space, so the loop ends.
        const size_t start = text.find_first_not_of(blanks);
        if (start == std::string_view::npos)
            break;
        text.remove_prefix(start);
        // find_first_of yields npos for the last word, and substr then takes the rest of the text.
        const std::string_view word = text.substr(0, text.find_first_of(blanks));
        text.remove_prefix(word.size());
        const int code = find_keyword(permission_keys, word);
        if (code == -1000) {
            pdc_raise(p->pdc, PDC_E_KEY_BADPARM, value, d.name);
            return;
        }
        // "plainmetadata" needs compatibility 1.5, and any code with a PDF_PERM_SINCE_PDF14 bit
        // needs 1.4; both are compared with the current p->compatibility.
        const bool too_new =
            (code == PDF_PERM_PLAINMETADATA && p->compatibility < PDF_VERSION_15) ||
            ((code & PDF_PERM_SINCE_PDF14) && p->compatibility < PDF_VERSION_14);
        if (too_new) {
            // The word is a view into value and has no terminator of its own, so it is printed
            // with an explicit length.
            const char *w = pdc_fmt_arg(p->pdc, "%.*s", static_cast<int>(word.size()), word.data());
            pdc_raise(p->pdc, PDC_E_CRYPT_PERM_VERSION, w, version_text(p, p->compatibility));
            return;
        }
        bits |= code;
    }
    // The whole original text is kept, byte order mark included. The old copy is released only
    // after the new one is allocated.
    const size_t len = std::strlen(value);
    auto *copy =
        static_cast<char *>(pdc_alloc(p->pdc, static_cast<long>(len) + 1, "pdf_set_permissions"));
    std::memcpy(copy, value, len + 1);
    if (doc->permissionstext)
        pdc_release(p->pdc, doc->permissionstext);
    doc->permissionstext = copy;
    doc->permissions = bits;
}

// The value must be exactly "true" or "false"; anything else raises PDC_E_PAR_BOOLEAN, and v is 0
// if that raise returns. An arg outside 0 to 8 changes nothing.
void set_flag(PDF *p, const parmdef &d, const char *value) {
    const int v = pdf_bool_value(p, d.name, value) ? 1 : 0;
    pdc_core *pdc = p->pdc;
    switch (d.arg) {
    case 0:
        p->openwarning = v;
        break;
    case 1:
        p->imagewarning = v;
        break;
    case 2:
        p->fontwarning = v;
        break;
    case 3:
        pdc->hastobepos = v;
        break;
    case 4:
        pdc->objorient = v;
        break;
    case 5:
        pdc->ptfrun = v;
        break;
    case 6:
        pdc->smokerun = v;
        break;
    case 7:
        pdc->charref = v;
        break;
    case 8:
        pdc->escapesequ = v;
        break;
    default:
        break;
    }
}

// Uses the same arg-to-field mapping as set_flag; any nonzero field reads as "true".
const char *get_flag(PDF *p, const parmdef &d) {
    pdc_core *pdc = p->pdc;
    int v = 0;
    switch (d.arg) {
    case 0:
        v = p->openwarning;
        break;
    case 1:
        v = p->imagewarning;
        break;
    case 2:
        v = p->fontwarning;
        break;
    case 3:
        v = pdc->hastobepos;
        break;
    case 4:
        v = pdc->objorient;
        break;
    case 5:
        v = pdc->ptfrun;
        break;
    case 6:
        v = pdc->smokerun;
        break;
    case 7:
        v = pdc->charref;
        break;
    case 8:
        v = pdc->escapesequ;
        break;
    default:
        break;
    }
    return v ? "true" : "false";
}

// Codes are -1 legacy, 0 return and 1 exception; an unknown word raises through keyword_value.
void set_errorpolicy(PDF *p, const parmdef &d, const char *value) {
    p->errorpolicy = keyword_value(p, errorpolicy_keys, d.name, value);
}

const char *get_errorpolicy(PDF *p, const parmdef &) {
    return keyword_name(errorpolicy_keys, p->errorpolicy);
}

// An empty value means code 0, "none". Codes 8 and up (fly to fade) need compatibility 15. On that
// error the stored transition stays unchanged, e.g. "push" (9) at compatibility 14 raises and
// keeps the old value.
void set_transition(PDF *p, const parmdef &d, const char *value) {
    const int code = *value ? keyword_value(p, transition_keys, d.name, value) : 0;
    if (code >= 8 && p->compatibility < 15) {
        pdc_raise(p->pdc, PDF_E_PAGE_TRANS_VERSION, value);
        return;
    }
    p->transition = code;
}

const char *get_transition(PDF *p, const parmdef &) {
    return keyword_name(transition_keys, p->transition);
}

// Any number is taken as is, since pdf__set_value has already limited it to plus or minus 1e18.
void set_duration(PDF *p, const parmdef &, double value) {
    p->duration = value;
}
double get_duration(PDF *p, const parmdef &) {
    return p->duration;
}

void set_compress(PDF *p, const parmdef &d, double value) {
    // Only the whole numbers 0 to 9 pass, e.g. 2.5 or 10 raises PDC_E_PAR_INTEGER.
    if (value != std::floor(value) || value < 0 || value > 9) {
        pdc_raise(p->pdc, PDC_E_PAR_INTEGER, d.name, pdc_fmt_arg(p->pdc, "%f", value));
        return;
    }
    const int level = static_cast<int>(value);
    // Setting the level already in force returns early, so pdf_compress_changed runs only on a
    // real change.
    if (level == p->compress)
        return;
    p->compress = level;
    // each content stream keeps one compression setting
    pdf_compress_changed(p);
}
double get_compress(PDF *p, const parmdef &) {
    return p->compress;
}

void set_floatdigits(PDF *p, const parmdef &d, double value) {
    // Only the whole numbers 3 to 6 are accepted as the digit count for floating-point output.
    if (value != std::floor(value) || value < 3 || value > 6) {
        pdc_raise(p->pdc, PDC_E_KEY_BADVALUE, pdc_fmt_arg(p->pdc, "%f", value), d.name);
        return;
    }
    p->pdc->floatdigits = static_cast<int>(value);
}
double get_floatdigits(PDF *p, const parmdef &) {
    return p->pdc->floatdigits;
}

// The old string is always released first, so an empty value clears the binding and get_binding
// then returns "".
void set_binding(PDF *p, const parmdef &, const char *value) {
    pdc_core *pdc = p->pdc;
    if (pdc->binding) {
        pdc_release(pdc, pdc->binding);
        pdc->binding = nullptr;
    }
    if (!*value)
        return;
    const size_t len = std::strlen(value);
    pdc->binding =
        static_cast<char *>(pdc_alloc(pdc, static_cast<long>(len) + 1, "pdf_set_binding"));
    std::memcpy(pdc->binding, value, len + 1);
}
const char *get_binding(PDF *p, const parmdef &) {
    return p->pdc->binding ? p->pdc->binding : "";
}

// Maps the keyword to its textformat code (6 is never produced); an unknown word raises.
void set_hypertextformat(PDF *p, const parmdef &d, const char *value) {
    p->hypertextformat = keyword_value(p, textformat_keys, d.name, value);
}
const char *get_hypertextformat(PDF *p, const parmdef &) {
    return keyword_name(textformat_keys, p->hypertextformat);
}

// An empty value or "auto" leaves the field null, and get_hypertextencoding reports null as
// "auto".
void set_hypertextencoding(PDF *p, const parmdef &, const char *value) {
    if (p->hypertextencoding) {
        pdc_release(p->pdc, p->hypertextencoding);
        p->hypertextencoding = nullptr;
    }
    if (!*value || std::strcmp(value, "auto") == 0)
        return;
    const size_t len = std::strlen(value);
    p->hypertextencoding = static_cast<char *>(
        pdc_alloc(p->pdc, static_cast<long>(len) + 1, "pdf_set_hypertextencoding"));
    std::memcpy(p->hypertextencoding, value, len + 1);
}
const char *get_hypertextencoding(PDF *p, const parmdef &) {
    return p->hypertextencoding ? p->hypertextencoding : "auto";
}

// Returns the row's arg, so the number lives in the table, e.g. "major" has arg 7.
double get_number(PDF *, const parmdef &d) {
    return d.arg;
}

// box * 4 + coordinate; box in the order ArtBox, BleedBox, CropBox, MediaBox, TrimBox.
void set_boxcoord(PDF *p, const parmdef &d, double value) {
    // Example: CropBox/urx has arg 10, giving box 10 / 4 = 2 (PDF_CROPBOX in the page enum) and
    // coordinate 10 % 4 = 2.
    pdf_set_pagebox_coord(p, d.arg / 4, d.arg % 4, value);
}
double get_boxcoord(PDF *p, const parmdef &d) {
    return pdf_get_pagebox_coord(p, d.arg / 4, d.arg % 4);
}
// arg 0 reads the width and arg 1 the height of the page.
double get_pagesize(PDF *p, const parmdef &d) {
    return d.arg == 0 ? pdf_get_pagewidth(p) : pdf_get_pageheight(p);
}

// An empty value is ignored. The new destination is parsed before the old one is deleted and
// replaced on the document.
void set_openaction(PDF *p, const parmdef &, const char *value) {
    if (!*value)
        return;
    pdf_dest *dest = pdf_parse_destination(p, value);
    pdf_document *doc = pdf_init_get_document(p);
    pdf_delete_dest(p, doc->dest);
    doc->dest = dest;
}

// The whole option string is passed to pdc_set_logg_options unchanged.
void set_logging(PDF *p, const parmdef &, const char *value) {
    pdc_set_logg_options(p->pdc, value);
}

void set_resourcefile(PDF *p, const parmdef &, const char *value) {
    pdc_set_resourcefile(p->pdc, value);
}

// SearchPath and the other resource categories take "name=value" or a
// directory.
void set_resource(PDF *p, const parmdef &d, const char *value) {
    // The parameter name itself is the resource category, so one handler serves SearchPath, the
    // font rows, Encoding, ICCProfile and StandardOutputIntent.
    pdc_add_resource(p->pdc, d.name, value, nullptr, nullptr, 0);
}
const char *get_version(PDF *p, const parmdef &) {
    return p->pdc->version;
}

// Scope masks for the table rows, built from pdf_state bits.
constexpr int ALL = pdf_state_all;
constexpr int BOX = pdf_state_page | pdf_state_path;
constexpr int CONT = pdf_state_content;
constexpr int CONTDOC = pdf_state_content | pdf_state_document;
constexpr int CONTPATH = pdf_state_content | pdf_state_path;
// IMG covers every state except object and font.
constexpr int IMG = pdf_state_all & ~(pdf_state_object | pdf_state_font);
constexpr int OBJ = pdf_state_object;
constexpr int DOC = pdf_state_document;
constexpr int DOCPAGE = pdf_state_document | pdf_state_page;

// PARM rows have no handlers, so any set or get of them raises PDC_E_KEY_UNKNOWN once the scope
// check has passed.
#define PARM(name, mz, rs, sc)                                                                     \
    { name, mz, rs, sc, 0, nullptr, nullptr, nullptr, nullptr }
#define PARMH(name, mz, rs, sc, arg, st, gt, sv, gv)                                               \
    { name, mz, rs, sc, arg, st, gt, sv, gv }
// FLAG rows allow only a zero modifier, are readable and settable in every state, and use only the
// text handlers.
#define FLAG(name, arg)                                                                            \
    { name, true, true, ALL, arg, set_flag, get_flag, nullptr, nullptr }

// One row per parameter; the index is the parameter's code.
constexpr parmdef parameters[] = {
    FLAG("openwarning", 0),
    PARMH("compress", true, true, DOCPAGE, 0, nullptr, nullptr, set_compress, get_compress),
    PARMH("flush", true, true, ALL, 0, set_flush, get_flush, nullptr, nullptr),
    PARMH("resourcefile", true, true, ALL, 0, set_resourcefile, nullptr, nullptr, nullptr),
    PARMH("compatibility", true, false, OBJ, 0, set_compatibility, get_compatibility, nullptr,
          nullptr),
    PARMH("pdfx", true, false, OBJ, 0, set_pdfx, get_pdfx, nullptr, nullptr),
    PARMH("SearchPath", false, true, ALL, 0, set_resource, nullptr, nullptr, nullptr),
    PARM("asciifile", true, true, ALL),
    PARM("warning", true, true, ALL),
    PARMH("errorpolicy", true, true, ALL, 0, set_errorpolicy, get_errorpolicy, nullptr, nullptr),
    PARM("trace", true, true, ALL),
    PARM("tracefile", true, true, ALL),
    PARM("tracemsg", true, true, ALL),
    PARMH("logging", true, true, ALL, 0, set_logging, nullptr, nullptr, nullptr),
    PARM("logmsg", true, true, ALL),
    FLAG("charref", 7),
    FLAG("escapesequence", 8),
    PARM("honorlang", true, true, ALL),
    PARM("string", false, true, ALL),
    PARM("scope", true, true, ALL),
    PARMH("floatdigits", true, true, ALL, 0, nullptr, nullptr, set_floatdigits, get_floatdigits),
    PARMH("binding", true, true, ALL, 0, set_binding, get_binding, nullptr, nullptr),
    FLAG("objorient", 4),
    FLAG("hastobepos", 3),
    PARM("unicaplang", true, true, ALL),
    PARM("debug", true, true, ALL),
    PARM("nodebug", true, true, ALL),
    FLAG("ptfrun", 5),
    FLAG("smokerun", 6),
    PARM("configuration", true, true, ALL),
    PARMH("major", true, true, ALL, 7, nullptr, nullptr, nullptr, get_number),
    PARMH("minor", true, true, ALL, 0, nullptr, nullptr, nullptr, get_number),
    PARMH("revision", true, true, ALL, 1, nullptr, nullptr, nullptr, get_number),
    PARMH("version", true, true, ALL, 0, nullptr, get_version, nullptr, nullptr),
    PARMH("pagewidth", true, true, BOX, 0, nullptr, nullptr, nullptr, get_pagesize),
    PARMH("pageheight", true, true, BOX, 1, nullptr, nullptr, nullptr, get_pagesize),
    PARMH("CropBox/llx", true, true, BOX, 8, nullptr, nullptr, set_boxcoord, get_boxcoord),
    PARMH("CropBox/lly", true, true, BOX, 9, nullptr, nullptr, set_boxcoord, get_boxcoord),
    PARMH("CropBox/urx", true, true, BOX, 10, nullptr, nullptr, set_boxcoord, get_boxcoord),
    PARMH("CropBox/ury", true, true, BOX, 11, nullptr, nullptr, set_boxcoord, get_boxcoord),
    PARMH("BleedBox/llx", true, true, BOX, 4, nullptr, nullptr, set_boxcoord, get_boxcoord),
    PARMH("BleedBox/lly", true, true, BOX, 5, nullptr, nullptr, set_boxcoord, get_boxcoord),
    PARMH("BleedBox/urx", true, true, BOX, 6, nullptr, nullptr, set_boxcoord, get_boxcoord),
    PARMH("BleedBox/ury", true, true, BOX, 7, nullptr, nullptr, set_boxcoord, get_boxcoord),
    PARMH("TrimBox/llx", true, true, BOX, 16, nullptr, nullptr, set_boxcoord, get_boxcoord),
    PARMH("TrimBox/lly", true, true, BOX, 17, nullptr, nullptr, set_boxcoord, get_boxcoord),
    PARMH("TrimBox/urx", true, true, BOX, 18, nullptr, nullptr, set_boxcoord, get_boxcoord),
    PARMH("TrimBox/ury", true, true, BOX, 19, nullptr, nullptr, set_boxcoord, get_boxcoord),
    PARMH("ArtBox/llx", true, true, BOX, 0, nullptr, nullptr, set_boxcoord, get_boxcoord),
    PARMH("ArtBox/lly", true, true, BOX, 1, nullptr, nullptr, set_boxcoord, get_boxcoord),
    PARMH("ArtBox/urx", true, true, BOX, 2, nullptr, nullptr, set_boxcoord, get_boxcoord),
    PARMH("ArtBox/ury", true, true, BOX, 3, nullptr, nullptr, set_boxcoord, get_boxcoord),
    PARMH("FontAFM", false, true, ALL, 0, set_resource, nullptr, nullptr, nullptr),
    PARMH("FontPFM", false, true, ALL, 0, set_resource, nullptr, nullptr, nullptr),
    PARMH("FontOutline", false, true, ALL, 0, set_resource, nullptr, nullptr, nullptr),
    PARMH("HostFont", false, true, ALL, 0, set_resource, nullptr, nullptr, nullptr),
    PARMH("Encoding", false, true, ALL, 0, set_resource, nullptr, nullptr, nullptr),
    FLAG("fontwarning", 2),
    PARM("font", true, true, CONT),
    PARM("fontsize", true, true, CONT),
    PARM("subsetlimit", true, true, ALL),
    PARM("subsetminsize", true, true, ALL),
    PARM("autosubsetting", true, true, ALL),
    PARM("autocidfont", true, true, ALL),
    PARM("unicodemap", true, true, ALL),
    PARM("fontname", true, true, CONT),
    PARM("fontstyle", true, true, CONT),
    PARM("fontencoding", true, true, CONT),
    PARM("monospace", true, true, CONT),
    PARM("fontmaxcode", false, true, ALL),
    PARM("ascender", false, true, ALL),
    PARM("descender", false, true, ALL),
    PARM("capheight", false, true, ALL),
    PARM("xheight", false, true, ALL),
    PARM("ascenderfaked", false, true, ALL),
    PARM("descenderfaked", false, true, ALL),
    PARM("capheightfaked", false, true, ALL),
    PARM("xheightfaked", false, true, ALL),
    PARM("textx", true, true, CONT),
    PARM("texty", true, true, CONT),
    PARM("leading", true, true, CONT),
    PARM("textrise", true, true, CONT),
    PARM("horizscaling", true, true, CONTDOC),
    PARM("textrendering", true, true, CONT),
    PARM("charspacing", true, true, CONTDOC),
    PARM("wordspacing", true, true, CONTDOC),
    PARM("italicangle", true, true, CONTDOC),
    PARM("fakebold", true, true, CONTDOC),
    PARM("underlinewidth", true, true, CONTDOC),
    PARM("underlineposition", true, true, CONTDOC),
    PARM("underline", true, true, CONT),
    PARM("overline", true, true, CONT),
    PARM("strikeout", true, true, CONT),
    PARM("kerning", true, true, ALL),
    PARM("textformat", true, true, ALL),
    PARM("glyphwarning", true, true, ALL),
    PARM("glyphcheck", true, true, ALL),
    PARM("currentx", true, true, CONTPATH),
    PARM("currenty", true, true, CONTPATH),
    PARM("fillrule", true, true, CONT),
    PARM("topdown", true, false, DOC),
    PARM("ctm_a", true, true, CONT),
    PARM("ctm_b", true, true, CONT),
    PARM("ctm_c", true, true, CONT),
    PARM("ctm_d", true, true, CONT),
    PARM("ctm_e", true, true, CONT),
    PARM("ctm_f", true, true, CONT),
    PARM("setcolor:iccprofilegray", true, true, CONTDOC),
    PARM("setcolor:iccprofilergb", true, true, CONTDOC),
    PARM("setcolor:iccprofilecmyk", true, true, CONTDOC),
    PARM("image:iccprofile", false, true, IMG),
    PARM("iccwarning", true, true, ALL),
    PARM("honoriccprofile", true, true, ALL),
    PARM("icccomponents", false, true, ALL),
    PARMH("ICCProfile", false, true, ALL, 0, set_resource, nullptr, nullptr, nullptr),
    PARMH("StandardOutputIntent", false, true, ALL, 0, set_resource, nullptr, nullptr, nullptr),
    PARM("renderingintent", true, true, ALL),
    PARM("defaultrgb", true, true, CONTPATH),
    PARM("defaultgray", true, true, CONTPATH),
    PARM("defaultcmyk", true, true, CONTPATH),
    PARM("preserveoldpantonenames", true, true, ALL),
    PARM("spotcolorlookup", true, true, ALL),
    FLAG("imagewarning", 1),
    PARM("imagewidth", false, true, IMG),
    PARM("imageheight", false, true, IMG),
    PARM("resx", false, true, IMG),
    PARM("resy", false, true, IMG),
    PARM("orientation", false, true, IMG),
    PARM("inheritgstate", true, true, ALL),
    PARM("importwarning", true, true, ALL),
    PARM("import", true, true, ALL),
    PARM("importusebox", true, true, ALL),
    PARM("importstrict", true, true, ALL),
    PARMH("hypertextformat", true, true, ALL, 0, set_hypertextformat, get_hypertextformat, nullptr,
          nullptr),
    PARMH("hypertextencoding", true, true, ALL, 0, set_hypertextencoding, get_hypertextencoding,
          nullptr, nullptr),
    PARM("usercoordinates", true, true, ALL),
    PARM("usehypertextencoding", true, true, ALL),
    PARM("hidetoolbar", true, true, CONTDOC),
    PARM("hidemenubar", true, true, CONTDOC),
    PARM("hidewindowui", true, true, CONTDOC),
    PARM("fitwindow", true, true, CONTDOC),
    PARM("centerwindow", true, true, CONTDOC),
    PARM("displaydoctitle", true, true, CONTDOC),
    PARM("nonfullscreenpagemode", true, true, CONTDOC),
    PARM("direction", true, true, CONTDOC),
    PARM("viewarea", true, true, CONTDOC),
    PARM("viewclip", true, true, CONTDOC),
    PARM("printarea", true, true, CONTDOC),
    PARM("printclip", true, true, CONTDOC),
    PARMH("openaction", true, true, CONTDOC, 0, set_openaction, nullptr, nullptr, nullptr),
    PARM("openmode", true, true, CONTDOC),
    PARM("bookmarkdest", true, true, CONTDOC),
    PARMH("transition", true, true, ALL, 0, set_transition, get_transition, nullptr, nullptr),
    PARMH("duration", true, true, ALL, 0, nullptr, nullptr, set_duration, get_duration),
    PARM("base", true, true, CONTDOC),
    PARM("launchlink:parameters", true, true, ALL),
    PARM("launchlink:operation", true, true, ALL),
    PARM("launchlink:defaultdir", true, true, ALL),
    PARMH("userpassword", true, true, OBJ, 0, set_password, nullptr, nullptr, nullptr),
    PARMH("masterpassword", true, true, OBJ, 1, set_password, nullptr, nullptr, nullptr),
    PARMH("permissions", true, true, OBJ, 0, set_permissions, nullptr, nullptr, nullptr),
    PARM("autospace", true, true, ALL),
};
// Pins the row count at compile time, so adding or removing a row needs this count changed too.
static_assert(std::size(parameters) == 162);

// Compile-time pairwise check; with a duplicate, lookup would only ever find the first row of that
// name.
constexpr bool names_unique() {
    for (size_t i = 0; i < std::size(parameters); ++i)
        for (size_t j = i + 1; j < std::size(parameters); ++j)
            if (std::string_view(parameters[i].name) == parameters[j].name)
                return false;
    return true;
}
static_assert(names_unique());

enum class access { set, read };

// A null or empty key raises PDC_E_PAR_EMPTY. Setting always checks the scope, but reading checks
// it only when readscope is set. For example, "compatibility" can be read in any state but set
// only in object state.
const parmdef *lookup(PDF *p, const char *key, access how) {
    if (!key || !*key) {
        pdc_raise(p->pdc, PDC_E_PAR_EMPTY, "key");
        return nullptr;
    }
    for (const parmdef &d : parameters) {
        if (std::strcmp(d.name, key) != 0)
            continue;
        if ((how == access::set || d.readscope) && (pdf_get_state(p) & d.scopes) == 0) {
            pdc_raise(p->pdc, PDF_E_PAR_SET_SCOPE, key, pdf_current_scope(p));
            return nullptr;
        }
        return &d;
    }
    // No row has this name.
    pdc_raise(p->pdc, PDC_E_KEY_UNKNOWN, key);
    return nullptr;
}

} // namespace

// The value must be exactly "true" or "false", so "TRUE" raises. If the raise returns, the result
// is false.
bool pdf_bool_value(PDF *p, const char *key, const char *value) {
    if (std::strcmp(value, "true") == 0)
        return true;
    if (std::strcmp(value, "false") != 0)
        pdc_raise(p->pdc, PDC_E_PAR_BOOLEAN, key, value);
    return false;
}

// The key and its scope are checked first; a null value is then treated as the empty string, which
// several setters read as "ignore" or "reset".
void pdf__set_parameter(PDF *p, const char *key, const char *value) {
    const parmdef *d = lookup(p, key, access::set);
    if (!d)
        return;
    if (!value)
        value = "";
    if (!d->settext) {
        pdc_raise(p->pdc, PDC_E_KEY_UNKNOWN, key);
        return;
    }
    d->settext(p, *d, value);
}

const char *pdf__get_parameter(PDF *p, const char *key, double mod) {
    const parmdef *d = lookup(p, key, access::read);
    if (!d)
        return "";
    // Rows with modzero accept only modifier 0.
    if (d->modzero && mod != 0) {
        pdc_raise(p->pdc, PDC_E_KEY_BADPARM, pdc_fmt_arg(p->pdc, "%f", mod), key);
        return "";
    }
    if (!d->gettext) {
        pdc_raise(p->pdc, PDC_E_KEY_UNKNOWN, key);
        return "";
    }
    return d->gettext(p, *d);
}

void pdf__set_value(PDF *p, const char *key, double value) {
    // The range check runs before the key lookup, so an out-of-range value is reported even for an
    // unknown key.
    pdc_check_number(p->pdc, "value", value, -1e18, 1e18);
    const parmdef *d = lookup(p, key, access::set);
    if (!d)
        return;
    if (!d->setvalue) {
        pdc_raise(p->pdc, PDC_E_KEY_UNKNOWN, key);
        return;
    }
    d->setvalue(p, *d, value);
}

namespace {
// A modifier that is no handle value becomes one that no handle has.
int handle_of(double mod) {
    // Truncates toward zero, e.g. 3.7 gives 3; negative or too large values, such as -1 or 1e10,
    // give -1.
    return mod >= 0 && mod <= INT_MAX ? static_cast<int>(mod) : -1;
}
} // namespace

// Returns -1 after any error that lets control come back.
double pdf__get_value(PDF *p, const char *key, double mod) {
    const parmdef *d = lookup(p, key, access::read);
    if (!d)
        return -1;
    if (d->modzero && mod != 0) {
        pdc_raise(p->pdc, PDC_E_KEY_BADVALUE, pdc_fmt_arg(p->pdc, "%f", mod), key);
        return -1;
    }
    // Image keys bypass the table handlers and treat the modifier as an image handle. Their rows
    // have modzero false, so the earlier check lets any modifier through.
    for (const char *k : {"imagewidth", "imageheight", "resx", "resy", "orientation"})
        if (std::strcmp(key, k) == 0)
            return pdf_get_image_value(p, key, pdf_handle_in(p, handle_of(mod)));
    if (!d->getvalue) {
        pdc_raise(p->pdc, PDC_E_KEY_UNKNOWN, key);
        return -1;
    }
    return d->getvalue(p, *d);
}

// Releases the hypertext encoding string only; the binding string is held by pdc and is not
// touched here.
void pdf_cleanup_parameters(PDF *p) {
    if (p->hypertextencoding)
        pdc_release(p->pdc, p->hypertextencoding);
    p->hypertextencoding = nullptr;
}

// ---------------------------------------------------------------------------
// API

void PDF_set_parameter(PDF *p, const char *key, const char *value) {
    // Secrets never reach the trace; the mask does not reveal their length.
    const char *shown = key ? pdc_logg_mask(key, value) : value;
    // The trace gets the masked text in place of the value. A false return from pdf_enter_api
    // skips the work.
    if (!pdf_enter_api(p, "PDF_set_parameter", pdf_state_all, "(p_%p, \"%s\", \"%T\")\n",
                       static_cast<void *>(p), key ? key : "", shown ? shown : "", 0))
        return;
    pdf__set_parameter(p, key, value);
    pdf_exit_api(p, nullptr);
}

const char *PDF_get_parameter(PDF *p, const char *key, double modifier) {
    // These two keys return fixed strings before pdf_enter_api, so they need no valid state and
    // leave no trace.
    if (key && std::strcmp(key, "version") == 0)
        return "4.0    ";
    if (key && std::strcmp(key, "import") == 0)
        return "true";
    if (!pdf_enter_api(p, "PDF_get_parameter", pdf_state_all, "(p_%p, \"%s\", %f)\n",
                       static_cast<void *>(p), key ? key : "", modifier))
        return "";
    // The result is traced and then returned to the caller unchanged.
    const char *result = pdf__get_parameter(p, key, modifier);
    pdf_exit_api(p, "[\"%T\"]\n", result, 0);
    return result;
}

void PDF_set_value(PDF *p, const char *key, double value) {
    if (!pdf_enter_api(p, "PDF_set_value", pdf_state_all, "(p_%p, \"%s\", %f)\n",
                       static_cast<void *>(p), key ? key : "", value))
        return;
    pdf__set_value(p, key, value);
    pdf_exit_api(p, nullptr);
}

double PDF_get_value(PDF *p, const char *key, double modifier) {
    // These keys return fixed numbers, matching the args of their table rows, before
    // pdf_enter_api, so they work in any state.
    if (key) {
        if (std::strcmp(key, "major") == 0)
            return 7;
        if (std::strcmp(key, "minor") == 0)
            return 0;
        if (std::strcmp(key, "revision") == 0)
            return 1;
    }
    if (!pdf_enter_api(p, "PDF_get_value", pdf_state_all, "(p_%p, \"%s\", %f)\n",
                       static_cast<void *>(p), key ? key : "", modifier))
        return -1;
    // The result is traced, and -1 marks a failed lookup.
    const double result = pdf__get_value(p, key, modifier);
    pdf_exit_api(p, "[%f]\n", result);
    return result;
}
