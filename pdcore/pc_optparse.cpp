/*
 * Parses option lists such as "key value key {v1 v2}" against a definition table that ends at a
 * null name, and supplies the keyword, number and tokenizer helpers this needs.
 * pdc_split_stringlist cuts the text into tokens with brace grouping. parse_option matches each
 * key and splits its value, and convert_value stores typed values in the zeroed array of the
 * result element that belongs to that definition. The result array lives in temporary memory,
 * whose destructor frees every value still owned; it is checked for dependencies in table order
 * and then sorted by name. pdc_lookup_option binary-searches the sorted array, and
 * pdc_take_last_option hands values of the last lookup over to the caller.
 */
#include "pc_optparse.h"

#include "pc_chartabs.h"
#include "pc_logg.h"
#include "pc_string.h"
#include "pc_unicode.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string>

namespace {

// Indexed by type minus pdc_3ddatahandle, so the order must follow the handle type codes.
constexpr const char *handle_names[PDC_N_HANDLETYPES] = {
    "3ddata",  "3dview",  "action",     "bookmark", "color",    "document",
    "font",    "gstate",  "iccprofile", "image",    "layer",    "page",
    "pattern", "shading", "table",      "template", "textflow", "string"};

constexpr const char *DEFAULT_SEPARATORS = " \f\n\r\t\v";
// Whitespace and "=" both separate keys from values, so "key=value" and "key value" give the same
// tokens.
constexpr const char *OPTLIST_SEPARATORS = "\f\n\r\t\v =";
constexpr const char *VALUE_SEPARATORS = " \f\n\r\t\v";
constexpr const char *VALUE_SEPARATORS_EQ = " \f\n\r\t\v=";
constexpr int LIST_STEP = 16;
// Trace level of the per-option detail lines; the list and result summaries use level 1.
constexpr int TRC_DETAIL = 5;
constexpr const char *SECRET_MASK = "********";

// Short-circuit evaluation reads s[1] and s[2] only when the bytes before them matched, so a short
// zero-terminated text is not read past its end.
bool is_utf8_bom(const char *s) {
    return s && static_cast<unsigned char>(s[0]) == 0xEF &&
           static_cast<unsigned char>(s[1]) == 0xBB && static_cast<unsigned char>(s[2]) == 0xBF;
}

int handle_limit(const pdc_clientdata *cd, int type) {
    if (!cd)
        return -1;
    // The client data's maximum fields are read as a consecutive run of ints that starts at
    // max3ddata, in handle type order; without client data the limit is -1.
    const int *first = &cd->max3ddata;
    return first[type - pdc_3ddatahandle];
}

// A token up to its zero byte, plus two zero bytes. Not pdc_strdup: a value
// that happens to begin with FE FF would be measured as UTF-16 beyond its token.
char *copy_text(pdc_core *pdc, const char *text) {
    const size_t len = std::strlen(text);
    char *p =
        static_cast<char *>(pdc_alloc(pdc, static_cast<long>(len) + 2, "pdc_parse_optionlist"));
    std::memcpy(p, text, len);
    p[len] = p[len + 1] = 0;
    return p;
}

// Message parameters are cut to PDC_ERR_MAXSTRLEN bytes.
const char *cut(pdc_core *pdc, const char *s) {
    // The result sits in a rotating pdc_fmt_arg buffer and lasts only until four more such calls;
    // a null text becomes empty.
    return pdc_fmt_arg(pdc, "%.*s", PDC_ERR_MAXSTRLEN, s ? s : "");
}

} // namespace

// ---------------------------------------------------------------------------
// keywords

const char *pdc_handle_type_name(int type) {
    // Returns nullptr for any type that is not a handle type.
    return pdc_is_handle_type(type) ? handle_names[type - pdc_3ddatahandle] : nullptr;
}

int pdc_keyword_code(const char *name, const pdc_keyconn *list) {
    // The list ends at an entry with a null word; the first case-insensitive ASCII match wins, so
    // later duplicates are never found.
    if (name && list)
        for (; list->word; ++list)
            if (pdc_ascii_strcasecmp(name, list->word) == 0)
                return list->code;
    return KEY_NOT_FOUND;
}

int pdc_keyword_code_exact(const char *name, const pdc_keyconn *list) {
    if (name && list)
        for (; list->word; ++list)
            if (std::strcmp(name, list->word) == 0)
                return list->code;
    return KEY_NOT_FOUND;
}

// Reverse lookup: the first entry with the code gives the name, and nullptr is returned when no
// entry has it.
const char *pdc_keyword_name(int code, const pdc_keyconn *list) {
    if (list)
        for (; list->word; ++list)
            if (list->code == code)
                return list->word;
    return nullptr;
}

int pdc_keyword_mask(pdc_core *pdc, const char *option, const char *text, const pdc_keyconn *list) {
    char **words = nullptr;
    // Words are split at whitespace without brace handling, and their codes are ORed: codes 1 and
    // 4 give 5. The first unknown word sets PDC_E_OPT_KEYWORD and makes the whole result
    // KEY_NOT_FOUND.
    const int n = pdc_split_stringlist(pdc, text, nullptr, 0, &words);
    int mask = 0;
    for (int i = 0; i < n; ++i) {
        const int k = pdc_keyword_code(words[i], list);
        if (k == KEY_NOT_FOUND) {
            pdc_set_message(pdc, PDC_E_OPT_KEYWORD, cut(pdc, option), cut(pdc, words[i]));
            mask = KEY_NOT_FOUND;
            break;
        }
        mask |= k;
    }
    pdc_release_stringlist(pdc, words);
    return mask;
}

int pdc_get_keycode_num(pdc_core *pdc, const char *option, const char *text, int flags,
                        const pdc_keyconn *list, int *num) {
    const size_t len = std::strlen(text);
    char *copy =
        static_cast<char *>(pdc_alloc(pdc, static_cast<long>(len) + 1, "pdc_get_keycode_num"));
    std::memcpy(copy, text, len + 1);
    *num = -1;
    int code = KEY_NOT_FOUND;
    bool ok = true;
    // The text is cut at its first digit: the part before it is the keyword, and the rest must be
    // a whole integer for *num. "level3" gives keyword "level" and *num 3; a text with no digit
    // leaves *num at -1 and is looked up whole.
    for (size_t i = 0; i < len; ++i) {
        if (copy[i] >= '0' && copy[i] <= '9') {
            // flags reach pdc_text_to_int unchanged, so its syntax flags apply to the numeric
            // tail; when that tail fails, no keyword lookup is made and KEY_NOT_FOUND is returned.
            if (!pdc_text_to_int(copy + i, flags, num)) {
                pdc_set_message(pdc, PDC_E_OPT_INTEGER, cut(pdc, option), cut(pdc, text));
                ok = false;
            }
            copy[i] = 0;
            break;
        }
    }
    if (ok) {
        code = (flags & PDC_INT_CASESENS) ? pdc_keyword_code_exact(copy, list)
                                          : pdc_keyword_code(copy, list);
        if (code == KEY_NOT_FOUND)
            pdc_set_message(pdc, PDC_E_OPT_KEYWORD, cut(pdc, option), cut(pdc, text));
    }
    pdc_release(pdc, copy);
    return code;
}

