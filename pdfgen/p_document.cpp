// The document record and the document lifecycle: opening with its option
// list and security inputs, finishing with the catalog.
#include "p_document.h"
#include "p_page.h"

#include "pc_file.h"
#include "pc_logg.h"
#include "pc_optparse.h"
#include "pc_output.h"

#include <cerrno>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <string_view>

namespace {

// Only this level turns on Tagged PDF in apply_standards.
constexpr int PDFA_1A = 1; // asks for Tagged PDF
constexpr pdc_keyconn pdfa_keys[] = {
    {"none", 0}, {"PDF/A-1a:2005", PDFA_1A}, {"PDF/A-1b:2005", 2}, {nullptr, 0}};
constexpr int PDFX_1 = 1; // the one PDF/X level that allows security settings
// Keyword values 1..6 index pdfx_compat in apply_standards, so this order and that table must
// agree.
constexpr pdc_keyconn pdfx_keys[] = {
    {"none", 0},         {"PDF/X-1:2001", PDFX_1}, {"PDF/X-1a:2001", 2}, {"PDF/X-1a:2003", 3},
    {"PDF/X-2:2003", 4}, {"PDF/X-3:2002", 5},      {"PDF/X-3:2003", 6},  {nullptr, 0}};
// Versions are held as major * 10 + minor, e.g. "1.6" is 16. version_text turns them back into
// text.
constexpr pdc_keyconn compatibility_keys[] = {{"1.3", 13}, {"1.4", 14}, {"1.5", 15},
                                              {"1.6", 16}, {"1.7", 17}, {nullptr, 0}};
constexpr pdc_keyconn flush_keys[] = {
    {"none", 0}, {"page", 1}, {"content", 2}, {"heavy", 3}, {nullptr, 0}};
constexpr pdc_keyconn pwencoding_keys[] = {{"ebcdic", 3}, {"ebcdic_37", 4}, {"ebcdic_winansi", 5},
                                           {"pdfdoc", 6}, {"winansi", 0},   {"macroman", 2},
                                           {nullptr, 0}};
// The chosen flags are or-ed together into one value, and the original text is saved for messages
// and the file identifier.
constexpr pdc_keyconn permission_keys[] = {{"noprint", PDF_PERM_NOPRINT},
                                           {"nomodify", PDF_PERM_NOMODIFY},
                                           {"nocopy", PDF_PERM_NOCOPY},
                                           {"noannots", PDF_PERM_NOANNOTS},
                                           {"noforms", PDF_PERM_NOFORMS},
                                           {"noaccessible", PDF_PERM_NOACCESSIBLE},
                                           {"noassemble", PDF_PERM_NOASSEMBLE},
                                           {"nohiresprint", PDF_PERM_NOHIRESPRINT},
                                           {"plainmetadata", PDF_PERM_PLAINMETADATA},
                                           {nullptr, 0}};
enum { OPENMODE_ATTACHMENTS = 5, OPENMODE_LAYERS = 6 };
// Codes above 1 index openmode_names when the catalog is written. 1 (none) writes no /PageMode.
constexpr pdc_keyconn openmode_keys[] = {{"none", 1},
                                         {"bookmarks", 2},
                                         {"thumbnails", 3},
                                         {"fullscreen", 4},
                                         {"attachments", OPENMODE_ATTACHMENTS},
                                         {"layers", OPENMODE_LAYERS},
                                         {nullptr, 0}};
enum { PAGELAYOUT_TWOPAGELEFT = 5, PAGELAYOUT_TWOPAGERIGHT = 6 };
// Codes above 0 index pagelayout_names. 0 (Default) writes no /PageLayout.
constexpr pdc_keyconn pagelayout_keys[] = {{"Default", 0},
                                           {"SinglePage", 1},
                                           {"OneColumn", 2},
                                           {"TwoColumnLeft", 3},
                                           {"TwoColumnRight", 4},
                                           {"TwoPageLeft", PAGELAYOUT_TWOPAGELEFT},
                                           {"TwoPageRight", PAGELAYOUT_TWOPAGERIGHT},
                                           {nullptr, 0}};
constexpr pdc_keyconn errorpolicy_keys[] = {
    {"legacy", PDF_ERRORPOLICY_LEGACY}, {"return", 0}, {"exception", 1}, {nullptr, 0}};
// Types 0 and 2..7 have their own arrays in pdf_write_destination. Other types without a case
// there are written as /Fit.
constexpr pdc_keyconn desttype_keys[] = {{"fixed", 0},
                                         {"fitwindow", 1},
                                         {"fitwidth", 2},
                                         {"fitheight", 3},
                                         {"fitrect", 4},
                                         {"fitvisible", 5},
                                         {"fitvisiblewidth", 6},
                                         {"fitvisibleheight", 7},
                                         {"nameddest", PDF_DEST_NAMED},
                                         {"file", 9},
                                         {nullptr, 0}};

// Indexed by pagelayout code. Entry 0 is never written because write_catalog skips code 0.
constexpr const char *pagelayout_names[] = {"",
                                            "SinglePage",
                                            "OneColumn",
                                            "TwoColumnLeft",
                                            "TwoColumnRight",
                                            "TwoPageLeft",
                                            "TwoPageRight"};
// Indexed by openmode code. Entries 0 and 1 are never written.
constexpr const char *openmode_names[] = {
    "", "", "UseOutlines", "UseThumbs", "FullScreen", "UseAttachments", "UseOC"};

constexpr double FMAX = PDC_FLOAT_MAX;

// Sorted by name: the option lookup searches by halves.
constexpr pdc_optdef begin_options[] = {
    {"action", pdc_stringlist, PDC_OPT_NONE, 1, 1, 0, 65535, nullptr},
    {"attachmentpassword", pdc_stringlist, PDC_OPT_NONE, 1, 1, 0, PDF_MAX_PASSWORD, nullptr},
    {"attachments", pdc_stringlist, PDC_OPT_NONE, 1, 65535, 0, 65535, nullptr},
    {"autoxmp", pdc_booleanlist, PDC_OPT_NONE, 1, 1, 0, 0, nullptr},
    {"compatibility", pdc_keywordlist, PDC_OPT_NONE, 1, 1, 0, 0, compatibility_keys},
    {"destination", pdc_stringlist, PDC_OPT_NONE, 1, 1, 0, 65535, nullptr},
    {"destname", pdc_stringlist, PDC_OPT_NONE, 1, 1, 0, 65535, nullptr},
    {"errorpolicy", pdc_keywordlist, PDC_OPT_NONE, 1, 1, 0, 0, errorpolicy_keys},
    {"flush", pdc_keywordlist, PDC_OPT_NONE, 1, 1, 0, 0, flush_keys},
    {"groups", pdc_stringlist, PDC_OPT_NONE, 1, 65535, 1, 127, nullptr},
    {"hypertextencoding", pdc_stringlist, PDC_OPT_NONE, 1, 1, 0, 127, nullptr},
    {"inmemory", pdc_booleanlist, PDC_OPT_NONE, 1, 1, 0, 0, nullptr},
    {"labels", pdc_stringlist, PDC_OPT_NONE, 1, 65535, 0, 65535, nullptr},
    {"lang", pdc_stringlist, PDC_OPT_NONE, 1, 1, 0, PDF_MAX_LANG, nullptr},
    {"linearize", pdc_booleanlist, PDC_OPT_NONE, 1, 1, 0, 0, nullptr},
    {"masterpassword", pdc_stringlist, PDC_OPT_NONE, 1, 1, 0, PDF_MAX_PASSWORD, nullptr},
    {"metadata", pdc_stringlist, PDC_OPT_NONE, 1, 1, 0, 65535, nullptr},
    {"moddate", pdc_booleanlist, PDC_OPT_NONE, 1, 1, 0, 0, nullptr},
    {"openmode", pdc_keywordlist, PDC_OPT_NONE, 1, 1, 0, 0, openmode_keys},
    {"optimize", pdc_booleanlist, PDC_OPT_NONE, 1, 1, 0, 0, nullptr},
    {"pagelayout", pdc_keywordlist, PDC_OPT_NONE, 1, 1, 0, 0, pagelayout_keys},
    {"passwordencoding", pdc_keywordlist, PDC_OPT_NONE, 1, 1, 0, 0, pwencoding_keys},
    {"pdfa", pdc_keywordlist, PDC_OPT_CASESENS, 1, 1, 0, 0, pdfa_keys},
    {"pdfx", pdc_keywordlist, PDC_OPT_CASESENS, 1, 1, 0, 0, pdfx_keys},
    {"permissions", pdc_keywordlist, PDC_OPT_BUILDOR | PDC_OPT_SAVEORIG, 1, 9, 0, 0,
     permission_keys},
    {"search", pdc_stringlist, PDC_OPT_NONE, 1, 1, 0, 65535, nullptr},
    {"tagged", pdc_booleanlist, PDC_OPT_NONE, 1, 1, 0, 0, nullptr},
    {"tempdirname", pdc_stringlist, PDC_OPT_NONE, 1, 1, 4, 400, nullptr},
    {"update", pdc_booleanlist, PDC_OPT_NONE, 1, 1, 0, 0, nullptr},
    {"uri", pdc_stringlist, PDC_OPT_NONE, 1, 1, 0, 65535, nullptr},
    {"userpassword", pdc_stringlist, PDC_OPT_NONE, 1, 1, 0, PDF_MAX_PASSWORD, nullptr},
    {"viewerpreferences", pdc_stringlist, PDC_OPT_NONE, 1, 1, 0, 65535, nullptr},
    PDC_OPT_TERMINATE};

constexpr pdc_optdef end_options[] = {
    {"action", pdc_stringlist, PDC_OPT_NONE, 1, 1, 0, 65535, nullptr},
    {"attachments", pdc_stringlist, PDC_OPT_NONE, 1, 65535, 0, 65535, nullptr},
    {"autoxmp", pdc_booleanlist, PDC_OPT_NONE, 1, 1, 0, 0, nullptr},
    {"destination", pdc_stringlist, PDC_OPT_NONE, 1, 1, 0, 65535, nullptr},
    {"destname", pdc_stringlist, PDC_OPT_NONE, 1, 1, 0, 65535, nullptr},
    {"hypertextencoding", pdc_stringlist, PDC_OPT_NONE, 1, 1, 0, 127, nullptr},
    {"labels", pdc_stringlist, PDC_OPT_NONE, 1, 65535, 0, 65535, nullptr},
    {"metadata", pdc_stringlist, PDC_OPT_NONE, 1, 1, 0, 65535, nullptr},
    {"moddate", pdc_booleanlist, PDC_OPT_NONE, 1, 1, 0, 0, nullptr},
    {"openmode", pdc_keywordlist, PDC_OPT_NONE, 1, 1, 0, 0, openmode_keys},
    {"pagelayout", pdc_keywordlist, PDC_OPT_NONE, 1, 1, 0, 0, pagelayout_keys},
    {"uri", pdc_stringlist, PDC_OPT_NONE, 1, 1, 0, 65535, nullptr},
    {"viewerpreferences", pdc_stringlist, PDC_OPT_NONE, 1, 1, 0, 65535, nullptr},
    PDC_OPT_TERMINATE};

constexpr pdc_optdef dest_options[] = {
    {"bottom", pdc_doublelist, PDC_OPT_NONE, 1, 1, PDC_FLOAT_MIN, FMAX, nullptr},
    {"color", pdc_doublelist, PDC_OPT_NONE, 1, 3, 0, 1, nullptr},
    {"filename", pdc_stringlist, PDC_OPT_NONE, 1, 1, 0, 65535, nullptr},
    {"fitbbox", pdc_booleanlist, PDC_OPT_NONE, 1, 1, 0, 0, nullptr},
    {"fitheight", pdc_booleanlist, PDC_OPT_NONE, 1, 1, 0, 0, nullptr},
    {"fitpage", pdc_booleanlist, PDC_OPT_NONE, 1, 1, 0, 0, nullptr},
    {"fitwidth", pdc_booleanlist, PDC_OPT_NONE, 1, 1, 0, 0, nullptr},
    {"fontstyle", pdc_stringlist, PDC_OPT_NONE, 1, 1, 0, 127, nullptr},
    {"group", pdc_stringlist, PDC_OPT_NONE, 1, 1, 1, 127, nullptr},
    {"left", pdc_doublelist, PDC_OPT_NONE, 1, 1, PDC_FLOAT_MIN, FMAX, nullptr},
    {"name", pdc_stringlist, PDC_OPT_NONE, 1, 1, 0, 65535, nullptr},
    {"page", pdc_integerlist, PDC_OPT_NONE, 1, 1, 0, PDC_INT_MAX, nullptr},
    {"retain", pdc_booleanlist, PDC_OPT_NONE, 1, 1, 0, 0, nullptr},
    {"right", pdc_doublelist, PDC_OPT_NONE, 1, 1, PDC_FLOAT_MIN, FMAX, nullptr},
    {"top", pdc_doublelist, PDC_OPT_NONE, 1, 1, PDC_FLOAT_MIN, FMAX, nullptr},
    {"type", pdc_keywordlist, PDC_OPT_NONE, 1, 1, 0, 0, desttype_keys},
    {"zoom", pdc_doublelist, PDC_OPT_NONE, 1, 1, 0, FMAX, nullptr},
    PDC_OPT_TERMINATE};

// Checked at compile time for form and for name order, which the lookup by halves depends on.
static_assert(pdc_optdef_table_ok(begin_options) && pdc_optdef_table_sorted(begin_options));
static_assert(pdc_optdef_table_ok(end_options) && pdc_optdef_table_sorted(end_options));
static_assert(pdc_optdef_table_ok(dest_options) && pdc_optdef_table_sorted(dest_options));

// E.g. 16 gives "1.6" and 17 gives "1.7".
const char *version_text(PDF *p, int compatibility) {
    return pdc_fmt_arg(p->pdc, "%d.%d", compatibility / 10, compatibility % 10);
}

// The first value of a string option, or null.
const char *string_option(pdc_optresult *res, const char *name) {
    void *vals = nullptr;
    // The lookup returns the number of values, and a string option's values arrive as an array of
    // char pointers.
    if (pdc_lookup_option(name, res, nullptr, &vals) == 0)
        return nullptr;
    return static_cast<char **>(vals)[0];
}

// The copy is made in core memory and belongs to whoever stores it; it is freed with pdc_release.
char *copy_text(PDF *p, const char *text, const char *caller) {
    const size_t len = std::strlen(text);
    auto *s = static_cast<char *>(pdc_alloc(p->pdc, static_cast<long>(len) + 1, caller));
    std::memcpy(s, text, len + 1);
    return s;
}

void replace_text(PDF *p, char **slot, const char *text, const char *caller) {
    // The copy is made before the old text is released, so text may even point at the current
    // *slot.
    char *copy = copy_text(p, text, caller);
    if (*slot)
        pdc_release(p->pdc, *slot);
    *slot = copy;
}

void copy_password(char *dst, const char *src) {
    // Truncates to PDF_MAX_PASSWORD bytes, so dst must hold PDF_MAX_PASSWORD + 1.
    const size_t n = std::min(std::strlen(src), static_cast<size_t>(PDF_MAX_PASSWORD));
    std::memcpy(dst, src, n);
    dst[n] = 0;
}

// Options accepted at the start and at the end of a document.
void read_common_options(PDF *p, pdf_document *doc, pdc_optresult *res) {
    int code;
    if (pdc_lookup_option("moddate", res, &code, nullptr))
        doc->moddate = code;
    if (pdc_lookup_option("openmode", res, &code, nullptr))
        doc->openmode = code;
    if (pdc_lookup_option("pagelayout", res, &code, nullptr))
        doc->pagelayout = code;
    if (const char *uri = string_option(res, "uri"))
        replace_text(p, &doc->uri, uri, "pdf_init_document");
    // destination wins over destname when both are given. The new destination is parsed before the
    // old one is freed, so a parse error leaves the old one in place.
    if (const char *d = string_option(res, "destination")) {
        pdf_dest *dest = pdf_parse_destination(p, d);
        pdf_delete_dest(p, doc->dest);
        doc->dest = dest;
    } else if (const char *name = string_option(res, "destname")) {
        // A destname alone becomes a named destination on page 1 that holds its own copy of the
        // name.
        auto *dest = static_cast<pdf_dest *>(
            pdc_alloc_zeroed(p->pdc, sizeof(pdf_dest), "pdf_parse_destination"));
        dest->type = PDF_DEST_NAMED;
        dest->page = 1;
        dest->name = copy_text(p, name, "pdf_parse_destination");
        pdf_delete_dest(p, doc->dest);
        doc->dest = dest;
    }
}

void check_version_options(PDF *p, const pdf_document *doc) {
    const int v = doc->compatibility;
    const char *opt = nullptr;
    // Only the first conflict is reported, tested in this order. E.g. openmode=layers with
    // compatibility 14 raises for "openmode=layers" and "1.4".
    if (doc->openmode == OPENMODE_LAYERS && v < PDF_VERSION_15)
        opt = "openmode=layers";
    else if (doc->openmode == OPENMODE_ATTACHMENTS && v < PDF_VERSION_16)
        opt = "openmode=attachments";
    else if (doc->pagelayout == PAGELAYOUT_TWOPAGELEFT && v < PDF_VERSION_15)
        opt = "pagelayout=TwoPageLeft";
    else if (doc->pagelayout == PAGELAYOUT_TWOPAGERIGHT && v < PDF_VERSION_15)
        opt = "pagelayout=TwoPageRight";
    if (opt)
        pdc_raise(p->pdc, PDC_E_OPT_VERSION, opt, version_text(p, v));
}

size_t writeproc_adapter(pdc_outstream *out, void *data, size_t size) {
    // Connects the output stream to the client's callback; the context is found through the
    // stream's opaque value.
    PDF *p = static_cast<PDF *>(out->opaque);
    return p->writeproc(p, data, size);
}

// Options of the open that are kept in the document record.
void read_open_options(PDF *p, pdf_document *doc, pdc_optresult *res, const char *filename,
                       pdf_writeproc writeproc) {
    pdc_core *pdc = p->pdc;
    int code;
    // An empty or null name leaves any earlier filename in place. identity_len is the name's byte
    // length, fed into the file identifier.
    if (filename && *filename) {
        replace_text(p, &doc->filename, filename, "pdf_init_document");
        doc->identity_len = static_cast<int>(std::strlen(filename));
    }
    doc->writeproc = writeproc;

    if (pdc_lookup_option("compatibility", res, &code, nullptr))
        doc->compatibility = code;
    if (pdc_lookup_option("flush", res, &code, nullptr))
        doc->flush = code;
    if (pdc_lookup_option("passwordencoding", res, &code, nullptr))
        doc->pwencoding = code;
    if (const char *s = string_option(res, "attachmentpassword"))
        copy_password(doc->attachpassword, s);
    if (const char *s = string_option(res, "masterpassword"))
        copy_password(doc->masterpassword, s);
    if (const char *s = string_option(res, "userpassword"))
        copy_password(doc->userpassword, s);
    // A master or user password drops the attachment password, so fill_output_options encrypts the
    // whole document instead.
    if (doc->masterpassword[0] || doc->userpassword[0])
        doc->attachpassword[0] = 0;
    if (pdc_lookup_option("permissions", res, &code, nullptr)) {
        doc->permissions = code;
        // The saved text of the permission keywords; the record owns it and pdf_cleanup_document
        // releases it.
        auto *text = static_cast<char *>(pdc_take_last_option(res, PDC_OPT_SAVEORIG_TAKEN));
        if (text) {
            if (doc->permissionstext)
                pdc_release(pdc, doc->permissionstext);
            doc->permissionstext = text;
        }
    }
    // Each boolean option sets the record field of the same name.
    for (auto [name, field] :
         {std::pair{"update", &doc->update}, std::pair{"tagged", &doc->tagged},
          std::pair{"linearize", &doc->linearize}, std::pair{"optimize", &doc->optimize},
          std::pair{"inmemory", &doc->inmemory}})
        if (pdc_lookup_option(name, res, &code, nullptr))
            *field = code;
    if (const char *s = string_option(res, "tempdirname"))
        replace_text(p, &doc->tempdirname, s, "pdf_init_document");
    if (const char *s = string_option(res, "lang"))
        std::snprintf(doc->lang, sizeof doc->lang, "%s", s);
    if (pdc_lookup_option("pdfa", res, &code, nullptr))
        doc->pdfa = code;
    if (pdc_lookup_option("pdfx", res, &code, nullptr))
        doc->pdfx = code;
}

// Linearizing and optimizing are not offered; their companions then do nothing.
bool check_unsupported_output(pdc_core *pdc, const pdf_document *doc, pdf_writeproc writeproc) {
    // With a write callback, linearize or optimize is an error that ends the open. Without either
    // of them, inmemory and tempdirname only draw warnings.
    if (writeproc && (doc->linearize || doc->optimize)) {
        pdc_raise(pdc, PDC_E_OPT_IGNORED, doc->linearize ? "linearize" : "optimize");
        return false;
    }
    if (!doc->linearize && !doc->optimize) {
        if (doc->inmemory)
            pdc_emit_warning(pdc, PDC_E_OPT_IGNORED, "inmemory");
        if (doc->tempdirname)
            pdc_emit_warning(pdc, PDC_E_OPT_IGNORED, "tempdirname");
    }
    return true;
}

// PDF/A and PDF/X fix the version and forbid security settings, each in its
// own way.
bool apply_standards(pdc_core *pdc, pdf_document *doc) {
    // Any password or permission counts as a security setting.
    const bool security = doc->masterpassword[0] || doc->userpassword[0] || doc->permissions != 0 ||
                          doc->attachpassword[0];
    if (doc->pdfa) {
        // PDF/A forces compatibility 14, whatever was asked, before the checks. It then refuses
        // any security setting and more than 5 float digits.
        if (doc->pdfa == PDFA_1A)
            doc->tagged = 1;
        doc->compatibility = PDF_VERSION_14;
        if (security) {
            pdc_raise(pdc, PDF_E_PDFA_SECURITY);
            return false;
        }
        if (pdc->floatdigits > 5) {
            pdc_raise(pdc, PDF_E_PDFA_DIGITS);
            return false;
        }
    }
    if (doc->pdfx) {
        // Indexed by pdfx code 1..6, e.g. PDF/X-1a:2003 (3) gives 1.4 and PDF/X-3:2002 (5) gives
        // 1.3.
        static constexpr int pdfx_compat[] = {0,
                                              PDF_VERSION_13,
                                              PDF_VERSION_13,
                                              PDF_VERSION_14,
                                              PDF_VERSION_14,
                                              PDF_VERSION_13,
                                              PDF_VERSION_14};
        const int compat = pdfx_compat[doc->pdfx];
        // Only PDF/X-1 allows security, and even then neither a user password nor noprint.
        if (security && doc->pdfx > PDFX_1) {
            pdc_raise(pdc, PDF_E_PDFX_SECURITY);
            return false;
        }
        if (doc->pdfx == PDFX_1 && doc->userpassword[0]) {
            pdc_raise(pdc, PDF_E_PDFX_USER_PW);
            return false;
        }
        if (doc->pdfx == PDFX_1 && (doc->permissions & PDF_PERM_NOPRINT)) {
            pdc_raise(pdc, PDF_E_PDFX_PRINTING);
            return false;
        }
        // PDF/A has already fixed 1.4, so a PDF/X level that needs 1.3 cannot go with it.
        if (doc->pdfa && compat != PDF_VERSION_14) {
            pdc_raise(pdc, PDF_E_PDFA_VERSIONS, pdc_keyword_name(doc->pdfa, pdfa_keys),
                      pdc_keyword_name(doc->pdfx, pdfx_keys));
            return false;
        }
        doc->compatibility = compat;
    }
    return true;
}

// Permissions and Tagged PDF against the version now fixed.
bool check_version_needs(PDF *p, const pdf_document *doc) {
    pdc_core *pdc = p->pdc;
    const int perm = doc->permissions;
    // plainmetadata needs 1.5 and the flags in PDF_PERM_SINCE_PDF14 need 1.4. The message quotes
    // at most 256 characters of the permission text.
    if ((perm & PDF_PERM_PLAINMETADATA && doc->compatibility < PDF_VERSION_15) ||
        ((perm & PDF_PERM_SINCE_PDF14) && doc->compatibility < PDF_VERSION_14)) {
        const char *text = doc->permissionstext ? doc->permissionstext : "";
        pdc_raise(pdc, PDC_E_CRYPT_PERM_VERSION, pdc_fmt_arg(pdc, "%.256s", text),
                  version_text(p, doc->compatibility));
        return false;
    }
    if (doc->tagged) {
        if (doc->compatibility < PDF_VERSION_14) {
            pdc_raise(pdc, PDC_E_OPT_VERSION, "tagged", version_text(p, doc->compatibility));
            return false;
        }
        // Tagged PDF also needs a lang option.
        if (!doc->lang[0]) {
            pdc_raise(pdc, PDF_E_TAG_NO_LANG);
            return false;
        }
    }
    return true;
}

// The file identifier: from the output's name or callback, the information
// keys and, outside reproducible runs, the context's address and contents.
void feed_file_identifier(PDF *p, const pdf_document *doc, pdf_writeproc writeproc) {
    pdc_core *pdc = p->pdc;
    pdc_outstream *out = p->out;
    pdc_start_fileid(out);
    // With a callback, only the low 32 bits of its address are fed. In a ptfrun, neither the file
    // name nor the context's address or bytes are fed, so the identifier depends only on the
    // remaining inputs.
    if (writeproc) {
        const auto addr = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(writeproc));
        pdc_feed_fileid(out, &addr, sizeof addr);
    } else if (!pdc->ptfrun && doc->filename) {
        pdc_feed_fileid(out, doc->filename, static_cast<size_t>(doc->identity_len));
    }
    pdf_feed_info_keys(p);
    if (!pdc->ptfrun) {
        const auto addr = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p));
        pdc_feed_fileid(out, &addr, sizeof addr);
        // The whole context record is fed as raw bytes, pointers included.
        pdc_feed_fileid(out, p, sizeof(PDF));
    }
    if (doc->permissionstext)
        pdc_feed_fileid(out, doc->permissionstext, std::strlen(doc->permissionstext));
    pdc_finish_fileid(out, !pdc->ptfrun);
}

