#include "pc_core.h"

#include "pc_encoding.h"
#include "pc_file.h"
#include "pc_logg.h"
#include "pc_messages.h"
#include "pc_platform.h"
#include "pc_resource.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int RECOVERY_START = 10;
constexpr int TMLIST_STEP = 20;
constexpr int MP_ITEMS_PER_BLOCK = 1000;
constexpr int MP_TABLE_STEP = 100;
constexpr int N_MSG_TABLES = 9;
constexpr int APINAME_SIZE = 32;

struct tmpmem_entry {
    void *mem;
    pdc_destructor destr;
    void *opaque;
};

struct msg_table {
    const pdc_error_info *ei;
    int n_entries;
};

} // namespace

struct pdc_core_priv {
    pdc_jmpbuf *x_stack;
    int x_ssize;
    int x_sp;
    int x_sp0;
    int in_error;
    char *premsg;
    char errbuf[PDC_ERRBUF_SIZE];
    char errparms[4][PDC_ERRPARM_SIZE];
    int epcount;
    int errnum;
    int x_thrown;
    char apiname[APINAME_SIZE];
    pdc_error_fp errorhandler;
    void *opaque;
    msg_table err_tables[N_MSG_TABLES];
    pdc_alloc_fp allocproc;
    pdc_realloc_fp reallocproc;
    pdc_free_fp freeproc;
    tmpmem_entry *tm_list;
    int tm_capacity;
    int tm_count;
};

struct pdc_mempool {
    pdc_core *pdc;
    char **pool_tab;
    char *free_list;
    int items_per_block;
    int ptab_capacity;
    int ptab_count;
    int ptab_step;
    long item_size;
};

// ---------------------------------------------------------------------------
// defaults

static void *default_malloc(void *, size_t size, const char *) { return std::malloc(size); }
static void *default_realloc(void *, void *mem, size_t size, const char *) {
    return std::realloc(mem, size);
}
static void default_free(void *, void *mem) { std::free(mem); }

static void default_errorhandler(void *, int, const char *msg) {
    std::fprintf(stderr, "fatal exception: %s\n", msg);
    std::exit(99);
}

// ---------------------------------------------------------------------------
// creation and deletion

pdc_core *pdc_new_core(pdc_error_fp errorhandler, pdc_alloc_fp allocproc,
                       pdc_realloc_fp reallocproc, pdc_free_fp freeproc, void *opaque,
                       const char *prodname, const char *version) {
    if (!allocproc) {
        allocproc = default_malloc;
        reallocproc = default_realloc;
        freeproc = default_free;
    }
    if (!errorhandler)
        errorhandler = default_errorhandler;

    auto *pr = static_cast<pdc_core_priv *>(
        allocproc(opaque, sizeof(pdc_core_priv), "pdc_new_core"));
    if (!pr)
        return nullptr;
    auto *pdc = static_cast<pdc_core *>(allocproc(opaque, sizeof(pdc_core), "pdc_new_core"));
    if (!pdc) {
        freeproc(opaque, pr);
        return nullptr;
    }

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

    pdc_add_message_table(pdc, 1000, pdc_core_messages, pdc_core_message_count);

    // The pools are the first allocations that may raise; without a recovery
    // point a raise here would end the process, so catch it and give up.
    bool failed = false;
    PDC_TRY(pdc) {
        pdc->bstr_pool = pdc_mp_new(pdc, 32);
        pdc->pool48 = pdc_mp_new(pdc, 48);
    }
    PDC_CATCH(pdc) { failed = true; }
    if (failed) {
        pdc_dispose_core(pdc);
        return nullptr;
    }
    return pdc;
}

