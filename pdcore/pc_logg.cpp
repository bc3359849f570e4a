/*
 * Keeps the log state of one core in a pdc_loggdef hung on pdc->logg and writes formatted text to
 * it. pdc_set_logg_options creates that state on first use, applies an option list (level sets
 * with a save/restore stack, stream, flush mode, string format) and opens the file with a header.
 * Every writer first checks that the state exists and is enabled; pdc_logg_cond and the API
 * tracers also compare the requested level with the current level set. The renderers build each
 * line in a fixed line_buf before making one pdc_logg call. The mask helpers hide the values of
 * password options before option lists are logged.
 */
#include "pc_logg.h"

#include "pc_optparse.h"
#include "pc_platform.h"
#include "pc_printf.h"
#include "pc_string.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// Depth of the save/restore stack: sindex runs from 0 to 9, and each slot holds one full set of
// class levels.
constexpr int N_LEVEL_SETS = 10;
constexpr int FILENAME_MAX_LEN = 1024;
constexpr const char *SEPARATOR = "[ --------------------------------------------------------- ]\n";
// Computes the length at compile time, so the static_assert fails the build if the separator's 62
// characters change.
constexpr size_t text_length(const char *s) {
    return *s ? 1 + text_length(s + 1) : 0;
}
static_assert(text_length(SEPARATOR) == 2 + 57 + 3);

} // namespace

// Created zeroed by new_logg. A message of class k at level n is written only while enabled is set
// and classlist[sindex][k] >= n. fp and filename change only in pdc_set_logg_options and
// pdc_delete_logg.
struct pdc_loggdef {
    int enabled;
    char *filename;  // "stdout" and "stderr" name the standard streams
    int fromenviron; // the name came from the environment: "filename" options are ignored
    int flush;       // open and close the file for every write
    FILE *fp;        // null in flush mode
    int sri;         // string format of "%T"
    int strlimit;    // 0 = all
    int sindex;      // current level set
    unsigned char classlist[N_LEVEL_SETS][PDC_CLASSLIST_SIZE];
    // Recomputed after each classes option: true only while the current set holds api 1 and
    // warning 1 and every other class 0.
    int classapi; // header carries the editing hint
};

