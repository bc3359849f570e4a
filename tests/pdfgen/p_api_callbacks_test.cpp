// The procedures given to PDF_new2 receive the context, as clients written
// against the interface expect.
#include "test_os.h"
#include "test_process.h"
#include "test_temp.h"
#include "veldan.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// ---- memory procedures ------------------------------------------------------

struct memory_call {
    char kind;       // 'a'lloc, 'r'ealloc, 'f'ree
    PDF *context;    // what the procedure received
    void *opaque;    // PDF_get_opaque on it, asked inside the procedure
    const void *mem; // block freed
};

std::vector<memory_call> *calls = nullptr;

void *log_alloc(PDF *p, size_t size, const char *) {
    calls->push_back({'a', p, PDF_get_opaque(p), nullptr});
    return std::malloc(size);
}
void *log_realloc(PDF *p, void *mem, size_t size, const char *) {
    calls->push_back({'r', p, PDF_get_opaque(p), nullptr});
    return std::realloc(mem, size);
}
void log_free(PDF *p, void *mem) {
    calls->push_back({'f', p, PDF_get_opaque(p), mem});
    std::free(mem);
}

TEST(ApiCallbacks, MemoryProceduresReceiveTheContext) {
    std::vector<memory_call> log;
    calls = &log;
    int client_data = 0;
    const std::string trace = make_temp_file("veldan_cb_trace_");

    PDF *p = PDF_new2(nullptr, log_alloc, log_realloc, log_free, &client_data);
    ASSERT_NE(p, nullptr);
    int err = 0;
    PDF_TRY(p) {
        // with the API trace on, PDF_get_opaque traces from inside the procedures
        const std::string logging =
            std::string("filename {") + trace + "} classes {api 1 memory 1}";
        PDF_set_parameter(p, "logging", logging.c_str());
        PDF_open_file(p, "");
        PDF_set_info(p, "Title", "callbacks");
        for (int i = 0; i < 700; ++i) { // enough to grow the object table
            PDF_begin_page(p, 100, 100);
            PDF_end_page(p);
        }
        PDF_close(p);
    }
    PDF_CATCH(p) {
        err = PDF_get_errnum(p);
    }
    EXPECT_EQ(err, 0) << PDF_get_errmsg(p);
    PDF_delete(p);
    calls = nullptr;
    std::remove(trace.c_str());

    ASSERT_GT(log.size(), 10u);
    // the record comes before the context and goes after it
    EXPECT_EQ(log.front().kind, 'a');
    EXPECT_EQ(log.front().context, nullptr);
    EXPECT_EQ(log.back().kind, 'f');
    EXPECT_EQ(log.back().mem, p);
    EXPECT_EQ(log.back().context, p);
    EXPECT_EQ(log.back().opaque, nullptr);
    bool realloc_seen = false;
    for (size_t i = 1; i + 1 < log.size(); ++i) {
        EXPECT_EQ(log[i].context, p) << "call " << i << " (" << log[i].kind << ")";
        EXPECT_EQ(log[i].opaque, &client_data) << "call " << i << " (" << log[i].kind << ")";
        realloc_seen |= log[i].kind == 'r';
    }
    EXPECT_TRUE(realloc_seen);
}

#ifndef _WIN32
// ---- the classic error handler ----------------------------------------------

// A typical client's handler: reports through the inquiry functions on the
// handle it receives, then ends the program. For the comparison it also prints
// the text it was handed, and its opaque pointer.
void classic_handler(PDF *p, int type, const char *msg) {
    std::printf("[%d] %s: %s\n", PDF_get_errnum(p), PDF_get_apiname(p), PDF_get_errmsg(p));
    std::printf("%s\n", msg);
    std::printf("type %d, %s\n", type, static_cast<const char *>(PDF_get_opaque(p)));
    std::fflush(stdout);
    std::_Exit(99); // no leak report in a child the handler ends on purpose
}

struct client_run {
    int exit_status = -1;
    std::string out;
};

// Runs the scenario without any bracket in a child process, as such a client
// would; its standard output is returned.
client_run run_client(void (*scenario)(PDF *)) {
    client_run r;
    r.exit_status = run_in_child(
        [scenario] {
            static char name[] = "classic client";
            PDF *p = PDF_new2(classic_handler, nullptr, nullptr, nullptr, name);
            if (p)
                scenario(p);
            std::printf("no error\n");
            return 0;
        },
        &r.out);
    return r;
}
#endif

struct scope_case {
    const char *scope;
    void (*scenario)(PDF *);
    const char *report;
};

TEST(ApiCallbacks, ClassicErrorHandlerReportsWhatItWasGiven) {
#ifdef _WIN32
    GTEST_SKIP() << "not on Windows: needs fork and pipes to watch a client process";
#else
    const scope_case cases[] = {
        {"object", [](PDF *p) { PDF_begin_page(p, 100, 100); },
         "[2100] PDF_begin_page: Function must not be called in 'object' scope"},
        {"object, core error", [](PDF *p) { PDF_set_value(p, "floatdigits", 7); },
         "[1208] PDF_set_value: Bad value 7.000000 for key 'floatdigits'"},
        {"document",
         [](PDF *p) {
             PDF_open_file(p, "");
             PDF_set_parameter(p, "compatibility", "1.4");
         },
         "[2124] PDF_set_parameter: Can't set parameter 'compatibility' in 'document' scope"},
        {"page",
         [](PDF *p) {
             PDF_open_file(p, "");
             PDF_begin_page(p, 100, 100);
             PDF_setlinecap(p, 3);
         },
         "[1106] PDF_setlinecap: Integer parameter 'cap' has bad value 3"},
    };
    for (const scope_case &c : cases) {
        const client_run r = run_client(c.scenario);
        const std::string report = c.report;
        EXPECT_EQ(r.exit_status, 99) << c.scope << "\n" << r.out;
        EXPECT_EQ(r.out, report + "\n" + report + "\ntype 12, classic client\n") << c.scope;
    }
#endif
}

} // namespace
