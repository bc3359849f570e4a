// The one place where the program meets the operating system: folder listing,
// local time and time zone, opening and removing files, process id,
// environment and the random source. Output files that appear only when
// complete: pc_outfile.h.
#ifndef PC_PLATFORM_H
#define PC_PLATFORM_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ctime>

#ifdef _WIN32
#define PDC_PLATFORM_NAME "Win32"
#define PDC_PATH_SEPARATOR '\\'
#define PDC_PATH_SEPARATOR_STR "\\"
#define PDC_PATH_SEPARATORS "\\/"
#else
#define PDC_PLATFORM_NAME "Linux"
#define PDC_PATH_SEPARATOR '/'
#define PDC_PATH_SEPARATOR_STR "/"
#define PDC_PATH_SEPARATORS "/"
#endif

// printf-style checking of our own formatters, which follow C99 everywhere
// (on Windows "printf" alone would mean the system library's dialect).
#ifdef _WIN32
#define PDC_PRINTF_FORMAT(fmt, first) __attribute__((format(gnu_printf, fmt, first)))
#else
#define PDC_PRINTF_FORMAT(fmt, first) __attribute__((format(printf, fmt, first)))
#endif

// The separator written is PDC_PATH_SEPARATOR; Windows also takes '/'.
inline bool pdc_is_separator(char c) {
#ifdef _WIN32
    return c == '\\' || c == '/';
#else
    return c == '/';
#endif
}
// The last separator in path, null when there is none.
const char *pdc_last_separator(const char *path);
// Whether path names its file without the current folder: "/x" on POSIX;
// "\\x", "/x", "C:\\x", "C:x" and UNC names on Windows.
bool pdc_is_absolute_path(const char *path);

// The code page of command-line arguments and file names: 65001 (UTF-8) on
// POSIX, the ANSI code page on Windows.
int pdc_host_codepage();

// Opens a file by its host-encoded name with a stdio mode.
std::FILE *pdc_fopen(const char *name, const char *mode);
// 64-bit file positions; long has 32 bits on Windows.
int64_t pdc_ftell64(std::FILE *fp);
int pdc_fseek64(std::FILE *fp, int64_t offset, int whence);

struct pdc_tm {
    int year;  // e.g. 2026
    int month; // 1..12
    int mday;  // 1..31
    int hour, minute, second;
};

// Local broken-down time of t; t = 0 means "now".
void pdc_get_localtime(pdc_tm *out, std::time_t t = 0);
// Offset of local time from UTC in minutes at time t (daylight saving included).
long pdc_get_utc_offset(std::time_t t);
// Seconds since the epoch. Tests may replace the clock (see pdc_set_clock).
std::time_t pdc_time_now();
void pdc_set_clock(std::time_t (*clock)());

int pdc_remove_file(const char *name); // 0 on success
long pdc_get_pid();
const char *pdc_get_env(const char *name); // null when unset

// Opens a regular file for reading ("rb" or "r"). Anything else is refused
// without being read or waited on: a folder with EISDIR, a FIFO, device or
// socket with ENXIO. Null with errno set on failure.
std::FILE *pdc_open_regular_for_reading(const char *name, bool binary);
// Opens a file for writing, emptied or appended to. A FIFO without a reader
// fails at once (ENXIO) instead of blocking. Null with errno set on failure.
std::FILE *pdc_open_for_writing(const char *name, bool append);

// Calls fn for every entry of a folder that is a regular file (links followed)
// and whose name does not begin with '.', in the order the system lists them.
// Returns false when the folder cannot be listed.
bool pdc_list_folder(const char *folder, void (*fn)(void *ctx, const char *name), void *ctx);

// Calls start with asynchronous signals (SIGINT, SIGTERM, ...) blocked on the
// calling thread, then restores its mask. Threads that start creates inherit the
// block from their first instruction, so the process's handlers always run on a
// thread that set up what they rely on, never on a worker not yet scheduled.
void pdc_start_threads_without_signals(void (*start)(void *ctx), void *ctx);

// Processor cores this process may run on (its affinity mask), at least 1.
int pdc_available_cores();

// Size of a file in bytes (links followed), -1 when it cannot be learnt.
int64_t pdc_file_size(const char *name);

// Lets the allocator keep freed blocks of up to 32 MB for reuse instead of
// giving them back to the system at once: a process that decodes one large
// image after another then stops paying a page fault for every page of every
// image, which costs as much as the decoding. Call before any thread starts;
// a no-op where the allocator has no such setting.
void pdc_keep_freed_memory();

// True when the machine stores integers little-endian.
bool pdc_little_endian();

// Fills buf with len bytes from the system's random source; false when it
// cannot deliver them.
bool pdc_random_bytes(void *buf, size_t len);

#endif
