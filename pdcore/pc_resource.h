// Resource categories (search path, fonts, encodings, ICC profiles) and the
// resource file.
#ifndef PC_RESOURCE_H
#define PC_RESOURCE_H

#include "pc_core.h"

void pdc_delete_reslist(pdc_core *pdc);

#endif
