// The context, the API entry layer, the scope machine and the client's
// exception bracket.
#include "p_intern.h"
#include "p_messages.h"
#include "p_prepare.h"

#include "pc_logg.h"
#include "pc_platform.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <iterator>

namespace {

// Pairs a state bit with the word used for it in scope error messages.
struct scope_name {
    int state;
    const char *name;
};

// pdf_scope_name searches this table linearly, so the order does not matter, but each state must
// appear once.
constexpr scope_name scope_names[] = {
    {pdf_state_object, "object"},
    {pdf_state_document, "document"},
    {pdf_state_page, "page"},
    {pdf_state_pattern, "pattern"},
    {pdf_state_template, "template"},
    {pdf_state_path, "path"},
    {pdf_state_font, "font"},
    {pdf_state_glyph, "glyph"},
    {pdf_state_glyphmetric, "glyphmetric"},
    {pdf_state_glyphignore, "glyphignore"},
    {pdf_state_error, "error"},
};
// Compilation fails if an entry is added or removed without this count being changed.
static_assert(std::size(scope_names) == 11);

// Used when the client gives no allocator. The context and the caller's name are ignored.
void *default_alloc(PDF *, size_t size, const char *) {
    return std::malloc(size);
}
void default_free(PDF *, void *mem) {
    std::free(mem);
}

// The core hands its opaque value, the context, to these; they call the
// client's procedures with the context typed as such.
void *client_alloc(void *ctx, size_t size, const char *caller) {
    PDF *p = static_cast<PDF *>(ctx);
    return p->allocproc(p, size, caller);
}
void *client_realloc(void *ctx, void *mem, size_t size, const char *caller) {
    PDF *p = static_cast<PDF *>(ctx);
    return p->reallocproc(p, mem, size, caller);
}
void client_free(void *ctx, void *mem) {
    PDF *p = static_cast<PDF *>(ctx);
    p->freeproc(p, mem);
}
void client_errorhandler(void *ctx, int type, const char *msg) {
    PDF *p = static_cast<PDF *>(ctx);
    p->errorhandler(p, type, msg);
}

// Ends a context that never became valid or no longer is: the free procedure
// sees a record that PDF_get_opaque answers with null.
void release_record(PDF *p) {
    // With the magic cleared first, PDF_get_opaque returns null if the free procedure calls it.
    // The record is freed last and must not be touched afterwards.
    p->magic = 0;
    p->pdc = nullptr;
    p->freeproc(p, p);
}

} // namespace

// ---------------------------------------------------------------------------
// entry layer

static bool magic_ok(const PDF *p) {
    // Checks only the magic, so it accepts a record whose core is gone. pdf_handle_ok adds the
    // core check.
    return p != nullptr && p->magic == PDF_MAGIC;
}

bool pdf_handle_ok(const PDF *p) {
    return magic_ok(p) && p->pdc != nullptr;
}

// Checks the handle, logs the call, then checks that the current state has one of the bits in
// scopes. False tells the caller to return its error value without doing any work.
bool pdf_enter_api(PDF *p, const char *apiname, int scopes, const char *fmt, ...) {
    if (!pdf_handle_ok(p))
        return false;
    pdc_core *pdc = p->pdc;
    va_list args;
    va_start(args, fmt);
    const bool go = pdc_logg_api_entry(pdc, apiname, true, fmt, args);
    va_end(args);
    // When the logger declines the call, it is abandoned, and the newline closes the trace line
    // already begun.
    if (!go) {
        pdc_logg_cond(pdc, 1, trc_api, "\n");
        return false;
    }

    const int state = pdf_get_state(p);
    if ((state & scopes) == 0) {
        // In glyphignore state, calls outside their scopes are skipped quietly instead of raising
        // a scope error.
        if (state == pdf_state_glyphignore) {
            pdc_logg_cond(pdc, 1, trc_api, "\n");
            return false;
        }
        pdc_raise(pdc, PDF_E_SCOPE_FUNC, pdf_current_scope(p));
        return false;
    }
    return true;
}