// ---------------------------------------------------------------------------
// number syntax

bool pdc_text_to_double(const char *text, double *out) {
    // The syntax is checked by hand first. "5." and "-" are rejected, while ".5" and "1,5" are
    // accepted.
    if (!text)
        return false;
    const char *s = text;
    double sign = 1;
    if (*s == '+' || *s == '-') {
        sign = *s == '-' ? -1 : 1;
        if (!*++s)
            return false;
    }
    double mant = 0;
    int ndigits = 0;
    for (; *s >= '0' && *s <= '9'; ++s, ++ndigits)
        mant = mant * 10 + (*s - '0');
    if (*s == '.' || *s == ',') {
        ++s;
        double frac = 0, scale = 1;
        int nfrac = 0;
        for (; *s >= '0' && *s <= '9'; ++s, ++nfrac) {
            // Only the first 30 fraction digits feed mant, which serves only the syntax and
            // magnitude checks; the value itself comes from from_chars.
            if (nfrac < 30) {
                frac = frac * 10 + (*s - '0');
                scale *= 10;
            }
        }
        if (nfrac == 0)
            return false;
        mant += frac / scale;
        ndigits += nfrac;
    }
    if (ndigits == 0)
        return false;
    double exponent = 0;
    if (*s == 'e' || *s == 'E') {
        ++s;
        double esign = 1;
        if (*s == '+' || *s == '-')
            esign = *s++ == '-' ? -1 : 1;
        // a bare "e" is not read as a factor of ten: it is no number
        if (!(*s >= '0' && *s <= '9'))
            return false;
        double edigits = 0;
        for (; *s >= '0' && *s <= '9'; ++s)
            if (edigits < 1e6)
                edigits = edigits * 10 + (*s - '0');
        // Rejects a number when the mantissa's decimal magnitude plus the exponent digits exceeds
        // 300, whatever the exponent's sign: "12e299" gives about 1.08 + 299 and fails.
        if (std::fabs(std::log10(mant)) + edigits > 300)
            return false;
        exponent = esign * edigits;
    }
    if (*s)
        return false;
    // The syntax is ours; the value is the nearest double, as exact on every
    // system (sums of powers of ten are not, nor are some C libraries' strtod).
    std::string number(text[0] == '+' ? text + 1 : text);
    std::replace(number.begin(), number.end(), ',', '.');
    double value = 0;
    const auto [end, err] = std::from_chars(number.data(), number.data() + number.size(), value);
    // If from_chars fails, the value is built from the parts already checked.
    if (err != std::errc() || end != number.data() + number.size())
        *out = sign * mant * std::pow(10.0, exponent);
    else
        *out = value;
    return true;
}

bool pdc_text_to_int(const char *text, int flags, int *out) {
    if (!text)
        return false;
    const char *s = text;
    bool neg = false;
    // A sign may come before any prefix; "-" is rejected under PDC_INT_UNSIGNED, and a lone sign
    // is no number.
    if (*s == '-' || *s == '+') {
        neg = *s == '-';
        if (neg && (flags & PDC_INT_UNSIGNED))
            return false;
        if (!*++s)
            return false;
    }
    bool hex = (flags & PDC_INT_HEXADEC) != 0;
    bool angle = false;
    // Unless PDC_INT_DEC is set, "<...>", "x..." and "0x..." select hex digits, so "<FF>" and
    // "0xff" both give 255; PDC_INT_HEXADEC selects hex without a prefix. A prefix with nothing
    // after it is rejected.
    if (!(flags & PDC_INT_DEC)) {
        bool prefix = true;
        if (*s == '<')
            angle = true, ++s;
        else if (*s == 'x' || *s == 'X')
            ++s;
        else if (s[0] == '0' && (s[1] == 'x' || s[1] == 'X'))
            s += 2;
        else
            prefix = false;
        if (prefix) {
            hex = true;
            if (!*s)
                return false;
        }
    }
    unsigned long long v = 0;
    int n = 0;
    // Digits end at the first character outside the chosen base; octal applies only when hex was
    // not chosen, and a text with no digits fails.
    for (;; ++s, ++n) {
        int d;
        const char c = *s;
        if (hex) {
            d = pdc_hex_value(static_cast<unsigned char>(c));
            if (d < 0)
                break;
        } else if (flags & PDC_INT_OCTAL) {
            if (c < '0' || c > '7')
                break;
            d = c - '0';
        } else {
            if (c < '0' || c > '9')
                break;
            d = c - '0';
        }
        // Once v passes 0xFFFFFFFFFF, further digits are counted but not added, so v cannot
        // overflow and still exceeds every limit below.
        if (v <= 0xFFFFFFFFFFULL)
            v = v * (hex ? 16 : (flags & PDC_INT_OCTAL) ? 8 : 10) + static_cast<unsigned>(d);
    }
    if (n == 0)
        return false;
    if (angle) {
        if (*s != '>')
            return false;
        ++s;
    }
    if (*s)
        return false;
    const bool isunsigned = (flags & PDC_INT_UNSIGNED) != 0;
    unsigned long long max;
    // The negative bounds are one larger because v is the magnitude: a signed char allows -128 but
    // only 127.
    if (flags & PDC_INT_CHAR)
        max = isunsigned ? 255 : (neg ? 128 : 127);
    else if (flags & PDC_INT_SHORT)
        max = isunsigned ? 65535 : (neg ? 32768 : 32767);
    else
        max = isunsigned ? 4294967295ULL : (neg ? 2147483648ULL : 2147483647ULL);
    if (v > max)
        return false;
    const long long sv = neg ? -static_cast<long long>(v) : static_cast<long long>(v);
    *out = static_cast<int>(static_cast<uint32_t>(sv));
    return true;
}

// ---------------------------------------------------------------------------
// tokenizer

