// Core context: creation, memory, temporary memory, pools, recovery stack.
#include "core_fixture.h"
#include "p_messages.h"
#include "pc_core.h"
#include "pc_messages.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

// Counts the entries in the allocator's tag record that equal tag. Callers subtract an earlier
// count, so only the calls made in between are counted.
long calls_tagged(const test_alloc &ta, const char *tag) {
    long n = 0;
    for (const auto &t : ta.tags)
        n += t == tag;
    return n;
}

// The client's bracket around one API call: returns whether an error came back.
template <class F> bool client_call(pdc_core *pdc, const char *apiname, F &&body) {
    // The recovery point is opened outside the try. This lets pdc_catch_outer close it on both
    // paths: a normal return of body, or a raise that unwinds as pdc_unwind and is swallowed here.
    pdc_jbuf(pdc);
    try {
        // pdc_begin_call returns false while the core holds an error from an earlier outer catch,
        // and then body is skipped (see ClientIsRefusedAfterAnOuterCatch).
        if (pdc_begin_call(pdc, apiname))
            body();
    } catch (const pdc_unwind &) {
    }
    return pdc_catch_outer(pdc);
}

// ---------------------------------------------------------------------------
// creation

TEST_F(CoreTest, CreationState) {
    EXPECT_EQ(pdc->floatdigits, 4);
    EXPECT_STREQ(pdc->prodname, "VELDAN");
    EXPECT_STREQ(pdc->version, "4.0    ");
    EXPECT_EQ(pdc->binding, nullptr);
    EXPECT_EQ(pdc->logg, nullptr);
    EXPECT_NE(pdc->bstr_pool, nullptr);
    EXPECT_NE(pdc->pool48, nullptr);
    EXPECT_EQ(pdc_last_errnum(pdc), 0);
    EXPECT_STREQ(pdc_last_errmsg(pdc), "");
    EXPECT_STREQ(pdc_last_apiname(pdc), "");
    EXPECT_EQ(pdc_recovery_depth(pdc), 0);
    // The recovery stack starts with room for 10 points. RecoveryStackDoublesAt11And21 shows how
    // it grows.
    EXPECT_EQ(pdc_recovery_capacity(pdc), 10);
    EXPECT_EQ(pdc_get_opaque(pdc), &ta);
    // During SetUp, only the core's own creation and its pool creation may reach the tracking
    // allocator.
    for (const auto &t : ta.tags)
        EXPECT_TRUE(t == "pdc_new_core" || t == "pdc_mp_new") << t;
}

TEST(Core, DefaultCallbacksAndIncompleteSets) {
    // alloc null: the runtime library's functions, realloc/free given alone ignored
    pdc_core *pdc =
        pdc_new_core(nullptr, nullptr, test_alloc_realloc, nullptr, nullptr, "VELDAN", "4.0    ");
    ASSERT_NE(pdc, nullptr);
    void *p = pdc_resize(pdc, pdc_alloc(pdc, 10, "t"), 100, "t");
    pdc_release(pdc, p);
    pdc_dispose_core(pdc);

    // alloc without realloc or free cannot work
    test_alloc ta;
    // A set with alloc but without realloc, or without free, is refused before any call to it.
    // ta.calls staying 0 shows this.
    EXPECT_EQ(pdc_new_core(nullptr, test_alloc_malloc, nullptr, test_alloc_free, &ta, "V", "4"),
              nullptr);
    EXPECT_EQ(pdc_new_core(nullptr, test_alloc_malloc, test_alloc_realloc, nullptr, &ta, "V", "4"),
              nullptr);
    EXPECT_EQ(ta.calls, 0);
}

TEST(Core, CreationFailsCleanlyAtEveryAllocation) {
    // fail_at = n makes the nth allocation fail. n grows until creation gets through all of its
    // allocations.
    long n = 1;
    for (;; ++n) {
        test_alloc ta;
        ta.fail_at = n;
        pdc_core *pdc = test_core_new(ta);
        if (pdc) {
            // Success with n > ta.calls means no call was made to fail, so every smaller n did hit
            // a real allocation.
            EXPECT_GT(n, ta.calls) << "a failed allocation went unnoticed";
            pdc_dispose_core(pdc);
            EXPECT_EQ(ta.live, 0);
            break;
        }
        EXPECT_EQ(ta.live, 0) << "leak when allocation " << n << " (" << ta.failed_caller
                              << ") fails";
        // A creation failure only returns null. It never reaches the error handler.
        EXPECT_TRUE(ta.reports.empty()) << "the handler is not for creation failures";
        ASSERT_LT(n, 100);
    }
    EXPECT_GE(n, 6); // private state, public record, recovery stack, two pools
}

