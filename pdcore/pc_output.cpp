/*
 * Buffers every byte of a generated PDF in one growable buffer per pdc_outstream, deflating it
 * through zlib while a stream is open and encrypting it through the crypt context when the
 * document is encrypted. At each flush the buffer goes to a file, the standard output or a writer
 * callback; with no destination it stays in memory for pdc_fetch_output. On top of this byte layer
 * it numbers objects, records each object's file position in a table, writes strings and names in
 * PDF syntax, and ends a document with the cross-reference section and trailer. A document runs
 * pdc_init_output, then objects and streams opened and closed in pairs, then pdc_write_xreftable
 * and pdc_write_trailerdict, and ends with pdc_close_output or pdc_release_output.
 * pdc_open_pdfstream and pdc_close_pdfstream switch compression and stream encryption on and off,
 * and pdc_write_bytes routes data by those two flags.
 */
#include "pc_output.h"

#include "pc_crypt.h"
#include "pc_file.h"
#include "pc_platform.h"
#include "pc_printf.h"
#include "pc_string.h"

#include <cerrno>
#include <climits>
#include <cstring>

namespace {

// Initial size of the main buffer and its first growth step; make_room doubles the step on each
// enlargement.
constexpr int STREAM_BUFSIZE = 65536;
// Doubling stops once the step reaches 1 MiB, so later enlargements add 1048576 bytes each.
constexpr int STREAM_MAXINCR = 1048576;
// Starting size of the work buffer; pdc_check_output_buf enlarges it to whatever a deflate round
// or an encrypted string needs.
constexpr int WORKBUF_START = 1024;
// Slots beyond first_new_objnum in a fresh position table; pdc_alloc_id doubles the capacity when
// an id reaches it.
constexpr int POSTABLE_START = 2048;
// Xref lines are 20 bytes each, so 3000 of them are 60000 bytes, which fits the initial 65536-byte
// buffer between flushes.
constexpr int XREF_FLUSH_LINES = 3000;
// Size of the stack buffer in pdc_vwrite_format; longer results get a heap buffer.
constexpr int FORMAT_BUFSIZE = 4048;
// Output space for each Z_FINISH round in pdc_close_pdfstream, which loops until deflate reports
// the end of the stream.
constexpr int FINISH_CHUNK = 128;
// deflate takes at most this much input per call (its counters are 32 bits)
constexpr size_t ZLIB_MAX_INPUT = 1u << 30;

// Bytes that only pdc_init_output writes, right after the version line of a new file.
constexpr unsigned char header_comment[] = {0x25, 0xE4, 0xE3, 0xCF, 0xD2, 0x0A};

// ---- zlib allocation ----
// zlib is C: nothing may unwind through it. A failed allocation returns null,
// and the error is raised once zlib has returned.

voidpf zlib_alloc(voidpf opaque, uInt items, uInt size) {
    // zlib_begin stores the stream itself as zlib's opaque pointer, and that is how the allocator
    // reaches the core.
    auto *out = static_cast<pdc_outstream *>(opaque);
    pdc_core *pdc = out->pdc;
    void *mem = nullptr;
    try {
        // PDC_TRY turns an error raised inside pdc_alloc into the PDC_CATCH branch, so zlib only
        // ever sees a null result.
        PDC_TRY(pdc) {
            mem = pdc_alloc(pdc, static_cast<long>(items) * size, "zlib");
        }
        PDC_CATCH(pdc) {
            mem = nullptr;
        }
    } catch (const pdc_unwind &) {
        // the recovery stack could not grow; the core already holds the error
        out->zunwind = 1;
    }
    // Any null result sets zoom, so zlib_failed reports running out of memory instead of a generic
    // compression error.
    if (!mem)
        out->zoom = 1;
    return mem;
}

void zlib_free(voidpf opaque, voidpf mem) {
    auto *out = static_cast<pdc_outstream *>(opaque);
    pdc_release(out->pdc, mem);
}

// Maps a failed zlib call to the core's error in priority order: a pending unwind from the
// allocator is rethrown, an allocation failure becomes PDC_E_MEM_OUT, and anything else becomes
// PDC_E_IO_COMPRESS naming the zlib call.
void zlib_failed(pdc_outstream *out, const char *what) {
    if (out->zunwind) {
        // Both flags are cleared so that the next zlib call is not misreported.
        out->zunwind = out->zoom = 0;
        // the error state was set when the recovery stack failed to grow:
        // carry it on as that failure would have
        throw pdc_unwind{};
    }
    if (out->zoom) {
        out->zoom = 0;
        pdc_raise(out->pdc, PDC_E_MEM_OUT, "zlib");
        // Returns here so that only one error is raised when pdc_raise comes back in error state.
        return;
    }
    pdc_raise(out->pdc, PDC_E_IO_COMPRESS, what);
}

void zlib_end(pdc_outstream *out) {
    // zlive guards deflateEnd, so a repeated call, or a call before any zlib_begin, does nothing.
    if (out->zlive) {
        deflateEnd(&out->z);
        out->zlive = 0;
    }
}

// Creates the deflate state at the current level; false (after the raise
// returned in error state) when zlib refused.
bool zlib_begin(pdc_outstream *out) {
    // Clears the whole z_stream so nothing from an earlier deflate state survives; the allocator
    // fields must be in place before deflateInit.
    std::memset(&out->z, 0, sizeof out->z);
    out->z.zalloc = zlib_alloc;
    out->z.zfree = zlib_free;
    out->z.opaque = out;
    // Flags left over from an earlier failure would otherwise misreport this call.
    out->zoom = out->zunwind = 0;
    if (deflateInit(&out->z, out->compresslevel) != Z_OK) {
        zlib_failed(out, "deflateInit");
        return false;
    }
    out->zlive = 1;
    // The new state already uses compresslevel, so no level change is pending any more.
    out->compr_changed = 0;
    return true;
}

// ---- destinations ----

size_t write_to_file(pdc_outstream *out, void *data, size_t size) {
    // fwrite's count is the number of bytes accepted; a short count tells pdc_flush_output that
    // the write failed.
    const size_t n = std::fwrite(data, 1, size, out->fp);
    // report a full disk now, not at close
    if (std::fflush(out->fp) != 0)
        return 0;
    return n;
}

// Opens the output file; the message of a failure is left in the core.
FILE *open_output_file(pdc_core *pdc, const char *filename) {
    // errno is reset so that the value saved below comes from this open.
    errno = 0;
    FILE *fp = pdc_fopen(filename, "wb");
    if (!fp) {
        // Setting the message may change errno, so it is saved first.
        const int err = errno;
        pdc_set_fopen_errmsg(pdc, PDC_E_IO_WROPEN, "PDF ", filename);
        errno = err; // the caller may still read the reason
    }
    return fp;
}

// Closes any FILE marked close_fp, whether it was opened here or passed in, but only flushes the
// standard output. It then clears writeproc, so later flushes leave the bytes in the buffer.
void close_destination(pdc_outstream *out) {
    if (out->fp) {
        if (out->close_fp)
            std::fclose(out->fp);
        else
            std::fflush(out->fp);
    }
    out->fp = nullptr;
    out->close_fp = 0;
    out->writeproc = nullptr;
}

// What a document holds until its end, whether it was closed or abandoned.
void end_document_output(pdc_outstream *out) {
    pdc_core *pdc = out->pdc;
    // Compression is switched off before the deflate state ends, so no later write reaches a dead
    // z_stream.
    out->compressing = 0;
    zlib_end(out);
    close_destination(out);
    // The position table belongs to one document; pdc_init_output allocates a new one when
    // file_offset is null.
    if (out->file_offset)
        pdc_release(pdc, out->file_offset);
    out->file_offset = nullptr;
    out->file_offset_capacity = 0;
    pdc_delete_encrypt(pdc, out->encrypt);
    out->encrypt = nullptr;
    pdc_cryptctx_delete(pdc, out->cryptctx);
    out->cryptctx = nullptr;
    out->encrypt_strings = out->stream_encrypting = 0;
}

void free_stream_buffer(pdc_outstream *out) {
    if (out->basepos)
        pdc_release(out->pdc, out->basepos);
    // make_room and pdc_flush_output treat three null pointers as having no buffer at all.
    out->basepos = out->curpos = out->maxpos = nullptr;
}

// ---- buffer ----

size_t room_left(const pdc_outstream *out) {
    return static_cast<size_t>(out->maxpos - out->curpos);
}

// Makes room for len bytes; false only when the core was already in error
// state and the buffer could not grow.
bool make_room(pdc_outstream *out, size_t len) {
    if (out->basepos && len <= room_left(out))
        return true;
    // Flushing first empties the buffer into the destination, so the buffer only grows for memory
    // output, in pdc_flush_none mode, or for one write larger than the whole buffer.
    pdc_flush_output(out);
    if (out->basepos && len <= room_left(out))
        return true;

    // used is kept so the pointers can be rebuilt after pdc_resize moves the block.
    const size_t used = static_cast<size_t>(out->curpos - out->basepos);
    size_t size = static_cast<size_t>(out->maxpos - out->basepos);
    // Example: a full 65536-byte buffer with bufincr 65536 that needs 100 more bytes grows to
    // 131072, and bufincr becomes 131072.
    do {
        size += static_cast<size_t>(out->bufincr);
        if (out->bufincr < STREAM_MAXINCR)
            out->bufincr *= 2;
    } while (used + len > size);
    auto *buf = static_cast<unsigned char *>(
        pdc_resize(out->pdc, out->basepos, static_cast<long>(size), "pdc_check_stream"));
    if (!buf)
        return false;
    out->basepos = buf;
    out->curpos = buf + used;
    out->maxpos = buf + size;
    return true;
}

// Moves bytes that are past compression into the buffer, encrypting them
// when the stream is.
void put_processed(pdc_outstream *out, const unsigned char *data, size_t len) {
    // One cipher block of extra room is reserved because encryption may emit more bytes than it
    // takes in; the return value of pdc_crypt_bytes, not len, advances curpos.
    if (len == 0 || !make_room(out, len + PDC_AES_BLOCK_LEN))
        return;
    if (out->stream_encrypting) {
        out->curpos += pdc_crypt_bytes(out->cryptctx, len, data, out->curpos);
    } else {
        std::memcpy(out->curpos, data, len);
        out->curpos += len;
    }
}

// Feeds len bytes to deflate in rounds. Each round gets output space of a quarter of the remaining
// input plus 16 bytes, and its output is appended through put_processed.
void deflate_bytes(pdc_outstream *out, const unsigned char *data, size_t len) {
    z_stream &z = out->z;
    z.next_in = const_cast<Bytef *>(data);
    z.avail_in = static_cast<uInt>(len);
    do {
        // Example: with 4000 bytes pending, q is 1000, so the work buffer grows to at least 1016
        // bytes and deflate may write up to 1016.
        const int q = static_cast<int>(z.avail_in / 4);
        pdc_check_output_buf(out, q + 16);
        z.next_out = out->workbuf;
        z.avail_out = static_cast<uInt>(q + 16);
        const int ret = deflate(&z, Z_NO_FLUSH);
        // Z_BUF_ERROR only says that a call had nothing left to do
        if (ret != Z_OK && !(ret == Z_BUF_ERROR && z.avail_in == 0)) {
            zlib_failed(out, "Z_NO_FLUSH");
            return;
        }
        put_processed(out, out->workbuf, static_cast<size_t>(q + 16) - z.avail_out);
    } while (z.avail_in > 0 || z.avail_out == 0);
}

// Escapes into a small chunk and writes it through pdc_write_bytes, so that
// strings inside streams are compressed with them.
struct chunk_writer {
    explicit chunk_writer(pdc_outstream *o) : out(o) {}
    pdc_outstream *out;
    // A 512-byte chunk keeps calls to pdc_write_bytes few for long strings.
    char buf[512];
    size_t n = 0;