// Output options and security inputs; an attachment password encrypts the
// attachments only.
void fill_output_options(PDF *p, pdf_document *doc, pdf_writeproc writeproc, pdc_outoptions *oo) {
    pdc_reset_outoptions(oo);
    oo->flush = doc->flush;
    // writeproc_adapter calls the callback through p->writeproc, so it is stored here before the
    // output starts.
    p->writeproc = writeproc;
    if (writeproc)
        oo->writeproc = writeproc_adapter;
    else
        oo->filename = doc->filename ? doc->filename : "";
    if (doc->pwencoding != PDF_PWENCODING_UNSET)
        oo->pwencoding = doc->pwencoding;
    if (doc->attachpassword[0]) {
        // The attachment password serves as both user and master password, and the permissions
        // stay unset.
        oo->attachments_only = 1;
        oo->userpassword = doc->attachpassword;
        oo->masterpassword = doc->attachpassword;
        doc->attachmentsonly = 1;
    } else {
        oo->userpassword = doc->userpassword;
        oo->masterpassword = doc->masterpassword;
        oo->permissions = doc->permissions;
    }
    // keylength is set only when a password or permission applies.
    if (oo->userpassword[0] || oo->masterpassword[0] || oo->permissions)
        oo->keylength = 16;
    if (oo->permissions & PDF_PERM_PLAINMETADATA) {
        oo->plainmetadata = 1;
        doc->plainmetadata = 1;
        // plainmetadata travels as a flag of its own and is removed from the permission bits.
        oo->permissions &= ~PDF_PERM_PLAINMETADATA;
    }
}

