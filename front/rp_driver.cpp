/*
 * Runs one conversion: run_conversion writes the start texts to console and log, then in build
 * mode 0 walks the images with next_image, filters them by extension and output-path length, and
 * hands each one to the step's build_single_pdf. In build mode 1 it hands only the combined output
 * path to build_combined_pdf, which walks the images itself. next_image keeps its position in
 * rp_driver (listed, listing, next_index), so reset_images must come before a walk, and
 * prepare_coming_images reads that same index to offer later images ahead of time. Failures go
 * through report_failure, which counts them for run_exit_status.
 */
#include "rp_driver.h"

#include "pc_ascii.h"
#include "pc_platform.h"
#include "rp_log.h"

#include <algorithm>
#include <iterator>

namespace {

// Matched against the lower-cased extension, so entries must stay lower case; "photo.JPEG" is
// accepted as "jpeg".
constexpr const char *accepted_extensions[] = {"jpg", "jp2", "jpf", "jpeg"};

constexpr const char *rule =
    "--------------------------------------------------------------------------";
// The rule brackets the log of a run; the assert keeps its width at 74 dashes when the literal is
// edited.
static_assert(std::char_traits<char>::length(rule) == 74);

constexpr const char *no_file_text = "\nNo file has been converted to PDF document!\n";
constexpr const char *success_text = "\nBuilding complete successful!\n";

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// Callback for pdc_list_folder: ctx must point to the std::vector<std::string> that receives the
// names, and each name is copied into a new string.
void collect_name(void *ctx, const char *name) {
    static_cast<std::vector<std::string> *>(ctx)->emplace_back(name);
}

// Shared reason text for an output path that is too long, in both build modes.
std::string output_too_long() {
    return "Skipped (output path longer than " + std::to_string(RP_PATH_CAPACITY) + " characters)";
}

// Console text only; the log is written separately with log_line.
void status(const rp_driver &drv, const char *text) {
    if (drv.settings->show_status)
        std::fputs(text, drv.console);
}

// fmt must take six ints in the order year, month, day, hour, minute, second.
void log_time(rp_log &log, const char *fmt) {
    pdc_tm t{};
    pdc_get_localtime(&t);
    log_line(log, fmt, t.year, t.month, t.mday, t.hour, t.minute, t.second);
}

} // namespace

// Digit runs compare as numbers and all other characters compare case-insensitively, so "img2.jpg"
// sorts before "img10.jpg": the runs "2" and "10" differ in significant length, 1 against 2,
// giving -1.
int natural_compare(std::string_view a, std::string_view b) {
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (is_digit(a[i]) && is_digit(b[j])) {
            std::size_t ie = i, je = j;
            while (ie < a.size() && is_digit(a[ie]))
                ++ie;
            while (je < b.size() && is_digit(b[je]))
                ++je;
            // Values compare by their significant digits; "01" follows "1".
            std::size_t is = i, js = j;
            // Leading zeros are skipped but one digit is kept, so "000" compares as "0" and not as
            // an empty run.
            while (is + 1 < ie && a[is] == '0')
                ++is;
            while (js + 1 < je && b[js] == '0')
                ++js;
            // A longer significant run is the larger number; runs of equal length compare digit by
            // digit, e.g. "19" before "21".
            if (ie - is != je - js)
                return ie - is < je - js ? -1 : 1;
            if (int c = a.substr(is, ie - is).compare(b.substr(js, je - js)); c != 0)
                return c;
            // Equal values with more leading zeros sort later, so "1" gives -1 against "01".
            if (ie - i != je - j)
                return ie - i < je - j ? -1 : 1;
            i = ie;
            j = je;
            continue;
        }
        // Only ASCII letters are folded, so "A" and "a" tie here and are separated at the end.
        const int ca = pdc_ascii_tolower(static_cast<unsigned char>(a[i]));
        const int cb = pdc_ascii_tolower(static_cast<unsigned char>(b[j]));
        if (ca != cb)
            return ca < cb ? -1 : 1;
        ++i;
        ++j;
    }
    // One name is a prefix of the other in this order: the shorter one sorts first, as "a" before
    // "ab".
    if (i < a.size() || j < b.size())
        return i < a.size() ? 1 : -1;
    // Both names ended together and are equal apart from case and leading zeros. The byte
    // comparison gives them a fixed order, so only identical names compare 0 and std::sort gets a
    // strict ordering.
    return a.compare(b);
}

