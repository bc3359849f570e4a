// Resource categories (search path, fonts, encodings, ICC profiles) and the
// resource file. The list is created on first use and read from the resource
// file once, again after pdc_set_resourcefile.
#ifndef PC_RESOURCE_H
#define PC_RESOURCE_H

#include "pc_core.h"
#include "pc_optparse.h"

// Adds name=value text (value null) or a name and a separate value to a
// category. Returns 0, or KEY_NOT_FOUND for an unknown category (nothing added).
// Bad specifications raise PDC_E_RES_BADRES / PDC_E_RES_BADRES_VALUE. encoding and codepage
// describe the bytes of the text (null/0: host).
int pdc_add_resource(pdc_core *pdc, const char *category, const char *resource, const char *value,
                     const char *encoding, int codepage);
// The value of a resource, or null. Owned by the list.
const char *pdc_find_resource(pdc_core *pdc, const char *category, const char *name);
// The n-th resource (from 1) as "name = value" or "name" in temporary memory;
// null when there is none.
const char *pdc_nth_resource(pdc_core *pdc, const char *category, int n);
void pdc_set_resourcefile(pdc_core *pdc, const char *filename);

// For the file search: reads a pending resource file, then tells the number
// of directories of "SearchPath" and the n-th one (from 1, oldest first).
void pdc_read_resourcefile_if_pending(pdc_core *pdc);
int pdc_searchpath_count(pdc_core *pdc);
const char *pdc_searchpath_dir(pdc_core *pdc, int n);

void pdc_delete_reslist(pdc_core *pdc);

#endif
