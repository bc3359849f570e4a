#include "rp_document.h"

#include "pc_outfile.h"
#include "rp_log.h"
#include "rp_placement.h"
#include "veldan.h"

#include <cstdarg>
#include <cstdio>
#include <iterator>
#include <string>
#include <string_view>

namespace {

constexpr const char *creator = "Pictavo (Server) v1.5";
constexpr const char *font_name = "Helvetica-Bold";
constexpr const char *font_encoding = "host";
constexpr double font_size = 58;
constexpr double blank_width = 595, blank_height = 842;
constexpr int library_write_failed = 1014; // PDF_get_errnum of a failed output write

// Denial keywords in the order of rp_permission; the last four need AES.
constexpr const char *denial_keywords[] = {"noprint",    "nomodify",     "nocopy",  "noannots",
                                           "noassemble", "noaccessible", "noforms", "nohiresprint"};
static_assert(std::size(denial_keywords) == RP_PERMISSION_COUNT);
constexpr int rc4_denials = 4;

struct info_field {
    const char *key;
    std::string converter_settings::*value;
};
constexpr info_field info_fields[] = {
    {"Author", &converter_settings::author},
    {"Subject", &converter_settings::subject},
    {"Title", &converter_settings::title},
    {"Keywords", &converter_settings::keywords},
};

// One document being built.
struct document {
    rp_driver &drv;
    PDF *p;
    const char *output_path;
    int font = -1;
    int pages = 0;
};

// Where an output is built until it is complete: hidden, beside the output so that
// putting it in place is a rename, and named unpredictably.
constexpr const char *temp_prefix = ".ravelpix-";
constexpr const char *temp_suffix = ".part";

// The library writes to the open temporary file; it is never reopened by name.
size_t write_output(PDF *p, void *data, size_t size) {
    return pdc_outfile_write(static_cast<pdc_outfile *>(PDF_get_opaque(p)), data, size);
}

void console(const rp_driver &drv, const char *fmt, ...) PDC_PRINTF_FORMAT(2, 3);
void console(const rp_driver &drv, const char *fmt, ...) {
    if (!drv.settings->show_status)
        return;
    va_list ap;
    va_start(ap, fmt);
    std::vfprintf(drv.console, fmt, ap);
    va_end(ap);
    std::fflush(drv.console);
}

// The same text on the console and in the log, where name is written escaped.
void report(rp_driver &drv, const char *before, std::string_view name = {},
            const char *after = "") {
    const std::string shown(name);
    console(drv, "%s%s%s", before, shown.c_str(), after);
    log_line(*drv.log, "%s%s%s", before, log_escape(name).c_str(), after);
}

void report_write_failure(rp_driver &drv, const char *output_path) {
    report(drv, "\nError:\nCouldn't write ", output_path,
           ".\nEnsure your free disk space is enough!\n");
    report_failure(drv, output_path, std::string("Couldn't write ") + output_path + ".");
}

void add_image_page(document &d, const char *image_path) {
    rp_driver &drv = d.drv;
    int image = -1;
    if (d.font == -1)
        d.font = PDF_load_font(d.p, font_name, 0, font_encoding, "");
    prepare_coming_images(drv);
    const char *load_options = image_load_options(*drv.settings);
    image = PDF_load_image(d.p, "jpeg", image_path, 0, load_options);
    if (image == -1)
        image = PDF_load_image(d.p, "jpeg2000", image_path, 0, load_options);
    if (image != -1) {
        rp_placement place;
        begin_image_page(d.p, *drv.settings, image, place);
        PDF_setfont(d.p, d.font, font_size);
        place_image(d.p, image, place);
        PDF_close_image(d.p, image);
        PDF_end_page(d.p);
        ++d.pages;
    }
    // Build mode 0 shows the run's count with this image; it is committed when the document is.
    const int shown = drv.settings->build_mode == 0 ? drv.converted_count + d.pages : d.pages;
    console(drv, "Total File(s) Converted: %d", shown);
    console(drv, "\r");
    log_line(*drv.log, "%s\t", log_escape(image_path).c_str());
    log_line(*drv.log, "%s\t", log_escape(d.output_path).c_str());
    log_line(*drv.log, "%s", image != -1 ? "Build_Ok\n" : "Skipped (Unsurpported File Type)\n");
    if (image == -1)
        report_failure(drv, image_path, "Skipped (Unsurpported File Type)");
}

// Everything between opening the file and leaving the exception level.
void build_body(document &d, const char *image_path) {
    PDF_set_info(d.p, "Creator", creator);
    for (const info_field &f : info_fields)
        if (!(d.drv.settings->*f.value).empty())
            PDF_set_info(d.p, f.key, (d.drv.settings->*f.value).c_str());
    PDF_set_parameter(d.p, "imagewarning", "false");
    PDF_set_parameter(d.p, "fontwarning", "false");
    PDF_set_parameter(d.p, "openaction", "type fitheight");

    if (image_path) {
        add_image_page(d, image_path);
    } else {
        reset_images(d.drv);
        while (next_image(d.drv))
            if (image_accepted(d.drv.current_image))
                add_image_page(d, d.drv.current_image.c_str());
    }

    if (d.pages > 0) {
        PDF_close(d.p);
    } else {
        // A document needs a page to be closed; without an image it is not kept.
        PDF_begin_page(d.p, blank_width, blank_height);
        PDF_end_page(d.p);
        PDF_close(d.p);
    }
    if (!image_path)
        log_line(*d.drv.log, "\nTotal File(s) Converted: %d\n", d.pages);
}

// The whole sequence; image_path is null for a combined document.
int build_document(rp_driver &drv, const char *output_path, const char *image_path) {
    const converter_settings &s = *drv.settings;

    pdc_outfile out;
    PDF *p = PDF_new2(nullptr, nullptr, nullptr, nullptr, &out);
    if (!p) {
        report(drv, "Couldn't create PDF object (out of memory)!\n");
        report_failure(drv, output_path, "Couldn't create PDF object (out of memory)!");
        return 0;
    }
    PDF_set_parameter(p, "compatibility", s.security_level == 2 ? "1.6" : "1.5");
    if (s.user_password_given && !s.user_password.empty())
        PDF_set_parameter(p, "userpassword", s.user_password.c_str());
    if (s.owner_password_given && !s.owner_password.empty()) {
        PDF_set_parameter(p, "masterpassword", s.owner_password.c_str());
        if (std::string denials = permission_text(s); !denials.empty())
            PDF_set_parameter(p, "permissions", denials.c_str());
    }

    // Looked at, never opened: a FIFO there must not stall the run, a link must not lead
    // the output elsewhere.
    pdc_path_kind kind = pdc_path_absent;
    const bool folder_open = pdc_outfile_open(&out, output_path, &kind);
    document d{drv, p, output_path};

    // The ways out before the file is written leave the region at its end, not by return.
    enum { building, skipped, open_failed, write_failed, rename_failed } outcome = building;
    PDF_TRY(p) {
        // An existing output is left exactly as it is until a complete document replaces it.
        if (!folder_open || kind == pdc_path_other)
            outcome = open_failed;
        else if (kind == pdc_path_regular && !s.overwrite_existing)
            outcome = skipped;
        else if (kind == pdc_path_regular && !pdc_outfile_writable(&out))
            outcome = open_failed;
        else if (!pdc_outfile_create(&out, temp_prefix, temp_suffix))
            outcome = open_failed;
        else {
            PDF_begin_document_callback(p, write_output, "");
            build_body(d, image_path);
        }
        if (outcome == building && d.pages > 0) {
            switch (pdc_outfile_commit(&out, s.overwrite_existing)) {
            case pdc_commit_done:
                break;
            case pdc_commit_name_taken:
                outcome = skipped;
                break;
            case pdc_commit_write_failed:
                outcome = write_failed;
                break;
            case pdc_commit_rename_failed:
                outcome = rename_failed;
                break;
            }
        }
    }
    PDF_CATCH(p) {
        if (PDF_get_errnum(p) == library_write_failed) {
            report_write_failure(drv, output_path);
        } else {
            report(drv, "\nError:\n", PDF_get_errmsg(p),
                   "\nIf this keeps happening, please pass this error message on to the "
                   "support of this program.\n");
            report_failure(drv, output_path, PDF_get_errmsg(p));
        }
        PDF_delete(p);
        // Half-written: never leave it behind.
        pdc_outfile_discard(&out);
        return 0;
    }
    PDF_delete(p);
    pdc_outfile_discard(&out);
    switch (outcome) {
    case building:
        break;
    case skipped:
        ++drv.skipped;
        console(drv, "\nDestination PDF file already exist,skip building it.\n");
        log_line(*drv.log, "\nDestination PDF file already exist, skip building it.\n");
        break;
    case open_failed:
        report(drv, "\n\nDestination PDF file open failed. (file name invalid? or file "
                    "already opened?)\n");
        report(drv, "Destination PDF file name: ", output_path, "\n\n");
        report_failure(drv, output_path,
                       "Destination PDF file open failed. (file name invalid? or file already "
                       "opened?)");
        break;
    case write_failed:
        report_write_failure(drv, output_path);
        break;
    case rename_failed:
        report(drv, "\nError:\nCouldn't put the new document in place of ", output_path, ".\n");
        report_failure(drv, output_path,
                       std::string("Couldn't put the new document in place of ") + output_path +
                           ".");
        break;
    }
    return outcome == building && d.pages > 0 ? 1 : 0;
}

} // namespace

std::string permission_text(const converter_settings &s) {
    std::string text;
    if (!s.owner_password_given || s.owner_password.empty())
        return text;
    const int count = s.security_level == 2 ? RP_PERMISSION_COUNT : rc4_denials;
    for (int i = 0; i < count; ++i)
        if (s.effective_denials[i]) {
            text += denial_keywords[i];
            text += ' ';
        }
    return text;
}

int build_single_pdf(rp_driver &drv, const char *image_path, const char *output_path) {
    const int made = build_document(drv, output_path, image_path);
    drv.converted_count += made;
    return made;
}

int build_combined_pdf(rp_driver &drv, const char *output_path) {
    return build_document(drv, output_path, nullptr);
}

rp_document_step document_step() {
    return {build_single_pdf, build_combined_pdf, nullptr};
}
