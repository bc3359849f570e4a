// Scratch space for tests: unique names under the system's temporary folder
// (TMPDIR on POSIX, the user's temporary folder on Windows).
#ifndef TEST_TEMP_H
#define TEST_TEMP_H

#include <string>

// A new empty folder whose name begins with stem; its path, "" on failure.
std::string make_temp_folder(const char *stem);
// A new empty file whose name begins with stem; its path, "" on failure.
std::string make_temp_file(const char *stem);

// A folder from make_temp_folder, removed with its contents when the object
// ends: a static one serves a whole test program and goes at its exit.
struct temp_folder {
    const std::string path;
    explicit temp_folder(const char *stem) : path(make_temp_folder(stem)) {}
    ~temp_folder();
    temp_folder(const temp_folder &) = delete;
    temp_folder &operator=(const temp_folder &) = delete;
};

#endif
