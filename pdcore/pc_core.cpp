/*
 * Implements the core context: creation and teardown, every allocation routed through the client's
 * three callbacks, a list of temporary blocks with optional destructors, fixed-size memory pools,
 * and the recovery stack that raise, try and catch share. pdc_new_core builds the private state,
 * the recovery stack and two pools. pdc_dispose_core tears them down, freeing the two core
 * structures last with callbacks saved beforehand. pdc_raise records only the first error, then
 * throws pdc_unwind to the innermost point pushed by pdc_jbuf; with no point at all it hands a
 * composed text to the error handler and exits. pdc_begin_call resets per-call state and returns
 * false while in_error is set, which only pdc_catch_inner clears.
 */
#include "pc_core.h"

#include "pc_corepriv.h"
#include "pc_encoding.h"
#include "pc_file.h"
#include "pc_logg.h"
#include "pc_messages.h"
#include "pc_platform.h"
#include "pc_resource.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Initial number of recovery points; pdc_jbuf doubles the capacity when it fills, so 10 becomes
// 20, then 40.
constexpr int RECOVERY_START = 10;
// Entries added each time the temporary-memory list fills: the first temporary block makes room
// for 20, the 21st for 40.
constexpr int TMLIST_STEP = 20;
// Items carved from each pool block: a 48-byte pool takes 48000 bytes at a time.
constexpr int MP_ITEMS_PER_BLOCK = 1000;
// Slots added to a pool's block table each time it fills.
constexpr int MP_TABLE_STEP = 100;

} // namespace

// Fixed-size item allocator: blocks are freed only by pdc_mp_dispose, and released items return to
// a singly linked free list threaded through the items themselves.
struct pdc_mempool {
    pdc_core *pdc;
    char **pool_tab; // blocks allocated so far
    char *free_list; // a free item holds the link in its first bytes
    int items_per_block;
    // Slots in pool_tab, of which ptab_count are filled; grows by ptab_step.
    int ptab_capacity;
    int ptab_count;
    int ptab_step;
    // Rounded up to a multiple of 4 and to at least a pointer, so every item can hold its
    // free-list link.
    long item_size;
};

// ---------------------------------------------------------------------------
// defaults

static void *default_malloc(void *, size_t size, const char *) {
    return std::malloc(size);
}
static void *default_realloc(void *, void *mem, size_t size, const char *) {
    return std::realloc(mem, size);
}
static void default_free(void *, void *mem) {
    std::free(mem);
}

// Fallback when the client gives no handler: prints the message and ends the process with status
// 99, the status pdc_raise also uses after the handler returns.
static void default_errorhandler(void *, int, const char *msg) {
    std::fprintf(stderr, "fatal exception: %s\n", msg);
    std::exit(99);
}

// ---------------------------------------------------------------------------
// creation and deletion

pdc_core *pdc_new_core(pdc_error_fp errorhandler, pdc_alloc_fp allocproc,
                       pdc_realloc_fp reallocproc, pdc_free_fp freeproc, void *opaque,
                       const char *prodname, const char *version) {
    // Either all three allocator callbacks come from the client or all three from the C library.
    if (!allocproc) {
        allocproc = default_malloc;
        reallocproc = default_realloc;
        freeproc = default_free;
    } else if (!reallocproc || !freeproc) {
        return nullptr; // mixing the client's allocator with ours would corrupt both
    }
    if (!errorhandler)
        errorhandler = default_errorhandler;

    // pr, then pdc, then the recovery stack are allocated; each failure frees what came before
    // through the raw callback, since the core's own functions need a finished core.
    auto *pr =
        static_cast<pdc_core_priv *>(allocproc(opaque, sizeof(pdc_core_priv), "pdc_new_core"));
    if (!pr)
        return nullptr;
    auto *pdc = static_cast<pdc_core *>(allocproc(opaque, sizeof(pdc_core), "pdc_new_core"));
    if (!pdc) {
        freeproc(opaque, pr);
        return nullptr;
    }

    // Zeroing leaves every service pointer null, so pdc_dispose_core can also tear down a
    // half-built core.
    std::memset(pdc, 0, sizeof(pdc_core));
    pdc->pr = pr;
    pdc->last_rand = 1;
    pdc->prodname = prodname;
    pdc->version = version;
    pdc->floatdigits = 4;

    std::memset(pr, 0, sizeof(pdc_core_priv));
    pr->errorhandler = errorhandler;
    pr->allocproc = allocproc;
    pr->reallocproc = reallocproc;
    pr->freeproc = freeproc;
    pr->opaque = opaque;
    // -1 means no recovery point, so a raise before any PDC_TRY goes to the error handler.
    pr->x_sp = -1;
    pr->x_sp0 = -1;
    pr->x_ssize = RECOVERY_START;
    pr->x_stack = static_cast<pdc_jmpbuf *>(
        allocproc(opaque, RECOVERY_START * sizeof(pdc_jmpbuf), "pdc_new_core"));
    if (!pr->x_stack) {
        freeproc(opaque, pdc);
        freeproc(opaque, pr);
        return nullptr;
    }

    // The core's messages are registered before anything can raise, so a failure in the pool
    // creation below has a message to compose.
    pdc_add_message_table(pdc, 1000, pdc_core_messages, pdc_core_message_count);

    // Without a recovery point a raise would reach the error handler; a core
    // that cannot finish is simply not created.
    bool failed = false;
    PDC_TRY(pdc) {
        pdc->bstr_pool = pdc_mp_new(pdc, 32);
        pdc->pool48 = pdc_mp_new(pdc, 48);
    }
    PDC_CATCH(pdc) {
        failed = true;
    }
    if (failed) {
        // Pool pointers not yet set are still null, which pdc_mp_dispose accepts.
        pdc_dispose_core(pdc);
        return nullptr;
    }
    return pdc;
}