    // A full chunk is written before the next byte goes in, so callers must call flush once at the
    // end to write the tail.
    void put(char c) {
        if (n == sizeof buf)
            flush();
        buf[n++] = c;
    }
    void flush() {
        pdc_write_bytes(out, buf, n);
        n = 0;
    }
};

// Writes n bytes as 2n hex digits in one call; the local buffer holds at most 32 bytes, and the
// trailer passes PDC_ID_LEN (16).
void write_hex(pdc_outstream *out, const unsigned char *bytes, int n) {
    char hex[2 * 32];
    for (int i = 0; i < n; ++i) {
        hex[2 * i] = pdc_hexdigits[bytes[i] >> 4];
        hex[2 * i + 1] = pdc_hexdigits[bytes[i] & 0x0F];
    }
    pdc_write_bytes(out, hex, static_cast<size_t>(2 * n));
}

// Accepts only numbers from 1 to lastobj, and only when a position table exists; with external
// numbering there is no table, so every number fails.
bool valid_objnum(const pdc_outstream *out, int objnum) {
    return out->file_offset && objnum >= 1 && objnum <= out->lastobj;
}

} // namespace

// ---------------------------------------------------------------------------
// byte level

void pdc_reset_outoptions(pdc_outoptions *oo) {
    // Zeroing gives memory output, no encryption and own numbering; flush is the only default that
    // is not zero.
    std::memset(oo, 0, sizeof *oo);
    oo->flush = pdc_flush_page;
}

