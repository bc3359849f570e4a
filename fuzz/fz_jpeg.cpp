// JPEG files through the whole load: marker walk, lossless transcoding of the
// coefficients and the image written into a document in memory.
#include "fz_common.h"
#include "fz_targets.h"

int fz_jpeg(const uint8_t *data, size_t size) {
    fz_image_document(data, size, "jpeg", "", nullptr);
    return 0;
}
