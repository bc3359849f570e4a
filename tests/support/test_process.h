// Other programs for the tests: the host's judging tools, the converter, a
// Python snippet. A Windows process cannot start the host's programs, so
// there every command fails with status -1.
#ifndef TEST_PROCESS_H
#define TEST_PROCESS_H

#include <functional>
#include <string>

// Runs a shell command; returns its standard output, with the standard error
// unless with_stderr is false. status: the exit code, -1 when it did not run
// to an exit.
std::string run_command(const std::string &command, int *status = nullptr, bool with_stderr = true);
bool have_program(const char *name);
// Single-quoted for the shell.
std::string shell_quote(const std::string &s);

#ifndef _WIN32
// Runs body in a forked child that exits with its result: the exit code, or -1
// when the child ended otherwise. output gets what the child wrote to its
// standard output; wait_status the status as waitpid gave it.
int run_in_child(const std::function<int()> &body, std::string *output = nullptr,
                 int *wait_status = nullptr);
#endif

#endif