// A path without a dot has an empty extension, and so does one ending in '.'; both are rejected. A
// dot in a folder name, as in "dir.jpg/x", gives the extension "jpg/x", which is rejected as well.
bool image_accepted(std::string_view path) {
    std::size_t dot = path.rfind('.');
    std::string ext;
    if (dot != std::string_view::npos)
        for (char c : path.substr(dot + 1))
            ext += static_cast<char>(pdc_ascii_tolower(static_cast<unsigned char>(c)));
    return std::any_of(std::begin(accepted_extensions), std::end(accepted_extensions),
                       [&](const char *e) { return ext == e; });
}

// The image's full file name is kept, extension included: "scan.jpg" becomes dest_folder +
// "scan.jpg.pdf".
std::string single_output_path(const converter_settings &s, std::string_view image_path) {
    std::size_t sep = image_path.find_last_of(PDC_PATH_SEPARATORS);
    std::string_view name = sep == std::string_view::npos ? image_path : image_path.substr(sep + 1);
    std::string out = s.dest_folder;
    out += name;
    out += ".pdf";
    return out;
}

// Clearing listed makes the next next_image list and sort the folder again; prepared_until goes
// back to 0 so images are offered to the pool again.
void reset_images(rp_driver &drv) {
    drv.listed = false;
    drv.listing.clear();
    drv.next_index = 0;
    drv.prepared_until = 0;
}

// Walks the same names next_image will give and applies the same filters as next_image and
// run_conversion (source path length, extension and, in mode 0, output path length), so only
// images that will be loaded are offered. In folder mode the listing is empty until next_image has
// read it, so nothing is offered before then.
void prepare_coming_images(rp_driver &drv) {
    if (!drv.prepare_image)
        return;
    const converter_settings &s = *drv.settings;
    const std::vector<std::string> &names = s.enumerate_folder ? drv.listing : s.file_names;
    // next_index already points past the current image, so images that were already handed out are
    // never offered.
    drv.prepared_until = std::max(drv.prepared_until, drv.next_index);
    for (; drv.prepared_until < names.size(); ++drv.prepared_until) {
        const std::string path = s.source_folder + names[drv.prepared_until];
        if (path.size() > RP_PATH_CAPACITY || !image_accepted(path))
            continue;
        if (s.build_mode == 0 && single_output_path(s, path).size() > RP_PATH_CAPACITY)
            continue;
        // A refusal returns without advancing prepared_until, so that image is the first one
        // offered on the next call.
        if (!drv.prepare_image(path.c_str(), s.copy_jpeg ? 1 : 0))
            return;
    }
}

bool next_image(rp_driver &drv) {
    const converter_settings &s = *drv.settings;
    for (;;) {
        const std::string *name = nullptr;
        if (s.enumerate_folder) {
            if (!drv.listed) {
                drv.listed = true;
                drv.listing.clear();
                drv.next_index = 0;
                if (!pdc_list_folder(s.source_folder.c_str(), collect_name, &drv.listing)) {
                    // Shown even with the status off: the user must learn why nothing happened.
                    std::fputs("\nInvalide folder name!\n", drv.console);
                    report_failure(drv, s.source_folder, "Invalide folder name!");
                    return false;
                }
                // The listing order decides the page order of a combined document.
                std::sort(drv.listing.begin(), drv.listing.end(),
                          [](const std::string &x, const std::string &y) {
                              return natural_compare(x, y) < 0;
                          });
            }
            // At the end the listing is emptied but listed stays true, so every later call returns
            // false until reset_images.
            if (drv.next_index >= drv.listing.size()) {
                drv.listing.clear();
                drv.next_index = 0;
                return false;
            }
            // Post-increment: next_index now points past the current image, which
            // prepare_coming_images relies on.
            name = &drv.listing[drv.next_index++];
        } else {
            if (drv.next_index >= s.file_names.size())
                return false;
            name = &s.file_names[drv.next_index++];
        }
        std::string path = s.source_folder + *name;
        // A path that is too long is passed over inside the loop rather than ending the walk.
        if (path.size() > RP_PATH_CAPACITY) {
            // Other files are passed over silently anyway; only a lost image is worth a line.
            if (image_accepted(path)) {
                log_line(*drv.log, "%s\tSkipped (path longer than %zu characters)\n",
                         log_escape(path).c_str(), RP_PATH_CAPACITY);
                report_failure(drv, path,
                               "Skipped (path longer than " + std::to_string(RP_PATH_CAPACITY) +
                                   " characters)");
            }
            continue;
        }
        // current_image changes only when true is returned.
        drv.current_image = std::move(path);
        return true;
    }
}