void pdc_dispose_core(pdc_core *pdc) {
    pdc_core_priv *pr = pdc->pr;
    pdc_free_fp freeproc = pr->freeproc;
    void *opaque = pr->opaque;

    if (pdc_logg_is_enabled(pdc, 1, trc_other)) {
        pdc_tm t;
        pdc_get_localtime(&t);
        pdc_logg(pdc, "[%04d-%02d-%02d %02d:%02d:%02d]\n", t.year, t.month, t.mday, t.hour,
                 t.minute, t.second);
    }

    pdc_delete_reslist(pdc);
    pdc_delete_filesystem(pdc);
    pdc_delete_encodingstack(pdc);
    pdc_delete_pglyphtab(pdc);
    if (pdc->bstr_pool)
        pdc_mp_dispose(pdc->bstr_pool);
    if (pdc->pool48)
        pdc_mp_dispose(pdc->pool48);
    pdc->bstr_pool = pdc->pool48 = nullptr;

    if (pdc->binding)
        pdc_release(pdc, pdc->binding);
    pdc->binding = nullptr;
    pdc_drop_errmsg(pdc);
    pdc_sweep_temp(pdc);
    if (pr->tm_list)
        pdc_release(pdc, pr->tm_list);
    pr->tm_list = nullptr;
    if (pr->x_stack)
        pdc_release(pdc, pr->x_stack);
    pr->x_stack = nullptr;

    pdc_delete_logg(pdc);

    freeproc(opaque, pr);
    freeproc(opaque, pdc);
}

// ---------------------------------------------------------------------------
// memory

static long checked_size(pdc_core *pdc, long size, const char *caller) {
    if (size <= 0) {
        pdc_raise(pdc, 1910, caller);
        size = 1; // the core was already in error state
    }
    return size;
}

void *pdc_alloc(pdc_core *pdc, long size, const char *caller) {
    pdc_core_priv *pr = pdc->pr;
    const bool logg = pdc_logg_is_enabled(pdc, 1, trc_memory);
    if (logg)
        pdc_logg(pdc, "\ttry to malloc %ld bytes\n", size);
    size = checked_size(pdc, size, caller);
    void *ret = pr->allocproc(pr->opaque, static_cast<size_t>(size), caller);
    if (!ret)
        pdc_raise(pdc, 1000, caller);
    if (logg)
        pdc_logg(pdc, "\t%p malloced, size=%ld, called from \"%s\"\n", ret, size, caller);
    return ret;
}

void *pdc_alloc_zeroed(pdc_core *pdc, long size, const char *caller) {
    pdc_core_priv *pr = pdc->pr;
    const bool logg = pdc_logg_is_enabled(pdc, 1, trc_memory);
    if (logg)
        pdc_logg(pdc, "\ttry to calloc %ld bytes\n", size);
    size = checked_size(pdc, size, caller);
    void *ret = pr->allocproc(pr->opaque, static_cast<size_t>(size), caller);
    if (!ret)
        pdc_raise(pdc, 1000, caller);
    else
        std::memset(ret, 0, static_cast<size_t>(size));
    if (logg)
        pdc_logg(pdc, "\t%p calloced, size=%ld, called from \"%s\"\n", ret, size, caller);
    return ret;
}

void *pdc_resize(pdc_core *pdc, void *mem, long size, const char *caller) {
    pdc_core_priv *pr = pdc->pr;
    const bool logg = pdc_logg_is_enabled(pdc, 1, trc_memory);
    if (logg)
        pdc_logg(pdc, "\ttry to realloc %p to %ld bytes\n", mem, size);
    size = checked_size(pdc, size, caller);
    void *ret = mem ? pr->reallocproc(pr->opaque, mem, static_cast<size_t>(size), caller)
                    : pr->allocproc(pr->opaque, static_cast<size_t>(size), caller);
    if (!ret)
        pdc_raise(pdc, 1000, caller);
    if (logg)
        pdc_logg(pdc, "\t%p realloced to\n\t%p new, size=%ld, called from \"%s\"\n", mem, ret,
                 size, caller);
    return ret;
}

void pdc_release(pdc_core *pdc, void *mem) {
    pdc_core_priv *pr = pdc->pr;
    if (pdc_logg_is_enabled(pdc, 1, trc_memory))
        pdc_logg(pdc, "\t%p freed\n", mem);
    if (mem)
        pr->freeproc(pr->opaque, mem);
}

