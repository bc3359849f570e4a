// Option lists: the parser over a table with every value type and flag, its
// tokenizer, number readers and variables, and the tables of the API calls
// the tool makes.
#include "fz_common.h"
#include "fz_targets.h"

#include "pc_optparse.h"
#include "veldan.h"

#include <cstring>
#include <string>

namespace {

// Keyword tables end with a null name. case_keys holds two names that differ only by case, for the
// case-sensitive option. The flag_keys values are distinct bits, so any combination gives a unique
// sum; print and copy give 20.
constexpr pdc_keyconn fit_keys[] = {{"meet", 1}, {"slice", 2}, {"entire", 3}, {nullptr, 0}};
constexpr pdc_keyconn flag_keys[] = {{"print", 4}, {"copy", 16}, {"modify", 8}, {nullptr, 0}};
constexpr pdc_keyconn size_keys[] = {{"auto", -1}, {"none", 0}, {nullptr, 0}};
constexpr pdc_keyconn case_keys[] = {{"Upper", 1}, {"upper", 2}, {nullptr, 0}};

// Short alias that keeps the table rows narrow.
constexpr unsigned N = PDC_OPT_NONE;
// One row per value type and per option flag. Each row gives the name, the type, the flags, the
// least and most value counts and two bounds; the terminator ends the table.
constexpr pdc_optdef every_kind[] = {
    {"boxsize", pdc_scalarlist, N, 2, 2, 0, PDC_FLOAT_MAX, nullptr},
    {"position", pdc_scalarlist, PDC_OPT_PERCENT, 1, 2, PDC_FLOAT_MIN, PDC_FLOAT_MAX, nullptr},
    {"fitmethod", pdc_keywordlist, N, 1, 1, 0, 0, fit_keys},
    {"flags", pdc_keywordlist, PDC_OPT_BUILDOR, 1, 4, 0, 0, flag_keys},
    {"casekey", pdc_keywordlist, PDC_OPT_CASESENS, 1, 1, 0, 0, case_keys},
    {"adjust", pdc_booleanlist, N, 1, 4, 0, 0, nullptr},
    {"name", pdc_stringlist, N, 1, 1, 0, 1024, nullptr},
    {"words", pdc_stringlist, PDC_OPT_NOSPACES, 1, 4, 1, 8, nullptr},
    {"pairs", pdc_stringlist, PDC_OPT_SPLITEQUAL | PDC_OPT_SAVEORIG, 1, 8, 0, 100, nullptr},
    {"title", pdc_stringlist, PDC_OPT_CONVUTF8, 1, 1, 0, 1000, nullptr},
    {"width", pdc_integerlist, N, 1, 1, 0, 1000, size_keys},
    {"levels", pdc_integerlist, PDC_OPT_ODDNUM | PDC_OPT_KEYLIST1, 1, 5, -100, 100, size_keys},
    {"count", pdc_integerlist, PDC_OPT_INTLIST, 1, 2, 0, 10, size_keys},
    {"scale", pdc_doublelist, PDC_OPT_PERCENT | PDC_OPT_PERCRANGE | PDC_OPT_NOZERO, 1, 2, -1000,
     1000, nullptr},
    {"ratio", pdc_floatlist, PDC_OPT_PERCENT, 1, 40, -1000, 1000, nullptr},
    {"dash", pdc_doublelist, PDC_OPT_EVENNUM, 0, 8, 0, 100, nullptr},
    {"char", pdc_unicharlist, N, 1, 3, 0, 0x10FFFF, nullptr},
    {"poly", pdc_polylinelist, PDC_OPT_PERCENT, 1, 2, 0, 0, nullptr},
    {"box", pdc_polylinelist, PDC_OPT_ISBOX, 1, 1, 0, 0, nullptr},
    {"polygon", pdc_polylinelist, PDC_OPT_CLOSEPOLY, 1, 1, 0, 0, nullptr},
    {"image", pdc_imagehandle, N, 1, 2, 0, 0, nullptr},
    {"iccprofile", pdc_iccprofilehandle, N, 1, 1, 0, 0, nullptr},
    {"string", pdc_stringhandle, N, 1, 1, 0, 0, nullptr},
    {"newfeature", pdc_booleanlist, PDC_OPT_PDC_1_6, 1, 1, 0, 0, nullptr},
    {"legacy", pdc_booleanlist, PDC_OPT_UNSUPP, 1, 1, 0, 0, nullptr},
    {"ignored", pdc_booleanlist, PDC_OPT_IGNOREIF1, 1, 1, 0, 0, nullptr},
    {"needed", pdc_integerlist, PDC_OPT_REQUIRIF2, 1, 1, 0, 9, nullptr},
    PDC_OPT_TERMINATE};
// The table's consistency is checked at compile time, so a malformed row stops the build instead
// of showing up while fuzzing.
static_assert(pdc_optdef_table_ok(every_kind));

void parse_every_kind(const std::string &text) {
    pdc_core *pdc = fz_core_new();
    // The client data gives the parser PDF version 15 and the handle limits it consults for the
    // handle options.
    pdc_clientdata cd{};
    cd.compatibility = 15;
    cd.maximage = 3;
    cd.maxiccprofile = 1;
    cd.maxstring = 0;
    PDC_TRY(pdc) {
        pdc_optresult *res = pdc_parse_optionlist(pdc, text.c_str(), every_kind, &cd, true);
        FZ_EXPECT(res);
        // Stops at the terminator row, whose name is null.
        for (const pdc_optdef &d : every_kind) {
            if (!d.name)
                break;
            void *values = nullptr;
            const int n = pdc_lookup_option(d.name, res, nullptr, &values);
            // An option that is present must carry between its row's least and most counts; a
            // boxsize value, for example, needs exactly 2.
            FZ_EXPECT(n == 0 || (n >= d.minnum && n <= d.maxnum));
            if (n == 0)
                continue;
            FZ_EXPECT(values);
            if (d.flags & PDC_OPT_SAVEORIG)
                pdc_release(pdc, pdc_take_last_option(res, PDC_OPT_SAVEORIG_TAKEN));
            // A string list comes back as an array whose strings are released one by one before
            // the array itself. Polyline values are not taken here and are left to
            // pdc_discard_optionlist.
            if (d.type == pdc_stringlist) {
                auto **all = static_cast<char **>(pdc_take_last_option(res, 0));
                for (int i = 0; i < n; ++i)
                    pdc_release(pdc, all[i]);
                pdc_release(pdc, all);
            } else if (d.type != pdc_polylinelist) {
                pdc_release(pdc, pdc_take_last_option(res, 0));
            }
        }
        pdc_discard_optionlist(pdc, res);
    }
    PDC_CATCH(pdc) {}

    PDC_TRY(pdc) {
        char **list = nullptr;
        // Splits on the six whitespace characters the way an option list is split; a count of zero
        // must come with a null list.
        const int n =
            pdc_split_stringlist(pdc, text.c_str(), " \f\n\r\t\v", PDC_SPLIT_ISOPTLIST, &list);
        FZ_EXPECT((n == 0) == (list == nullptr));
        pdc_release_stringlist(pdc, list);
        double d = 0;
        // The number readers' results are not checked; only their handling of arbitrary text is
        // exercised.
        pdc_text_to_double(text.c_str(), &d);
        int i = 0;
        pdc_text_to_int(text.c_str(), 0, &i);
        pdc_text_to_int(text.c_str(), PDC_INT_UNSIGNED | PDC_INT_HEXADEC, &i);
        // The value of self names itself and the value of long refers to a eight times, so input
        // using them exercises recursive and growing substitution. Either a result or a nonzero
        // error length must come back.
        const char *const names[] = {"a", "self", "long"};
        const char *const values[] = {"{1 2}", "&self", "&a&a&a&a&a&a&a&a"};
        int errpos = 0, errlen = 0;
        char *substituted =
            pdc_substitue_variables(pdc, text.c_str(), names, values, 3, &errpos, &errlen);
        FZ_EXPECT(substituted || errlen != 0);
        pdc_release(pdc, substituted);
    }
    PDC_CATCH(pdc) {}
    pdc_sweep_temp(pdc);
    pdc_dispose_core(pdc);
}

// The option lists of a document's calls, each on a context of its own so
// that a refused list in one does not hide the others.
void api_lists(int which, const std::string &text) {
    PDF *p = PDF_new();
    FZ_EXPECT(p);
    const char *o = text.c_str();
    PDF_TRY(p) {
        // 0 passes the list as document options, 1 uses the same list to begin and end a page, 2
        // passes it when closing the document, and any other value passes it as image load
        // options.
        switch (which) {
        case 0:
            PDF_begin_document(p, "", 0, o);
            break;
        case 1:
            PDF_begin_document(p, "", 0, "");
            PDF_begin_page_ext(p, 595, 842, o);
            PDF_end_page_ext(p, o);
            break;
        case 2:
            PDF_begin_document(p, "", 0, "");
            PDF_begin_page(p, 595, 842);
            PDF_end_page(p);
            PDF_end_document(p, o);
            break;
        default:
            PDF_begin_document(p, "", 0, "");
            // No virtual file is created under this name, so the load finds no data; only the list
            // changes between runs.
            PDF_load_image(p, "jpeg", "/fuzz/absent", 0, o);
            break;
        }
    }
    PDF_CATCH(p) {}
    PDF_delete(p);
}

} // namespace

int fz_optlist(const uint8_t *data, size_t size) {
    // An empty input has no selector byte; a one-byte input gives an empty list.
    if (size == 0)
        return 0;
    // the first byte chooses the table, the rest is the list (up to a zero)
    const std::string text(reinterpret_cast<const char *>(data) + 1,
                           strnlen(reinterpret_cast<const char *>(data) + 1, size - 1));
    // The first byte modulo 5 chooses what runs: 0 to 3 pick an API call and 4 the full table. A
    // first byte of 9 parses against every_kind, and 7 gives 2, the closing options. strnlen stops
    // at the first zero or after size - 1 bytes, so the text never reads past the input.
    if (data[0] % 5 == 4)
        parse_every_kind(text);
    else
        api_lists(data[0] % 5, text);
    return 0;
}