namespace {

bool is_stdname(const char *name) {
    return name && (!std::strcmp(name, "stdout") || !std::strcmp(name, "stderr"));
}

// Any name other than "stdout" yields stderr, so callers test is_stdname first.
FILE *std_stream(const char *name) {
    return !std::strcmp(name, "stdout") ? stdout : stderr;
}

// Allocated from the core with room for the terminator; the owner frees it with pdc_release.
char *copy_text(pdc_core *pdc, const char *s, const char *caller) {
    const size_t len = std::strlen(s);
    char *d = static_cast<char *>(pdc_alloc(pdc, static_cast<long>(len + 1), caller));
    std::memcpy(d, s, len + 1);
    return d;
}

// Zeroed memory leaves logging disabled, with no file, set 0 and every level 0, except api and
// warning raised to 1. The state is attached before the environment is read. A non-empty LOGFILE
// variable (name built by pdc_product_name) fixes the file name and makes later filename options
// ignored.
pdc_loggdef *new_logg(pdc_core *pdc) {
    auto *l =
        static_cast<pdc_loggdef *>(pdc_alloc_zeroed(pdc, sizeof(pdc_loggdef), "pdc_new_logg"));
    l->classlist[0][trc_api] = 1;
    l->classlist[0][trc_warning] = 1;
    l->classapi = 1;
    pdc->logg = l;

    char envname[64];
    pdc_product_name(envname, sizeof envname, pdc->prodname, "LOGFILE", true);
    const char *env = pdc_get_env(envname);
    if (env && env[0]) {
        l->filename = copy_text(pdc, env, "pdc_new_logg");
        l->fromenviron = 1;
    }
    return l;
}

// Goes through pdc_logg, so it prints only while logging is enabled; pdc_set_logg_options forces
// enabled around its call.
void write_datestamp(pdc_core *pdc) {
    pdc_tm t;
    pdc_get_localtime(&t);
    pdc_logg(pdc, "[%04d-%02d-%02d %02d:%02d:%02d]\n", t.year, t.month, t.mday, t.hour, t.minute,
             t.second);
}

void write_header(pdc_core *pdc, pdc_loggdef *l) {
    pdc_tm t;
    pdc_get_localtime(&t);
    char binding[128] = "";
    if (pdc->binding)
        std::snprintf(binding, sizeof binding, "%s binding ", pdc->binding);
    pdc_logg(pdc, "%s", SEPARATOR);
    pdc_logg(pdc, "[ %s %s  %son %s (%s) ", pdc->prodname ? pdc->prodname : "",
             pdc->version ? pdc->version : "", binding, PDC_PLATFORM_NAME,
             pdc_little_endian() ? "le" : "be");
    pdc_logg(pdc, "%04d-%02d-%02d %02d:%02d:%02d ]\n", t.year, t.month, t.mday, t.hour, t.minute,
             t.second);
    // The doubled percent signs come out as single ones, because pdc_logg treats this text as a
    // format.
    if (l->classapi)
        pdc_logg(pdc, "[ Use  %%s/\\[[^]]*\\]//g  and  %%s/)$/);/  in vi to compile it ]\n");
    pdc_logg(pdc, "%s", SEPARATOR);
}

// Text built in pieces and written through pdc_logg in one go per line.
struct line_buf {
    char text[512];
    size_t n = 0;
    // Appends stop silently at 511 characters, one short of the array, so flush always has room
    // for the terminator; flush writes only a non-empty line and then resets n for reuse.
    void add(const char *s) {
        while (*s && n + 1 < sizeof text)
            text[n++] = *s++;
    }
    void addc(char c) {
        if (n + 1 < sizeof text)
            text[n++] = c;
    }
    void flush(pdc_core *pdc) {
        text[std::min(n, sizeof text - 1)] = 0; // n is below that; the optimiser cannot tell
        if (n)
            pdc_logg(pdc, "%s", text);
        n = 0;
    }
    bool nearly_full() const { return n + 16 >= sizeof text; }
};

bool is_optsep(char c) {
    // '=' counts as a separator, so "key=value" splits into two tokens just as "key value" does.
    return c == ' ' || c == '\f' || c == '\n' || c == '\r' || c == '\t' || c == '\v' || c == '=';
}

// End of the token that begins at s: a braced group (escaped braces do not
// count) or a run up to the next separator.
const char *token_end(const char *s) {
    // A plain token runs up to the next separator, so e.g. "abc}" stays one token.
    if (*s != '{') {
        while (*s && !is_optsep(*s))
            ++s;
        return s;
    }
    // Nesting is counted, so "{a {b} c} x" ends after the last brace. A backslash skips the next
    // character, so "\}" does not close a group, and an unclosed group runs to the end of the
    // text.
    int level = 0;
    for (; *s; ++s) {
        if (*s == '\\' && s[1]) {
            ++s;
            continue;
        }
        if (*s == '{')
            ++level;
        else if (*s == '}' && --level == 0)
            return s + 1;
    }
    return s;
}

bool printable(unsigned int c) {
    // Covers printable ASCII 32-126 and Latin-1 160-255; DEL and 128-159 count as unprintable.
    return (c >= 32 && c <= 126) || (c >= 160 && c <= 255);
}

} // namespace

// ---------------------------------------------------------------------------
// options

namespace {

struct logg_class_row {
    const char *name;
    int code;
};

// Class names accepted by the classes option, matched by class_code without regard to case, which
// returns -1 for unknown names. classes_ok checks at compile time that every code indexes a level
// set.
constexpr logg_class_row logg_classes[] = {
    {"other", trc_other},
    {"api", trc_api},
    {"encoding", trc_encoding},
    {"digsig", trc_digsig},
    {"filesearch", trc_filesearch},
    {"font", trc_font},
    {"image", trc_image},
    {"memory", trc_memory},
    {"optlist", trc_optlist},
    {"resource", trc_resource},
    {"shadow", trc_shadow},
    {"text", trc_text},
    {"textflow", trc_textflow},
    {"table", trc_table},
    {"user", trc_user},
    {"warning", trc_warning},
    {"wordfinder", trc_wordfinder},
    {"xmp", trc_xmp},
    {"zones", trc_zones},
};

constexpr bool classes_ok() {
    for (const logg_class_row &r : logg_classes)
        if (r.code < 0 || r.code >= PDC_CLASSLIST_SIZE)
            return false;
    return true;
}
static_assert(classes_ok());

int class_code(const char *name) {
    for (const logg_class_row &r : logg_classes)
        if (pdc_ascii_strcasecmp(name, r.name) == 0)
            return r.code;
    return -1;
}

// A level: an unsigned 8-bit decimal number.
bool parse_level(const char *text, int *level) {
    // Accepts digits only, with no sign and not empty. Parsing stops as soon as the value passes
    // 255, so "256" fails while "007" gives 7.
    if (!*text)
        return false;
    int v = 0;
    for (const char *s = text; *s; ++s) {
        if (*s < '0' || *s > '9')
            return false;
        v = v * 10 + (*s - '0');
        if (v > 255)
            return false;
    }
    *level = v;
    return true;
}

} // namespace

