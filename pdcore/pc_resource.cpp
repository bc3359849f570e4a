/*
 * Keeps name/value resources grouped under the fixed category names in categories. They are filled
 * both by calls and by a resource file. The list hangs off pdc->reslist and get_reslist creates it
 * on first use, marking the file as pending. pdc_add_resource, pdc_find_resource and
 * pdc_nth_resource read that file before working, while the search-path accessors do not.
 * Categories and entries stay in insertion order; category names match ASCII case-insensitively
 * and entry names exactly. All memory comes from the core's allocator, and pdc_delete_reslist
 * returns it.
 */
#include "pc_resource.h"

#include "pc_file.h"
#include "pc_logg.h"
#include "pc_platform.h"
#include "pc_string.h"

#include <cstdio>
#include <cstring>

struct pdc_res {
    char *name;
    char *value; // may be empty, never null
    // Set when an entry is appended. Lookups walk the list through next only.
    pdc_res *prev;
    pdc_res *next;
};

struct pdc_category {
    char *category;
    pdc_res *kids;
    pdc_category *next;
};

struct pdc_reslist {
    pdc_category *resources;
    int filepending; // the resource file has not been read yet
    // Name set by pdc_set_resourcefile. When it is null, the environment variable or the default
    // name decides.
    char *filename;
};