void pdc_dispose_core(pdc_core *pdc) {
    if (!pdc)
        return;
    pdc_core_priv *pr = pdc->pr;
    // Saved because pr is freed before pdc, and that last free must not read it.
    pdc_free_fp freeproc = pr->freeproc;
    void *opaque = pr->opaque;

    if (pdc->logg) {
        pdc_tm t;
        pdc_get_localtime(&t);
        pdc_logg(pdc, "[%04d-%02d-%02d %02d:%02d:%02d]\n", t.year, t.month, t.mday, t.hour,
                 t.minute, t.second);
    }

    pdc_delete_reslist(pdc);
    pdc_delete_filesystem(pdc);
    pdc_delete_encodingstack(pdc);
    pdc_delete_pglyphtab(pdc);
    pdc_mp_dispose(pdc->bstr_pool);
    pdc_mp_dispose(pdc->pool48);
    pdc->bstr_pool = pdc->pool48 = nullptr;

    pdc_release(pdc, pdc->binding);
    pdc->binding = nullptr;
    pdc_drop_errmsg(pdc);
    // Runs every pending destructor while the list and the recovery stack still exist.
    pdc_sweep_temp(pdc);
    pdc_release(pdc, pr->tm_list);
    pr->tm_list = nullptr;
    pr->tm_capacity = 0;
    pdc_release(pdc, pr->x_stack);
    pr->x_stack = nullptr;

    // last, so that everything above could still trace
    pdc_delete_logg(pdc);

    freeproc(opaque, pr);
    freeproc(opaque, pdc);
}

// ---------------------------------------------------------------------------
// memory

namespace {

enum alloc_kind { kind_malloc, kind_calloc, kind_realloc };

} // namespace

// The one road to the client's allocator. With raise off, a null result is
// returned without raising (the caller has something to clean up first).
static void *core_alloc(pdc_core *pdc, alloc_kind kind, void *mem, long size, const char *caller,
                        bool raise) {
    pdc_core_priv *pr = pdc->pr;
    const bool logg = pdc_logg_is_enabled(pdc, 1, trc_memory);
    if (logg) {
        if (kind == kind_realloc)
            pdc_logg(pdc, "\ttry to realloc %p to %ld bytes\n", mem, size);
        else
            pdc_logg(pdc, "\ttry to %s %ld bytes\n", kind == kind_malloc ? "malloc" : "calloc",
                     size);
    }

    // A zero or negative size raises; with a recovery point that throws, so size 1 is used only
    // when the raise returned.
    if (size <= 0) {
        pdc_raise(pdc, PDC_E_INT_ALLOC0, caller);
        size = 1; // the core was already in error state: go on
    }

    const size_t n = static_cast<size_t>(size);
    // A realloc of a null block goes to allocproc, so pdc_resize with null mem acts as pdc_alloc;
    // the first growth of the temporary list and of a pool table relies on this.
    void *ret = kind == kind_realloc && mem ? pr->reallocproc(pr->opaque, mem, n, caller)
                                            : pr->allocproc(pr->opaque, n, caller);
    if (!ret) {
        if (raise)
            pdc_raise(pdc, PDC_E_MEM_OUT, caller);
        return nullptr;
    }
    // The client's callbacks have no zeroing variant, so all n bytes are cleared here.
    if (kind == kind_calloc)
        std::memset(ret, 0, n);

    if (logg) {
        if (kind == kind_realloc)
            pdc_logg(pdc, "\t%p realloced to\n\t%p new, size=%ld, called from \"%s\"\n", mem, ret,
                     size, caller);
        else
            pdc_logg(pdc, "\t%p %s, size=%ld, called from \"%s\"\n", ret,
                     kind == kind_malloc ? "malloced" : "calloced", size, caller);
    }
    return ret;
}

