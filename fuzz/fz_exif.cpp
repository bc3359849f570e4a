// Exif blocks: any bytes give an answer within the reader's promises.
#include "fz_targets.h"

#include "p_exif.h"

int fz_exif(const uint8_t *data, size_t size) {
    const pdf_exif_info e = pdf_read_exif(data, size);
    FZ_EXPECT(e.orientation >= 1 && e.orientation <= 8);
    // both resolutions or neither, each within the believed range
    FZ_EXPECT((e.dpi_x == 0) == (e.dpi_y == 0));
    if (e.dpi_x != 0) {
        FZ_EXPECT(e.dpi_x >= PDF_EXIF_MIN_DPI && e.dpi_x <= PDF_EXIF_MAX_DPI);
        FZ_EXPECT(e.dpi_y >= PDF_EXIF_MIN_DPI && e.dpi_y <= PDF_EXIF_MAX_DPI);
    }
    return 0;
}
