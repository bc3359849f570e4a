// The core context of the library: memory through the client's callbacks,
// temporary memory swept at the end of every API call, memory pools, the
// recovery stack through which errors are raised and caught, and numbered
// messages.
//
// Errors. pdc_raise composes the message, sets the error number and unwinds
// with a C++ exception of the empty type pdc_unwind to the innermost recovery
// point. A protected region reads:
//
//     PDC_TRY(pdc) {
//         ...                      // may raise
//     } PDC_CATCH(pdc) {
//         ...                      // an error was raised in the region
//         pdc_reraise_if_oom(pdc); // when the error is otherwise swallowed
//     }
//
// PDC_TRY pushes a recovery point before `try` opens, so a failure to grow the
// recovery stack reaches the enclosing region, and the C++ nesting of `try`
// always equals the recovery stack. PDC_CATCH pops the point with
// pdc_catch_inner, which clears the error state; the client's bracket
// (pdf_jbuf / pdf_catch) uses pdc_catch_outer, which keeps it. A region left
// early (return, break out of a loop around it) must call pdc_leave_try first,
// once per region left; the unit tests scan the sources for a `return` inside
// a region that does not. Only pdc_unwind is ever caught; never let it cross C
// frames (libjpeg, zlib callbacks) or a destructor.
//
// pdc_raise is not [[noreturn]]: while the core is already in error state a
// raise returns to its caller, which must then cope (the allocator goes on
// with a size of 1, for instance). Without any recovery point a raise calls
// the error handler with "[number] apiname: message" and ends the process.
//
// Memory. Library data is allocated only through pdc_alloc and its family,
// with the name of the requesting function as caller tag; the tag reaches the
// client's allocator and the message "Out of memory in function $1".
#ifndef PC_CORE_H
#define PC_CORE_H

#include "pc_platform.h"

#include <cstdarg>
#include <cstddef>
#include <cstdint>

#ifndef PDC_UNWIND_DEFINED
#define PDC_UNWIND_DEFINED
// Carries control from a raise to the innermost recovery point. No payload:
// the error number and message live in the core. Visible outside the shared
// library, so that a client's catch matches it.
#if defined(__GNUC__) && !defined(_WIN32)
struct __attribute__((visibility("default"))) pdc_unwind {};
#else
struct pdc_unwind {};
#endif
#endif

#define PDC_TRY(pdc)                                                                               \
    pdc_jbuf(pdc);                                                                                 \
    try
#define PDC_CATCH(pdc)                                                                             \
    catch (const pdc_unwind &) {                                                                   \
    }                                                                                              \
    if (pdc_catch_inner(pdc))

// Every callback receives the opaque value given to pdc_new_core; the API
// layer gives its context.
typedef void (*pdc_error_fp)(void *opaque, int type, const char *msg);
typedef void *(*pdc_alloc_fp)(void *opaque, size_t size, const char *caller);
typedef void *(*pdc_realloc_fp)(void *opaque, void *mem, size_t size, const char *caller);
typedef void (*pdc_free_fp)(void *opaque, void *mem);
typedef void (*pdc_destructor)(void *opaque, void *mem);

// Error type handed to the error handler.
#define PDC_ERROR_TYPE 12

struct pdc_core_priv;
struct pdc_reslist;
struct pdc_virtfile;
struct pdc_loggdef;
struct pdc_encodingstack;
struct pdc_priv_glyphtab;
struct pdc_mempool;

// The public part of the core; the other services read and write it directly.
struct pdc_core {
    pdc_core_priv *pr;            // private state, owned
    pdc_reslist *reslist;         // resource categories and search path; null until used
    pdc_virtfile *filesystem;     // virtual files; null until used
    pdc_loggdef *logg;            // logging state; null until configured
    int loggenv;                  // logging environment consulted
    pdc_encodingstack *encstack;  // loaded 8-bit encodings
    pdc_priv_glyphtab *pglyphtab; // private glyph names
    pdc_mempool *bstr_pool;       // 32-byte items (byte strings)
    pdc_mempool *pool48;          // 48-byte items
    uint32_t last_rand;           // state of the generator of AES initialization vectors
    const char *prodname;         // "VELDAN", not owned
    const char *version;          // "4.0    ", not owned
    char *binding;                // language binding name, owned, null by default
    int unicaplang;               // the binding has Unicode strings
    int objorient;                // API names recorded without prefix
    int hastobepos;               // handles counted from 1 at the API
    int ptfrun;                   // reproducible run
    int smokerun;                 // quiet document and page trace
    int charref;                  // replace character references in text
    int escapesequ;               // replace backslash escapes in text
    int honorlang;                // owned by the parameter layer
    int floatdigits;              // decimals of real numbers in PDF output
    int uselocale;                // owned by the parameter layer
};

// Message entry of a numbered table.
struct pdc_error_info {
    int nparms; // parameters the template uses, 0..4
    int errnum;
    const char *errmsg; // template with $1..$4
    const char *ce_msg; // alternative template; null in every table of the library
};

