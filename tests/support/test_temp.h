// Scratch space for tests: unique names under the system's temporary folder
// (TMPDIR on POSIX, the user's temporary folder on Windows).
#ifndef TEST_TEMP_H
#define TEST_TEMP_H

#include <string>

// A new empty folder whose name begins with stem; its path, "" on failure.
std::string make_temp_folder(const char *stem);
// A new empty file whose name begins with stem; its path, "" on failure.
std::string make_temp_file(const char *stem);

#endif
