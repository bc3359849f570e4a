#include "pc_outfile.h"
#include "pc_platform.h"
#include "rp_banner.h"
#include "rp_document.h"
#include "rp_driver.h"
#include "rp_log.h"
#include "rp_settings.h"
#include "veldan.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

// The exit status is 0 whatever happens, as batch jobs that read the console and the log
// expect; -es 1 asks for 1 after a failure and 2 for a refused command line instead.
int main(int argc, char **argv) {
    // An interrupted run removes the document it was building.
    pdc_outfile_guard_signals();
    // Every image allocates its coefficients afresh; reused memory saves the
    // page faults, which cost as much as the transcoding itself.
    pdc_keep_freed_memory();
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
    if (const settings_status status = read_settings(argc, args.data(), settings, log, message);
        status != settings_status::ok) {
        std::fputs(message.c_str(), stdout);
        if (!exit_status_requested(argc, args.data()))
            return 0;
        std::fflush(stdout);
        std::fputs(settings_error_line(status, argc, args.data(), settings).c_str(), stderr);
        // A log file that cannot be opened is a failure of the run, not of the command line.
        return status == settings_status::log_open_failed ? 1 : 2;
    }

    static rp_driver driver;
    const int threads =
        settings.threads > 0 ? settings.threads : std::min(pdc_available_cores(), RP_MAX_THREADS);
    if (threads > 1) {
        PDF_boot_threads(threads);
        driver.prepare_image = PDF_prepare_image;
    } else {
        PDF_boot();
    }
    driver.settings = &settings;
    driver.log = &log;
    driver.console = stdout;
    driver.errors = stderr;
    driver.step = document_step();
    run_conversion(driver);

    PDF_shutdown();
    return run_exit_status(driver);
}