pdc_outstream *pdc_boot_output(pdc_core *pdc) {
    auto *out = static_cast<pdc_outstream *>(
        pdc_alloc_zeroed(pdc, sizeof(pdc_outstream), "pdc_boot_output"));
    out->pdc = pdc;
    // Level 6 is zlib's default trade-off between speed and size.
    out->compresslevel = 6;
    out->flush = pdc_flush_page;
    // PDC_BAD_ID means the encryption dictionary is not written yet; pdc_write_xreftable checks
    // for it.
    out->encrypt_objnum = PDC_BAD_ID;
    pdc_md5_init(&out->md5);
    return out;
}

bool pdc_init_output(void *opaque, pdc_outstream *out, int compatibility,
                     const pdc_outoptions *oo) {
    pdc_core *pdc = out->pdc;
    // Releasing the previous document frees its position table and work buffer, so both are null
    // when the checks below run.
    pdc_release_output(out, false);

    out->opaque = opaque;
    out->ext_numbering = oo->ext_numbering;
    out->get_objnum = oo->get_objnum;
    out->set_objpos = oo->set_objpos;
    out->first_new_objnum = oo->first_new_objnum;
    // lastobj is the highest number in use. Example: with first_new_objnum 100 it starts at 99, so
    // pdc_alloc_id hands out 100 first; a new file starts at 0.
    out->lastobj = oo->first_new_objnum ? oo->first_new_objnum - 1 : 0;

    if (!out->ext_numbering && !out->file_offset) {
        // Example: a new file gets 2048 slots, slot 0 included; output starting at 100 gets 2148,
        // so the first new ids fit.
        const int cap = out->first_new_objnum + POSTABLE_START;
        out->file_offset = static_cast<pdc_off_t *>(
            pdc_alloc(pdc, cap * static_cast<long>(sizeof(pdc_off_t)), "pdc_init_output"));
        out->file_offset_capacity = cap;
        // Slot 0 never holds an object. The other slots start as handed out but unwritten, though
        // only slots up to lastobj are ever read.
        out->file_offset[0] = 0;
        for (int i = 1; i < cap; ++i)
            out->file_offset[i] = PDC_POS_UNUSED;
    }

    // Each document starts at level 6, whatever the previous document set.
    out->compresslevel = 6;
    out->compr_changed = 0;
    out->flush = oo->flush;

    // Without id1, the first identifier is copied from id[1] as it is at this point, so it equals
    // id2 when id2 is given; pdc_finish_fileid later overwrites only id[1].
    if (oo->id2)
        std::memcpy(out->id[1], oo->id2, PDC_ID_LEN);
    std::memcpy(out->id[0], oo->id1 ? oo->id1 : out->id[1], PDC_ID_LEN);
    out->encrypt_objnum = PDC_BAD_ID;
    out->cur_objnum = 0;
    out->cur_gennum = 0;

    // The encryption setup receives the first identifier set just above. A null result means the
    // document is not encrypted, and cryptctx then stays null.
    out->encrypt = pdc_init_encrypt(
        pdc, out->id[0], oo->keylength, oo->userpassword, oo->masterpassword, oo->permissions,
        compatibility, oo->plainmetadata != 0, oo->attachments_only != 0, oo->pwencoding);
    if (out->encrypt)
        out->cryptctx = pdc_cryptctx_new(pdc);

    if (!out->workbuf) {
        out->workbuf =
            static_cast<unsigned char *>(pdc_alloc(pdc, WORKBUF_START, "pdc_init_output"));
        out->workbuf_size = WORKBUF_START;
    }
    out->stream_encrypting = 0;
    // Strings are encrypted in any encrypted document except one that encrypts only its
    // attachments.
    out->encrypt_strings = out->encrypt && !out->encrypt->attachments_only;

    // On failure open stays 0, so pdc_close_output does nothing and cleanup is left to
    // pdc_release_output.
    if (!pdc_init_stream(pdc, out, oo->filename, oo->fp, oo->writeproc))
        return false;

    // Only a new file with its own numbering gets the version line and header bytes. Example:
    // compatibility 17 writes %PDF-1.7.
    if (!out->ext_numbering && out->first_new_objnum == 0) {
        pdc_write_format(out, "%%PDF-%d.%d\n", compatibility / 10, compatibility % 10);
        pdc_write_bytes(out, header_comment, sizeof header_comment);
    }
    out->open = 1;
    return true;
}

