// A core on the tracking allocator for the JPEG reader's tests, with the
// generator's messages.
#ifndef P_JPEG_TEST_CORE_H
#define P_JPEG_TEST_CORE_H

#include "core_fixture.h"
#include "p_messages.h"

class JpegCore : public CoreTest {
  protected:
    void SetUp() override {
        CoreTest::SetUp();
        pdc_add_message_table(pdc, 2000, pdf_messages, pdf_message_count);
    }
};

#endif
