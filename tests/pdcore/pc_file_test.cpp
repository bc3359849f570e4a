/*
 * Exercises the core's file layer: memory-backed and disk files read through one pdc_file
 * interface, line splitting, comment-stripping text-file loading, directory search with tracing,
 * virtual files with lock counts, and the mapping of open failures to message numbers. Each test
 * gets a fresh temporary folder from the fixture, which it fills with make() before opening
 * anything. The tests check results through the core's last error number and message. Some tests
 * check that allocations are released, so each one frees what the core returns.
 */
#include "core_fixture.h"
#include "pc_file.h"
#include "pc_logg.h"
#include "pc_resource.h"
#include "test_os.h"
#include "test_process.h"
#include "test_temp.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <vector>
#ifndef _WIN32
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#endif

namespace fs = std::filesystem;

namespace {

#ifndef _WIN32
// cores made in the children of the POSIX-only tests
void quiet_handler(void *, int, const char *) {}
#endif

// Fixture that pairs a core from CoreTest with a temporary folder; every file a test creates lives
// under dir.
struct FileTest : CoreTest {
    fs::path dir;

    void SetUp() override {
        CoreTest::SetUp();
        dir = make_temp_folder("pcfile");
        ASSERT_FALSE(dir.empty());
        // no resource file of the environment may leak into these tests
        unsetenv("VELDANRESOURCEFILE");
    }
    // CoreTest::TearDown runs first so the core is gone before its folder is removed. Owner access
    // is then restored on dir, because a test may have changed its bits and remove_all needs to
    // enter and write it.
    void TearDown() override {
        CoreTest::TearDown();
        fs::permissions(dir, fs::perms::owner_all);
        fs::remove_all(dir);
    }

    // Creates any missing parent folders, so names such as "a/x.jpg" work. The file is written in
    // binary mode so embedded NULs and line ends reach the disk unchanged. Returns the full path.
    std::string make(const std::string &name, const std::string &content) {
        fs::path p = dir / name;
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << content;
        return p.string();
    }

