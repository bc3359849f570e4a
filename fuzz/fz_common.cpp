/*
 * Shared helpers for the fuzz targets: fz_fail reports a failed expectation and aborts,
 * fz_core_new returns a core whose error handler prints nothing, and fz_image_document builds a
 * complete document in memory around one input image. set_security runs before the document
 * begins, so compatibility and passwords are already set. The input is then read from a virtual
 * file, placed either with the tool's placement calls or on a fixed page, and the closed output's
 * header and trailer are checked. Library errors end in the PDF_CATCH block, which accepts them
 * only when no image loaded.
 */
#include "fz_common.h"

#include "fz_targets.h"

#include "p_messages.h"
#include "rp_placement.h"
#include "rp_settings.h"
#include "veldan.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

// Aborting instead of returning makes the fuzzer record the input as a crash.
void fz_fail(const char *what, const char *file, int line) {
    std::fprintf(stderr, "%s:%d: expectation failed: %s\n", file, line, what);
    std::abort();
}

namespace {

// Discards every message, so a refused input leaves no console output.
void quiet_handler(void *, int, const char *) {}

// Header and trailer of a complete file; what lies between is judged by the
// end-to-end tests' independent readers.
void check_pdf_frame(const char *buf, long len) {
    // A length above 20 keeps both the 7-byte header comparison and the 6-byte trailer comparison
    // inside the buffer.
    FZ_EXPECT(len > 20);
    FZ_EXPECT(std::memcmp(buf, "%PDF-1.", 7) == 0);
    FZ_EXPECT(std::memcmp(buf + len - 6, "%%EOF\n", 6) == 0);
}

void set_security(PDF *p, const converter_settings &s) {
    // Level 2 gets version 1.6 and any other level 1.5, so the version is set even for plain
    // documents.
    PDF_set_parameter(p, "compatibility", s.security_level == 2 ? "1.6" : "1.5");
    if (s.security_level == 0)
        return;
    if (!s.user_password.empty())
        PDF_set_parameter(p, "userpassword", s.user_password.c_str());
    // The owner password and the fixed permission string are set on every encrypted run; the user
    // password is set only when one is given.
    PDF_set_parameter(p, "masterpassword", s.owner_password.c_str());
    PDF_set_parameter(p, "permissions", "noprint nocopy");
}

} // namespace

pdc_core *fz_core_new() {
    pdc_core *pdc =
        pdc_new_core(quiet_handler, nullptr, nullptr, nullptr, nullptr, "VELDAN", "4.0    ");
    FZ_EXPECT(pdc);
    pdc_add_message_table(pdc, 2000, pdf_messages, pdf_message_count);
    return pdc;
}

bool fz_image_document(const uint8_t *data, size_t size, const char *imagetype,
                       const char *load_options, const converter_settings *s) {
    PDF *p = PDF_new();
    FZ_EXPECT(p);
    bool loaded = false;
    PDF_TRY(p) {
        if (s)
            set_security(p, *s);
        PDF_set_parameter(p, "imagewarning", "false");
        PDF_begin_document(p, "", 0, "");
        PDF_create_pvf(p, "/fuzz/input", 0, data, size, "");
        int im = PDF_load_image(p, imagetype ? imagetype : "jpeg", "/fuzz/input", 0, load_options);
        if (im == -1 && !imagetype)
            im = PDF_load_image(p, "jpeg2000", "/fuzz/input", 0, load_options);
        loaded = im != -1;
        if (loaded && s) {
            rp_placement place;
            begin_image_page(p, *s, im, place);
            place_image(p, im, place);
        } else {
            // The fixed page is 595 by 842 points. The 20-point offset and the 555 by 802 box
            // leave 20 points on every side, since 595 - 2*20 = 555 and 842 - 2*20 = 802.
            PDF_begin_page(p, 595, 842);
            if (loaded)
                PDF_fit_image(p, im, 20, 20, "boxsize {555 802} position center fitmethod meet");
        }
        if (loaded)
            PDF_close_image(p, im);
        PDF_end_page(p);
        PDF_end_document(p, "");
        long len = 0;
        const char *buf = PDF_get_buffer(p, &len);
        check_pdf_frame(buf, len);
    }
    PDF_CATCH(p) {
        // A refused image ends in its message; only a document that got an
        // image page must not fail later.
        FZ_EXPECT(!loaded);
    }
    PDF_delete(p);
    return loaded;
}
