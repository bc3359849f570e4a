#include "rp_log.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

std::string read_back(std::FILE *fp) {
    std::rewind(fp);
    std::string text;
    char buf[512];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, fp)) > 0;)
        text.append(buf, n);
    return text;
}

TEST(Log, TextsLongerThanTheLineBufferAreWrittenWhole) {
    rp_log log;
    log.fp = std::tmpfile();
    ASSERT_NE(log.fp, nullptr);
    const std::string message(3000, 'm');
    log_line(log, "%s\t%d\n", "short", 7);
    log_line(log, "\nError:\n%s\n", message.c_str());
    log_line(log, "%s", std::string(sizeof log.line - 1, 'x').c_str()); // exactly fills it
    EXPECT_EQ(read_back(log.fp),
              "short\t7\n\nError:\n" + message + "\n" + std::string(sizeof log.line - 1, 'x'));
    close_log(log);
    EXPECT_EQ(log.fp, nullptr);
}

TEST(Log, NothingIsWrittenWhileLoggingIsOff) {
    rp_log log;
    log_line(log, "%s", "dropped"); // must not touch any stream
    EXPECT_EQ(log.fp, nullptr);
    EXPECT_STREQ(log.line, "");
}

} // namespace
