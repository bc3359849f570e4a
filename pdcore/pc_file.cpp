/*
 * Implements file objects that read either a stdio stream or a block of memory, with every reading
 * and positioning call branching on whether fp is set. pdc_fsearch_fopen is the usual entry point:
 * it checks the core's virtual files first, then tries the name and each search-path directory,
 * and hands the found name to pdc_fopen. Virtual files form a singly linked list hanging from
 * pdc->filesystem, where a lock count makes pdc_delete_pvf refuse a file that is in use.
 * pdc_read_textfile builds on pdc_fgetline to turn a file into cleaned logical lines held in one
 * buffer. Temporary names hash the process id, the time and a counter into letters.
 */
#include "pc_file.h"

#include "pc_unicode.h"

#include "pc_logg.h"
#include "pc_optparse.h"
#include "pc_platform.h"
#include "pc_resource.h"

#include <nettle/md5.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>

// For a memory file data <= pos <= end <= limit holds; a read-only one has end == limit, and a
// system file leaves all four pointers null.
struct pdc_file {
    pdc_core *pdc;
    char *filename;
    FILE *fp;             // null for a memory file
    // Set by the WRITE or APPEND flag; only then may a memory file grow, and only then does
    // pdc_fclose release data.
    int wrmode;           // memory file may grow
    unsigned char *data;  // first byte of the memory
    unsigned char *end;   // one past the last byte of data
    unsigned char *pos;   // current position
    unsigned char *limit; // one past the last allocated byte (writable)
};

// One node of the core's virtual file list; data is owned, and freed by free_pvf, only when iscopy
// is set, otherwise it is the caller's memory.
struct pdc_virtfile {
    char *name;
    const unsigned char *data;
    size_t size;
    int iscopy;
    // Raised by pdc_lock_pvf and lowered by pdc_unlock_pvf, never below zero; while above zero
    // pdc_delete_pvf leaves the node in place.
    int lockcount;
    pdc_virtfile *next;
};

