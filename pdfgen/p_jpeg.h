// The JPEG reader on an image slot: detection on an open file, processing
// into a /DCTDecode image XObject (segment copying or lossless transcoding),
// and the release hook of the slot.
#ifndef P_JPEG_H
#define P_JPEG_H

#include "p_image.h"

// True with the file positioned at the start-of-image marker, else false with
// the position unchanged.
bool pdf_is_JPEG_file(PDF *p, pdc_file *fp);

// The slot index, or -1 with the message set.
int pdf_process_JPEG_data(PDF *p, int im);

// Frees what the reader keeps in the record (data, segment list).
void pdf_cleanup_jpeg(PDF *p, pdf_image_record *image);

// Data sources over the JPEG in memory.
void pdf_data_source_JPEG_init(PDF *p, pdf_data_source *src);
int pdf_data_source_JPEG_fill(PDF *p, pdf_data_source *src);
void pdf_data_source_JPEG_terminate(PDF *p, pdf_data_source *src);
int pdf_data_source_JPEG_transcode_fill(PDF *p, pdf_data_source *src);

#endif