// The opening steps; raises on option and security errors, returns false
// when the output cannot be opened.
bool open_document(PDF *p, const char *filename, const char *optlist, pdf_writeproc writeproc) {
    pdc_core *pdc = p->pdc;
    pdf_document *doc = pdf_init_get_document(p);

    pdc_clientdata cdata{};
    cdata.compatibility = 0;
    // Parsed once; res serves every lookup below.
    pdc_optresult *res = pdc_parse_optionlist(pdc, optlist, begin_options, &cdata, true);
    int code;
    // Read first so that the record holds the policy even if a later step fails; begin_document
    // reads it from there.
    if (pdc_lookup_option("errorpolicy", res, &code, nullptr))
        doc->errorpolicy = code;
    read_open_options(p, doc, res, filename, writeproc);
    const bool metadata = pdc_lookup_option("metadata", res, nullptr, nullptr) > 0;
    if (!check_unsupported_output(pdc, doc, writeproc))
        return false;

    // The context copies compatibility and flush before the standards can change them, and copies
    // compatibility again after.
    p->compatibility = doc->compatibility;
    p->flush = doc->flush;
    if (!apply_standards(pdc, doc))
        return false;
    p->compatibility = doc->compatibility;
    p->pdfa = doc->pdfa;
    p->pdfx = doc->pdfx;
    if (!check_version_needs(p, doc))
        return false;

    // pages, then the options read after them
    void *groupvals = nullptr;
    // The groups are needed to set up the pages. The subsystems' document init follows, then the
    // common options, which may parse a destination.
    const int ngroups = pdc_lookup_option("groups", res, nullptr, &groupvals);
    pdf_init_pages(p, static_cast<const char *const *>(groupvals), ngroups);
    for (int i = 0; i < pdf_subsystem_count; ++i)
        if (pdf_subsystems[i].init_document)
            pdf_subsystems[i].init_document(p);
    read_common_options(p, doc, res);
    check_version_options(p, doc);
    // The metadata option needs 1.4.
    if (metadata && doc->compatibility < PDF_VERSION_14) {
        pdc_raise(pdc, PDC_E_OPT_VERSION, "metadata", version_text(p, doc->compatibility));
        return false;
    }

    // The identifier is fed, then the output options are filled, then the output is initialised.
    feed_file_identifier(p, doc, writeproc);
    pdc_outoptions oo;
    fill_output_options(p, doc, writeproc, &oo);
    pdc_outstream *out = p->out;
    if (!pdc_init_output(p, out, doc->compatibility, &oo)) {
        // errno is kept for the open-failure message built in begin_document.
        p->open_errno = errno;
        return false;
    }
    pdc_set_compression(out, p->compress);

    // The first object is the ProcSet array, and its number is kept in procset_id.
    p->procset_id = pdc_open_object(out, 0);
    pdf_puts(p, "[/PDF/ImageB/ImageC/ImageI/Text]\n");
    pdf_puts(p, "endobj\n");
    pdf_init_pages_root(p);
    return true;
}