// ---- temporary memory ----

static void tmlist_grow(pdc_core *pdc) {
    pdc_core_priv *pr = pdc->pr;
    const int newcap = pr->tm_capacity + TMLIST_STEP;
    pr->tm_list = static_cast<tmpmem_entry *>(
        pdc_resize(pdc, pr->tm_list, newcap * static_cast<long>(sizeof(tmpmem_entry)),
                   "pdc_tmlist_grow"));
    pr->tm_capacity = newcap;
}

void pdc_register_temp(pdc_core *pdc, void *mem, void *opaque, pdc_destructor destr) {
    pdc_core_priv *pr = pdc->pr;
    if (pr->tm_count == pr->tm_capacity) {
        // a block that cannot be registered must not leak
        bool failed = false;
        PDC_TRY(pdc) { tmlist_grow(pdc); }
        PDC_CATCH(pdc) { failed = true; }
        if (failed) {
            if (destr)
                destr(opaque, mem);
            pdc_release(pdc, mem);
            pdc_reraise(pdc);
            return;
        }
    }
    if (pdc_logg_is_enabled(pdc, 2, trc_memory))
        pdc_logg(pdc, "\tTemporary memory %p was created\n", mem);
    pr->tm_list[pr->tm_count++] = {mem, destr, opaque};
}

void *pdc_alloc_temp(pdc_core *pdc, long size, const char *caller, void *opaque,
                     pdc_destructor destr) {
    void *mem = pdc_alloc(pdc, size, caller);
    pdc_register_temp(pdc, mem, opaque, destr);
    return mem;
}

void *pdc_alloc_temp_zeroed(pdc_core *pdc, long size, const char *caller, void *opaque,
                            pdc_destructor destr) {
    void *mem = pdc_alloc_zeroed(pdc, size, caller);
    pdc_register_temp(pdc, mem, opaque, destr);
    return mem;
}

void *pdc_resize_temp(pdc_core *pdc, void *mem, long size, const char *caller) {
    pdc_core_priv *pr = pdc->pr;
    for (int i = pr->tm_count - 1; i >= 0; --i) {
        if (pr->tm_list[i].mem == mem) {
            pr->tm_list[i].mem = pdc_resize(pdc, mem, size, caller);
            return pr->tm_list[i].mem;
        }
    }
    pdc_raise(pdc, 1916, caller);
    return nullptr;
}

void pdc_release_temp(pdc_core *pdc, void *mem) {
    pdc_core_priv *pr = pdc->pr;
    if (pdc_logg_is_enabled(pdc, 2, trc_memory))
        pdc_logg(pdc, "\tTemporary memory %p to be freed\n", mem);
    for (int i = pr->tm_count - 1; i >= 0; --i) {
        if (pr->tm_list[i].mem == mem) {
            tmpmem_entry e = pr->tm_list[i];
            std::memmove(&pr->tm_list[i], &pr->tm_list[i + 1],
                         static_cast<size_t>(pr->tm_count - i - 1) * sizeof(tmpmem_entry));
            pr->tm_count--;
            if (e.destr)
                e.destr(e.opaque, e.mem);
            pdc_release(pdc, e.mem);
            return;
        }
    }
    pdc_raise(pdc, 1918);
}

void pdc_sweep_temp(pdc_core *pdc) {
    pdc_core_priv *pr = pdc->pr;
    // a destructor may register nothing new: walk a fixed count
    const int n = pr->tm_count;
    for (int i = 0; i < n; ++i) {
        tmpmem_entry e = pr->tm_list[i];
        if (e.destr)
            e.destr(e.opaque, e.mem);
        pdc_release(pdc, e.mem);
    }
    pr->tm_count = 0;
}

// ---- memory pools ----