    // Reads one byte at a time until pdc_fgetc returns -1. A NUL byte still lands in the string
    // because each int is cast back to char.
    std::string read_all(pdc_file *f) {
        std::string s;
        for (int c; (c = pdc_fgetc(f)) != -1;)
            s += static_cast<char>(c);
        return s;
    }
};

TEST_F(FileTest, ReadOnlyMemoryFileReadsSeeksAndRefusesPastTheEnd) {
    const unsigned char data[] = {'a', 'b', 'c', 'd', 'e'};
    pdc_file *f = pdc_fopen(pdc, "mem", nullptr, data, sizeof data, PDC_FILE_BINARY);
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(pdc_file_isvirtual(f));
    EXPECT_EQ(pdc_file_size(f), 5);
    unsigned short two[3] = {};
    // Five bytes hold only two whole 2-byte items, so three are asked for and 2 come back, leaving
    // the position at 4.
    EXPECT_EQ(pdc_fread(two, 2, 3, f), 2u); // the odd byte is not a whole item
    EXPECT_EQ(pdc_ftell(f), 4);
    EXPECT_EQ(pdc_fgetc(f), 'e');
    EXPECT_EQ(pdc_fgetc(f), -1);
    EXPECT_TRUE(pdc_feof(f));
    // A read-only memory file cannot be seeked past its 5 bytes. SEEK_END -2 lands on offset 3
    // ('d').
    EXPECT_EQ(pdc_fseek(f, 6, SEEK_SET), -1);
    EXPECT_EQ(pdc_fseek(f, -2, SEEK_END), 0);
    EXPECT_EQ(pdc_fgetc(f), 'd');
    // After reading 'd' the position is 4; -1 from the current position goes back to 3. Going -10
    // would be negative, so that seek is refused.
    EXPECT_EQ(pdc_fseek(f, -1, SEEK_CUR), 0);
    EXPECT_EQ(pdc_fgetc(f), 'd');
    EXPECT_EQ(pdc_fseek(f, -10, SEEK_CUR), -1);
    size_t len = 0;
    bool ismem = false;
    // For a memory file, freadall hands back the caller's own buffer rather than a copy, and sets
    // ismem to say so.
    EXPECT_EQ(pdc_freadall(f, &len, &ismem), data);
    EXPECT_TRUE(ismem);
    EXPECT_EQ(len, 5u);
    pdc_fclose(f);
}

TEST_F(FileTest, WritableMemoryFileGrowsWithZerosWhenSeekedPastItsEnd) {
    const unsigned char data[] = {1, 2, 3};
    pdc_file *f = pdc_fopen(pdc, "mem", nullptr, data, sizeof data, PDC_FILE_WRITE);
    ASSERT_NE(f, nullptr);
    // With PDC_FILE_WRITE the initial bytes are copied in and writing continues after them.
    EXPECT_EQ(pdc_ftell(f), 3); // positioned after the copied data
    // Seeking 10 past the end of 3 bytes grows the file to 13. The gap reads back as zeros, and
    // the write of "xy" then brings it to 15.
    EXPECT_EQ(pdc_fseek(f, 10, SEEK_END), 0);
    EXPECT_EQ(pdc_file_size(f), 13);
    EXPECT_EQ(pdc_fwrite("xy", 1, 2, f), 2u);
    EXPECT_EQ(pdc_file_size(f), 15);
    pdc_fseek(f, 0, SEEK_SET);
    const std::string all = read_all(f);
    EXPECT_EQ(all, std::string("\1\2\3", 3) + std::string(10, '\0') + "xy");
    pdc_fclose(f);
}

TEST_F(FileTest, GetlineSplitsAtEveryLineEndAndCutsLongLines) {
    const std::string text = "one\r\ntwo\rthree\nabcdefgh";
    // Flags 0 opens the text as a read-only memory file.
    pdc_file *f = pdc_fopen(pdc, "mem", nullptr,
                            reinterpret_cast<const unsigned char *>(text.data()), text.size(), 0);
    // With a 5-byte buffer, at most 4 characters fit before the terminator. "three" therefore
    // comes back as "thre" then "e", and the unterminated last line "abcdefgh" as "abcd" and
    // "efgh".
    char buf[5];
    std::vector<std::string> got;
    while (pdc_fgetline(buf, sizeof buf, f))
        got.push_back(buf);
    EXPECT_EQ(got, (std::vector<std::string>{"one", "two", "thre", "e", "abcd", "efgh"}));
    pdc_fclose(f);

    // the same through a system file
    const std::string name = make("lines.txt", "a\r\rb\r\n");
    // On disk, "\r\r" yields an empty line between "a" and "b", while "\r\n" counts as a single
    // line end.
    f = pdc_fopen(pdc, name.c_str(), nullptr, nullptr, 0, PDC_FILE_BINARY);
    ASSERT_NE(f, nullptr);
    got.clear();
    while (pdc_fgetline(buf, sizeof buf, f))
        got.push_back(buf);
    EXPECT_EQ(got, (std::vector<std::string>{"a", "", "b"}));
    pdc_fclose(f);
}

TEST_F(FileTest, ReadFileReturnsTheWholeSystemFileZeroTerminated) {
    const std::string name = make("whole.bin", std::string("ab\0cd", 5));
    pdc_file *f = pdc_fopen(pdc, name.c_str(), nullptr, nullptr, 0, PDC_FILE_BINARY);
    ASSERT_NE(f, nullptr);
    size_t len = 0;
    bool ismem = true;
    // For a system file, freadall returns a new buffer with a zero byte after the len data bytes,
    // reports ismem false, and leaves the caller to release it.
    const unsigned char *all = pdc_freadall(f, &len, &ismem);
    ASSERT_NE(all, nullptr);
    EXPECT_FALSE(ismem);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(all), len), std::string("ab\0cd", 5));
    EXPECT_EQ(all[len], 0);
    pdc_release(pdc, const_cast<unsigned char *>(all));
    pdc_fclose(f);
}

// One text-file case: raw file content, whether backslash escapes are decoded, and the lines
// expected back.
struct textfile_case {
    const char *content;
    bool escapes;
    std::vector<std::string> lines;
};