void *pdc_alloc(pdc_core *pdc, long size, const char *caller) {
    return core_alloc(pdc, kind_malloc, nullptr, size, caller, true);
}

void *pdc_alloc_zeroed(pdc_core *pdc, long size, const char *caller) {
    return core_alloc(pdc, kind_calloc, nullptr, size, caller, true);
}

void *pdc_resize(pdc_core *pdc, void *mem, long size, const char *caller) {
    return core_alloc(pdc, kind_realloc, mem, size, caller, true);
}

// A null pointer is logged but not handed to freeproc.
void pdc_release(pdc_core *pdc, void *mem) {
    pdc_core_priv *pr = pdc->pr;
    if (pdc_logg_is_enabled(pdc, 1, trc_memory))
        pdc_logg(pdc, "\t%p freed\n", mem);
    if (mem)
        pr->freeproc(pr->opaque, mem);
}

// ---- temporary memory ----

// Makes room for one more entry. False when the list cannot grow: raised
// already if `raise` is set (and the core was not in error state).
static bool pdc_tmlist_grow(pdc_core *pdc, bool raise) {
    pdc_core_priv *pr = pdc->pr;
    if (pr->tm_count < pr->tm_capacity)
        return true;
    // Grown by realloc, so existing entries keep their positions and indices.
    const int newcap = pr->tm_capacity + TMLIST_STEP;
    auto *list = static_cast<pdc_tmpmem_entry *>(
        core_alloc(pdc, kind_realloc, pr->tm_list,
                   newcap * static_cast<long>(sizeof(pdc_tmpmem_entry)), "pdc_tmlist_grow", raise));
    if (!list)
        return false;
    pr->tm_list = list;
    pr->tm_capacity = newcap;
    return true;
}

static void tmlist_append(pdc_core *pdc, void *mem, void *opaque, pdc_destructor destr) {
    pdc_core_priv *pr = pdc->pr;
    if (pdc_logg_is_enabled(pdc, 2, trc_memory))
        pdc_logg(pdc, "\tTemporary memory %p was created\n", mem);
    // Needs a free slot reserved by pdc_tmlist_grow; no bound is checked here.
    pr->tm_list[pr->tm_count++] = {mem, destr, opaque};
}

void pdc_register_temp(pdc_core *pdc, void *mem, void *opaque, pdc_destructor destr) {
    if (!pdc_tmlist_grow(pdc, false)) {
        // nobody else would ever free the block
        if (destr)
            destr(opaque, mem);
        pdc_release(pdc, mem);
        pdc_raise(pdc, PDC_E_MEM_OUT, "pdc_tmlist_grow");
        return;
    }
    tmlist_append(pdc, mem, opaque, destr);
}

// The list grows before the block exists, so a failure leaves nothing behind
// and no destructor runs on an uninitialised block.
static void *alloc_temp(pdc_core *pdc, alloc_kind kind, long size, const char *caller, void *opaque,
                        pdc_destructor destr) {
    // If core_alloc then returns null (only in error state), the reserved slot simply stays as
    // spare capacity.
    if (!pdc_tmlist_grow(pdc, true))
        return nullptr;
    void *mem = core_alloc(pdc, kind, nullptr, size, caller, true);
    if (mem)
        tmlist_append(pdc, mem, opaque, destr);
    return mem;
}

void *pdc_alloc_temp(pdc_core *pdc, long size, const char *caller, void *opaque,
                     pdc_destructor destr) {
    return alloc_temp(pdc, kind_malloc, size, caller, opaque, destr);
}