// Values of one option list as fetched from the parse result.
struct logg_values {
    // The *_given flags separate an absent option from one set to false or zero, so absent options
    // leave the state as it was.
    bool save = false;
    bool restore = false;
    bool disable_given = false;
    bool disable = false;
    bool flush_given = false;
    bool flush = false;
    bool remove = false;
    const char *filename = nullptr;
    bool stringformat_given = false;
    int stringformat = 0;
    bool stringlimit_given = false;
    int stringlimit = 0;
    const char *const *classes = nullptr; // keyword, level, keyword, level, ...
    int nclasses = 0;
};

// What the call decides beyond the state it changes at once.
struct logg_options {
    // Defaults to true, so any call without disable=true enables logging.
    bool enable = true;
    bool remove = false;
    const char *filename = nullptr;
    // Holds the fetched filename: 1024 characters plus the terminator, matching the option's
    // maximum length.
    char namebuf[FILENAME_MAX_LEN + 1] = "";
};

static void apply_values(pdc_core *pdc, pdc_loggdef *l, const logg_values &v, logg_options *o) {
    // save pushes a copy of the current set into the next slot, and with sindex already at 9 it
    // raises PDC_E_INT_SAVE_RESTORE. save runs before restore, so a list with both leaves sindex
    // where it was.
    if (v.save) {
        if (l->sindex + 1 >= N_LEVEL_SETS)
            pdc_raise(pdc, PDC_E_INT_SAVE_RESTORE);
        std::memcpy(l->classlist[l->sindex + 1], l->classlist[l->sindex], PDC_CLASSLIST_SIZE);
        ++l->sindex;
    }
    // restore returns to the previous slot, whose levels are as they were at the matching save; at
    // slot 0 it raises.
    if (v.restore) {
        if (l->sindex == 0)
            pdc_raise(pdc, PDC_E_INT_SAVE_RESTORE);
        --l->sindex;
    }
    if (v.disable_given)
        o->enable = !v.disable;
    if (v.flush_given)
        l->flush = v.flush;
    // remove is taken on each call, and an absent option means false.
    o->remove = v.remove;
    // A name from the environment wins over any filename option.
    if (v.filename && !l->fromenviron)
        o->filename = v.filename;
    if (v.stringformat_given)
        l->sri = v.stringformat;
    if (v.stringlimit_given)
        l->strlimit = v.stringlimit;

    // Three passes over the keyword/level pairs; the bound i + 1 < nclasses ignores a trailing
    // unpaired keyword.
    if (v.nclasses > 0) {
        unsigned char *set = l->classlist[l->sindex];
        // check every pair before anything changes
        for (int i = 0; i + 1 < v.nclasses; i += 2) {
            int level;
            // An unknown keyword raises PDC_E_OPT_KEYWORD and a bad level raises
            // PDC_E_OPT_INTEGER, each quoting at most 256 characters.
            if (class_code(v.classes[i]) < 0)
                pdc_raise(pdc, PDC_E_OPT_KEYWORD, "classes",
                          pdc_fmt_arg(pdc, "%.256s", v.classes[i]));
            if (!parse_level(v.classes[i + 1], &level))
                pdc_raise(pdc, PDC_E_OPT_INTEGER, pdc_fmt_arg(pdc, "%.256s", v.classes[i]),
                          pdc_fmt_arg(pdc, "%.256s", v.classes[i + 1]));
        }
        // other first sets every class of the current set to its level, and the third pass then
        // lets named classes override it in any order: "api 2 other 1" gives 1 everywhere except
        // api at 2.
        for (int i = 0; i + 1 < v.nclasses; i += 2) {
            int level = 0;
            if (class_code(v.classes[i]) == trc_other && parse_level(v.classes[i + 1], &level))
                std::memset(set, level, PDC_CLASSLIST_SIZE);
        }
        // For the same class, later pairs win over earlier ones.
        for (int i = 0; i + 1 < v.nclasses; i += 2) {
            int level = 0;
            parse_level(v.classes[i + 1], &level);
            set[class_code(v.classes[i])] = static_cast<unsigned char>(level);
        }
        int sum = 0;
        for (int i = 0; i < PDC_CLASSLIST_SIZE; ++i)
            sum += set[i];
        l->classapi = sum == 2 && set[trc_api] && set[trc_warning];
    }
}