// The cases show the rules: blank and comment-only lines vanish, and surrounding blanks are
// trimmed. "\%" keeps a literal percent, but "\\" before % does not protect it. An odd count of
// trailing backslashes joins the next line, while an even count stays literal. A comment line
// stops a continuation. Octal "\101" and hex "\x42" decode to A and B only when escapes is true.
TEST_F(FileTest, TextFileDropsCommentsAndJoinsContinuationLines) {
    const textfile_case cases[] = {
        {"", false, {}},
        {"% only a comment\n\n   \n", false, {}},
        {"  a % comment\n", false, {"a"}},
        {"50\\% off\n", false, {"50% off"}},
        {"two\\\\% comment\n", false, {"two\\\\"}},
        {"first \\\nsecond\nthird", false, {"first second", "third"}},
        {"odd\\\\\\\nnext\n", false, {"odd\\\\next"}},
        {"cont\\\n% comment ends it\nx\n", false, {"cont", "x"}},
        {"tab\\there \\101\\x42\\\\\n", true, {"tab\there AB\\"}},
        {"no escapes \\t\n", false, {"no escapes \\t"}},
    };
    for (const textfile_case &c : cases) {
        SCOPED_TRACE(c.content);
        const std::string name = make("t.txt", c.content);
        pdc_file *f = pdc_fopen(pdc, name.c_str(), nullptr, nullptr, 0, PDC_FILE_BINARY);
        ASSERT_NE(f, nullptr);
        char **lines = nullptr;
        const int n = pdc_read_textfile(pdc, f, c.escapes, &lines);
        pdc_fclose(f);
        std::vector<std::string> got(lines, lines + n);
        EXPECT_EQ(got, c.lines);
        // Freeing lines[0] and then the array is all the cleanup done for n strings. Nothing is
        // released when no lines came back.
        if (lines) {
            pdc_release(pdc, lines[0]);
            pdc_release(pdc, lines);
        }
    }
}

// A line longer than 1023 characters is cut into pieces of 1023. The 3000 x's become 1023 + 1023 +
// 954, and the 1023 y's fit in exactly one piece.
TEST_F(FileTest, TextFileReturnsOverlongLinesInPieces) {
    const std::string name =
        make("long.txt", std::string(3000, 'x') + "\n" + std::string(1023, 'y'));
    pdc_file *f = pdc_fopen(pdc, name.c_str(), nullptr, nullptr, 0, PDC_FILE_BINARY);
    char **lines = nullptr;
    const int n = pdc_read_textfile(pdc, f, false, &lines);
    pdc_fclose(f);
    std::vector<size_t> lengths;
    for (int i = 0; i < n; ++i)
        lengths.push_back(std::strlen(lines[i]));
    EXPECT_EQ(lengths, (std::vector<size_t>{1023, 1023, 954, 1023}));
    pdc_release(pdc, lines[0]);
    pdc_release(pdc, lines);
}

TEST_F(FileTest, TextFileWithBadEscapeRaisesWithoutLeaking) {
    // An unknown escape, a hex escape with one digit, and octal 400 (256, past a byte) must each
    // raise 1574 and leave lines untouched.
    for (const char *content : {"bad \\q\n", "short \\x4\n", "big \\400\n"}) {
        SCOPED_TRACE(content);
        const std::string name = make("bad.txt", content);
        pdc_file *f = pdc_fopen(pdc, name.c_str(), nullptr, nullptr, 0, PDC_FILE_BINARY);
        char **lines = nullptr;
        EXPECT_EQ(raised([&] { pdc_read_textfile(pdc, f, true, &lines); }), 1574);
        EXPECT_EQ(lines, nullptr);
        pdc_fclose(f);
    }
}