void run_conversion(rp_driver &drv) {
    const converter_settings &s = *drv.settings;
    rp_log &log = *drv.log;

    status(drv, s.build_mode == 0 ? "\nBuilding...\n" : "Building...\n");
    log_time(log, "\nBuilding Start: %04d/%02d/%02d %02d:%02d:%02d\n");
    log_line(log, "%s\n", rule);

    // Mode 1 has a single output path; a null build_combined_pdf leaves result at 0, which is
    // reported as nothing converted.
    if (s.build_mode == 1) {
        drv.output_path = s.dest_folder + s.dest_file_name;
        int result = 0;
        if (drv.output_path.size() > RP_PATH_CAPACITY) {
            log_line(log, "%s\tSkipped (output path longer than %zu characters)\n",
                     log_escape(drv.output_path).c_str(), RP_PATH_CAPACITY);
            report_failure(drv, drv.output_path, output_too_long());
        } else if (drv.step.build_combined_pdf) {
            result = drv.step.build_combined_pdf(drv, drv.output_path.c_str());
        }
        drv.made_any = result == 1;
        if (result == 1) {
            status(drv, success_text);
        } else {
            status(drv, no_file_text);
            log_line(log, "%s", no_file_text);
        }
    } else {
        // The count is reset here because build_single_pdf adds to it; reset_images restarts the
        // walk even after an earlier run on the same driver.
        drv.converted_count = 0;
        reset_images(drv);
        while (next_image(drv)) {
            // next_image filters by path length only, so other files are passed over here without
            // a log line.
            if (!image_accepted(drv.current_image))
                continue;
            drv.output_path = single_output_path(s, drv.current_image);
            if (drv.output_path.size() > RP_PATH_CAPACITY) {
                log_line(log, "%s\t%s\tSkipped (output path longer than %zu characters)\n",
                         log_escape(drv.current_image).c_str(), log_escape(drv.output_path).c_str(),
                         RP_PATH_CAPACITY);
                report_failure(drv, drv.current_image, output_too_long());
                continue;
            }
            if (drv.step.build_single_pdf)
                drv.step.build_single_pdf(drv, drv.current_image.c_str(), drv.output_path.c_str());
        }
        drv.made_any = drv.converted_count > 0;
        status(drv, drv.converted_count > 0 ? success_text : no_file_text);
        if (drv.converted_count > 0)
            log_line(log, "\nTotal File(s) Converted: %d\n", drv.converted_count);
        else
            log_line(log, "%s", no_file_text);
    }

    // A run with nothing to convert failed too, though no single image did.
    if (!drv.made_any && drv.failures == 0 && drv.skipped == 0)
        report_failure(drv, s.source_folder, "No file has been converted to PDF document!");

    log_line(log, "%s", rule);
    log_time(log, "\nBuilding Finished: %04d/%02d/%02d %02d:%02d:%02d\n");
    // After this, log_line writes nothing for the driver's log, because its file pointer is null.
    close_log(log);
}

// The failure is counted even when exit statuses are off; the error line needs both exit_status
// and an errors stream, and it is flushed at once so each failure shows as it happens.
void report_failure(rp_driver &drv, std::string_view path, std::string_view reason) {
    ++drv.failures;
    if (!drv.settings->exit_status || !drv.errors)
        return;
    std::string line = "ravelpix: ";
    // escaped like the log, so one failure is always one line
    line += log_escape(path);
    line += ": ";
    line += log_escape(reason);
    line += "\n";
    std::fputs(line.c_str(), drv.errors);
    std::fflush(drv.errors);
}

int run_exit_status(const rp_driver &drv) {
    if (!drv.settings->exit_status)
        return 0;
    // Examples: no failures, nothing made, two documents skipped gives 0; one failure with
    // documents made gives 1; no failures and nothing made or skipped gives 1.
    return drv.failures == 0 && (drv.made_any || drv.skipped > 0) ? 0 : 1;
}
