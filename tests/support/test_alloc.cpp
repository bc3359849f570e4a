#include "test_alloc.h"

#include <cstdlib>

void *test_alloc_malloc(void *opaque, size_t size, const char *caller) {
    auto *t = static_cast<test_alloc *>(opaque);
    t->last_caller = caller ? caller : "";
    if (++t->calls == t->fail_at) {
        t->failed_caller = t->last_caller;
        return nullptr;
    }
    void *p = std::malloc(size);
    if (p)
        ++t->live;
    return p;
}

void *test_alloc_realloc(void *opaque, void *mem, size_t size, const char *caller) {
    auto *t = static_cast<test_alloc *>(opaque);
    t->last_caller = caller ? caller : "";
    if (++t->calls == t->fail_at) {
        t->failed_caller = t->last_caller;
        return nullptr;
    }
    void *p = std::realloc(mem, size);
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