void *pdc_alloc_temp_zeroed(pdc_core *pdc, long size, const char *caller, void *opaque,
                            pdc_destructor destr) {
    return alloc_temp(pdc, kind_calloc, size, caller, opaque, destr);
}

void *pdc_resize_temp(pdc_core *pdc, void *mem, long size, const char *caller) {
    pdc_core_priv *pr = pdc->pr;
    // Searches from the newest entry and resizes the first match.
    for (int i = pr->tm_count - 1; i >= 0; --i) {
        if (pr->tm_list[i].mem == mem) {
            void *ret = pdc_resize(pdc, mem, size, caller);
            if (ret) // on failure the entry keeps the old block, still valid
                pr->tm_list[i].mem = ret;
            return ret;
        }
    }
    // A block not in the list raises and is not resized.
    pdc_raise(pdc, PDC_E_INT_REALLOC_TMP, caller);
    return nullptr;
}

void pdc_release_temp(pdc_core *pdc, void *mem) {
    pdc_core_priv *pr = pdc->pr;
    if (pdc_logg_is_enabled(pdc, 2, trc_memory))
        pdc_logg(pdc, "\tTemporary memory %p to be freed\n", mem);
    for (int i = pr->tm_count - 1; i >= 0; --i) {
        if (pr->tm_list[i].mem == mem) {
            const pdc_tmpmem_entry e = pr->tm_list[i];
            // The entry leaves the list before its destructor runs, so the destructor sees a list
            // without it; the shift keeps the others in registration order.
            std::memmove(&pr->tm_list[i], &pr->tm_list[i + 1],
                         static_cast<size_t>(pr->tm_count - i - 1) * sizeof(pdc_tmpmem_entry));
            pr->tm_count--;
            if (e.destr)
                e.destr(e.opaque, e.mem);
            pdc_release(pdc, e.mem);
            return;
        }
    }
    // Releasing an unregistered block raises and frees nothing.
    pdc_raise(pdc, PDC_E_INT_FREE_TMP);
}

void pdc_sweep_temp(pdc_core *pdc) {
    pdc_core_priv *pr = pdc->pr;
    // tm_count is read on every turn: a destructor may register more
    for (int i = 0; i < pr->tm_count; ++i) {
        const pdc_tmpmem_entry e = pr->tm_list[i];
        if (e.destr)
            e.destr(e.opaque, e.mem);
        pdc_release(pdc, e.mem);
    }
    // The list's capacity is kept for later temporary blocks.
    pr->tm_count = 0;
}

// ---- memory pools ----

pdc_mempool *pdc_mp_new(pdc_core *pdc, long item_size) {
    // A zero or negative item size raises; size 1 is used only when the raise returned.
    if (item_size <= 0) {
        pdc_raise(pdc, PDC_E_INT_ALLOC0, "pdc_mp_new");
        item_size = 1;
    }
    auto *mp = static_cast<pdc_mempool *>(pdc_alloc_zeroed(pdc, sizeof(pdc_mempool), "pdc_mp_new"));
    if (!mp)
        return nullptr;
    mp->pdc = pdc;
    mp->items_per_block = MP_ITEMS_PER_BLOCK;
    mp->ptab_step = MP_TABLE_STEP;
    // For example 32 stays 32, 5 becomes 8, and 1 becomes 4, then pointer size.
    mp->item_size = (item_size + 3) & ~3L;
    // a free item must hold its link
    if (mp->item_size < static_cast<long>(sizeof(char *)))
        mp->item_size = static_cast<long>(sizeof(char *));
    return mp;
}

// Links are copied bytewise: items are only 4-byte aligned.
static char *item_link(const char *item) {
    char *next;
    std::memcpy(&next, item, sizeof next);
    return next;
}
static void set_item_link(char *item, char *next) {
    std::memcpy(item, &next, sizeof next);
}

