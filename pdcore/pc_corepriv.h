// The private state of the core, shared by the context (pc_core.cpp) and the
// message composition (pc_messages.cpp). No other file includes it.
#ifndef PC_COREPRIV_H
#define PC_COREPRIV_H

#include "pc_core.h"

#define PDC_N_MSG_TABLES 9 // one slot per thousand, 1000 to 9999
#define PDC_APINAME_SIZE 32

struct pdc_tmpmem_entry {
    void *mem;
    pdc_destructor destr; // may be null
    void *opaque;         // handed to destr
};

struct pdc_msg_slot {
    const pdc_error_info *ei; // first entry of this thousand; null = empty slot
    int n_entries;
};

struct pdc_core_priv {
    pdc_jmpbuf *x_stack; // recovery points
    int x_ssize;         // capacity of x_stack
    int x_sp;            // innermost recovery point; -1 = none
    int x_sp0;           // x_sp when the current API call began
    int in_error;        // set by a raise; only pdc_catch_inner clears it
    char *premsg;        // message prefix, owned; null = none
    char errbuf[PDC_ERRBUF_SIZE];
    char errparms[4][PDC_ERRPARM_SIZE];
    int epcount; // next of errparms
    int errnum;
    int x_thrown; // raised since the innermost point was pushed
    char apiname[PDC_APINAME_SIZE];
    pdc_error_fp errorhandler;
    void *opaque;
    pdc_msg_slot err_tables[PDC_N_MSG_TABLES];
    pdc_alloc_fp allocproc;
    pdc_realloc_fp reallocproc;
    pdc_free_fp freeproc;
    pdc_tmpmem_entry *tm_list;
    int tm_capacity;
    int tm_count;
};

#endif
