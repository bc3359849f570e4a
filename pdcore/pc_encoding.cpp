#include "pc_encoding.h"

void pdc_delete_encodingstack(pdc_core *pdc) {
    // no encoding stack exists yet
    (void)pdc;
}

void pdc_delete_pglyphtab(pdc_core *pdc) { (void)pdc; }
