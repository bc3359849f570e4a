#include "p_icc.h"

#include "p_messages.h"

#include <lcms2.h>
#include <lcms2_plugin.h>

#include <cstdio>
#include <cstring>
#include <iterator>

namespace {

// ---- the profile reader ----
// Little CMS is C: nothing may unwind through it. Its allocations go through
// the core; a failed one returns null and is raised once lcms has returned.

constexpr const char *ICC_MEMTAG = "pdf_new_icmFileMem";

struct icc_reader {
    pdc_core *pdc;
    char errtext[256]; // the first error lcms reported
    size_t budget;     // bytes lcms may ask for in all
    size_t asked;
    bool oom;         // an allocation failed
    bool unwind;      // the recovery stack could not grow; the core holds the error
    bool in_tags;     // reading tags: unknown private tags are no fault
    bool private_tag; // lcms did not know the tag just read
};

// lcms allocates its context before the context carries our pointer, and
// frees it after; those two calls find the reader of this thread here.
thread_local icc_reader *icc_current = nullptr;

icc_reader *reader_of(cmsContext ctx) {
    auto *r = static_cast<icc_reader *>(cmsGetContextUserData(ctx));
    return r ? r : icc_current;
}

// A profile states the sizes of its tables itself; lcms allocates them before
// it finds the data missing. Every request counts against the reader's
// budget, so a small profile cannot ask for hundreds of megabytes.
void *icc_alloc(icc_reader *r, void *mem, cmsUInt32Number size) {
    pdc_core *pdc = r->pdc;
    if (size > r->budget - r->asked) {
        if (!r->errtext[0])
            std::snprintf(r->errtext, sizeof r->errtext, "tables too large for the profile");
        return nullptr;
    }
    r->asked += size;
    void *result = nullptr;
    const long n = size ? static_cast<long>(size) : 1;
    try {
        PDC_TRY(pdc) {
            result = mem ? pdc_resize(pdc, mem, n, ICC_MEMTAG) : pdc_alloc(pdc, n, ICC_MEMTAG);
        }
        PDC_CATCH(pdc) {
            result = nullptr;
        }
    } catch (const pdc_unwind &) {
        r->unwind = true;
    }
    if (!result)
        r->oom = true;
    return result;
}

void *icc_malloc(cmsContext ctx, cmsUInt32Number size) {
    return icc_alloc(reader_of(ctx), nullptr, size);
}

void *icc_realloc(cmsContext ctx, void *mem, cmsUInt32Number size) {
    return icc_alloc(reader_of(ctx), mem, size);
}

void icc_free(cmsContext ctx, void *mem) {
    if (mem)
        pdc_release(reader_of(ctx)->pdc, mem);
}

cmsPluginMemHandler icc_memhandler = {
    {cmsPluginMagicNumber, LCMS_VERSION, cmsPluginMemHandlerSig, nullptr},
    icc_malloc,
    icc_free,
    icc_realloc,
    nullptr,
    nullptr,
    nullptr};

void icc_error(cmsContext ctx, cmsUInt32Number code, const char *text) {
    icc_reader *r = reader_of(ctx);
    if (r->in_tags && code == cmsERROR_UNKNOWN_EXTENSION) {
        r->private_tag = true;
        return;
    }
    if (!r->errtext[0])
        std::snprintf(r->errtext, sizeof r->errtext, "%s", text && *text ? text : "?");
}

bool has_error(const icc_reader *r) {
    return r->errtext[0] || r->oom || r->unwind;
}

uint32_t be32(const unsigned char *b) {
    return (uint32_t{b[0]} << 24) | (uint32_t{b[1]} << 16) | (uint32_t{b[2]} << 8) | b[3];
}

constexpr size_t ICC_HEADER = 128;

// What lcms may allocate while reading a profile: its own structures, the copy
// of the profile and tables of a few times its size. A sixteen-bit table in a
// profile of eight-bit entries takes twice the bytes, named colours more.
constexpr size_t ICC_BUDGET_BASE = 2u << 20;
constexpr size_t ICC_BUDGET_PER_BYTE = 16;

// Reads header, tag table and every tag. False with r->errtext (or the
// failure flags) set.
bool read_profile(cmsContext ctx, icc_reader *r, const unsigned char *data, size_t size,
                  pdf_icc_facts *facts) {
    if (size > PDF_ICC_MAX_SIZE) {
        std::snprintf(r->errtext, sizeof r->errtext, "profile too large");
        return false;
    }
    // lcms clips the profile to the bytes given and drops tags outside it
    // without complaint; a cut profile must not pass as whole.
    if (size >= ICC_HEADER + 4) {
        const uint32_t declared = be32(data);
        if (declared > size) {
            std::snprintf(r->errtext, sizeof r->errtext, "profile truncated (%lu of %lu bytes)",
                          static_cast<unsigned long>(size), static_cast<unsigned long>(declared));
            return false;
        }
    }
    cmsHPROFILE h = cmsOpenProfileFromMemTHR(ctx, data, static_cast<cmsUInt32Number>(size));
    if (!h) {
        if (!has_error(r))
            std::snprintf(r->errtext, sizeof r->errtext, "not an ICC profile");
        return false;
    }
    bool ok = !has_error(r);
    if (ok) {
        const cmsInt32Number count = cmsGetTagCount(h);
        if (count < 0 || static_cast<uint32_t>(count) != be32(data + ICC_HEADER)) {
            std::snprintf(r->errtext, sizeof r->errtext, "tag data outside the profile");
            ok = false;
        }
        r->in_tags = true;
        for (cmsInt32Number i = 0; ok && i < count; ++i) {
            // Kept as a number: a signature with its high bit set is no value of lcms's
            // enumeration, and names no tag lcms knows, so it is a private tag.
            const cmsUInt32Number sig = cmsGetTagSignature(h, static_cast<cmsUInt32Number>(i));
            if (sig & 0x80000000u)
                continue;
            r->private_tag = false;
            // lcms refuses a tag of a type it cannot take for that tag silently
            if (!cmsReadTag(h, static_cast<cmsTagSignature>(sig)) && !r->private_tag &&
                !has_error(r)) {
                char text[16];
                std::snprintf(r->errtext, sizeof r->errtext, "unreadable tag %s",
                              pdf_icc_signature_text(sig, text));
            }
            ok = !has_error(r);
        }
        r->in_tags = false;
    }
    if (ok) {
        const cmsUInt32Number v = cmsGetEncodedICCversion(h);
        facts->major = static_cast<int>((v >> 24) & 0xFF);
        facts->minor = static_cast<int>((v >> 20) & 0x0F);
        facts->devclass = cmsGetDeviceClass(h);
        facts->colorspace = cmsGetColorSpace(h);
    }
    cmsCloseProfile(h);
    return ok && !has_error(r);
}

// ---- what PDF accepts ----

struct icc_version_row {
    int compatibility; // PDF version * 10
    int highest;       // profile major * 10 + minor
};
constexpr icc_version_row icc_versions[] = {
    {13, 21}, {14, 22}, {15, 40}, {16, 41}, {17, 42},
};

constexpr uint32_t icc_classes[] = {cmsSigOutputClass, cmsSigDisplayClass, cmsSigInputClass,
                                    cmsSigColorSpaceClass};

struct icc_space_row {
    uint32_t sig;
    int n;
    double range[8];
};
constexpr icc_space_row icc_spaces[] = {
    {cmsSigGrayData, 1, {0, 1}},
    {cmsSigRgbData, 3, {0, 1, 0, 1, 0, 1}},
    {cmsSigCmykData, 4, {0, 1, 0, 1, 0, 1, 0, 1}},
    {cmsSigLabData, 3, {0, 100.390625, -128, 127.99609375, -128, 127.99609375}},
};

constexpr bool versions_ascend() {
    for (size_t i = 1; i < std::size(icc_versions); ++i)
        if (icc_versions[i].compatibility <= icc_versions[i - 1].compatibility ||
            icc_versions[i].highest < icc_versions[i - 1].highest)
            return false;
    return true;
}
static_assert(versions_ascend(), "version limits must grow with the PDF version");

const char *cut_name(pdc_core *pdc, const char *filename) {
    return pdc_fmt_arg(pdc, "%.*s", PDC_ERR_MAXSTRLEN, filename ? filename : "");
}

} // namespace

