// Input files: one file object over a system file or a memory block; the
// search path and virtual files; reading text files; file-open messages and
// temporary file names.
//
// A file object is owned by whoever opened it and closed with pdc_fclose.
// A memory file opened read-only points at the caller's block and does not
// own it; a writable one owns its block.
#ifndef PC_FILE_H
#define PC_FILE_H

#include "pc_core.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>

// Capacity of file name buffers (full names of pdc_fsearch_fopen, temporary names).
#define PDC_FILENAMELEN 1024

// Open flags.
#define PDC_FILE_BINARY 0x4   // read without text translation ("rb")
#define PDC_FILE_WRITE 0x400  // write ("wb"); makes a memory file writable
#define PDC_FILE_APPEND 0x800 // append ("ab"); makes a memory file writable

struct pdc_file;

// Opens a system file, or a memory file when data or size is given (copied
// when the flags make it writable). qualifier is the "$1" of the open
// message ("UPR ", "log ", ...; null = ""). Null with the message set when the
// system file cannot be opened.
pdc_file *pdc_fopen(pdc_core *pdc, const char *filename, const char *qualifier,
                    const unsigned char *data, size_t size, int flags);

// Opens a file for reading: virtual files first, then the name itself and the
// directories of the search path, newest first. fullname (PDC_FILENAMELEN
// bytes, or null) receives the name that was opened. Null with the message set.
pdc_file *pdc_fsearch_fopen(pdc_core *pdc, const char *filename, char *fullname,
                            const char *qualifier, int flags);

void pdc_fclose(pdc_file *sfp);

// ---- reading and positioning ----
int pdc_fgetc(pdc_file *sfp);                                          // -1 at the end
size_t pdc_fread(void *ptr, size_t size, size_t nmemb, pdc_file *sfp); // whole items read
size_t pdc_fwrite(const void *ptr, size_t size, size_t nmemb, pdc_file *sfp);
// One line without its end ("\n", "\r" or "\r\n"), at most size-1 bytes;
// null at the end of the file.
char *pdc_fgetline(char *s, int size, pdc_file *sfp);
long pdc_ftell(pdc_file *sfp);
// whence: SEEK_SET, SEEK_CUR, SEEK_END. 0 or -1. A writable memory file seeked
// past its end grows, the new bytes zero.
int pdc_fseek(pdc_file *sfp, long offset, int whence);
bool pdc_feof(pdc_file *sfp);
int64_t pdc_file_size(pdc_file *sfp);

const char *pdc_file_name(pdc_file *sfp);
bool pdc_file_isvirtual(pdc_file *sfp); // a memory file

// Whole contents. For a memory file the memory itself (ismem set; it belongs
// to the file object); else new memory the caller frees with pdc_release,
// with a zero byte after the data. Null and size 0 when nothing could be read.
const unsigned char *pdc_freadall(pdc_file *sfp, size_t *filelen, bool *ismem);

// Reads a system stream from its start: new memory (tag "pdc_read_file") of
// size + 1 bytes, zero-terminated; null and size 0 on failure.
unsigned char *pdc_read_file(pdc_core *pdc, FILE *fp, long *size);

// Reads logical lines (comments and empty lines dropped, continuation lines
// joined). *linelist receives the line array; release (*linelist)[0] and then
// *linelist with pdc_release. Returns the number of lines (0: no array).
int pdc_read_textfile(pdc_core *pdc, pdc_file *sfp, bool apply_escapes, char ***linelist);

// ---- names ----
// Writes "dirname/basename" (only basename when dirname is null or empty) into
// fullname (PDC_FILENAMELEN bytes). False, with fullname empty, when it does
// not fit.
bool pdc_file_concat_name(const char *dirname, const char *basename, char *fullname);
// The joined name in new memory of the joined length plus 32 bytes.
char *pdc_file_fullname_mem(pdc_core *pdc, const char *dirname, const char *basename);
// A copy of a file name for messages and tracing (new memory).
char *pdc_get_filename(pdc_core *pdc, const char *filename);

// ---- virtual files ----
void pdc__create_pvf(pdc_core *pdc, const char *filename, const void *data, size_t size,
                     const char *optlist);
// The data of a virtual file (size into *size when given) or null.
const unsigned char *pdc_find_pvf(pdc_core *pdc, const char *filename, size_t *size);
int pdc_delete_pvf(pdc_core *pdc, const char *filename); // 1 deleted or absent, -1 locked
void pdc_lock_pvf(pdc_core *pdc, const char *filename);
void pdc_unlock_pvf(pdc_core *pdc, const char *filename);
// Frees every virtual file of the core, locked or not.
void pdc_delete_filesystem(pdc_core *pdc);

// ---- messages and temporary names ----
// Sets the open-failure message for errno; basenum PDC_E_IO_RDOPEN (read) or PDC_E_IO_WROPEN
// (write). errno 0 raises PDC_E_INT_SYSTEM_IO.
void pdc_set_fopen_errmsg(pdc_core *pdc, int basenum, const char *qualifier, const char *filename);
// The same for a given system error number.
void pdc_set_fopen_errmsg_code(pdc_core *pdc, int basenum, const char *qualifier,
                               const char *filename, int syserr);

// A unique name of 13 letters and ".TMP" in dirname (null: TMPDIR, TMP,
// "/tmp"). Written to outbuf (PDC_FILENAMELEN bytes; null when the name does
// not fit) when given, else returned in new memory.
char *pdc_temp_filename(pdc_core *pdc, char *outbuf, const char *inbuf, size_t inlen,
                        const char *dirname);

#endif
