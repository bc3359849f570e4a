#include "pc_logg.h"

#include "pc_printf.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

namespace {
constexpr int N_LEVEL_SETS = 10;
} // namespace

struct pdc_loggdef {
    int enabled;
    char *filename;
    int fromenviron;
    int flush;
    FILE *fp;
    int sri;      // string format of "%T"
    int strlimit; // 0 = all
    int sindex;   // current level set
    unsigned char classlist[N_LEVEL_SETS][PDC_CLASSLIST_SIZE];
    int classapi; // header carries the editing hint
};

bool pdc_logg_is_enabled(pdc_core *pdc, int level, int pclass) {
    const pdc_loggdef *l = pdc->logg;
    return l && l->enabled && pclass >= 0 && pclass < PDC_CLASSLIST_SIZE &&
           l->classlist[l->sindex][pclass] >= level;
}

int pdc_logg_stringformat(pdc_core *pdc) { return pdc->logg ? pdc->logg->sri : 0; }

int pdc_logg_stringlimit(pdc_core *pdc) { return pdc->logg ? pdc->logg->strlimit : 0; }

void pdc_vlogg(pdc_core *pdc, const char *fmt, va_list ap) {
    pdc_loggdef *l = pdc->logg;
    if (!l || !l->enabled)
        return;
    if (l->fp) {
        pdc_vxprintf(pdc, false, nullptr, l->fp, fmt, ap);
        std::fflush(l->fp);
    }
}

void pdc_logg(pdc_core *pdc, const char *fmt, ...) {
    if (!pdc->logg || !pdc->logg->enabled)
        return;
    va_list ap;
    va_start(ap, fmt);
    pdc_vlogg(pdc, fmt, ap);
    va_end(ap);
}

void pdc_logg_cond(pdc_core *pdc, int level, int pclass, const char *fmt, ...) {
    if (!pdc_logg_is_enabled(pdc, level, pclass))
        return;
    va_list ap;
    va_start(ap, fmt);
    pdc_vlogg(pdc, fmt, ap);
    va_end(ap);
}

void pdc_delete_logg(pdc_core *pdc) {
    pdc_loggdef *l = pdc->logg;
    if (!l)
        return;
    l->enabled = 0;
    if (l->fp && l->fp != stdout && l->fp != stderr)
        std::fclose(l->fp);
    if (l->filename)
        pdc_release(pdc, l->filename);
    pdc->logg = nullptr;
    pdc_release(pdc, l);
}

bool pdc_logg_is_secret(const char *name) {
    static const char *const secrets[] = {"userpassword", "masterpassword",
                                          "attachmentpassword"};
    if (!name)
        return false;
    for (const char *s : secrets)
        if (strcasecmp(name, s) == 0)
            return true;
    return false;
}
