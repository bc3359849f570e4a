// VELDAN: the public interface of the PDF generation library.
//
// Lifetime of returned strings. A text returned by the library (error
// message, API name, parameter value) belongs to the context and stays valid
// until the next call of any function on the same context, or until
// PDF_delete. Copy it when you need it longer. PDF_get_buffer's bytes likewise
// stay valid until the next call on the context.
//
// Error handling. Errors are exceptions. Bracket a sequence of calls:
//
//     PDF_TRY(p) {
//         PDF_open_file(p, "out.pdf");
//         ...
//     } PDF_CATCH(p) {
//         printf("[%d] %s: %s\n", PDF_get_errnum(p), PDF_get_apiname(p),
//                PDF_get_errmsg(p));
//     }
//     PDF_delete(p);
//
// After an error has reached PDF_CATCH the context accepts only
// PDF_get_errnum, PDF_get_errmsg, PDF_get_apiname, PDF_get_opaque and
// PDF_delete; every other call returns its error value at once. An error
// raised while no bracket is open goes to the error handler (default: print
// "fatal exception" to stderr) and ends the process with status 99. The
// exception type is the empty struct pdc_unwind; never catch it with
// catch (...), and never let it cross a C frame of your own.
//
// Ownership. The client owns nothing that the library hands out; handles are
// small integers owned by the context. PDF_delete releases everything the
// context holds, an open document included (its output stays incomplete).
//
// Invalid handles. Every function first tests its PDF handle; with a null,
// deleted or made-up handle it does nothing and returns -1 (numbers and
// handles), "" (texts) or null (pointers); PDF_check_context and pdf_catch
// return 0.
//
// Threads. Contexts are independent: several threads may each use their own
// context at the same time; one context must not be used by two threads at
// once. The library keeps no global state that contexts share, besides the
// pool of PDF_boot_threads, which is safe to use from any thread (and the
// clock that tests may replace with pdc_set_clock while no context works).
//
// The functions have C++ linkage on purpose: errors travel as C++ exceptions,
// which some compilers assume cannot leave a function declared extern "C".
#ifndef VELDAN_H
#define VELDAN_H

#include <cstddef>

// The shared library is built with hidden symbols; what this header declares is
// its interface and stays visible.
#if defined(__GNUC__) && !defined(_WIN32)
#pragma GCC visibility push(default)
#endif

#ifndef PDC_UNWIND_DEFINED
#define PDC_UNWIND_DEFINED
// Carries control from a raised error to the innermost PDF_TRY bracket.
struct pdc_unwind {};
#endif

struct PDF;
struct pdc_jmpbuf;

// Callbacks given to PDF_new2 receive the context; PDF_get_opaque(p) returns
// the opaque pointer given there, and the inquiry functions work on p (an
// error handler reads PDF_get_errnum, PDF_get_apiname and PDF_get_errmsg).
// The context record itself is the exception: its allocation comes before
// the context exists and receives a null pointer, and its release comes after
// the context has ended, so PDF_get_opaque returns null for that p.
typedef void (*pdf_errorhandler)(PDF *p, int type, const char *msg);
typedef void *(*pdf_allocproc)(PDF *p, size_t size, const char *caller);
typedef void *(*pdf_reallocproc)(PDF *p, void *mem, size_t size, const char *caller);
typedef void (*pdf_freeproc)(PDF *p, void *mem);
// Receives the bytes of the document; returns the number of bytes taken
// (fewer than size counts as a write failure).
typedef size_t (*pdf_writeproc)(PDF *p, void *data, size_t size);

// ---------------------------------------------------------------------------
// Context, errors and exceptions
// ---------------------------------------------------------------------------

void PDF_boot();
// PDF_boot with a pool of threads - 1 worker threads (the caller being the
// last one) that prepare JPEG images named by PDF_prepare_image ahead of
// their PDF_load_image: read and transcode them into memory. Loads give the
// same output, messages and trace as without it. 1 or less: no pool.
void PDF_boot_threads(int threads);
void PDF_shutdown(); // stops the pool
// Queues an image file for the pool, named exactly as the coming
// PDF_load_image will name it (with "passthrough" when that load has it).
// Returns 1 when queued; 0 without a pool, for a null name, or when 4096 names
// wait already (a later call may succeed). Never raises. Files begin in queue
// order, one per thread at a time, while the finished ones waiting for their
// loads (the one being loaded included) are at most four per thread and hold
// less than 8 MB per thread;
// besides, a worker may begin the waiting file of most work out of turn when
// it takes at least twice the work of the first waiting one (judged from the
// headers of the next 64 files: pixels, progressive or not, file size), so
// that a long image late in a batch does not run alone at its end. Such files
// are at most threads - 1 running and threads in all until they are loaded. A
// file never loaded costs only the work begun on it.
int PDF_prepare_image(const char *filename, int passthrough);
int PDF_get_majorversion();
int PDF_get_minorversion();