namespace {

// A physical line longer than 1023 bytes comes back from pdc_fgetline in pieces, and each piece is
// stored as a line of its own.
constexpr int LINEBUF_SIZE = 1024;
// The line pointer array of pdc_read_textfile grows by this many entries at a time.
constexpr int LINELIST_STEP = 256;

bool is_space(int c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// Duplicates s with its terminating zero into new core memory tagged with caller; the caller
// releases it.
char *copy_text(pdc_core *pdc, const char *s, const char *caller) {
    const size_t len = std::strlen(s);
    char *d = static_cast<char *>(pdc_alloc(pdc, static_cast<long>(len + 1), caller));
    std::memcpy(d, s, len + 1);
    return d;
}

// Logs an open or close at file-search trace level 3; fileno is asked only of a stream that was
// just opened successfully.
void trace_sysfile(pdc_core *pdc, FILE *fp, bool opened, int err) {
    if (!pdc_logg_is_enabled(pdc, 3, trc_filesearch))
        return;
    if (opened && fp)
        pdc_logg(pdc, "\t%p opened, fileno=%d, errno=%d\n", static_cast<void *>(fp), fileno(fp),
                 err);
    else
        pdc_logg(pdc, "\t%p %s, errno=%d\n", static_cast<void *>(fp), opened ? "opened" : "closed",
                 err);
}

// Opens by bytes. Reading takes regular files only, so that a folder, FIFO or
// device named as an input is refused with its message instead of being read
// or waited on.
FILE *open_system(const char *name, const char *mode) {
    if (mode[0] == 'r')
        return pdc_open_regular_for_reading(name, mode[1] == 'b');
    // Cleared so that a caller reading errno after a failed open does not pick up a stale value.
    errno = 0;
    return pdc_fopen(name, mode);
}

// A failed open for writing is reported with the writing messages.
int sfp_base(int flags) {
    return (flags & (PDC_FILE_WRITE | PDC_FILE_APPEND)) ? PDC_E_IO_WROPEN : PDC_E_IO_RDOPEN;
}

// APPEND wins over WRITE; BINARY only matters for reading, since both writing modes are binary.
const char *open_mode(int flags) {
    if (flags & PDC_FILE_APPEND)
        return "ab";
    if (flags & PDC_FILE_WRITE)
        return "wb";
    return (flags & PDC_FILE_BINARY) ? "rb" : "r";
}

// Backslash escape sequences of a text-file line, replaced in place (the
// result is never longer than the line).
void subst_escapes(pdc_core *pdc, char *s) {
    // The conversion hands its result back in new memory in out; a null out leaves the line as it
    // was.
    pdc_text_format fmt = pdc_bytes;
    char *out = nullptr;
    int outlen = 0;
    pdc_convert_textstring(pdc, pdc_bytes, 0, nullptr, nullptr, s, static_cast<int>(std::strlen(s)),
                           &fmt, nullptr, &out, &outlen, PDC_CONV_BSSEQU | PDC_CONV_NEWALLOC, true);
    if (!out)
        return;
    std::memcpy(s, out, static_cast<size_t>(outlen));
    s[outlen] = 0;
    pdc_release(pdc, out);
}

// Drops comments, un-escapes "\%" and tells whether the line continues on
// the next one (its last backslash removed).
bool clean_line(char *line) {
    // run counts the backslashes just copied, so its parity decides whether a following '%' or the
    // end of the line is escaped.
    size_t run = 0;
    char *d = line;
    for (char *s = line; *s; ++s) {
        if (*s == '\\') {
            ++run;
            *d++ = *s;
            continue;
        }
        if (*s == '%') {
            // An even run, including none, leaves the percent unescaped, so it starts a comment:
            // "x = 1  % note" becomes "x = 1" with trailing blanks cut, and the line never
            // continues.
            if (run % 2 == 0) {
                while (d > line && is_space(d[-1]))
                    --d;
                *d = 0;
                return false;
            }
            // An odd run escapes the percent: the last copied backslash is overwritten, so "50\%"
            // becomes "50%".
            d[-1] = '%';
            run = 0;
            continue;
        }
        run = 0;
        *d++ = *s;
    }
    *d = 0;
    // An odd trailing run marks a continuation: "abc\" becomes "abc" and gives true, while "abc\\"
    // stays as it is and gives false.
    if (run % 2 == 1) {
        d[-1] = 0;
        return true;
    }
    return false;
}

} // namespace

// ---------------------------------------------------------------------------
// opening and closing

pdc_file *pdc_fopen(pdc_core *pdc, const char *filename, const char *qualifier,
                    const unsigned char *data, size_t size, int flags) {
    // Zeroed, so fp, data and the pointers are null for whichever kind of file is not set up;
    // pdc_fclose relies on this when freeing a half-built object.
    auto *sfp = static_cast<pdc_file *>(pdc_alloc_zeroed(pdc, sizeof(pdc_file), "pdc_fopen"));
    sfp->pdc = pdc;
    sfp->wrmode = (flags & (PDC_FILE_WRITE | PDC_FILE_APPEND)) != 0;
    // The name copy is guarded so that a failure frees the bare object before the exception is
    // passed on.
    PDC_TRY(pdc) {
        sfp->filename = copy_text(pdc, filename ? filename : "", "pdc_fopen");
    }
    PDC_CATCH(pdc) {
        pdc_release(pdc, sfp);
        pdc_reraise(pdc);
        return nullptr;
    }

    // Either data or size makes a memory file; with size alone and write flags, it starts empty
    // with size bytes reserved.
    if (data || size) {
        if (sfp->wrmode) {
            PDC_TRY(pdc) {
                // A zero size still allocates one byte, so data is not null; limit stays at data
                // and the first write grows the block.
                sfp->data = static_cast<unsigned char *>(
                    pdc_alloc(pdc, static_cast<long>(size ? size : 1), "pdc_fopen"));
            }
            PDC_CATCH(pdc) {
                pdc_fclose(sfp);
                pdc_reraise(pdc);
                return nullptr;
            }
            // Copied data moves pos and end to its end, so later writes append after it.
            sfp->limit = sfp->data + size;
            sfp->pos = sfp->end = sfp->data;
            if (data) {
                std::memcpy(sfp->data, data, size);
                sfp->pos = sfp->end = sfp->data + size;
            }
        } else if (data) {
            // Read-only memory is borrowed: pdc_fclose does not release it, because wrmode is
            // zero.
            sfp->data = const_cast<unsigned char *>(data);
            sfp->pos = sfp->data;
            sfp->end = sfp->limit = sfp->data + size;
        }
        // Also reached with size but no data and no write flag, which gives an empty memory file
        // with all pointers null.
        return sfp;
    }

    sfp->fp = open_system(sfp->filename, open_mode(flags));
    // Captured right after the open, before tracing or cleanup can change errno.
    const int err = errno;
    trace_sysfile(pdc, sfp->fp, true, err);
    if (!sfp->fp) {
        // The object is freed first; the message uses the caller's filename rather than the freed
        // copy.
        pdc_fclose(sfp);
        pdc_set_fopen_errmsg_code(pdc, sfp_base(flags), qualifier, filename, err);
        return nullptr;
    }
    return sfp;
}

// Releases the stream or, for a writable memory file, the owned block; a borrowed block is left to
// its owner, and null is ignored.
void pdc_fclose(pdc_file *sfp) {
    if (!sfp)
        return;
    pdc_core *pdc = sfp->pdc;
    if (sfp->fp) {
        std::fclose(sfp->fp);
        trace_sysfile(pdc, sfp->fp, false, errno);
    } else if (sfp->wrmode && sfp->data) {
        pdc_release(pdc, sfp->data);
    }
    if (sfp->filename)
        pdc_release(pdc, sfp->filename);
    pdc_release(pdc, sfp);
}

pdc_file *pdc_fsearch_fopen(pdc_core *pdc, const char *filename, char *fullname,
                            const char *qualifier, int flags) {
    // Used as fullname when the caller passes none, so the code below can always write to
    // fullname.
    char localname[PDC_FILENAMELEN];
    if (!fullname)
        fullname = localname;
    fullname[0] = 0;
    if (!filename)
        filename = "";
    // Such a name cannot fit the PDC_FILENAMELEN candidate buffers, so it fails at once with
    // ENAMETOOLONG.
    if (std::strlen(filename) >= PDC_FILENAMELEN) {
        pdc_set_fopen_errmsg_code(pdc, PDC_E_IO_RDOPEN, qualifier, filename, ENAMETOOLONG);
        return nullptr;
    }
    std::strcpy(fullname, filename);
    // virtual files never write
    const int rflags = flags & ~(PDC_FILE_WRITE | PDC_FILE_APPEND);

    size_t size = 0;
    // A virtual file with exactly this name wins over any disk file and is opened as borrowed
    // read-only memory.
    if (const unsigned char *data = pdc_find_pvf(pdc, filename, &size))
        return pdc_fopen(pdc, filename, qualifier, data, size, rflags);

    // Empty, "." and ".." are refused with PDC_E_IO_BADNAME before any disk search.
    if (!filename[0] || !std::strcmp(filename, ".") || !std::strcmp(filename, "..")) {
        pdc_set_message(pdc, PDC_E_IO_BADNAME, filename);
        return nullptr;
    }

    pdc_read_resourcefile_if_pending(pdc);
    const bool logg1 = pdc_logg_is_enabled(pdc, 1, trc_filesearch);
    if (logg1)
        pdc_logg(pdc, "\n\tSearching for file \"%s\":\n", filename);

    const int ndirs = pdc_searchpath_count(pdc);
    // Without a search path the name is opened as given, and pdc_fopen sets any failure message.
    if (ndirs == 0) {
        pdc_file *sfp = pdc_fopen(pdc, filename, qualifier, nullptr, 0, flags);
        if (logg1)
            pdc_logg(pdc, "\tFile \"%s\" %sfound\n", filename, sfp ? "" : "not ");
        return sfp;
    }

    bool errset = false;
    // an absolute name is the whole search
    const int last = pdc_is_absolute_path(filename) ? 0 : ndirs;
    // Index 0 tries the name itself; index i takes directory ndirs - i + 1, so with 3 directories
    // i = 1, 2, 3 visit directories 3, 2, 1.
    for (int i = 0; i <= last; ++i) {
        char candidate[PDC_FILENAMELEN];
        if (i == 0) {
            std::strcpy(candidate, filename);
        } else {
            const char *dir = pdc_searchpath_dir(pdc, ndirs - i + 1);
            if (logg1)
                pdc_logg(pdc, "\tin directory \"%s\": \"%s\"\n", dir, filename);
            // Only the first error goes into the message; a joined name that does not fit is
            // skipped, so later directories are still tried.
            if (!pdc_file_concat_name(dir, filename, candidate)) {
                if (!errset)
                    pdc_set_fopen_errmsg_code(pdc, PDC_E_IO_RDOPEN, qualifier, filename,
                                              ENAMETOOLONG);
                errset = true;
                continue;
            }
        }
        // The candidate is probed with a read open and closed, then reopened through pdc_fopen
        // with the caller's flags.
        FILE *fp = open_system(candidate, "rb");
        const int err = errno;
        if (fp) {
            std::fclose(fp);
            std::strcpy(fullname, candidate);
            pdc_file *sfp = pdc_fopen(pdc, candidate, qualifier, nullptr, 0, flags);
            if (logg1)
                pdc_logg(pdc, "\tFile \"%s\" %sfound\n", candidate, sfp ? "" : "not ");
            return sfp;
        }
        // A missing file just moves the search on; any other error, such as a denied permission,
        // is recorded once, but the search continues.
        if (err != ENOENT && !errset) {
            pdc_set_fopen_errmsg_code(pdc, PDC_E_IO_RDOPEN, qualifier, candidate, err);
            errset = true;
        }
    }
    // When every attempt ended with ENOENT, the message names the original name rather than the
    // last candidate.
    if (!errset)
        pdc_set_fopen_errmsg_code(pdc, PDC_E_IO_RDOPEN, qualifier, filename, ENOENT);
    if (logg1)
        pdc_logg(pdc, "\tFile \"%s\" %sfound\n", filename, "not ");
    return nullptr;
}

// ---------------------------------------------------------------------------
// reading and positioning

int pdc_fgetc(pdc_file *sfp) {
    if (sfp->fp)
        return std::getc(sfp->fp);
    if (sfp->pos >= sfp->end)
        return -1;
    // Bytes come back as 0..255, so they never collide with the -1 end marker.
    return *sfp->pos++;
}

size_t pdc_fread(void *ptr, size_t size, size_t nmemb, pdc_file *sfp) {
    if (sfp->fp)
        return std::fread(ptr, size, nmemb, sfp->fp);
    if (size == 0 || sfp->pos >= sfp->end)
        return 0;
    // Only whole items are copied: with 10 bytes left and size 4, avail is 2, 8 bytes are copied
    // and the last 2 stay unread.
    const size_t avail = static_cast<size_t>(sfp->end - sfp->pos) / size;
    if (nmemb > avail)
        nmemb = avail;
    std::memcpy(ptr, sfp->pos, nmemb * size);
    sfp->pos += nmemb * size;
    return nmemb;
}

size_t pdc_fwrite(const void *ptr, size_t size, size_t nmemb, pdc_file *sfp) {
    if (sfp->fp)
        return std::fwrite(ptr, size, nmemb, sfp->fp);
    // A read-only memory file refuses writes and returns 0 items.
    if (!sfp->wrmode || size == 0 || nmemb == 0)
        return 0;
    const size_t n = size * nmemb;
    const size_t at = static_cast<size_t>(sfp->pos - sfp->data);
    // Grows when the write would pass limit, at least doubling: limit 16, pos 14 and 8 bytes give
    // 32; a limit of 0 gives exactly at + n.
    if (at + n > static_cast<size_t>(sfp->limit - sfp->data)) {
        const size_t used = static_cast<size_t>(sfp->end - sfp->data);
        size_t cap = 2 * static_cast<size_t>(sfp->limit - sfp->data);
        if (cap < at + n)
            cap = at + n;
        auto *nd = static_cast<unsigned char *>(
            pdc_resize(sfp->pdc, sfp->data, static_cast<long>(cap), "pdc_fwrite"));
        // pos, end and limit are rebuilt from offsets, because the resized block may have moved.
        sfp->data = nd;
        sfp->end = nd + used;
        sfp->pos = nd + at;
        sfp->limit = nd + cap;
    }
    std::memcpy(sfp->pos, ptr, n);
    sfp->pos += n;
    // Writing inside the data overwrites it; only writing past end extends it.
    if (sfp->pos > sfp->end)
        sfp->end = sfp->pos;
    return nmemb;
}

char *pdc_fgetline(char *s, int size, pdc_file *sfp) {
    if (size < 2) // no room for a byte and the zero
        return nullptr;
    // This first read decides the end of the file, so a last line end followed by nothing gives
    // null rather than an empty string.
    int c = pdc_fgetc(sfp);
    if (c == -1)
        return nullptr;
    int i = 0;
    for (;;) {
        if (c == '\n')
            break;
        // A lone "\r" also ends a line: the next byte is peeked and pushed back unless it is the
        // "\n" of "\r\n" or the end.
        if (c == '\r') {
            c = pdc_fgetc(sfp);
            if (c != '\n' && c != -1) {
                // A memory file pushes back by stepping pos back one byte, which is the byte just
                // read.
                if (sfp->fp)
                    std::ungetc(c, sfp->fp);
                else
                    --sfp->pos;
            }
            break;
        }
        s[i++] = static_cast<char>(c);
        // A full buffer ends the piece: with size 8, at most 7 bytes are stored, and the rest of
        // the line comes back on the next call.
        if (i >= size - 1)
            break;
        c = pdc_fgetc(sfp);
        if (c == -1)
            break;
    }
    s[i] = 0;
    return s;
}

long pdc_ftell(pdc_file *sfp) {
    if (sfp->fp)
        return static_cast<long>(pdc_ftell64(sfp->fp));
    return static_cast<long>(sfp->pos - sfp->data);
}

int pdc_fseek(pdc_file *sfp, long offset, int whence) {
    if (sfp->fp)
        return pdc_fseek64(sfp->fp, offset, whence);

    const long cur = static_cast<long>(sfp->pos - sfp->data);
    const long len = static_cast<long>(sfp->end - sfp->data);
    long target;
    switch (whence) {
    case SEEK_SET:
        target = offset;
        break;
    case SEEK_CUR:
        target = cur + offset;
        break;
    case SEEK_END:
        target = len + offset;
        break;
    default:
        return -1;
    }
    // A target before the start fails and leaves the position unchanged.
    if (target < 0)
        return -1;
    // Seeking past the end of a writable memory file grows it to exactly target when capacity is
    // short, and zeroes the gap between the old end and target.
    if (target > len) {
        if (!sfp->wrmode)
            return -1;
        const long cap = static_cast<long>(sfp->limit - sfp->data);
        if (target > cap) {
            auto *nd =
                static_cast<unsigned char *>(pdc_resize(sfp->pdc, sfp->data, target, "pdc_fseek"));
            sfp->data = nd;
            sfp->limit = nd + target;
        }
        std::memset(sfp->data + len, 0, static_cast<size_t>(target - len));
        sfp->end = sfp->data + target;
    }
    sfp->pos = sfp->data + target;
    return 0;
}

bool pdc_feof(pdc_file *sfp) {
    if (sfp->fp)
        return std::feof(sfp->fp) != 0;
    return sfp->pos >= sfp->end;
}

// 64 bits: a file of 4 GB or more must not pass for a small one where long has 32.
int64_t pdc_file_size(pdc_file *sfp) {
    if (!sfp->fp)
        return static_cast<int64_t>(sfp->end - sfp->data);
    const int64_t here = pdc_ftell64(sfp->fp);
    // The position is saved and restored, so measuring leaves reading where it was; a failed tell
    // or seek gives -1.
    if (here < 0 || pdc_fseek64(sfp->fp, 0, SEEK_END) != 0)
        return -1;
    const int64_t size = pdc_ftell64(sfp->fp);
    pdc_fseek64(sfp->fp, here, SEEK_SET);
    return size;
}

const char *pdc_file_name(pdc_file *sfp) {
    return sfp->filename;
}
bool pdc_file_isvirtual(pdc_file *sfp) {
    return sfp->fp == nullptr;
}

unsigned char *pdc_read_file(pdc_core *pdc, FILE *fp, long *size) {
    *size = 0;
    // The size comes from seeking to the end, so the stream must be seekable, and reading restarts
    // from the beginning wherever it stood.
    if (pdc_fseek64(fp, 0, SEEK_END) != 0)
        return nullptr;
    const int64_t end = pdc_ftell64(fp);
    // a size that a long cannot hold is no resource or encoding file
    if (end < 0 || end > LONG_MAX - 1 || pdc_fseek64(fp, 0, SEEK_SET) != 0)
        return nullptr;
    const long len = static_cast<long>(end);
    auto *buf = static_cast<unsigned char *>(pdc_alloc(pdc, len + 1, "pdc_read_file"));
    // size + 1 items: a file that grew meanwhile still fits and reads short
    const size_t got = std::fread(buf, 1, static_cast<size_t>(len) + 1, fp);
    // Any count other than len frees the buffer and returns null, leaving *size at 0.
    if (got != static_cast<size_t>(len)) {
        pdc_release(pdc, buf);
        return nullptr;
    }
    // The extra byte holds a terminating zero, so callers can treat text contents as a string.
    buf[len] = 0;
    *size = len;
    return buf;
}

const unsigned char *pdc_freadall(pdc_file *sfp, size_t *filelen, bool *ismem) {
    pdc_core *pdc = sfp->pdc;
    const bool logg = pdc_logg_is_enabled(pdc, 1, trc_filesearch);
    if (logg)
        pdc_logg(pdc, "\tAttempting to read whole file \"%s\"\n", sfp->filename);
    const unsigned char *content;
    long len;
    if (ismem)
        *ismem = sfp->fp == nullptr;
    // A memory file hands back its own block without copying; ismem tells the caller not to
    // release it.
    if (!sfp->fp) {
        content = sfp->data;
        len = static_cast<long>(sfp->end - sfp->data);
    } else {
        // On failure pdc_read_file gives null and len 0, so filelen becomes 0.
        content = pdc_read_file(pdc, sfp->fp, &len);
    }
    if (logg)
        pdc_logg(pdc, "\t%d bytes read from %s file, contents=%p\n", static_cast<int>(len),
                 sfp->fp ? "disk" : "memory", static_cast<const void *>(content));
    *filelen = static_cast<size_t>(len);
    return content;
}

int pdc_read_textfile(pdc_core *pdc, pdc_file *sfp, bool apply_escapes, char ***linelist) {
    *linelist = nullptr;
    // A size of 0, or -1 when it cannot be measured, returns 0 without a list.
    const long filelen = pdc_file_size(sfp);
    if (filelen <= 0)
        return 0;

    char *content = nullptr;
    char **lines = nullptr;
    int nlines = 0;
    const bool logg = pdc_logg_is_enabled(pdc, 2, trc_filesearch);
    PDC_TRY(pdc) {
        // Every stored line takes no more bytes than it consumed, counting its
        // line end as the zero, except a last line without its end and the
        // pieces of lines longer than the line buffer: one byte each more.
        const long capacity_bytes = filelen + filelen / (LINEBUF_SIZE - 1) + 2;
        content = static_cast<char *>(pdc_alloc_zeroed(pdc, capacity_bytes, "pdc_read_textfile"));
        char *d = content;
        char *linestart = nullptr;
        int capacity = 0;
        char buf[LINEBUF_SIZE];

        // Ends the line being built: writes its zero, applies escapes in place, and appends its
        // start to the list, adding 256 slots when the list is full.
        auto finish_line = [&]() {
            *d++ = 0;
            if (apply_escapes)
                subst_escapes(pdc, linestart);
            if (nlines == capacity) {
                capacity += LINELIST_STEP;
                lines = static_cast<char **>(pdc_resize(
                    pdc, lines, capacity * static_cast<long>(sizeof(char *)), "pdc_read_textfile"));
            }
            // The first stored start is content itself, which is why the list's first entry frees
            // all the text.
            lines[nlines++] = linestart;
            if (logg)
                pdc_logg(pdc, "\t\tLine %d; \"%s\"\n", nlines, linestart);
            linestart = nullptr;
        };

        // Each piece is trimmed at both ends; a blank line or one starting with '%' ends any
        // pending continued line and is otherwise dropped.
        while (pdc_fgetline(buf, sizeof buf, sfp)) {
            char *s = buf;
            while (is_space(*s))
                ++s;
            size_t len = std::strlen(s);
            while (len > 0 && is_space(s[len - 1]))
                s[--len] = 0;
            if (!*s || *s == '%') {
                if (linestart)
                    finish_line();
                continue;
            }
            // The pieces of a continued line are written back to back with no separator between
            // them.
            const bool more = clean_line(s);
            len = std::strlen(s);
            // a file that grew since its size was taken is read up to that size
            const long remaining = static_cast<long>(content + capacity_bytes - d);
            // Less than 2 bytes leaves no room for a byte and its zero, so reading stops.
            if (remaining < 2)
                break;
            if (!linestart)
                linestart = d;
            // Cut to keep one byte for the line's terminating zero.
            if (len > static_cast<size_t>(remaining - 1))
                len = static_cast<size_t>(remaining - 1);
            std::memcpy(d, s, len);
            d += len;
            if (!more)
                finish_line();
        }
        // A file that ends inside a continued line still stores that line.
        if (linestart)
            finish_line();
    }
    PDC_CATCH(pdc) {
        if (lines)
            pdc_release(pdc, lines);
        if (content)
            pdc_release(pdc, content);
        pdc_reraise(pdc);
        return 0;
    }
    // A file of only comments and blanks frees both buffers and gives 0.
    if (nlines == 0) {
        if (lines)
            pdc_release(pdc, lines);
        pdc_release(pdc, content);
        return 0;
    }
    *linelist = lines;
    return nlines;
}

// ---------------------------------------------------------------------------
// names

bool pdc_file_concat_name(const char *dirname, const char *basename, char *fullname) {
    int n;
    if (!dirname || !dirname[0])
        n = std::snprintf(fullname, PDC_FILENAMELEN, "%s", basename);
    else
        n = std::snprintf(fullname, PDC_FILENAMELEN, "%s%c%s", dirname, PDC_PATH_SEPARATOR,
                          basename);
    // snprintf returns the length it needed without the zero, so n >= PDC_FILENAMELEN means the
    // name was cut; the buffer is then emptied.
    if (n < 0 || n >= PDC_FILENAMELEN) {
        fullname[0] = 0;
        return false;
    }
    return true;
}

char *pdc_file_fullname_mem(pdc_core *pdc, const char *dirname, const char *basename) {
    const bool hasdir = dirname && dirname[0];
    // Counts the directory, one separator and the basename; snprintf is bounded by the same size
    // plus 32.
    const size_t len = (hasdir ? std::strlen(dirname) + 1 : 0) + std::strlen(basename);
    char *name =
        static_cast<char *>(pdc_alloc(pdc, static_cast<long>(len + 32), "pdc_file_fullname_mem"));
    if (hasdir)
        std::snprintf(name, len + 32, "%s%c%s", dirname, PDC_PATH_SEPARATOR, basename);
    else
        std::snprintf(name, len + 32, "%s", basename);
    return name;
}

// Host file names are UTF-8 bytes on POSIX: nothing to convert.
char *pdc_get_filename(pdc_core *pdc, const char *filename) {
    return copy_text(pdc, filename ? filename : "", "pdc_get_filename");
}

// ---------------------------------------------------------------------------
// virtual files

static pdc_virtfile *find_pvf(pdc_core *pdc, const char *filename, pdc_virtfile **prev) {
    // Linear search by exact byte comparison; prev receives the node before the match, or null for
    // the head, for unlinking.
    pdc_virtfile *before = nullptr;
    for (pdc_virtfile *v = pdc->filesystem; v; before = v, v = v->next) {
        if (!std::strcmp(v->name, filename)) {
            if (prev)
                *prev = before;
            return v;
        }
    }
    return nullptr;
}

// The only option is the boolean "copy"; when set, the virtual file keeps its own copy of the
// data.
constexpr pdc_optdef pvf_options[] = {
    {"copy", pdc_booleanlist, PDC_OPT_NONE, 1, 1, 0.0, 0.0, nullptr},
    PDC_OPT_TERMINATE,
};
static_assert(pdc_optdef_table_ok(pvf_options));

static bool pvf_copy_option(pdc_core *pdc, const char *optlist) {
    pdc_optresult *res = pdc_parse_optionlist(pdc, optlist, pvf_options, nullptr, true);
    // Starts at 0, the value used when the lookup leaves it unchanged.
    int copy = 0;
    pdc_lookup_option("copy", res, &copy, nullptr);
    pdc_discard_optionlist(pdc, res);
    return copy != 0;
}

void pdc__create_pvf(pdc_core *pdc, const char *filename, const void *data, size_t size,
                     const char *optlist) {
    // Null data and zero size are rejected; a null name becomes the empty name.
    if (!data)
        pdc_raise(pdc, PDC_E_PAR_EMPTY, "data");
    if (size == 0)
        pdc_raise(pdc, PDC_E_PAR_EMPTY, "size");
    if (!filename)
        filename = "";
    const bool copy = pvf_copy_option(pdc, optlist);
    // Names are unique: creating one with an existing name raises instead of replacing it.
    if (find_pvf(pdc, filename, nullptr))
        pdc_raise(pdc, PDC_E_IO_VIRTUAL_EXISTS, filename);

    pdc_virtfile *v = nullptr;
    PDC_TRY(pdc) {
        v = static_cast<pdc_virtfile *>(
            pdc_alloc_zeroed(pdc, sizeof(pdc_virtfile), "pdc__create_pvf"));
        v->name = copy_text(pdc, filename, "pdc__create_pvf");
        // Without copy, the caller's memory is used directly.
        if (copy) {
            auto *d = static_cast<unsigned char *>(
                pdc_alloc(pdc, static_cast<long>(size), "pdc__create_pvf"));
            std::memcpy(d, data, size);
            v->data = d;
            v->iscopy = 1;
        } else {
            v->data = static_cast<const unsigned char *>(data);
        }
        v->size = size;
    }
    // A partly built node is freed and the exception passed on; nothing has been linked yet.
    PDC_CATCH(pdc) {
        if (v) {
            if (v->name)
                pdc_release(pdc, v->name);
            pdc_release(pdc, v);
        }
        pdc_reraise(pdc);
        return;
    }
    // Appended at the tail of the list.
    pdc_virtfile **link = &pdc->filesystem;
    while (*link)
        link = &(*link)->next;
    *link = v;
    pdc_logg_cond(pdc, 1, trc_filesearch, "\n\tVirtual file \"%s\" created\n", filename);
}

const unsigned char *pdc_find_pvf(pdc_core *pdc, const char *filename, size_t *size) {
    if (!filename)
        return nullptr;
    pdc_virtfile *v = find_pvf(pdc, filename, nullptr);
    if (!v)
        return nullptr;
    pdc_logg_cond(pdc, 1, trc_filesearch, "\n\tVirtual file \"%s\" found\n", filename);
    if (size)
        *size = v->size;
    return v->data;
}

void pdc_lock_pvf(pdc_core *pdc, const char *filename) {
    // Null and unknown names are ignored.
    if (pdc_virtfile *v = filename ? find_pvf(pdc, filename, nullptr) : nullptr) {
        ++v->lockcount;
        pdc_logg_cond(pdc, 1, trc_filesearch, "\tVirtual file \"%s\" locked\n", filename);
    }
}

void pdc_unlock_pvf(pdc_core *pdc, const char *filename) {
    pdc_virtfile *v = filename ? find_pvf(pdc, filename, nullptr) : nullptr;
    // Extra unlocks do nothing, so the count never goes below zero.
    if (v && v->lockcount > 0) {
        --v->lockcount;
        pdc_logg_cond(pdc, 1, trc_filesearch, "\tVirtual file \"%s\" unlocked\n", filename);
    }
}

static void free_pvf(pdc_core *pdc, pdc_virtfile *v) {
    if (v->iscopy)
        pdc_release(pdc, const_cast<unsigned char *>(v->data));
    pdc_release(pdc, v->name);
    pdc_release(pdc, v);
}

int pdc_delete_pvf(pdc_core *pdc, const char *filename) {
    pdc_virtfile *prev = nullptr;
    pdc_virtfile *v = filename ? find_pvf(pdc, filename, &prev) : nullptr;
    // An absent name counts as success.
    if (!v)
        return 1;
    if (v->lockcount > 0)
        return -1;
    if (prev)
        prev->next = v->next;
    else
        pdc->filesystem = v->next;
    pdc_logg_cond(pdc, 1, trc_filesearch, "\tVirtual file \"%s\" deleted\n", filename);
    free_pvf(pdc, v);
    return 1;
}

void pdc_delete_filesystem(pdc_core *pdc) {
    pdc_virtfile *v = pdc->filesystem;
    // The head is cleared first, then every node is freed whatever its lock count.
    pdc->filesystem = nullptr;
    while (v) {
        pdc_virtfile *next = v->next;
        free_pvf(pdc, v);
        v = next;
    }
}

// ---------------------------------------------------------------------------
// temporary names

char *pdc_temp_filename(pdc_core *pdc, char *outbuf, const char *inbuf, size_t inlen,
                        const char *dirname) {
    // several names within one second must differ too
    static std::atomic<unsigned long> serial{0};

    // Order: argument, TMPDIR, TMP, then "/tmp"; an empty value counts as unset.
    if (!dirname || !dirname[0]) {
        dirname = pdc_get_env("TMPDIR");
        if (!dirname || !dirname[0])
            dirname = pdc_get_env("TMP");
        if (!dirname || !dirname[0])
            dirname = "/tmp";
    }
    // The digest mixes pid, time, a counter shared by the process, optional caller bytes and the
    // directory, so two calls in the same second still differ through the counter.
    md5_ctx ctx;
    md5_init(&ctx);
    const long pid = pdc_get_pid();
    const std::time_t now = pdc_time_now();
    const unsigned long n = serial.fetch_add(1);
    md5_update(&ctx, sizeof pid, reinterpret_cast<const uint8_t *>(&pid));
    md5_update(&ctx, sizeof now, reinterpret_cast<const uint8_t *>(&now));
    md5_update(&ctx, sizeof n, reinterpret_cast<const uint8_t *>(&n));
    if (inbuf && inlen)
        md5_update(&ctx, inlen, reinterpret_cast<const uint8_t *>(inbuf));
    md5_update(&ctx, std::strlen(dirname), reinterpret_cast<const uint8_t *>(dirname));
    uint8_t digest[MD5_DIGEST_SIZE];
    md5_digest(&ctx, sizeof digest, digest);

    char name[32];
    // Each of the first 13 digest bytes picks a letter by value mod 26: byte 200 gives 'A' + 18,
    // which is 'S'.
    for (int i = 0; i < 13; ++i)
        name[i] = static_cast<char>('A' + digest[i] % 26);
    std::strcpy(name + 13, ".TMP");

    // With outbuf, a name that does not fit gives null; without it the name is new memory the
    // caller releases.
    if (outbuf)
        return pdc_file_concat_name(dirname, name, outbuf) ? outbuf : nullptr;
    return pdc_file_fullname_mem(pdc, dirname, name);
}
