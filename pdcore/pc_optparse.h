// Option lists: "key value key {v1 v2}" texts checked against constant
// definition tables and converted into typed values, plus the tokenizer,
// number readers and keyword helpers that other lists of the library share.
//
// A definition table is a constexpr array of pdc_optdef rows ended by
// PDC_OPT_TERMINATE, one row per option:
//
//     constexpr pdc_optdef fit_options[] = {
//         {"fitmethod", pdc_keywordlist, PDC_OPT_NONE, 1, 1, 0, 0, fitmethod_keys},
//         {"boxsize",   pdc_scalarlist,  PDC_OPT_NONE, 2, 2, 0, PDC_FLOAT_MAX, nullptr},
//         PDC_OPT_TERMINATE};
//
// The parse result is temporary memory; pdc_discard_optionlist releases it
// earlier. Values handed out by pdc_take_last_option belong to the caller.
#ifndef PC_OPTPARSE_H
#define PC_OPTPARSE_H

#include "pc_core.h"
#include "pc_string.h"

// ---- keyword lists ----

struct pdc_keyconn {
    const char *word; // null ends the list
    int code;
};

#define KEY_NOT_FOUND (-1234567890)

int pdc_keyword_code(const char *name, const pdc_keyconn *list);       // ignoring case
int pdc_keyword_code_exact(const char *name, const pdc_keyconn *list); // byte for byte
const char *pdc_keyword_name(int code, const pdc_keyconn *list);       // null when absent
// ORs the codes of all blank-separated words; an unknown word sets PDC_E_OPT_KEYWORD.
int pdc_keyword_mask(pdc_core *pdc, const char *option, const char *text, const pdc_keyconn *list);
// "name123": keyword part looked up (with case when flags has PDC_INT_CASESENS),
// the number from the first digit on read into *num (-1 when there is none).
int pdc_get_keycode_num(pdc_core *pdc, const char *option, const char *text, int flags,
                        const pdc_keyconn *list, int *num);

// ---- option definitions ----

enum pdc_opttype {
    pdc_booleanlist = 0,
    pdc_stringlist,
    pdc_keywordlist,
    pdc_integerlist,
    pdc_floatlist,
    pdc_doublelist,
    pdc_scalarlist,
    pdc_unicharlist,
    pdc_polylinelist,
    // handles, in the order of pdc_clientdata
    pdc_3ddatahandle,
    pdc_3dviewhandle,
    pdc_actionhandle,
    pdc_bookmarkhandle,
    pdc_colorhandle,
    pdc_documenthandle,
    pdc_fonthandle,
    pdc_gstatehandle,
    pdc_iccprofilehandle,
    pdc_imagehandle,
    pdc_layerhandle,
    pdc_pagehandle,
    pdc_patternhandle,
    pdc_shadinghandle,
    pdc_tablehandle,
    pdc_templatehandle,
    pdc_textflowhandle,
    pdc_stringhandle,
};

constexpr int PDC_N_OPTTYPES = 27;
constexpr int PDC_N_HANDLETYPES = 18;
constexpr bool pdc_is_handle_type(int type) {
    return type >= pdc_3ddatahandle && type <= pdc_stringhandle;
}
// "3ddata" .. "string" for the handle types, null for others.
const char *pdc_handle_type_name(int type);

