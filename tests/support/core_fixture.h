// A core on the tracking allocator: CoreTest as a fixture, test_core where a
// test needs cores of its own. Both check at the end that nothing leaked.
#ifndef CORE_FIXTURE_H
#define CORE_FIXTURE_H

#include "pc_core.h"
#include "test_alloc.h"

#include <gtest/gtest.h>

#include <string>

inline void end_test_core(pdc_core *pdc, const test_alloc &ta) {
    if (pdc) {
        pdc_sweep_temp(pdc);
        pdc_dispose_core(pdc);
    }
    EXPECT_EQ(ta.live, 0) << "leaked blocks";
}

struct test_core {
    test_alloc ta;
    pdc_core *pdc = test_core_new(ta);

    test_core() { EXPECT_NE(pdc, nullptr); }
    ~test_core() { end_test_core(pdc, ta); }
    test_core(const test_core &) = delete;
    test_core &operator=(const test_core &) = delete;
};

// Fixtures that prepare the environment first call CoreTest::SetUp after it,
// and CoreTest::TearDown before they clean up.
class CoreTest : public ::testing::Test {
  protected:
    test_alloc ta;
    pdc_core *pdc = nullptr;

    void SetUp() override {
        pdc = test_core_new(ta);
        ASSERT_NE(pdc, nullptr);
    }
    void TearDown() override {
        end_test_core(pdc, ta);
        pdc = nullptr;
    }
    int errnum() { return pdc_last_errnum(pdc); }
    std::string errmsg() { return pdc_last_errmsg(pdc); }

    // Runs fn inside a recovery point; returns the raised error number or 0.
    template <class F> int raised(F fn) {
        int num = 0;
        PDC_TRY(pdc) {
            fn();
        }
        PDC_CATCH(pdc) {
            num = pdc_last_errnum(pdc);
        }
        return num;
    }
};

#endif