int pdc_split_stringlist(pdc_core *pdc, const char *text, const char *separators, int flags,
                         char ***stringlist) {
    if (stringlist)
        *stringlist = nullptr;
    if (!text)
        return 0;
    const char *sep = separators ? separators : DEFAULT_SEPARATORS;
    const char *p = text;
    // A leading UTF-8 BOM and leading separators are skipped; a text with nothing else gives 0 and
    // leaves *stringlist null.
    if (is_utf8_bom(p))
        p += 3;
    p += std::strspn(p, sep);
    if (!*p)
        return 0;

    // Every token is copied into this one buffer, and the first token starts at its beginning, so
    // list[0] is the buffer that pdc_release_stringlist frees.
    const size_t len = std::strlen(p);
    char *buf =
        static_cast<char *>(pdc_alloc(pdc, static_cast<long>(len) + 1, "pdc_split_stringlist"));
    char **list = nullptr;
    int count = 0, capacity = 0, level = 0;
    PDC_TRY(pdc) {
        const bool braces = (flags & PDC_SPLIT_ISOPTLIST) != 0;
        char *d = buf;
        bool intoken = false;
        int run = 0; // length of the current backslash run
        for (; *p; ++p) {
            const char c = *p;
            // Separators split tokens only outside braces; inside a brace group they are copied as
            // they stand.
            if (level <= 0 && std::strchr(sep, c)) {
                if (intoken)
                    *d++ = 0;
                intoken = false;
                run = 0;
                continue;
            }
            // A token starts at its first character even when that is "{", so "{}" yields an empty
            // token; the pointer array grows by LIST_STEP entries.
            if (!intoken) {
                if (count == capacity) {
                    capacity += LIST_STEP;
                    list = static_cast<char **>(
                        pdc_resize(pdc, list, capacity * static_cast<long>(sizeof(char *)),
                                   "pdc_split_stringlist"));
                }
                list[count++] = d;
                intoken = true;
            }
            if (!braces) {
                *d++ = c;
                continue;
            }
            // run counts consecutive backslashes. At level 0 or 1 only the odd ones are copied, so
            // two backslashes yield one; inside nested braces all are kept for the later split of
            // the value.
            if (c == '\\') {
                ++run;
                if (level > 1 || run % 2 == 1)
                    *d++ = c;
                continue;
            }
            if (c == '{' || c == '}') {
                // An odd run escapes the brace. At level 0 or 1 the copied backslash is taken back
                // and the brace is kept as text, so "a\{b" gives "a{b"; at deeper levels both
                // stay.
                if (run % 2 == 1) {
                    if (level <= 1)
                        --d; // the escaping backslash
                    *d++ = c;
                } else if (c == '{') {
                    // The outermost braces only group and are dropped, while inner ones are
                    // copied: "{a {b c}}" gives the single token "a {b c}".
                    if (++level != 1)
                        *d++ = c;
                } else {
                    if (--level != 0)
                        *d++ = c;
                }
                run = 0;
                continue;
            }
            run = 0;
            *d++ = c;
        }
        if (intoken)
            *d = 0;
    }
    // An allocation failure while the list grows frees the buffer and the array before the error
    // goes on.
    PDC_CATCH(pdc) {
        pdc_release(pdc, buf);
        if (list)
            pdc_release(pdc, list);
        pdc_reraise(pdc);
        return 0;
    }
    if (!list) {
        pdc_release(pdc, buf);
        return 0;
    }
    // Without an output pointer only the count is wanted, and the list is freed at once.
    if (stringlist)
        *stringlist = list;
    else
        pdc_release_stringlist(pdc, list);
    // A negative count tells the caller that the braces did not balance; the tokens are still
    // returned.
    return level != 0 ? -count : count;
}

void pdc_release_stringlist(pdc_core *pdc, char **stringlist) {
    if (!stringlist)
        return;
    // Frees the shared token buffer through the first entry, then the array, so all tokens go at
    // once.
    pdc_release(pdc, stringlist[0]);
    pdc_release(pdc, stringlist);
}

// ---------------------------------------------------------------------------
// parse results

int pdc_option_slot_size(int type) {
    // Bytes per value in a result's val array; booleans, keywords, handles and characters are
    // stored as int.
    switch (type) {
    case pdc_stringlist:
        return static_cast<int>(sizeof(char *));
    case pdc_floatlist:
        return static_cast<int>(sizeof(float));
    case pdc_doublelist:
    case pdc_scalarlist:
        return static_cast<int>(sizeof(double));
    case pdc_polylinelist:
        return static_cast<int>(sizeof(pdc_polyline));
    default:
        return static_cast<int>(sizeof(int));
    }
}

static void release_element(pdc_core *pdc, pdc_optresult *r) {
    // PDC_OPT_SAVEALL means the caller took the whole array; PDC_OPT_SAVE1ELEM means it took
    // string 0, so freeing starts at 1.
    if (r->val && !(r->flags & PDC_OPT_SAVEALL)) {
        const int type = r->defopt->type;
        if (type == pdc_stringlist) {
            char **s = static_cast<char **>(r->val);
            for (int j = (r->flags & PDC_OPT_SAVE1ELEM) ? 1 : 0; j < r->num; ++j)
                if (s[j])
                    pdc_release(pdc, s[j]);
        } else if (type == pdc_polylinelist) {
            pdc_polyline *pl = static_cast<pdc_polyline *>(r->val);
            for (int j = 0; j < r->num; ++j)
                if (pl[j].p)
                    pdc_release(pdc, pl[j].p);
        }
        pdc_release(pdc, r->val);
    }
    r->val = nullptr;
    // An original text that the caller took stays with the caller.
    if (r->origval && !(r->flags & PDC_OPT_SAVEORIG_TAKEN))
        pdc_release(pdc, r->origval);
    r->origval = nullptr;
    // num 0 makes the option read as not specified for lookups and dependency checks.
    r->num = 0;
}

static void optresult_destructor(void *opaque, void *mem) {
    auto *pdc = static_cast<pdc_core *>(opaque);
    auto *res = static_cast<pdc_optresult *>(mem);
    // Runs when the temporary memory is released; the definition count is read from element 0.
    for (int i = 0; i < res[0].numdef; ++i)
        release_element(pdc, &res[i]);
}

void pdc_discard_optionlist(pdc_core *pdc, pdc_optresult *resopt) {
    if (resopt)
        pdc_release_temp(pdc, resopt);
}

int pdc_lookup_option(const char *keyword, pdc_optresult *resopt, void *dest, void **valuesp) {
    if (!resopt || !keyword)
        return 0;
    // The search uses exact strcmp, so the array must be sorted by name, as pdc_parse_optionlist
    // leaves it, and the keyword must match the definition's case.
    int lo = 0, hi = resopt[0].numdef - 1;
    while (lo <= hi) {
        const int mid = (lo + hi) / 2;
        const int c = std::strcmp(keyword, resopt[mid].defopt->name);
        if (c < 0) {
            hi = mid - 1;
        } else if (c > 0) {
            lo = mid + 1;
        } else {
            pdc_optresult *r = &resopt[mid];
            // The index is recorded even when the option was not given, so pdc_take_last_option
            // always refers to this lookup.
            resopt[0].lastind = mid;
            if (r->num == 0)
                return 0;
            if (dest) {
                const pdc_optdef *d = r->defopt;
                // A single string is copied as text with its terminator; anything else is copied
                // as num values of the slot size, so dest must hold that many.
                if (d->type == pdc_stringlist && d->maxnum == 1) {
                    const char *s = static_cast<char **>(r->val)[0];
                    std::memcpy(dest, s, std::strlen(s) + 1);
                } else {
                    std::memcpy(dest, r->val,
                                static_cast<size_t>(r->num) *
                                    static_cast<size_t>(pdc_option_slot_size(d->type)));
                }
            }
            if (valuesp)
                *valuesp = r->val;
            return r->num;
        }
    }
    return 0;
}

