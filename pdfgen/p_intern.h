// Internal interface of the document generator: the PDF context record, the
// API entry layer and scope machine, and the services the families share.
#ifndef P_INTERN_H
#define P_INTERN_H

#include "p_messages.h"
#include "pc_core.h"
#include "pc_geom.h"
#include "veldan.h"

#include <cstdint>

struct pdc_outstream;
struct pdf_document;
struct pdf_pages;
struct pdf_info;
struct pdf_dest;
struct pdf_images;
struct pdf_xobjects;
struct pdf_fonts;
struct pdf_colorspaces;
struct pdf_iccprofiles;

// ---- scopes ----------------------------------------------------------------

enum pdf_state {
    pdf_state_object = 0x1,
    pdf_state_document = 0x2,
    pdf_state_page = 0x4,
    pdf_state_pattern = 0x8,
    pdf_state_template = 0x10,
    pdf_state_path = 0x20,
    pdf_state_font = 0x40,
    pdf_state_glyph = 0x80,
    pdf_state_glyphmetric = 0x100,
    pdf_state_glyphignore = 0x200,
    pdf_state_error = 0x400,
};

#define PDF_STATE_STACK_SIZE 4
#define pdf_state_all 0xff         // object to glyph
#define pdf_state_content 0x9c     // page, pattern, template, glyph
#define pdf_state_documentall 0xfe // all but object

// ---- graphics state ----------------------------------------------------------

#define PDF_MAX_SAVE_LEVEL 28

struct pdf_gsframe {
    pdc_xform ctm;
    double x, y;
    double startx, starty;
    double linewidth;
    int linecap;
    int linejoin;
    double miterlimit;
    double flatness; // -1: never set in this stream
    int dashed;
};

// Resource marks of a suspended page, one list per category.
struct pdf_reslist {
    int *list;
    int capacity;
    int length;
};

enum pdf_rescategory {
    pdf_res_font,
    pdf_res_colorspace,
    pdf_res_gstate,
    pdf_res_layer,
    pdf_res_pattern,
    pdf_res_shading,
    pdf_res_xobject,
    pdf_res_count
};

// The state of one content stream (page, template, pattern or glyph).
struct pdf_pagestate {
    int sl;
    pdf_gsframe gs[PDF_MAX_SAVE_LEVEL];
    int fillrule;
    double ydir;
    int default_cs[3]; // gray, rgb, cmyk colour-space handles; -1 = none
    int *contents;     // object numbers of the content sections
    int contents_capacity;
    int next_content;
    pdf_reslist rl[pdf_res_count];
};

// ---- subsystems ----------------------------------------------------------------

// Hooks of a feature that keeps document or page state (images, colour
// spaces, ...). Every hook may be null. The rows live in p_subsys.cpp and
// name only the hooks they have.
struct pdf_subsystem {
    const char *name = nullptr;
    void (*init_context)(PDF *p) = nullptr;     // PDF_new: defaults
    void (*cleanup_context)(PDF *p) = nullptr;  // PDF_delete
    void (*init_document)(PDF *p) = nullptr;    // document opened
    void (*write_document)(PDF *p) = nullptr;   // document end, before the catalog
    void (*cleanup_document)(PDF *p) = nullptr; // document ended or abandoned
    int category = -1;                          // pdf_rescategory of its page resources; -1 none
    // Page end: writes its resource entry ("/XObject<<...>>\n") when something
    // is marked on the page, and clears the marks.
    void (*write_page_resources)(PDF *p) = nullptr;
    bool (*page_has_resources)(PDF *p) = nullptr;
    void (*suspend_marks)(PDF *p, pdf_reslist *rl) = nullptr; // moves the marks into rl
    void (*resume_marks)(PDF *p, const pdf_reslist *rl) = nullptr;
};
extern const pdf_subsystem pdf_subsystems[];
extern const int pdf_subsystem_count;

// ---- the context -----------------------------------------------------------------

#define PDF_MAGIC 0x5644414eu // "VDAN"

struct PDF {
    uint32_t magic; // first word: the validity test reads it
    pdf_freeproc freeproc;
    pdc_core *pdc; // null while the core is being created or deleted
    int state_stack[PDF_STATE_STACK_SIZE];
    int state_sp;
    // the client's procedures; the core reaches them through p_api.cpp
    pdf_errorhandler errorhandler;
    pdf_allocproc allocproc;
    pdf_reallocproc reallocproc;
    void *opaque;

    // parameters
    int compatibility; // 13..17
    int flush;         // 0 none, 1 page, 2 content, 3 heavy
    int errorpolicy;   // -1 legacy, 0 return, 1 exception
    int openwarning;
    int imagewarning;
    int fontwarning;
    int hypertextformat;     // pdc_text_format code; see p_params.cpp
    char *hypertextencoding; // owned; null = "auto"
    int transition;          // default for following pages
    double duration;         // default for following pages; -1 = not set
    int compress;            // 0..9, applied to the output at open

    // document
    pdf_document *document; // exists before open to hold parameters
    pdc_outstream *out;
    pdf_writeproc writeproc; // the client's writer of the open document
    int open_errno;          // system error of a failed output open
    char *apistring;         // last text converted for the client, owned
    int pdfa;
    int pdfx;
    int procset_id;
    int length_id; // length object of the open content section
    pdf_info *userinfo;
    pdf_pages *doc_pages;
    pdf_pagestate *curr_ppt; // state of the content stream being written; null outside
    double ydir;

    // state of later features; initialised through pdf_subsystems
    pdf_images *images;
    pdf_xobjects *xobjects;
    pdf_fonts *fonts;
    pdf_colorspaces *colorspaces;
    pdf_iccprofiles *iccprofiles;
};