namespace {

constexpr pdc_keyconn logg_stringformat_keys[] = {
    {"readable", strform_readable}, {"readable0", strform_readable0}, {"octal", strform_octal},
    {"hex", strform_hex},           {"java", strform_java},           {nullptr, 0},
};

// classes accepts 1 to 64 strings, read as keyword, level pairs.
constexpr pdc_optdef logg_option_defs[] = {
    {"enable", pdc_booleanlist, PDC_OPT_NONE, 1, 1, 0.0, 0.0, nullptr},
    {"disable", pdc_booleanlist, PDC_OPT_NONE, 1, 1, 0.0, 0.0, nullptr},
    {"flush", pdc_booleanlist, PDC_OPT_NONE, 1, 1, 0.0, 0.0, nullptr},
    {"remove", pdc_booleanlist, PDC_OPT_NONE, 1, 1, 0.0, 0.0, nullptr},
    {"filename", pdc_stringlist, PDC_OPT_NONE, 1, 1, 0.0, FILENAME_MAX_LEN, nullptr},
    {"restore", pdc_booleanlist, PDC_OPT_NONE, 1, 1, 0.0, 0.0, nullptr},
    {"save", pdc_booleanlist, PDC_OPT_NONE, 1, 1, 0.0, 0.0, nullptr},
    {"stringformat", pdc_keywordlist, PDC_OPT_NONE, 1, 1, 0.0, 0.0, logg_stringformat_keys},
    {"stringlimit", pdc_integerlist, PDC_OPT_NONE, 1, 1, 0.0, PDC_USHRT_MAX, nullptr},
    {"classes", pdc_stringlist, PDC_OPT_EVENNUM | PDC_OPT_SPLITEQUAL, 1, 64, 0.0, FILENAME_MAX_LEN,
     nullptr},
    PDC_OPT_TERMINATE,
};
static_assert(pdc_optdef_table_ok(logg_option_defs));

// given is true only when the lookup finds the option, and the value stays false when the option
// is absent.
bool fetch_bool(pdc_optresult *res, const char *name, bool *given) {
    int value = 0;
    *given = pdc_lookup_option(name, res, &value, nullptr) > 0;
    return value != 0;
}

} // namespace

static void apply_optlist(pdc_core *pdc, pdc_loggdef *l, const char *optlist, logg_options *o) {
    // The parse result is discarded on both paths; on error it is freed before the error is
    // re-raised to the caller.
    pdc_optresult *res = pdc_parse_optionlist(pdc, optlist, logg_option_defs, nullptr, true);
    PDC_TRY(pdc) {
        logg_values v;
        bool given = false;
        // save, restore and remove share one dummy flag, because only their values matter.
        v.save = fetch_bool(res, "save", &given);
        v.restore = fetch_bool(res, "restore", &given);
        v.disable = fetch_bool(res, "disable", &v.disable_given);
        v.flush = fetch_bool(res, "flush", &v.flush_given);
        v.remove = fetch_bool(res, "remove", &given);
        if (pdc_lookup_option("filename", res, o->namebuf, nullptr) > 0)
            v.filename = o->namebuf;
        v.stringformat_given = pdc_lookup_option("stringformat", res, &v.stringformat, nullptr) > 0;
        v.stringlimit_given = pdc_lookup_option("stringlimit", res, &v.stringlimit, nullptr) > 0;
        void *classes = nullptr;
        // The lookup returns the number of strings, which serves as the count of keywords and
        // levels.
        v.nclasses = pdc_lookup_option("classes", res, nullptr, &classes);
        v.classes = static_cast<const char *const *>(classes);
        apply_values(pdc, l, v, o);
    }
    PDC_CATCH(pdc) {
        pdc_discard_optionlist(pdc, res);
        pdc_reraise(pdc);
        return;
    }
    pdc_discard_optionlist(pdc, res);
}

