/*
 * Implements the complete-or-absent output file on Windows. pdc_outfile_open splits the path into
 * its folder part and final name and looks at what is there. pdc_outfile_create makes a hidden
 * temporary file under a random name in that folder by exclusive creation, and pdc_outfile_write
 * fills it. pdc_outfile_commit makes the file visible, flushes and closes it, then moves it onto
 * the final name, and pdc_outfile_discard deletes whatever temporary file is left. The wide path
 * of the current temporary file is kept in one process-wide string under a lock, so that the
 * console control handler installed by pdc_outfile_guard_signals can delete it.
 */
#ifdef _WIN32

#include "pc_outfile.h"

#include "pc_platform.h"
#include "pc_platform_win.h"

#include <cerrno>
#include <cstring>
#include <string>

#include <windows.h>

namespace {

// Exclusive creation is tried with this many random names before giving up with EEXIST.
constexpr int name_attempts = 100;
constexpr int random_chars = 6;
// 62 characters; each random byte is taken modulo sizeof - 1 so that the terminating null is never
// picked.
constexpr char name_alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

// What the console control handler removes; it runs on a thread of its own,
// so the name is guarded by a lock.
CRITICAL_SECTION guard_lock;
// Lets set_guarded or the control handler, whichever runs first, initialise the critical section
// exactly once.
INIT_ONCE guard_once = INIT_ONCE_STATIC_INIT;
// Empty when no temporary file is guarded.
std::wstring guarded_path;

// Set only through pdc_outfile_set_random; null selects system_random.
void (*random_fill)(unsigned char *buf, size_t len) = nullptr;

BOOL CALLBACK init_guard(PINIT_ONCE, PVOID, PVOID *) {
    InitializeCriticalSection(&guard_lock);
    return TRUE;
}

// Replaces the guarded path; an empty string leaves the handler nothing to delete.
void set_guarded(const std::wstring &path) {
    InitOnceExecuteOnce(&guard_once, init_guard, nullptr, nullptr);
    EnterCriticalSection(&guard_lock);
    guarded_path = path;
    LeaveCriticalSection(&guard_lock);
}

// Runs for every console control event; it deletes the guarded file if there is one and ends the
// process, so it never returns to the system.
BOOL WINAPI remove_on_interrupt(DWORD) {
    InitOnceExecuteOnce(&guard_once, init_guard, nullptr, nullptr);
    EnterCriticalSection(&guard_lock);
    if (!guarded_path.empty())
        DeleteFileW(guarded_path.c_str());
    guarded_path.clear();
    // the lock stays taken: the process ends now, as it would without the handler
    ExitProcess(STATUS_CONTROL_C_EXIT);
}

// Falls back to a generator seeded from the performance counter and the process id only when
// pdc_random_bytes fails.
void system_random(unsigned char *buf, size_t len) {
    if (pdc_random_bytes(buf, len))
        return;
    // Unpredictable names are a courtesy; the exclusive creation keeps the file safe.
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    unsigned long long x =
        static_cast<unsigned long long>(now.QuadPart) ^ (GetCurrentProcessId() << 20);
    for (size_t i = 0; i < len; ++i) {
        // A linear congruential step; each byte comes from bits 33 and up, because the low bits of
        // such a generator repeat with short periods.
        x = x * 6364136223846793005ULL + 1442695040888963407ULL;
        buf[i] = static_cast<unsigned char>(x >> 33);
    }
}

// Builds the wide path of name inside the folder of the final name: the first folder_len bytes of
// the path, then name. E.g. "out\\doc.pdf" has folder_len 4, so ".tmpAB12" becomes
// "out\\.tmpAB12". An empty result means the conversion failed.
std::wstring folder_name(const pdc_outfile *of, const char *name) {
    std::string path(of->path, of->folder_len);
    path += name;
    return pdc_win_path(path.c_str());
}

void close_quietly(pdc_outfile *of) {
    if (of->handle)
        CloseHandle(static_cast<HANDLE>(of->handle));
    of->handle = nullptr;
}

} // namespace

