// The output stream of a context and the PDF object writer on top of it.
//
// Every byte of a generated file passes through one pdc_outstream: it is
// buffered, deflated inside streams, encrypted when the document is, and
// handed to a file, the standard output or a writer callback at flushes;
// without any of these it stays in memory until the client fetches it.
//
// Ownership: the stream is created once per context (pdc_boot_output) and
// reused by every document. pdc_release_output frees what it holds (and ends
// a document that was never closed); the record itself is freed by its owner
// with pdc_release.
//
// Positions are 64-bit: files may exceed 4 GB.
#ifndef PC_OUTPUT_H
#define PC_OUTPUT_H

#include "pc_cipher.h"
#include "pc_core.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <zlib.h>

typedef int64_t pdc_off_t;

struct pdc_outstream;
struct pdc_encrypt;
struct pdc_cryptctx;

// Receives flushed bytes; returns the number it accepted. Fewer than offered
// is a write failure (PDC_E_IO_WRITE).
typedef size_t (*pdc_writeproc)(pdc_outstream *out, void *data, size_t size);
// External numbering: hands out an object number / receives an object's position.
typedef int (*pdc_objnum_fp)(void *opaque);
typedef void (*pdc_objpos_fp)(void *opaque, int objnum, pdc_off_t pos);

// Flush modes: when buffered output is handed to the writer.
enum pdc_flush_state {
    pdc_flush_none = 0,
    pdc_flush_page = 1,
    pdc_flush_content = 2,
    pdc_flush_heavy = 3
};

#define PDC_ID_LEN 16
#define PDC_MAX_OBJNUM 8388607
#define PDC_MAX_TEXTLEN 65535
#define PDC_BAD_ID (-1)

// Position table entries besides real positions.
#define PDC_POS_UNUSED (-1) // handed out, not yet written
#define PDC_POS_FREE (-2)   // deleted number, part of the free chain

struct pdc_outstream {
    pdc_core *pdc;
    int open;
    unsigned char *basepos; // buffer start, owned
    unsigned char *curpos;  // next free byte
    unsigned char *maxpos;  // one past the buffer
    int bufincr;            // growth step of the next enlargement
    pdc_off_t base_offset;  // file position of basepos[0]
    int compressing;
    int flush;               // pdc_flush_state
    z_stream z;              // allocation through the core ("zlib")
    int zlive;               // z holds a deflate state
    int zoom;                // our zlib allocator failed (raised after zlib returns)
    int zunwind;             // an unwind is pending from inside the zlib allocator
    FILE *fp;                // output file; null for callbacks and memory
    int close_fp;            // fp is to be closed (not the standard output)
    pdc_writeproc writeproc; // null for memory output
    int to_memory;           // the document's destination is memory (fetchable)
    int compresslevel;       // 0..9
    int compr_changed;
    pdc_off_t length;       // length of the stream closed last
    pdc_off_t *file_offset; // position table, owned
    int file_offset_capacity;
    int lastobj;
    pdc_off_t start_pos; // position after "stream\n"
    pdc_off_t xref_pos;
    pdc_md5_state md5; // digest of the file identifier
    unsigned char id[2][PDC_ID_LEN];
    void *opaque; // for the numbering callbacks
    int first_new_objnum;
    pdc_encrypt *encrypt;   // owned; null = not encrypted
    pdc_cryptctx *cryptctx; // owned
    int cur_objnum;
    int cur_gennum;
    int stream_encrypting;
    int encrypt_strings;
    int workbuf_size;
    unsigned char *workbuf; // deflate output and encrypted strings, owned
    int encrypt_objnum;
    int ext_numbering;
    pdc_objnum_fp get_objnum;
    pdc_objpos_fp set_objpos;
};

