// The log file of a run. Every log text goes through log_line; with logging
// off it writes nothing.
#ifndef RP_LOG_H
#define RP_LOG_H

#include "pc_platform.h"

#include <cstdio>
#include <string>
#include <string_view>

struct rp_log {
    std::FILE *fp = nullptr;     // null while logging is off
    char line[1280] = {};        // the text being written
    std::string file_name;       // for the report of a failed write
    std::FILE *console = stdout; // where that report goes
};

// Creates or empties the file (overwrite), or appends to it. False when it
// cannot be opened.
bool open_log(rp_log &log, const char *file_name, bool overwrite);
void close_log(rp_log &log);

// Writes one text. A write that fails is reported once on the console and ends
// logging for the rest of the run; the run itself goes on.
void log_line(rp_log &log, const char *fmt, ...) PDC_PRINTF_FORMAT(2, 3);

// A name or text for the log with its control characters escaped ("\n" becomes
// a backslash and n), so that it cannot break or forge a log line.
std::string log_escape(std::string_view text);

#endif
