#ifdef _WIN32

#include "pc_platform_win.h"
#include "pc_platform.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <io.h>
#include <string>

#include <windows.h>
// after windows.h, whose types it uses
#include <bcrypt.h>

// Narrow names are converted with this code page.
int pdc_host_codepage() {
    return static_cast<int>(GetACP());
}

std::wstring pdc_win_path(const char *name) {
    const int len = static_cast<int>(std::strlen(name));
    std::wstring w;
    // An empty name gives an empty string with ENOENT; callers here treat an empty result as
    // failure.
    if (len == 0) {
        errno = ENOENT;
        return w;
    }
    // With MB_ERR_INVALID_CHARS, bytes that are invalid in the code page fail with EILSEQ instead
    // of becoming replacement characters; this first call only measures.
    const int n = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, name, len, nullptr, 0);
    if (n <= 0) {
        errno = EILSEQ;
        return w;
    }
    w.resize(static_cast<size_t>(n));
    MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, name, len, w.data(), n);
    // Short paths, and paths already in the long form, are returned as they are.
    if (w.size() < MAX_PATH || w.starts_with(L"\\\\?\\"))
        return w;
    // the long form takes a full path and no '/'
    const DWORD full_len = GetFullPathNameW(w.c_str(), 0, nullptr, nullptr);
    if (full_len == 0)
        return w;
    // The first call gives the size including the null; the second returns the length without it,
    // hence the resize.
    std::wstring full(full_len, L'\0');
    const DWORD got = GetFullPathNameW(w.c_str(), full_len, full.data(), nullptr);
    full.resize(got);
    // A UNC name such as \\\\server\\share\\x becomes \\\\?\\UNC\\server\\share\\x.
    if (full.starts_with(L"\\\\"))
        return L"\\\\?\\UNC\\" + full.substr(2);
    return L"\\\\?\\" + full;
}

bool pdc_win_narrow(const wchar_t *in, std::string &out) {
    out.clear();
    const int len = static_cast<int>(std::wcslen(in));
    if (len == 0)
        return true;
    const UINT cp = GetACP();
    // UTF-8 has a code for every character and refuses the default-character flag
    BOOL lossy = FALSE;
    // For other code pages, lossy reports whether some character had no code and was replaced by
    // the default one; WC_NO_BEST_FIT_CHARS keeps look-alike substitutes from passing as exact.
    BOOL *lossy_p = cp == CP_UTF8 ? nullptr : &lossy;
    const DWORD flags = cp == CP_UTF8 ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS;
    const int n = WideCharToMultiByte(cp, flags, in, len, nullptr, 0, nullptr, lossy_p);
    // A name that would change in conversion is refused instead of being turned into a different
    // spelling.
    if (n <= 0 || lossy)
        return false;
    out.resize(static_cast<size_t>(n));
    WideCharToMultiByte(cp, flags, in, len, out.data(), n, nullptr, lossy_p);
    return !lossy;
}

void pdc_win_set_errno(unsigned long error) {
    // Codes not listed become EIO.
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
        errno = ENOENT;
        break;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT:
        errno = EACCES;
        break;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
        errno = EEXIST;
        break;
    case ERROR_TOO_MANY_OPEN_FILES:
        errno = EMFILE;
        break;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        errno = ENOSPC;
        break;
    case ERROR_FILENAME_EXCED_RANGE:
        errno = ENAMETOOLONG;
        break;
    case ERROR_DIRECTORY:
        errno = ENOTDIR;
        break;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
        errno = ENOMEM;
        break;
    case ERROR_INVALID_NAME:
        errno = EINVAL;
        break;
    default:
        errno = EIO;
        break;
    }
}

