// Other programs for the tests: the host's judging tools, the converter, a
// Python snippet. A Windows process cannot start the host's programs, so
// there every command fails with status -1.
#ifndef TEST_PROCESS_H
#define TEST_PROCESS_H

#include <string>

// Runs a shell command; returns its standard output, with the standard error
// unless with_stderr is false. status: the exit code, -1 when it did not run to an
// exit.
std::string run_command(const std::string &command, int *status = nullptr,
                        bool with_stderr = true);
bool have_program(const char *name);
// Single-quoted for the shell.
std::string shell_quote(const std::string &s);

#endif
