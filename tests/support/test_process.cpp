/*
 * Runs other programs through the shell and collects their output; on Windows run_command runs
 * nothing and reports status -1. have_program asks the shell whether a name resolves, shell_quote
 * wraps a string as one shell word, and run_in_child forks a child whose standard output returns
 * through a pipe.
 */
#include "test_process.h"

#include <cstdio>
#include <cstdlib>
#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

std::string run_command(const std::string &command, int *status, bool with_stderr) {
    std::string output;
    int rc = -1;
#ifdef _WIN32
    (void)command;
    (void)with_stderr;
#else
    // Without with_stderr, standard error is discarded instead of mixed into the output.
    if (FILE *p = popen((command + (with_stderr ? " 2>&1" : " 2>/dev/null")).c_str(), "r")) {
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
            output.append(buf, n);
        const int st = pclose(p);
        // A child ended by a signal, or a failed pclose, gives -1 rather than an exit code.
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
        // Closes the quote, adds an escaped quote and reopens: it's becomes 'it'\''s'.
        if (c == '\'')
            q += "'\\''";
        else
            q += c;
    }
    return q + "'";
}

#ifndef _WIN32
int run_in_child(const std::function<int()> &body, std::string *output, int *wait_status) {
    int fds[2] = {-1, -1};
    if (output && pipe(fds) != 0)
        return -1;
    std::fflush(nullptr); // nothing buffered before the fork is written twice
    const pid_t pid = fork();
    if (pid == 0) {
        if (output) {
            close(fds[0]);
            dup2(fds[1], STDOUT_FILENO);
            close(fds[1]);
        }
        const int rc = body();
        std::fflush(nullptr);
        std::_Exit(rc); // no destructors or leak checks of the parent's objects
    }
    if (output) {
        // The parent closes its write end so that read sees end of file once the child exits.
        close(fds[1]);
        char buf[4096];
        ssize_t n;
        // After a failed fork, pid is negative and nothing is read.
        while (pid > 0 && (n = read(fds[0], buf, sizeof buf)) > 0)
            output->append(buf, static_cast<size_t>(n));
        close(fds[0]);
    }
    int status = -1;
    if (pid < 0 || waitpid(pid, &status, 0) != pid)
        return -1;
    if (wait_status)
        *wait_status = status;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
#endif
