// The few POSIX calls the tests use, for the Windows build (where the tests
// run under wine or on Windows itself). On POSIX this is just the system's.
#ifndef TEST_OS_H
#define TEST_OS_H

#ifdef _WIN32

#include <io.h>
#include <process.h>
#include <unistd.h>

// Makes a new folder from a template ending in "XXXXXX".
char *mkdtemp(char *tmpl);
int setenv(const char *name, const char *value, int overwrite);
int unsetenv(const char *name);

// Why a test cannot run here: it needs fork, FIFOs, signals, POSIX modes or
// the host's tools, which a Windows process does not have.
#define SKIP_ON_WINDOWS(why) GTEST_SKIP() << "not on Windows: " << why

#else

#include <sys/stat.h>
#include <unistd.h>

#define SKIP_ON_WINDOWS(why) static_cast<void>(0)

#endif

#endif