// PDF_new2 with the library's own procedures.
PDF *PDF_new();
// A new context; a null procedure means the library's own. reallocproc and
// freeproc count only with allocproc, which needs both. Returns null, without
// raising, when allocproc comes without them or memory runs out.
PDF *PDF_new2(pdf_errorhandler errorhandler, pdf_allocproc allocproc, pdf_reallocproc reallocproc,
              pdf_freeproc freeproc, void *opaque);
void PDF_delete(PDF *p);
int PDF_check_context(PDF *p);
void *PDF_get_opaque(PDF *p);

// These three never raise and change nothing. The other calls that work on the
// context (not PDF_delete or the bracket's own) clear the error number as they
// begin; so after such a call this is 0 when it succeeded, else
// the number of its error, raised or reported by its return value (a file or
// image that could not be opened).
int PDF_get_errnum(PDF *p);
// The text of that error; "" when the error number is 0.
const char *PDF_get_errmsg(PDF *p);
// The function that the last call, failed or not, was made to.
const char *PDF_get_apiname(PDF *p);

pdc_jmpbuf *pdf_jbuf(PDF *p);
void pdf_exit_try(PDF *p);
int pdf_catch(PDF *p);
void pdf_rethrow(PDF *p);
void pdf_throw(PDF *p, const char *binding, const char *apiname, const char *errmsg);

// A region left early (return, break, goto) must call PDF_EXIT_TRY first.
#define PDF_TRY(p)                                                                                 \
    pdf_jbuf(p);                                                                                   \
    try
#define PDF_CATCH(p)                                                                               \
    catch (const pdc_unwind &) {                                                                   \
    }                                                                                              \
    if (pdf_catch(p))
#define PDF_EXIT_TRY(p) pdf_exit_try(p)
#define PDF_RETHROW(p) pdf_rethrow(p)

// ---------------------------------------------------------------------------
// Parameters
// ---------------------------------------------------------------------------

// Raises for a null, empty or unknown key (1100, 1202), a key that cannot be
// set in the current scope (2124), or a value the key does not take.
void PDF_set_parameter(PDF *p, const char *key, const char *value);
// A text parameter's value. Raises for a key it cannot read now (unknown,
// without a text value, out of its scope). "version" and "import" answer
// without a context.
const char *PDF_get_parameter(PDF *p, const char *key, double modifier);
void PDF_set_value(PDF *p, const char *key, double value);
// A numeric parameter's value. Raises for a key it cannot read now (unknown,
// without a number, out of its scope). The image keys (imagewidth, imageheight, resx,
// resy, orientation) take an image handle as modifier and raise for a bad one.
// "major", "minor" and "revision" answer without a context.
double PDF_get_value(PDF *p, const char *key, double modifier);

// ---------------------------------------------------------------------------
// Documents
// ---------------------------------------------------------------------------

// Begins a document: "" writes into memory (fetch with PDF_get_buffer), "-" to
// standard output. Returns 1. When the file cannot be opened it returns -1 (0
// with "hastobepos") and reports why through PDF_get_errnum / PDF_get_errmsg,
// unless "errorpolicy" is "exception" (or "openwarning" is true with the
// default "legacy"): then it raises, as it does for every other error.
int PDF_open_file(PDF *p, const char *filename);
int PDF_begin_document(PDF *p, const char *filename, int len, const char *optlist);
void PDF_begin_document_callback(PDF *p, pdf_writeproc writeproc, const char *optlist);
void PDF_open_mem(PDF *p, pdf_writeproc writeproc);
// Ends the document and writes the rest of it. Raises outside document scope
// (an open page, say), for a document without pages (2106) and when the
// output cannot be written.
void PDF_close(PDF *p);
void PDF_end_document(PDF *p, const char *optlist);
const char *PDF_get_buffer(PDF *p, long *size);