pdc_mempool *pdc_mp_new(pdc_core *pdc, long item_size) {
    auto *mp =
        static_cast<pdc_mempool *>(pdc_alloc_zeroed(pdc, sizeof(pdc_mempool), "pdc_mp_new"));
    mp->pdc = pdc;
    mp->items_per_block = MP_ITEMS_PER_BLOCK;
    mp->ptab_step = MP_TABLE_STEP;
    mp->item_size = (item_size + 3) & ~3L;
    return mp;
}

void *pdc_mp_alloc(pdc_mempool *mp) {
    pdc_core *pdc = mp->pdc;
    if (!mp->free_list) {
        if (mp->ptab_count == mp->ptab_capacity) {
            const int newcap = mp->ptab_capacity + mp->ptab_step;
            mp->pool_tab = static_cast<char **>(pdc_resize(
                pdc, mp->pool_tab, newcap * static_cast<long>(sizeof(char *)), "pdc_mp_alloc"));
            mp->ptab_capacity = newcap;
        }
        char *block = static_cast<char *>(
            pdc_alloc(pdc, mp->item_size * mp->items_per_block, "pdc_mp_alloc"));
        mp->pool_tab[mp->ptab_count++] = block;
        // first item ends the list; the others are pushed in front, so items
        // are handed out from the end of the block towards its start
        *reinterpret_cast<char **>(block) = nullptr;
        for (int i = 1; i < mp->items_per_block; ++i) {
            char *item = block + i * mp->item_size;
            *reinterpret_cast<char **>(item) = i == 1 ? block : item - mp->item_size;
        }
        mp->free_list = block + (mp->items_per_block - 1) * mp->item_size;
    }
    char *item = mp->free_list;
    mp->free_list = *reinterpret_cast<char **>(item);
    return item;
}

void pdc_mp_release(pdc_mempool *mp, void *item) {
    *static_cast<char **>(item) = mp->free_list;
    mp->free_list = static_cast<char *>(item);
}

void pdc_mp_dispose(pdc_mempool *mp) {
    pdc_core *pdc = mp->pdc;
    for (int i = 0; i < mp->ptab_count; ++i)
        pdc_release(pdc, mp->pool_tab[i]);
    if (mp->pool_tab)
        pdc_release(pdc, mp->pool_tab);
    pdc_release(pdc, mp);
}

// ---------------------------------------------------------------------------
// recovery stack

pdc_jmpbuf *pdc_jbuf(pdc_core *pdc) {
    pdc_core_priv *pr = pdc->pr;
    if (++pr->x_sp == pr->x_ssize) {
        auto *stack = static_cast<pdc_jmpbuf *>(pr->reallocproc(
            pr->opaque, pr->x_stack, 2 * pr->x_ssize * sizeof(pdc_jmpbuf), "pdc_jbuf"));
        if (!stack) {
            --pr->x_sp;
            pr->x_thrown = 1;
            pr->in_error = 1;
            pr->errnum = 1000;
            pr->apiname[0] = 0;
            std::snprintf(pr->errbuf, sizeof pr->errbuf,
                          "Out of memory in TRY function (nesting level: %d)", pr->x_sp + 1);
            throw pdc_unwind{};
        }
        pr->x_stack = stack;
        pr->x_ssize *= 2;
    }
    pr->x_thrown = 0;
    pr->x_stack[pr->x_sp].level = pr->x_sp;
    return &pr->x_stack[pr->x_sp];
}

static void pop_recovery_point(pdc_core *pdc) {
    pdc_core_priv *pr = pdc->pr;
    if (pr->x_sp == -1) {
        std::snprintf(pr->errbuf, sizeof pr->errbuf, "exception stack underflow");
        pr->errnum = 1902;
        pr->errorhandler(pr->opaque, PDC_ERROR_TYPE, pr->errbuf);
    } else {
        --pr->x_sp;
    }
}

void pdc_leave_try(pdc_core *pdc) { pop_recovery_point(pdc); }

