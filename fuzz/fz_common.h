// What several fuzz targets share: a quiet core, and one image made into a
// whole document in memory.
#ifndef FZ_COMMON_H
#define FZ_COMMON_H

#include "pc_core.h"

#include <cstddef>
#include <cstdint>

struct converter_settings;

// A core on the default allocator with the library's messages; errors only
// reach recovery points, never the console.
pdc_core *fz_core_new();

// Loads the bytes as an image of the given type (null: JPEG, then JPEG 2000,
// as the tool tries them) into a document written to memory, places it as the
// tool does for settings s (null: fitted on a fixed page), closes the document
// and checks the output's frame. Encryption and compatibility come from s.
// Returns whether the image loaded.
bool fz_image_document(const uint8_t *data, size_t size, const char *imagetype,
                       const char *load_options, const converter_settings *s);

#endif
