// The features that keep state in a context, in the order in which they are
// initialised; they are cleaned up in the reverse order.
#include "p_colorspace.h"
#include "p_document.h"
#include "p_font.h"
#include "p_iccprofile.h"
#include "p_image.h"
#include "p_intern.h"

#include <iterator>

// A table of the subsystems and the hooks each one supplies at context, document, page-resource
// and write time; each entry names only the hooks it uses, and the members it leaves out take
// their default or zero value. In C++ the designated initialisers must follow the order in which
// pdf_subsystem declares its members, so a new hook is written in that order.
const pdf_subsystem pdf_subsystems[] = {
    {.name = "parameters", .cleanup_context = pdf_cleanup_parameters},
    {.name = "conversions", .cleanup_context = pdf_cleanup_util},
    {.name = "information", .cleanup_context = pdf_cleanup_info},
    {.name = "document",
     .init_context = pdf_init_document_context,
     .cleanup_context = pdf_cleanup_document_context},
    {.name = "colorspaces",
     .init_document = pdf_init_colorspaces,
     .cleanup_document = pdf_cleanup_colorspaces},
    {.name = "iccprofiles",
     .init_document = pdf_init_iccprofiles,
     .write_document = pdf_write_colorspace_objects,
     .cleanup_document = pdf_cleanup_iccprofiles},
    {.name = "xobjects",
     .init_document = pdf_init_xobjects,
     .cleanup_document = pdf_cleanup_xobjects,
     .category = pdf_res_xobject,
     .write_page_resources = pdf_write_xobjects,
     .page_has_resources = pdf_xobjects_on_page,
     .suspend_marks = pdf_suspend_xobjects,
     .resume_marks = pdf_resume_xobjects},
    {.name = "images", .init_document = pdf_init_images, .cleanup_document = pdf_cleanup_images},
    {.name = "fonts",
     .init_document = pdf_init_fonts,
     .write_document = pdf_write_fonts,
     .cleanup_document = pdf_cleanup_fonts},
};
// Follows the table's length, nine entries here, so adding or removing an entry needs no change to
// this count.
const int pdf_subsystem_count = static_cast<int>(std::size(pdf_subsystems));
