#include "rp_banner.h"
#include "rp_log.h"
#include "rp_settings.h"

#include <cstdio>
#include <string>

// The exit status is 0 whatever happens: batch jobs read the console and the log.
int main(int argc, char **argv) {
    print_banner(stdout);
    if (argc < 3) {
        print_usage(stdout);
        return 0;
    }

    static converter_settings settings;
    static rp_log log;
    std::string message;
    if (read_settings(argc, argv, settings, log, message) != settings_status::ok) {
        std::fputs(message.c_str(), stdout);
        return 0;
    }
    close_log(log);
    return 0;
}
