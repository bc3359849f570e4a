/*
 * Tests the output-file record pdc_outfile against a fresh temporary folder with an "out"
 * subfolder. Opening reports what sits at the name without following links. Creation makes a
 * dot-named temporary file beside the target, writes go to it, and commit either moves it into
 * place or reports the name taken. Tests follow the order open, create, write, commit, discard,
 * and TearDown discards again, resets the random source and restores the umask. Helpers read and
 * write whole files and list dot-named entries, so leftover temporaries are easy to spot.
 */
#include "pc_outfile.h"
#include "test_os.h"
#include "test_process.h"
#include "test_temp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>
#ifdef _WIN32
#include <windows.h>
#else
#include <sys/wait.h>
#endif

namespace fs = std::filesystem;

namespace {

// Reads in binary so the bytes compare exactly, with no newline translation on Windows.
std::string slurp(const fs::path &p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The unnamed stream is closed at the end of the statement, so the text is on disk before the next
// step runs.
void spit(const fs::path &p, const std::string &text) {
    std::ofstream(p, std::ios::binary) << text;
}

#ifndef _WIN32
// Masks with 07777 to keep only permission bits and drop the file type; lstat makes a link report
// its own mode, not its target's.
mode_t mode_of(const fs::path &p) {
    struct stat st {};
    EXPECT_EQ(lstat(p.c_str(), &st), 0) << p;
    return st.st_mode & 07777;
}
#endif

#ifdef _WIN32
// True only when the attributes could be read and the hidden bit is set.
bool has_hidden_attribute(const fs::path &p) {
    const DWORD attrs = GetFileAttributesW(p.c_str());
    return attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_HIDDEN);
}
#endif

// The names in a folder that begin with '.'.
std::vector<std::string> hidden(const fs::path &dir) {
    std::vector<std::string> names;
    for (const auto &e : fs::directory_iterator(dir))
        if (e.path().filename().string()[0] == '.')
            names.push_back(e.path().filename().string());
    return names;
}

// Random bytes under the test's control: every byte of a name is `seed`, and
// each name asked for takes the next seed.
unsigned char seed = 0;
// Marked maybe_unused because only the non-Windows link test installs it.
[[maybe_unused]] void seeded(unsigned char *buf, size_t len) {
    std::memset(buf, seed++, len);
}

struct OutfileTest : ::testing::Test {
    fs::path dir, out;
    std::string path_text; // the record keeps a pointer into it
    pdc_outfile of;
#ifndef _WIN32
    // Setting 022 at construction gives each test a known mask whatever the runner's was, and
    // keeps the old one for TearDown.
    mode_t saved_umask = umask(022);
#endif

    // The document sits in its own subfolder, so hidden() on that folder sees only temporaries the
    // record made.
    void SetUp() override {
        dir = make_temp_folder("pcoutfile");
        ASSERT_FALSE(dir.empty());
        fs::create_directory(dir / "out");
        out = dir / "out" / "doc.pdf";
    }
    void TearDown() override {
        // Discards before remove_all, even when the test already discarded or committed, so no
        // test leaves a temporary behind.
        pdc_outfile_discard(&of);
        // Removes any seeded source a test installed, so later tests do not draw from it.
        pdc_outfile_set_random(nullptr);
#ifndef _WIN32
        umask(saved_umask);
#endif
        fs::remove_all(dir);
    }

    // Opens the output and creates its temporary file; the kind found is returned.
    pdc_path_kind begin(const fs::path &path) {
        pdc_path_kind kind = pdc_path_other;
        // Kept in the fixture rather than a local, because the string from path.string() would die
        // while the record still points into it.
        path_text = path.string();
        EXPECT_TRUE(pdc_outfile_open(&of, path_text.c_str(), &kind));
        return kind;
    }
    bool create() {
        // The leading dot in the prefix is what lets hidden() find the temporary.
        return pdc_outfile_create(&of, ".ravelpix-", ".part");
    }
    void write(const std::string &text) {
        // ASSERT in a void helper returns only from the helper; the calling test keeps running
        // after a short write.
        ASSERT_EQ(pdc_outfile_write(&of, text.data(), text.size()), text.size());
    }
};

// Links, dangling links, folders and FIFOs all report pdc_path_other. Open must fail for a missing
// parent folder or a trailing slash, and it must never touch a link's target.
TEST_F(OutfileTest, WhatIsAtTheNameIsToldWithoutFollowingIt) {
    spit(dir / "target", "outside\n");
    fs::create_directory(dir / "out" / "folder");
    spit(dir / "out" / "file", "x");
    struct {
        const char *name;
        pdc_path_kind kind;
    } cases[] = {
        {"absent", pdc_path_absent}, {"file", pdc_path_regular},   {"folder", pdc_path_other},
#ifndef _WIN32
        {"link", pdc_path_other},    {"dangling", pdc_path_other}, {"fifo", pdc_path_other},
#endif
    };
#ifndef _WIN32
    fs::create_symlink(dir / "target", dir / "out" / "link");
    fs::create_symlink(dir / "nowhere", dir / "out" / "dangling");
    ASSERT_EQ(mkfifo((dir / "out" / "fifo").c_str(), 0600), 0);
#endif
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(begin(dir / "out" / c.name), c.kind);
        // Clears the record between cases, so each open starts from nothing.
        pdc_outfile_discard(&of);
    }