namespace {

constexpr int64_t filetime_per_second = 10000000;
constexpr int64_t filetime_unix_epoch = 116444736000000000LL; // 1970-01-01 in 100 ns units

FILETIME to_filetime(int64_t ticks) {
    FILETIME ft;
    // Splits the 64-bit tick count into the two 32-bit halves that FILETIME stores.
    ft.dwLowDateTime = static_cast<DWORD>(ticks & 0xFFFFFFFF);
    ft.dwHighDateTime = static_cast<DWORD>(static_cast<uint64_t>(ticks) >> 32);
    return ft;
}

int64_t from_filetime(const FILETIME &ft) {
    return static_cast<int64_t>((static_cast<uint64_t>(ft.dwHighDateTime) << 32) |
                                ft.dwLowDateTime);
}

// Local time of t by the system's time-zone rules for that date; false when
// the system cannot tell.
bool local_systemtime(std::time_t t, SYSTEMTIME *local) {
    // E.g. t = 0 gives 116444736000000000 ticks, midnight of 1970-01-01 UTC.
    const FILETIME utc_ft =
        to_filetime(static_cast<int64_t>(t) * filetime_per_second + filetime_unix_epoch);
    SYSTEMTIME utc;
    return FileTimeToSystemTime(&utc_ft, &utc) &&
           SystemTimeToTzSpecificLocalTime(nullptr, &utc, local);
}

// A file that is a disk file (not a console, printer, pipe or other device).
bool is_disk_file(std::FILE *fp) {
    const auto h = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(fp)));
    return h != INVALID_HANDLE_VALUE && GetFileType(h) == FILE_TYPE_DISK;
}

} // namespace

void pdc_get_localtime(pdc_tm *out, std::time_t t) {
    SYSTEMTIME lt{};
    // Falls back to the current local time when t cannot be converted.
    if (!local_systemtime(t == 0 ? pdc_time_now() : t, &lt))
        GetLocalTime(&lt);
    out->year = lt.wYear;
    out->month = lt.wMonth;
    out->mday = lt.wDay;
    out->hour = lt.wHour;
    out->minute = lt.wMinute;
    out->second = lt.wSecond;
}

long pdc_get_utc_offset(std::time_t t) {
    SYSTEMTIME local;
    if (!local_systemtime(t, &local))
        return 0;
    FILETIME local_ft;
    if (!SystemTimeToFileTime(&local, &local_ft))
        return 0;
    // Local time read back as if it were UTC, minus t, gives the offset in seconds, e.g. 7200 for
    // two hours east; it is then rounded to minutes as on POSIX.
    const int64_t secs = (from_filetime(local_ft) - filetime_unix_epoch) / filetime_per_second - t;
    return static_cast<long>(secs >= 0 ? (secs + 30) / 60 : -((-secs + 30) / 60));
}

int pdc_remove_file(const char *name) {
    const std::wstring w = pdc_win_path(name);
    if (w.empty())
        return -1;
    if (DeleteFileW(w.c_str()))
        return 0;
    pdc_win_set_errno(GetLastError());
    return -1;
}

long pdc_get_pid() {
    return static_cast<long>(GetCurrentProcessId());
}

const char *pdc_get_env(const char *name) {
    return std::getenv(name);
}

std::FILE *pdc_fopen(const char *name, const char *mode) {
    const std::wstring w = pdc_win_path(name);
    if (w.empty())
        return nullptr;
    std::wstring wmode;
    // Each mode character is widened byte for byte, which leaves ASCII mode letters such as "rb"
    // unchanged.
    for (const char *m = mode; *m; ++m)
        wmode += static_cast<wchar_t>(*m);
    return _wfopen(w.c_str(), wmode.c_str());
}

int64_t pdc_ftell64(std::FILE *fp) {
    return _ftelli64(fp);
}

int pdc_fseek64(std::FILE *fp, int64_t offset, int whence) {
    return _fseeki64(fp, offset, whence);
}

