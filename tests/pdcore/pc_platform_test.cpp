/*
 * Tests the platform layer: absolute-path and separator rules on Windows and POSIX, folder listing
 * with names in any script, 64-bit file positions and sizes, and starting threads with process
 * signals blocked. Each file test works in its own folder from make_temp_folder and removes it at
 * the end.
 */
#include "pc_platform.h"
#include "test_os.h"
#include "test_temp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

TEST(Platform, SeparatorsAndAbsoluteNames) {
    struct {
        const char *path;
        bool absolute;
        int last_separator; // index, -1 for none
    } cases[] = {
        {"a.jpg", false, -1},         {"dir/a.jpg", false, 3},
        {"/abs/a.jpg", true, 4},      {"", false, -1},
#ifdef _WIN32
        {"dir\\sub/a.jpg", false, 7}, {"dir/sub\\a.jpg", false, 7},
        {"\\abs\\a.jpg", true, 4},    {"C:\\a.jpg", true, 2},
        {"c:a.jpg", true, -1},        {"\\\\server\\share\\a.jpg", true, 14},
        {"1:a.jpg", false, -1},
#else
        {"dir\\a.jpg", false, -1}, // a backslash is part of a POSIX name
        {"C:/a.jpg", false, 2},
#endif
    };
    // On POSIX a backslash is an ordinary character and "C:" is no drive. On Windows both
    // separators count, "c:a.jpg" is absolute while "1:a.jpg" is not, and a UNC name's last
    // separator is at 14.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(pdc_is_absolute_path(c.path), c.absolute);
        const char *sep = pdc_last_separator(c.path);
        EXPECT_EQ(sep ? static_cast<int>(sep - c.path) : -1, c.last_separator);
    }
}

// Listing callback: appends each name to the vector passed as ctx.
void collect(void *ctx, const char *name) {
    static_cast<std::vector<std::string> *>(ctx)->push_back(name);
}

TEST(Platform, ListingTakesVisibleRegularFilesWithNamesInAnyScript) {
    const std::string dir = make_temp_folder("pcplatform");
    ASSERT_FALSE(dir.empty());
    const std::vector<std::string> names = {"中文.jpg", "Müller.jpg", "plain.jpg"};
    // u8path makes the UTF-8 names reach the file system intact, Windows included.
    for (const std::string &n : names)
        std::ofstream(fs::u8path(dir + "/" + n)) << "x";
    // A dot-file and a directory named like an image must both stay out of the listing.
    std::ofstream(fs::u8path(dir + "/.hidden.jpg")) << "x";
    fs::create_directory(fs::u8path(dir + "/sub.jpg"));

    std::vector<std::string> listed;
    ASSERT_TRUE(pdc_list_folder(dir.c_str(), collect, &listed));
    std::sort(listed.begin(), listed.end());
    std::vector<std::string> expected = names;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(listed, expected);

    // every listed name opens by the name the listing gave
    for (const std::string &n : listed) {
        const std::string path = dir + PDC_PATH_SEPARATOR_STR + n;
        std::FILE *fp = pdc_open_regular_for_reading(path.c_str(), true);
        EXPECT_NE(fp, nullptr) << n;
        if (fp)
            std::fclose(fp);
    }
    // A missing folder returns false.
    EXPECT_FALSE(pdc_list_folder((dir + "/missing").c_str(), collect, &listed));
    fs::remove_all(dir);
}

TEST(Platform, PositionsBeyondFourGigabytesInFiles) {
    const std::string dir = make_temp_folder("pcplatform");
    ASSERT_FALSE(dir.empty());
    const std::string name = dir + "/far";
    std::FILE *fp = pdc_fopen(name.c_str(), "wb");
    ASSERT_NE(fp, nullptr);
    const int64_t far = 5000000000LL;
    // Seeking past 2^32 and writing one byte leaves a sparse file of far+1 bytes.
    ASSERT_EQ(pdc_fseek64(fp, far, SEEK_SET), 0);
    EXPECT_EQ(pdc_ftell64(fp), far);
    std::fputc('x', fp);
    EXPECT_EQ(pdc_ftell64(fp), far + 1);
    std::fclose(fp);
    EXPECT_EQ(static_cast<int64_t>(fs::file_size(name)), far + 1);
    EXPECT_EQ(pdc_file_size(name.c_str()), far + 1);
    // A missing or empty name has size -1.
    EXPECT_EQ(pdc_file_size((name + "-missing").c_str()), -1);
    EXPECT_EQ(pdc_file_size(""), -1);
    fs::remove_all(dir);
}

#ifndef _WIN32
// A process signal must never reach a worker, not even one that has not run yet:
// the output's guard is updated with signals blocked on the main thread only.
TEST(Platform, ThreadsStartWithSignalsBlockedFromTheirFirstInstruction) {
    struct started {
        std::thread worker;
        sigset_t seen;
    } s{};
    // The starter runs the callback, which creates a thread; that thread reads its inherited mask
    // as its first action.
    pdc_start_threads_without_signals(
        [](void *ctx) {
            auto &s = *static_cast<started *>(ctx);
            s.worker = std::thread([&s] { pthread_sigmask(SIG_BLOCK, nullptr, &s.seen); });
        },
        &s);
    s.worker.join();
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE})
        EXPECT_TRUE(sigismember(&s.seen, sig)) << sig;
    // a thread's own faults still reach their handlers
    EXPECT_FALSE(sigismember(&s.seen, SIGSEGV));
    sigset_t mine;
    pthread_sigmask(SIG_BLOCK, nullptr, &mine);
    EXPECT_FALSE(sigismember(&mine, SIGINT)) << "the caller's mask is restored";
}
#endif

} // namespace