void *pdc_mp_alloc(pdc_mempool *mp) {
    pdc_core *pdc = mp->pdc;
    if (!mp->free_list) {
        // The table grows before the block is allocated, so every block allocated has a slot for
        // pdc_mp_dispose to find it.
        if (mp->ptab_count == mp->ptab_capacity) {
            const int newcap = mp->ptab_capacity + mp->ptab_step;
            auto *tab = static_cast<char **>(pdc_resize(
                pdc, mp->pool_tab, newcap * static_cast<long>(sizeof(char *)), "pdc_mp_alloc"));
            if (!tab)
                return nullptr;
            mp->pool_tab = tab;
            mp->ptab_capacity = newcap;
        }
        auto *block = static_cast<char *>(
            pdc_alloc(pdc, mp->item_size * mp->items_per_block, "pdc_mp_alloc"));
        if (!block)
            return nullptr;
        mp->pool_tab[mp->ptab_count++] = block;
        // the first item ends the list and every further one goes in front,
        // so items are handed out from the end of the block towards its start
        set_item_link(block, nullptr);
        // With 3 items of 8 bytes: item 0 links to null, item 1 to item 0, item 2 to item 1;
        // free_list starts at item 2, and three allocations return offsets 16, 8, 0.
        for (int i = 1; i < mp->items_per_block; ++i)
            set_item_link(block + i * mp->item_size, block + (i - 1) * mp->item_size);
        mp->free_list = block + (mp->items_per_block - 1) * mp->item_size;
    }
    char *item = mp->free_list;
    mp->free_list = item_link(item);
    return item;
}

void pdc_mp_release(pdc_mempool *mp, void *item) {
    if (!item)
        return;
    // The released item goes to the front, so the next pdc_mp_alloc returns it.
    set_item_link(static_cast<char *>(item), mp->free_list);
    mp->free_list = static_cast<char *>(item);
}

void pdc_mp_dispose(pdc_mempool *mp) {
    if (!mp)
        return;
    pdc_core *pdc = mp->pdc;
    // Every block is freed at once, including items still handed out.
    for (int i = 0; i < mp->ptab_count; ++i)
        pdc_release(pdc, mp->pool_tab[i]);
    pdc_release(pdc, mp->pool_tab);
    pdc_release(pdc, mp);
}

// ---------------------------------------------------------------------------
// recovery stack

pdc_jmpbuf *pdc_jbuf(pdc_core *pdc) {
    pdc_core_priv *pr = pdc->pr;
    // Example: capacity 10 holding points 0 to 9; the next push makes x_sp 10, equal to x_ssize,
    // and the stack doubles to 20 before point 10 is written. On failure x_sp goes back to 9 and
    // the throw reaches point 9's try, because PDC_TRY calls this before opening its own try.
    if (++pr->x_sp == pr->x_ssize) {
        // straight to the callback: pdc_resize would raise, and this failure
        // must reach the current innermost point without a new one
        auto *stack = static_cast<pdc_jmpbuf *>(
            pr->reallocproc(pr->opaque, pr->x_stack,
                            2 * static_cast<size_t>(pr->x_ssize) * sizeof(pdc_jmpbuf), "pdc_jbuf"));
        if (!stack) {
            --pr->x_sp;
            pr->x_thrown = 1;
            pr->in_error = 1;
            pr->errnum = PDC_E_MEM_OUT;
            pr->apiname[0] = 0;
            std::snprintf(pr->errbuf, sizeof pr->errbuf,
                          "Out of memory in TRY function (nesting level: %d)", pr->x_sp + 1);
            throw pdc_unwind{};
        }
        pr->x_stack = stack;
        pr->x_ssize *= 2;
    }
    // A later catch thus reports only raises made since this push.
    pr->x_thrown = 0;
    pr->x_stack[pr->x_sp].level = pr->x_sp;
    return &pr->x_stack[pr->x_sp];
}

static void pop_recovery_point(pdc_core *pdc) {
    pdc_core_priv *pr = pdc->pr;
    // Underflow calls the handler but neither throws nor exits; execution goes on.
    if (pr->x_sp == -1) {
        std::snprintf(pr->errbuf, sizeof pr->errbuf, "exception stack underflow");
        pr->errnum = PDC_E_INT_TRY_UNDERFLOW;
        pr->errorhandler(pr->opaque, PDC_ERROR_TYPE, pr->errbuf);
    } else {
        --pr->x_sp;
    }
}

void pdc_leave_try(pdc_core *pdc) {
    pop_recovery_point(pdc);
}

bool pdc_catch_inner(pdc_core *pdc) {
    pdc_core_priv *pr = pdc->pr;
    pop_recovery_point(pdc);
    const bool thrown = pr->x_thrown != 0;
    // Clearing in_error lets later raises and pdc_begin_call proceed again.
    pr->in_error = 0;
    pr->x_thrown = 0;
    return thrown;
}