// ---------------------------------------------------------------------------
// Document information
// ---------------------------------------------------------------------------

void PDF_set_info(PDF *p, const char *key, const char *value);
void PDF_set_info2(PDF *p, const char *key, const char *value, int len);

// ---------------------------------------------------------------------------
// Pages
// ---------------------------------------------------------------------------

void PDF_begin_page(PDF *p, double width, double height);
void PDF_begin_page_ext(PDF *p, double width, double height, const char *optlist);
void PDF_end_page(PDF *p);
void PDF_end_page_ext(PDF *p, const char *optlist);
void PDF_suspend_page(PDF *p, const char *optlist);
void PDF_resume_page(PDF *p, const char *optlist);

// ---------------------------------------------------------------------------
// Coordinates and graphics state
// ---------------------------------------------------------------------------

void PDF_save(PDF *p);
void PDF_restore(PDF *p);
void PDF_translate(PDF *p, double tx, double ty);
void PDF_scale(PDF *p, double sx, double sy);
void PDF_rotate(PDF *p, double phi);
void PDF_skew(PDF *p, double alpha, double beta);
void PDF_concat(PDF *p, double a, double b, double c, double d, double e, double f);
void PDF_setmatrix(PDF *p, double a, double b, double c, double d, double e, double f);
void PDF_initgraphics(PDF *p);

void PDF_setlinewidth(PDF *p, double width);
void PDF_setlinecap(PDF *p, int linecap);
void PDF_setlinejoin(PDF *p, int linejoin);
void PDF_setmiterlimit(PDF *p, double miter);
void PDF_setflat(PDF *p, double flatness);
void PDF_setdash(PDF *p, double b, double w);
void PDF_setdashpattern(PDF *p, const char *optlist);
void PDF_setpolydash(PDF *p, float *darray, int length);

// ---------------------------------------------------------------------------
// Virtual files and text conversion
// ---------------------------------------------------------------------------

// A file in memory that every file name of the library can refer to. Without
// the option "copy" the data must stay valid until PDF_delete_pvf.
void PDF_create_pvf(PDF *p, const char *filename, int len, const void *data, size_t size,
                    const char *optlist);
// 1 when deleted or not present, -1 when the file is in use.
int PDF_delete_pvf(PDF *p, const char *filename, int len);
// The results stay valid until the next conversion on the context.
const char *PDF_utf16_to_utf8(PDF *p, const char *utf16string, int len, int *size);
// ordering: "utf16" (machine order), "utf16be" or "utf16le".
const char *PDF_utf8_to_utf16(PDF *p, const char *utf8string, const char *ordering, int *size);
const char *PDF_utf32_to_utf16(PDF *p, const char *utf32string, int len, const char *ordering,
                               int *size);

// ---------------------------------------------------------------------------
// Images and placement (provided with the image subsystem)
// ---------------------------------------------------------------------------

// Returns the image's handle. When the image cannot be loaded it returns -1
// (0 with "hastobepos") and reports why through PDF_get_errnum /
// PDF_get_errmsg, unless the option or parameter "errorpolicy" is "exception"
// (or "imagewarning" is true with "legacy"): then it raises. len 0: filename
// ends at its zero byte.
int PDF_load_image(PDF *p, const char *imagetype, const char *filename, int len,
                   const char *optlist);
void PDF_close_image(PDF *p, int image);
// Places an image with its reference point at (x, y) on a page, pattern or
// template. Raises for a bad handle (1118), another scope (2100) or a bad
// option list.
void PDF_fit_image(PDF *p, int image, double x, double y, const char *optlist);
void PDF_place_image(PDF *p, int image, double x, double y, double scale);
int PDF_open_image_file(PDF *p, const char *imagetype, const char *filename,
                        const char *stringparam, int intparam);

// ---------------------------------------------------------------------------
// Fonts (provided with the font subsystem)
// ---------------------------------------------------------------------------

int PDF_load_font(PDF *p, const char *fontname, int len, const char *encoding, const char *optlist);
void PDF_setfont(PDF *p, int font, double fontsize);

#if defined(__GNUC__) && !defined(_WIN32)
#pragma GCC visibility pop
#endif

#endif
