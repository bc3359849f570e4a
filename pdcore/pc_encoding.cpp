/*
 * Keeps the core's table of 8-bit encodings and finds or loads them by name. One stack, created on
 * first use and stored in the core, holds a record per encoding number. The predefined slots are
 * filled only when asked for, and later encodings are appended from encoding resource files or
 * system code pages. pdc_get_encoding resolves a name in the order pseudo, predefined, loaded,
 * resource file, code page, and sets or raises a message on failure. Names and glyph names handed
 * out point into records that live until pdc_delete_encodingstack.
 */
#include "pc_encoding.h"

#include "pc_chartabs.h"
#include "pc_codepage.h"
#include "pc_enctabs.h"
#include "pc_file.h"
#include "pc_logg.h"
#include "pc_optparse.h"
#include "pc_platform.h"
#include "pc_resource.h"
#include "pc_string.h"
#include "pc_unicode.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Growth step of the stack's pointer array.
constexpr int STACK_STEP = 10;
constexpr size_t MAX_ENCNAME = 64;

// Names of the pseudo encodings; "host" is an alias resolving to winansi (0), the only entry with
// a non-negative number.
constexpr struct {
    const char *name;
    pdc_encoding enc;
} pseudo_encodings[] = {
    {"glyphid", pdc_glyphid}, {"unicode", pdc_unicode}, {"builtin", pdc_builtin},
    {"cid", pdc_cid},         {"host", pdc_winansi},
};

} // namespace

// Encodings by number from 0; predefined records are made on first use.
struct pdc_encodingstack {
    pdc_encodingvector **ev;
    int capacity;
    int number;
};

static pdc_encodingstack *get_stack(pdc_core *pdc) {
    // Slots 0..N-1 of the N predefined encodings start empty and number starts at N, so loaded
    // encodings are numbered from N on.
    if (!pdc->encstack) {
        auto *es = static_cast<pdc_encodingstack *>(
            pdc_alloc_zeroed(pdc, sizeof(pdc_encodingstack), "pdc_get_encodingstack"));
        PDC_TRY(pdc) {
            es->ev = static_cast<pdc_encodingvector **>(pdc_alloc_zeroed(
                pdc, (PDC_N_PREDEFINED_ENCODINGS + STACK_STEP) * static_cast<long>(sizeof(void *)),
                "pdc_get_encodingstack"));
        }
        PDC_CATCH(pdc) {
            // a half-made stack would hide the predefined encodings for good
            pdc_release(pdc, es);
            pdc_reraise(pdc);
            return nullptr;
        }
        es->capacity = PDC_N_PREDEFINED_ENCODINGS + STACK_STEP;
        es->number = PDC_N_PREDEFINED_ENCODINGS;
        pdc->encstack = es;
    }
    return pdc->encstack;
}

static void free_vector(pdc_core *pdc, pdc_encodingvector *ev) {
    if (!ev)
        return;
    // apiname and uninames belong to the record; the chars entries are not released.
    pdc_release(pdc, ev->apiname);
    pdc_release(pdc, ev->uninames);
    pdc_release(pdc, ev);
}

// Makes a record from a table of Unicode values; glyph names follow them.
static pdc_encodingvector *new_vector(pdc_core *pdc, const char *name, const uint16_t *codes,
                                      unsigned flags) {
    auto *ev = static_cast<pdc_encodingvector *>(
        pdc_alloc_zeroed(pdc, sizeof(pdc_encodingvector), "pdc_new_encoding"));
    PDC_TRY(pdc) {
        const size_t len = std::strlen(name);
        ev->apiname =
            static_cast<char *>(pdc_alloc(pdc, static_cast<long>(len) + 1, "pdc_new_encoding"));
        std::memcpy(ev->apiname, name, len + 1);
        // Eight bytes per code hold "uniXXXX" and its terminator.
        ev->uninames = static_cast<char *>(pdc_alloc(pdc, 256 * 8, "pdc_new_encoding"));
    }
    PDC_CATCH(pdc) {
        free_vector(pdc, ev);
        pdc_reraise(pdc);
        return nullptr;
    }
    ev->flags = flags;
    // Glyph names: ".notdef" for unmapped codes, a standard name when pdc_unicode_to_std_glyphname
    // has one, otherwise "uniXXXX" in the record's own storage, e.g. "uni0416" for 0x0416 without
    // a standard name.
    for (int c = 0; c < 256; ++c) {
        const int uv = codes[c];
        ev->codes[c] = codes[c];
        char *uni = ev->uninames + 8 * c;
        uni[0] = 0;
        if (uv == 0) {
            ev->chars[c] = ".notdef";
        } else if (const char *g = pdc_unicode_to_std_glyphname(uv)) {
            ev->chars[c] = g;
        } else {
            std::snprintf(uni, 8, "uni%04X", uv);
            ev->chars[c] = uni;
        }
    }
    return ev;
}

