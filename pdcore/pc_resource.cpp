#include "pc_resource.h"

void pdc_delete_reslist(pdc_core *pdc) {
    // no resource list exists yet
    (void)pdc;
}
