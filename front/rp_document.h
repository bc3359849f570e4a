// The sequence of library calls that builds one output PDF: one per image in
// build mode 0, one for all images in build mode 1.
#ifndef RP_DOCUMENT_H
#define RP_DOCUMENT_H

#include "rp_driver.h"
#include "rp_settings.h"

#include <string>

// One document for the image image_path. 1 when the image became a page (and
// converted_count grew by one), else 0.
int build_single_pdf(rp_driver &drv, const char *image_path, const char *output_path);
// One document for every accepted image of the run. 1 when at least one image
// became a page, else 0.
int build_combined_pdf(rp_driver &drv, const char *output_path);

// The step for the driver: the two operations above.
rp_document_step document_step();

// The "permissions" parameter for the denials of s: keywords each followed by
// one blank, or "" when nothing is denied or no owner password is set.
std::string permission_text(const converter_settings &s);

#endif