TEST(Core, DisposeReleasesEverythingTheCoreOwns) {
    test_alloc ta;
    pdc_core *pdc = test_core_new(ta);
    ASSERT_NE(pdc, nullptr);
    // Gives the core one of each thing it owns: a message table, a binding string, a pushed
    // message prefix, three temporary blocks with destructors, and one item from each built-in
    // pool.
    pdc_add_message_table(pdc, 7000, pdf_font_messages, pdf_font_message_count);
    pdc->binding = static_cast<char *>(pdc_alloc(pdc, 4, "pdf_set_binding"));
    pdc_push_errmsg(pdc, 7001, "Foo");
    std::vector<int> order;
    // The destructor appends the int stored in its block. The order of calls therefore shows
    // dispose running them oldest first.
    auto destr = [](void *opaque, void *mem) {
        static_cast<std::vector<int> *>(opaque)->push_back(*static_cast<int *>(mem));
    };
    for (int i = 1; i <= 3; ++i)
        *static_cast<int *>(pdc_alloc_temp(pdc, sizeof(int), "t", &order, destr)) = i;
    pdc_mp_alloc(pdc->bstr_pool);
    pdc_mp_alloc(pdc->pool48);
    pdc_dispose_core(pdc);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(ta.live, 0);
    EXPECT_TRUE(ta.reports.empty());
}

// ---------------------------------------------------------------------------
// allocation

TEST_F(CoreTest, AllocatorGetsTheCallerTag) {
    void *p = pdc_alloc(pdc, 10, "pdc_init_output");
    EXPECT_EQ(ta.last_caller, "pdc_init_output");
    p = pdc_resize(pdc, p, 20, "pdf_grow_pages");
    EXPECT_EQ(ta.last_caller, "pdf_grow_pages");
    pdc_release(pdc, p);

    auto *z = static_cast<unsigned char *>(pdc_alloc_zeroed(pdc, 64, "pdc_calloc_tag"));
    EXPECT_EQ(ta.last_caller, "pdc_calloc_tag");
    for (int i = 0; i < 64; ++i)
        ASSERT_EQ(z[i], 0);
    pdc_release(pdc, z);

    // a null block is allocated by resize and ignored by release
    p = pdc_resize(pdc, nullptr, 8, "t");
    EXPECT_NE(p, nullptr);
    pdc_release(pdc, p);
    pdc_release(pdc, nullptr);
}

TEST_F(CoreTest, AllocatorFailureRaises1000WithTag) {
    // Setting fail_at to the next call number makes exactly pdc_alloc's own request fail.
    ta.fail_at = ta.calls + 1;
    const bool caught = client_call(pdc, "PDF_new", [&] { pdc_alloc(pdc, 10, "pdf_init_doc"); });
    EXPECT_TRUE(caught);
    EXPECT_EQ(pdc_last_errnum(pdc), 1000);
    EXPECT_STREQ(pdc_last_errmsg(pdc), "Out of memory in function pdf_init_doc");
}

struct size_case {
    const char *what;
    long size;
};

void PrintTo(const size_case &c, std::ostream *os) {
    *os << c.what << " " << c.size;
}

// Each parameter selects one allocation entry point and a size of zero or below.
class BadSize : public CoreTest, public ::testing::WithParamInterface<size_case> {};

TEST_P(BadSize, ZeroOrNegativeRaises1910) {
    const long size = GetParam().size;
    const std::string what = GetParam().what;
    // kept is a valid block so the resize case has something to resize. It is released after the
    // call whatever happens inside.
    void *kept = pdc_alloc(pdc, 4, "kept");
    const bool caught = client_call(pdc, "PDF_x", [&] {
        if (what == "alloc")
            pdc_alloc(pdc, size, "caller_tag");
        else if (what == "zeroed")
            pdc_alloc_zeroed(pdc, size, "caller_tag");
        else if (what == "resize")
            pdc_resize(pdc, kept, size, "caller_tag");
        else if (what == "temp")
            pdc_alloc_temp(pdc, size, "caller_tag", nullptr, nullptr);
        else
            pdc_resize_temp(pdc, pdc_alloc_temp(pdc, 4, "t", nullptr, nullptr), size, "caller_tag");
    });
    EXPECT_TRUE(caught);
    EXPECT_EQ(pdc_last_errnum(pdc), 1910);
    EXPECT_STREQ(pdc_last_errmsg(pdc),
                 "Tried to allocate 0 or negative number of bytes in function caller_tag");
    pdc_release(pdc, kept);
}

