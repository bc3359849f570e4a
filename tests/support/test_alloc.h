// A tracking allocator for tests: counts live blocks and can fail the n-th
// allocation, so that every out-of-memory path can be reached.
#ifndef TEST_ALLOC_H
#define TEST_ALLOC_H

#include <cstddef>
#include <string>

struct test_alloc {
    long live = 0;           // blocks allocated and not yet freed
    long calls = 0;          // allocation and reallocation calls so far
    long fail_at = 0;        // the call number that fails; 0 = never
    std::string last_caller; // tag of the last call
    std::string failed_caller;
};

void *test_alloc_malloc(void *opaque, size_t size, const char *caller);
void *test_alloc_realloc(void *opaque, void *mem, size_t size, const char *caller);
void test_alloc_free(void *opaque, void *mem);

#endif