bool pdc_set_logg_options(pdc_core *pdc, const char *optlist) {
    // Creates the state on the first call, so a null or empty optlist just opens the default or
    // environment file and enables logging.
    pdc_loggdef *l = pdc->logg ? pdc->logg : new_logg(pdc);
    logg_options o;
    if (optlist && optlist[0])
        apply_optlist(pdc, l, optlist, &o);

    // The closing separator is written while logging is still enabled, because pdc_logg writes
    // nothing once it is off.
    if (l->enabled && !o.enable)
        pdc_logg(pdc, "\n%s", SEPARATOR);

    // Names are chosen in this order: the filename option, then the current name, then the
    // product-derived default ending in ".log".
    char defname[64];
    const char *filename = o.filename;
    if (!filename)
        filename = l->filename;
    if (!filename) {
        pdc_product_name(defname, sizeof defname, pdc->prodname, ".log", false);
        filename = defname;
    }

    // If that file is already open, or flush mode holds that name, only the enable flag changes,
    // with no reopen and no new header.
    if (l->filename && !std::strcmp(filename, l->filename) && (l->fp || l->flush)) {
        l->enabled = o.enable;
        return l->enabled != 0;
    }

    // the new name may be the environment's copy that is about to be replaced
    char newname[FILENAME_MAX_LEN + 1];
    std::snprintf(newname, sizeof newname, "%s", filename);

    // Before a real file is left, a date stamp closes its log; enabled is forced on for that one
    // call, so the stamp appears even while logging is off.
    if (l->filename && !is_stdname(l->filename) && (l->fp || (l->flush && l->enabled))) {
        const int was = l->enabled;
        l->enabled = 1;
        write_datestamp(pdc);
        l->enabled = was;
    }
    // Standard streams are never closed.
    if (l->fp && l->fp != stdout && l->fp != stderr)
        std::fclose(l->fp);
    l->fp = nullptr;
    l->enabled = 0;
    if (l->filename) {
        pdc_release(pdc, l->filename);
        l->filename = nullptr;
    }

    // remove deletes the new file before it is opened, so the log starts empty; standard stream
    // names are left alone.
    if (o.remove && !is_stdname(newname))
        pdc_remove_file(newname);

    // In flush mode no file is held open, because each write opens the file itself.
    if (!l->flush) {
        if (is_stdname(newname)) {
            l->fp = std_stream(newname);
        } else {
            l->fp = pdc_fopen(newname, "ab");
            // On failure the state stays disabled with no name, and the call raises
            // PDC_E_IO_WROPEN.
            if (!l->fp) {
                pdc_raise(pdc, PDC_E_IO_WROPEN, "log ", pdc_fmt_arg(pdc, "%s", newname));
                return false;
            }
        }
    }
    l->filename = copy_text(pdc, newname, "pdc_set_logg_options");

    l->enabled = o.enable;
    if (!l->enabled)
        return false;
    // The header goes out only when the call leaves logging enabled.
    write_header(pdc, l);
    return true;
}

void pdc_delete_logg(pdc_core *pdc) {
    pdc_loggdef *l = pdc->logg;
    if (!l)
        return;
    // pdc->logg is cleared before the releases, so from then on every writer returns at once.
    l->enabled = 0;
    if (l->fp && l->fp != stdout && l->fp != stderr)
        std::fclose(l->fp);
    l->fp = nullptr;
    char *name = l->filename;
    pdc->logg = nullptr;
    if (name)
        pdc_release(pdc, name);
    pdc_release(pdc, l);
}

// ---------------------------------------------------------------------------
// writing

bool pdc_logg_is_enabled(pdc_core *pdc, int level, int pclass) {
    const pdc_loggdef *l = pdc->logg;
    // Out-of-range classes are never enabled. With the default levels, an api message of level 1
    // is written and one of level 2 is not.
    return l && l->enabled && pclass >= 0 && pclass < PDC_CLASSLIST_SIZE &&
           l->classlist[l->sindex][pclass] >= level;
}