// Six cases cover alloc, zeroed, resize, temp and resize_temp. Alloc is tried with both zero and a
// negative size.
INSTANTIATE_TEST_SUITE_P(Core, BadSize,
                         ::testing::Values(size_case{"alloc", 0}, size_case{"alloc", -1},
                                           size_case{"zeroed", 0}, size_case{"resize", -100},
                                           size_case{"temp", 0}, size_case{"resizetemp", 0}),
                         [](const auto &info) {
                             // Builds test names from the entry point and the sign, e.g.
                             // "resizeNegative", "tempZero". The two alloc cases differ only in
                             // sign, so every name stays unique.
                             return std::string(info.param.what) +
                                    (info.param.size < 0 ? "Negative" : "Zero");
                         });

TEST_F(CoreTest, InErrorStateTheAllocatorGoesOnWithOneByte) {
    // An outer catch leaves the core in error state, the precondition for the allocation below.
    ASSERT_TRUE(client_call(pdc, "PDF_first", [&] { pdc_raise(pdc, 1100, "first"); }));
    ASSERT_TRUE(pdc_in_error(pdc));
    // the 1910 raise returns: first error wins, the allocation goes on
    void *p = pdc_alloc(pdc, 0, "late");
    ASSERT_NE(p, nullptr);
    // The allocator is still called with the tag. The request goes on as one byte instead of zero.
    EXPECT_EQ(ta.last_caller, "late");
    pdc_release(pdc, p);
    // The error record still belongs to the first error, not to the 1910 that was raised and
    // returned.
    EXPECT_EQ(pdc_last_errnum(pdc), 1100);
    EXPECT_STREQ(pdc_last_errmsg(pdc), "Parameter 'first' is empty");
}

// ---------------------------------------------------------------------------
// temporary memory

struct destr_log {
    std::vector<int> order;
};
struct tagged_block {
    destr_log *log;
    int id;
};
// Destructor callback (opaque, mem). opaque is the log, and the block's id is appended to it.
void record_destr(void *opaque, void *mem) {
    static_cast<destr_log *>(opaque)->order.push_back(static_cast<tagged_block *>(mem)->id);
}

// Allocates a temporary block registered with record_destr. Its fields are filled in after
// allocation, so the destructor later reads this id.
tagged_block *new_temp(pdc_core *pdc, destr_log &log, int id) {
    auto *b = static_cast<tagged_block *>(
        pdc_alloc_temp(pdc, sizeof(tagged_block), "test_temp", &log, record_destr));
    *b = {&log, id};
    return b;
}

TEST_F(CoreTest, ReleaseKeepsOrderAndSweepRunsDestructorsOldestFirst) {
    destr_log log;
    new_temp(pdc, log, 1);
    tagged_block *b2 = new_temp(pdc, log, 2);
    new_temp(pdc, log, 3);
    // Releasing one temporary block runs its destructor at once and leaves the others registered.
    pdc_release_temp(pdc, b2);
    EXPECT_EQ(log.order, (std::vector<int>{2}));
    // The sweep runs the remaining destructors oldest first: 1, then 3.
    pdc_sweep_temp(pdc);
    EXPECT_EQ(log.order, (std::vector<int>{2, 1, 3}));
    pdc_sweep_temp(pdc); // empty now
    EXPECT_EQ(log.order.size(), 3u);
}

TEST_F(CoreTest, TemporaryListGrowsByTwenty) {
    // Counted relative to before, so only grow calls made by this test count.
    const long before = calls_tagged(ta, "pdc_tmlist_grow");
    for (int i = 0; i < 41; ++i)
        pdc_alloc_temp_zeroed(pdc, 8, "t", nullptr, nullptr);
    // 41 blocks pass the capacities 20 and 40, so the list grows to 20, 40 and then 60: three grow
    // calls.
    EXPECT_EQ(calls_tagged(ta, "pdc_tmlist_grow") - before, 3); // 20, 40, 60
    pdc_sweep_temp(pdc);
    // After the sweep the list keeps its capacity of 60, so 60 new blocks fit without another
    // grow.
    for (int i = 0; i < 60; ++i)
        pdc_alloc_temp(pdc, 8, "t", nullptr, nullptr);
    EXPECT_EQ(calls_tagged(ta, "pdc_tmlist_grow") - before, 3) << "the swept list is reused";
    pdc_sweep_temp(pdc);
}