// Each kind of value (original text, first string, whole array) can be taken once, and a taken
// value is no longer freed with the result; any other value of what takes the whole array.
void *pdc_take_last_option(pdc_optresult *resopt, unsigned int what) {
    if (!resopt || resopt[0].lastind < 0)
        return nullptr;
    pdc_optresult *r = &resopt[resopt[0].lastind];
    if (r->num == 0)
        return nullptr;
    if (what == PDC_OPT_SAVEORIG_TAKEN) {
        if (!r->origval || (r->flags & PDC_OPT_SAVEORIG_TAKEN))
            return nullptr;
        r->flags |= PDC_OPT_SAVEORIG_TAKEN;
        return r->origval;
    }
    if (what == PDC_OPT_SAVE1ELEM) {
        if (r->defopt->type != pdc_stringlist || (r->flags & (PDC_OPT_SAVE1ELEM | PDC_OPT_SAVEALL)))
            return nullptr;
        r->flags |= PDC_OPT_SAVE1ELEM;
        return static_cast<char **>(r->val)[0];
    }
    if (r->flags & PDC_OPT_SAVEALL)
        return nullptr;
    r->flags |= PDC_OPT_SAVEALL;
    return r->val;
}

bool pdc_last_option_is_percent(const pdc_optresult *resopt, int i) {
    // Only bits 0..31 exist, and an option with 32 or more values answers false for every index.
    if (!resopt || resopt[0].lastind < 0 || i < 0 || i >= 32)
        return false;
    const pdc_optresult *r = &resopt[resopt[0].lastind];
    return r->num < 32 && ((r->pcmask >> i) & 1u);
}

bool pdc_last_option_is_utf8(const pdc_optresult *resopt) {
    if (!resopt || resopt[0].lastind < 0)
        return false;
    // True when the whole list or this option's value began with a BOM.
    return resopt[0].isutf8 || (resopt[resopt[0].lastind].flags & PDC_OPT_ISUTF8);
}

// ---------------------------------------------------------------------------
// parsing