int pdc_logg_stringformat(pdc_core *pdc) {
    return pdc->logg ? pdc->logg->sri : 0;
}

int pdc_logg_stringlimit(pdc_core *pdc) {
    return pdc->logg ? pdc->logg->strlimit : 0;
}

void pdc_vlogg(pdc_core *pdc, const char *fmt, va_list ap) {
    pdc_loggdef *l = pdc->logg;
    // Also stays silent while no file name is set, e.g. after a failed open.
    if (!l || !l->enabled || !l->filename)
        return;
    // Flush mode reopens the file for appending on every write and closes it afterwards, so the
    // file is complete after each call; standard streams are flushed instead of closed.
    if (l->flush) {
        FILE *fp = is_stdname(l->filename) ? std_stream(l->filename) : pdc_fopen(l->filename, "ab");
        if (!fp) {
            // Logging is switched off first, so later writes stop trying the failing file.
            l->enabled = 0;
            // without a recovery point (core deletion) a raise would end the process
            if (pdc_recovery_depth(pdc) > 0)
                pdc_raise(pdc, PDC_E_IO_WROPEN, "log ", pdc_fmt_arg(pdc, "%s", l->filename));
            return;
        }
        pdc_vxprintf(pdc, false, nullptr, fp, fmt, ap);
        if (fp == stdout || fp == stderr)
            std::fflush(fp);
        else
            std::fclose(fp);
        return;
    }
    if (l->fp) {
        pdc_vxprintf(pdc, false, nullptr, l->fp, fmt, ap);
        // Flushed after each write so that the file keeps up with the program.
        std::fflush(l->fp);
    }
}

void pdc_logg(pdc_core *pdc, const char *fmt, ...) {
    // Tested before va_start, so disabled logging costs only this check.
    if (!pdc->logg || !pdc->logg->enabled)
        return;
    va_list ap;
    va_start(ap, fmt);
    pdc_vlogg(pdc, fmt, ap);
    va_end(ap);
}

void pdc_logg_cond(pdc_core *pdc, int level, int pclass, const char *fmt, ...) {
    if (!pdc_logg_is_enabled(pdc, level, pclass))
        return;
    va_list ap;
    va_start(ap, fmt);
    pdc_vlogg(pdc, fmt, ap);
    va_end(ap);
}

// ---------------------------------------------------------------------------
// API calls

bool pdc_logg_api_entry(pdc_core *pdc, const char *apiname, bool checkcall, const char *fmt,
                        va_list args) {
    // With checkcall set, a refused pdc_begin_call returns false before any logging.
    if (checkcall && !pdc_begin_call(pdc, apiname))
        return false;

    if (!pdc->loggenv) {
        // The LOGGING variable is read once per core: loggenv is set before the options are
        // applied, so a failing option list there is not retried on every call.
        pdc->loggenv = 1;
        char envname[64];
        pdc_product_name(envname, sizeof envname, pdc->prodname, "LOGGING", true);
        const char *env = pdc_get_env(envname);
        if (env && env[0])
            pdc_set_logg_options(pdc, env);
    }

    // Level 1 of api logs the call name and arguments; level 2 adds a time stamp, and a leading
    // newline in apiname is moved before the stamp.
    if (!pdc_logg_is_enabled(pdc, 1, trc_api))
        return true;
    const char *name = apiname ? apiname : "";
    if (pdc_logg_is_enabled(pdc, 2, trc_api)) {
        if (name[0] == '\n') {
            pdc_logg(pdc, "\n");
            ++name;
        }
        pdc_tm t;
        pdc_get_localtime(&t);
        pdc_logg(pdc, "[%02d:%02d:%02d] ", t.hour, t.minute, t.second);
    }
    pdc_logg(pdc, "%s", name);
    if (fmt) {
        va_list ap;
        // Copied so that the caller's va_list stays usable after this call.
        va_copy(ap, args);
        pdc_vlogg(pdc, fmt, ap);
        va_end(ap);
    }
    return true;
}

void pdc_logg_api_exit(pdc_core *pdc, bool sweep, const char *fmt, ...) {
    if (fmt && pdc_logg_is_enabled(pdc, 1, trc_api)) {
        va_list ap;
        va_start(ap, fmt);
        pdc_vlogg(pdc, fmt, ap);
        va_end(ap);
    }
    // Temporary allocations are swept only after the exit text is written, so temporary strings
    // among the arguments are still alive while they are logged.
    if (sweep)
        pdc_sweep_temp(pdc);
}