TEST_F(CoreTest, ResizeTempFollowsTheBlock) {
    destr_log log;
    tagged_block *a = new_temp(pdc, log, 7);
    void *other = pdc_alloc_temp(pdc, 4, "t", nullptr, nullptr);
    // Growing to 65536 bytes tags the call with grow_tag. The old contents survive the move, so
    // the id still reads 7.
    auto *big = static_cast<tagged_block *>(pdc_resize_temp(pdc, a, 1 << 16, "grow_tag"));
    EXPECT_EQ(ta.last_caller, "grow_tag");
    EXPECT_EQ(big->id, 7);
    pdc_release_temp(pdc, big); // found under its new address
    EXPECT_EQ(log.order, (std::vector<int>{7}));
    pdc_release_temp(pdc, other);
}

TEST_F(CoreTest, UnknownTemporaryBlocksRaise) {
    void *plain = pdc_alloc(pdc, 4, "plain");
    // pdc_resize_temp on a block that is not in the temporary list raises 1916 with the caller's
    // tag.
    EXPECT_NE(raised([&] { pdc_resize_temp(pdc, plain, 8, "resize_tag"); }), 0);
    EXPECT_EQ(pdc_last_errnum(pdc), 1916);
    EXPECT_STREQ(pdc_last_errmsg(pdc), "Illegal call to realloc_tmp() in function resize_tag");

    EXPECT_NE(raised([&] { pdc_release_temp(pdc, plain); }), 0);
    EXPECT_EQ(pdc_last_errnum(pdc), 1918);
    EXPECT_STREQ(pdc_last_errmsg(pdc), "Illegal call to free_tmp()");
    // The block is an ordinary allocation, so the test frees it normally.
    pdc_release(pdc, plain);
}

TEST_F(CoreTest, RegisterThatCannotGrowFreesTheBlock) {
    destr_log log;
    for (int i = 0; i < 20; ++i) // the list is full now
        pdc_alloc_temp(pdc, 4, "t", nullptr, nullptr);
    auto *b = static_cast<tagged_block *>(pdc_alloc(pdc, sizeof(tagged_block), "mine"));
    *b = {&log, 5};
    // Fails the next allocation, which is the list's growth inside pdc_register_temp.
    ta.fail_at = ta.calls + 1;
    EXPECT_TRUE(client_call(pdc, "PDF_r", [&] { pdc_register_temp(pdc, b, &log, record_destr); }));
    EXPECT_EQ(ta.failed_caller, "pdc_tmlist_grow");
    EXPECT_STREQ(pdc_last_errmsg(pdc), "Out of memory in function pdc_tmlist_grow");
    EXPECT_EQ(log.order, (std::vector<int>{5})); // destroyed, and freed (TearDown counts)
}

// ---------------------------------------------------------------------------
// pools

TEST_F(CoreTest, PoolRoundsItemsAndAddsABlockPer1000) {
    // An item size of 30 is rounded up to 32, the spacing checked below.
    pdc_mempool *mp = pdc_mp_new(pdc, 30);
    const long blocks_before = calls_tagged(ta, "pdc_mp_alloc");
    std::vector<char *> items;
    for (int i = 0; i < 1000; ++i)
        items.push_back(static_cast<char *>(pdc_mp_alloc(mp)));
    // one block table and one block for the first thousand
    EXPECT_EQ(calls_tagged(ta, "pdc_mp_alloc") - blocks_before, 2);
    // handed out from the end of the block towards its start, 32 bytes apart
    for (int i = 1; i < 1000; ++i)
        ASSERT_EQ(items[i - 1] - items[i], 32) << i;
    std::memset(items[0], 0xAB, 32); // the whole item is usable

    // The 1001st item needs a second block: one more tagged call, and no new block table.
    items.push_back(static_cast<char *>(pdc_mp_alloc(mp))); // 1001st
    EXPECT_EQ(calls_tagged(ta, "pdc_mp_alloc") - blocks_before, 3);
    EXPECT_EQ(ta.last_caller, "pdc_mp_alloc");

    // a released item is the next one handed out
    pdc_mp_release(mp, items[500]);
    EXPECT_EQ(pdc_mp_alloc(mp), items[500]);
    pdc_mp_dispose(mp);
}

TEST_F(CoreTest, PoolItemsHoldAtLeastTheirLink) {
    // A size of 2 is raised to hold at least a pointer, since a free item holds the free-list
    // link. It also stays a multiple of 4.
    pdc_mempool *mp = pdc_mp_new(pdc, 2);
    auto *a = static_cast<char *>(pdc_mp_alloc(mp));
    auto *b = static_cast<char *>(pdc_mp_alloc(mp));
    EXPECT_GE(a - b, static_cast<long>(sizeof(void *)));
    EXPECT_EQ((a - b) % 4, 0);
    pdc_mp_dispose(mp);

    // sizes that are multiples of 4 but not of 8 keep their size
    mp = pdc_mp_new(pdc, 12);
    a = static_cast<char *>(pdc_mp_alloc(mp));
    b = static_cast<char *>(pdc_mp_alloc(mp));
    EXPECT_EQ(a - b, 12);
    pdc_mp_dispose(mp);

    // A zero item size raises 1910, as the allocators do.
    EXPECT_TRUE(client_call(pdc, "PDF_p", [&] { pdc_mp_new(pdc, 0); }));
    EXPECT_EQ(pdc_last_errnum(pdc), 1910);
}

