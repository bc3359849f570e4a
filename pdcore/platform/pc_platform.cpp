/*
 * Provides the platform functions shared by all systems: the replaceable clock, the search for
 * path separators, the absolute-path test and the byte-order probe. Outside Windows it also
 * provides the POSIX versions of the rest. These cover opening files without blocking on FIFOs or
 * devices, local time and UTC offset through localtime_r, and folder listing. They also cover
 * getrandom, signal blocking around thread start, allocator settings under glibc and the count of
 * usable cores.
 */
#include "pc_platform.h"

#include <cstring>

// Null means the system clock; tests set it through pdc_set_clock.
static std::time_t (*clock_fn)() = nullptr;

std::time_t pdc_time_now() {
    return clock_fn ? clock_fn() : std::time(nullptr);
}

void pdc_set_clock(std::time_t (*clock)()) {
    clock_fn = clock;
}

const char *pdc_last_separator(const char *path) {
    const char *last = nullptr;
    // Scans the whole string so that the last separator wins; "a/b/c" gives the '/' before 'c'.
    for (const char *s = path; *s; ++s)
        if (pdc_is_separator(*s))
            last = s;
    return last;
}

bool pdc_is_absolute_path(const char *path) {
    if (pdc_is_separator(path[0]))
        return true;
#ifdef _WIN32
    const char d = path[0];
    // A drive letter followed by ':' counts even without a separator, as in "C:x".
    if (((d >= 'A' && d <= 'Z') || (d >= 'a' && d <= 'z')) && path[1] == ':')
        return true;
#endif
    return false;
}

bool pdc_little_endian() {
    // The first byte in memory of the value 1 is 1 only when the low byte is stored first.
    const uint16_t probe = 1;
    unsigned char first;
    std::memcpy(&first, &probe, 1);
    return first == 1;
}

#ifndef _WIN32

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <string>
#include <sys/random.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif

// File names and arguments are taken as UTF-8 here.
int pdc_host_codepage() {
    return 65001;
}

std::FILE *pdc_fopen(const char *name, const char *mode) {
    return std::fopen(name, mode);
}

int64_t pdc_ftell64(std::FILE *fp) {
    return static_cast<int64_t>(ftello(fp));
}

int pdc_fseek64(std::FILE *fp, int64_t offset, int whence) {
    return fseeko(fp, static_cast<off_t>(offset), whence);
}

void pdc_get_localtime(pdc_tm *out, std::time_t t) {
    // Zero stands for now, so the epoch itself cannot be asked for.
    if (t == 0)
        t = pdc_time_now();
    struct tm lt {};
    localtime_r(&t, &lt);
    // struct tm counts years from 1900 and months from 0.
    out->year = lt.tm_year + 1900;
    out->month = lt.tm_mon + 1;
    out->mday = lt.tm_mday;
    out->hour = lt.tm_hour;
    out->minute = lt.tm_min;
    out->second = lt.tm_sec;
}

long pdc_get_utc_offset(std::time_t t) {
    struct tm lt {};
    localtime_r(&t, &lt);
    // tm_gmtoff is in seconds east of UTC, daylight saving included.
    long secs = lt.tm_gmtoff;
    // nearest minute
    return secs >= 0 ? (secs + 30) / 60 : -((-secs + 30) / 60);
}

int pdc_remove_file(const char *name) {
    return std::remove(name);
}

namespace {

// Clears O_NONBLOCK again (reads and writes are to wait as usual) and wraps the
// descriptor; closes it on failure.
std::FILE *blocking_stream(int fd, const char *mode) {
    const int flags = fcntl(fd, F_GETFL);
    // Without this, later reads and writes on a FIFO or device would fail with EAGAIN instead of
    // waiting.
    if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) < 0) {
        // errno is saved because close may change it.
        const int err = errno;
        close(fd);
        errno = err;
        return nullptr;
    }
    std::FILE *fp = fdopen(fd, mode);
    if (!fp) {
        const int err = errno;
        close(fd);
        errno = err;
    }
    return fp;
}

} // namespace