    pdc_path_kind kind;
    EXPECT_FALSE(pdc_outfile_open(&of, (dir / "missing" / "doc.pdf").string().c_str(), &kind));
    EXPECT_FALSE(pdc_outfile_open(&of, (dir / "out/").string().c_str(), &kind));
    // The dangling link's target was not created, and the linked file is unchanged.
    EXPECT_FALSE(fs::exists(dir / "nowhere"));
    EXPECT_EQ(slurp(dir / "target"), "outside\n");
}

TEST_F(OutfileTest, NewFileAppearsOnlyWhenCommittedWithTheModeOfTheUmask) {
#ifndef _WIN32
    // With umask 027 the committed file should get 0666 & ~027 = 0640, while the temporary stays
    // 0600.
    umask(027);
#endif
    ASSERT_EQ(begin(out), pdc_path_absent);
    ASSERT_TRUE(create());
    const fs::path temp = dir / "out" / of.temp_name;
    EXPECT_EQ(hidden(dir / "out"), std::vector<std::string>{of.temp_name});
    EXPECT_EQ(std::string(of.temp_name).rfind(".ravelpix-", 0), 0u);
    // Equal length to the template means the random part is exactly six characters.
    EXPECT_EQ(std::strlen(of.temp_name), std::strlen(".ravelpix-XXXXXX.part"));
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(temp)));
#ifdef _WIN32
    EXPECT_TRUE(has_hidden_attribute(temp));
#else
    EXPECT_EQ(mode_of(temp), 0600u); // nobody else reads a document before it is done
#endif
    write("%PDF-1.5\n");
    write("body\n");
    // Until commit, the target name stays absent.
    EXPECT_FALSE(fs::exists(out));

    EXPECT_EQ(pdc_outfile_commit(&of, false), pdc_commit_done);
    EXPECT_EQ(slurp(out), "%PDF-1.5\nbody\n");
#ifdef _WIN32
    EXPECT_FALSE(has_hidden_attribute(out));
#else
    EXPECT_EQ(mode_of(out), 0640u);
#endif
    EXPECT_TRUE(hidden(dir / "out").empty());
    pdc_outfile_discard(&of); // after a commit: nothing left to remove
    EXPECT_TRUE(fs::exists(out));
}

// A file that appears at the name after open must survive a commit made without replace.
TEST_F(OutfileTest, NameTakenMeanwhileIsNotReplacedWithoutReplace) {
    ASSERT_EQ(begin(out), pdc_path_absent);
    ASSERT_TRUE(create());
    write("new\n");
    spit(out, "someone else's\n");
    EXPECT_EQ(pdc_outfile_commit(&of, false), pdc_commit_name_taken);
    EXPECT_EQ(slurp(out), "someone else's\n");
    // A failed commit leaves the temporary in place, so only discard removes it.
    EXPECT_EQ(hidden(dir / "out").size(), 1u);
    pdc_outfile_discard(&of);
    EXPECT_TRUE(hidden(dir / "out").empty());
    EXPECT_EQ(slurp(out), "someone else's\n");
}

TEST_F(OutfileTest, ExistingFileIsReplacedOnlyWithReplace) {
    spit(out, "old\n");
    // Both passes use the same name; false runs first so "old\n" is still there when the true pass
    // replaces it.
    for (const bool replace : {false, true}) {
        SCOPED_TRACE(replace);
        ASSERT_EQ(begin(out), pdc_path_regular);
        ASSERT_TRUE(create());
        write("new\n");
        EXPECT_EQ(pdc_outfile_commit(&of, replace),
                  replace ? pdc_commit_done : pdc_commit_name_taken);
        pdc_outfile_discard(&of);
        EXPECT_EQ(slurp(out), replace ? "new\n" : "old\n");
        EXPECT_TRUE(hidden(dir / "out").empty());
    }
}

// The replacement must take mode 0604 from the old file. Owner is checked only as root, since
// chown to other ids needs privilege.
TEST_F(OutfileTest, ReplacementKeepsModeAndOwnerOfTheOldFile) {
#ifdef _WIN32
    GTEST_SKIP() << "not on Windows: POSIX modes and owners";
#else
    spit(out, "old\n");
    ASSERT_EQ(chmod(out.string().c_str(), 0604), 0);
    const bool root = geteuid() == 0;
    if (root) {
        ASSERT_EQ(chown(out.c_str(), 1234, 5678), 0);
    }
    ASSERT_EQ(begin(out), pdc_path_regular);
    EXPECT_TRUE(pdc_outfile_writable(&of));
    ASSERT_TRUE(create());
    write("new\n");
    EXPECT_EQ(pdc_outfile_commit(&of, true), pdc_commit_done);
    EXPECT_EQ(slurp(out), "new\n");
    EXPECT_EQ(mode_of(out), 0604u);
    if (root) {
        struct stat st {};
        ASSERT_EQ(stat(out.c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, 1234u);
        EXPECT_EQ(st.st_gid, 5678u);
    }
#endif
}

// The link is planted after open; with replace the link itself becomes a regular file, and its
// target keeps its content.
TEST_F(OutfileTest, LinkPlantedAtTheNameIsReplacedNotFollowed) {
#ifdef _WIN32
    GTEST_SKIP() << "not on Windows: symbolic links need a privilege there";
#else
    spit(dir / "target", "outside\n");
    ASSERT_EQ(begin(out), pdc_path_absent);
    ASSERT_TRUE(create());
    write("new\n");
    fs::create_symlink(dir / "target", out);
    EXPECT_EQ(pdc_outfile_commit(&of, true), pdc_commit_done);
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(out)));
    EXPECT_EQ(slurp(out), "new\n");
    EXPECT_EQ(slurp(dir / "target"), "outside\n");