// ---------------------------------------------------------------------------
// recovery stack

TEST_F(CoreTest, NestedRegionsInnerCatchClearsErrorState) {
    bool outer_caught = false, inner_caught = false, after = false;
    // The inner catch handles the error, so the outer region runs on and closes normally. The
    // error record survives the handling.
    PDC_TRY(pdc) {
        PDC_TRY(pdc) {
            pdc_raise(pdc, 1000, "inner");
        }
        PDC_CATCH(pdc) {
            inner_caught = true;
        }
        // After an inner catch the core is out of error state, unlike after an outer catch.
        EXPECT_FALSE(pdc_in_error(pdc));
        after = true;
    }
    PDC_CATCH(pdc) {
        outer_caught = true;
    }
    EXPECT_TRUE(inner_caught);
    EXPECT_TRUE(after);
    EXPECT_FALSE(outer_caught);
    EXPECT_EQ(pdc_recovery_depth(pdc), 0);
    EXPECT_EQ(pdc_last_errnum(pdc), 1000);
    // The 1000 message uses its single parameter as the function name.
    EXPECT_STREQ(pdc_last_errmsg(pdc), "Out of memory in function inner");
}

TEST_F(CoreTest, ReraiseCarriesTheMessageOutward) {
    int outer = 0;
    PDC_TRY(pdc) {
        PDC_TRY(pdc) {
            pdc_raise(pdc, 1106, "width", "x");
        }
        PDC_CATCH(pdc) {
            // pdc_reraise does not return. It raises the same number and message at the enclosing
            // point.
            pdc_reraise(pdc);
        }
        ADD_FAILURE() << "reraise returned";
    }
    PDC_CATCH(pdc) {
        outer = pdc_last_errnum(pdc);
    }
    EXPECT_EQ(outer, 1106);
    EXPECT_STREQ(pdc_last_errmsg(pdc), "Integer parameter 'width' has bad value x");
}

TEST_F(CoreTest, OnlyOutOfMemoryEscapesASwallowingCatch) {
    // For 1100 the inner catch swallows the error. For 1000, pdc_reraise_if_oom passes it on to
    // the outer catch.
    for (int errnum : {1100, 1000}) {
        bool outer = false;
        PDC_TRY(pdc) {
            PDC_TRY(pdc) {
                pdc_raise(pdc, errnum, "p");
            }
            PDC_CATCH(pdc) {
                pdc_reraise_if_oom(pdc);
            }
        }
        PDC_CATCH(pdc) {
            outer = true;
        }
        EXPECT_EQ(outer, errnum == 1000) << errnum;
    }
}

TEST_F(CoreTest, FirstErrorWins) {
    ASSERT_TRUE(client_call(pdc, "PDF_first", [&] { pdc_raise(pdc, 1100, "first"); }));
    pdc_raise(pdc, 1202, "second"); // returns: the core is in error state
    EXPECT_EQ(pdc_last_errnum(pdc), 1100);
    EXPECT_STREQ(pdc_last_errmsg(pdc), "Parameter 'first' is empty");
}

TEST_F(CoreTest, ClientIsRefusedAfterAnOuterCatch) {
    // After this outer catch, later client calls are refused: the body is skipped, pdc_begin_call
    // returns false, and the record keeps the failing API name.
    ASSERT_TRUE(client_call(pdc, "PDF_begin_page", [&] { pdc_raise(pdc, 1202, "pagewidth"); }));
    bool ran = false;
    EXPECT_FALSE(client_call(pdc, "PDF_end_page", [&] { ran = true; }));
    EXPECT_FALSE(ran);
    EXPECT_FALSE(pdc_begin_call(pdc, "PDF_close"));
    EXPECT_EQ(pdc_last_errnum(pdc), 1202);
    EXPECT_STREQ(pdc_last_errmsg(pdc), "Unknown key 'pagewidth'");
    EXPECT_STREQ(pdc_last_apiname(pdc), "PDF_begin_page");
}

