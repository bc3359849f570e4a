// Windows half of the platform layer, shared by its files: names between the
// host code page and the system's UTF-16, and system errors as errno values.
#ifndef PC_PLATFORM_WIN_H
#define PC_PLATFORM_WIN_H
#ifdef _WIN32

#include <string>

// A host-encoded name for the wide functions; longer names get the \\?\ form
// so that the 511-byte limits of the settings hold. Empty when the bytes are
// not text of the host code page (errno EILSEQ) or empty (ENOENT).
std::wstring pdc_win_path(const char *name);
// UTF-16 to the host code page; false when a character has no code there.
bool pdc_win_narrow(const wchar_t *in, std::string &out);
// Sets errno from a GetLastError() code.
void pdc_win_set_errno(unsigned long error);

#endif
#endif