bool pdc_outfile_open(pdc_outfile *of, const char *path, pdc_path_kind *kind) {
    *kind = pdc_path_absent;
    // A record reused for another path first loses any temporary file it still holds.
    pdc_outfile_discard(of);
    const char *sep = pdc_last_separator(path);
    // "C:name" names a file in the current folder of drive C:
    if (!sep && path[0] && path[1] == ':')
        sep = path + 1;
    of->path = path;
    // With no separator the folder part is empty and the whole path is the final name.
    of->final_name = sep ? sep + 1 : path;
    of->folder_len = static_cast<size_t>(of->final_name - path);
    // A path ending in a separator, such as "out\\", leaves no final name.
    if (!*of->final_name) {
        errno = EISDIR;
        return false;
    }
    if (of->folder_len > 0) {
        // The folder is checked as folder plus "."; for "C:name" that is "C:.", the current folder
        // of drive C.
        const std::wstring folder = folder_name(of, ".");
        const DWORD attrs =
            folder.empty() ? INVALID_FILE_ATTRIBUTES : GetFileAttributesW(folder.c_str());
        if (attrs == INVALID_FILE_ATTRIBUTES) {
            // An empty conversion result already had errno set by pdc_win_path.
            if (!folder.empty())
                pdc_win_set_errno(GetLastError());
            return false;
        }
        if (!(attrs & FILE_ATTRIBUTE_DIRECTORY)) {
            errno = ENOTDIR;
            return false;
        }
    }
    const std::wstring target = pdc_win_path(path);
    if (target.empty())
        return false;
    const DWORD attrs = GetFileAttributesW(target.c_str());
    if (attrs != INVALID_FILE_ATTRIBUTES) {
        const bool other = (attrs & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT |
                                     FILE_ATTRIBUTE_DEVICE)) != 0;
        *kind = other ? pdc_path_other : pdc_path_regular;
    } else {
        const DWORD err = GetLastError();
        // Any error other than not found, such as access denied, means something is there.
        if (err != ERROR_FILE_NOT_FOUND && err != ERROR_PATH_NOT_FOUND)
            *kind = pdc_path_other; // there, but not to be looked at
    }
    return true;
}

// True only for an existing name without the read-only attribute.
bool pdc_outfile_writable(const pdc_outfile *of) {
    const std::wstring target = pdc_win_path(of->path);
    const DWORD attrs =
        target.empty() ? INVALID_FILE_ATTRIBUTES : GetFileAttributesW(target.c_str());
    return attrs != INVALID_FILE_ATTRIBUTES && !(attrs & FILE_ATTRIBUTE_READONLY);
}

bool pdc_outfile_create(pdc_outfile *of, const char *prefix, const char *suffix) {
    const size_t prefix_len = std::strlen(prefix), suffix_len = std::strlen(suffix);
    // Refuses a record that was never opened, one that already holds a temporary file, and names
    // that would not fit with their null. E.g. prefix ".pdc" and suffix ".tmp" need 4 + 6 + 4 = 14
    // bytes, under 64.
    if (!of->path || of->handle || prefix_len + random_chars + suffix_len >= PDC_OUTFILE_NAMELEN) {
        errno = EINVAL;
        return false;
    }
    char name[PDC_OUTFILE_NAMELEN];
    std::memcpy(name, prefix, prefix_len);
    // The suffix is copied with its null; the six characters between prefix and suffix are filled
    // anew on each attempt.
    std::memcpy(name + prefix_len + random_chars, suffix, suffix_len + 1);

    for (int attempt = 0; attempt < name_attempts; ++attempt) {
        unsigned char bytes[random_chars];
        (random_fill ? random_fill : system_random)(bytes, sizeof bytes);
        for (int i = 0; i < random_chars; ++i)
            name[prefix_len + i] = name_alphabet[bytes[i] % (sizeof name_alphabet - 1)];
        const std::wstring temp = folder_name(of, name);
        if (temp.empty())
            return false;
        // The name is guarded before the file exists: an interruption in between
        // finds nothing to remove, one after finds the file.
        set_guarded(temp);
        // CREATE_NEW never opens what is there, link or not
        HANDLE h = CreateFileW(temp.c_str(), GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
                               FILE_ATTRIBUTE_HIDDEN, nullptr);
        if (h != INVALID_HANDLE_VALUE) {
            of->handle = h;
            // Copies the whole buffer, including the null after the suffix.
            std::memcpy(of->temp_name, name, sizeof name);
            return true;
        }
        const DWORD err = GetLastError();
        // The name that failed is unguarded, so an interruption now cannot delete a file that this
        // process did not create.
        set_guarded(std::wstring());
        // Only a name collision moves on to the next random name; any other error ends the attempt
        // at once.
        if (err != ERROR_FILE_EXISTS && err != ERROR_ALREADY_EXISTS) {
            pdc_win_set_errno(err);
            return false;
        }
    }
    errno = EEXIST;
    return false;
}