// Releases everything a document holds; the output is closed without
// writing what is missing.
void abandon_document(PDF *p) {
    // Subsystems in reverse order, then the pages, then the record. It also runs on a partly
    // opened document. The output stream itself stays with the context.
    for (int i = pdf_subsystem_count - 1; i >= 0; --i)
        if (pdf_subsystems[i].cleanup_document)
            pdf_subsystems[i].cleanup_document(p);
    pdf_cleanup_pages(p);
    pdf_cleanup_document(p);
    p->writeproc = nullptr;
    p->procset_id = -1;
}

int write_catalog(PDF *p) {
    pdf_document *doc = p->document;
    // a destination on a page that was never made would dangle
    if (doc->dest && doc->dest->type != PDF_DEST_NAMED && doc->dest->page > pdf_page_count(p)) {
        pdc_raise(p->pdc, PDF_E_DOC_LINK_PAGE, pdc_fmt_arg(p->pdc, "%d", doc->dest->page));
        return -1;
    }
    // The page tree and page labels are written before the catalog that refers to them. labels -1
    // means there are none.
    const int root = pdf_write_pages(p);
    const int labels = pdf_write_pagelabels(p);

    const int id = pdc_open_object(p->out, 0);
    pdf_puts(p, "<<");
    pdf_puts(p, "/Type/Catalog\n");
    pdf_printf(p, "%s %ld 0 R\n", "/Pages", static_cast<long>(root));
    if (labels != -1)
        pdf_printf(p, "%s %ld 0 R\n", "/PageLabels", static_cast<long>(labels));
    if (doc->pagelayout > 0)
        pdf_printf(p, "/PageLayout/%s\n", pagelayout_names[doc->pagelayout]);
    if (doc->openmode > 1)
        pdf_printf(p, "/PageMode/%s\n", openmode_names[doc->openmode]);
    if (doc->dest) {
        pdf_puts(p, "/OpenAction");
        pdf_write_destination(p, doc->dest);
    }
    if (doc->uri) {
        pdf_puts(p, "/URI");
        pdf_puts(p, "<<");
        pdf_puts(p, "/Base");
        pdc_put_pdftext(p->out, doc->uri, 0);
        pdf_puts(p, ">>\n");
    }
    if (doc->lang[0]) {
        pdf_puts(p, "/Lang");
        pdc_put_pdftext(p->out, doc->lang, 0);
        pdf_puts(p, "\n");
    }
    pdf_puts(p, ">>\n");
    pdf_puts(p, "endobj\n");
    return id;
}