#endif
}

TEST_F(OutfileTest, LinksAtCandidateNamesAreNeverWrittenThrough) {
#ifdef _WIN32
    GTEST_SKIP() << "not on Windows: symbolic links need a privilege there";
#else
    // Learn the names the first seeds give, then plant links there: to an
    // existing file outside, and dangling ones to names outside.
    pdc_outfile_set_random(seeded);
    constexpr int planted = 40;
    std::vector<std::string> names;
    for (int i = 0; i < planted; ++i) {
        // Each pass restarts the seed at i, so names[i] is the name seed i produced.
        seed = static_cast<unsigned char>(i);
        ASSERT_EQ(begin(out), pdc_path_absent);
        ASSERT_TRUE(create());
        names.push_back(of.temp_name);
        pdc_outfile_discard(&of);
    }
    spit(dir / "target", "outside\n");
    for (int i = 0; i < planted; ++i) {
        // Odd entries link to the existing outside file; even ones dangle toward madeN next to it.
        const fs::path to = i % 2 ? dir / "target" : dir / ("made" + std::to_string(i));
        fs::create_symlink(to, dir / "out" / names[static_cast<size_t>(i)]);
    }

    // Rewinding the seed makes create meet the planted names again; it must skip past every one.
    seed = 0;
    ASSERT_EQ(begin(out), pdc_path_absent);
    ASSERT_TRUE(create());
    EXPECT_EQ(std::find(names.begin(), names.end(), of.temp_name), names.end());
    write("new\n");
    EXPECT_EQ(pdc_outfile_commit(&of, false), pdc_commit_done);
    EXPECT_EQ(slurp(out), "new\n");
    EXPECT_EQ(slurp(dir / "target"), "outside\n");
    for (int i = 0; i < planted; i += 2)
        EXPECT_FALSE(fs::exists(dir / ("made" + std::to_string(i))));
    for (const std::string &name : names)
        EXPECT_TRUE(fs::is_symlink(dir / "out" / name)) << name;

    // Every name taken: the creation gives up instead of going through a link.
    seed = 0;
    // Every attempt now gets the bytes seed 1 gave, whose name holds a link to the outside file,
    // and out already exists from the commit above.
    pdc_outfile_set_random([](unsigned char *buf, size_t len) { std::memset(buf, 1, len); });
    ASSERT_EQ(begin(out), pdc_path_regular);
    EXPECT_FALSE(create());
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(slurp(dir / "target"), "outside\n");
#endif
}

#ifndef _WIN32
// A child that creates a temporary file and is then ended by sig; the status it ended with.
int interrupted_child(const fs::path &path, int sig, bool ignored_at_start) {
    int status = 0;
    run_in_child(
        [&] {
            // The disposition is set before the guard is installed, so the guard sees whether the
            // signal was already ignored.
            signal(sig, ignored_at_start ? SIG_IGN : SIG_DFL);
            pdc_outfile_guard_signals();
            pdc_outfile child;
            pdc_path_kind kind;
            if (!pdc_outfile_open(&child, path.c_str(), &kind) ||
                !pdc_outfile_create(&child, ".ravelpix-", ".part"))
                return 3;
            pdc_outfile_write(&child, "partial", 7);
            // Signals itself only after data is written, so a temporary with content exists when
            // the signal arrives.
            kill(getpid(), sig);
            return 0; // still here: the signal was ignored
        },
        nullptr, &status);
    return status;
}
#endif

TEST_F(OutfileTest, InterruptingSignalsRemoveTheTemporaryFile) {
#ifdef _WIN32
    GTEST_SKIP() << "not on Windows: POSIX signals; the console control handler is run by the "
                    "end-to-end test";
#else
    // For each signal the child must end by that same signal, with no temporary and no target left
    // behind.
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
        SCOPED_TRACE(sig);
        const int status = interrupted_child(out, sig, false);
        ASSERT_TRUE(WIFSIGNALED(status)) << status;
        EXPECT_EQ(WTERMSIG(status), sig);
        EXPECT_TRUE(hidden(dir / "out").empty());
        EXPECT_FALSE(fs::exists(out));
    }
    // A signal the caller chose to ignore stays ignored; the file stays for its owner.
    const int status = interrupted_child(out, SIGHUP, true);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(hidden(dir / "out").size(), 1u);
#endif
}

} // namespace