// Like pdf_enter_api, but with no scope check, and the logger's answer is ignored. This lets calls
// work in every state, PDF_delete among them.
bool pdf_enter_api_simple(PDF *p, const char *apiname, const char *fmt, ...) {
    if (!pdf_handle_ok(p))
        return false;
    va_list args;
    va_start(args, fmt);
    pdc_logg_api_entry(p->pdc, apiname, false, fmt, args);
    va_end(args);
    return true;
}

// Reads p->pdc without checking it, so every caller in the shown code calls this only after a
// successful enter. The return value is traced only when API tracing is on.
void pdf_exit_api(PDF *p, const char *fmt, ...) {
    pdc_core *pdc = p->pdc;
    if (fmt && pdc_logg_is_enabled(pdc, 1, trc_api)) {
        va_list args;
        va_start(args, fmt);
        pdc_vlogg(pdc, fmt, args);
        va_end(args);
    }
    pdc_logg_api_exit(pdc, true, nullptr);
}

// ---------------------------------------------------------------------------
// scope machine

int pdf_get_state(const PDF *p) {
    // The current state is the top of the stack. pdf_set_state replaces it in place, without
    // pushing.
    return p->state_stack[p->state_sp];
}

void pdf_set_state(PDF *p, int state) {
    p->state_stack[p->state_sp] = state;
}

void pdf_push_state(PDF *p, int state, const char *fn) {
    // Keeps state_sp within 0..PDF_STATE_STACK_SIZE-1, and the error names the calling function
    // fn.
    if (p->state_sp == PDF_STATE_STACK_SIZE - 1) {
        pdc_raise(p->pdc, PDF_E_INT_STATE_OVERFLOW, fn);
        return;
    }
    p->state_stack[++p->state_sp] = state;
}

void pdf_pop_state(PDF *p, const char *fn) {
    // Index 0 holds the base state and is never popped.
    if (p->state_sp == 0) {
        pdc_raise(p->pdc, PDF_E_INT_STATE_UNDERFLOW, fn);
        return;
    }
    --p->state_sp;
}

const char *pdf_scope_name(PDF *p, int state) {
    for (const scope_name &s : scope_names)
        if (s.state == state)
            return s.name;
    // An unknown state is an internal error, and the message shows its value in hex. An empty name
    // is returned if the raise comes back.
    pdc_raise(p->pdc, PDF_E_INT_BAD_SCOPE,
              pdc_fmt_arg(p->pdc, " (0x%08X)", static_cast<unsigned>(state)));
    return "";
}

const char *pdf_current_scope(PDF *p) {
    return pdf_scope_name(p, pdf_get_state(p));
}

// When the core wants positive handles (hastobepos), every handle is shifted up by one, so the
// error value -1 becomes 0 and handle 0 becomes 1. pdf_handle_in undoes the shift. An invalid
// context gives -1.
int pdf_handle_out(const PDF *p, int handle) {
    if (!pdf_handle_ok(p))
        return -1;
    if (p->pdc->hastobepos)
        return handle + 1; // -1 becomes 0
    return handle;
}

int pdf_handle_in(const PDF *p, int handle) {
    return p->pdc->hastobepos ? handle - 1 : handle;
}

// Policy -1 means unset: the context's errorpolicy is tried next, and if that is also -1 the
// legacy warning flag decides. Otherwise only policy 1 raises. E.g. policy -1, errorpolicy -1 and
// legacy_warning 0 give false.
bool pdf_raise_on_failure(const PDF *p, int policy, int legacy_warning) {
    if (policy == -1)
        policy = p->errorpolicy;
    if (policy == -1)
        return legacy_warning != 0;
    return policy == 1;
}

// ---------------------------------------------------------------------------
// context

void PDF_boot() {
    // Booting stops any running preparation pool, as shutdown does. Only PDF_boot_threads starts
    // one.
    pdf_pool_stop();
}
void PDF_boot_threads(int threads) {
    pdf_pool_start(threads);
}
void PDF_shutdown() {
    pdf_pool_stop();
}
int PDF_prepare_image(const char *filename, int passthrough) {
    return pdf_pool_prepare(filename, passthrough != 0) ? 1 : 0;
}
int PDF_get_majorversion() {
    return 7;
}
int PDF_get_minorversion() {
    return 0;
}

