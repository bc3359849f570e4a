// Input files: one file object over a system file or a memory block; the
// search path and virtual files.
#ifndef PC_FILE_H
#define PC_FILE_H

#include "pc_core.h"

// Frees every virtual file of the core, locked or not.
void pdc_delete_filesystem(pdc_core *pdc);

#endif
