/*
 * Wraps the POSIX calls the library uses for time, files, folders, the process id, the environment
 * and random bytes. The clock can be replaced through pdc_set_clock. pdc_time_now reads that
 * replacement, and so does pdc_get_localtime when t is 0. A null clock goes back to time().
 */
#include "pc_platform.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <string>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

static std::time_t (*clock_fn)() = nullptr;

std::time_t pdc_time_now() { return clock_fn ? clock_fn() : std::time(nullptr); }

void pdc_set_clock(std::time_t (*clock)()) { clock_fn = clock; }

void pdc_get_localtime(pdc_tm *out, std::time_t t) {
    if (t == 0)
        t = pdc_time_now();
    struct tm lt {};
    localtime_r(&t, &lt);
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
    // Rounds half away from zero: 3630 s gives 61 minutes, and -3630 s gives -61.
    long secs = lt.tm_gmtoff;
    // nearest minute
    return secs >= 0 ? (secs + 30) / 60 : -((-secs + 30) / 60);
}

int pdc_remove_file(const char *name) { return std::remove(name); }

bool pdc_file_exists(const char *name) {
    // Existence is tested by opening the file for reading, so a file that exists but cannot be
    // read reports false.
    FILE *fp = std::fopen(name, "rb");
    if (!fp)
        return false;
    std::fclose(fp);
    return true;
}

long pdc_get_pid() { return static_cast<long>(getpid()); }

const char *pdc_get_env(const char *name) { return std::getenv(name); }

bool pdc_list_folder(const char *folder, void (*fn)(void *ctx, const char *name), void *ctx) {
    DIR *dir = opendir(folder[0] ? folder : ".");
    if (!dir)
        return false;
    std::string path;
    while (struct dirent *e = readdir(dir)) {
        // Every dot-name is skipped, which includes the . and .. entries.
        if (e->d_name[0] == '.')
            continue;
        path.assign(folder);
        if (!path.empty() && path.back() != '/')
            path += '/';
        path += e->d_name;
        struct stat st {};
        // stat follows links. Entries that fail to stat, for example because they vanished
        // meanwhile, are skipped silently.
        if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
            continue;
        fn(ctx, e->d_name);
    }
    closedir(dir);
    return true;
}

bool pdc_little_endian() {
    const uint16_t probe = 1;
    unsigned char first;
    std::memcpy(&first, &probe, 1);
    return first == 1;
}

bool pdc_random_bytes(void *buf, size_t len) {
    auto *p = static_cast<unsigned char *>(buf);
    while (len > 0) {
        // getrandom may return fewer bytes than asked. The loop carries on from where it stopped
        // and retries on EINTR.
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