pdc_encodingvector *pdc_get_encoding_vector(pdc_core *pdc, pdc_encoding enc) {
    // Negative numbers are pseudo encodings and have no record.
    if (enc < 0)
        return nullptr;
    pdc_encodingstack *es = get_stack(pdc);
    if (!es || enc >= es->number)
        return nullptr;
    // Predefined records are built on first request; loaded ones exist from the moment they were
    // pushed.
    if (!es->ev[enc] && enc < PDC_N_PREDEFINED_ENCODINGS) {
        const pdc_enctab &t = pdc_predefined_encodings[enc];
        es->ev[enc] = new_vector(pdc, t.name, t.codes, PDC_ENC_PREDEFINED);
    }
    return es->ev[enc];
}

int pdc_get_number_of_encodings(pdc_core *pdc) {
    const pdc_encodingstack *es = get_stack(pdc);
    return es ? es->number : 0;
}

const char *pdc_get_encoding_name(pdc_core *pdc, pdc_encoding enc) {
    // The enc < 0 test keeps "host" from being returned as the name of winansi.
    for (const auto &p : pseudo_encodings)
        if (p.enc == enc && enc < 0)
            return p.name;
    // Predefined names come from the static tables without building a record; pdc_invalidenc falls
    // through to the vector lookup and yields "".
    if (enc >= 0 && enc < PDC_N_PREDEFINED_ENCODINGS)
        return pdc_predefined_encodings[enc].name;
    pdc_encodingvector *ev = pdc_get_encoding_vector(pdc, enc);
    return ev ? ev->apiname : "";
}

int pdc_get_encoding_bytecode(const pdc_encodingvector *ev, int uv) {
    if (!ev || uv <= 0 || uv > 0xFFFF)
        return -1;
    // Linear search in which the lowest code wins on duplicates; uv 0 was rejected above because 0
    // marks unmapped codes.
    for (int c = 0; c < 256; ++c)
        if (ev->codes[c] == uv)
            return c;
    return -1;
}

pdc_encoding pdc_find_encoding(pdc_core *pdc, const char *name) {
    if (!name)
        return pdc_invalidenc;
    // Case-insensitive, pseudo names first, then predefined, then loaded; the first match wins, so
    // a loaded name can never shadow an earlier one.
    for (const auto &p : pseudo_encodings)
        if (pdc_ascii_strcasecmp(name, p.name) == 0)
            return p.enc;
    for (int i = 0; i < PDC_N_PREDEFINED_ENCODINGS; ++i)
        if (pdc_ascii_strcasecmp(name, pdc_predefined_encodings[i].name) == 0)
            return static_cast<pdc_encoding>(i);
    // Reads the stack directly so that a lookup never creates it.
    if (pdc->encstack) {
        pdc_encodingstack *es = pdc->encstack;
        for (int i = PDC_N_PREDEFINED_ENCODINGS; i < es->number; ++i)
            if (es->ev[i] && pdc_ascii_strcasecmp(name, es->ev[i]->apiname) == 0)
                return static_cast<pdc_encoding>(i);
    }
    return pdc_invalidenc;
}

const char *pdc_codepage_encoding_name(int codepage, char *buf, size_t size) {
    // The host code page maps to "unicode", which the text conversion handles.
    if (codepage == 1200 || codepage == 1201 || codepage == pdc_host_codepage())
        return "unicode";
    if (codepage == 10000)
        return "macroman";
    if (codepage == 20924)
        return "ebcdic";
    // 28591..28606 give "iso8859-1".."iso8859-16", e.g. 28592 gives "iso8859-2"; anything else
    // gives "cpNNNN", written into buf.
    if (codepage > 28590 && codepage <= 28590 + 16)
        std::snprintf(buf, size, "iso8859-%d", codepage - 28590);
    else
        std::snprintf(buf, size, "cp%d", codepage);
    return buf;
}