void finish_document(PDF *p, const char *optlist) {
    pdc_core *pdc = p->pdc;
    // Suspended pages are checked first. The end options may then change openmode, pagelayout,
    // uri, destination and moddate before the catalog is written.
    pdf_check_suspended_pages(p);
    pdf_document *doc = p->document;
    pdc_optresult *res = pdc_parse_optionlist(pdc, optlist, end_options, nullptr, true);
    read_common_options(p, doc, res);
    check_version_options(p, doc);

    // Nothing is released or closed here when there are no pages.
    if (pdf_page_count(p) == 0) {
        pdc_raise(pdc, PDF_E_DOC_EMPTY);
        return;
    }
    // The flag passed is true when moddate is set or a PDF/X level is chosen.
    const int info = pdf_write_info(p, doc->moddate != 0 || p->pdfx != 0);
    for (int i = 0; i < pdf_subsystem_count; ++i)
        if (pdf_subsystems[i].write_document)
            pdf_subsystems[i].write_document(p);
    const int root = write_catalog(p);
    pdc_write_xreftable(p->out);
    pdc_write_trailerdict(p->out, info, root, 0, -1, -1, -1);
    pdc_close_output(p->out);

    // Once the output is closed, the document is released and the state goes back to object, so
    // another document can begin on the same context.
    abandon_document(p);
    pdf_set_state(p, pdf_state_object);
    if (!pdc->smokerun)
        pdc_logg_cond(pdc, 1, trc_api, "[End document]\n\n");
}

