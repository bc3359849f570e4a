// The document record: what a document is opened with, gathered by
// parameters before the open and by the option list of the open.
#ifndef P_DOCUMENT_H
#define P_DOCUMENT_H

#include "p_intern.h"

#define PDF_MAX_PASSWORD 32
#define PDF_MAX_LANG 8

// Words of the "permissions" option: each denial is the permission bits it
// clears. plainmetadata is no permission: it leaves the metadata unencrypted.
enum {
    PDF_PERM_NOPRINT = 4,
    PDF_PERM_NOMODIFY = 8,
    PDF_PERM_NOCOPY = 16,
    PDF_PERM_NOANNOTS = 32,
    PDF_PERM_NOFORMS = 296,
    PDF_PERM_NOACCESSIBLE = 512,
    PDF_PERM_NOASSEMBLE = 1032,
    PDF_PERM_NOHIRESPRINT = 2048,
    PDF_PERM_PLAINMETADATA = 1 << 30,
};
// The bits of the denials that PDF 1.3 cannot express. noforms and noassemble
// also carry the bits of nomodify and noannots, which PDF 1.3 has: only their
// own bits tell them apart.
constexpr int PDF_PERM_SINCE_PDF14 =
    (PDF_PERM_NOFORMS | PDF_PERM_NOACCESSIBLE | PDF_PERM_NOASSEMBLE | PDF_PERM_NOHIRESPRINT) &
    ~(PDF_PERM_NOMODIFY | PDF_PERM_NOANNOTS);

// Versions as the "compatibility" option gives them.
enum { PDF_VERSION_13 = 13, PDF_VERSION_14 = 14, PDF_VERSION_15 = 15, PDF_VERSION_16 = 16 };

constexpr int PDF_PWENCODING_UNSET = -5; // no "passwordencoding": the output's default
constexpr int PDF_ERRORPOLICY_LEGACY = -1;

// Open destination ("destination", "destname" or the parameter openaction).
enum {
    PDF_DEST_LEFT = 1,
    PDF_DEST_BOTTOM = 2,
    PDF_DEST_RIGHT = 4,
    PDF_DEST_TOP = 8,
    PDF_DEST_ZOOM = 16
};
constexpr int PDF_DEST_NAMED = 8; // type of a destination given by name

struct pdf_dest {
    int type;   // 0 fixed, 1 fitwindow, ... PDF_DEST_NAMED, 9 file
    int page;   // 1-based
    char *name; // named destination, owned
    double zoom, left, right, bottom, top;
    int set; // PDF_DEST_* bits of the values given
};

struct pdf_document {
    int compatibility;
    int flush;
    int pwencoding; // PDF_PWENCODING_UNSET: not set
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
    char *tempdirname; // owned
    int moddate;
    char lang[PDF_MAX_LANG + 1];
    pdf_dest *dest; // owned
    char *uri;      // owned
    int openmode;
    int pagelayout;
    int errorpolicy; // PDF_ERRORPOLICY_LEGACY, 0 return, 1 exception (of this open)
    char *filename;  // owned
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