// Adds a record to the stack; the stack takes the name and the table.
static pdc_encoding push_encoding(pdc_core *pdc, const char *name, const uint16_t *table,
                                  unsigned flags) {
    pdc_encodingstack *es = get_stack(pdc);
    if (!es)
        return pdc_invalidenc;
    // Grows by 10 slots when full and nulls the new ones.
    if (es->number == es->capacity) {
        const int newcap = es->capacity + STACK_STEP;
        es->ev = static_cast<pdc_encodingvector **>(pdc_resize(
            pdc, es->ev, newcap * static_cast<long>(sizeof(void *)), "pdc_insert_encoding"));
        for (int i = es->capacity; i < newcap; ++i)
            es->ev[i] = nullptr;
        es->capacity = newcap;
    }
    // new_vector copies name and codes into the record, so the caller's buffers may be temporary;
    // the slot's number is returned and number advances past it.
    es->ev[es->number] = new_vector(pdc, name, table, flags);
    return static_cast<pdc_encoding>(es->number++);
}

// Loads "cpNNNN" or "iso8859-N" from the system's single-byte code pages.
static pdc_encoding load_codepage(pdc_core *pdc, const char *name) {
    char charset[MAX_ENCNAME];
    char *end = nullptr;
    // "cp" must be followed by digits only: "CP1250" becomes the charset "CP1250" and "cp12x"
    // fails the end check; iso8859 numbers are limited to 1..16, e.g. "iso8859-2" becomes
    // "ISO-8859-2".
    if (pdc_ascii_strncasecmp(name, "cp", 2) == 0 && name[2] >= '0' && name[2] <= '9') {
        const long n = std::strtol(name + 2, &end, 10);
        if (*end || n <= 0 || n > 99999)
            return pdc_invalidenc;
        std::snprintf(charset, sizeof charset, "CP%ld", n);
    } else if (pdc_ascii_strncasecmp(name, "iso8859-", 8) == 0 && name[8] >= '0' &&
               name[8] <= '9') {
        const long n = std::strtol(name + 8, &end, 10);
        if (*end || n <= 0 || n > 16)
            return pdc_invalidenc;
        std::snprintf(charset, sizeof charset, "ISO-8859-%ld", n);
    } else {
        return pdc_invalidenc;
    }
    uint16_t table[256];
    // A charset unknown to the system yields pdc_invalidenc without a message here.
    if (!pdc_charset_table(charset, table))
        return pdc_invalidenc;
    // The record is named in lower case, so "CP1250" is stored and later found as "cp1250"; the
    // copy stops at 63 characters.
    char lower[MAX_ENCNAME];
    size_t i = 0;
    for (; name[i] && i + 1 < sizeof lower; ++i)
        lower[i] = static_cast<char>(pdc_ascii_tolower(static_cast<unsigned char>(name[i])));
    lower[i] = 0;
    const pdc_encoding enc = push_encoding(pdc, lower, table, PDC_ENC_CODEPAGE);
    pdc_logg_cond(pdc, 1, trc_encoding, "\tEncoding \"%s\" loaded from the system code page\n",
                  lower);
    return enc;
}