TEST_F(CoreTest, BeginCallResetsTheNumberOnly) {
    // Sets number 1014 without raising. The following pdc_begin_call puts the number back to 0.
    pdc_set_message(pdc, 1014);
    ASSERT_TRUE(pdc_begin_call(pdc, "PDF_next"));
    EXPECT_EQ(pdc_last_errnum(pdc), 0);
    EXPECT_STREQ(pdc_last_errmsg(pdc), "");
}

// Opens `depth` nested regions and runs fn in the innermost; returns the
// depth whose catch saw the error (0 = none).
template <class F> int nest(pdc_core *pdc, int depth, F &fn) {
    // Each level opens its own point and recurses, so depth levels are nested. The depth of the
    // catching level is passed back out through every enclosing level's normal return.
    int seen = 0;
    PDC_TRY(pdc) {
        if (depth > 1)
            seen = nest(pdc, depth - 1, fn);
        else
            fn();
    }
    PDC_CATCH(pdc) {
        seen = depth;
    }
    return seen;
}

TEST_F(CoreTest, RecoveryStackDoublesAt11And21) {
    std::vector<int> capacity;
    auto probe = [&] { capacity.push_back(pdc_recovery_capacity(pdc)); };
    // Depth 10 fits the first 10 slots. 11 doubles the stack to 20, and 21 to 40. 41 doubles it to
    // 80. Capacity never shrinks, so the run at depth 20 still sees 20.
    for (int depth : {10, 11, 20, 21, 40, 41})
        nest(pdc, depth, probe);
    EXPECT_EQ(capacity, (std::vector<int>{10, 20, 20, 40, 40, 80}));
    // Three doublings mean three allocations tagged pdc_jbuf.
    EXPECT_EQ(calls_tagged(ta, "pdc_jbuf"), 3);
    EXPECT_EQ(pdc_recovery_depth(pdc), 0);
}

TEST_F(CoreTest, RecoveryStackThatCannotGrowReachesTheCurrentPoint) {
    bool inner_ran = false;
    auto fn = [&] { inner_ran = true; };
    ta.fail_at = ta.calls + 1; // the doubling at the 11th point
    // Opening the 11th point fails, and the error goes to the 10th point. Depths count down from
    // 11 at the outermost level, so that is nest's depth 2.
    const int seen = nest(pdc, 11, fn);
    EXPECT_FALSE(inner_ran);
    EXPECT_EQ(seen, 2) << "the 10th point (depth 2 of 11) catches";
    EXPECT_EQ(ta.failed_caller, "pdc_jbuf");
    EXPECT_EQ(pdc_recovery_depth(pdc), 0);
    // The failed growth leaves the capacity at 10. No pdc_begin_call ran, so no API name is
    // recorded.
    EXPECT_EQ(pdc_recovery_capacity(pdc), 10);
    EXPECT_EQ(pdc_last_errnum(pdc), 1000);
    EXPECT_STREQ(pdc_last_errmsg(pdc), "Out of memory in TRY function (nesting level: 10)");
    EXPECT_STREQ(pdc_last_apiname(pdc), "");
}

TEST_F(CoreTest, UnbalancedCatchReports1902) {
    using pop_fn = bool (*)(pdc_core *);
    // The three ways of closing a point, each tried here with no point open.
    const pop_fn pops[] = {[](pdc_core *p) { return pdc_catch_inner(p); },
                           [](pdc_core *p) { return pdc_catch_outer(p); },
                           [](pdc_core *p) {
                               pdc_leave_try(p);
                               return false;
                           }};
    for (pop_fn pop : pops) {
        ta.reports.clear();
        ta.report_types.clear();
        // Each one reports once through the handler with type 12, sets 1902 and leaves the depth
        // at 0.
        EXPECT_FALSE(pop(pdc));
        ASSERT_EQ(ta.reports.size(), 1u);
        EXPECT_EQ(ta.report_types[0], 12);
        EXPECT_EQ(ta.reports[0], "exception stack underflow");
        EXPECT_EQ(pdc_last_errnum(pdc), 1902);
        EXPECT_EQ(pdc_recovery_depth(pdc), 0);
    }
}

TEST_F(CoreTest, EarlyLeaveKeepsTheStackBalanced) {
    // Returning from inside a region needs pdc_leave_try first to pop its point. Otherwise the
    // depth would stay at 1 after the return.
    auto early = [&](bool leave) -> int {
        PDC_TRY(pdc) {
            if (leave) {
                pdc_leave_try(pdc);
                return 1;
            }
        }
        PDC_CATCH(pdc) {}
        return 0;
    };
    EXPECT_EQ(early(true), 1);
    EXPECT_EQ(pdc_recovery_depth(pdc), 0);
    EXPECT_EQ(early(false), 0);
    EXPECT_EQ(pdc_recovery_depth(pdc), 0);
}

