#include "test_process.h"

#include <cstdio>
#ifndef _WIN32
#include <sys/wait.h>
#endif

std::string run_command(const std::string &command, int *status, bool with_stderr) {
    std::string output;
    int rc = -1;
#ifdef _WIN32
    (void)command;
    (void)with_stderr;
#else
    if (FILE *p = popen((command + (with_stderr ? " 2>&1" : " 2>/dev/null")).c_str(), "r")) {
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
            output.append(buf, n);
        const int st = pclose(p);
        rc = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    }
#endif
    if (status)
        *status = rc;
    return output;
}

bool have_program(const char *name) {
    int status = 0;
    run_command(std::string("command -v ") + name, &status);
    return status == 0;
}

std::string shell_quote(const std::string &s) {
    std::string q = "'";
    for (char c : s) {
        if (c == '\'')
            q += "'\\''";
        else
            q += c;
    }
    return q + "'";
}
