#include "rp_banner.h"
#include "rp_document.h"
#include "rp_driver.h"
#include "rp_log.h"
#include "rp_settings.h"
#include "veldan.h"

#include <cstdio>
#include <string>
#include <vector>

// The exit status is 0 whatever happens: batch jobs read the console and the log.
int main(int argc, char **argv) {
    // The settings are read from a copy: the process list shows argv, whose
    // passwords are blanked before anything else happens.
    const std::vector<std::string> texts(argv, argv + argc);
    hide_passwords(argc, argv);

    print_banner(stdout);
    if (argc < 3) {
        print_usage(stdout);
        return 0;
    }

    static converter_settings settings;
    static rp_log log;
    std::vector<const char *> args;
    for (const std::string &t : texts)
        args.push_back(t.c_str());
    std::string message;
    if (read_settings(argc, args.data(), settings, log, message) != settings_status::ok) {
        std::fputs(message.c_str(), stdout);
        return 0;
    }

    PDF_boot();
    static rp_driver driver;
    driver.settings = &settings;
    driver.log = &log;
    driver.console = stdout;
    driver.step = document_step();
    run_conversion(driver);

    PDF_shutdown();
    return 0;
}