// Names of the core's message numbers (the table's rows come from the same list).
enum pdc_errnum {
#define PDC_MSG(name, nparms, num, text) name = num,
#include "pc_msgtab_core.def"
#undef PDC_MSG
};

// ---- creation and deletion ----
pdc_core *pdc_new_core(pdc_error_fp errorhandler, pdc_alloc_fp allocproc,
                       pdc_realloc_fp reallocproc, pdc_free_fp freeproc, void *opaque,
                       const char *prodname, const char *version);
void pdc_dispose_core(pdc_core *pdc);

// ---- memory ----
void *pdc_alloc(pdc_core *pdc, long size, const char *caller);
void *pdc_alloc_zeroed(pdc_core *pdc, long size, const char *caller);
void *pdc_resize(pdc_core *pdc, void *mem, long size, const char *caller);
void pdc_release(pdc_core *pdc, void *mem);

void *pdc_alloc_temp(pdc_core *pdc, long size, const char *caller, void *opaque,
                     pdc_destructor destr);
void *pdc_alloc_temp_zeroed(pdc_core *pdc, long size, const char *caller, void *opaque,
                            pdc_destructor destr);
void pdc_register_temp(pdc_core *pdc, void *mem, void *opaque, pdc_destructor destr);
void *pdc_resize_temp(pdc_core *pdc, void *mem, long size, const char *caller);
void pdc_release_temp(pdc_core *pdc, void *mem);
void pdc_sweep_temp(pdc_core *pdc);

pdc_mempool *pdc_mp_new(pdc_core *pdc, long item_size);
void *pdc_mp_alloc(pdc_mempool *mp);
void pdc_mp_release(pdc_mempool *mp, void *item);
void pdc_mp_dispose(pdc_mempool *mp);

// ---- recovery stack ----
// A recovery point. The execution context itself is the C++ `try` that
// follows pdc_jbuf; the record only marks the level.
struct pdc_jmpbuf {
    int level; // index of this point in the recovery stack
};
pdc_jmpbuf *pdc_jbuf(pdc_core *pdc);
void pdc_leave_try(pdc_core *pdc);
bool pdc_catch_inner(pdc_core *pdc);
bool pdc_catch_outer(pdc_core *pdc);
int pdc_recovery_depth(pdc_core *pdc); // number of active recovery points

// Raises a numbered error (-1: the current message again). Returns only when
// the core was already in error state.
void pdc_raise(pdc_core *pdc, int errnum, const char *parm1 = nullptr, const char *parm2 = nullptr,
               const char *parm3 = nullptr, const char *parm4 = nullptr);
void pdc_reraise(pdc_core *pdc);
void pdc_reraise_if_oom(pdc_core *pdc);
bool pdc_in_error(pdc_core *pdc);

// False once an error has reached the client; else records the API name and
// resets the error number.
bool pdc_begin_call(pdc_core *pdc, const char *apiname);
int pdc_last_errnum(pdc_core *pdc);
const char *pdc_last_errmsg(pdc_core *pdc);
const char *pdc_last_apiname(pdc_core *pdc);
void *pdc_get_opaque(pdc_core *pdc);

// ---- messages ----
// Registers a constant table whose first entry lies in the thousand firstnum;
// a filled slot is left alone. The table is not copied.
void pdc_add_message_table(pdc_core *pdc, int firstnum, const pdc_error_info *entries, int count);
// Sets number and message without raising (failure reported by a result).
void pdc_set_message(pdc_core *pdc, int errnum, const char *parm1 = nullptr,
                     const char *parm2 = nullptr, const char *parm3 = nullptr,
                     const char *parm4 = nullptr);
// Traces a warning; the error number and message stay as they were.
void pdc_emit_warning(pdc_core *pdc, int errnum, const char *parm1 = nullptr,
                      const char *parm2 = nullptr, const char *parm3 = nullptr,
                      const char *parm4 = nullptr);
// Keeps a composed message as prefix of the following messages, until the
// next raise, push or pdc_drop_errmsg.
void pdc_push_errmsg(pdc_core *pdc, int errnum, const char *parm1 = nullptr,
                     const char *parm2 = nullptr, const char *parm3 = nullptr,
                     const char *parm4 = nullptr);
void pdc_drop_errmsg(pdc_core *pdc);
// Formats into the next of four rotating 2048-byte buffers of the core.
const char *pdc_fmt_arg(pdc_core *pdc, const char *fmt, ...) PDC_PRINTF_FORMAT(2, 3);
void pdc_report_internal(pdc_core *pdc, const char *fmt, ...) PDC_PRINTF_FORMAT(2, 3);

void pdc_check_number(pdc_core *pdc, const char *parmname, double value, double minimum,
                      double maximum);
void pdc_check_coord(pdc_core *pdc, const char *parmname, double value);
void pdc_check_scale(pdc_core *pdc, const char *parmname, double value);

// Composition limits.
#define PDC_ERRBUF_SIZE 10240
#define PDC_ERRPARM_SIZE 2048
#define PDC_ERR_MAXSTRLEN 256 // parameters are cut to this with "%.*s"

#endif
