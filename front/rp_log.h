// The log file of a run. Every log text goes through log_line; with logging
// off it writes nothing.
#ifndef RP_LOG_H
#define RP_LOG_H

#include <cstdio>

struct rp_log {
    std::FILE *fp = nullptr; // null while logging is off
    char line[1280] = {};    // the text being written
};

// Creates or empties the file (overwrite), or appends to it. False when it
// cannot be opened.
bool open_log(rp_log &log, const char *file_name, bool overwrite);
void close_log(rp_log &log);

void log_line(rp_log &log, const char *fmt, ...) __attribute__((format(printf, 2, 3)));

#endif