// Flags of a definition.
constexpr unsigned PDC_OPT_NONE = 0;
constexpr unsigned PDC_OPT_NOZERO = 0x1;   // |value| < 1e-6 rejected
constexpr unsigned PDC_OPT_NOSPACES = 0x2; // string without white space
constexpr unsigned PDC_OPT_REQUIRED = 0x4;
constexpr unsigned PDC_OPT_BUILDOR = 0x8;     // keyword codes ORed into one value
constexpr unsigned PDC_OPT_INTLIST = 0x10;    // numbers: keywords only
constexpr unsigned PDC_OPT_IGNOREIF1 = 0x20;  // ignored when the previous option is given
constexpr unsigned PDC_OPT_IGNOREIF2 = 0x40;  // ... when one of the two previous is given
constexpr unsigned PDC_OPT_UNSUPP = 0x100;    // not supported in this configuration
constexpr unsigned PDC_OPT_REQUIRIF1 = 0x200; // required when the previous option is given
constexpr unsigned PDC_OPT_REQUIRIF2 = 0x400; // ... when one of the two previous is given
constexpr unsigned PDC_OPT_EVENNUM = 0x800;
constexpr unsigned PDC_OPT_ODDNUM = 0x1000;
constexpr unsigned PDC_OPT_PDC_1_3 = 0x2000;
constexpr unsigned PDC_OPT_PDC_1_4 = 0x4000;
constexpr unsigned PDC_OPT_PDC_1_5 = 0x8000;
constexpr unsigned PDC_OPT_PDC_1_6 = 0x10000;
constexpr unsigned PDC_OPT_PDC_1_7 = 0x20000;
constexpr unsigned PDC_OPT_CASESENS = 0x100000;    // keywords matched with case
constexpr unsigned PDC_OPT_PERCENT = 0x200000;     // numbers may end in "%"
constexpr unsigned PDC_OPT_SAVEORIG = 0x400000;    // keep the value text as raw text
constexpr unsigned PDC_OPT_SPLITEQUAL = 0x800000;  // values split at "=" too
constexpr unsigned PDC_OPT_CONVUTF8 = 0x1000000;   // strings converted to UTF-8 with mark
constexpr unsigned PDC_OPT_ISBOX = 0x2000000;      // polyline of exactly four numbers
constexpr unsigned PDC_OPT_PERCRANGE = 0x4000000;  // percentages within 0..100
constexpr unsigned PDC_OPT_KEYLIST1 = 0x8000000;   // keywords for the first value only
constexpr unsigned PDC_OPT_CLOSEPOLY = 0x10000000; // closed polygon, >= 3 points

constexpr double PDC_FLOAT_MAX = 1e18;
constexpr double PDC_FLOAT_MIN = -1e18;
constexpr double PDC_INT_MAX = 2147483647.0;
constexpr double PDC_INT_MIN = -2147483648.0;
constexpr double PDC_USHRT_MAX = 65535.0;

struct pdc_optdef {
    const char *name;   // null ends the table
    int type;           // pdc_opttype
    unsigned int flags; // PDC_OPT_*
    int minnum;         // fewest values
    int maxnum;         // most values
    double minval;      // numbers: lowest; strings: shortest length
    double maxval;      // numbers: highest; strings: longest length
    const pdc_keyconn *keylist;
};

#define PDC_OPT_TERMINATE                                                                          \
    pdc_optdef {                                                                                   \
        nullptr, 0, 0, 0, 0, 0.0, 0.0, nullptr                                                     \
    }

// Compile-time check that a table is in byte order of its names, so that its
// parse results need no sorting.
template <size_t N> constexpr bool pdc_optdef_table_sorted(const pdc_optdef (&t)[N]) {
    return pdc_names_ascending(t, N - 1); // without the terminator
}

// Compile-time checks of a definition table: terminated, known types, counts
// and limits ordered, and, for 1-to-1 option names, unique.
template <size_t N> constexpr bool pdc_optdef_table_ok(const pdc_optdef (&t)[N]) {
    if (N == 0 || t[N - 1].name != nullptr)
        return false;
    for (size_t i = 0; i + 1 < N; ++i) {
        const pdc_optdef &d = t[i];
        if (!d.name || d.type < 0 || d.type >= PDC_N_OPTTYPES || d.minnum < 0 ||
            d.maxnum < d.minnum || d.minval > d.maxval)
            return false;
        if (d.type == pdc_keywordlist && !d.keylist)
            return false;
        for (size_t j = 0; j < i; ++j) {
            const char *a = t[j].name, *b = d.name;
            while (*a && *a == *b)
                ++a, ++b;
            if (*a == *b)
                return false;
        }
    }
    return true;
}

