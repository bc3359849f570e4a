/*
 * Routes memory calls and error reports of a core or a context to a test_alloc tracker. Each
 * malloc and realloc first passes count_call, which tags the call and fails the one numbered
 * fail_at, while live counts blocks allocated minus blocks freed. Context callbacks find their
 * tracker through the context's opaque pointer, or else the one test_pdf_new recorded last, so
 * test_pdf_new must run before the context record is allocated.
 */
#include "test_alloc.h"

#include <cstdlib>

static bool count_call(test_alloc *t, const char *caller) {
    t->last_caller = caller ? caller : "";
    t->tags.push_back(t->last_caller);
    // calls is raised first, so fail_at 3 fails the third call, and fail_at 0 never matches.
    if (++t->calls == t->fail_at) {
        t->failed_caller = t->last_caller;
        return false;
    }
    return true;
}

void *test_alloc_malloc(void *opaque, size_t size, const char *caller) {
    auto *t = static_cast<test_alloc *>(opaque);
    if (!count_call(t, caller))
        return nullptr;
    void *p = std::malloc(size);
    if (p)
        ++t->live;
    return p;
}

void *test_alloc_realloc(void *opaque, void *mem, size_t size, const char *caller) {
    auto *t = static_cast<test_alloc *>(opaque);
    if (!count_call(t, caller))
        return nullptr;
    void *p = std::realloc(mem, size);
    // A realloc of null makes a new block; resizing a block keeps the count, and a failed resize
    // leaves the old block live.
    if (p && !mem)
        ++t->live;
    return p;
}

void test_alloc_free(void *opaque, void *mem) {
    auto *t = static_cast<test_alloc *>(opaque);
    if (mem)
        --t->live;
    std::free(mem);
}

void test_alloc_handler(void *opaque, int type, const char *msg) {
    auto *t = static_cast<test_alloc *>(opaque);
    t->report_types.push_back(type);
    t->reports.push_back(msg ? msg : "");
    // Throwing keeps the handler from returning into the code that raised.
    if (t->escape)
        throw test_handler_escape{};
}

pdc_core *test_core_new(test_alloc &ta) {
    return pdc_new_core(test_alloc_handler, test_alloc_malloc, test_alloc_realloc, test_alloc_free,
                        &ta, "VELDAN", "4.0    ");
}

static test_alloc *record_tracker = nullptr;

static test_alloc *tracker(PDF *p) {
    void *opaque = p ? PDF_get_opaque(p) : nullptr;
    return opaque ? static_cast<test_alloc *>(opaque) : record_tracker;
}

void *test_pdf_malloc(PDF *p, size_t size, const char *caller) {
    return test_alloc_malloc(tracker(p), size, caller);
}

void *test_pdf_realloc(PDF *p, void *mem, size_t size, const char *caller) {
    return test_alloc_realloc(tracker(p), mem, size, caller);
}

void test_pdf_free(PDF *p, void *mem) {
    test_alloc_free(tracker(p), mem);
}

PDF *test_pdf_new(test_alloc &ta, pdf_errorhandler errorhandler, pdf_freeproc freeproc) {
    record_tracker = &ta;
    return PDF_new2(errorhandler, test_pdf_malloc, test_pdf_realloc, freeproc, &ta);
}
