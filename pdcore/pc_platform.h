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

#define PDC_PLATFORM_NAME "Linux"
#define PDC_PATH_SEPARATOR '/'
#define PDC_PATH_SEPARATOR_STR "/"

struct pdc_tm {
    int year;   // e.g. 2026
    int month;  // 1..12
    int mday;   // 1..31
    int hour, minute, second;
};

// Local broken-down time of t; t = 0 means "now".
void pdc_get_localtime(pdc_tm *out, std::time_t t = 0);
// Offset of local time from UTC in minutes at time t (daylight saving included).
long pdc_get_utc_offset(std::time_t t);
// Seconds since the epoch. Tests may replace the clock (see pdc_set_clock).
std::time_t pdc_time_now();
void pdc_set_clock(std::time_t (*clock)());

int pdc_remove_file(const char *name);    // 0 on success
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

// Keeps asynchronous signals (SIGINT, SIGTERM, ...) away from the calling
// thread, for worker threads: the handlers of the process then always run on
// a thread that set up what they rely on.
void pdc_block_signals_in_thread();

// Processor cores this process may run on (its affinity mask), at least 1.
int pdc_available_cores();

// True when the machine stores integers little-endian.
bool pdc_little_endian();

// Fills buf with len bytes from the system's random source; false when it
// cannot deliver them.
bool pdc_random_bytes(void *buf, size_t len);

#endif
