// Language codes of document and structure properties.
#ifndef PC_LANG_H
#define PC_LANG_H

#include "pc_core.h"

// True when code is a known two-letter language code, a known region code
// ("en-us"), a code whose language part is known ("en-au"), or a registered
// or private tag (beginning with "i" or "x"). Unknown codes give warning PDC_E_PAR_LANGCODE.
bool pdc_check_lang(pdc_core *pdc, const char *code);

#endif
