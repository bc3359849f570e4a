// Assembles a small complete document with the output layer alone: catalog,
// page tree, one page whose contents are one or more streams, and an
// information dictionary with a title. Lets independent tools judge the
// writer before the document generator exists.
#ifndef PDF_SKELETON_H
#define PDF_SKELETON_H

#include "pc_output.h"

#include <functional>
#include <string>
#include <vector>

struct pdf_skeleton_stream {
    std::string content;
    int level = 6; // compression level for this stream
};

struct pdf_skeleton_options {
    int compatibility = 17;
    int flush = pdc_flush_page;
    const char *filename = ""; // "" = memory output
    FILE *fp = nullptr;        // caller's file
    pdc_writeproc writeproc = nullptr;
    const char *userpassword = nullptr;
    const char *masterpassword = nullptr;
    int permissions = 0;
    int pwencoding = 0;
    bool plainmetadata = false;
    std::string title = "Skeleton (test) \\ title";
    std::vector<pdf_skeleton_stream> streams = {{"q 1 0 0 1 72 720 cm 0 0 100 50 re f Q\n", 6}};
    // called after every object, e.g. to fetch memory output in pieces
    std::function<void()> after_object;
};

// Writes the whole document through out: pdc_init_output ... pdc_close_output.
// Returns false when the output could not be opened; errors raise as usual.
bool pdf_skeleton_write(pdc_outstream *out, const pdf_skeleton_options &opt);

// ---- helpers for judging the output with independent tools ----

// A fresh folder for the files of the running test.
std::string skeleton_tmpdir();
std::string skeleton_read_file(const std::string &path);
void skeleton_write_file(const std::string &path, const std::string &data);

#endif
