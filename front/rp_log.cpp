#include "rp_log.h"

#include "pc_ascii.h"
#include "pc_platform.h"

#include <cstdarg>
#include <string>

bool open_log(rp_log &log, const char *file_name, bool overwrite) {
    log.fp = pdc_open_for_writing(file_name, !overwrite);
    log.file_name = file_name;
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
    bool ok = true;
    if (n >= static_cast<int>(sizeof log.line)) {
        // A library message can outgrow the line buffer; a log must not lose its tail.
        std::string longer(static_cast<std::size_t>(n) + 1, '\0');
        std::vsnprintf(longer.data(), longer.size(), fmt, again);
        ok = std::fputs(longer.c_str(), log.fp) >= 0;
    } else if (n > 0) {
        ok = std::fputs(log.line, log.fp) >= 0;
    }
    va_end(again);
    // One flush per text, so that the log shows how far a run got even if it dies.
    if (std::fflush(log.fp) != 0 || !ok) {
        // What follows would be a log with holes in it: better none, and said so.
        std::fclose(log.fp);
        log.fp = nullptr;
        std::fprintf(log.console,
                     "\nError:\nCouldn't write the log file %s; the conversion goes on "
                     "without it.\n",
                     log.file_name.c_str());
        std::fflush(log.console);
    }
}

std::string log_escape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c >= 0x20 && c != 0x7f) {
            out += ch;
            continue;
        }
        switch (c) {
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default: {
            out += "\\x";
            out += pdc_hexdigits[c >> 4];
            out += pdc_hexdigits[c & 0xf];
        }
        }
    }
    return out;
}