size_t pdc_outfile_write(pdc_outfile *of, const void *data, size_t size) {
    const auto *p = static_cast<const unsigned char *>(data);
    size_t done = 0;
    // A record without a handle writes nothing and returns 0.
    while (done < size && of->handle) {
        const size_t left = size - done;
        // WriteFile takes a DWORD count, so each call writes at most 0x40000000 bytes (1 GiB).
        const DWORD chunk = left > 0x40000000 ? 0x40000000 : static_cast<DWORD>(left);
        DWORD n = 0;
        // A write that reports zero bytes counts as a failure, so the loop cannot spin without
        // progress.
        if (!WriteFile(static_cast<HANDLE>(of->handle), p + done, chunk, &n, nullptr) || n == 0) {
            pdc_win_set_errno(GetLastError());
            break;
        }
        done += n;
    }
    return done;
}

pdc_commit_result pdc_outfile_commit(pdc_outfile *of, bool replace) {
    // Without an open temporary file there is nothing to commit.
    if (!of->handle || !of->temp_name[0])
        return pdc_commit_write_failed;
    // the finished file is an ordinary one, seen in listings
    FILE_BASIC_INFO info{};
    info.FileAttributes = FILE_ATTRIBUTE_NORMAL;
    const auto h = static_cast<HANDLE>(of->handle);
    // Both steps go through the open handle; the flush makes the contents durable before the name
    // changes.
    if (!SetFileInformationByHandle(h, FileBasicInfo, &info, sizeof info) || !FlushFileBuffers(h))
        return pdc_commit_write_failed;
    // The handle is dropped before CloseHandle, so that after a failed close pdc_outfile_discard
    // does not close it again but still deletes the file by name.
    of->handle = nullptr;
    if (!CloseHandle(h))
        return pdc_commit_write_failed;

    const std::wstring temp = folder_name(of, of->temp_name);
    const std::wstring target = pdc_win_path(of->path);
    // With MOVEFILE_WRITE_THROUGH the call returns only once the move is on disk; without replace,
    // an existing target makes the move fail.
    const DWORD flags = MOVEFILE_WRITE_THROUGH | (replace ? MOVEFILE_REPLACE_EXISTING : 0);
    if (target.empty() || !MoveFileExW(temp.c_str(), target.c_str(), flags)) {
        const DWORD err = GetLastError();
        pdc_win_set_errno(err);
        // Only an existing target without replace is reported as name taken; in every failure case
        // the temporary file stays for pdc_outfile_discard.
        return !replace && (err == ERROR_ALREADY_EXISTS || err == ERROR_FILE_EXISTS)
                   ? pdc_commit_name_taken
                   : pdc_commit_rename_failed;
    }
    // After the rename the guard and temp_name are cleared, so neither the handler nor
    // pdc_outfile_discard deletes anything under the old name.
    set_guarded(std::wstring());
    of->temp_name[0] = 0;
    return pdc_commit_done;
}

void pdc_outfile_discard(pdc_outfile *of) {
    close_quietly(of);
    if (of->temp_name[0]) {
        // The handle is already closed here, so the file is deleted by its name.
        DeleteFileW(folder_name(of, of->temp_name).c_str());
        of->temp_name[0] = 0;
        set_guarded(std::wstring());
    }
}

void pdc_outfile_guard_signals() {
    // The system calls the handler on a thread of its own for console control events.
    SetConsoleCtrlHandler(remove_on_interrupt, TRUE);
}

void pdc_outfile_set_random(void (*fill)(unsigned char *buf, size_t len)) {
    random_fill = fill;
}

#endif