int begin_document(PDF *p, const char *filename, const char *optlist, pdf_writeproc writeproc) {
    pdc_core *pdc = p->pdc;
    bool opened = false;
    // An error while opening leaves no document behind.
    PDC_TRY(pdc) {
        opened = open_document(p, filename, optlist, writeproc);
    }
    // On an error the partial document and any open output are dropped, then the error is passed
    // on.
    PDC_CATCH(pdc) {
        abandon_document(p);
        if (pdc_output_is_open(p->out))
            pdc_release_output(p->out, false);
        pdc_reraise(pdc);
        return -1;
    }
    if (!opened) {
        // The policy is read before abandon_document frees the record that holds it. The failure
        // message is set only when there is a file name, and it is raised only if the policy asks
        // for it; otherwise -1 is returned quietly.
        const int policy = p->document ? p->document->errorpolicy : PDF_ERRORPOLICY_LEGACY;
        if (pdc_output_is_open(p->out))
            pdc_release_output(p->out, false);
        abandon_document(p);
        if (filename && *filename) {
            pdc_set_fopen_errmsg_code(pdc, PDC_E_IO_WROPEN, "PDF ",
                                      pdc_fmt_arg(pdc, "%.256s", filename), p->open_errno);
            if (pdf_raise_on_failure(p, policy, p->openwarning))
                pdc_reraise(pdc);
        }
        return -1;
    }
    pdf_set_state(p, pdf_state_document);
    if (!pdc->smokerun)
        pdc_logg_cond(pdc, 1, trc_api, "[Begin document]\n");
    return 1;
}

