// The document record: what a document is opened with, gathered by
// parameters before the open and by the option list of the open.
#ifndef P_DOCUMENT_H
#define P_DOCUMENT_H

#include "p_intern.h"

#define PDF_MAX_PASSWORD 32
#define PDF_MAX_LANG 8

// Open destination ("destination", "destname" or the parameter openaction).
enum { PDF_DEST_LEFT = 1, PDF_DEST_BOTTOM = 2, PDF_DEST_RIGHT = 4, PDF_DEST_TOP = 8,
       PDF_DEST_ZOOM = 16 };

struct pdf_dest {
    int type;       // 0 fixed, 1 fitwindow, ... 8 nameddest, 9 file
    int page;       // 1-based
    char *name;     // named destination, owned
    double zoom, left, right, bottom, top;
    int set;        // PDF_DEST_* bits of the values given
};

struct pdf_document {
    int compatibility;
    int flush;
    int pwencoding;  // -5: not set
    char attachpassword[PDF_MAX_PASSWORD + 1];
    char masterpassword[PDF_MAX_PASSWORD + 1];
    char userpassword[PDF_MAX_PASSWORD + 1];
    int permissions;
    char *permissionstext; // owned
    int plainmetadata;
    int attachmentsonly;
    int pdfa;
    int pdfx;
    int tagged, linearize, optimize, inmemory, update;
    char *tempdirname;     // owned
    int moddate;
    char lang[PDF_MAX_LANG + 1];
    pdf_dest *dest;        // owned
    char *uri;             // owned
    int openmode;
    int pagelayout;
    int errorpolicy;       // -1 legacy, 0 return, 1 exception (of this open)
    char *filename;        // owned
    pdf_writeproc writeproc;
    int identity_len;
};

// The record, created on first use with the context's defaults.
pdf_document *pdf_init_get_document(PDF *p);
void pdf_cleanup_document(PDF *p);
void pdf_delete_dest(PDF *p, pdf_dest *dest);
// Parses a destination option list (openaction, destination); raises on errors.
pdf_dest *pdf_parse_destination(PDF *p, const char *optlist);
void pdf_write_destination(PDF *p, const pdf_dest *dest);

#endif
