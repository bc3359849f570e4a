#ifdef _WIN32

#include "test_os.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <direct.h>

char *mkdtemp(char *tmpl) {
    const size_t len = std::strlen(tmpl);
    if (len < 6 || std::strcmp(tmpl + len - 6, "XXXXXX") != 0) {
        errno = EINVAL;
        return nullptr;
    }
    char name[1024];
    // The template is copied again on each attempt because _mktemp_s fills in the Xs in place; a
    // taken name is retried, any other error gives up.
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::memcpy(name, tmpl, len + 1);
        if (_mktemp_s(name, len + 1) != 0)
            return nullptr;
        if (_mkdir(name) == 0) {
            std::memcpy(tmpl, name, len + 1);
            return tmpl;
        }
        if (errno != EEXIST)
            return nullptr;
    }
    return nullptr;
}

int setenv(const char *name, const char *value, int overwrite) {
    if (!overwrite && std::getenv(name))
        return 0;
    // the C library has no empty variables: an empty value removes it, which the
    // program treats alike
    return _putenv_s(name, value) == 0 ? 0 : -1;
}

int unsetenv(const char *name) {
    // Setting an empty value removes the variable.
    return _putenv_s(name, "") == 0 ? 0 : -1;
}

#endif