bool pdc_catch_inner(pdc_core *pdc) {
    pdc_core_priv *pr = pdc->pr;
    pop_recovery_point(pdc);
    const bool thrown = pr->x_thrown != 0;
    pr->in_error = 0;
    pr->x_thrown = 0;
    return thrown;
}

bool pdc_catch_outer(pdc_core *pdc) {
    pdc_core_priv *pr = pdc->pr;
    pop_recovery_point(pdc);
    const bool thrown = pr->x_thrown != 0;
    pr->x_thrown = 0;
    return thrown;
}

int pdc_recovery_depth(pdc_core *pdc) { return pdc->pr->x_sp + 1; }

int pdc_recovery_capacity(pdc_core *pdc) { return pdc->pr->x_ssize; }

bool pdc_in_error(pdc_core *pdc) { return pdc->pr->in_error != 0; }

void pdc_raise(pdc_core *pdc, int errnum, const char *parm1, const char *parm2,
               const char *parm3, const char *parm4) {
    pdc_core_priv *pr = pdc->pr;
    if (pr->in_error)
        return; // the first error wins

    pr->in_error = 1;
    pr->x_thrown = 1;
    if (errnum != -1) {
        pdc_compose_message(pdc, errnum, parm1, parm2, parm3, parm4, true);
        pr->errnum = errnum;
    }

    if (pdc->logg && pdc_logg_is_enabled(pdc, 1, trc_other)) {
        pdc_logg(pdc, pr->x_sp > pr->x_sp0 ? "\n[/// Exception %d in %s ]"
                                           : "\n[+++ Exception %d in %s ]",
                 pr->errnum, pr->errnum ? pr->apiname : "");
        pdc_logg(pdc, "[\"%s\"]\n\n", pr->errbuf);
    }

    if (pr->x_sp >= 0)
        throw pdc_unwind{};

    char text[PDC_ERRBUF_SIZE];
    int n;
    if (pr->apiname[0])
        n = std::snprintf(text, sizeof text, "[%d] %s: %s", pr->errnum, pr->apiname, pr->errbuf);
    else
        n = std::snprintf(text, sizeof text, "%s", pr->errbuf);
    if (n < 0) // cannot happen; the text is cut at the buffer size otherwise
        text[0] = 0;
    pr->errorhandler(pr->opaque, PDC_ERROR_TYPE, text);
    std::exit(99);
}

void pdc_reraise(pdc_core *pdc) { pdc_raise(pdc, -1); }

void pdc_reraise_if_oom(pdc_core *pdc) {
    if (pdc->pr->errnum == 1000)
        pdc_raise(pdc, -1);
}

bool pdc_begin_call(pdc_core *pdc, const char *apiname) {
    pdc_core_priv *pr = pdc->pr;
    if (pr->in_error)
        return false;

    const char *name = apiname;
    if (pdc->objorient) {
        if (const char *us = std::strchr(name, '_'))
            name = us + 1;
    }
    if (*name == '\n')
        ++name;
    std::snprintf(pr->apiname, sizeof pr->apiname, "%s", name);
    if (pdc->binding) {
        const size_t len = std::strlen(pr->apiname);
        if (len > 1 && pr->apiname[len - 1] == '2')
            pr->apiname[len - 1] = 0;
    }
    pr->errnum = 0;
    pr->x_sp0 = pr->x_sp;
    return true;
}

int pdc_last_errnum(pdc_core *pdc) { return pdc->pr->errnum; }

const char *pdc_last_errmsg(pdc_core *pdc) {
    return pdc->pr->errnum ? pdc->pr->errbuf : "";
}

const char *pdc_last_apiname(pdc_core *pdc) { return pdc->pr->apiname; }

void *pdc_get_opaque(pdc_core *pdc) { return pdc->pr->opaque; }

// ---------------------------------------------------------------------------
// messages