TEST_F(FileTest, SearchTriesNameThenNewestDirectoryFirst) {
    make("a/x.jpg", "from a");
    make("b/x.jpg", "from b");
    make("a/only_a.jpg", "only a");
    // Each SearchPath entry is added in turn. The later entry, b, is searched before a.
    pdc_add_resource(pdc, "SearchPath", (dir / "a").string().c_str(), nullptr, nullptr, 0);
    pdc_add_resource(pdc, "SearchPath", (dir / "b").string().c_str(), nullptr, nullptr, 0);

    // Each case gives the name asked for, the full name the search should report, and the content
    // read through the returned file.
    struct {
        std::string name;
        std::string fullname;
        std::string content;
    } cases[] = {
        {"x.jpg", (dir / "b").string() + PDC_PATH_SEPARATOR_STR "x.jpg", "from b"},
        {"only_a.jpg", (dir / "a").string() + PDC_PATH_SEPARATOR_STR "only_a.jpg", "only a"},
        // the name itself comes before the search path
        {(dir / "a/x.jpg").string(), (dir / "a/x.jpg").string(), "from a"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        char fullname[PDC_FILENAMELEN];
        pdc_file *f = pdc_fsearch_fopen(pdc, c.name.c_str(), fullname, "", PDC_FILE_BINARY);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(std::string(fullname), c.fullname);
        EXPECT_EQ(read_all(f), c.content);
        pdc_fclose(f);
    }

    // an absolute name is not looked for in the directories
    make("a/abs/y.jpg", "nested");
    const std::string absname = "/abs/y.jpg";
    // A name starting with the separator is tried only as given. The search does not join it to
    // "a", even though a/abs/y.jpg exists, so it fails as not found.
    EXPECT_EQ(pdc_fsearch_fopen(pdc, absname.c_str(), nullptr, "", 0), nullptr);
    EXPECT_EQ(pdc_last_errnum(pdc), 1016);

    // an empty name removes every directory
    pdc_add_resource(pdc, "SearchPath", "", nullptr, nullptr, 0);
    // The prefix "image " is placed before "file" in the message, which is why it carries a
    // trailing space.
    EXPECT_EQ(pdc_fsearch_fopen(pdc, "x.jpg", nullptr, "image ", 0), nullptr);
    EXPECT_EQ(pdc_last_errnum(pdc), 1016);
    EXPECT_STREQ(pdc_last_errmsg(pdc),
                 "Couldn't open image file 'x.jpg' for reading (file not found)");
}

TEST_F(FileTest, SearchIsTracedDirectoryByDirectory) {
    make("a/z.jpg", "z");
    const std::string a = (dir / "a").string(), b = (dir / "b").string();
    pdc_add_resource(pdc, "SearchPath", a.c_str(), nullptr, nullptr, 0);
    pdc_add_resource(pdc, "SearchPath", b.c_str(), nullptr, nullptr, 0);
    const std::string log = (dir / "trace.log").string();
    // Enables only the filesearch trace class. The log is closed at 256 before it is read, so its
    // text is complete.
    ASSERT_TRUE(pdc_set_logg_options(pdc, ("filename=" + log + " classes {filesearch=1}").c_str()));
    pdc_fclose(pdc_fsearch_fopen(pdc, "z.jpg", nullptr, "", PDC_FILE_BINARY));
    pdc_delete_logg(pdc);
    std::ifstream in(log);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The trace lists directories newest first (b, then a) before reporting where the file was
    // found.
    const std::string expected = "\n\tSearching for file \"z.jpg\":\n"
                                 "\tin directory \"" +
                                 b +
                                 "\": \"z.jpg\"\n"
                                 "\tin directory \"" +
                                 a +
                                 "\": \"z.jpg\"\n"
                                 "\tFile \"" +
                                 a + PDC_PATH_SEPARATOR_STR "z.jpg\" found\n";
    EXPECT_NE(text.find(expected), std::string::npos) << text;
}

TEST_F(FileTest, SearchReportsAnErrorOtherThanNotFound) {
    // pic.jpg exists in d but is a folder. Opening it fails with 1028 rather than the not-found
    // 1016.
    make("d/pic.jpg/inner", "a directory named like the file");
    pdc_add_resource(pdc, "SearchPath", (dir / "d").string().c_str(), nullptr, nullptr, 0);
    EXPECT_EQ(pdc_fsearch_fopen(pdc, "pic.jpg", nullptr, "", 0), nullptr);
    EXPECT_EQ(pdc_last_errnum(pdc), 1028);
}

TEST_F(FileTest, BadNamesGiveTheirMessage) {
    for (const char *name : {"", ".", ".."}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(pdc_fsearch_fopen(pdc, name, nullptr, "", 0), nullptr);
        EXPECT_EQ(pdc_last_errnum(pdc), 1008);
    }
}

TEST_F(FileTest, VirtualFileLockedTwiceNeedsTwoUnlocks) {
    static const unsigned char data[] = "virtual bytes";
    // An empty option list registers the bytes without copying them. Creating the same name again
    // raises 1060.
    pdc__create_pvf(pdc, "v.jpg", data, sizeof data - 1, "");
    EXPECT_EQ(raised([&] { pdc__create_pvf(pdc, "v.jpg", data, 3, ""); }), 1060);

    pdc_file *f = pdc_fsearch_fopen(pdc, "v.jpg", nullptr, "", PDC_FILE_BINARY);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(read_all(f), "virtual bytes");
    pdc_fclose(f);

    // Locks are counted: after two locks and one unlock, deletion is refused with -1 and the file
    // stays findable.
    pdc_lock_pvf(pdc, "v.jpg");
    pdc_lock_pvf(pdc, "v.jpg");
    pdc_unlock_pvf(pdc, "v.jpg");
    EXPECT_EQ(pdc_delete_pvf(pdc, "v.jpg"), -1);
    EXPECT_NE(pdc_find_pvf(pdc, "v.jpg", nullptr), nullptr);
    pdc_unlock_pvf(pdc, "v.jpg");
    // Deletion returns 1 both when it removes the file and when the name is absent.
    EXPECT_EQ(pdc_delete_pvf(pdc, "v.jpg"), 1);
    EXPECT_EQ(pdc_find_pvf(pdc, "v.jpg", nullptr), nullptr);
    EXPECT_EQ(pdc_delete_pvf(pdc, "v.jpg"), 1); // absent
}

TEST_F(FileTest, VirtualFileCopiesOnRequestAndCoreDeletionFreesLockedOnes) {
    unsigned char data[] = {'o', 'l', 'd'};
    // "copy" duplicates the bytes, while "" and "copy false" keep pointing at the caller's array.
    // Changing data[0] afterwards is therefore seen only through "shared" and "notcopied".
    pdc__create_pvf(pdc, "copied", data, sizeof data, "copy");
    pdc__create_pvf(pdc, "shared", data, sizeof data, "");
    data[0] = 'n';
    size_t size = 0;
    EXPECT_EQ(pdc_find_pvf(pdc, "copied", &size)[0], 'o');
    EXPECT_EQ(size, 3u);
    EXPECT_EQ(pdc_find_pvf(pdc, "shared", nullptr)[0], 'n');
    // "copied" stays locked, so only core disposal can free its copy.
    pdc_lock_pvf(pdc, "copied");
    // Null data or zero size raise 1100. An unknown option raises 1400, and none of these calls
    // leaves an entry named "x".
    EXPECT_EQ(raised([&] { pdc__create_pvf(pdc, "x", nullptr, 3, ""); }), 1100);
    EXPECT_EQ(raised([&] { pdc__create_pvf(pdc, "x", data, 0, ""); }), 1100);
    EXPECT_EQ(raised([&] { pdc__create_pvf(pdc, "x", data, 3, "kopy"); }), 1400);
    EXPECT_EQ(pdc_find_pvf(pdc, "x", nullptr), nullptr);
    pdc__create_pvf(pdc, "notcopied", data, sizeof data, "copy false");
    data[0] = 'm';
    EXPECT_EQ(pdc_find_pvf(pdc, "notcopied", nullptr)[0], 'm');
    // TearDown checks that disposal freed the locked copy
}

#ifndef _WIN32
// Opens name in a child whose user is "nobody", so that permission bits hold
// even when the tests run as root. Returns the message number, or 0.
int open_as_nobody(const std::string &name, int flags) {
    // The child's message number is shifted down by 1000 before it is returned, and 341 shifts it
    // back. For example, 1020 leaves as 20 and comes back as 1020.
    const int rc = run_in_child([&] {
        if (setgid(65534) != 0 || setuid(65534) != 0)
            return 255;
        pdc_core *pdc =
            pdc_new_core(quiet_handler, nullptr, nullptr, nullptr, nullptr, "VELDAN", "4.0    ");
        pdc_file *f = pdc_fopen(pdc, name.c_str(), nullptr, nullptr, 0, flags);
        return f ? 0 : pdc_last_errnum(pdc) - 1000;
    });
    // A negative result from run_in_child, or 255 from a failed switch of group or user, gives -1.
    if (rc < 0 || rc == 255)
        return -1;
    return rc ? rc + 1000 : 0;
}
#endif

TEST_F(FileTest, EveryReachableOpenErrorGivesItsMessage) {
#ifdef _WIN32
    GTEST_SKIP() << "not on Windows: needs fork, setuid, FIFOs, sockets and descriptor limits";
#else
    const std::string file = make("plain.txt", "x");
    fs::create_directory(dir / "sub");
    // 300 characters is too long for a single path component, so both read and append opens fail
    // with 1034.
    const std::string longname = std::string(300, 'n');
    // A symbolic link that points to itself cannot be resolved. The expected result is 1009 for
    // reading and 1015 for writing.
    fs::create_symlink(dir / "loop", dir / "loop");

    // a socket file cannot be opened as a file
    const std::string sockname = (dir / "sock").string();
    const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", sockname.c_str());
    ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
    // opening a FIFO for reading would wait for a writer
    const std::string fifo = (dir / "fifo").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);

    // Each case holds a path, the open flags, and the message number expected when pdc_fopen
    // fails.
    struct {
        std::string name;
        int flags;
        int errnum;
    } cases[] = {
        {(dir / "missing.txt").string(), PDC_FILE_BINARY, 1016},
        {(dir / "nodir/f.pdf").string(), PDC_FILE_WRITE, 1018},
        {(dir / "plain.txt/f").string(), PDC_FILE_BINARY, 1016},
        {(dir / "plain.txt/f").string(), PDC_FILE_WRITE, 1042},
        {(dir / "sub").string(), PDC_FILE_BINARY, 1028},
        {(dir / "sub").string(), PDC_FILE_WRITE, 1030},
        {(dir / longname).string(), PDC_FILE_BINARY, 1034},
        {(dir / longname).string(), PDC_FILE_APPEND, 1034},
        {sockname, PDC_FILE_BINARY, 1017},
        {sockname, PDC_FILE_WRITE, 1019},
        {fifo, PDC_FILE_BINARY, 1017},
        {fifo, 0, 1017},
        {"/dev/zero", PDC_FILE_BINARY, 1017},
        {(dir / "loop").string(), PDC_FILE_BINARY, 1009},
        {(dir / "loop").string(), PDC_FILE_WRITE, 1015},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name + " " + std::to_string(c.flags));
        EXPECT_EQ(pdc_fopen(pdc, c.name.c_str(), "PDF ", nullptr, 0, c.flags), nullptr);
        EXPECT_EQ(pdc_last_errnum(pdc), c.errnum);
    }
    close(sock);
    // The last case's message ends with the system error code text.
    EXPECT_NE(std::string(pdc_last_errmsg(pdc)).find("(system error code "), std::string::npos);

    // permission bits: checked as an unprivileged user
    fs::permissions(dir, fs::perms::all);
    fs::permissions(file, fs::perms::none);
    EXPECT_EQ(open_as_nobody(file, PDC_FILE_BINARY), 1020);
    EXPECT_EQ(open_as_nobody(file, PDC_FILE_WRITE), 1022);

    // too many open files, in a child with a tiny descriptor limit
    for (int flags : {PDC_FILE_BINARY, PDC_FILE_WRITE}) {
        const int rc = run_in_child([&] {
            // The three standard descriptors already fill a limit of 3, so the open in the child
            // finds no free descriptor. Reading /dev/null gives 1024 and creating file.w gives
            // 1026.
            rlimit rl{3, 3};
            setrlimit(RLIMIT_NOFILE, &rl);
            pdc_core *p = pdc_new_core(quiet_handler, nullptr, nullptr, nullptr, nullptr, "VELDAN",
                                       "4.0    ");
            const std::string other = file + ".w";
            pdc_file *f = pdc_fopen(p, flags == PDC_FILE_WRITE ? other.c_str() : "/dev/null",
                                    nullptr, nullptr, 0, flags);
            return f ? 0 : pdc_last_errnum(p) - 1000;
        });
        ASSERT_GE(rc, 0);
        EXPECT_EQ(rc + 1000, flags == PDC_FILE_WRITE ? 1026 : 1024);
    }
