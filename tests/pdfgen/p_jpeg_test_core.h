// A core on the tracking allocator for the JPEG reader's tests.
#ifndef P_JPEG_TEST_CORE_H
#define P_JPEG_TEST_CORE_H

#include "p_messages.h"
#include "pc_core.h"
#include "test_alloc.h"

#include <gtest/gtest.h>

#include <string>

inline void jpeg_test_handler(void *, int, const char *) {}

class JpegCore : public ::testing::Test {
  protected:
    test_alloc ta;
    pdc_core *pdc = nullptr;

    void SetUp() override {
        pdc = pdc_new_core(jpeg_test_handler, test_alloc_malloc, test_alloc_realloc,
                           test_alloc_free, &ta, "VELDAN", "4.0    ");
        ASSERT_NE(pdc, nullptr);
        pdc_add_message_table(pdc, 2000, pdf_messages, pdf_message_count);
    }
    std::string errmsg() { return pdc_last_errmsg(pdc); }
    void TearDown() override {
        pdc_sweep_temp(pdc);
        pdc_dispose_core(pdc);
        EXPECT_EQ(ta.live, 0) << "leaked blocks";
    }
};

#endif