static bool check_template(pdc_core *pdc, const pdc_error_info *e) {
    for (const char *s = e->errmsg; *s; ++s) {
        if (*s != '$')
            continue;
        const char c = s[1];
        if (c >= '0' && c <= '9') {
            if (c - '0' < 1 || c - '0' > e->nparms) {
                pdc_report_internal(pdc, "illegal parameter '$%d' in error message %d", c - '0',
                                    e->errnum);
                return false;
            }
            ++s;
        } else if (c == '$') {
            ++s;
        } else {
            pdc_report_internal(pdc, "illegal '$' in error message %d", e->errnum);
            return false;
        }
    }
    return true;
}

void pdc_add_message_table(pdc_core *pdc, int firstnum, const pdc_error_info *entries,
                           int count) {
    pdc_core_priv *pr = pdc->pr;
    if (firstnum % 1000 != 0 || firstnum < 1000 || firstnum > 9000) {
        pdc_report_internal(pdc, "tried to register unknown error table %d", firstnum);
        return;
    }
    int slot = firstnum / 1000 - 1;
    if (pr->err_tables[slot].ei)
        return;
    pr->err_tables[slot] = {entries, count};
    if (count <= 0)
        return;

    int slot_start = 0;
    check_template(pdc, &entries[0]);
    for (int i = 1; i < count; ++i) {
        check_template(pdc, &entries[i]);
        if (entries[i].errnum <= entries[i - 1].errnum)
            pdc_report_internal(pdc, "duplicate or misplaced error number %d", entries[i].errnum);
        const int n = entries[i].errnum / 1000 - 1;
        if (n > slot) {
            pr->err_tables[slot].n_entries = i - slot_start;
            if (n >= N_MSG_TABLES) {
                pdc_report_internal(pdc, "invalid error number %d", entries[i].errnum);
                return;
            }
            slot = n;
            slot_start = i;
            pr->err_tables[slot] = {&entries[i], count - i};
        }
    }
}

static const pdc_error_info *find_message(pdc_core *pdc, int errnum) {
    pdc_core_priv *pr = pdc->pr;
    if (errnum >= 1000 && errnum < 10000) {
        const msg_table &t = pr->err_tables[errnum / 1000 - 1];
        for (int i = 0; t.ei && i < t.n_entries; ++i)
            if (t.ei[i].errnum == errnum)
                return &t.ei[i];
    }
    pdc_report_internal(pdc, "Internal error: unknown error number %d", errnum);
    return nullptr;
}

void pdc_compose_message(pdc_core *pdc, int errnum, const char *parm1, const char *parm2,
                         const char *parm3, const char *parm4, bool popmsg) {
    pdc_core_priv *pr = pdc->pr;
    const pdc_error_info *e = find_message(pdc, errnum);
    if (!e)
        return; // the internal report is in the buffer

    // Parameters may point into the message buffer itself: compose apart.
    char out[PDC_ERRBUF_SIZE];
    size_t n = 0;
    const size_t cap = sizeof out - 1;
    auto put = [&](const char *s) {
        while (*s && n < cap)
            out[n++] = *s++;
    };
    if (pr->premsg) {
        put(pr->premsg);
        if (popmsg)
            pdc_drop_errmsg(pdc);
    }
    const char *parms[4] = {parm1, parm2, parm3, parm4};
    for (const char *s = e->ce_msg ? e->ce_msg : e->errmsg; *s && n < cap; ++s) {
        if (*s != '$') {
            out[n++] = *s;
            continue;
        }
        const char c = *++s;
        if (c == 0)
            break;
        if (c >= '1' && c <= '4') {
            put(parms[c - '1'] ? parms[c - '1'] : "?");
        } else {
            out[n++] = c;
        }
    }
    out[n] = 0;
    std::memcpy(pr->errbuf, out, n + 1);
}

void pdc_set_message(pdc_core *pdc, int errnum, const char *parm1, const char *parm2,
                     const char *parm3, const char *parm4) {
    pdc_core_priv *pr = pdc->pr;
    pdc_compose_message(pdc, errnum, parm1, parm2, parm3, parm4, false);
    pr->errnum = errnum;
    pdc_logg_cond(pdc, 2, trc_warning, "[Reason for error message %d: \"%s\"]\n", errnum,
                  pr->errbuf);
}