void cleanup_context(PDF *p) {
    // Unlike abandon_document, this also releases and frees the output stream made in
    // pdf_init_document_context.
    if (p->out) {
        if (pdc_output_is_open(p->out)) {
            // Flush what is buffered so that the incomplete file is all there.
            pdc_core *pdc = p->pdc;
            PDC_TRY(pdc) {
                pdc_set_flush(p->out, pdc_flush_heavy);
                pdc_flush_output(p->out);
            }
            PDC_CATCH(pdc) {}
        }
        pdc_release_output(p->out, false);
        pdc_release(p->pdc, p->out);
        p->out = nullptr;
    }
    abandon_document(p);
}

} // namespace

// ---------------------------------------------------------------------------
// document record

pdf_document *pdf_init_get_document(PDF *p) {
    // Made on first use, starting from the context's compatibility and flush, with password
    // encoding and error policy unset.
    if (p->document)
        return p->document;
    auto *doc = static_cast<pdf_document *>(
        pdc_alloc_zeroed(p->pdc, sizeof(pdf_document), "pdf_init_get_document"));
    doc->compatibility = p->compatibility;
    doc->flush = p->flush;
    doc->pwencoding = PDF_PWENCODING_UNSET;
    doc->errorpolicy = PDF_ERRORPOLICY_LEGACY;
    p->document = doc;
    return doc;
}

void pdf_delete_dest(PDF *p, pdf_dest *dest) {
    if (!dest)
        return;
    if (dest->name)
        pdc_release(p->pdc, dest->name);
    pdc_release(p->pdc, dest);
}

void pdf_cleanup_document(PDF *p) {
    pdf_document *doc = p->document;
    if (!doc)
        return;
    // Detached first, so nothing reaches the record while it is being released.
    p->document = nullptr;
    pdc_core *pdc = p->pdc;
    for (char *s : {doc->permissionstext, doc->tempdirname, doc->uri, doc->filename})
        if (s)
            pdc_release(pdc, s);
    pdf_delete_dest(p, doc->dest);
    // the passwords must not linger in released memory
    std::memset(doc, 0, sizeof(pdf_document));
    pdc_release(pdc, doc);
}

void pdf_init_document_context(PDF *p) {
    // The output stream lives with the context and is reused across documents.
    p->out = pdc_boot_output(p->pdc);
}

void pdf_cleanup_document_context(PDF *p) {
    cleanup_context(p);
}

// ---------------------------------------------------------------------------
// destinations

pdf_dest *pdf_parse_destination(PDF *p, const char *optlist) {
    pdc_core *pdc = p->pdc;
    pdc_optresult *res = pdc_parse_optionlist(pdc, optlist, dest_options, nullptr, true);
    pdf_dest d{};
    // The default is fitwindow (type 1) on page 1. A shortcut option set to true overrides it, a
    // later entry in shortcuts wins over an earlier one, and an explicit type overrides them all.
    // E.g. fitpage=true fitwidth=true gives 2.
    d.type = 1;
    d.page = 1;
    int flag = 0;
    static constexpr std::pair<const char *, int> shortcuts[] = {
        {"fitbbox", 5}, {"fitheight", 3}, {"fitpage", 1}, {"fitwidth", 2}, {"retain", 0}};
    for (auto [name, type] : shortcuts)
        if (pdc_lookup_option(name, res, &flag, nullptr) && flag)
            d.type = type;
    int code;
    if (pdc_lookup_option("type", res, &code, nullptr))
        d.type = code;
    // A page of 0 is ignored and page 1 kept.
    if (pdc_lookup_option("page", res, &code, nullptr) && code > 0)
        d.page = code;
    static constexpr std::pair<const char *, int> values[] = {{"left", PDF_DEST_LEFT},
                                                              {"bottom", PDF_DEST_BOTTOM},
                                                              {"right", PDF_DEST_RIGHT},
                                                              {"top", PDF_DEST_TOP},
                                                              {"zoom", PDF_DEST_ZOOM}};
    double *slots[] = {&d.left, &d.bottom, &d.right, &d.top, &d.zoom};
    // Each coordinate given sets its bit in set, so the writer can tell an explicit 0 from a
    // missing value.
    for (size_t i = 0; i < std::size(values); ++i)
        if (pdc_lookup_option(values[i].first, res, slots[i], nullptr))
            d.set |= values[i].second;
    const char *name = string_option(res, "name");
    char *namecopy = name ? copy_text(p, name, "pdf_parse_destination") : nullptr;
    // The name is copied before the record is allocated. The record owns it, and pdf_delete_dest
    // frees both.
    auto *dest = static_cast<pdf_dest *>(pdc_alloc(pdc, sizeof(pdf_dest), "pdf_parse_destination"));
    *dest = d;
    dest->name = namecopy;
    return dest;
}

void pdf_write_destination(PDF *p, const pdf_dest *dest) {
    // A named destination with a name is written as that name's text.
    if (dest->type == PDF_DEST_NAMED && dest->name) {
        pdc_put_pdftext(p->out, dest->name, 0);
        pdf_puts(p, "\n");
        return;
    }
    pdf_puts(p, "[");
    // The page number is turned into that page's object number.
    pdf_printf(p, " %ld 0 R", static_cast<long>(pdf_page_object_number(p, dest->page)));
    const auto value = [dest](int bit, double v, double dflt) {
        return (dest->set & bit) ? v : dflt;
    };
    // Missing values get fixed defaults: /XYZ writes null, /FitH top 10000, /FitBH top 1000, and
    // /FitR the rectangle 0 0 1000 1000.
    switch (dest->type) {
    case 0:
        pdf_puts(p, "/XYZ ");
        if (dest->set & PDF_DEST_LEFT)
            pdf_printf(p, "%f ", dest->left);
        else
            pdf_puts(p, "null ");
        if (dest->set & PDF_DEST_TOP)
            pdf_printf(p, "%f ", dest->top);
        else
            pdf_puts(p, "null ");
        if (dest->set & PDF_DEST_ZOOM)
            pdf_printf(p, "%f", dest->zoom);
        else
            pdf_puts(p, "null");
        break;
    case 2:
        pdf_printf(p, "/FitH %f", value(PDF_DEST_TOP, dest->top, 10000));
        break;
    case 3:
        pdf_printf(p, "/FitV %f", value(PDF_DEST_LEFT, dest->left, 0));
        break;
    case 4:
        pdf_printf(p, "/FitR %f %f %f %f", value(PDF_DEST_LEFT, dest->left, 0),
                   value(PDF_DEST_BOTTOM, dest->bottom, 0),
                   value(PDF_DEST_RIGHT, dest->right, 1000), value(PDF_DEST_TOP, dest->top, 1000));
        break;
    case 5:
        pdf_puts(p, "/FitB");
        break;
    case 6:
        pdf_printf(p, "/FitBH %f", value(PDF_DEST_TOP, dest->top, 1000));
        break;
    case 7:
        pdf_printf(p, "/FitBV %f", value(PDF_DEST_LEFT, dest->left, 0));
        break;
    default:
        pdf_puts(p, "/Fit");
        break;
    }
    pdf_puts(p, "]\n");
}