// Filled by the document layer before pdc_init_output.
struct pdc_outoptions {
    const char *filename; // "-" = standard output; null or "" = memory
    FILE *fp;             // caller's file; writing continues at its position
    pdc_writeproc writeproc;
    int flush;
    int plainmetadata;
    int attachments_only;
    int keylength; // bytes; 16 when passwords or permissions are given
    const char *userpassword;
    const char *masterpassword;
    int permissions; // bits to deny; 0 = none given
    int pwencoding;
    int ext_numbering;
    pdc_objnum_fp get_objnum;
    pdc_objpos_fp set_objpos;
    int first_new_objnum;
    const unsigned char *id1; // null = same as the second
    const unsigned char *id2; // null = the digest of pdc_finish_fileid
};

void pdc_reset_outoptions(pdc_outoptions *oo);

// ---- byte level ----
pdc_outstream *pdc_boot_output(pdc_core *pdc);
bool pdc_init_output(void *opaque, pdc_outstream *out, int compatibility, const pdc_outoptions *oo);
bool pdc_init_stream(pdc_core *pdc, pdc_outstream *out, const char *filename, FILE *fp,
                     pdc_writeproc writeproc);
void pdc_check_stream(pdc_outstream *out, size_t len);
void pdc_check_output_buf(pdc_outstream *out, int size);
void pdc_flush_output(pdc_outstream *out);
void pdc_write_bytes(pdc_outstream *out, const void *data, size_t len);
void pdc_write_text(pdc_outstream *out, const char *text);
void pdc_write_char(pdc_outstream *out, int c);
// PDF mode of the library formatter ("%f"/"%g" in the PDF number form).
void pdc_write_format(pdc_outstream *out, const char *fmt, ...) PDC_PRINTF_FORMAT(2, 3);
void pdc_vwrite_format(pdc_outstream *out, const char *fmt, va_list args);
pdc_off_t pdc_tell_output(pdc_outstream *out);
// Memory output: the bytes since the last fetch; valid until the next write.
const unsigned char *pdc_fetch_output(pdc_outstream *out, size_t *size);
void pdc_set_compression(pdc_outstream *out, int level);
int pdc_get_compression(pdc_outstream *out);
void pdc_set_flush(pdc_outstream *out, int flush);
void pdc_close_output(pdc_outstream *out);
void pdc_release_output(pdc_outstream *out, bool keep_buffer);
bool pdc_output_is_open(pdc_outstream *out);

// ---- object level ----
int pdc_alloc_id(pdc_outstream *out);
int pdc_open_object(pdc_outstream *out, int objnum);
void pdc_open_pdfstream(pdc_outstream *out);
void pdc_close_pdfstream(pdc_outstream *out);
void pdc_write_lengthobj(pdc_outstream *out, int length_id);
void pdc_free_id(pdc_outstream *out, int objnum);
void pdc_put_pdftext(pdc_outstream *out, const char *text, int len);
void pdc_put_pdfkeyname(pdc_outstream *out, const char *name, int len);
void pdc_put_pdffilename(pdc_outstream *out, const char *text, int len);
void pdc_encrypt_strings_off(pdc_outstream *out);
void pdc_encrypt_strings_on(pdc_outstream *out);

void pdc_start_fileid(pdc_outstream *out);
void pdc_feed_fileid(pdc_outstream *out, const void *data, size_t len);
// With run_dependent the time and 16 bytes of the system's random source go
// into the digest as well, so that no two runs give the same identifier;
// without (reproducible runs of tests) the identifier depends on what was fed.
void pdc_finish_fileid(pdc_outstream *out, bool run_dependent);

void pdc_write_xreftable(pdc_outstream *out);
void pdc_write_trailerdict(pdc_outstream *out, int info_id, int root_id, int root_gen,
                           long xref_size, pdc_off_t xref_prev, pdc_off_t xref_pos);

// The reference forms inside dictionaries (with the key) and arrays.
#define PDC_REF_DICT "%s %ld 0 R\n"
#define PDC_REF_ARRAY " %ld 0 R"

#endif