#endif
}

// Base 1010 is the read form and base 1012 the write form. A known system code selects its own
// number, and any other code gives base + 1 (1011 or 1013).
TEST_F(FileTest, ErrorNumbersWithoutARealFileCaseMapOntoTheTable) {
    struct {
        int syserr;
        int base;
        int errnum;
    } cases[] = {
        {EEXIST, 1010, 1032}, {EEXIST, 1012, 1032},  {ENOSPC, 1012, 1036},
#ifdef EDQUOT
        {EDQUOT, 1010, 1064}, {EDQUOT, 1012, 1066},
#endif
        {EROFS, 1012, 1040},  {ETXTBSY, 1010, 1044}, {ETXTBSY, 1012, 1046}, {EPERM, 1012, 1022},
        {ENFILE, 1010, 1024}, {EILSEQ, 1010, 1037},  {EILSEQ, 1012, 1038},  {ENODEV, 1012, 1019},
        {EIO, 1010, 1009},    {99999, 1010, 1011},   {99999, 1012, 1013},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.syserr) + " " + std::to_string(c.base));
        pdc_set_fopen_errmsg_code(pdc, c.base, "", "f", c.syserr);
        EXPECT_EQ(pdc_last_errnum(pdc), c.errnum);
    }
    // The last case, 99999 with base 1012, yields the generic write message with the raw code in
    // it.
    EXPECT_STREQ(pdc_last_errmsg(pdc),
                 "Couldn't open file 'f' for writing (system error code 99999)");
    // With errno cleared to 0, the variant without an explicit code raises 1940 instead of
    // recording a message.
    errno = 0;
    EXPECT_EQ(raised([&] { pdc_set_fopen_errmsg(pdc, 1010, "", "f"); }), 1940);
}