bool pdc_init_stream(pdc_core *pdc, pdc_outstream *out, const char *filename, FILE *fp,
                     pdc_writeproc writeproc) {
    // Any old buffer is dropped together with its unflushed bytes.
    free_stream_buffer(out);
    out->basepos = static_cast<unsigned char *>(pdc_alloc(pdc, STREAM_BUFSIZE, "pdc_init_stream"));
    out->curpos = out->basepos;
    out->maxpos = out->basepos + STREAM_BUFSIZE;
    out->bufincr = STREAM_BUFSIZE;

    out->base_offset = 0;
    // Positions are counted from the caller's file position. Example: a file already at offset 500
    // puts the header at position 500.
    if (fp) {
        const pdc_off_t pos = pdc_ftell64(fp);
        if (pos > 0)
            out->base_offset = pos;
    }
    out->compressing = 0;

    // A live deflate state from earlier is ended so that zlib_begin can initialise z again.
    zlib_end(out);
    if (!zlib_begin(out))
        return false;

    close_destination(out);
    out->to_memory = 0;
    // Order of precedence: the caller's FILE, then the callback, then a named file, then "-" for
    // the standard output. With none of these, the bytes stay in memory for pdc_fetch_output.
    if (fp) {
        out->fp = fp;
        // A FILE passed in by the caller is closed at the end of the document, just like one
        // opened here.
        out->close_fp = 1;
        out->writeproc = write_to_file;
    } else if (writeproc) {
        out->writeproc = writeproc;
    } else if (filename && *filename && std::strcmp(filename, "-") != 0) {
        out->fp = open_output_file(pdc, filename);
        if (!out->fp)
            return false;
        out->close_fp = 1;
        out->writeproc = write_to_file;
    } else if (filename && std::strcmp(filename, "-") == 0) {
        // no text-mode translation to switch off on this platform
        out->fp = stdout;
        out->close_fp = 0;
        out->writeproc = write_to_file;
    } else {
        out->to_memory = 1;
    }
    return true;
}

void pdc_check_stream(pdc_outstream *out, size_t len) {
    // Any failure to enlarge the buffer shows only in the core's error state.
    make_room(out, len);
}

void pdc_check_output_buf(pdc_outstream *out, int size) {
    // The work buffer grows to exactly the size asked for and never shrinks within a document.
    if (size <= out->workbuf_size && out->workbuf)
        return;
    out->workbuf = static_cast<unsigned char *>(
        pdc_resize(out->pdc, out->workbuf, size, "pdc_check_output_buf"));
    out->workbuf_size = size;
}

void pdc_flush_output(pdc_outstream *out) {
    // Nothing is handed over for memory output (null writeproc), in pdc_flush_none mode, or when
    // the buffer is empty; make_room then grows the buffer instead.
    if (!out->writeproc || out->flush == pdc_flush_none || !out->basepos ||
        out->curpos == out->basepos)
        return;
    const size_t n = static_cast<size_t>(out->curpos - out->basepos);
    if (out->writeproc(out, out->basepos, n) < n) {
        // nothing more may reach the destination
        free_stream_buffer(out);
        out->writeproc = nullptr;
        pdc_raise(out->pdc, PDC_E_IO_WRITE);
        return;
    }
    // Example: after 65536 bytes are flushed from offset 0, base_offset is 65536 and curpos is
    // back at basepos, so pdc_tell_output still counts file positions.
    out->base_offset += static_cast<pdc_off_t>(n);
    out->curpos = out->basepos;
}

void pdc_write_bytes(pdc_outstream *out, const void *data, size_t len) {
    if (len == 0)
        return;
    const auto *bytes = static_cast<const unsigned char *>(data);
    // Outside a compressed stream, bytes go straight into the buffer and are encrypted if the
    // stream is. Inside one they pass through deflate, and only deflate's output is encrypted, in
    // put_processed.
    if (!out->compressing) {
        if (!make_room(out, len + PDC_AES_BLOCK_LEN))
            return;
        if (out->stream_encrypting) {
            out->curpos += pdc_crypt_bytes(out->cryptctx, len, bytes, out->curpos);
        } else {
            std::memcpy(out->curpos, bytes, len);
            out->curpos += len;
        }
        return;
    }
    while (len > 0) {
        // Example: 3 GiB of input goes to deflate as three pieces of 1 GiB.
        const size_t n = len < ZLIB_MAX_INPUT ? len : ZLIB_MAX_INPUT;
        deflate_bytes(out, bytes, n);
        bytes += n;
        len -= n;
    }
}