PDF *PDF_new() {
    return PDF_new2(nullptr, nullptr, nullptr, nullptr, nullptr);
}

PDF *PDF_new2(pdf_errorhandler errorhandler, pdf_allocproc allocproc, pdf_reallocproc reallocproc,
              pdf_freeproc freeproc, void *opaque) {
    // Reallocation and free procedures count only together with an allocator,
    // and an allocator needs both: its blocks could be released by nothing else.
    if (!allocproc) {
        reallocproc = nullptr;
        freeproc = nullptr;
    } else if (!reallocproc || !freeproc) {
        // An allocator without both companions is refused: null is returned and no record is made.
        return nullptr;
    }
    pdf_allocproc alloc = allocproc ? allocproc : default_alloc;

    // The record comes from the client's allocator, called with a null context because none exists
    // yet, or from malloc.
    auto *p = static_cast<PDF *>(alloc(nullptr, sizeof(PDF), "PDF_new"));
    if (!p)
        return nullptr;
    // Every field not set below starts at zero or null, pdc included, so the record fails
    // pdf_handle_ok until the core is attached.
    std::memset(p, 0, sizeof(PDF));
    p->magic = PDF_MAGIC;
    p->opaque = opaque;
    p->errorhandler = errorhandler;
    p->allocproc = allocproc;
    p->reallocproc = reallocproc;
    // freeproc is never null on the record, so release_record can always free it.
    p->freeproc = freeproc ? freeproc : default_free;

    // Without procedures of the client the core uses its own.
    pdc_core *pdc =
        pdc_new_core(errorhandler ? client_errorhandler : nullptr,
                     allocproc ? client_alloc : nullptr, reallocproc ? client_realloc : nullptr,
                     freeproc ? client_free : nullptr, p, "VELDAN", "4.0    ");
    // p itself is the core's opaque value, which the client_ procedures cast back. If the core
    // cannot be made, the record is released with its magic cleared.
    if (!pdc) {
        release_record(p);
        return nullptr;
    }
    p->pdc = pdc;
    // This layer's message tables are registered at bases 2000 and 7000 before any initialisation
    // step can raise their messages.
    pdc_add_message_table(p->pdc, 2000, pdf_messages, pdf_message_count);
    pdc_add_message_table(p->pdc, 7000, pdf_font_messages, pdf_font_message_count);

    bool failed = false;
    // The defaults and each subsystem's init_context run inside one try region. An error from any
    // of them is caught here and turned into a null return.
    PDC_TRY(p->pdc) {
        p->compatibility = 16;
        p->flush = 1;
        p->errorpolicy = -1;
        p->openwarning = 0;
        p->imagewarning = 0;
        p->fontwarning = 1;
        p->transition = 0;
        p->duration = -1;
        p->compress = 6;
        p->hypertextformat = 1; // auto
        p->procset_id = -1;
        p->length_id = -1;
        p->ydir = 1.0;
        p->state_sp = 0;
        p->state_stack[0] = pdf_state_object;
        // Subsystems are initialised in table order and cleaned up in reverse order.
        for (int i = 0; i < pdf_subsystem_count; ++i)
            if (pdf_subsystems[i].init_context)
                pdf_subsystems[i].init_context(p);
    }
    PDC_CATCH(p->pdc) {
        failed = true;
    }
    if (failed) {
        // Every subsystem's cleanup runs, including those whose init never ran, so cleanup_context
        // must cope with a context it did not set up.
        for (int i = pdf_subsystem_count - 1; i >= 0; --i)
            if (pdf_subsystems[i].cleanup_context)
                pdf_subsystems[i].cleanup_context(p);
        // Cleared before the core is disposed, so procedures called in the meantime see a context
        // without a core.
        p->pdc = nullptr;
        pdc_dispose_core(pdc);
        release_record(p);
        return nullptr;
    }
    return p;
}

