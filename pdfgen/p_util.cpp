// Virtual files and the text conversions of the interface.
#include "p_intern.h"

#include "pc_file.h"
#include "pc_unicode.h"

#include <cstring>

namespace {

// A name given with an explicit length, zero-terminated in temporary memory.
const char *api_name(PDF *p, const char *name, int len, const char *caller) {
    // A null name or a non-positive length returns the pointer unchanged, so a zero-terminated
    // name passes through without a copy.
    if (!name || len <= 0)
        return name;
    // len + 2 bytes of temporary memory from the pdc context; for len 5 the copy is 7 bytes, five
    // name bytes then two zeros.
    auto *copy = static_cast<char *>(pdc_alloc_temp(p->pdc, len + 2, caller, nullptr, nullptr));
    std::memcpy(copy, name, static_cast<size_t>(len));
    // The two zero bytes end the copy whether it is read as single bytes or as 16-bit units.
    copy[len] = copy[len + 1] = 0;
    return copy;
}

// Keeps a converted text for the client until the next conversion.
const char *keep_result(PDF *p, char *text) {
    // Only one converted string is held at a time: the previous one is released first, so a
    // pointer returned earlier becomes invalid at the next conversion or at cleanup.
    if (p->apistring)
        pdc_release(p->pdc, p->apistring);
    p->apistring = text;
    // A null result is stored as null but returned as an empty string, so callers never receive
    // null.
    return text ? text : "";
}

} // namespace

// Releases the string last kept by keep_result and clears the field, so a later conversion or a
// second cleanup does not release it again.
void pdf_cleanup_util(PDF *p) {
    if (p->apistring)
        pdc_release(p->pdc, p->apistring);
    p->apistring = nullptr;
}

#define VOIDP(p) static_cast<void *>(p)

void PDF_create_pvf(PDF *p, const char *filename, int len, const void *data, size_t size,
                    const char *optlist) {
    if (!pdf_enter_api(p, "PDF_create_pvf", pdf_state_all,
                       "(p_%p, \"%T\", /*c*/%d, %p, /*c*/%zu, \"%T\")\n", VOIDP(p),
                       filename ? filename : "", len > 0 ? len : 0, len, data, size,
                       optlist ? optlist : "", 0))
        return;
    // The name is copied only for a positive len; otherwise filename is used as a zero-terminated
    // string.
    const char *name = api_name(p, filename, len, "PDF_create_pvf");
    // A null or empty name is rejected with PDC_E_PAR_EMPTY, naming the filename parameter.
    if (!name || !*name) {
        pdc_raise(p->pdc, PDC_E_PAR_EMPTY, "filename");
        return;
    }
    // data, size and optlist go to the pdc layer unchanged; this function only checks the name and
    // traces the call.
    pdc__create_pvf(p->pdc, name, data, size, optlist);
    pdf_exit_api(p, nullptr);
}

int PDF_delete_pvf(PDF *p, const char *filename, int len) {
    // Returns -1 when the call is refused or the name is empty; otherwise it returns
    // pdc_delete_pvf's answer, which is also traced.
    if (!pdf_enter_api(p, "PDF_delete_pvf", pdf_state_all, "(p_%p, \"%T\", /*c*/%d)\n", VOIDP(p),
                       filename ? filename : "", len > 0 ? len : 0, len))
        return -1;
    const char *name = api_name(p, filename, len, "PDF_delete_pvf");
    if (!name || !*name) {
        pdc_raise(p->pdc, PDC_E_PAR_EMPTY, "filename");
        return -1;
    }
    const int ret = pdc_delete_pvf(p->pdc, name);
    pdf_exit_api(p, "[%d]\n", ret);
    return ret;
}

const char *PDF_utf16_to_utf8(PDF *p, const char *utf16string, int len, int *size) {
    if (!pdf_enter_api(p, "PDF_utf16_to_utf8", pdf_state_all, "(p_%p, \"%T\", %d, %p)\n", VOIDP(p),
                       utf16string ? utf16string : "", len > 0 ? len : 0, len,
                       static_cast<void *>(size)))
        return "";
    // The UTF-16 input is converted with its explicit length, and size is passed through to the
    // converter; the result is kept until the next conversion.
    const char *result = keep_result(p, pdc_utf16_to_utf8(p->pdc, utf16string, len, 0, size));
    pdf_exit_api(p, "[\"%T\"]\n", result, 0);
    return result;
}

const char *PDF_utf8_to_utf16(PDF *p, const char *utf8string, const char *ordering, int *size) {
    // The UTF-8 input is zero-terminated, so its trace length is 0; ordering is passed to the
    // converter as given and traced as empty when null.
    if (!pdf_enter_api(p, "PDF_utf8_to_utf16", pdf_state_all, "(p_%p, \"%T\", \"%s\", %p)\n",
                       VOIDP(p), utf8string ? utf8string : "", 0, ordering ? ordering : "",
                       static_cast<void *>(size)))
        return "";
    const char *result = keep_result(p, pdc_utf8_to_utf16(p->pdc, utf8string, ordering, 0, size));
    // The traced length is *size when the caller supplied size, otherwise 0.
    pdf_exit_api(p, "[\"%T\"]\n", result, size ? *size : 0);
    return result;
}

const char *PDF_utf32_to_utf16(PDF *p, const char *utf32string, int len, const char *ordering,
                               int *size) {
    // The UTF-32 input is traced as a pointer, not as text.
    if (!pdf_enter_api(p, "PDF_utf32_to_utf16", pdf_state_all, "(p_%p, %p, %d, \"%s\", %p)\n",
                       VOIDP(p), static_cast<const void *>(utf32string), len,
                       ordering ? ordering : "", static_cast<void *>(size)))
        return "";
    const char *result =
        keep_result(p, pdc_utf32_to_utf16(p->pdc, utf32string, len, ordering, 0, size));
    pdf_exit_api(p, "[\"%T\"]\n", result, size ? *size : 0);
    return result;
}