void pdc_write_text(pdc_outstream *out, const char *text) {
    pdc_write_bytes(out, text, std::strlen(text));
}

void pdc_write_char(pdc_outstream *out, int c) {
    const char ch = static_cast<char>(c);
    pdc_write_bytes(out, &ch, 1);
}

void pdc_vwrite_format(pdc_outstream *out, const char *fmt, va_list args) {
    pdc_core *pdc = out->pdc;
    // The formatter does not bound its buffer: measure first, so that a long
    // "%s" argument cannot overrun the stack buffer.
    va_list measure;
    // A va_list can be read only once, so the measuring pass uses a copy and the writing pass uses
    // the original args.
    va_copy(measure, args);
    const int len = pdc_vxprintf(pdc, true, nullptr, nullptr, fmt, measure);
    va_end(measure);

    char local[FORMAT_BUFSIZE];
    char *buf = local;
    // Example: a 5000-byte result exceeds FORMAT_BUFSIZE (4048) and gets a 5001-byte heap buffer.
    if (len >= FORMAT_BUFSIZE)
        buf = static_cast<char *>(pdc_alloc(pdc, len + 1L, "pdc_write_format"));
    const int n = pdc_vxprintf(pdc, true, buf, nullptr, fmt, args);
    pdc_write_bytes(out, buf, static_cast<size_t>(n));
    if (buf != local)
        pdc_release(pdc, buf);
}

void pdc_write_format(pdc_outstream *out, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    pdc_vwrite_format(out, fmt, ap);
    va_end(ap);
}

pdc_off_t pdc_tell_output(pdc_outstream *out) {
    // Gives the file position of the next byte: the bytes already handed over plus those still in
    // the buffer.
    return out->base_offset + static_cast<pdc_off_t>(out->curpos - out->basepos);
}

// Hands back the buffered bytes and empties the buffer. base_offset advances so positions keep
// counting across fetches, and the pointer returned is the buffer itself.
const unsigned char *pdc_fetch_output(pdc_outstream *out, size_t *size) {
    if (!out->to_memory) {
        pdc_raise(out->pdc, PDC_E_IO_NOBUFFER);
        *size = 0;
        return nullptr;
    }
    *size = static_cast<size_t>(out->curpos - out->basepos);
    out->base_offset += static_cast<pdc_off_t>(*size);
    out->curpos = out->basepos;
    return out->basepos;
}

// Clamps the level to 0..9, so 12 becomes 9. A change takes effect only at the next
// pdc_open_pdfstream, which rebuilds the deflate state when compr_changed is set.
void pdc_set_compression(pdc_outstream *out, int level) {
    if (level < 0)
        level = 0;
    if (level > 9)
        level = 9;
    if (level != out->compresslevel) {
        out->compresslevel = level;
        out->compr_changed = 1;
    }
}

int pdc_get_compression(pdc_outstream *out) {
    return out->compresslevel;
}

void pdc_set_flush(pdc_outstream *out, int flush) {
    out->flush = flush;
}

bool pdc_output_is_open(pdc_outstream *out) {
    return out->open != 0;
}

void pdc_close_output(pdc_outstream *out) {
    // A second close, or a close after a failed init, does nothing.
    if (!out->open)
        return;
    pdc_core *pdc = out->pdc;
    out->open = 0;
    // Heavy mode makes sure the final flush is not skipped, as it would be in pdc_flush_none mode.
    out->flush = pdc_flush_heavy;

    // a failed final flush must not keep the file open or leak the tables
    bool failed = false;
    PDC_TRY(pdc) {
        pdc_flush_output(out);
    }
    PDC_CATCH(pdc) {
        failed = true;
    }

    // Runs whether or not the flush failed; the error is raised again only after everything is
    // released.
    end_document_output(out);
    if (failed)
        pdc_reraise(pdc);
}

// Unlike pdc_close_output, this does not flush, so buffered bytes never reach the destination;
// keep_buffer keeps the main buffer and its contents.
void pdc_release_output(pdc_outstream *out, bool keep_buffer) {
    // a document that was never closed: nothing more is written
    out->open = 0;
    end_document_output(out);
    if (out->workbuf)
        pdc_release(out->pdc, out->workbuf);
    out->workbuf = nullptr;
    out->workbuf_size = 0;
    if (!keep_buffer)
        free_stream_buffer(out);
}

// ---------------------------------------------------------------------------
// object level

int pdc_alloc_id(pdc_outstream *out) {
    // A numbering callback takes over entirely; with external numbering but no callback, 0 is
    // returned.
    if (out->get_objnum)
        return out->get_objnum(out->opaque);
    if (out->ext_numbering)
        return 0;

    // Example: once lastobj is 8388607, no further number is handed out.
    if (out->lastobj >= PDC_MAX_OBJNUM) {
        pdc_raise(out->pdc, PDC_E_INT_TOO_MANY_OBJS, pdc_fmt_arg(out->pdc, "%d", PDC_MAX_OBJNUM));
        return PDC_BAD_ID;
    }
    const int id = ++out->lastobj;
    // Example: with 2048 slots, id 2048 doubles the table to 4096; only the slot of the new id is
    // set.
    if (id >= out->file_offset_capacity) {
        const int cap = 2 * out->file_offset_capacity;
        auto *tab = static_cast<pdc_off_t *>(pdc_resize(out->pdc, out->file_offset,
                                                        cap * static_cast<long>(sizeof(pdc_off_t)),
                                                        "pdc_alloc_id"));
        if (!tab) {
            // The count is rolled back so that the failed number is not used up.
            --out->lastobj;
            return PDC_BAD_ID;
        }
        out->file_offset = tab;
        out->file_offset_capacity = cap;
    }
    out->file_offset[id] = PDC_POS_UNUSED;
    return id;
}

