// image_to_pdf: puts one JPEG or JPEG 2000 image on an A4 page, fitted and centred.
//
//     image_to_pdf photo.jpg photo.pdf
//
// Exit status: 0 written, 1 the image or the output could not be opened,
// 2 a library error (its number, function and message are printed).
#include <veldan.h>

#include <cstdio>

namespace {

constexpr double a4_width = 595, a4_height = 842;

} // namespace

int main(int argc, char **argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <image> <output.pdf>\n", argv[0]);
        return 1;
    }
    const char *image_file = argv[1];
    const char *output_file = argv[2];

    PDF *p = PDF_new();
    if (!p) {
        std::fputs("image_to_pdf: out of memory\n", stderr);
        return 2;
    }

    int status = 0;
    bool begun = false;
    PDF_TRY(p) {
        // "errorpolicy return": a file that cannot be opened gives -1 and a
        // message instead of an exception.
        if (PDF_begin_document(p, output_file, 0, "errorpolicy return") == -1) {
            std::fprintf(stderr, "image_to_pdf: %s\n", PDF_get_errmsg(p));
            status = 1;
        } else {
            begun = true;
            PDF_set_info(p, "Creator", "image_to_pdf");
            const int image = PDF_load_image(p, "auto", image_file, 0, "errorpolicy return");
            if (image == -1) {
                std::fprintf(stderr, "image_to_pdf: %s\n", PDF_get_errmsg(p));
                status = 1;
            } else {
                PDF_begin_page(p, a4_width, a4_height);
                PDF_fit_image(p, image, 0, 0, "boxsize {595 842} position {50 50} fitmethod meet");
                PDF_close_image(p, image);
                PDF_end_page(p);
                PDF_end_document(p, "");
            }
        }
    }
    PDF_CATCH(p) {
        std::fprintf(stderr, "image_to_pdf: error %d in %s(): %s\n", PDF_get_errnum(p),
                     PDF_get_apiname(p), PDF_get_errmsg(p));
        status = 2;
    }
    // PDF_delete drops an unfinished document; its file is incomplete.
    PDF_delete(p);
    if (status != 0 && begun)
        std::remove(output_file);
    return status;
}