// O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer.
std::FILE *pdc_open_regular_for_reading(const char *name, bool binary) {
    errno = 0;
    // Opened non-blocking so that a FIFO without a writer returns at once and fstat can refuse it.
    const int fd = open(name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    struct stat st {};
    int err = 0;
    if (fstat(fd, &st) != 0)
        err = errno;
    else if (S_ISDIR(st.st_mode))
        err = EISDIR;
    else if (!S_ISREG(st.st_mode))
        err = ENXIO;
    if (err) {
        close(fd);
        errno = err;
        return nullptr;
    }
    std::FILE *fp = blocking_stream(fd, binary ? "rb" : "r");
    if (fp)
        errno = 0;
    return fp;
}

std::FILE *pdc_open_for_writing(const char *name, bool append) {
    errno = 0;
    const int fd =
        open(name,
             O_WRONLY | O_CREAT | (append ? O_APPEND : O_TRUNC) | O_NONBLOCK | O_NOCTTY | O_CLOEXEC,
             0666);
    if (fd < 0)
        return nullptr;
    return blocking_stream(fd, append ? "a" : "w");
}

long pdc_get_pid() {
    return static_cast<long>(getpid());
}

const char *pdc_get_env(const char *name) {
    return std::getenv(name);
}

bool pdc_list_folder(const char *folder, void (*fn)(void *ctx, const char *name), void *ctx) {
    // An empty folder string means the current folder.
    DIR *dir = opendir(folder[0] ? folder : ".");
    if (!dir)
        return false;
    std::string path;
    while (struct dirent *e = readdir(dir)) {
        // Skips ".", ".." and every other name beginning with '.'.
        if (e->d_name[0] == '.')
            continue;
        path.assign(folder);
        if (!path.empty() && path.back() != '/')
            path += '/';
        path += e->d_name;
        struct stat st {};
        // stat follows links, so a link to a regular file is listed and a dangling link is
        // skipped.
        if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
            continue;
        fn(ctx, e->d_name);
    }
    closedir(dir);
    return true;
}

bool pdc_random_bytes(void *buf, size_t len) {
    auto *p = static_cast<unsigned char *>(buf);
    while (len > 0) {
        // Loops because getrandom may return fewer bytes than asked, and retries when a signal
        // interrupts it.
        const ssize_t n = getrandom(p, len, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        len -= static_cast<size_t>(n);
    }
    return true;
}

void pdc_start_threads_without_signals(void (*start)(void *ctx), void *ctx) {
    sigset_t set, old;
    sigfillset(&set);
    // faults of a thread itself must still reach their handlers (sanitizers)
    for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGABRT, SIGSYS})
        sigdelset(&set, sig);
    pthread_sigmask(SIG_BLOCK, &set, &old);
    // The destructor puts the caller's mask back when start returns, and also when it leaves by an
    // exception.
    struct restore {
        const sigset_t &mask;
        ~restore() { pthread_sigmask(SIG_SETMASK, &mask, nullptr); }
    } const restore_mask{old};
    start(ctx);
}

int64_t pdc_file_size(const char *name) {
    struct stat st;
    if (!name || stat(name, &st) != 0)
        return -1;
    return static_cast<int64_t>(st.st_size);
}

void pdc_keep_freed_memory() {
#ifdef __GLIBC__
    // Blocks up to the largest threshold glibc allows come from the heap, and
    // freed heap memory stays mapped until this much lies unused at its top.
    mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 256 * 1024 * 1024);
#endif
}

int pdc_available_cores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    // a container or taskset may grant fewer cores than the machine has
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        // A failed or empty affinity query falls back to hardware_concurrency, and a zero from
        // that to 1.
        const int n = CPU_COUNT(&set);
        if (n > 0)
            return n;
    }
    const unsigned hw = std::thread::hardware_concurrency();
    return hw > 0 ? static_cast<int>(hw) : 1;
}
#endif