int pdc_open_object(pdc_outstream *out, int objnum) {
    // Passing 0 asks for a fresh number.
    if (objnum == 0)
        objnum = pdc_alloc_id(out);
    const pdc_off_t pos = pdc_tell_output(out);
    // Numbers below first_new_objnum are only reported to the callback, if there is one.
    if (objnum < out->first_new_objnum) {
        if (out->set_objpos)
            out->set_objpos(out->opaque, objnum, pos);
    } else if (!out->ext_numbering) {
        // Only numbers handed out in this document are accepted; any other number raises
        // PDC_E_INT_ARRAY_INDEX.
        if (!valid_objnum(out, objnum)) {
            pdc_raise(out->pdc, PDC_E_INT_ARRAY_INDEX, pdc_fmt_arg(out->pdc, "%d", objnum),
                      "pdc_open_object");
            return PDC_BAD_ID;
        }
        // The position is recorded before the header is written, so it points at the first byte of
        // "N 0 obj".
        out->file_offset[objnum] = pos;
    } else if (out->set_objpos) {
        out->set_objpos(out->opaque, objnum, pos);
    }
    pdc_write_format(out, "%ld 0 obj\n", static_cast<long>(objnum));
    // cur_objnum and cur_gennum are what pdc_begin_object_crypt receives for the strings and
    // streams of this object.
    out->cur_objnum = objnum;
    return objnum;
}

void pdc_open_pdfstream(pdc_outstream *out) {
    pdc_write_text(out, "stream\n");
    // start_pos is taken before any encryption prefix, so the stream length includes whatever
    // pdc_begin_object_crypt writes.
    out->start_pos = pdc_tell_output(out);

    if (out->encrypt_strings && !out->stream_encrypting) {
        // One cipher block of room is reserved for the prefix; its returned size advances curpos.
        if (make_room(out, PDC_AES_BLOCK_LEN)) {
            out->curpos += pdc_begin_object_crypt(out->cryptctx, out->encrypt, out->cur_objnum,
                                                  out->cur_gennum, out->curpos);
            out->stream_encrypting = 1;
        }
    }

    // At level 0 the stream is written uncompressed and compressing stays 0.
    if (out->compresslevel == 0)
        return;
    // A changed level needs a new deflate state; otherwise the existing one is reset, which keeps
    // its memory.
    if (out->compr_changed || !out->zlive) {
        if (out->zlive) {
            // zlive is cleared first, so zlib_end does not call deflateEnd again if this one
            // fails.
            out->zlive = 0;
            if (deflateEnd(&out->z) != Z_OK) {
                zlib_failed(out, "deflateEnd");
                return;
            }
        }
        if (!zlib_begin(out))
            return;
    } else if (deflateReset(&out->z) != Z_OK) {
        zlib_failed(out, "deflateReset");
        return;
    }
    out->compressing = 1;
}

void pdc_close_pdfstream(pdc_outstream *out) {
    if (out->compressing) {
        z_stream &z = out->z;
        // There is no new input: Z_FINISH only drains what deflate still holds and ends the zlib
        // stream.
        z.next_in = nullptr;
        z.avail_in = 0;
        int ret;
        // Each round takes up to 128 bytes of output; deflate returns Z_OK while more remains and
        // Z_STREAM_END with the last of it.
        do {
            pdc_check_output_buf(out, FINISH_CHUNK);
            z.next_out = out->workbuf;
            z.avail_out = FINISH_CHUNK;
            ret = deflate(&z, Z_FINISH);
            if (ret != Z_STREAM_END && ret != Z_OK) {
                // Compression is turned off before the error is reported, so later writes do not
                // reach the failed state.
                out->compressing = 0;
                zlib_failed(out, "Z_FINISH");
                return;
            }
            put_processed(out, out->workbuf, FINISH_CHUNK - z.avail_out);
        } while (ret != Z_STREAM_END);
        out->compressing = 0;
    }
    // Encryption ends after compression, so the last deflate output is encrypted before the
    // closing block is added.
    if (out->stream_encrypting) {
        out->stream_encrypting = 0;
        if (make_room(out, PDC_AES_BLOCK_LEN))
            out->curpos += pdc_finish_object_crypt(out->cryptctx, out->curpos);
    }
    // Example: if "stream\n" ends at offset 1000 and the output reaches 1450 here, length is 450;
    // the newline before endstream is not counted.
    out->length = pdc_tell_output(out) - out->start_pos;
    pdc_write_text(out, "\nendstream\n");
}

// Writes the length of the stream closed last as a separate object numbered length_id, so it must
// come after pdc_close_pdfstream.
void pdc_write_lengthobj(pdc_outstream *out, int length_id) {
    pdc_open_object(out, length_id);
    pdc_write_format(out, "%lld\n", static_cast<long long>(out->length));
    pdc_write_text(out, "endobj\n");
}

void pdc_free_id(pdc_outstream *out, int objnum) {
    if (!valid_objnum(out, objnum)) {
        pdc_raise(out->pdc, PDC_E_INT_ARRAY_INDEX, pdc_fmt_arg(out->pdc, "%d", objnum),
                  "pdc_free_id");
        return;
    }
    // pdc_write_xreftable lists a freed number as a free entry instead of writing a null object
    // for it.
    out->file_offset[objnum] = PDC_POS_FREE;
}