TEST_F(FileTest, NamesAreJoinedWithTheSeparator) {
    char out[PDC_FILENAMELEN];
    // An empty or null directory leaves the name unchanged. Otherwise the two parts are joined
    // with the platform separator.
    EXPECT_TRUE(pdc_file_concat_name("dir", "x.jpg", out));
    EXPECT_STREQ(out, "dir" PDC_PATH_SEPARATOR_STR "x.jpg");
    EXPECT_TRUE(pdc_file_concat_name("", "x.jpg", out));
    EXPECT_STREQ(out, "x.jpg");
    EXPECT_TRUE(pdc_file_concat_name(nullptr, "x.jpg", out));
    EXPECT_STREQ(out, "x.jpg");
    // When the joined name would be too long for out, the call returns false and out is left as an
    // empty string.
    EXPECT_FALSE(pdc_file_concat_name(std::string(1020, 'd').c_str(), "x.jpg", out));
    EXPECT_STREQ(out, "");
    char *m = pdc_file_fullname_mem(pdc, "d", "n");
    EXPECT_STREQ(m, "d" PDC_PATH_SEPARATOR_STR "n");
    pdc_release(pdc, m);
}

TEST_F(FileTest, TempNamesAreThirteenLettersInTheTempDirectory) {
    char buf[PDC_FILENAMELEN];
    ASSERT_NE(pdc_temp_filename(pdc, buf, "abc", 3, dir.string().c_str()), nullptr);
    const std::string first = buf;
    // The result is the folder, one separator, and 17 characters: 13 capital letters followed by
    // ".TMP".
    ASSERT_EQ(first.size(), dir.string().size() + 1 + 17);
    const std::string base = first.substr(dir.string().size() + 1);
    for (int i = 0; i < 13; ++i)
        EXPECT_TRUE(base[i] >= 'A' && base[i] <= 'Z') << base;
    EXPECT_EQ(base.substr(13), ".TMP");
    char *second = pdc_temp_filename(pdc, nullptr, "abc", 3, dir.string().c_str());
    EXPECT_NE(first, second); // same input, same second: still a new name
    pdc_release(pdc, second);

    const char *old = getenv("TMPDIR");
    const std::string saved = old ? old : "";
    // With no folder given, the name is placed in TMPDIR. The variable is restored straight after
    // the call so later tests see the old environment.
    setenv("TMPDIR", dir.string().c_str(), 1);
    char *env = pdc_temp_filename(pdc, nullptr, "", 0, nullptr);
    if (old)
        setenv("TMPDIR", saved.c_str(), 1);
    else
        unsetenv("TMPDIR");
    EXPECT_EQ(std::string(env).rfind(dir.string() + PDC_PATH_SEPARATOR_STR, 0), 0u) << env;
    pdc_release(pdc, env);
}

} // namespace
