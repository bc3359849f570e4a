/*
 * Checks a language tag against a fixed list of lowercase two-letter codes and a few region codes,
 * ignoring case, and warns through the core when the tag is not accepted. Tags starting with i or
 * x pass without any look at the rest, and longer tags get a second try with only the part before
 * the first dash.
 */
#include "pc_lang.h"

#include "pc_string.h"

#include <cstring>

namespace {

// Whole codes only: a part of a code ("e", "n-u") is not a code.
constexpr const char *lang_codes[] = {
    "ab",    "aa",    "af", "sq", "am", "ar", "hy", "as", "ay", "az", "ba",    "eu",    "bn",
    "dz",    "bh",    "bi", "br", "bg", "my", "be", "km", "ca", "zh", "co",    "hr",    "cs",
    "da",    "nl",    "en", "eo", "et", "fo", "fa", "fj", "fi", "fr", "fy",    "gl",    "gd",
    "gv",    "ka",    "de", "el", "kl", "gn", "gu", "ha", "he", "hi", "hu",    "is",    "id",
    "ia",    "ie",    "iu", "ik", "ga", "it", "ja", "jv", "kn", "ks", "kk",    "rw",    "ky",
    "rn",    "ko",    "ku", "lo", "la", "lv", "li", "ln", "lt", "mk", "mg",    "ms",    "ml",
    "mt",    "mi",    "mr", "mo", "mn", "na", "ne", "no", "oc", "or", "om",    "ps",    "pl",
    "pt",    "pa",    "qu", "rm", "ro", "ru", "sm", "sg", "sa", "sr", "sh",    "st",    "tn",
    "sn",    "sd",    "si", "ss", "sk", "sl", "so", "es", "su", "sw", "sv",    "tl",    "tg",
    "ta",    "tt",    "te", "th", "bo", "ti", "to", "ts", "tr", "tk", "tw",    "ug",    "uk",
    "ur",    "uz",    "vi", "vo", "cy", "wo", "xh", "yi", "yo", "zu", "pt-br", "en-gb", "en-us",
    "de-de", "de-ch",
};

constexpr size_t MAX_LANG = 16;

// Compares exactly against every entry in turn, so the argument must already be lowercase.
bool known(const char *lower) {
    for (const char *c : lang_codes)
        if (std::strcmp(lower, c) == 0)
            return true;
    return false;
}

} // namespace

bool pdc_check_lang(pdc_core *pdc, const char *code) {
    // A null or empty tag returns false without a warning.
    if (!code || !*code)
        return false;
    // Any tag whose first letter is i or x, in either case, passes whatever follows, e.g. "X-abc"
    // or "ixx".
    if (code[0] == 'i' || code[0] == 'x' || code[0] == 'I' || code[0] == 'X')
        return true;
    // Tags of 16 or more characters are never compared and always draw the warning.
    char lower[MAX_LANG];
    const size_t len = std::strlen(code);
    bool found = false;
    if (len < MAX_LANG) {
        // The bound i <= len also copies the terminator, so lower is a complete lowercase string.
        for (size_t i = 0; i <= len; ++i)
            lower[i] = static_cast<char>(pdc_ascii_tolower(static_cast<unsigned char>(code[i])));
        found = known(lower);
        // This runs only after the full match fails and only for tags longer than two characters:
        // "EN-AU" is lowered to "en-au", misses, is cut at the dash to "en" and passes.
        if (!found && len > 2) {
            if (char *dash = std::strchr(lower, '-')) {
                *dash = 0;
                found = known(lower);
            }
        }
    }
    // The warning shows the tag as given, cut to PDC_ERR_MAXSTRLEN characters.
    if (!found)
        pdc_emit_warning(pdc, PDC_E_PAR_LANGCODE,
                         pdc_fmt_arg(pdc, "%.*s", PDC_ERR_MAXSTRLEN, code));
    return found;
}