// Encoding file of the "Encoding" resource: one mapping per line, the
// character first (a glyph name, or its Unicode value as "0x" or "U+" and
// hexadecimal digits), then its code (0..255). Codes not named stay unmapped.
static pdc_encoding load_encoding_file(pdc_core *pdc, const char *name, const char *filename) {
    pdc_file *sfp = pdc_fsearch_fopen(pdc, filename, nullptr, "encoding ", PDC_FILE_BINARY);
    if (!sfp)
        return pdc_invalidenc; // message set by the file layer
    char **lines = nullptr;
    int nlines = 0;
    // The file is closed whether reading succeeds or raises.
    PDC_TRY(pdc) {
        nlines = pdc_read_textfile(pdc, sfp, false, &lines);
    }
    PDC_CATCH(pdc) {
        pdc_fclose(sfp);
        pdc_reraise(pdc);
        return pdc_invalidenc;
    }
    pdc_fclose(sfp);
    // Codes no line names stay 0, that is, unmapped.
    uint16_t table[256] = {};
    const char *bad = nullptr;
    for (int i = 0; i < nlines && !bad; ++i) {
        char glyph[128];
        char codetext[32];
        char rest[2];
        // rest catches a third token, so only a line with exactly two tokens gives n == 2.
        const int n = std::sscanf(lines[i], "%127s %31s %1s", glyph, codetext, rest);
        int code = -1, uv = -1;
        if (n == 2 && pdc_text_to_int(codetext, PDC_INT_UNSIGNED | PDC_INT_CHAR, &code)) {
            // A "U+" prefix and a "0x" prefix are read as Unicode numbers, e.g. "0x41 65" sets
            // table[65] to 0x41; any other token is looked up as a glyph name.
            if ((glyph[0] == 'U' || glyph[0] == 'u') && glyph[1] == '+') {
                int v;
                if (pdc_text_to_int(glyph + 2, PDC_INT_UNSIGNED | PDC_INT_HEXADEC | PDC_INT_DEC,
                                    &v))
                    uv = v;
            } else if (glyph[0] == '0' && (glyph[1] == 'x' || glyph[1] == 'X')) {
                int v;
                if (pdc_text_to_int(glyph, PDC_INT_UNSIGNED, &v))
                    uv = v;
            } else {
                uv = pdc_glyphname_to_unicode(glyph);
            }
        }
        // The first line that fails a check stops the loop; a later line for the same code
        // overwrites an earlier one.
        if (uv < 0 || uv > 0xFFFF || code < 0)
            bad = lines[i];
        else
            table[code] = static_cast<uint16_t>(uv);
    }
    // The message names the file and the offending line, and no record is added.
    if (bad) {
        pdc_set_message(pdc, PDC_E_ENC_FILE_SYNTAX,
                        pdc_fmt_arg(pdc, "%.*s", PDC_ERR_MAXSTRLEN, filename),
                        pdc_fmt_arg(pdc, "%.*s", PDC_ERR_MAXSTRLEN, bad));
        pdc_release_stringlist(pdc, lines);
        return pdc_invalidenc;
    }
    pdc_release_stringlist(pdc, lines);
    const pdc_encoding enc = push_encoding(pdc, name, table, 0);
    pdc_logg_cond(pdc, 1, trc_encoding, "\tEncoding \"%s\" loaded from file \"%s\"\n", name,
                  filename);
    return enc;
}

pdc_encoding pdc_get_encoding(pdc_core *pdc, const char *name, int *codepage, bool verbose) {
    if (codepage)
        *codepage = 0;
    // buf must outlive name, which points into it after "auto".
    char buf[MAX_ENCNAME];
    if (name && pdc_ascii_strcasecmp(name, "auto") == 0) {
        name = pdc_codepage_encoding_name(pdc_host_codepage(), buf, sizeof buf);
        // a multi-byte host code page is applied by the text conversion
        if (codepage && std::strcmp(name, "unicode") == 0)
            *codepage = pdc_host_codepage();
    }
    pdc_encoding enc = pdc_find_encoding(pdc, name);
    bool message_set = false;
    // Names of 64 characters or more are refused before any file or code page lookup.
    if (enc == pdc_invalidenc && name && std::strlen(name) >= MAX_ENCNAME) {
        pdc_set_message(pdc, PDC_E_ENC_NAME_LEN, pdc_fmt_arg(pdc, "%.*s", PDC_ERR_MAXSTRLEN, name),
                        pdc_fmt_arg(pdc, "%d", static_cast<int>(MAX_ENCNAME) - 1));
        message_set = true;
    } else if (enc == pdc_invalidenc && name) {
        // A resource file takes precedence over a code page of the same name, and a failing file
        // keeps its own message instead of PDC_E_ENC_NOTFOUND.
        if (const char *file = pdc_find_resource(pdc, "Encoding", name)) {
            enc = load_encoding_file(pdc, name, file);
            message_set = enc == pdc_invalidenc;
        } else {
            enc = load_codepage(pdc, name);
        }
    }
    // The set message is raised only when verbose; otherwise the caller gets pdc_invalidenc and
    // the message stays set.
    if (message_set) {
        if (verbose)
            pdc_reraise(pdc);
    } else if (enc == pdc_invalidenc) {
        pdc_set_message(pdc, PDC_E_ENC_NOTFOUND,
                        pdc_fmt_arg(pdc, "%.*s", PDC_ERR_MAXSTRLEN, name ? name : ""));
        if (verbose)
            pdc_reraise(pdc);
    }
    return enc;
}

void pdc_delete_encodingstack(pdc_core *pdc) {
    pdc_encodingstack *es = pdc->encstack;
    if (!es)
        return;
    // free_vector skips predefined slots that were never built.
    for (int i = 0; i < es->number; ++i)
        free_vector(pdc, es->ev[i]);
    pdc_release(pdc, es->ev);
    // Clearing the core's pointer means a later get_stack builds a fresh stack.
    pdc->encstack = nullptr;
    pdc_release(pdc, es);
}

// No private glyph names exist without the font subsystem.
void pdc_delete_pglyphtab(pdc_core *pdc) {
    (void)pdc;
}
