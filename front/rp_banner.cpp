/*
 * Keeps the tool's banner and usage text as fixed strings and writes them to whatever stream the
 * caller passes. Nothing is read or stored, so the two functions can be called in any order and
 * any number of times. The usage text is a table of complete lines, each ending in its own
 * newline, written in table order with no separators added. The table alone therefore decides what
 * is printed. A compile-time check on the table's length ties the line count to the sum written
 * beside it.
 */
#include "rp_banner.h"

#include <iterator>

namespace {

// Each entry is one printed line, newline included, and each value's description sits on its own
// indented line under its option. The static_assert below requires exactly 57 + 22 = 79 entries,
// so adding or dropping a line without changing those numbers stops the build. A comment inside
// the braces is not an entry and does not count. -ps is listed twice; the second listing adds the
// named page sizes with their dimensions in points.
constexpr const char *usage_lines[] = {
    "Usage: ravelpix <option <option value>>|[option <option value>]\n",
    "options:\n",
    "   <-sd>        set source directory of image files\n",
    "   [-sf]        set source image file names, separate with '/',\n",
    "                such as: \"a.jpg/b.jp2/c.jpf\"\n",
    "   <-dd>        set directory of destination PDF files\n",
    "   <-df>        set file name for destination PDF file\n",
    "   [-bm]        0/1\n",
    "                0: convert each image file to one PDF file\n",
    "                1: convert all image files to one PDF file\n",
    "   [-bs]        0/1\n",
    "                0: don't show the building information and status\n",
    "                1: show the building information and status\n",
    "   [-om]        0/1\n",
    "                0: skip building destination PDF file if it's already exist\n",
    "                1: overwrite destination PDF file if it's already exist\n",
    "   [-ps]        default/auto\n",
    "                default: set PDF page size to default page size (A4)\n",
    "                auto: automatically adjust PDF page size to source image size\n",
    "   [-sl]        0/1/2\n",
    "                0: no PDF password\n",
    "                1: encrypt PDF document with 128-bit RC4\n",
    "                2: encrypt PDF document with 128-bit AES\n",
    "   [-up]        set open password for destination PDF file\n",
    "   [-op]        set owner password for destination PDF file\n",
    "   [-prtp]      0/1\n",
    "                0: disable PDF file printing\n",
    "                1: enable PDF file printing\n",
    "   [-coep]      0/1\n",
    "                0: disable copying and extracting graphics from PDF file\n",
    "                1: enable copying and extracting graphics from PDF file\n",
    "   [-modp]      0/1\n",
    "                0: disable making any changes to PDF file\n",
    "                1: enable making changes to PDF file\n",
    "   [-comp]      0/1\n",
    "                0: disable adding or changing comments to PDF file\n",
    "                1: enable adding or changing comments to PDF file\n",
    "   [-asep]      0/1\n",
    "                0: disable inserting, deleting, or rotating pages\n",
    "                1: enable inserting, deleting, or rotating pages\n",
    "   [-filp]      0/1\n",
    "                0: disable form field filling\n",
    "                1: enable form field filling\n",
    "   [-acep]      0/1\n",
    "                0: disable extracting graphics for accessibility purposes\n",
    "                1: enable extracting graphics for accessibility purposes\n",
    "   [-hrpp]      0/1\n",
    "                0: disable high-resolution printing\n",
    "                1: enable high-resolution printing\n",
    "   [-dit]       set 'title' for destination PDF file\n",
    "   [-dia]       set 'author' for destination PDF file\n",
    "   [-dis]       set 'subject' for destination PDF file\n",
    "   [-dik]       set 'keywords' for destination PDF file\n",
    "   [-logf]      set log file name for PDF building process\n",
    "   [-logm]      overwrite/append\n",
    "                overwrite: overwrite destination log file if it's already exist\n",
    "                append: append current log information to destination log file\n",
    // Beyond the original options.
    "   [-ao]        0/1\n",
    "                0: ignore the orientation tag of images\n",
    "                1: turn images as their orientation tag says\n",
    "   [-ps]        letter/legal/a3/a5\n",
    "                letter: set PDF page size to Letter (612 x 792)\n",
    "                legal: set PDF page size to Legal (612 x 1008)\n",
    "                a3: set PDF page size to A3 (842 x 1191)\n",
    "                a5: set PDF page size to A5 (420 x 595)\n",
    "   [-po]        portrait/auto\n",
    "                portrait: keep PDF pages upright\n",
    "                auto: turn PDF page to landscape for an image wider than tall\n",
    "   [-pm]        set margin around the image on the PDF page, in points or\n",
    "                with the unit mm, cm or in, such as: \"15mm\"\n",
    "   [-es]        0/1\n",
    "                0: always exit with status 0\n",
    "                1: exit with 1 if an image or document failed, 2 if the\n",
    "                   command line is invalid; failures on standard error\n",
    "   [-j]         set number of threads for converting, 1 to 64\n",
    "                (default: the number of cores available)\n",
    "   [-jc]        0/1\n",
    "                0: transcode JPEG data\n",
    "                1: copy JPEG data unchanged where viewers can read it as is\n",
};
// The original text, then the lines of the options beyond it.
static_assert(std::size(usage_lines) == 57 + 22);

} // namespace

// Writes the banner in a single fputs, with a blank line before and after it. main prints it
// before checking the argument count, so it appears even when only the usage follows.
void print_banner(std::FILE *out) {
    std::fputs("\nPictavo (Server)\nVersion: v1.5 build 100305\n\n", out);
}

// fputs adds no newline, so each entry's own newline ends its line. main prints this when fewer
// than two arguments follow the program name, and then exits with 0.
void print_usage(std::FILE *out) {
    for (const char *line : usage_lines)
        std::fputs(line, out);
}
