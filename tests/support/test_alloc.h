// A tracking allocator for tests: counts live blocks and can fail the n-th
// allocation, so that every out-of-memory path can be reached. It also
// carries a recording error handler, since a core has one opaque pointer for
// all its callbacks.
#ifndef TEST_ALLOC_H
#define TEST_ALLOC_H

#include "pc_core.h"
#include "veldan.h"

#include <cstddef>
#include <string>
#include <vector>

struct test_alloc {
    long live = 0;                 // blocks allocated and not yet freed
    long calls = 0;                // allocation and reallocation calls so far
    long fail_at = 0;              // the call number that fails; 0 = never
    std::string last_caller;       // tag of the last call
    std::string failed_caller;     // tag of the call that failed
    std::vector<std::string> tags; // tag of every call, in order

    // what test_alloc_handler received
    std::vector<int> report_types;
    std::vector<std::string> reports;
    // the handler must not return after a raise without recovery point: with
    // escape set it throws test_handler_escape instead
    bool escape = false;
};

struct test_handler_escape {};

void *test_alloc_malloc(void *opaque, size_t size, const char *caller);
void *test_alloc_realloc(void *opaque, void *mem, size_t size, const char *caller);
void test_alloc_free(void *opaque, void *mem);
void test_alloc_handler(void *opaque, int type, const char *msg);

// A core on these callbacks, as the API layer creates it.
pdc_core *test_core_new(test_alloc &ta);

// The same for a context: the callbacks find the tracker through
// PDF_get_opaque. The context record has no context yet when it is allocated
// and none any more when it is released: it is counted on the tracker that
// test_pdf_new was given last.
void *test_pdf_malloc(PDF *p, size_t size, const char *caller);
void *test_pdf_realloc(PDF *p, void *mem, size_t size, const char *caller);
void test_pdf_free(PDF *p, void *mem);
PDF *test_pdf_new(test_alloc &ta, pdf_errorhandler errorhandler = nullptr,
                  pdf_freeproc freeproc = test_pdf_free);

#endif