namespace {

// tokens and values are owned by the parse: values holds the split of the current option's value
// and is freed after each option and on every failure.
struct parse_state {
    pdc_core *pdc;
    const pdc_clientdata *cd;
    bool listutf8;
    char **tokens = nullptr; // the option list's tokens
    char **values = nullptr; // the current option's values
};

// Sets the message; the caller ends the parse.
bool fail(parse_state &st, int errnum, const char *p1 = nullptr, const char *p2 = nullptr,
          const char *p3 = nullptr) {
    pdc_core *pdc = st.pdc;
    // p1 and p2 are cut with pdc_fmt_arg, while p3 is passed as given; a p3 made by pdc_fmt_arg
    // survives, since the two cuts use only two more of the four buffers.
    pdc_set_message(pdc, errnum, p1 ? cut(pdc, p1) : nullptr, p2 ? cut(pdc, p2) : nullptr, p3);
    return false;
}

bool is_bool_word(const char *s) {
    return pdc_ascii_strcasecmp(s, "true") == 0 || pdc_ascii_strcasecmp(s, "false") == 0;
}

// Sets or clears the percent bit of value i when the definition allows "%".
// Returns false when the index is beyond the mask (the caller fails with PDC_E_OPT_PERCENTAGES).
bool take_percent(const pdc_optdef *d, pdc_optresult *r, int i, char *text, bool &percent) {
    // The trailing "%" is stripped in place: "50%" becomes "50" with bit i set, and the caller
    // scales the number by 0.01. Without PDC_OPT_PERCENT the "%" stays and the number fails to
    // parse.
    percent = false;
    if (!(d->flags & PDC_OPT_PERCENT))
        return true;
    const size_t len = std::strlen(text);
    if (len > 0 && text[len - 1] == '%') {
        text[len - 1] = 0;
        percent = true;
        // An index of 32 or more fails only when "%" is used; plain values beyond the mask are
        // accepted.
        if (i >= 32)
            return false;
        r->pcmask |= 1u << i;
    } else if (i < 32) {
        r->pcmask &= ~(1u << i);
    }
    return true;
}

bool convert_polyline(parse_state &st, const char *key, const pdc_optdef *d, pdc_optresult *r,
                      int i, const char *text) {
    pdc_core *pdc = st.pdc;
    char **nums = nullptr;
    // The value holds coordinates x y x y; the sign of the count matters only for braces, which
    // this split does not treat, so it is dropped.
    const int n = pdc_split_stringlist(pdc, text, VALUE_SEPARATORS, 0, &nums);
    const int count = n < 0 ? -n : n;
    auto *pl = &static_cast<pdc_polyline *>(r->val)[i];
    int err = 0;
    // Later checks override earlier ones, so a box given "1 2 3" reports PDC_E_OPT_BOX rather than
    // the odd count; PDC_OPT_CLOSEPOLY needs at least 6 numbers, that is three points.
    if (count % 2 == 1)
        err = PDC_E_OPT_ODD;
    if ((d->flags & PDC_OPT_ISBOX) && count != 4)
        err = PDC_E_OPT_BOX;
    if ((d->flags & PDC_OPT_CLOSEPOLY) && count <= 4)
        err = PDC_E_OPT_POLYLINE;
    if (err) {
        pdc_release_stringlist(pdc, nums);
        return err == PDC_E_OPT_ODD ? fail(st, PDC_E_OPT_ODD, key, text) : fail(st, err, key, text);
    }
    const bool closed = (d->flags & PDC_OPT_CLOSEPOLY) != 0;
    pl->np = count / 2;
    // An empty value gives zero points and leaves p null.
    if (count == 0) {
        pdc_release_stringlist(pdc, nums);
        return true;
    }
    PDC_TRY(pdc) {
        // A closed polyline gets one extra point, which repeats the first.
        pl->p = static_cast<pdc_vector *>(pdc_alloc_zeroed(
            pdc, (pl->np + (closed ? 1 : 0)) * static_cast<long>(sizeof(pdc_vector)),
            "pdc_parse_optionlist"));
    }
    PDC_CATCH(pdc) {
        pdc_release_stringlist(pdc, nums);
        pdc_reraise(pdc);
        return false;
    }
    bool bad = false, toomany = false;
    for (int k = 0; k < count; ++k) {
        double v = 0;
        // A coordinate may be a keyword of the definition, stored as its code, or a number,
        // optionally a percentage whose bit is indexed by the coordinate's position k. "0 0 100
        // 50%" gives the points (0, 0) and (100, 0.5).
        const int code = d->keylist ? pdc_keyword_code(nums[k], d->keylist) : KEY_NOT_FOUND;
        if (code != KEY_NOT_FOUND) {
            v = code;
        } else {
            bool percent;
            if (!take_percent(d, r, k, nums[k], percent))
                toomany = true;
            if (!pdc_text_to_double(nums[k], &v)) {
                bad = true;
            } else if (percent) {
                if ((d->flags & PDC_OPT_PERCRANGE) && v < 0) {
                    pdc_release_stringlist(pdc, nums);
                    return fail(st, PDC_E_OPT_TOOSMALL_PCT, key, text);
                }
                if ((d->flags & PDC_OPT_PERCRANGE) && v > 100) {
                    pdc_release_stringlist(pdc, nums);
                    return fail(st, PDC_E_OPT_TOOBIG_PCT, key, text);
                }
                v *= 0.01;
            }
        }
        if (k % 2 == 0)
            pl->p[k / 2].x = v;
        else
            pl->p[k / 2].y = v;
    }
    pdc_release_stringlist(pdc, nums);
    // Too many percentages are reported before bad numbers.
    if (toomany)
        return fail(st, PDC_E_OPT_PERCENTAGES, key);
    if (bad)
        return fail(st, PDC_E_OPT_NUMBER, key, text);
    if (closed)
        pl->p[pl->np] = pl->p[0];
    return true;
}

// Reads the value text of a Unicode character option; -1 when unreadable.
int read_unichar(const pdc_optdef *d, const char *text) {
    // Order of readings: a one-byte text is that byte's value, so "7" gives 0x37 rather than 7;
    // then keywords, then numbers, then character names.
    if (text[0] && !text[1])
        return static_cast<unsigned char>(text[0]);
    if (d->keylist) {
        const int code = pdc_keyword_code(text, d->keylist);
        if (code != KEY_NOT_FOUND)
            return code;
    }
    int v;
    // After "U+" the digits are read as plain hex, so "U+20AC" gives 0x20AC; without "U+" the
    // integer syntax applies, and "65", "x41" and "<41>" all give 65.
    const bool uplus = (text[0] == 'U' || text[0] == 'u') && text[1] == '+';
    if ((uplus &&
         pdc_text_to_int(text + 2, PDC_INT_UNSIGNED | PDC_INT_HEXADEC | PDC_INT_DEC, &v)) ||
        (!uplus && pdc_text_to_int(text, PDC_INT_UNSIGNED, &v))) {
        const unsigned u = static_cast<unsigned>(v);
        // Only code points up to 0x10FFFF outside the surrogate range D800..DFFF are accepted.
        if (u < 0x110000 && (u < 0xD800 || u > 0xDFFF))
            return static_cast<int>(u);
        return -1;
    }
    // A "U+" text that failed is not tried as a character name.
    if (uplus)
        return -1;
    return pdc_charname_to_unicode(text);
}

bool convert_value(parse_state &st, const char *key, const pdc_optdef *d, pdc_optresult *r, int i,
                   char *text, double upper, bool implied, int implied_value) {
    pdc_core *pdc = st.pdc;
    const int type = d->type;
    switch (type) {
    case pdc_booleanlist: {
        int *slot = static_cast<int *>(r->val);
        // An implied value comes from a bare key (1) or a "no" prefix (0) and has no text.
        if (implied)
            slot[i] = implied_value;
        else if (pdc_ascii_strcasecmp(text, "true") == 0)
            slot[i] = 1;
        else if (pdc_ascii_strcasecmp(text, "false") == 0)
            slot[i] = 0;
        else
            return fail(st, PDC_E_OPT_BOOLEAN, key, text);
        return true;
    }
    case pdc_stringlist: {
        // With PDC_OPT_NOSPACES the value must not split into more than one word.
        if (d->flags & PDC_OPT_NOSPACES) {
            char **w = nullptr;
            const int n = pdc_split_stringlist(pdc, text, VALUE_SEPARATORS, 0, &w);
            pdc_release_stringlist(pdc, w);
            if (n > 1)
                return fail(st, PDC_E_OPT_STRING_SPACE, key, text);
        }
        const size_t len = std::strlen(text);
        // For strings, minval and maxval bound the length in bytes.
        if (static_cast<double>(len) < d->minval)
            return fail(st, PDC_E_OPT_STRING_SHORT, key, text,
                        pdc_fmt_arg(pdc, "%d", static_cast<int>(d->minval)));
        if (static_cast<double>(len) > d->maxval)
            return fail(st, PDC_E_OPT_STRING_LONG, key, text,
                        pdc_fmt_arg(pdc, "%d", static_cast<int>(d->maxval)));
        char **slot = static_cast<char **>(r->val);
        // The text is taken as UTF-8 already when the list or this value began with a BOM.
        if (d->flags & PDC_OPT_CONVUTF8) {
            const int flags = PDC_CONV_WITHBOM | PDC_CONV_TRY7BYTES |
                              ((st.listutf8 || (r->flags & PDC_OPT_ISUTF8)) ? PDC_CONV_ISUTF8 : 0);
            char *u = pdc_name_to_utf8(pdc, text, static_cast<int>(len), PDC_ENC_DEFAULT, 0, flags,
                                       false);
            if (!u)
                return false; // message set by the conversion
            slot[i] = u;
        } else {
            // Each stored string belongs to the result until the caller takes it.
            slot[i] = copy_text(pdc, text);
        }
        return true;
    }
    case pdc_keywordlist: {
        const int code = (d->flags & PDC_OPT_CASESENS) ? pdc_keyword_code_exact(text, d->keylist)
                                                       : pdc_keyword_code(text, d->keylist);
        if (code == KEY_NOT_FOUND)
            return fail(st, PDC_E_OPT_KEYWORD, key, text);
        static_cast<int *>(r->val)[i] = code;
        return true;
    }
    case pdc_polylinelist:
        return convert_polyline(st, key, d, r, i, text);
    default:
        break;
    }

    double value = 0;
    bool percent = false;
    if (type == pdc_unicharlist) {
        const int u = read_unichar(d, text);
        if (u < 0)
            return fail(st, PDC_E_OPT_UNICODE, key, text);
        value = u;
    } else {
        // Number types other than string handles first try the key list, for every value or, with
        // PDC_OPT_KEYLIST1, for the first only; a keyword stores its code without percent or range
        // checks.
        if (type != pdc_stringhandle && d->keylist && (!(d->flags & PDC_OPT_KEYLIST1) || i == 0)) {
            const int code = (d->flags & PDC_OPT_CASESENS)
                                 ? pdc_keyword_code_exact(text, d->keylist)
                                 : pdc_keyword_code(text, d->keylist);
            if (code != KEY_NOT_FOUND) {
                if (type == pdc_floatlist)
                    static_cast<float *>(r->val)[i] = static_cast<float>(code);
                else if (type == pdc_doublelist || type == pdc_scalarlist)
                    static_cast<double *>(r->val)[i] = code;
                else
                    static_cast<int *>(r->val)[i] = code;
                return true;
            }
            // With PDC_OPT_INTLIST a word missing from the key list fails at once, before any
            // number is read.
            if (d->flags & PDC_OPT_INTLIST)
                return fail(st, PDC_E_OPT_INTEGER, key, text);
        }
        if (type != pdc_stringhandle) {
            if (!take_percent(d, r, i, text, percent)) {
                // the value is still read, so that a bad number is reported first
                double dummy;
                if (!pdc_text_to_double(text, &dummy))
                    return fail(st, PDC_E_OPT_NUMBER, key, text);
                return fail(st, PDC_E_OPT_PERCENTAGES, key);
            }
        }
        if (type == pdc_floatlist || type == pdc_doublelist || type == pdc_scalarlist) {
            if (!pdc_text_to_double(text, &value))
                return fail(st, PDC_E_OPT_NUMBER, key, text);
        } else {
            int iv;
            // Integers are read as unsigned when the minimum is not negative, so "-1" fails there;
            // values above INT_MAX keep their size through uint32_t.
            const bool isunsigned = d->minval >= 0;
            if (!pdc_text_to_int(text, isunsigned ? PDC_INT_UNSIGNED : 0, &iv))
                return fail(st, PDC_E_OPT_NUMBER, key, text);
            value = isunsigned ? static_cast<double>(static_cast<uint32_t>(iv))
                               : static_cast<double>(iv);
            // With pdc->hastobepos set, handles other than bookmark and string handles are lowered
            // by one before the range check, so 1 becomes 0.
            if (pdc_is_handle_type(type) && type != pdc_bookmarkhandle &&
                type != pdc_stringhandle && pdc->hastobepos)
                value -= 1;
        }
        // PDC_OPT_PERCRANGE limits a percentage to 0..100 before scaling; minval and the upper
        // limit then apply to the scaled value, so "50%" is checked as 0.5.
        if (percent) {
            if ((d->flags & PDC_OPT_PERCRANGE) && value < 0)
                return fail(st, PDC_E_OPT_TOOSMALL_PCT, key, text);
            if ((d->flags & PDC_OPT_PERCRANGE) && value > 100)
                return fail(st, PDC_E_OPT_TOOBIG_PCT, key, text);
            value *= 0.01;
        }
    }
    // For handles, upper is the client data's limit, and either bound reports the handle type
    // instead of a number.
    const bool handle = pdc_is_handle_type(type);
    if (value < d->minval) {
        if (handle)
            return fail(st, PDC_E_OPT_HANDLE, key, text, pdc_handle_type_name(type));
        return fail(st, PDC_E_OPT_TOOSMALL, key, text, pdc_fmt_arg(pdc, "%g", d->minval));
    }
    if (value > upper) {
        if (handle)
            return fail(st, PDC_E_OPT_HANDLE, key, text, pdc_handle_type_name(type));
        return fail(st, PDC_E_OPT_TOOBIG, key, text, pdc_fmt_arg(pdc, "%g", upper));
    }
    // PDC_OPT_NOZERO rejects magnitudes below 1e-6.
    if ((d->flags & PDC_OPT_NOZERO) && std::fabs(value) < 1e-6)
        return fail(st, PDC_E_OPT_VALUE, key, text);
    if (type == pdc_floatlist)
        static_cast<float *>(r->val)[i] = static_cast<float>(value);
    else if (type == pdc_doublelist || type == pdc_scalarlist)
        static_cast<double *>(r->val)[i] = value;
    else
        static_cast<int *>(r->val)[i] =
            static_cast<int>(static_cast<uint32_t>(static_cast<long long>(value)));
    return true;
}

// Each flag requires the client's compatibility level, counted in tenths, such as 15 for 1.5.
constexpr struct {
    unsigned flag;
    int version;
    const char *text;
} version_flags[] = {
    {PDC_OPT_PDC_1_3, 13, "1.3"}, {PDC_OPT_PDC_1_4, 14, "1.4"}, {PDC_OPT_PDC_1_5, 15, "1.5"},
    {PDC_OPT_PDC_1_6, 16, "1.6"}, {PDC_OPT_PDC_1_7, 17, "1.7"},
};

// Parses one option starting at token *k; advances *k past its value.
bool parse_option(parse_state &st, pdc_optresult *res, const pdc_optdef *defopt, int numdef,
                  int ntokens, int *k) {
    pdc_core *pdc = st.pdc;
    const char *key = st.tokens[*k];
    const bool last = *k + 1 >= ntokens;
    const bool next_is_bool = !last && is_bool_word(st.tokens[*k + 1]);
    int j;
    bool implied = false;
    int implied_value = 0;
    // Keys are matched case-insensitively by a linear scan, so the table need not be sorted yet.
    // For a boolean option "x", a following "true" or "false" is its value; otherwise "x" alone
    // means 1 and "nox" means 0, and neither takes the next token.
    for (j = 0; j < numdef; ++j) {
        const pdc_optdef *d = &defopt[j];
        if (pdc_ascii_strcasecmp(key, d->name) == 0) {
            if (d->type == pdc_booleanlist && !next_is_bool) {
                implied = true;
                implied_value = 1;
            }
            break;
        }
        if (d->type == pdc_booleanlist && !next_is_bool &&
            pdc_ascii_strncasecmp(key, "no", 2) == 0 &&
            pdc_ascii_strcasecmp(key + 2, d->name) == 0) {
            implied = true;
            implied_value = 0;
            break;
        }
    }
    pdc_logg_cond(pdc, TRC_DETAIL, trc_optlist, "\t\t\toption \"%s\" specified: ", key);
    if (j == numdef)
        return fail(st, PDC_E_OPT_UNKNOWN, key);
    const pdc_optdef *d = &defopt[j];
    pdc_optresult *r = &res[j];

    // A compatibility of 0 skips the version checks; the flags are tried from 1.3 up, and the
    // first level above the client's fails.
    if (st.cd && st.cd->compatibility) {
        for (const auto &vf : version_flags) {
            if (!(d->flags & vf.flag))
                continue;
            pdc_logg_cond(pdc, TRC_DETAIL, trc_optlist, "(compatibility >= %s) ", vf.text);
            if (st.cd->compatibility < vf.version) {
                pdc_logg_cond(pdc, TRC_DETAIL, trc_optlist, "\n");
                return fail(st, PDC_E_OPT_VERSION, key,
                            pdc_fmt_arg(pdc, "%d.%d", st.cd->compatibility / 10,
                                        st.cd->compatibility % 10));
            }
        }
    }
    if (d->flags & PDC_OPT_UNSUPP) {
        pdc_logg_cond(pdc, TRC_DETAIL, trc_optlist, "(unsupported)\n");
        return fail(st, PDC_E_OPT_UNSUPPORTED, d->name);
    }

    char *valtext = nullptr;
    int nvalues;
    unsigned utf8flag = 0;
    if (implied) {
        nvalues = 1;
    } else {
        // A key that is the last token has no value.
        if (last)
            return fail(st, PDC_E_OPT_NOVALUE, key);
        *k += 1;
        valtext = st.tokens[*k];
        // A BOM at the start of a string value marks this option's values as UTF-8.
        if (d->type == pdc_stringlist && is_utf8_bom(valtext))
            utf8flag = PDC_OPT_ISUTF8;
        // A string option with a single value takes its whole token, spaces included, without
        // splitting.
        if (d->type == pdc_stringlist && d->maxnum == 1) {
            nvalues = 1;
        } else {
            // Other values are split again with braces, so the token "1 2 3" (written "{1 2 3}" in
            // the list) gives three values; the sign of an unbalanced count is dropped.
            const int n = pdc_split_stringlist(pdc, valtext,
                                               (d->flags & PDC_OPT_SPLITEQUAL) ? VALUE_SEPARATORS_EQ
                                                                               : VALUE_SEPARATORS,
                                               PDC_SPLIT_ISOPTLIST, &st.values);
            nvalues = n < 0 ? -n : n;
        }
    }
    if (nvalues < d->minnum)
        return fail(st, PDC_E_OPT_TOOFEW, key, pdc_fmt_arg(pdc, "%d", d->minnum));
    if (nvalues > d->maxnum)
        return fail(st, PDC_E_OPT_TOOMANY, key, pdc_fmt_arg(pdc, "%d", d->maxnum));
    if ((d->flags & PDC_OPT_EVENNUM) && nvalues % 2 == 1)
        return fail(st, PDC_E_OPT_ODD, key);
    if ((d->flags & PDC_OPT_ODDNUM) && nvalues % 2 == 0)
        return fail(st, PDC_E_OPT_EVEN, key);

    // A repeated option replaces the earlier one: its values are freed, and its flags and percent
    // mask start over.
    if (r->num || r->val || r->origval)
        release_element(pdc, r);
    r->flags = utf8flag;
    r->pcmask = 0;
    if (valtext && (d->flags & PDC_OPT_SAVEORIG))
        r->origval = copy_text(pdc, valtext);

    if (nvalues > 0) {
        const double upper = pdc_is_handle_type(d->type)
                                 ? static_cast<double>(handle_limit(st.cd, d->type))
                                 : d->maxval;
        // The array is zeroed, so a failed conversion leaves null pointers that release_element
        // skips.
        r->val = pdc_alloc_zeroed(pdc, nvalues * static_cast<long>(pdc_option_slot_size(d->type)),
                                  "pdc_parse_optionlist");
        r->num = nvalues;
        r->currind = j;
        pdc_logg_cond(pdc, TRC_DETAIL, trc_optlist, "{");
        for (int i = 0; i < nvalues; ++i) {
            char *text = implied ? nullptr : (st.values ? st.values[i] : valtext);
            pdc_logg_cond(pdc, TRC_DETAIL, trc_optlist, "%s{%T}", i ? " " : "",
                          pdc_logg_is_secret(d->name) ? SECRET_MASK : (text ? text : ""), 0);
            // A failed value ends the parse; st.values is left for pdc_parse_optionlist to free.
            if (!convert_value(st, key, d, r, i, text, upper, implied, implied_value))
                return false;
        }
        pdc_logg_cond(pdc, TRC_DETAIL, trc_optlist, "}\n");
        // PDC_OPT_BUILDOR folds all int values into the first by OR and keeps a count of 1, so
        // codes 1 and 2 give 3.
        if ((d->flags & PDC_OPT_BUILDOR) && nvalues > 1) {
            int *slot = static_cast<int *>(r->val);
            for (int i = 1; i < nvalues; ++i)
                slot[0] |= slot[i];
            r->num = 1;
        }
    }
    pdc_release_stringlist(pdc, st.values);
    st.values = nullptr;
    return true;
}

void trace_result(pdc_core *pdc, const pdc_optresult *res) {
    for (int i = 0; i < res[0].numdef; ++i) {
        const pdc_optresult *r = &res[i];
        const pdc_optdef *d = r->defopt;
        if (r->num == 0) {
            pdc_logg_cond(pdc, TRC_DETAIL, trc_optlist, "\t\t\toption \"%s\" not specified\n",
                          d->name);
            continue;
        }
        pdc_logg_cond(pdc, 1, trc_optlist, "\tOption \"%s\": %d value%s found\n", d->name, r->num,
                      r->num == 1 ? "" : "s");
        for (int v = 0; v < r->num; ++v) {
            switch (d->type) {
            case pdc_stringlist: {
                const char *s = static_cast<char **>(r->val)[v];
                // secrets never reach the trace in the clear
                if (pdc_logg_is_secret(d->name))
                    s = SECRET_MASK;
                pdc_logg_cond(pdc, 1, trc_optlist, "\tValue %d: \"%T\"\n", v + 1, s, 0);
                break;
            }
            case pdc_floatlist:
                pdc_logg_cond(pdc, 1, trc_optlist, "\tValue %d: %f\n", v + 1,
                              static_cast<double>(static_cast<float *>(r->val)[v]));
                break;
            case pdc_doublelist:
            case pdc_scalarlist:
                pdc_logg_cond(pdc, 1, trc_optlist, "\tValue %d: %f\n", v + 1,
                              static_cast<double *>(r->val)[v]);
                break;
            case pdc_polylinelist: {
                const pdc_polyline *pl = &static_cast<pdc_polyline *>(r->val)[v];
                pdc_logg_cond(pdc, 1, trc_optlist, "\t\t#%d: ", v + 1);
                for (int p = 0; p < pl->np; ++p)
                    pdc_logg_cond(pdc, 1, trc_optlist, "%f,%f  ", pl->p[p].x, pl->p[p].y);
                pdc_logg_cond(pdc, 1, trc_optlist, "\n");
                break;
            }
            default:
                pdc_logg_cond(pdc, 1, trc_optlist, "\tValue %d: %d\n", v + 1,
                              static_cast<int *>(r->val)[v]);
                break;
            }
        }
    }
}

bool check_dependencies(parse_state &st, pdc_optresult *res, int numdef, bool verbose) {
    pdc_core *pdc = st.pdc;
    for (int i = 0; i < numdef; ++i) {
        pdc_optresult *r = &res[i];
        const unsigned f = r->defopt->flags;
        // The rules refer to neighbours in table order: IGNOREIF1 looks one definition back and
        // IGNOREIF2 two.
        const int nbefore = (f & PDC_OPT_IGNOREIF2) ? 2 : (f & PDC_OPT_IGNOREIF1) ? 1 : 0;
        const bool given = r->num > 0;
        for (int b = 1; given && b <= nbefore && i - b >= 0; ++b) {
            // A given option is dropped when a neighbour before it was also given, with a
            // PDC_E_OPT_DOMINATED warning when verbose.
            if (res[i - b].num) {
                release_element(pdc, r);
                if (verbose)
                    pdc_emit_warning(pdc, PDC_E_OPT_DOMINATED, r->defopt->name,
                                     res[i - b].defopt->name);
            }
        }
        // A dropped option counts as absent here, so it can still fail as missing.
        if (r->num)
            continue;
        // REQUIRIF1 requires the option when the definition before it was given, REQUIRIF2 when
        // either of the two before was, and PDC_OPT_REQUIRED always requires it.
        const bool req1 = (f & PDC_OPT_REQUIRIF1) && i >= 1 && res[i - 1].num;
        const bool req2 =
            (f & PDC_OPT_REQUIRIF2) && ((i >= 1 && res[i - 1].num) || (i >= 2 && res[i - 2].num));
        if ((f & PDC_OPT_REQUIRED) || req1 || req2)
            return fail(st, PDC_E_OPT_MISSING, r->defopt->name);
    }
    return true;
}

// Traces the list; values of secret options (passwords) are masked.
void trace_optlist(pdc_core *pdc, const char *text) {
    char **tokens = nullptr;
    // The list is split the same way the parser splits it, so the value after a secret key can be
    // found.
    const int n = pdc_split_stringlist(pdc, text, OPTLIST_SEPARATORS, PDC_SPLIT_ISOPTLIST, &tokens);
    bool secret = false;
    for (int i = 0; i < n; ++i)
        secret = secret || pdc_logg_is_secret(tokens[i]);
    if (!secret) {
        pdc_release_stringlist(pdc, tokens);
        pdc_logg_cond(pdc, 1, trc_optlist, "\n\tOption list: \"%T\"\n", text, 0);
        return;
    }
    pdc_logg_cond(pdc, 1, trc_optlist, "\n\tOption list: \"");
    for (int i = 0; i < n; ++i) {
        // Each token after a secret key is shown as the mask, and tokens are written in braces
        // because the split removed the outer ones.
        const bool mask = i > 0 && pdc_logg_is_secret(tokens[i - 1]);
        pdc_logg_cond(pdc, 1, trc_optlist, "%s{%T}", i ? " " : "", mask ? SECRET_MASK : tokens[i],
                      0);
    }
    pdc_logg_cond(pdc, 1, trc_optlist, "\"\n");
    pdc_release_stringlist(pdc, tokens);
}

} // namespace

