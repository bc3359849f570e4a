// A core on the tracking allocator for the core-service tests.
#ifndef CORE_FIXTURE_H
#define CORE_FIXTURE_H

#include "pc_core.h"
#include "test_alloc.h"

#include <gtest/gtest.h>

#include <string>

inline void fixture_error_handler(void *, int, const char *) {}

class CoreTest : public ::testing::Test {
  protected:
    test_alloc ta;
    pdc_core *pdc = nullptr;

    void SetUp() override {
        pdc = pdc_new_core(fixture_error_handler, test_alloc_malloc, test_alloc_realloc,
                           test_alloc_free, &ta, "VELDAN", "4.0    ");
        ASSERT_NE(pdc, nullptr);
    }
    void TearDown() override {
        pdc_sweep_temp(pdc);
        pdc_dispose_core(pdc);
        EXPECT_EQ(ta.live, 0) << "leaked blocks";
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