namespace {

// Only these names are accepted. known_category returns the entry itself, so stored category names
// use this spelling whatever case the caller wrote.
constexpr const char *categories[] = {
    "FontOutline",          "FontAFM",    "FontPFM", "HostFont",  "Encoding", "ICCProfile",
    "StandardOutputIntent", "SearchPath", "CMap",    "GlyphList", "CodeList",
};

constexpr const char *SEARCHPATH = "SearchPath";
constexpr const char *OUTPUTINTENT = "StandardOutputIntent";
constexpr char UTF8_BOM[] = "\xEF\xBB\xBF";

bool is_space(int c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

const char *known_category(const char *name) {
    for (const char *c : categories)
        if (pdc_ascii_strcasecmp(c, name) == 0)
            return c;
    return nullptr;
}

char *copy_text(pdc_core *pdc, const char *s, size_t len, const char *caller) {
    // Copies len bytes and adds a terminator, so s need not be terminated at len.
    char *d = static_cast<char *>(pdc_alloc(pdc, static_cast<long>(len + 1), caller));
    std::memcpy(d, s, len);
    d[len] = 0;
    return d;
}

pdc_reslist *get_reslist(pdc_core *pdc) {
    if (!pdc->reslist) {
        auto *rl = static_cast<pdc_reslist *>(
            pdc_alloc_zeroed(pdc, sizeof(pdc_reslist), "pdc_new_reslist"));
        // A fresh list always starts with the file pending, so the first add or lookup reads it.
        rl->filepending = 1;
        pdc->reslist = rl;
    }
    return pdc->reslist;
}

pdc_category *find_category(pdc_core *pdc, const char *category) {
    for (pdc_category *c = get_reslist(pdc)->resources; c; c = c->next)
        if (pdc_ascii_strcasecmp(c->category, category) == 0)
            return c;
    return nullptr;
}

void free_kids(pdc_core *pdc, pdc_category *cat) {
    // The category itself stays in the list, now empty.
    pdc_res *r = cat->kids;
    cat->kids = nullptr;
    while (r) {
        pdc_res *next = r->next;
        pdc_release(pdc, r->name);
        pdc_release(pdc, r->value);
        pdc_release(pdc, r);
        r = next;
    }
}

// Trimmed piece [b, e) of a text.
void trim(const char *&b, const char *&e) {
    while (b < e && is_space(static_cast<unsigned char>(*b)))
        ++b;
    while (e > b && is_space(static_cast<unsigned char>(e[-1])))
        --e;
}

struct piece {
    const char *b;
    const char *e;
};

// Splits at "=" (runs of it count once, empty pieces are dropped); returns
// the number of pieces, at most 3 stored.
int split_at_equal(const char *text, piece *out) {
    int n = 0;
    const char *s = text;
    while (*s) {
        // Runs of '=' and leading or trailing '=' produce no pieces: "a==b" gives two, "=a" one
        // and "a=b=c" three.
        while (*s == '=')
            ++s;
        if (!*s)
            break;
        const char *b = s;
        while (*s && *s != '=')
            ++s;
        // Pieces past the third are counted but not stored, so parts never overflows.
        if (n < 3)
            out[n] = {b, s};
        ++n;
    }
    return n;
}

void read_resourcefile(pdc_core *pdc);

} // namespace

// ---------------------------------------------------------------------------

void pdc_read_resourcefile_if_pending(pdc_core *pdc) {
    if (get_reslist(pdc)->filepending)
        read_resourcefile(pdc);
}

int pdc_add_resource(pdc_core *pdc, const char *category, const char *resource, const char *value,
                     const char *encoding, int codepage) {
    // names are host bytes (UTF-8 on POSIX) and are kept as given
    (void)encoding;
    (void)codepage;
    // A null category or resource counts as empty, and an empty category is then unknown.
    if (!category)
        category = "";
    if (!resource)
        resource = "";
    if (pdc_logg_is_enabled(pdc, 1, trc_resource)) {
        if (value)
            pdc_logg(pdc, "\tAdd \"%s=%s\" to resource category \"%s\"\n", resource, value,
                     category);
        else
            pdc_logg(pdc, "\tAdd \"%s\" to resource category \"%s\"\n", resource, category);
    }
    const char *catname = known_category(category);
    // Unknown categories return KEY_NOT_FOUND without reading the resource file.
    if (!catname)
        return KEY_NOT_FOUND;
    // The file is read before adding, so its entries come first and a call with the same name then
    // replaces their value.
    pdc_read_resourcefile_if_pending(pdc);

    const bool searchpath = !std::strcmp(catname, SEARCHPATH);
    const bool separate = value != nullptr;
    const char *text = resource;
    if (!std::strncmp(text, UTF8_BOM, 3))
        text += 3;

    piece name{}, val{};
    bool hasval = false;
    // With a separate value, name and value are taken untrimmed and the name may contain '='.
    // Otherwise resource is "name=value" or a bare name, both trimmed: " Times = t.ttf " gives
    // "Times" and "t.ttf".
    if (separate) {
        name = {text, text + std::strlen(text)};
        const char *v = value;
        if (!std::strncmp(v, UTF8_BOM, 3))
            v += 3;
        val = {v, v + std::strlen(v)};
        hasval = val.b != val.e;
    } else {
        piece parts[3];
        const int n = split_at_equal(text, parts);
        if (n > 2)
            pdc_raise(pdc, PDC_E_RES_BADRES, resource, catname);
        if (n >= 1) {
            name = parts[0];
            trim(name.b, name.e);
        }
        if (n == 2) {
            val = parts[1];
            trim(val.b, val.e);
            hasval = true;
        }
        if (!searchpath && (n == 0 || name.b == name.e))
            pdc_raise(pdc, PDC_E_RES_BADRES, resource, catname);
    }

    // SearchPath entries are names without a value. An empty name clears the whole category
    // instead of adding an entry.
    if (searchpath) {
        if (hasval)
            pdc_raise(pdc, PDC_E_RES_BADRES, resource, catname);
        if (name.b == name.e) {
            if (pdc_category *cat = find_category(pdc, catname)) {
                free_kids(pdc, cat);
                pdc_logg_cond(pdc, 1, trc_resource, "\tResource category \"%s\" removed\n",
                              catname);
            }
            return 0;
        }
    } else if (std::strcmp(catname, OUTPUTINTENT) != 0) {
        // Categories other than SearchPath and StandardOutputIntent need both a name and a value.
        // StandardOutputIntent needs only a name.
        if (name.b == name.e || val.b == val.e) {
            if (separate)
                pdc_raise(pdc, PDC_E_RES_BADRES_VALUE, resource, value, catname);
            else
                pdc_raise(pdc, PDC_E_RES_BADRES, resource, catname);
        }
    } else if (name.b == name.e) {
        if (separate)
            pdc_raise(pdc, PDC_E_RES_BADRES_VALUE, resource, value, catname);
        else
            pdc_raise(pdc, PDC_E_RES_BADRES, resource, catname);
    }

    // find_category has created the list by now, so pdc->reslist below is set.
    pdc_category *cat = find_category(pdc, catname);
    if (!cat) {
        cat = static_cast<pdc_category *>(
            pdc_alloc_zeroed(pdc, sizeof(pdc_category), "pdc_add_resource"));
        // If copying the name fails, the half-built category is released before the error goes on,
        // so the list never holds a nameless category.
        PDC_TRY(pdc) {
            cat->category = copy_text(pdc, catname, std::strlen(catname), "pdc_add_resource");
        }
        PDC_CATCH(pdc) {
            pdc_release(pdc, cat);
            pdc_reraise(pdc);
            return 0;
        }
        // New categories are appended, keeping their creation order.
        pdc_category **link = &pdc->reslist->resources;
        while (*link)
            link = &(*link)->next;
        *link = cat;
    }

    const size_t nlen = static_cast<size_t>(name.e - name.b);
    const size_t vlen = static_cast<size_t>(val.e - val.b);
    // Without a value, the stored value is an empty string, keeping value non-null. It is made
    // before the search so both branches below can use it.
    char *newvalue = copy_text(pdc, val.b ? val.b : "", vlen, "pdc_add_resource");
    pdc_res *res = nullptr, *last = nullptr;
    for (pdc_res *r = cat->kids; r; r = r->next) {
        last = r;
        if (std::strlen(r->name) == nlen && !std::memcmp(r->name, name.b, nlen)) {
            res = r;
            break;
        }
    }
    // An existing name keeps its place and only gets the new value, and the old value is released.
    if (res) {
        pdc_release(pdc, res->value);
        res->value = newvalue;
    } else {
        PDC_TRY(pdc) {
            res =
                static_cast<pdc_res *>(pdc_alloc_zeroed(pdc, sizeof(pdc_res), "pdc_add_resource"));
            res->name = copy_text(pdc, name.b, nlen, "pdc_add_resource");
        }
        PDC_CATCH(pdc) {
            // On failure both the partial entry and the new value are released.
            if (res)
                pdc_release(pdc, res);
            pdc_release(pdc, newvalue);
            pdc_reraise(pdc);
            return 0;
        }
        res->value = newvalue;
        // last is the tail here, because the search loop ran to the end without a match.
        res->prev = last;
        if (last)
            last->next = res;
        else
            cat->kids = res;
    }
    if (pdc_logg_is_enabled(pdc, 1, trc_resource)) {
        if (res->value[0])
            pdc_logg(pdc, "\tNew category.resource: \"%s.%s = %s\"\n", catname, res->name,
                     res->value);
        else
            pdc_logg(pdc, "\tNew category.resource: \"%s.%s\"\n", catname, res->name);
    }
    return 0;
}

const char *pdc_find_resource(pdc_core *pdc, const char *category, const char *name) {
    // The pending file is read even when the arguments are null.
    pdc_read_resourcefile_if_pending(pdc);
    if (!category || !name)
        return nullptr;
    pdc_category *cat = find_category(pdc, category);
    if (!cat)
        return nullptr;
    for (pdc_res *r = cat->kids; r; r = r->next) {
        if (!std::strcmp(r->name, name)) {
            if (r->value[0])
                pdc_logg_cond(pdc, 1, trc_resource, "\tFound category.resource: \"%s.%s%s%s\"\n",
                              cat->category, r->name, " = ", r->value);
            else
                pdc_logg_cond(pdc, 1, trc_resource, "\tFound category.resource: \"%s.%s%s%s\"\n",
                              cat->category, r->name, "", "");
            // Returns the stored value itself. pdc_add_resource releases it when the same name
            // gets a new value, and pdc_delete_reslist frees it.
            return r->value;
        }
    }
    return nullptr;
}

const char *pdc_nth_resource(pdc_core *pdc, const char *category, int n) {
    pdc_read_resourcefile_if_pending(pdc);
    pdc_category *cat = category ? find_category(pdc, category) : nullptr;
    // n counts from 1. A value of 0, or one past the end, gives null.
    if (!cat || n < 1)
        return nullptr;
    pdc_res *r = cat->kids;
    for (int i = 1; r && i < n; ++i)
        r = r->next;
    if (!r)
        return nullptr;
    // values are host file names already (UTF-8 bytes on POSIX)
    const char *sep = r->value[0] ? " = " : "";
    // The result is "name = value", or just "name" for an empty value, in temporary memory.
    const size_t len = std::strlen(r->name) + std::strlen(sep) + std::strlen(r->value);
    char *out = static_cast<char *>(
        pdc_alloc_temp(pdc, static_cast<long>(len + 1), "pdc_nth_resource", nullptr, nullptr));
    std::snprintf(out, len + 1, "%s%s%s", r->name, sep, r->value);
    pdc_logg_cond(pdc, 1, trc_resource, "\tFound %d. category.resource: \"%s.%s%s%s\"\n", n,
                  cat->category, r->name, sep, r->value);
    return out;
}

void pdc_set_resourcefile(pdc_core *pdc, const char *filename) {
    if (!filename || !filename[0])
        return;
    pdc_reslist *rl = get_reslist(pdc);
    // The copy is made before the old name is released, so passing the current name back works.
    char *copy = copy_text(pdc, filename, std::strlen(filename), "pdc_set_resourcefile");
    if (rl->filename)
        pdc_release(pdc, rl->filename);
    rl->filename = copy;
    // Marks the file pending again, so the next add or lookup reads it into the existing entries
    // without clearing them.
    rl->filepending = 1;
}

int pdc_searchpath_count(pdc_core *pdc) {
    // Counting does not read a pending resource file.
    if (!pdc->reslist)
        return 0;
    pdc_category *cat = find_category(pdc, SEARCHPATH);
    int n = 0;
    for (pdc_res *r = cat ? cat->kids : nullptr; r; r = r->next)
        ++n;
    return n;
}

const char *pdc_searchpath_dir(pdc_core *pdc, int n) {
    if (!pdc->reslist)
        return nullptr;
    pdc_category *cat = find_category(pdc, SEARCHPATH);
    pdc_res *r = cat ? cat->kids : nullptr;
    // n counts from 1, and values below 2 all give the first directory. Directories are stored as
    // entry names.
    for (int i = 1; r && i < n; ++i)
        r = r->next;
    return r ? r->name : nullptr;
}

void pdc_delete_reslist(pdc_core *pdc) {
    pdc_reslist *rl = pdc->reslist;
    if (!rl)
        return;
    // The list is detached first, so the core never points at memory being freed.
    pdc->reslist = nullptr;
    pdc_category *c = rl->resources;
    while (c) {
        pdc_category *next = c->next;
        free_kids(pdc, c);
        pdc_release(pdc, c->category);
        pdc_release(pdc, c);
        c = next;
    }
    if (rl->filename)
        pdc_release(pdc, rl->filename);
    pdc_release(pdc, rl);
}

// ---------------------------------------------------------------------------
// the resource file

namespace {

void read_resourcefile(pdc_core *pdc) {
    pdc_reslist *rl = get_reslist(pdc);
    // Cleared before reading, because each line goes through pdc_add_resource, which would
    // otherwise start reading the file again.
    rl->filepending = 0;
    pdc_logg_cond(pdc, 1, trc_resource, "\n\tSearching for resource file...\n");

    char envname[64];
    pdc_product_name(envname, sizeof envname, pdc->prodname, "RESOURCEFILE", true);
    char defname[64];
    pdc_product_name(defname, sizeof defname, pdc->prodname, ".upr", false);

    // The file name is chosen from pdc_set_resourcefile first, then the environment variable
    // (empty counts as unset), then the default name.
    const char *filename = rl->filename;
    if (!filename) {
        filename = pdc_get_env(envname);
        if (filename && !filename[0])
            filename = nullptr;
    }
    const bool named = filename != nullptr;
    if (!named)
        filename = defname;

    pdc_logg_cond(pdc, 1, trc_resource, "\tRead resource file \"%s\":\n", filename);
    // the name may be ours and change while the file is read
    char fname[PDC_FILENAMELEN];
    std::snprintf(fname, sizeof fname, "%s", filename);

    pdc_file *sfp = pdc_fsearch_fopen(pdc, fname, nullptr, "UPR ", PDC_FILE_BINARY);
    if (!sfp) {
        // A missing default file is normal and ignored. A failure with an explicitly named file,
        // or any other error, is raised again.
        if (named || pdc_last_errnum(pdc) != PDC_E_IO_RDOPEN_NOTFOUND)
            pdc_reraise(pdc);
        return;
    }
    char **lines = nullptr;
    int nlines = 0;
    PDC_TRY(pdc) {
        nlines = pdc_read_textfile(pdc, sfp, false, &lines);
    }
    PDC_CATCH(pdc) {
        pdc_fclose(sfp);
        pdc_reraise(pdc);
        return;
    }
    pdc_fclose(sfp);

    PDC_TRY(pdc) {
        int i = 0;
        // Lines before the first "." are skipped. After that, each "." is followed by a category
        // line and then that category's entries up to the next ".", so ".", "SearchPath", "/fonts"
        // adds /fonts to SearchPath.
        while (i < nlines && std::strcmp(lines[i], ".") != 0)
            ++i;
        while (i < nlines) {
            // lines[i] is "."; the next one names the category
            ++i;
            if (i >= nlines)
                break;
            const char *category = lines[i];
            // A category line that is "." or unknown is a syntax error, reported with its 1-based
            // line number.
            if (!std::strcmp(category, ".") || !known_category(category))
                pdc_raise(pdc, PDC_E_IO_SYNTAX, "UPR ", fname, pdc_fmt_arg(pdc, "%d", i + 1));
            // Each entry line goes through the combined name=value form, since no separate value
            // is passed.
            for (++i; i < nlines && std::strcmp(lines[i], ".") != 0; ++i)
                pdc_add_resource(pdc, category, lines[i], nullptr, nullptr, 0);
        }
    }
    PDC_CATCH(pdc) {
        // Both exit paths release lines[0] and the array in the same way.
        if (lines) {
            pdc_release(pdc, lines[0]);
            pdc_release(pdc, lines);
        }
        pdc_reraise(pdc);
        return;
    }
    if (lines) {
        pdc_release(pdc, lines[0]);
        pdc_release(pdc, lines);
    }
}

} // namespace