static bool optresult_name_less(const pdc_optresult &a, const pdc_optresult &b) {
    return std::strcmp(a.defopt->name, b.defopt->name) < 0;
}

pdc_optresult *pdc_parse_optionlist(pdc_core *pdc, const char *optlist, const pdc_optdef *defopt,
                                    const pdc_clientdata *clientdata, bool verbose) {
    // A null list parses as an empty one.
    const char *text = optlist ? optlist : "";
    if (pdc_logg_is_enabled(pdc, 1, trc_optlist))
        trace_optlist(pdc, text);

    // A BOM at the start marks every string value of the list as UTF-8.
    parse_state st{pdc, clientdata, is_utf8_bom(text)};
    pdc_optresult *res = nullptr;
    bool ok = true;
    PDC_TRY(pdc) {
        const int ntok =
            pdc_split_stringlist(pdc, text, OPTLIST_SEPARATORS, PDC_SPLIT_ISOPTLIST, &st.tokens);
        int numdef = 0;
        bool sorted = true, dependencies = false;
        // The scan also notes whether the names are in strcmp order and whether any dependency
        // flag is used.
        for (; defopt[numdef].name; ++numdef) {
            if (numdef > 0 && std::strcmp(defopt[numdef - 1].name, defopt[numdef].name) > 0)
                sorted = false;
            if (defopt[numdef].flags & (PDC_OPT_REQUIRED | PDC_OPT_IGNOREIF1 | PDC_OPT_IGNOREIF2 |
                                        PDC_OPT_REQUIRIF1 | PDC_OPT_REQUIRIF2))
                dependencies = true;
        }
        // Unbalanced braces fail before any option is read.
        if (ntok < 0) {
            ok = fail(st, PDC_E_OPT_BRACES, text);
        } else {
            // at least one element carries the list flags, even for an empty table
            res = static_cast<pdc_optresult *>(pdc_alloc_temp_zeroed(
                pdc, (numdef > 0 ? numdef : 1) * static_cast<long>(sizeof(pdc_optresult)),
                "pdc_parse_optionlist", pdc, optresult_destructor));
            // numdef is copied into every element; element 0's copy is the one that the lookup,
            // the trace and the destructor read.
            for (int i = 0; i < numdef; ++i) {
                res[i].numdef = numdef;
                res[i].defopt = &defopt[i];
                res[i].currind = i;
            }
            // parse_option moves k onto the value token, and the loop step then moves it onto the
            // next key.
            for (int k = 0; ok && k < ntok; ++k)
                ok = parse_option(st, res, defopt, numdef, ntok, &k);
            pdc_release_stringlist(pdc, st.values);
            st.values = nullptr;
            pdc_release_stringlist(pdc, st.tokens);
            st.tokens = nullptr;
            // Dependencies are checked before sorting because their rules use table positions.
            if (ok && dependencies)
                ok = check_dependencies(st, res, numdef, verbose);
            if (ok) {
                // The sort lets pdc_lookup_option search by name; the fields of element 0 are set
                // afterwards because the sort moves elements.
                if (!sorted)
                    std::sort(res, res + numdef, optresult_name_less);
                res[0].isutf8 = st.listutf8;
                // lastind stays -1 until the first lookup, so pdc_take_last_option returns nullptr
                // before it.
                res[0].lastind = -1;
                if (pdc_logg_is_enabled(pdc, 1, trc_optlist))
                    trace_result(pdc, res);
            }
        }
    }
    // Exceptions from allocation or conversion free the token lists and are passed on.
    PDC_CATCH(pdc) {
        pdc_release_stringlist(pdc, st.values);
        pdc_release_stringlist(pdc, st.tokens);
        pdc_reraise(pdc);
        return nullptr;
    }
    if (!ok) {
        pdc_release_stringlist(pdc, st.values);
        pdc_release_stringlist(pdc, st.tokens);
        // When verbose, the message set by fail is raised; otherwise nullptr is returned and the
        // message stays for the caller.
        if (verbose)
            pdc_reraise(pdc);
        return nullptr;
    }
    return res;
}