void pdc_put_pdftext(pdc_outstream *out, const char *text, int len) {
    pdc_core *pdc = out->pdc;
    // A len of 0 or less makes the length come from strlen.
    size_t n = len > 0 ? static_cast<size_t>(len) : std::strlen(text);
    if (n > PDC_MAX_TEXTLEN) {
        pdc_raise(pdc, PDC_E_INT_TEXT_TOOLONG, pdc_fmt_arg(pdc, "%d", PDC_MAX_TEXTLEN));
        return;
    }
    const auto *src = reinterpret_cast<const unsigned char *>(text);
    unsigned char *crypted = nullptr;

    // Strings inside an encrypting stream are not encrypted again, because the whole stream
    // already is.
    if (out->encrypt_strings && !out->stream_encrypting) {
        // Room for the plaintext plus two cipher blocks covers what the begin and finish calls
        // emit around it.
        const int need = static_cast<int>(n) + 2 * PDC_AES_BLOCK_LEN;
        // inside a compressed stream the work buffer holds deflate output
        if (out->compressing) {
            crypted = static_cast<unsigned char *>(
                pdc_alloc_temp(pdc, need, "pdc_put_pdftext", nullptr, nullptr));
        } else {
            pdc_check_output_buf(out, need);
            crypted = out->workbuf;
        }
        unsigned char *p = crypted;
        p += pdc_begin_object_crypt(out->cryptctx, out->encrypt, out->cur_objnum, out->cur_gennum,
                                    p);
        p += pdc_crypt_bytes(out->cryptctx, n, src, p);
        p += pdc_finish_object_crypt(out->cryptctx, p);
        // From here on the escaped bytes are the ciphertext, and n includes the begin and finish
        // output.
        src = crypted;
        n = static_cast<size_t>(p - crypted);
    }

    chunk_writer w(out);
    w.put('(');
    // Only newline, carriage return, parentheses and backslash are escaped; every other byte,
    // ciphertext included, is written as it is.
    for (size_t i = 0; i < n; ++i) {
        const char c = static_cast<char>(src[i]);
        switch (c) {
        case '\n':
            w.put('\\');
            w.put('n');
            break;
        case '\r':
            w.put('\\');
            w.put('r');
            break;
        case '(':
        case ')':
        case '\\':
            w.put('\\');
            w.put(c);
            break;
        default:
            w.put(c);
            break;
        }
    }
    w.put(')');
    w.flush();
    // The temporary block is released only when it is not the work buffer.
    if (crypted && crypted != out->workbuf)
        pdc_release_temp(pdc, crypted);
}

// Bytes outside 33..126, the delimiters and '#' become #XX hex escapes. Example: "A B" is written
// as /A#20B.
void pdc_put_pdfkeyname(pdc_outstream *out, const char *name, int len) {
    const size_t n = len > 0 ? static_cast<size_t>(len) : std::strlen(name);
    chunk_writer w(out);
    w.put('/');
    for (size_t i = 0; i < n; ++i) {
        const auto c = static_cast<unsigned char>(name[i]);
        if (c < 33 || c > 126 || std::strchr("()<>[]{}/%#", c)) {
            w.put('#');
            w.put(pdc_hexdigits[c >> 4]);
            w.put(pdc_hexdigits[c & 0x0F]);
        } else {
            w.put(static_cast<char>(c));
        }
    }
    w.flush();
}

void pdc_put_pdffilename(pdc_outstream *out, const char *text, int len) {
    pdc_core *pdc = out->pdc;
    const size_t n = len > 0 ? static_cast<size_t>(len) : std::strlen(text);
    if (n > PDC_MAX_TEXTLEN) {
        pdc_raise(pdc, PDC_E_INT_TEXT_TOOLONG, pdc_fmt_arg(pdc, "%d", PDC_MAX_TEXTLEN));
        return;
    }
    // The two extra bytes hold the leading '/' and the terminator.
    auto *name = static_cast<char *>(
        pdc_alloc_temp(pdc, static_cast<long>(n) + 2, "pdc_put_pdffilename", nullptr, nullptr));
    size_t k = 0;
    // A colon or a leading backslash marks an absolute name with a leading '/'. Example:
    // "C:\dir\a.pdf" becomes "/C/dir/a.pdf".
    if (std::memchr(text, ':', n) || (n > 0 && text[0] == '\\'))
        name[k++] = '/';
    for (size_t i = 0; i < n; ++i) {
        if (text[i] == ':')
            continue;
        name[k++] = text[i] == '\\' ? '/' : text[i];
    }
    name[k] = 0;
    // The added '/' can push a 65535-byte name that starts with a backslash to 65536 bytes.
    if (k > PDC_MAX_TEXTLEN) {
        pdc_release_temp(pdc, name);
        pdc_raise(pdc, PDC_E_INT_TEXT_TOOLONG, pdc_fmt_arg(pdc, "%d", PDC_MAX_TEXTLEN));
        return;
    }
    pdc_put_pdftext(out, name, static_cast<int>(k)); // 0: the empty string
    pdc_release_temp(pdc, name);
}

void pdc_encrypt_strings_off(pdc_outstream *out) {
    out->encrypt_strings = 0;
}

void pdc_encrypt_strings_on(pdc_outstream *out) {
    // Turns string encryption back on whenever an encryption setup exists.
    out->encrypt_strings = out->encrypt != nullptr;
}

// ---- file identifier ----

void pdc_start_fileid(pdc_outstream *out) {
    // Restarts the digest; only the bytes fed after this call determine the second identifier.
    pdc_md5_init(&out->md5);
}

void pdc_feed_fileid(pdc_outstream *out, const void *data, size_t len) {
    pdc_md5_update(&out->md5, data, len);
}