// Without a recovery point the handler receives "[%d] %s: %s".
TEST_F(CoreTest, RaiseWithoutRecoveryPointCallsTheHandler) {
    // Registers the messages numbered from 2000, so 2100 resolves. escape makes the test handler
    // throw test_handler_escape, so the test goes on after the report.
    pdc_add_message_table(pdc, 2000, pdf_messages, pdf_message_count);
    ta.escape = true;
    ASSERT_TRUE(pdc_begin_call(pdc, "PDF_begin_page"));
    EXPECT_THROW(pdc_raise(pdc, 2100, "object"), test_handler_escape);
    ASSERT_EQ(ta.reports.size(), 1u);
    EXPECT_EQ(ta.report_types[0], 12);
    EXPECT_EQ(ta.reports[0],
              "[2100] PDF_begin_page: Function must not be called in 'object' scope");
}

TEST_F(CoreTest, RaiseWithoutApiNameGivesTheMessageAlone) {
    ta.escape = true;
    // With no API call begun, the report is the message alone, without the "[num] name: " prefix.
    EXPECT_THROW(pdc_raise(pdc, 1014), test_handler_escape);
    ASSERT_EQ(ta.reports.size(), 1u);
    EXPECT_EQ(ta.reports[0], "Couldn't write output");
}

pdc_core *death_core; // reachable at exit, so that the leak checker stays quiet

void raise_without_recovery(pdc_error_fp handler) {
    // A null handler selects the default one. Null allocator functions select the runtime
    // library's.
    death_core = pdc_new_core(handler, nullptr, nullptr, nullptr, nullptr, "VELDAN", "4.0    ");
    pdc_add_message_table(death_core, 2000, pdf_messages, pdf_message_count);
    pdc_begin_call(death_core, "PDF_begin_page");
    pdc_raise(death_core, 2100, "object");
}

// The default handler writes "fatal exception: " and the report on a line of its own, then exits
// with 99.
TEST(CoreDeathTest, DefaultHandlerPrintsAndExits99) {
    EXPECT_EXIT(raise_without_recovery(nullptr), ::testing::ExitedWithCode(99),
                "^fatal exception: \\[2100\\] PDF_begin_page: Function must not be called in "
                "'object' scope\n$");
}

// Even when the handler returns, the raise still ends the process with 99.
TEST(CoreDeathTest, HandlerThatReturnsStillEndsTheProcess) {
    EXPECT_EXIT(raise_without_recovery([](void *, int, const char *) {}),
                ::testing::ExitedWithCode(99), "");
}

struct apiname_case {
    const char *name;
    int objorient;
    bool binding;
    const char *recorded;
};

void PrintTo(const apiname_case &c, std::ostream *os) {
    *os << c.recorded;
}

class ApiName : public CoreTest, public ::testing::WithParamInterface<apiname_case> {};

TEST_P(ApiName, Recorded) {
    const apiname_case &c = GetParam();
    // The recorded name depends on objorient, on whether a binding string is set, and on the
    // name's length.
    pdc->objorient = c.objorient;
    if (c.binding) {
        pdc->binding = static_cast<char *>(pdc_alloc(pdc, 5, "pdf_set_binding"));
        std::memcpy(pdc->binding, "Java", 5);
    }
    ASSERT_TRUE(pdc_begin_call(pdc, c.name));
    EXPECT_STREQ(pdc_last_apiname(pdc), c.recorded);
}

// A leading newline is stripped, and objorient 1 drops the "PDF_" prefix. With a binding set, the
// trailing "2" of PDF_load_image2 is dropped, while "2" alone is kept. Names are cut to 31
// characters.
INSTANTIATE_TEST_SUITE_P(
    Core, ApiName,
    ::testing::Values(apiname_case{"PDF_fit_image", 0, false, "PDF_fit_image"},
                      apiname_case{"\nPDF_begin_page", 0, false, "PDF_begin_page"},
                      apiname_case{"PDF_begin_page", 1, false, "begin_page"},
                      apiname_case{"PDF_load_image2", 0, false, "PDF_load_image2"},
                      apiname_case{"PDF_load_image2", 0, true, "PDF_load_image"},
                      apiname_case{"2", 0, true, "2"},
                      apiname_case{"PDF_a_function_name_longer_than_31", 0, false,
                                   "PDF_a_function_name_longer_than"}));

// ---------------------------------------------------------------------------
// out of memory everywhere

constexpr int WORK_DEPTH = 12; // passes the first doubling of the recovery stack

