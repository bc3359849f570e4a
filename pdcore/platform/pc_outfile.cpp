#include "pc_outfile.h"

#ifndef _WIN32

#include "pc_platform.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A large file's data is sent to the disk while it is being written, in steps
// of this size, so that making it durable at the end waits for little more than
// the last step.
constexpr long long writeback_step = 4 << 20;

constexpr int guarded_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};
constexpr int name_attempts = 100;
constexpr int random_chars = 6;
constexpr char name_alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

// What the signal handler removes. Written only while the guarded signals are
// blocked, so that the handler never sees half of it.
volatile std::sig_atomic_t guarded = 0;
int guarded_dirfd = -1;
char guarded_name[PDC_OUTFILE_NAMELEN];

void (*random_fill)(unsigned char *buf, size_t len) = nullptr;

extern "C" void remove_and_die(int sig) {
    if (guarded)
        unlinkat(guarded_dirfd, guarded_name, 0);
    // the handler was reset on entry: the signal now ends the process as usual
    raise(sig);
}

struct signal_block {
    sigset_t old;
    signal_block() {
        sigset_t set;
        sigemptyset(&set);
        for (int sig : guarded_signals)
            sigaddset(&set, sig);
        sigprocmask(SIG_BLOCK, &set, &old);
    }
    ~signal_block() { sigprocmask(SIG_SETMASK, &old, nullptr); }
    signal_block(const signal_block &) = delete;
    signal_block &operator=(const signal_block &) = delete;
};

void system_random(unsigned char *buf, size_t len) {
    size_t got = 0;
    while (got < len) {
        const ssize_t n = getrandom(buf + got, len - got, 0);
        if (n > 0) {
            got += static_cast<size_t>(n);
        } else if (n < 0 && errno != EINTR) {
            // Unpredictable names are a courtesy; the exclusive creation is what keeps
            // the file safe, so a weaker source will do.
            timespec ts{};
            clock_gettime(CLOCK_REALTIME, &ts);
            unsigned long x = static_cast<unsigned long>(ts.tv_nsec) ^
                              (static_cast<unsigned long>(getpid()) << 20) ^ got;
            for (; got < len; ++got) {
                x = x * 6364136223846793005UL + 1442695040888963407UL;
                buf[got] = static_cast<unsigned char>(x >> 33);
            }
        }
    }
}