std::FILE *pdc_open_regular_for_reading(const char *name, bool binary) {
    const std::wstring w = pdc_win_path(name);
    if (w.empty())
        return nullptr;
    const DWORD attrs = GetFileAttributesW(w.c_str());
    // Folders are refused with EISDIR before any open.
    if (attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY)) {
        errno = EISDIR;
        return nullptr;
    }
    std::FILE *fp = _wfopen(w.c_str(), binary ? L"rb" : L"r");
    if (!fp)
        return nullptr;
    // CON, NUL, COM1 and pipes would be read or waited on
    if (!is_disk_file(fp)) {
        std::fclose(fp);
        errno = ENXIO;
        return nullptr;
    }
    // On success errno is left at 0, as the POSIX version does.
    errno = 0;
    return fp;
}

std::FILE *pdc_open_for_writing(const char *name, bool append) {
    // text mode: the log has CRLF line ends, as text files have here
    return pdc_fopen(name, append ? "a" : "w");
}

bool pdc_list_folder(const char *folder, void (*fn)(void *ctx, const char *name), void *ctx) {
    // Builds the pattern folder plus separator plus '*', and adds the separator only when the
    // folder does not already end in one. E.g. "out" gives "out\\*" and "" gives ".\\*".
    std::string pattern = folder[0] ? folder : ".";
    if (!pdc_is_separator(pattern.back()))
        pattern += PDC_PATH_SEPARATOR;
    pattern += '*';
    const std::wstring w = pdc_win_path(pattern.c_str());
    if (w.empty())
        return false;
    WIN32_FIND_DATAW e;
    HANDLE find =
        FindFirstFileExW(w.c_str(), FindExInfoBasic, &e, FindExSearchNameMatch, nullptr, 0);
    if (find == INVALID_HANDLE_VALUE) {
        // an empty folder still lists
        return GetLastError() == ERROR_FILE_NOT_FOUND;
    }
    // Hidden and system entries are left out along with folders and devices, besides names
    // beginning with '.'.
    constexpr DWORD not_regular = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN |
                                  FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_DEVICE;
    std::string name;
    do {
        if (e.cFileName[0] == L'.' || (e.dwFileAttributes & not_regular))
            continue;
        // a name the host code page cannot spell could not be opened either
        if (!pdc_win_narrow(e.cFileName, name))
            continue;
        fn(ctx, name.c_str());
    } while (FindNextFileW(find, &e));
    FindClose(find);
    return true;
}

bool pdc_random_bytes(void *buf, size_t len) {
    auto *p = static_cast<unsigned char *>(buf);
    while (len > 0) {
        // BCryptGenRandom takes a ULONG count, so each call asks for at most 0x10000000 bytes.
        const ULONG chunk = len > 0x10000000 ? 0x10000000 : static_cast<ULONG>(len);
        if (!BCRYPT_SUCCESS(BCryptGenRandom(nullptr, p, chunk, BCRYPT_USE_SYSTEM_PREFERRED_RNG)))
            return false;
        p += chunk;
        len -= chunk;
    }
    return true;
}

// Console control events arrive on a thread of their own; nothing to keep away.
void pdc_start_threads_without_signals(void (*start)(void *ctx), void *ctx) {
    start(ctx);
}

int64_t pdc_file_size(const char *name) {
    const std::wstring w = pdc_win_path(name);
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (w.empty() || !GetFileAttributesExW(w.c_str(), GetFileExInfoStandard, &data))
        return -1;
    // Joins the two 32-bit halves of the size.
    return static_cast<int64_t>(data.nFileSizeHigh) << 32 | data.nFileSizeLow;
}

// The system heap has no such setting worth changing.
void pdc_keep_freed_memory() {}

int pdc_available_cores() {
    DWORD_PTR process = 0, system = 0;
    // Counts the set bits of the affinity mask: process &= process - 1 clears the lowest one, so
    // 0b1011 takes three steps.
    if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0) {
        int n = 0;
        for (; process; process &= process - 1)
            ++n;
        return n;
    }
    // Without a usable mask, the active processors of all groups are counted, and at least 1 is
    // returned.
    const DWORD n = GetActiveProcessorCount(ALL_PROCESSOR_GROUPS);
    return n > 0 ? static_cast<int>(n) : 1;
}

#endif