// ---------------------------------------------------------------------------
// API

#define VOIDP(p) static_cast<void *>(p)

int PDF_open_file(PDF *p, const char *filename) {
    // A refused call returns 0 when the core wants positive results (hastobepos), otherwise -1; an
    // invalid context gives -1.
    if (!pdf_enter_api(p, "\nPDF_open_file", pdf_state_object, "(p_%p, \"%s\")\n", VOIDP(p),
                       filename ? filename : ""))
        return pdf_handle_ok(p) && p->pdc->hastobepos ? 0 : -1;
    int ret = begin_document(p, filename ? filename : "", "", nullptr);
    if (ret == -1 && p->pdc->hastobepos)
        ret = 0;
    pdf_exit_api(p, "[%d]\n", ret);
    return ret;
}

int PDF_begin_document(PDF *p, const char *filename, int len, const char *optlist) {
    // The handle is checked first because the trace arguments below read p->pdc.
    if (!pdf_handle_ok(p))
        return -1;
    if (!pdf_enter_api(p, "\nPDF_begin_document", pdf_state_object,
                       "(p_%p, \"%T\", /*c*/%d, \"%T\")\n", VOIDP(p), filename ? filename : "",
                       len > 0 ? len : 0, len,
                       pdc_logg_mask_optlist(p->pdc, optlist ? optlist : ""), 0))
        return p->pdc->hastobepos ? 0 : -1;
    // A negative len is refused only with a non-empty name.
    if (len < 0 && filename && *filename) {
        pdc_raise(p->pdc, PDC_E_PAR_INTEGER, "len", pdc_fmt_arg(p->pdc, "%d", len));
        return -1;
    }
    const char *name = filename ? filename : "";
    // len > 0 means the name need not end in a zero byte: its first len bytes are copied into
    // temporary core memory and terminated. len 0 takes filename as a C string.
    if (len > 0) {
        auto *copy = static_cast<char *>(
            pdc_alloc_temp(p->pdc, len + 1, "PDF_begin_document", nullptr, nullptr));
        std::memcpy(copy, filename, static_cast<size_t>(len));
        copy[len] = 0;
        name = copy;
    }
    int ret = begin_document(p, name, optlist, nullptr);
    if (ret == -1 && p->pdc->hastobepos)
        ret = 0;
    pdf_exit_api(p, "[%d]\n", ret);
    return ret;
}

void PDF_begin_document_callback(PDF *p, pdf_writeproc writeproc, const char *optlist) {
    if (!pdf_handle_ok(p))
        return;
    if (!pdf_enter_api(p, "\nPDF_begin_document_callback", pdf_state_object,
                       "(p_%p, wp_%p, \"%T\")\n", VOIDP(p), reinterpret_cast<void *>(writeproc),
                       pdc_logg_mask_optlist(p->pdc, optlist ? optlist : ""), 0))
        return;
    if (!writeproc) {
        pdc_raise(p->pdc, PDC_E_PAR_EMPTY, "writeproc");
        return;
    }
    // The result is not returned; a failure shows only through the error handling in
    // begin_document.
    begin_document(p, nullptr, optlist, writeproc);
    pdf_exit_api(p, nullptr);
}

void PDF_open_mem(PDF *p, pdf_writeproc writeproc) {
    if (!pdf_enter_api(p, "\nPDF_open_mem", pdf_state_object, "(p_%p, wp_%p)\n", VOIDP(p),
                       reinterpret_cast<void *>(writeproc)))
        return;
    if (!writeproc) {
        pdc_raise(p->pdc, PDC_E_PAR_EMPTY, "writeproc");
        return;
    }
    begin_document(p, nullptr, "", writeproc);
    pdf_exit_api(p, nullptr);
}

void PDF_close(PDF *p) {
    if (!pdf_enter_api(p, "\nPDF_close", pdf_state_document, "(p_%p)\n", VOIDP(p)))
        return;
    // Same as PDF_end_document with an empty option list.
    finish_document(p, "");
    pdf_exit_api(p, nullptr);
}

void PDF_end_document(PDF *p, const char *optlist) {
    if (!pdf_enter_api(p, "\nPDF_end_document", pdf_state_document, "(p_%p, \"%T\")\n", VOIDP(p),
                       optlist ? optlist : "", 0))
        return;
    finish_document(p, optlist);
    pdf_exit_api(p, nullptr);
}

const char *PDF_get_buffer(PDF *p, long *size) {
    // Allowed only in object and document state.
    if (!pdf_enter_api(p, "PDF_get_buffer", pdf_state_object | pdf_state_document,
                       "(p_%p, &size)\n", VOIDP(p)))
        return "";
    if (!size) {
        pdc_raise(p->pdc, PDC_E_PAR_EMPTY, "size");
        return "";
    }
    size_t n = 0;
    const unsigned char *buf = pdc_fetch_output(p->out, &n);
    // Sizes above 2^31 - 1 bytes are refused so that the size fits a 32-bit long.
    if (n > 0x7fffffffu) {
        pdc_raise(p->pdc, PDF_E_DOC_BUFFER_2GB);
        return "";
    }
    *size = static_cast<long>(n);
    pdf_exit_api(p, "[%p, size=%ld]\n", static_cast<const void *>(buf), *size);
    // A null buffer comes back as an empty string, with size already set.
    return buf ? reinterpret_cast<const char *>(buf) : "";
}