void PDF_delete(PDF *p) {
    // An invalid handle does nothing. There is no scope check, so a context can be deleted in any
    // state, even with a document open.
    if (!pdf_enter_api_simple(p, "PDF_delete", "(p_%p)\n", static_cast<void *>(p)))
        return;
    pdc_core *pdc = p->pdc;
    // Releasing must not be stopped by an error (a full disk while the open
    // output is flushed, say): each step runs in its own region.
    for (int i = pdf_subsystem_count - 1; i >= 0; --i) {
        if (!pdf_subsystems[i].cleanup_context)
            continue;
        PDC_TRY(pdc) {
            pdf_subsystems[i].cleanup_context(p);
        }
        PDC_CATCH(pdc) {}
    }
    // A procedure called while the core goes away sees a context without
    // core: PDF_get_opaque still answers, the rest return their error values.
    p->pdc = nullptr;
    pdc_dispose_core(pdc);
    release_record(p);
}

int PDF_check_context(PDF *p) {
    return pdf_handle_ok(p) ? 1 : 0;
}

// The memory procedures call this from inside the library, even while the
// core is made or deleted: it only traces, and only when tracing is on already
// (no sweep of temporary memory, no look at the environment).
void *PDF_get_opaque(PDF *p) {
    if (!magic_ok(p))
        return nullptr;
    pdc_core *pdc = p->pdc;
    if (pdc && pdc_logg_is_enabled(pdc, 1, trc_api)) {
        pdc_logg(pdc, "/* PDF_get_opaque(p_%p) */\n", static_cast<void *>(p));
        pdc_logg(pdc, "/* [%p] */\n", p->opaque);
    }
    return p->opaque;
}

// Returns -1 for an invalid context, otherwise the last error number the core recorded, traced
// when API tracing is on.
int PDF_get_errnum(PDF *p) {
    if (!pdf_enter_api_simple(p, "PDF_get_errnum", "(p_%p)\n", static_cast<void *>(p)))
        return -1;
    const int n = pdc_last_errnum(p->pdc);
    pdc_logg_cond(p->pdc, 1, trc_api, "[%d]\n", n);
    return n;
}

// Returns an empty string for an invalid context.
const char *PDF_get_errmsg(PDF *p) {
    if (!pdf_enter_api_simple(p, "PDF_get_errmsg", "(p_%p)\n", static_cast<void *>(p)))
        return "";
    const char *msg = pdc_last_errmsg(p->pdc);
    pdc_logg_cond(p->pdc, 1, trc_api, "[\"%T\"]\n", msg, 0);
    return msg;
}

const char *PDF_get_apiname(PDF *p) {
    if (!pdf_enter_api_simple(p, "PDF_get_apiname", "(p_%p)\n", static_cast<void *>(p)))
        return "";
    const char *name = pdc_last_apiname(p->pdc);
    pdc_logg_cond(p->pdc, 1, trc_api, "[\"%T\"]\n", name, 0);
    return name;
}

// ---------------------------------------------------------------------------
// the client's exception bracket

pdc_jmpbuf *pdf_jbuf(PDF *p) {
    // These bracket helpers do nothing, or return null or 0, for an invalid context, so a client
    // bracket on a dead handle neither jumps nor catches.
    if (!pdf_handle_ok(p))
        return nullptr;
    return pdc_jbuf(p->pdc);
}

void pdf_exit_try(PDF *p) {
    if (!pdf_handle_ok(p))
        return;
    pdc_leave_try(p->pdc);
}

int pdf_catch(PDF *p) {
    if (!pdf_handle_ok(p))
        return 0;
    return pdc_catch_outer(p->pdc) ? 1 : 0;
}

void pdf_rethrow(PDF *p) {
    if (!pdf_enter_api_simple(p, "pdf_rethrow", "(p_%p)\n", static_cast<void *>(p)))
        return;
    pdc_reraise(p->pdc);
}

// Lets a language binding raise its own error through the core, carrying the binding, API name and
// message. Nothing is raised if pdc_begin_call refuses the call.
void pdf_throw(PDF *p, const char *binding, const char *apiname, const char *errmsg) {
    if (!pdf_handle_ok(p))
        return;
    if (!pdc_begin_call(p->pdc, "pdf_throw"))
        return;
    pdc_raise(p->pdc, PDF_E_INT_WRAPPER, binding, apiname, errmsg);
}
