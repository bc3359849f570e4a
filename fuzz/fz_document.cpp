// A whole document as the tool builds it: the image loaded as JPEG or else
// JPEG 2000, its page and placement from the tool's settings, plain or
// encrypted, closed into memory. The first byte chooses the settings.
#include "fz_common.h"
#include "fz_targets.h"

#include "rp_placement.h"
#include "rp_settings.h"

int fz_document(const uint8_t *data, size_t size) {
    if (size == 0)
        return 0;
    const unsigned pick = data[0];
    converter_settings s;
    static constexpr int page_sizes[] = {RP_PAGE_A4, RP_PAGE_FIT_IMAGE, RP_PAGE_LETTER, RP_PAGE_A5};
    s.page_size = page_sizes[pick & 3];
    s.security_level = static_cast<int>(pick >> 2 & 3) % 3;
    if (s.security_level) {
        s.owner_password = "owner";
        if (pick & 0x10)
            s.user_password = "reader";
    }
    s.landscape_auto = pick & 0x20;
    s.auto_orient = !(pick & 0x40);
    s.margin = pick & 0x80 ? 42.5 : 0;
    fz_image_document(data + 1, size - 1, nullptr, image_load_options(s), &s);
    return 0;
}
