// Logging and tracing: every trace line of the library names a class and a
// level; what reaches the log is chosen per class. Tracing is off until an
// option list, the environment or the "logging" parameter switches it on.
#ifndef PC_LOGG_H
#define PC_LOGG_H

#include "pc_core.h"

#include <cstdarg>

enum pdc_logg_class {
    trc_other = 0,
    trc_api = 1,
    trc_encoding = 2,
    trc_digsig = 3,
    trc_filesearch = 4,
    trc_font = 5,
    trc_image = 6,
    trc_memory = 7,
    trc_optlist = 8,
    trc_pdi = 9,
    trc_pcos = 10,
    trc_resource = 11,
    trc_shadow = 12,
    trc_text = 13,
    trc_textflow = 14,
    trc_table = 15,
    trc_user = 16,
    trc_warning = 17,
    trc_wordfinder = 18,
    trc_xmp = 19,
    trc_zones = 20,
};

#define PDC_CLASSLIST_SIZE 32

// Applies a logging option list; returns whether tracing is enabled now.
bool pdc_set_logg_options(pdc_core *pdc, const char *optlist);
void pdc_delete_logg(pdc_core *pdc);

bool pdc_logg_is_enabled(pdc_core *pdc, int level, int pclass);
void pdc_logg(pdc_core *pdc, const char *fmt, ...);
void pdc_vlogg(pdc_core *pdc, const char *fmt, va_list ap);
void pdc_logg_cond(pdc_core *pdc, int level, int pclass, const char *fmt, ...);

// Rendering settings of "%T" (string format 0..4, limit; 0 = no limit).
int pdc_logg_stringformat(pdc_core *pdc);
int pdc_logg_stringlimit(pdc_core *pdc);

bool pdc_logg_api_entry(pdc_core *pdc, const char *apiname, bool checkcall, const char *fmt,
                        va_list args);
void pdc_logg_api_exit(pdc_core *pdc, bool sweep, const char *fmt, ...);

void pdc_logg_hexdump(pdc_core *pdc, const char *label, const char *prefix, const char *bytes,
                      int count);
void pdc_logg_bitmask(pdc_core *pdc, const char *name, unsigned int bits, int count);
void pdc_logg_unichar(pdc_core *pdc, int value, bool pad, bool newline);
void pdc_logg_unitext(pdc_core *pdc, const unsigned short *units, int count, bool newline);

// Values of options and parameters that must never reach a trace in the clear.
bool pdc_logg_is_secret(const char *name);

// Shown in traces instead of a secret value.
#define PDC_LOGG_SECRET_MASK "********"
// value, or the mask when name is a secret key: for parameter and option-value traces.
const char *pdc_logg_mask(const char *name, const char *value);
// An option list with the value of every secret key replaced by the mask; the
// text itself when it has none, else a copy in temporary memory.
const char *pdc_logg_mask_optlist(pdc_core *pdc, const char *optlist);

#endif
