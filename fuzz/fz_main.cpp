// The libFuzzer entry point of one target; FZ_BODY names its body.
#include "fz_targets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    return FZ_BODY(data, size);
}
