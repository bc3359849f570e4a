#include "pc_file.h"

void pdc_delete_filesystem(pdc_core *pdc) {
    // no virtual files exist yet
    (void)pdc;
}
