#include "rp_log.h"

#include <cstdarg>
#include <string>

bool open_log(rp_log &log, const char *file_name, bool overwrite) {
    log.fp = std::fopen(file_name, overwrite ? "w" : "a");
    return log.fp != nullptr;
}

void close_log(rp_log &log) {
    if (log.fp)
        std::fclose(log.fp);
    log.fp = nullptr;
}

void log_line(rp_log &log, const char *fmt, ...) {
    if (!log.fp)
        return;
    va_list ap;
    va_start(ap, fmt);
    va_list again;
    va_copy(again, ap);
    int n = std::vsnprintf(log.line, sizeof log.line, fmt, ap);
    va_end(ap);
    if (n >= static_cast<int>(sizeof log.line)) {
        // A library message can outgrow the line buffer; a log must not lose its tail.
        std::string longer(static_cast<std::size_t>(n) + 1, '\0');
        std::vsnprintf(longer.data(), longer.size(), fmt, again);
        std::fputs(longer.c_str(), log.fp);
    } else if (n > 0) {
        std::fputs(log.line, log.fp);
    }
    va_end(again);
    // One flush per text, so that the log shows how far a run got even if it dies.
    std::fflush(log.fp);
}
