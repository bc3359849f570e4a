// The document generator's messages: scopes, parameters, pages, graphics
// state, images and their readers, ICC profiles, PDF/X, Tagged PDF and PDF/A
// conflicts; and the font engine's. Only numbers that the library raises
// with a known text are listed: a number without a row is reported as an
// unknown error number, never given a made-up text.
#include "p_messages.h"

#include "pc_messages.h"

constexpr pdc_error_info pdf_messages[] = {
    {1, 2100, "Function must not be called in '$1' scope", nullptr},
    {1, 2102, "Function not supported for '$1'", nullptr},
    {2, 2104, "$1 not supported in PDF $2", nullptr},
    {0, 2106, "Generated document doesn't contain any pages", nullptr},
    {0, 2110, "Page size incompatible with Acrobat", nullptr},
    {2, 2112, "Illegal $1 [$2]", nullptr},
    {0, 2114, "Page size cannot be changed in top-down coordinate system", nullptr},
    {2, 2120, "Bad resource specification '$1' for category '$2'", nullptr},
    {2, 2122, "Can't get parameter '$1' in '$2' scope", nullptr},
    {2, 2124, "Can't set parameter '$1' in '$2' scope", nullptr},
    {1, 2126, "Page number $1 has not been suspended", nullptr},
    {2, 2128, "Page number $1 in group '$2' has not been suspended", nullptr},
    {1, 2130, "Illegal page number $1", nullptr},
    {1, 2132, "Page number $1 does not exist", nullptr},
    {2, 2134, "Page number $1 in group '$2' does not exist", nullptr},
    {0, 2136, "No page group specified", nullptr},
    {0, 2138, "No page group specified (use PDF_begin_page_ext)", nullptr},
    {1, 2140, "Unknown page group '$1'", nullptr},
    {1, 2152, "Page transition '$1' requires PDF version 1.5 or higher", nullptr},
    {1, 2154, "Option 'rotate' has illegal value $1", nullptr},
    {0, 2156, "This function must not be used in Tagged PDF mode", nullptr},
    {0, 2168, "Must specify page dimensions with option 'topdown'", nullptr},
    {0, 2170, "No dimensions specified for this page", nullptr},
    {0, 2172, "Can't process buffers larger than 2GB on this platform", nullptr},
    {1, 2174, "Page number $1 is still suspended", nullptr},
    {1, 2178, "A link annotation refers to non-existing page '$1'", nullptr},
    {0, 2200, "Unmatched save level", nullptr},
    {0, 2202, "Invalid restore (no matching save level)", nullptr},
    {1, 2204, "Too many save levels (max. $1)", nullptr},
    {1, 2220, "Can't place template handle $1 within its own definition", nullptr},
    {2, 2316, "ICC profile '$1': color space '$2' not supported", nullptr},
    {2, 2320, "Device class $1 in ICC profile '$2' not supported in PDF", nullptr},
    {2, 2326, "Error while reading ICC profile $1'$2'", nullptr},
    {3, 2328, "Error while reading ICC profile $1'$2' ('$3')", nullptr},
    {3, 2330, "ICC profile '$1': version $2 not supported in PDF $3", nullptr},
    {2, 2400, "Corrupt $1 image file '$2'", nullptr},
    {3, 2402, "Requested page $1 in $2 image '$3' not found", nullptr},
    {2, 2404, "Bad number of bits per pixel ($1) in image file '$2'", nullptr},
    {1, 2406, "Image '$1' not suitable as mask (more than one color component)", nullptr},
    {2, 2407, "Image '$1' not suitable as mask for image '$2' (different orientation)", nullptr},
    {1, 2408, "Image '$1' with more than 1 bit not supported as mask in PDF 1.3", nullptr},
    {2, 2412, "Bad number of color components ($1) in image '$2'", nullptr},
    {1, 2414, "Can't colorize image '$1' with more than 1 component", nullptr},
    {1, 2416, "Couldn't handle embedded ICC profile in image '$1'", nullptr},
    {1, 2418, "ICC profile for image file '$1' doesn't match image data", nullptr},
    {2, 2428, "Option '$1' for image type '$2' not supported", nullptr},
    {2, 2430, "Option '$1' for image type '$2' doesn't have any effect", nullptr},
    {2, 2432, "Option '$1' has bad image mask $2", nullptr},
    {1, 2434, "Unknown image type in file '$1'", nullptr},
    {0, 2436, "Option 'adjustpage' must not be used in top-down system", nullptr},
    {1, 2437, "Option '$1' has bad rectangle", nullptr},
    {2, 2438, "Option '$1': Number of values must be $2", nullptr},
    {1, 2439, "Option '$1' has bad parallelogram", nullptr},
    {2, 2442, "Image type '$1' is not supported in PDF $2", nullptr},
    {2, 2450, "JPEG compression scheme '$1' in file '$2' not supported in PDF", nullptr},
    {2, 2454, "Problems during JPEG transcoding in file '$1' ($2)", nullptr},
    {2, 2489, "Couldn't find clipping path '$1' in TIFF image '$2'", nullptr},
    {1, 2494, "JPEG2000 flavor in image file '$1' not supported", nullptr},
    {1, 2496, "Raw JPEG2000 code stream in image file '$1' not supported", nullptr},
    {1, 2498, "Compound JPEG2000 (JPM) image file '$1' not supported", nullptr},
    {1, 2541, "Type3 font '$1': ", nullptr},
    {1, 2640, "Bad hypertext encoding '$1'", nullptr},
    {2, 2702, "$1 must not extend beyond $2 in PDF/X", nullptr},
    {0, 2724, "Trapped info key 'Unknown' not allowed in PDF/X", nullptr},
    {1, 2726, "'$1' document info key required in PDF/X", nullptr},
    {0, 2736, "Master password not allowed in PDF/X-1a, PDF-X/2, and PDF/X-3", nullptr},
    {0, 2738, "User password not allowed in PDF/X", nullptr},
    {0, 2740, "Permission settings not allowed in PDF/X-2 and PDF/X-3", nullptr},
    {0, 2742, "Printing must be enabled in PDF/X-1", nullptr},
    {0, 2744, "Security settings not allowed in PDF/X-1a, PDF/X-2, and PDF/X-3", nullptr},
    {1, 2900, "Bad scope '$1'", nullptr},
    {3, 2904, "Unknown color space (function $1, index $2, type $3)", nullptr},
    {1, 2906, "Bad alternate color space $1", nullptr},
    {1, 2908, "Unknown number of profile components ($1)", nullptr},
    {1, 2910, "State stack overflow in function '$1'", nullptr},
    {1, 2912, "State stack underflow in function '$1'", nullptr},
    {3, 2914, "Error in VELDAN $1 wrapper function $2 ($3)", nullptr},
    {0, 3000, "Unmatched marked content", nullptr},
    {0, 3020, "No root element for Tagged PDF document structure", nullptr},
    {0, 3024, "Must set default language for Tagged PDF", nullptr},
    {0, 3026, "Inline items must be closed before the end of the page", nullptr},
    {0, 3300, "Security settings not allowed in PDF/A", nullptr},
    {1, 3304, "Option '$1' not allowed in PDF/A", nullptr},
    {2, 3308, "'$1' is not compatible with '$2' (different PDF versions)", nullptr},
    {0, 3310, "Maximum number of decimal digits is 5 in PDF/A", nullptr},
};
static_assert(pdc_message_table_ok(pdf_messages));
static_assert(pdf_messages[0].errnum >= 2000 && pdf_messages[0].errnum < 3000);

const int pdf_message_count = sizeof pdf_messages / sizeof pdf_messages[0];

constexpr pdc_error_info pdf_font_messages[] = {
    {1, 7001, "Font '$1': ", nullptr},
    {0, 7002, "Host font not found", nullptr},
};
static_assert(pdc_message_table_ok(pdf_font_messages));

const int pdf_font_message_count = sizeof pdf_font_messages / sizeof pdf_font_messages[0];
