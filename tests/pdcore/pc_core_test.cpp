#include "pc_core.h"
#include "pc_messages.h"
#include "test_alloc.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct handler_log {
    int calls = 0;
    std::string text;
};

void record_handler(void *opaque, int type, const char *msg) {
    auto *t = static_cast<test_alloc *>(opaque);
    (void)t;
    (void)type;
    (void)msg;
}

TEST(Core, NestedRegionsInnerCatchClearsErrorState) {
    test_alloc ta;
    pdc_core *pdc = pdc_new_core(record_handler, test_alloc_malloc, test_alloc_realloc,
                                 test_alloc_free, &ta, "VELDAN", "4.0    ");
    ASSERT_NE(pdc, nullptr);
    bool outer_caught = false, inner_caught = false, after = false;
    PDC_TRY(pdc) {
        PDC_TRY(pdc) { pdc_raise(pdc, 1000, "inner"); }
        PDC_CATCH(pdc) { inner_caught = true; }
        after = true;
    }
    PDC_CATCH(pdc) { outer_caught = true; }
    EXPECT_TRUE(inner_caught);
    EXPECT_TRUE(after);
    EXPECT_FALSE(outer_caught);
    EXPECT_EQ(pdc_last_errnum(pdc), 1000);
    EXPECT_STREQ(pdc_last_errmsg(pdc), "Out of memory in function inner");
    pdc_dispose_core(pdc);
    EXPECT_EQ(ta.live, 0);
}

} // namespace