// ---------------------------------------------------------------------------
// value renderers

void pdc_logg_hexdump(pdc_core *pdc, const char *label, const char *prefix, const char *bytes,
                      int count) {
    if (!pdc->logg || !pdc->logg->enabled)
        return;
    if (!prefix)
        prefix = "";
    if (!label)
        label = "";
    // A single byte prints on one line, e.g. "name: 41 'A'".
    if (count == 1) {
        const unsigned int c = static_cast<unsigned char>(bytes[0]);
        pdc_logg(pdc, "%s%s: %02X '%c'\n", prefix, label, c, printable(c) ? c : '.');
        return;
    }
    pdc_logg(pdc, "%s%s:\n", prefix, label);
    // Prints rows of 16 bytes, and the hex column pads missing bytes with three spaces so the text
    // column lines up. E.g. 20 bytes give one full row and one row of 4; a count of 0 or less
    // prints only the label.
    for (int start = 0; start < count; start += 16) {
        line_buf line;
        line.add(prefix);
        for (int i = start; i < start + 16; ++i) {
            char hex[8];
            if (i < count)
                std::snprintf(hex, sizeof hex, "%02X ", static_cast<unsigned char>(bytes[i]));
            else
                std::snprintf(hex, sizeof hex, "   ");
            line.add(hex);
        }
        line.addc(' ');
        for (int i = start; i < start + 16; ++i) {
            // Past the end a space is written; printable bytes appear as themselves and all others
            // as a dot.
            const unsigned int c = i < count ? static_cast<unsigned char>(bytes[i]) : ' ';
            line.addc(i < count && !printable(c) ? '.' : static_cast<char>(c));
        }
        line.addc('\n');
        line.flush(pdc);
    }
}

void pdc_logg_bitmask(pdc_core *pdc, const char *name, unsigned int bits, int count) {
    if (!pdc->logg || !pdc->logg->enabled)
        return;
    // count is clamped to the range 0..32.
    if (count > 32)
        count = 32;
    if (count < 0)
        count = 0;
    line_buf line;
    line.add(name ? name : "");
    line.add(" = ");
    // Bits go lowest first, with a bar before every group of 8: bits 5 with count 8 gives
    // "|10100000|  (05)".
    for (int i = 0; i < count; ++i) {
        if (i % 8 == 0)
            line.addc('|');
        line.addc((bits >> i) & 1U ? '1' : '0');
    }
    line.addc('|');
    char hex[16] = "";
    // The hex form appears only for a count of 8, 16 or 32.
    if (count == 8)
        std::snprintf(hex, sizeof hex, "  (%02X)", bits & 0xFFU);
    else if (count == 16)
        std::snprintf(hex, sizeof hex, "  (%04X)", bits & 0xFFFFU);
    else if (count == 32)
        std::snprintf(hex, sizeof hex, "  (%08X)", bits);
    line.add(hex);
    line.addc('\n');
    line.flush(pdc);
}

void pdc_logg_unichar(pdc_core *pdc, int value, bool pad, bool newline) {
    if (!pdc->logg || !pdc->logg->enabled)
        return;
    char text[32];
    // Prints at least four hex digits below 0x10000 and at least five above, so 0x1F600 prints as
    // U+1F600.
    int n = std::snprintf(text, sizeof text, value < 0x10000 ? "U+%04X" : "U+%05X",
                          static_cast<unsigned int>(value));
    // Printable Latin-1 values get " [c]". pad writes four spaces instead, the same width, so
    // columns line up.
    if (value >= 0 && value < 256 && printable(static_cast<unsigned int>(value)))
        n += std::snprintf(text + n, sizeof text - n, " [%c]", static_cast<char>(value));
    else if (pad)
        n += std::snprintf(text + n, sizeof text - n, "    ");
    if (newline)
        std::snprintf(text + n, sizeof text - n, "\n");
    pdc_logg(pdc, "%s", text);
}