// Highest valid handle of each kind, and the PDF version for the version
// checks (13..17; 0 = no check).
struct pdc_clientdata {
    int compatibility;
    int max3ddata, max3dview, maxaction, maxbookmark, maxcolor, maxdocument, maxfont, maxgstate,
        maxiccprofile, maximage, maxlayer, maxpage, maxpattern, maxshading, maxtable, maxtemplate,
        maxtextflow, maxstring;
};

// One point of a polyline value.
struct pdc_vector {
    double x, y;
};
// Slot of a polyline value.
struct pdc_polyline {
    int np;
    pdc_vector *p;
};

// State flags of a result element.
constexpr unsigned PDC_OPT_SAVEALL = 0x1;        // the caller took the values array
constexpr unsigned PDC_OPT_SAVE1ELEM = 0x2;      // the caller took the first string
constexpr unsigned PDC_OPT_SAVEORIG_TAKEN = 0x4; // the caller took the raw text
constexpr unsigned PDC_OPT_ISUTF8 = 0x200;       // the value began with a UTF-8 mark

struct pdc_optresult {
    int numdef;               // definitions in the table
    const pdc_optdef *defopt; // this element's definition
    int num;                  // values; 0 = not given
    void *val;                // value slots
    char *origval;            // raw value text (PDC_OPT_SAVEORIG)
    unsigned int flags;       // state flags above
    unsigned int pcmask;      // bit i: value i carried "%"
    int currind;              // index of the definition in its table
    int lastind;              // first element: last fetched element, -1 after parsing
    int isutf8;               // first element: the list began with a UTF-8 mark
};

// ---- parsing ----

pdc_optresult *pdc_parse_optionlist(pdc_core *pdc, const char *optlist, const pdc_optdef *defopt,
                                    const pdc_clientdata *clientdata, bool verbose);
int pdc_lookup_option(const char *keyword, pdc_optresult *resopt, void *dest, void **valuesp);
void *pdc_take_last_option(pdc_optresult *resopt, unsigned int what);
bool pdc_last_option_is_percent(const pdc_optresult *resopt, int i);
bool pdc_last_option_is_utf8(const pdc_optresult *resopt);
void pdc_discard_optionlist(pdc_core *pdc, pdc_optresult *resopt);

// Size in bytes of one value slot of the type.
int pdc_option_slot_size(int type);

// ---- tokenizer ----

constexpr int PDC_SPLIT_ISOPTLIST = 0x1; // braces group, backslash escapes

// Returns the token count, negated when braces are not balanced. *stringlist
// is null when there is no token; release it with pdc_release_stringlist.
int pdc_split_stringlist(pdc_core *pdc, const char *text, const char *separators, int flags,
                         char ***stringlist);
void pdc_release_stringlist(pdc_core *pdc, char **stringlist);

// ---- number syntax ----

constexpr int PDC_INT_UNSIGNED = 0x1;
constexpr int PDC_INT_CHAR = 0x2;
constexpr int PDC_INT_SHORT = 0x4;
constexpr int PDC_INT_HEXADEC = 0x10;
constexpr int PDC_INT_DEC = 0x20; // no radix prefixes
constexpr int PDC_INT_OCTAL = 0x40;
constexpr int PDC_INT_CASESENS = 0x80; // pdc_get_keycode_num: keyword with case

bool pdc_text_to_double(const char *text, double *out);
// Unsigned values above 2147483647 arrive as their 32-bit pattern.
bool pdc_text_to_int(const char *text, int flags, int *out);

// ---- variables ----

// Replaces "&name" references by values. Returns the new text, always a copy
// owned by the caller, or null at the first unknown name, with *errpos/*errlen
// marking the reference; too many substitutions (a value referring to itself)
// also give null with *errlen -1.
char *pdc_substitue_variables(pdc_core *pdc, const char *text, const char *const *names,
                              const char *const *values, int count, int *errpos, int *errlen);

constexpr int PDC_MAX_SUBSTITUTIONS = 1000;

#endif