// Destructor that counts its calls in the int passed as opaque.
void count_destr(void *opaque, void *) {
    ++*static_cast<int *>(opaque);
}

// One API call's worth of core work: nested regions, temporary memory, a
// pool, a prefix. Every region passes errors on, half of them through the
// out-of-memory filter.
void representative_work(pdc_core *pdc, int *destructed) {
    // Creates 25 temporary blocks (past one growth of the list) and a zeroed block that is resized
    // and released. It also registers a plain block, fills a pool past one block, and allocates
    // under a pushed message prefix.
    auto innermost = [&] {
        for (int i = 0; i < 25; ++i)
            pdc_alloc_temp(pdc, 16, "work_temp", nullptr, nullptr);
        // This block's destructor runs at release and the registered plain block's at the sweep. A
        // complete run therefore counts 2.
        void *t = pdc_alloc_temp_zeroed(pdc, 8, "work_temp_zeroed", destructed, count_destr);
        t = pdc_resize_temp(pdc, t, 4096, "work_resize_temp");
        pdc_release_temp(pdc, t);
        pdc_register_temp(pdc, pdc_alloc(pdc, 32, "work_plain"), destructed, count_destr);

        pdc_mempool *mp = pdc_mp_new(pdc, 30);
        // This region disposes the pool before passing the error on, so a failed pool allocation
        // leaves no block behind.
        PDC_TRY(pdc) {
            for (int i = 0; i < 1001; ++i)
                pdc_mp_alloc(mp);
        }
        PDC_CATCH(pdc) {
            pdc_mp_dispose(mp);
            pdc_reraise(pdc);
        }
        pdc_mp_dispose(mp);

        pdc_push_errmsg(pdc, 7001, "Foo");
        pdc_alloc_temp(pdc, 16, "work_after_push", nullptr, nullptr);
        pdc_drop_errmsg(pdc);
    };
    // Twelve nested points, which passes the doubling at 11. Odd depths reraise everything, even
    // depths only out-of-memory. Every error here is 1000, so all of them reach client_call.
    std::function<void(int)> level = [&](int depth) {
        PDC_TRY(pdc) {
            if (depth > 1)
                level(depth - 1);
            else
                innermost();
        }
        PDC_CATCH(pdc) {
            if (depth % 2)
                pdc_reraise(pdc);
            else
                pdc_reraise_if_oom(pdc);
        }
    };
    level(WORK_DEPTH);
}

TEST(CoreOutOfMemory, EveryAllocationOfARepresentativeCall) {
    long n = 1;
    for (;; ++n) {
        test_alloc ta;
        pdc_core *pdc = test_core_new(ta);
        ASSERT_NE(pdc, nullptr);
        pdc_add_message_table(pdc, 7000, pdf_font_messages, pdf_font_message_count);
        // Fails the nth allocation after creation. The loop stops at the first n that the whole
        // call survives.
        ta.fail_at = ta.calls + n;
        int destructed = 0;
        const bool caught =
            client_call(pdc, "PDF_work", [&] { representative_work(pdc, &destructed); });
        // No error came back, so the work ran to the end without reaching fail_at.
        if (!caught) {
            EXPECT_LT(ta.calls, ta.fail_at) << "a failed allocation went unnoticed";
            pdc_sweep_temp(pdc);
            EXPECT_EQ(destructed, 2);
            pdc_dispose_core(pdc);
            EXPECT_EQ(ta.live, 0);
            break;
        }
        const std::string tag = ta.failed_caller;
        EXPECT_EQ(pdc_last_errnum(pdc), 1000) << tag;
        std::string expected = "Out of memory in function " + tag;
        // A failed growth of the recovery stack reports nesting level 10. An allocation under the
        // pushed prefix gets the "Font 'Foo': " prefix from the message table.
        if (tag == "pdc_jbuf")
            expected = "Out of memory in TRY function (nesting level: 10)";
        else if (tag == "work_after_push")
            expected = "Font 'Foo': " + expected;
        EXPECT_STREQ(pdc_last_errmsg(pdc), expected.c_str()) << "allocation " << n;
        EXPECT_EQ(pdc_recovery_depth(pdc), 0);
        EXPECT_TRUE(ta.reports.empty());
        pdc_dispose_core(pdc); // temporary blocks left by the failed call go here
        EXPECT_EQ(ta.live, 0) << "leak when allocation " << n << " (" << tag << ") fails";
        ASSERT_LT(n, 1000);
    }
    // A complete run needs more than 30 allocations, so every one of them was made to fail in
    // turn.
    EXPECT_GT(n, 30);
}

} // namespace