void pdc_emit_warning(pdc_core *pdc, int errnum, const char *parm1, const char *parm2,
                      const char *parm3, const char *parm4) {
    pdc_core_priv *pr = pdc->pr;
    char saved[PDC_ERRBUF_SIZE];
    std::memcpy(saved, pr->errbuf, sizeof saved);
    if (errnum != -1)
        pdc_compose_message(pdc, errnum, parm1, parm2, parm3, parm4, false);
    pdc_logg_cond(pdc, 1, trc_warning, "\n[Warning message %d: \"%s\"]\n",
                  errnum == -1 ? pr->errnum : errnum, pr->errbuf);
    std::memcpy(pr->errbuf, saved, sizeof saved);
}

void pdc_push_errmsg(pdc_core *pdc, int errnum, const char *parm1, const char *parm2,
                     const char *parm3, const char *parm4) {
    pdc_core_priv *pr = pdc->pr;
    pdc_drop_errmsg(pdc);
    // compose into the message buffer, keep a copy, leave the buffer as it was
    char saved[PDC_ERRBUF_SIZE];
    std::memcpy(saved, pr->errbuf, sizeof saved);
    pdc_compose_message(pdc, errnum, parm1, parm2, parm3, parm4, false);
    const size_t len = std::strlen(pr->errbuf);
    char copy[PDC_ERRBUF_SIZE];
    std::memcpy(copy, pr->errbuf, len + 1);
    std::memcpy(pr->errbuf, saved, sizeof saved);
    char *premsg = static_cast<char *>(pdc_alloc(pdc, static_cast<long>(len + 1), "pdc_push_errmsg"));
    std::memcpy(premsg, copy, len + 1);
    pr->premsg = premsg;
}

void pdc_drop_errmsg(pdc_core *pdc) {
    pdc_core_priv *pr = pdc->pr;
    if (pr->premsg) {
        char *p = pr->premsg;
        pr->premsg = nullptr;
        pdc_release(pdc, p);
    }
}

const char *pdc_fmt_arg(pdc_core *pdc, const char *fmt, ...) {
    pdc_core_priv *pr = pdc->pr;
    if (pr->epcount < 0 || pr->epcount > 3)
        pr->epcount = 0;
    char *buf = pr->errparms[pr->epcount++];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(buf, PDC_ERRPARM_SIZE, fmt, ap);
    va_end(ap);
    return buf;
}

void pdc_report_internal(pdc_core *pdc, const char *fmt, ...) {
    pdc_core_priv *pr = pdc->pr;
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(pr->errbuf, PDC_ERRPARM_SIZE, fmt, ap);
    va_end(ap);
    pr->errorhandler(pr->opaque, PDC_ERROR_TYPE, pr->errbuf);
}

void pdc_check_number(pdc_core *pdc, const char *parmname, double value, double minimum,
                      double maximum) {
    if (!std::isfinite(value))
        pdc_raise(pdc, 1111, parmname);
    else if (value < minimum)
        pdc_raise(pdc, 1107, parmname, pdc_fmt_arg(pdc, "%f", value),
                  pdc_fmt_arg(pdc, "%f", minimum));
    else if (value > maximum)
        pdc_raise(pdc, 1109, parmname, pdc_fmt_arg(pdc, "%f", value),
                  pdc_fmt_arg(pdc, "%f", maximum));
}

void pdc_check_coord(pdc_core *pdc, const char *parmname, double value) {
    pdc_check_number(pdc, parmname, value, -1e18, 1e18);
}

void pdc_check_scale(pdc_core *pdc, const char *parmname, double value) {
    pdc_check_coord(pdc, parmname, value);
    if (std::fabs(value) < 1e-6)
        pdc_raise(pdc, 1101, parmname, pdc_fmt_arg(pdc, "%f", value));
}
