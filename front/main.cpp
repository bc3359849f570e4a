#include "rp_banner.h"
#include "rp_document.h"
#include "rp_driver.h"
#include "rp_log.h"
#include "rp_settings.h"
#include "veldan.h"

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
    const settings_status status = read_settings(argc, argv, settings, log, message);
    hide_passwords(argc, argv);
    if (status != settings_status::ok) {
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