bool pdc_catch_outer(pdc_core *pdc) {
    pdc_core_priv *pr = pdc->pr;
    pop_recovery_point(pdc);
    const bool thrown = pr->x_thrown != 0;
    // in_error is kept, so pdc_begin_call keeps returning false until pdc_catch_inner runs.
    pr->x_thrown = 0;
    return thrown;
}

int pdc_recovery_depth(pdc_core *pdc) {
    return pdc->pr->x_sp + 1;
}

int pdc_recovery_capacity(pdc_core *pdc) {
    return pdc->pr->x_ssize;
}

bool pdc_in_error(pdc_core *pdc) {
    return pdc->pr->in_error != 0;
}

void pdc_raise(pdc_core *pdc, int errnum, const char *parm1, const char *parm2, const char *parm3,
               const char *parm4) {
    pdc_core_priv *pr = pdc->pr;
    if (pr->in_error)
        return; // the first error wins

    pr->in_error = 1;
    pr->x_thrown = 1;
    // -1 keeps errnum and errbuf, so pdc_reraise throws the stored message again.
    if (errnum != -1) {
        pdc_compose_message(pdc, errnum, parm1, parm2, parm3, parm4, true);
        pr->errnum = errnum;
    }

    if (pdc->logg) {
        // "///" when the innermost point was pushed during the current API call (x_sp above
        // x_sp0), "+++" when it is older.
        pdc_logg(pdc,
                 pr->x_sp > pr->x_sp0 ? "\n[/// Exception %d in %s ]"
                                      : "\n[+++ Exception %d in %s ]",
                 pr->errnum, pr->errnum ? pr->apiname : "");
        pdc_logg(pdc, "[\"%s\"]\n\n", pr->errbuf);
    }

    // Any recovery point takes the throw; the handler path below runs only with none.
    if (pr->x_sp >= 0)
        throw pdc_unwind{};

    // "[%d] %s: %s", cut at the buffer size
    char text[PDC_ERRBUF_SIZE];
    size_t n = 0;
    if (pr->apiname[0])
        n = static_cast<size_t>(
            std::snprintf(text, sizeof text, "[%d] %s: ", pr->errnum, pr->apiname));
    // The message is cut so prefix, message and terminator fit text; n stays small because apiname
    // holds under 32 bytes.
    const size_t len = std::min(std::strlen(pr->errbuf), sizeof text - 1 - n);
    std::memcpy(text + n, pr->errbuf, len);
    text[n + len] = 0;
    pr->errorhandler(pr->opaque, PDC_ERROR_TYPE, text);
    std::exit(99);
}

void pdc_reraise(pdc_core *pdc) {
    pdc_raise(pdc, -1);
}

void pdc_reraise_if_oom(pdc_core *pdc) {
    // For catch blocks that swallow errors: an out-of-memory error is still passed outward.
    if (pdc->pr->errnum == PDC_E_MEM_OUT)
        pdc_raise(pdc, -1);
}

bool pdc_begin_call(pdc_core *pdc, const char *apiname) {
    pdc_core_priv *pr = pdc->pr;
    if (pr->in_error)
        return false;

    const char *name = apiname ? apiname : "";
    // For example "PDF_begin_page" is recorded as "begin_page".
    if (pdc->objorient) {
        if (const char *us = std::strchr(name, '_'))
            name = us + 1;
    }
    if (*name == '\n')
        ++name;
    std::snprintf(pr->apiname, sizeof pr->apiname, "%s", name);
    // With a binding name set, one trailing '2' is dropped, so "open_file2" becomes "open_file"; a
    // one-character name stays.
    if (pdc->binding) {
        const size_t len = std::strlen(pr->apiname);
        if (len > 1 && pr->apiname[len - 1] == '2')
            pr->apiname[len - 1] = 0;
    }
    pr->errnum = 0;
    // Lets pdc_raise tell recovery points pushed during this call from older ones.
    pr->x_sp0 = pr->x_sp;
    return true;
}

int pdc_last_errnum(pdc_core *pdc) {
    return pdc->pr->errnum;
}

const char *pdc_last_errmsg(pdc_core *pdc) {
    // Empty while errnum is 0, even though errbuf may still hold an older text.
    return pdc->pr->errnum ? pdc->pr->errbuf : "";
}

const char *pdc_last_apiname(pdc_core *pdc) {
    return pdc->pr->apiname;
}

void *pdc_get_opaque(pdc_core *pdc) {
    return pdc->pr->opaque;
}