// ---- entry layer (p_api.cpp) ---------------------------------------------------

// A live context with its core; the only test an entry point makes before
// touching the record.
bool pdf_handle_ok(const PDF *p);
// Guarded entry: handle, error state, API name, trace, scope. False when the
// call must return its error value at once.
bool pdf_enter_api(PDF *p, const char *apiname, int scopes, const char *fmt, ...);
// Unguarded entry: handle and trace only.
bool pdf_enter_api_simple(PDF *p, const char *apiname, const char *fmt, ...);
// Result trace (fmt may be null) and the sweep of temporary memory.
void pdf_exit_api(PDF *p, const char *fmt, ...);

int pdf_get_state(const PDF *p);
void pdf_set_state(PDF *p, int state);
void pdf_push_state(PDF *p, int state, const char *fn);
void pdf_pop_state(PDF *p, const char *fn);
const char *pdf_current_scope(PDF *p);
const char *pdf_scope_name(PDF *p, int state);

int pdf_handle_out(const PDF *p, int handle); // implementation -> API numbering
int pdf_handle_in(const PDF *p, int handle);  // API -> implementation numbering

// The policy for failures that are normal in use: true = raise, false = return -1.
bool pdf_raise_on_failure(const PDF *p, int policy, int legacy_warning);

// ---- output (p_output.cpp): the generator's view of the output stream -------

void pdf_puts(PDF *p, const char *text);
void pdf_printf(PDF *p, const char *fmt, ...);

// ---- parameters (p_params.cpp) -----------------------------------------------------

void pdf__set_parameter(PDF *p, const char *key, const char *value);
const char *pdf__get_parameter(PDF *p, const char *key, double mod);
void pdf__set_value(PDF *p, const char *key, double value);
double pdf__get_value(PDF *p, const char *key, double mod);
// "true"/"false", else PDC_E_PAR_BOOLEAN naming key.
bool pdf_bool_value(PDF *p, const char *key, const char *value);
void pdf_cleanup_parameters(PDF *p);

// ---- pages (p_page.cpp) -----------------------------------------------------------

void pdf_init_pages(PDF *p, const char *const *groups, int ngroups);
void pdf_init_pages_root(PDF *p); // hands out the root node's number
void pdf_cleanup_pages(PDF *p);
void pdf_check_suspended_pages(PDF *p); // PDF_E_PAGE_SUSPENDED
int pdf_page_count(const PDF *p);
int pdf_page_object_number(PDF *p, int pageno); // 0 = current page
int pdf_write_pages(PDF *p);                    // page objects and tree; returns the root number
int pdf_write_pagelabels(PDF *p);               // -1 when no page has a label
void pdf_begin_contents_section(PDF *p);
void pdf_end_contents_section(PDF *p);
void pdf_set_pagebox(PDF *p, int box, double llx, double lly, double urx, double ury);
double pdf_get_pagebox_coord(PDF *p, int box, int coord);
void pdf_set_pagebox_coord(PDF *p, int box, int coord, double value);
double pdf_get_pagewidth(PDF *p);
double pdf_get_pageheight(PDF *p);
void pdf_compress_changed(PDF *p); // the compression level changed inside a page

void pdf_init_document_context(PDF *p);
void pdf_cleanup_document_context(PDF *p);

// ---- document information (p_info.cpp) --------------------------------------------

void pdf__set_info(PDF *p, const char *key, const char *value, int len);
int pdf_write_info(PDF *p, bool moddate);
void pdf_feed_info_keys(PDF *p); // into the file identifier
bool pdf_info_has_key(PDF *p, const char *key);
void pdf_cleanup_info(PDF *p);
// A PDF text string (PDFDocEncoding bytes or UTF-16BE with mark) for a
// hypertext value; owned by the caller; null when it cannot be converted.
char *pdf_convert_hypertext(PDF *p, const char *value, int len, int *outlen);

// ---- virtual files and conversions (p_util.cpp) -------------------------------------

void pdf_cleanup_util(PDF *p);

// ---- graphics state (p_gstate.cpp) ----------------------------------------------------

pdf_pagestate *pdf_current_pagestate(PDF *p);
void pdf_init_gstate(PDF *p); // resets the page state for a new stream
void pdf_init_gsframe(PDF *p);
void pdf_concat_xform(PDF *p, const pdc_xform *M);
void pdf_apply_topdown(PDF *p, double height);
void pdf_reset_linestyle(PDF *p);
void pdf__save(PDF *p);
void pdf__restore(PDF *p);
void pdf__translate(PDF *p, double tx, double ty);
void pdf__scale(PDF *p, double sx, double sy);
void pdf__rotate(PDF *p, double phi);
void pdf__skew(PDF *p, double alpha, double beta);
void pdf__concat(PDF *p, double a, double b, double c, double d, double e, double f);
void pdf__setmatrix(PDF *p, double a, double b, double c, double d, double e, double f);
void pdf__initgraphics(PDF *p);
void pdf__setlinewidth(PDF *p, double w);
void pdf__setlinecap(PDF *p, int cap);
void pdf__setlinejoin(PDF *p, int join);
void pdf__setmiterlimit(PDF *p, double m);
void pdf__setflat(PDF *p, double f);
void pdf__setdash(PDF *p, double b, double w);
void pdf__setdashpattern(PDF *p, const char *optlist);
void pdf__setpolydash(PDF *p, const float *darray, int length);
void pdf_rect(PDF *p, double x, double y, double w, double h);
void pdf_clip(PDF *p);
void pdf_stroke(PDF *p);
void pdf_begin_path(PDF *p);
void pdf_end_path(PDF *p);

#endif