int pdf_icc_highest_version(int compatibility) {
    int highest = icc_versions[0].highest;
    for (const icc_version_row &row : icc_versions)
        if (compatibility >= row.compatibility)
            highest = row.highest;
    return highest;
}

const char *pdf_icc_signature_text(uint32_t sig, char *buf) {
    const char c[4] = {static_cast<char>(sig >> 24), static_cast<char>(sig >> 16),
                       static_cast<char>(sig >> 8), static_cast<char>(sig)};
    bool printable = true;
    for (char ch : c)
        printable = printable && ch >= 0x20 && ch < 0x7F;
    if (printable)
        std::snprintf(buf, 16, "'%c%c%c%c'", c[0], c[1], c[2], c[3]);
    else
        std::snprintf(buf, 16, "0x%x", static_cast<unsigned>(sig));
    return buf;
}

bool pdf_check_iccprofile(pdc_core *pdc, const unsigned char *data, size_t size,
                          const char *filename, int compatibility, pdf_icc_facts *facts) {
    *facts = pdf_icc_facts{};
    icc_reader r{};
    r.pdc = pdc;
    r.budget = ICC_BUDGET_BASE + ICC_BUDGET_PER_BYTE * (size < PDF_ICC_MAX_SIZE ? size : 0);

    bool read = false;
    icc_reader *outer = icc_current;
    icc_current = &r;
    cmsContext ctx = cmsCreateContext(&icc_memhandler, &r);
    if (ctx) {
        cmsSetLogErrorHandlerTHR(ctx, icc_error);
        read = read_profile(ctx, &r, data, size, facts);
        cmsDeleteContext(ctx);
    }
    icc_current = outer;
    if (r.unwind)
        throw pdc_unwind{};
    if (r.oom || !ctx) {
        pdc_raise(pdc, PDC_E_MEM_OUT, ICC_MEMTAG);
        return false;
    }

    const char *name = cut_name(pdc, filename);
    if (!read) {
        if (r.errtext[0])
            pdc_set_message(pdc, PDF_E_ICC_READ_DETAIL, "in ", name, r.errtext);
        else
            pdc_set_message(pdc, PDF_E_ICC_READ, "in ", name);
        return false;
    }

    const int version = facts->major * 10 + facts->minor;
    if (version > pdf_icc_highest_version(compatibility)) {
        pdc_set_message(pdc, PDF_E_ICC_VERSION, name,
                        pdc_fmt_arg(pdc, "%d.%d", facts->major, facts->minor),
                        pdc_fmt_arg(pdc, "%d.%d", compatibility / 10, compatibility % 10));
        return false;
    }

    char sigtext[16];
    bool class_ok = false;
    for (uint32_t c : icc_classes)
        class_ok = class_ok || c == facts->devclass;
    if (!class_ok) {
        pdc_set_message(pdc, PDF_E_ICC_DEVCLASS, pdf_icc_signature_text(facts->devclass, sigtext),
                        name);
        return false;
    }

    for (const icc_space_row &row : icc_spaces) {
        if (row.sig == facts->colorspace) {
            facts->n = row.n;
            std::memcpy(facts->range, row.range, sizeof facts->range);
            return true;
        }
    }
    pdc_set_message(pdc, PDF_E_ICC_COLORSPACE, name,
                    pdf_icc_signature_text(facts->colorspace, sigtext));
    return false;
}