mode_t new_file_mode() {
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

// The mode, owner and group of the file being replaced, where this process
// may set them; a new file's mode otherwise.
bool apply_final_mode(const pdc_outfile *of, bool replace) {
    struct stat old {};
    if (replace && fstatat(of->dirfd, of->final_name, &old, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISREG(old.st_mode)) {
        // owner before mode: a change of owner clears the set-id bits
        if (old.st_uid != geteuid() || old.st_gid != getegid()) {
            if (fchown(of->fd, old.st_uid, old.st_gid) != 0 &&
                fchown(of->fd, static_cast<uid_t>(-1), old.st_gid) != 0) {
                // not permitted: the new file keeps this process's owner and group
            }
        }
        return fchmod(of->fd, old.st_mode & 07777) == 0;
    }
    return fchmod(of->fd, new_file_mode()) == 0;
}

int rename_noreplace(int dirfd, const char *from, const char *to) {
    if (renameat2(dirfd, from, dirfd, to, RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
        return -1;
    // file systems that cannot rename without replacing can still link exclusively
    if (linkat(dirfd, from, dirfd, to, 0) != 0)
        return -1;
    unlinkat(dirfd, from, 0);
    return 0;
}

void close_quietly(int &fd) {
    if (fd >= 0)
        close(fd);
    fd = -1;
}

} // namespace

bool pdc_outfile_open(pdc_outfile *of, const char *path, pdc_path_kind *kind) {
    *kind = pdc_path_absent;
    pdc_outfile_discard(of);
    const char *sep = pdc_last_separator(path);
    of->final_name = sep ? sep + 1 : path;
    if (!*of->final_name) {
        errno = EISDIR;
        return false;
    }
    std::string folder = sep ? std::string(path, static_cast<size_t>(sep - path) + 1) : ".";
    of->dirfd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // a folder that may be written but not listed: everything but its fsync still works
    if (of->dirfd < 0 && errno == EACCES)
        of->dirfd = open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (of->dirfd < 0)
        return false;
    struct stat st {};
    if (fstatat(of->dirfd, of->final_name, &st, AT_SYMLINK_NOFOLLOW) == 0)
        *kind = S_ISREG(st.st_mode) ? pdc_path_regular : pdc_path_other;
    else if (errno != ENOENT)
        *kind = pdc_path_other; // there, but not to be looked at
    return true;
}

bool pdc_outfile_writable(const pdc_outfile *of) {
    return faccessat(of->dirfd, of->final_name, W_OK, AT_EACCESS) == 0;
}

bool pdc_outfile_create(pdc_outfile *of, const char *prefix, const char *suffix) {
    const size_t prefix_len = std::strlen(prefix), suffix_len = std::strlen(suffix);
    if (of->dirfd < 0 || of->fd >= 0 ||
        prefix_len + random_chars + suffix_len >= PDC_OUTFILE_NAMELEN) {
        errno = EINVAL;
        return false;
    }
    char name[PDC_OUTFILE_NAMELEN];
    std::memcpy(name, prefix, prefix_len);
    std::memcpy(name + prefix_len + random_chars, suffix, suffix_len + 1);

    const signal_block block;
    for (int attempt = 0; attempt < name_attempts; ++attempt) {
        unsigned char bytes[random_chars];
        (random_fill ? random_fill : system_random)(bytes, sizeof bytes);
        for (int i = 0; i < random_chars; ++i)
            name[prefix_len + i] = name_alphabet[bytes[i] % (sizeof name_alphabet - 1)];
        // O_EXCL never follows a link at the name; O_NOFOLLOW says so twice.
        of->fd =
            openat(of->dirfd, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (of->fd >= 0) {
            of->written = of->written_back = 0;
            std::memcpy(of->temp_name, name, sizeof name);
            std::memcpy(guarded_name, name, sizeof name);
            guarded_dirfd = of->dirfd;
            guarded = 1;
            return true;
        }
        if (errno != EEXIST)
            return false;
    }
    return false;
}

size_t pdc_outfile_write(pdc_outfile *of, const void *data, size_t size) {
    const auto *p = static_cast<const unsigned char *>(data);
    size_t done = 0;
    while (done < size && of->fd >= 0) {
        const ssize_t n = write(of->fd, p + done, size - done);
        if (n > 0)
            done += static_cast<size_t>(n);
        else if (n == 0 || errno != EINTR)
            break;
    }
    of->written += static_cast<long long>(done);
#ifdef __linux__
    if (of->fd >= 0 && of->written - of->written_back >= writeback_step) {
        // only a start: a failure shows when the file is made durable
        sync_file_range(of->fd, of->written_back, of->written - of->written_back,
                        SYNC_FILE_RANGE_WRITE);
        of->written_back = of->written;
    }
#endif
    return done;
}

pdc_commit_result pdc_outfile_commit(pdc_outfile *of, bool replace) {
    if (of->fd < 0 || !of->temp_name[0])
        return pdc_commit_write_failed;
    if (!apply_final_mode(of, replace) || fsync(of->fd) != 0)
        return pdc_commit_write_failed;
    // some file systems report a lost write only when the file is closed
    const int fd = of->fd;
    of->fd = -1;
    if (close(fd) != 0)
        return pdc_commit_write_failed;

    {
        const signal_block block;
        const int rc = replace ? renameat(of->dirfd, of->temp_name, of->dirfd, of->final_name)
                               : rename_noreplace(of->dirfd, of->temp_name, of->final_name);
        if (rc != 0)
            return errno == EEXIST && !replace ? pdc_commit_name_taken : pdc_commit_rename_failed;
        of->temp_name[0] = 0;
        guarded = 0;
    }
    // the new name survives a power loss too
    fsync(of->dirfd);
    close_quietly(of->dirfd);
    return pdc_commit_done;
}

void pdc_outfile_discard(pdc_outfile *of) {
    close_quietly(of->fd);
    if (of->temp_name[0]) {
        const signal_block block;
        unlinkat(of->dirfd, of->temp_name, 0);
        of->temp_name[0] = 0;
        guarded = 0;
    }
    close_quietly(of->dirfd);
}

void pdc_outfile_guard_signals() {
    struct sigaction sa {};
    sa.sa_handler = remove_and_die;
    sa.sa_flags = SA_RESETHAND;
    sigemptyset(&sa.sa_mask);
    for (int sig : guarded_signals)
        sigaddset(&sa.sa_mask, sig);
    for (int sig : guarded_signals) {
        struct sigaction old {};
        if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler != SIG_IGN)
            sigaction(sig, &sa, nullptr);
    }
}

void pdc_outfile_set_random(void (*fill)(unsigned char *buf, size_t len)) {
    random_fill = fill;
}

#endif
