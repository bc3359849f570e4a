// The features that keep state in a context, in the order in which they are
// initialised; they are cleaned up in the reverse order.
#include "p_document.h"
#include "p_intern.h"
#include "p_colorspace.h"
#include "p_iccprofile.h"
#include "p_font.h"
#include "p_image.h"

#include <iterator>

const pdf_subsystem pdf_subsystems[] = {
    // name, init_context, cleanup_context, init_document, write_document,
    // cleanup_document, category, write_page_resources, page_has_resources,
    // suspend_marks, resume_marks
    {"parameters", nullptr, pdf_cleanup_parameters, nullptr, nullptr, nullptr, -1, nullptr,
     nullptr, nullptr, nullptr},
    {"conversions", nullptr, pdf_cleanup_util, nullptr, nullptr, nullptr, -1, nullptr, nullptr,
     nullptr, nullptr},
    {"information", nullptr, pdf_cleanup_info, nullptr, nullptr, nullptr, -1, nullptr, nullptr,
     nullptr, nullptr},
    {"document", pdf_init_document_context, pdf_cleanup_document_context, nullptr, nullptr,
     nullptr, -1, nullptr, nullptr, nullptr, nullptr},
    {"colorspaces", nullptr, nullptr, pdf_init_colorspaces, nullptr, pdf_cleanup_colorspaces, -1,
     nullptr, nullptr, nullptr, nullptr},
    {"iccprofiles", nullptr, nullptr, pdf_init_iccprofiles, pdf_write_colorspace_objects,
     pdf_cleanup_iccprofiles, -1,
     nullptr, nullptr, nullptr, nullptr},
    {"xobjects", nullptr, nullptr, pdf_init_xobjects, nullptr, pdf_cleanup_xobjects,
     pdf_res_xobject, pdf_write_xobjects, pdf_xobjects_on_page, pdf_suspend_xobjects,
     pdf_resume_xobjects},
    {"images", nullptr, nullptr, pdf_init_images, nullptr, pdf_cleanup_images, -1, nullptr,
     nullptr, nullptr, nullptr},
    {"fonts", nullptr, nullptr, pdf_init_fonts, pdf_write_fonts, pdf_cleanup_fonts, -1, nullptr,
     nullptr, nullptr, nullptr},
};
const int pdf_subsystem_count = static_cast<int>(std::size(pdf_subsystems));
