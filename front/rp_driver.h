// The conversion driver: finds the source images, filters them by extension,
// names the output files, hands them to the document step, and writes the
// console status and the log of the run.
#ifndef RP_DRIVER_H
#define RP_DRIVER_H

#include "rp_settings.h"

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

struct rp_log;
struct rp_driver;

// The step that builds documents. build_single_pdf gets one accepted image and
// its output path (build mode 0); build_combined_pdf gets the output path of
// the whole run and takes the images itself with reset_images/next_image/
// image_accepted (build mode 1). Both return 1 when a document was made, else
// 0; build_single_pdf adds to converted_count itself. A null entry means the
// step is not available: nothing is converted.
struct rp_document_step {
    int (*build_single_pdf)(rp_driver &drv, const char *image_path, const char *output_path);
    int (*build_combined_pdf)(rp_driver &drv, const char *output_path);
    void *ctx; // the step's own data
};

struct rp_driver {
    const converter_settings *settings = nullptr;
    rp_log *log = nullptr;
    std::FILE *console = nullptr; // where the status goes; stdout in the tool
    std::FILE *errors = nullptr;  // failure lines when exit statuses are asked for; stderr
    rp_document_step step{};

    std::string current_image; // source folder followed by the image's name
    int converted_count = 0;
    std::string output_path;

    // Image iterator. Folder mode: the sorted listing, read on the first call.
    bool listed = false;
    std::vector<std::string> listing;
    std::size_t next_index = 0; // into listing, or into file_names in list mode

    // Hands coming images to the library's pool (PDF_prepare_image); null
    // without one. Each image is offered once, in order, while it takes them.
    int (*prepare_image)(const char *filename, int passthrough) = nullptr;
    std::size_t prepared_until = 0; // same index space as next_index

    // What the exit status is made of.
    int failures = 0;      // images and documents that failed
    int skipped = 0;       // documents left alone by the overwrite policy
    bool made_any = false; // at least one document was made
};

// Natural order of file names: <0, 0 or >0 as a sorts before, equal to or after b.
int natural_compare(std::string_view a, std::string_view b);

// True when the path's extension (after its last '.', lower-cased) is one of
// jpg, jp2, jpf, jpeg.
bool image_accepted(std::string_view path);

// Output path of one image in build mode 0: destination folder, the image's
// file name, ".pdf".
std::string single_output_path(const converter_settings &s, std::string_view image_path);

// Back to the first image; the next call of next_image lists the folder again.
void reset_images(rp_driver &drv);
// Advances to the next image and sets current_image; false when none is left.
bool next_image(rp_driver &drv);

// Offers the images after the current one to prepare_image, as far as it
// takes them: the ones next_image will give and the tool will load.
void prepare_coming_images(rp_driver &drv);

// One whole run: the texts before and after, the documents in between.
void run_conversion(rp_driver &drv);

// One image or document that failed: counted, and with exit statuses asked for
// one line "ravelpix: <path>: <reason>" on the errors stream.
void report_failure(rp_driver &drv, std::string_view path, std::string_view reason);

// The exit status of a finished run: 0 unless exit statuses are asked for;
// then 1 when anything failed or nothing was there to convert, else 0.
int run_exit_status(const rp_driver &drv);

#endif