// ---------------------------------------------------------------------------
// variables

char *pdc_substitue_variables(pdc_core *pdc, const char *text, const char *const *names,
                              const char *const *values, int count, int *errpos, int *errlen) {
    *errpos = -1;
    *errlen = 0;
    size_t len = std::strlen(text);
    char *buf =
        static_cast<char *>(pdc_alloc(pdc, static_cast<long>(len) + 1, "pdc_substitue_variables"));
    std::memcpy(buf, text, len + 1);
    int substitutions = 0;
    for (size_t i = 0; i < len;) {
        // A "&" right after a backslash is left as it stands.
        if (buf[i] != '&' || (i > 0 && buf[i - 1] == '\\')) {
            ++i;
            continue;
        }
        size_t e = i + 1;
        // The name runs to the next "&", brace or option list separator, so in "&x}" the name is
        // "x".
        while (e < len && buf[e] != '&' && buf[e] != '{' && buf[e] != '}' &&
               !std::strchr(OPTLIST_SEPARATORS, buf[e]))
            ++e;
        const size_t nlen = e - i - 1;
        int found = -1;
        for (int v = 0; v < count && found < 0; ++v)
            if (std::strlen(names[v]) == nlen && std::memcmp(names[v], buf + i + 1, nlen) == 0)
                found = v;
        // An unknown name reports its position and its length with the "&"; passing
        // PDC_MAX_SUBSTITUTIONS reports errlen -1. The limit also stops a value that names itself,
        // since scanning resumes inside each inserted value.
        if (found < 0 || ++substitutions > PDC_MAX_SUBSTITUTIONS) {
            *errpos = static_cast<int>(i);
            *errlen = found < 0 ? static_cast<int>(e - i) : -1;
            pdc_release(pdc, buf);
            return nullptr;
        }
        const size_t vlen = std::strlen(values[found]);
        const size_t newlen = len - (e - i) + vlen;
        // The buffer is resized only when the text grows; with a shorter value the rest moves left
        // in place.
        if (newlen > len)
            buf = static_cast<char *>(
                pdc_resize(pdc, buf, static_cast<long>(newlen) + 1, "pdc_substitue_variables"));
        // The tail moves first, terminator included, then the value fills the gap: "a &x b" with x
        // = "1" becomes "a 1 b".
        std::memmove(buf + i + vlen, buf + e, len - e + 1);
        std::memcpy(buf + i, values[found], vlen);
        len = newlen;
        // scanning goes on at the start of the inserted value
    }
    return buf;
}
