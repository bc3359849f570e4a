// JPEG 2000 files: the box walk on its own, where its findings can be
// checked, then the whole load into a document in memory.
#include "fz_common.h"
#include "fz_targets.h"

#include "p_jpx.h"

#include <cmath>
#include <cstring>

namespace {

// Input bytes with a read position. pos stays between 0 and size because mem_seek refuses anything
// outside that range and mem_read never advances past the end.
struct memory_input {
    const uint8_t *data;
    size_t size;
    long pos;
};

// Copies at most the bytes left. With size 10 and pos 8, a request for 5 returns 2 and leaves pos
// at 10; later reads return 0.
size_t mem_read(void *opaque, void *buf, size_t len) {
    auto *m = static_cast<memory_input *>(opaque);
    const size_t left = m->size - static_cast<size_t>(m->pos);
    const size_t n = len < left ? len : left;
    if (n)
        std::memcpy(buf, m->data + m->pos, n);
    m->pos += static_cast<long>(n);
    return n;
}
bool mem_seek(void *opaque, long pos) {
    auto *m = static_cast<memory_input *>(opaque);
    // Seeking to exactly size is allowed, so the end position is valid and a read there returns
    // nothing.
    if (pos < 0 || static_cast<size_t>(pos) > m->size)
        return false;
    m->pos = pos;
    return true;
}
long mem_tell(void *opaque) {
    return static_cast<memory_input *>(opaque)->pos;
}
long mem_size(void *opaque) {
    return static_cast<long>(static_cast<memory_input *>(opaque)->size);
}

void walk(const uint8_t *data, size_t size) {
    pdc_core *pdc = fz_core_new();
    memory_input m{data, size, 0};
    const pdf_jpx_input in{&m, mem_read, mem_seek, mem_tell, mem_size};
    PDC_TRY(pdc) {
        pdf_jpx_info info{};
        // On success the walk must have found a codestream box, a nonzero width and height, and
        // finite, non-negative resolutions. On refusal it must have recorded an error number.
        if (pdf_jpx_walk_boxes(pdc, &in, "input.jp2", &info)) {
            FZ_EXPECT(info.boxes & PDF_JPX_JP2C);
            FZ_EXPECT(info.width >= 1 && info.height >= 1);
            FZ_EXPECT(std::isfinite(info.dpi_x) && std::isfinite(info.dpi_y));
            FZ_EXPECT(info.dpi_x >= 0 && info.dpi_y >= 0);
        } else {
            FZ_EXPECT(pdc_last_errnum(pdc) != 0);
        }
    }
    PDC_CATCH(pdc) {}
    pdc_dispose_core(pdc);
}

} // namespace

int fz_jpx(const uint8_t *data, size_t size) {
    // The box walk runs on a core of its own first, so its findings are checked even for files the
    // full load later refuses.
    walk(data, size);
    fz_image_document(data, size, "jpeg2000", "", nullptr);
    return 0;
}
