/*
 * Tests the rp_log writer. log_line formats through a fixed line buffer but still writes longer
 * texts whole, and does nothing while no file is open. log_escape spells out control bytes in
 * names. A failed write is reported on the console once, and open_log refuses a FIFO that has no
 * reader. Most tests set log.fp to a temporary file directly and read it back with read_back,
 * which rewinds and reads to the end without closing.
 */
#include "rp_log.h"
#include "test_os.h"
#include "test_temp.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>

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
    // The 3000-character message goes through the line buffer's path yet must be written in full,
    // not cut to the buffer's size.
    log_line(log, "\nError:\n%s\n", message.c_str());
    // sizeof log.line - 1 characters plus the terminator fill the buffer exactly, the edge where a
    // formatted text just fits.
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
    // log.line is still empty, so the call returned before formatting anything.
    EXPECT_STREQ(log.line, "");
}

TEST(Log, ControlCharactersOfNamesAreEscaped) {
    struct {
        std::string text, escaped;
    } cases[] = {
        {"in/photo 1.jpg", "in/photo 1.jpg"},
        {"in/a\n\tBuild_Ok.jpg", "in/a\\n\\tBuild_Ok.jpg"},
        {"cr\r", "cr\\r"},
        {std::string("nul\0bel\a", 8) + "\x1b[2J\x7f", "nul\\x00bel\\x07\\x1B[2J\\x7F"},
        {"R\xc3\xa9sum\xc3\xa9 back\\slash", "R\xc3\xa9sum\xc3\xa9 back\\slash"},
    };
    // Newline, tab and carriage return become \n, \t and \r. Other control bytes, including NUL,
    // BEL, ESC and DEL 0x7F, become \x followed by two uppercase hex digits. Printable text, bytes
    // above 0x7F and the backslash are kept as they are.
    for (const auto &c : cases)
        EXPECT_EQ(log_escape(c.text), c.escaped);
}

TEST(Log, FailedWriteIsReportedOnceAndLoggingStops) {
    rp_log log;
    log.console = std::tmpfile();
    ASSERT_NE(log.console, nullptr);
    ASSERT_TRUE(open_log(log, "/dev/full", false)); // every write: no space left
    log_line(log, "%s\n", "first");
    // The first failed write closes the log and clears fp, so the second log_line is dropped and
    // the console gets the error only once.
    EXPECT_EQ(log.fp, nullptr);
    log_line(log, "%s\n", "second");
    EXPECT_EQ(read_back(log.console),
              "\nError:\nCouldn't write the log file /dev/full; the conversion goes on "
              "without it.\n");
    close_log(log);
    std::fclose(log.console);
}

TEST(Log, FifoWithoutReaderIsRefusedAtOnce) {
#ifdef _WIN32
    GTEST_SKIP() << "not on Windows: FIFOs are POSIX";
#else
    const std::string dir = make_temp_folder("rplog");
    ASSERT_FALSE(dir.empty());
    const std::string fifo = std::string(dir) + "/log";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    rp_log log;
    // Opening a FIFO that no process reads fails at once instead of blocking.
    EXPECT_FALSE(open_log(log, fifo.c_str(), true));
    // with a reader it is a log like any other
    const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    ASSERT_TRUE(open_log(log, fifo.c_str(), true));
    log_line(log, "%s\t%d\n", "through", 1);
    char buf[32] = {};
    // 10 bytes, "through", a tab, "1" and a newline, are readable at once, so log_line must
    // already have flushed them.
    EXPECT_EQ(read(reader, buf, sizeof buf), 10);
    EXPECT_STREQ(buf, "through\t1\n");
    close_log(log);
    close(reader);
    unlink(fifo.c_str());
    rmdir(dir.c_str());
#endif
}

} // namespace
