#include "rp_document.h"

#include "rp_log.h"
#include "pc_platform.h"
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
constexpr int write_failed = 1014; // the library's number for an output write failure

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
    const char *write_path; // output_path, or the file that replaces it when complete
    int font = -1;
    int pages = 0;
};

// The file an existing output is rebuilt in, beside it so that the replacement is a rename:
// hidden, and short whatever the length of the output's name.
std::string replacement_path(std::string_view output_path) {
    const std::size_t sep = output_path.rfind(PDC_PATH_SEPARATOR);
    std::string path(output_path.substr(0, sep == std::string_view::npos ? 0 : sep + 1));
    path += ".ravelpix-" + std::to_string(pdc_get_pid()) + ".part";
    return path;
}

void console(const rp_driver &drv, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
void console(const rp_driver &drv, const char *fmt, ...) {
    if (!drv.settings->show_status)
        return;
    va_list ap;
    va_start(ap, fmt);
    std::vfprintf(drv.console, fmt, ap);
    va_end(ap);
    std::fflush(drv.console);
}

// The line after "Error:" of a report: its reason on one line.
std::string first_line(const std::string &report) {
    const std::size_t from = report.find("Error:\n") + 7;
    return report.substr(from, report.find('\n', from) - from);
}

// The same text on the console and in the log.
void report(rp_driver &drv, const char *text) {
    console(drv, "%s", text);
    log_line(*drv.log, "%s", text);
}

// Whether an existing output could be written in place (a writable file, not a folder):
// what opening it directly would have found out.
bool file_writable(const char *path) {
    std::FILE *f = std::fopen(path, "r+b");
    if (!f)
        return false;
    std::fclose(f);
    return true;
}

void add_image_page(document &d, const char *image_path) {
    rp_driver &drv = d.drv;
    int image = -1;
    if (d.font == -1)
        d.font = PDF_load_font(d.p, font_name, 0, font_encoding, "");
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
    log_line(*drv.log, "%s\t", image_path);
    log_line(*drv.log, "%s\t", d.output_path);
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
        pdc_remove_file(d.write_path);
    }
    if (!image_path)
        log_line(*d.drv.log, "\nTotal File(s) Converted: %d\n", d.pages);
}

// The whole sequence; image_path is null for a combined document.
int build_document(rp_driver &drv, const char *output_path, const char *image_path) {
    const converter_settings &s = *drv.settings;

    PDF *p = PDF_new();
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

    // An existing output is replaced only by a complete document: a failed rebuild keeps it.
    const bool exists = pdc_file_exists(output_path);
    std::string replacement;
    if (exists && s.overwrite_existing)
        replacement = replacement_path(output_path);
    document d{drv, p, output_path, replacement.empty() ? output_path : replacement.c_str()};

    // The ways out before the file is written leave the region at its end, not by return.
    enum { building, skipped, open_failed, replace_failed } outcome = building;
    PDF_TRY(p) {
        // An existing output is left exactly as it is: not even opened for writing.
        if (exists && !s.overwrite_existing)
            outcome = skipped;
        else if (exists && !file_writable(output_path))
            outcome = open_failed;
        else if (PDF_open_file(p, d.write_path) == -1)
            outcome = open_failed;
        else
            build_body(d, image_path);
        if (outcome == building && d.pages > 0 && d.write_path != output_path &&
            std::rename(d.write_path, output_path) != 0) {
            pdc_remove_file(d.write_path);
            outcome = replace_failed;
        }
    }
    PDF_CATCH(p) {
        std::string text = "\nError:\n";
        if (PDF_get_errnum(p) == write_failed) {
            text += "Couldn't write ";
            text += output_path;
            text += ".\nEnsure your free disk space is enough!\n";
        } else {
            text += PDF_get_errmsg(p);
            text += "\nIf this keeps happening, please pass this error message on to the "
                    "support of this program.\n";
        }
        report(drv, text.c_str());
        report_failure(drv, output_path, first_line(text));
        PDF_delete(p);
        // Half-written: never leave it behind.
        pdc_remove_file(d.write_path);
        return 0;
    }
    PDF_delete(p);
    if (outcome == skipped) {
        ++drv.skipped;
        console(drv, "\nDestination PDF file already exist,skip building it.\n");
        log_line(*drv.log, "\nDestination PDF file already exist, skip building it.\n");
    } else if (outcome == open_failed) {
        report(drv, "\n\nDestination PDF file open failed. (file name invalid? or file "
                    "already opened?)\n");
        console(drv, "Destination PDF file name: %s\n\n", output_path);
        log_line(*drv.log, "Destination PDF file name: %s\n\n", output_path);
        report_failure(drv, output_path,
                       "Destination PDF file open failed. (file name invalid? or file already "
                       "opened?)");
    } else if (outcome == replace_failed) {
        const std::string text = std::string("\nError:\nCouldn't replace ") + output_path +
                                 " with the new document.\n";
        report(drv, text.c_str());
        report_failure(drv, output_path, first_line(text));
        return 0;
    }
    return d.pages > 0 ? 1 : 0;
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
