// The encoding stack: predefined and loaded 8-bit encodings, glyph names.
#ifndef PC_ENCODING_H
#define PC_ENCODING_H

#include "pc_core.h"

void pdc_delete_encodingstack(pdc_core *pdc);
void pdc_delete_pglyphtab(pdc_core *pdc);

#endif