void pdc_logg_unitext(pdc_core *pdc, const unsigned short *units, int count, bool newline) {
    if (!pdc->logg || !pdc->logg->enabled)
        return;
    static constexpr struct {
        unsigned short code;
        const char *letter;
    } escapes[] = {{7, "a"},  {8, "b"},  {9, "t"},  {10, "n"},
                   {11, "v"}, {12, "f"}, {13, "r"}, {27, "e"}};
    line_buf line;
    line.addc('"');
    for (int i = 0; i < count; ++i) {
        const unsigned int u = units[i];
        char piece[16];
        piece[0] = 0;
        if (u >= 256) {
            std::snprintf(piece, sizeof piece, "\\u%04X", u);
        } else if ((u >= 32 && u <= 127) || u >= 160) {
            piece[0] = static_cast<char>(u);
            piece[1] = 0;
        } else {
            for (const auto &e : escapes)
                if (e.code == u)
                    std::snprintf(piece, sizeof piece, "\\%s", e.letter);
            if (!piece[0])
                std::snprintf(piece, sizeof piece, "\\x%02X", u);
        }
        line.add(piece);
        // Long texts go out in several pieces of the same line, each flushed before the buffer
        // would drop characters.
        if (line.nearly_full())
            line.flush(pdc);
    }
    line.addc('"');
    if (newline)
        line.addc('\n');
    line.flush(pdc);
}

// ---------------------------------------------------------------------------
// secrets

bool pdc_logg_is_secret(const char *name) {
    static const char *const secrets[] = {"userpassword", "masterpassword", "attachmentpassword"};
    // Names match without regard to case; a null name is not a secret.
    if (!name)
        return false;
    for (const char *s : secrets)
        if (pdc_ascii_strcasecmp(name, s) == 0)
            return true;
    return false;
}

const char *pdc_logg_mask(const char *name, const char *value) {
    return pdc_logg_is_secret(name) ? PDC_LOGG_SECRET_MASK : value;
}

// Works in two passes. The first counts the output length and returns the input itself when no
// secret key appears, so nothing is allocated; the second copies with the same decisions. The
// token after a secret key, a word or a whole braced group, becomes PDC_LOGG_SECRET_MASK:
// "userpassword=abc x" keeps "userpassword=" and " x" and masks "abc".
const char *pdc_logg_mask_optlist(pdc_core *pdc, const char *optlist) {
    if (!optlist)
        return optlist;
    // first pass: is there anything to hide?
    bool found = false;
    size_t masked_len = 0;
    bool hide_next = false;
    for (const char *s = optlist; *s;) {
        if (is_optsep(*s)) {
            ++s;
            ++masked_len;
            continue;
        }
        const char *e = token_end(s);
        if (hide_next) {
            masked_len += sizeof PDC_LOGG_SECRET_MASK - 1;
            hide_next = false;
        } else {
            char key[32];
            const size_t n = static_cast<size_t>(e - s);
            // Only tokens under 32 characters are looked up as keys, and every secret name is
            // shorter than that.
            if (n < sizeof key) {
                std::memcpy(key, s, n);
                key[n] = 0;
                hide_next = pdc_logg_is_secret(key);
                found = found || hide_next;
            }
            masked_len += n;
        }
        s = e;
    }
    if (!found)
        return optlist;

    // Temporary memory from the core, sized exactly for the masked text and its terminator.
    char *out = static_cast<char *>(pdc_alloc_temp(pdc, static_cast<long>(masked_len + 1),
                                                   "pdc_logg_mask_optlist", nullptr, nullptr));
    char *d = out;
    hide_next = false;
    for (const char *s = optlist; *s;) {
        // Separators, including '=', are copied as they are.
        if (is_optsep(*s)) {
            *d++ = *s++;
            continue;
        }
        const char *e = token_end(s);
        const size_t n = static_cast<size_t>(e - s);
        if (hide_next) {
            std::memcpy(d, PDC_LOGG_SECRET_MASK, sizeof PDC_LOGG_SECRET_MASK - 1);
            d += sizeof PDC_LOGG_SECRET_MASK - 1;
            hide_next = false;
        } else {
            char key[32];
            hide_next = false;
            if (n < sizeof key) {
                std::memcpy(key, s, n);
                key[n] = 0;
                hide_next = pdc_logg_is_secret(key);
            }
            std::memcpy(d, s, n);
            d += n;
        }
        s = e;
    }
    *d = 0;
    return out;
}