void pdc_finish_fileid(pdc_outstream *out, bool run_dependent) {
    if (run_dependent) {
        // Only the low 32 bits of the time go into the digest.
        const auto t = static_cast<uint32_t>(pdc_time_now());
        pdc_md5_update(&out->md5, &t, sizeof t);
        unsigned char noise[16];
        // A failing random source raises an internal assertion error.
        if (!pdc_random_bytes(noise, sizeof noise))
            pdc_raise(out->pdc, PDC_E_INT_ASSERT, "pc_output.cpp",
                      pdc_fmt_arg(out->pdc, "%d", __LINE__));
        pdc_md5_update(&out->md5, noise, sizeof noise);
    }
    // Only id[1] is written here; id[0] was fixed in pdc_init_output.
    pdc_md5_final(&out->md5, out->id[1]);
}

// ---- cross-reference section and trailer ----

void pdc_write_xreftable(pdc_outstream *out) {
    pdc_core *pdc = out->pdc;
    // written already when the caller needed its number early
    if (out->encrypt && out->encrypt_objnum == PDC_BAD_ID)
        pdc_write_encryptdict(out, 0);
    if (!out->file_offset)
        return; // numbered outside: the caller writes the section

    // Numbers below first_new_objnum belong to the existing file.
    const int first = out->first_new_objnum > 1 ? out->first_new_objnum : 1;
    // Each number handed out but never written gets a null object and a warning, so every xref
    // entry points at an object.
    for (int id = first; id <= out->lastobj; ++id) {
        if (out->file_offset[id] != PDC_POS_UNUSED)
            continue;
        pdc_emit_warning(pdc, PDC_E_INT_UNUSED_OBJ, pdc_fmt_arg(pdc, "%d", id));
        pdc_open_object(out, id);
        pdc_write_format(out, "null %% unused object\n");
        pdc_write_text(out, "endobj\n");
    }

    // For appended output the new range is listed as one subsection with no "xref" keyword and
    // without setting xref_pos. Example: with first_new_objnum 100 and lastobj 104, the line reads
    // "100 5".
    if (out->first_new_objnum != 0) {
        pdc_write_format(out, "%ld %ld\n", static_cast<long>(out->first_new_objnum),
                         static_cast<long>(out->lastobj - out->first_new_objnum + 1));
        for (int id = out->first_new_objnum; id <= out->lastobj; ++id)
            pdc_write_format(out, "%010lld 00000 n \n",
                             static_cast<long long>(out->file_offset[id]));
        return;
    }

    // xref_pos is the offset of the "xref" keyword, which the trailer's startxref uses.
    out->xref_pos = pdc_tell_output(out);
    pdc_write_text(out, "xref\n");
    pdc_write_format(out, "0 %ld\n", static_cast<long>(out->lastobj + 1));

    // Entry 0 heads the free chain: it points at the highest freed number, and each free entry
    // points at the next lower one, ending at 0. Example: with 3 and 7 freed, the chain is 0→7,
    // 7→3, 3→0.
    int free_id = 0;
    for (int id = out->lastobj; id > 0; --id) {
        if (out->file_offset[id] == PDC_POS_FREE) {
            free_id = id;
            break;
        }
    }
    pdc_write_format(out, "%010ld 65535 f \n", static_cast<long>(free_id));

    int prev_free = 0;
    for (int id = 1; id <= out->lastobj; ++id) {
        if (id % XREF_FLUSH_LINES == 0)
            pdc_flush_output(out);
        if (out->file_offset[id] == PDC_POS_FREE) {
            pdc_write_format(out, "%010ld 00001 f \n", static_cast<long>(prev_free));
            prev_free = id;
        } else {
            // Each entry is 20 bytes: a 10-digit offset, a space, a 5-digit generation, a space,
            // the type and a two-character line end.
            pdc_write_format(out, "%010lld 00000 n \n",
                             static_cast<long long>(out->file_offset[id]));
        }
    }
}

void pdc_write_trailerdict(pdc_outstream *out, int info_id, int root_id, int root_gen,
                           long xref_size, pdc_off_t xref_prev, pdc_off_t xref_pos) {
    // A value of -1 selects this stream's own values: lastobj + 1 entries, and the position
    // recorded by pdc_write_xreftable.
    if (xref_size == -1)
        xref_size = out->lastobj + 1;
    if (xref_pos == -1)
        xref_pos = out->xref_pos;

    pdc_write_text(out, "trailer\n");
    pdc_write_text(out, "<<");
    pdc_write_format(out, "/Size %ld\n", xref_size);
    // -1 means there is no earlier section to link to with /Prev.
    if (xref_prev != -1)
        pdc_write_format(out, "/Prev %lld\n", static_cast<long long>(xref_prev));
    pdc_write_format(out, "/Root %ld %d R\n", static_cast<long>(root_id), root_gen);
    if (info_id != PDC_BAD_ID)
        pdc_write_format(out, "/Info %ld 0 R\n", static_cast<long>(info_id));
    if (out->encrypt)
        pdc_write_format(out, "/Encrypt %ld 0 R\n", static_cast<long>(out->encrypt_objnum));
    // Each identifier is written as 32 hex digits.
    pdc_write_text(out, "/ID[<");
    write_hex(out, out->id[0], PDC_ID_LEN);
    pdc_write_text(out, "><");
    write_hex(out, out->id[1], PDC_ID_LEN);
    pdc_write_text(out, ">]\n");
    pdc_write_text(out, ">>\n");
    // startxref gives the offset of the cross-reference section, followed by the end marker.
    pdc_write_text(out, "startxref\n");
    pdc_write_format(out, "%lld\n", static_cast<long long>(xref_pos));
    pdc_write_text(out, "%%EOF\n");
}
