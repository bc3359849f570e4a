/*
 * Tests the driver that lists source images and passes each one to a document step:
 * natural_compare, the extension filter, output names, folder and list modes, combined mode,
 * missing folders, overlong paths and exit statuses. A watcher records every call to the pluggable
 * step, watch_single for each image in build mode 0 and watch_combined once in mode 1, and answers
 * with a chosen count, so no PDF is written. run() wires a watcher, a real log file and temporary
 * console and error streams into an rp_driver. It then calls run_conversion and gathers the
 * console, the failure lines, the exit status and the log text into a run_result.
 */
#include "rp_driver.h"
#include "rp_log.h"
#include "rp_settings.h"
#include "test_os.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

// mkdtemp fills the XXXXXX and creates the folder; the destructor removes the whole tree.
struct temp_dir {
    fs::path path;
    temp_dir() {
        std::string tmpl = (fs::temp_directory_path() / "rp_driver_XXXXXX").string();
        path = mkdtemp(tmpl.data());
    }
    ~temp_dir() { fs::remove_all(path); }
    std::string folder() const { return path.string() + "/"; }
};

// Writes one byte so that the path exists as a regular file; the content is never read.
void touch(const fs::path &p) {
    std::ofstream(p) << "x";
}

// Text mode: the log's line ends are CRLF on Windows.
std::string slurp(const fs::path &p) {
    // The default text mode turns those CRLF pairs back into bare newlines, so the regex and find
    // checks below can use \n.
    std::ifstream in(p);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// What the document step was handed, and what it answers.
struct watcher {
    // One entry per watch_single call, recorded before any failure or skip, so failed and skipped
    // images are listed too.
    std::vector<std::pair<std::string, std::string>> single; // image, output
    std::vector<std::string> combined_images;
    std::string combined_output;
    // Returned by both steps; watch_single also adds it to converted_count, so 0 makes every image
    // count as not converted.
    int answer = 1;
    std::string fail_with; // build mode 0: images whose name contains it fail
    std::string skip_with; // build mode 0: outputs left alone as existing
};

// The order matters: a name matching both fail_with and skip_with fails. A failure goes through
// report_failure and returns 0. A skip only increments drv.skipped, which the exit-status test
// counts as success. Otherwise answer is added to the driver's count and returned.
int watch_single(rp_driver &drv, const char *image, const char *output) {
    // ctx holds the watcher that run() installed together with these two functions.
    auto *w = static_cast<watcher *>(drv.step.ctx);
    w->single.emplace_back(image, output);
    if (!w->fail_with.empty() && std::string(image).find(w->fail_with) != std::string::npos) {
        report_failure(drv, image, "Skipped (Unsurpported File Type)");
        return 0;
    }
    if (!w->skip_with.empty() && std::string(image).find(w->skip_with) != std::string::npos) {
        ++drv.skipped;
        return 0;
    }
    drv.converted_count += w->answer;
    return w->answer;
}

// Walks the images through the driver's own iterator: reset_images rewinds it and next_image
// advances current_image. image_accepted is applied here as well, which drops files such as
// skip.png. The step returns 0 when no accepted image was found, otherwise answer.
int watch_combined(rp_driver &drv, const char *output) {
    auto *w = static_cast<watcher *>(drv.step.ctx);
    w->combined_output = output;
    reset_images(drv);
    while (next_image(drv))
        if (image_accepted(drv.current_image))
            w->combined_images.push_back(drv.current_image);
    return w->combined_images.empty() ? 0 : w->answer;
}

// One run of the driver with its console captured and the log in a file.
struct run_result {
    std::string console, log;
    std::string errors; // the failure lines
    int status = -1;    // the exit status of the run
};

// Rewinds, reads everything and closes the stream, so each captured stream can be read only once.
std::string read_back(std::FILE *f) {
    std::string text;
    std::rewind(f);
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;)
        text.append(buf, n);
    std::fclose(f);
    return text;
}

run_result run(const converter_settings &s, watcher *w, const fs::path &log_file) {
    rp_log log;
    // EXPECT rather than ASSERT, so a failed open still lets the run go ahead and be checked; the
    // same log path is reused by several runs within one test.
    EXPECT_TRUE(open_log(log, log_file.string().c_str(), true));
    std::FILE *console = std::tmpfile();
    rp_driver drv;
    drv.settings = &s;
    drv.log = &log;
    drv.console = console;
    drv.errors = std::tmpfile();
    // With no watcher the driver keeps the step it was built with, which
    // NoDocumentStepConvertsNothing relies on.
    if (w)
        drv.step = {watch_single, watch_combined, w};
    run_conversion(drv);
    // run_conversion closes the log itself, which is why the log is read back afterwards by path
    // and not through log.fp.
    EXPECT_EQ(log.fp, nullptr) << "the run closes its log";
    run_result r;
    r.console = read_back(console);
    r.errors = read_back(drv.errors);
    // The status is read from the state the run left in drv, after the streams have been drained.
    r.status = run_exit_status(drv);
    r.log = slurp(log_file);
    return r;
}

// Both folders must end in a separator, since file names are appended to them directly.
converter_settings settings_for(const std::string &source, const std::string &dest) {
    converter_settings s;
    s.source_folder = source;
    s.dest_folder = dest;
    return s;
}

TEST(Driver, NaturalOrder) {
    // Each list is in natural order.
    const std::vector<std::vector<std::string>> orders = {
        {"img2.jpg", "img10.jpg", "img100.jpg"},
        {"a.JPG", "B.jpg", "c.jpg"},
        {"1.jpg", "01.jpg", "001.jpg", "2.jpg"},
        {"x", "x1", "xa"},
        {"A.jpg", "a.jpg"}, // a full tie falls back to byte order
        {"p99999999999999999999.jpg", "p100000000000000000000.jpg"}, // beyond any integer type
        {"a 2.jpg", "a-1.jpg", "a_1.jpg", "ab.jpg"},
        {"z.jpg", "é.jpg"},
    };
    // Each name is compared with itself and each pair both ways, so the result must be 0 only for
    // equal names and change sign when the arguments swap. Digit runs compare as numbers, so img2
    // comes before img10. The 20- and 21-digit runs overflow 64 bits, so the shorter run must
    // still come first. Leading zeros order equal values: 1, 01, 001, then 2. Otherwise bytes
    // decide: ' ' 32 < '-' 45 < '_' 95 < 'b' 98, and a UTF-8 lead byte sorts after 'z'.
    for (const auto &order : orders) {
        for (std::size_t i = 0; i < order.size(); ++i) {
            EXPECT_EQ(natural_compare(order[i], order[i]), 0) << order[i];
            for (std::size_t j = i + 1; j < order.size(); ++j) {
                EXPECT_LT(natural_compare(order[i], order[j]), 0) << order[i] << " " << order[j];
                EXPECT_GT(natural_compare(order[j], order[i]), 0) << order[j] << " " << order[i];
            }
        }
    }
}

TEST(Driver, ExtensionFilter) {
    const std::pair<const char *, bool> rows[] = {
        {"/in/a.jpg", true},      {"/in/a.JPG", true},     {"/in/b.jp2", true},
        {"/in/c.Jpf", true},      {"/in/d.jpeg", true},    {"/in/e.tif", false},
        {"/in/f.jpg.txt", false}, {"/in/g.txt.jpg", true}, {"/in/photo", false},
        {"/a.b/photo", false},    {"/in/.jpg", true},      {"/in/h.", false},
        {"/in/i.jpe", false},     {"/in/j.jpgx", false},   {"", false},
    };
    // Only the text after the last dot of the file name counts, in any case, against jpg, jpeg,
    // jp2 and jpf. So g.txt.jpg passes and f.jpg.txt fails. The dot in /a.b/photo belongs to a
    // folder and is not an extension. A name that is just ".jpg" passes, while a trailing dot,
    // jpe, jpgx and an empty path fail.
    for (const auto &[path, accepted] : rows)
        EXPECT_EQ(image_accepted(path), accepted) << path;
}

TEST(Driver, OutputNames) {
    converter_settings s = settings_for("/in/", "/out dir/");
    // The output is the destination folder plus the image's file name with ".pdf" appended,
    // keeping the original extension and case; the image's folder plays no part, as the /a.b/c row
    // shows.
    EXPECT_EQ(single_output_path(s, "/in/photo.jpg"), "/out dir/photo.jpg.pdf");
    EXPECT_EQ(single_output_path(s, "/in/x.JP2"), "/out dir/x.JP2.pdf");
    EXPECT_EQ(single_output_path(s, "/a.b/c/ü d.jpeg"), "/out dir/ü d.jpeg.pdf");
}

// Folder mode: regular, visible files in natural order; everything else is passed over.
TEST(Driver, FolderModeHandsOverAcceptedImagesInNaturalOrder) {
    temp_dir src, dst;
    // The names mix digits, case, hidden files, spaces, non-ASCII and shell metacharacters, so the
    // order and the passed paths must keep every byte.
    for (const char *name : {"img10.jpg", "img2.JPG", "b.jp2", "c.tif", ".hidden.jpg",
                             "with space.jpeg", "ünï €.jpf", "$(x);'q'&`y`.jpg", "noext"})
        touch(src.path / fs::u8path(name)); // UTF-8 names on every system
    // A folder named like an image, with an image inside, must be neither passed on nor entered.
    fs::create_directory(src.path / "d.jpg");
    touch(src.path / "d.jpg" / "inner.jpg");
#ifndef _WIN32 // links need a privilege there
    // link.jpg points at a real file and is passed on; broken.jpg points at nothing and
    // dirlink.jpg at a folder, and both are left out.
    fs::create_symlink(src.path / "b.jp2", src.path / "link.jpg");
    fs::create_symlink(src.path / "gone", src.path / "broken.jpg");
    fs::create_directory_symlink(src.path / "d.jpg", src.path / "dirlink.jpg");
#endif

    converter_settings s = settings_for(src.folder(), dst.folder());
    watcher w;
    run_result r = run(s, &w, dst.path / "run.log");

    const std::string in = src.folder(), out = dst.folder();
    // Sorted by natural order: '$' before 'b', img2 before img10 by number, and the non-ASCII name
    // last. c.tif, noext, .hidden.jpg and the d.jpg folder are absent.
    const std::vector<std::pair<std::string, std::string>> expected = {
        {in + "$(x);'q'&`y`.jpg", out + "$(x);'q'&`y`.jpg.pdf"},
        {in + "b.jp2", out + "b.jp2.pdf"},
        {in + "img2.JPG", out + "img2.JPG.pdf"},
        {in + "img10.jpg", out + "img10.jpg.pdf"},
#ifndef _WIN32
        {in + "link.jpg", out + "link.jpg.pdf"},
#endif
        {in + "with space.jpeg", out + "with space.jpeg.pdf"},
        {in + "ünï €.jpf", out + "ünï €.jpf.pdf"},
    };
    EXPECT_EQ(w.single, expected);
    // In build mode 0 the console starts with a blank line, which combined mode omits.
    EXPECT_EQ(r.console, "\nBuilding...\n\nBuilding complete successful!\n");
    // The log is matched whole: a start time stamp, a 74-dash rule, the count, which equals the
    // number of images passed on because each was answered 1, another rule and a finish stamp.
    const std::regex log_shape("\nBuilding Start: \\d{4}/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d\n"
                               "-{74}\n\nTotal File\\(s\\) Converted: " +
                               std::to_string(expected.size()) +
                               "\n-{74}\n"
                               "Building Finished: \\d{4}/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d\n");
    EXPECT_TRUE(std::regex_match(r.log, log_shape)) << r.log;
}

TEST(Driver, ListModeTakesNamesAsGiven) {
    temp_dir src, dst;
    touch(src.path / ".hidden.jpg");
    converter_settings s = settings_for(src.folder(), dst.folder());
    // With enumerate_folder off, each name in file_names is joined to the source folder in the
    // order given. notes.txt is still filtered by extension, but missing.jpg and the hidden file
    // are passed on.
    s.enumerate_folder = false;
    s.file_names = {".hidden.jpg", "missing.jpg", "notes.txt", "z2.jpg", "z10.jpg"};
    // show_status off empties the console while the log keeps its text.
    s.show_status = false;
    watcher w;
    // answer 0 leaves the count at zero, so the log ends with the no-file message.
    w.answer = 0;
    run_result r = run(s, &w, dst.path / "run.log");
    const std::string in = src.folder(), out = dst.folder();
    // Listed order, hidden files included, existence not tested here.
    const std::vector<std::pair<std::string, std::string>> expected = {
        {in + ".hidden.jpg", out + ".hidden.jpg.pdf"},
        {in + "missing.jpg", out + "missing.jpg.pdf"},
        {in + "z2.jpg", out + "z2.jpg.pdf"},
        {in + "z10.jpg", out + "z10.jpg.pdf"},
    };
    EXPECT_EQ(w.single, expected);
    EXPECT_EQ(r.console, "");
    EXPECT_NE(r.log.find("-\n\nNo file has been converted to PDF document!\n-"), std::string::npos)
        << r.log;
}

TEST(Driver, CombinedModeIteratesThroughTheDriver) {
    temp_dir src, dst;
    for (const char *name : {"p10.jpg", "p9.jpg", "skip.png"})
        touch(src.path / fs::u8path(name)); // UTF-8 names on every system
    converter_settings s = settings_for(src.folder(), dst.folder());
    // Mode 1 calls the combined step once with dest_file_name joined to the destination folder.
    s.build_mode = 1;
    s.dest_file_name = "all";
    watcher w;
    run_result r = run(s, &w, dst.path / "run.log");
    EXPECT_EQ(w.combined_output, dst.folder() + "all"); // nothing appended
    EXPECT_EQ(w.combined_images,
              (std::vector<std::string>{src.folder() + "p9.jpg", src.folder() + "p10.jpg"}));
    EXPECT_TRUE(w.single.empty());
    EXPECT_EQ(r.console, "Building...\n\nBuilding complete successful!\n");
    EXPECT_EQ(r.log.find("No file"), std::string::npos);

    // Same settings with answer 0: the combined step returning 0 makes the run report that nothing
    // was converted.
    watcher failing;
    failing.answer = 0;
    r = run(s, &failing, dst.path / "run.log");
    EXPECT_EQ(r.console, "Building...\n\nNo file has been converted to PDF document!\n");
    EXPECT_NE(r.log.find("-\n\nNo file has been converted to PDF document!\n-"), std::string::npos);
}

// Without a document step nothing is converted, and the run says so in both modes.
TEST(Driver, NoDocumentStepConvertsNothing) {
    temp_dir src, dst;
    touch(src.path / "a.jpg");
    for (int mode : {0, 1}) {
        converter_settings s = settings_for(src.folder(), dst.folder());
        s.build_mode = mode;
        s.dest_file_name = "all.pdf";
        run_result r = run(s, nullptr, dst.path / "run.log");
        // Only mode 0 starts the console with a blank line.
        EXPECT_EQ(r.console, std::string(mode == 0 ? "\n" : "") +
                                 "Building...\n\nNo file has been converted to PDF document!\n");
        EXPECT_NE(r.log.find("-\n\nNo file has been converted to PDF document!\n-"),
                  std::string::npos);
    }
    // The step the driver keeps by default wrote nothing here, so only run.log remains after both
    // runs.
    EXPECT_EQ(std::distance(fs::directory_iterator(dst.path), fs::directory_iterator()), 1)
        << "only the log exists";
}

TEST(Driver, UnlistableFolderIsReportedEvenWithoutStatus) {
    temp_dir dst;
    for (int mode : {0, 1}) {
        // A source folder that does not exist: its message reaches the console although
        // show_status is off, neither step is called, and the log still says nothing was
        // converted, in both modes.
        converter_settings s = settings_for(dst.folder() + "absent/", dst.folder());
        s.show_status = false;
        s.build_mode = mode;
        s.dest_file_name = "all";
        watcher w;
        run_result r = run(s, &w, dst.path / "run.log");
        EXPECT_EQ(r.console, "\nInvalide folder name!\n");
        EXPECT_TRUE(w.single.empty() && w.combined_images.empty());
        EXPECT_NE(r.log.find("No file has been converted"), std::string::npos);
    }
}

// Paths beyond the driver's capacity are skipped with a log line; the run goes on.
TEST(Driver, OverlongPathsAreSkippedAndLogged) {
    SKIP_ON_WINDOWS(
        "the C++ library of the tests cannot make files whose path passes 259 characters");
    temp_dir src, dst;
    fs::path deep = src.path;
    // Three 90-character levels keep the source folder within RP_PATH_CAPACITY, as the first
    // assertion checks, while the 244-character image name pushes the full path past it.
    for (int i = 0; i < 3; ++i)
        deep /= std::string(90, char('a' + i));
    fs::create_directories(deep);
    const std::string long_name = std::string(240, 'n') + ".jpg";
    touch(deep / long_name);
    touch(deep / std::string(240, 'm')); // not an image: passed over without a word
    touch(deep / "ok.jpg");
    const std::string in = deep.string() + "/";
    ASSERT_LE(in.size(), RP_PATH_CAPACITY);
    ASSERT_GT(in.size() + long_name.size(), RP_PATH_CAPACITY);

    converter_settings s = settings_for(in, dst.folder());
    watcher w;
    run_result r = run(s, &w, dst.path / "run.log");
    ASSERT_EQ(w.single.size(), 1u);
    EXPECT_EQ(w.single[0].first, in + "ok.jpg");
    // The skip line is the full image path, a tab and the reason.
    EXPECT_NE(r.log.find(in + long_name + "\tSkipped (path longer than 511 characters)\n"),
              std::string::npos)
        << r.log;
    // The long file without an extension is dropped by the extension filter and leaves no log
    // line.
    EXPECT_EQ(r.log.find(std::string(240, 'm')), std::string::npos);

    // An output folder that leaves no room for the output name.
    const std::string out = "/" + std::string(RP_PATH_CAPACITY - 11, 'o') + "/";
    s = settings_for(in, out);
    // List mode, because these images need not exist: only the output length is tested.
    s.enumerate_folder = false;
    s.file_names = {"a.jpg", "abcdefg.jpg"};
    watcher w2;
    r = run(s, &w2, dst.path / "run.log");
    ASSERT_EQ(w2.single.size(), 1u);
    EXPECT_EQ(w2.single[0].second, out + "a.jpg.pdf");
    // For an output-path skip the line holds the image path, the output path and the reason,
    // separated by tabs.
    EXPECT_NE(r.log.find(in + "abcdefg.jpg\t" + out +
                         "abcdefg.jpg.pdf\tSkipped (output path longer than 511 characters)\n"),
              std::string::npos)
        << r.log;
}

// Exit statuses and failure lines appear only when asked for; the console and the log never
// change with them.
TEST(Driver, ExitStatusAndFailureLines) {
    temp_dir src, dst, empty;
    for (const char *name : {"a.jpg", "bad.jpg", "kept.jpg"})
        touch(src.path / fs::u8path(name)); // UTF-8 names on every system
    const std::string in = src.folder();
    struct row {
        const char *what;
        std::string source;
        std::string fail_with, skip_with;
        int status;
        std::string errors;
    };
    // Only a failed image or an empty or missing source gives status 1; skipped images, even all
    // of them, still give 0. Each failure line is "ravelpix: ", the path concerned, ": " and the
    // message, and for folder-level failures the path is the folder itself.
    const row rows[] = {
        {"all converted", in, "", "", 0, ""},
        {"one kept by the overwrite policy", in, "", "kept", 0, ""},
        {"every one kept", in, "", ".jpg", 0, ""},
        {"one failed", in, "bad", "", 1,
         "ravelpix: " + in + "bad.jpg: Skipped (Unsurpported File Type)\n"},
        {"nothing to convert", empty.folder(), "", "", 1,
         "ravelpix: " + empty.folder() + ": No file has been converted to PDF document!\n"},
        {"folder not there", in + "absent/", "", "", 1,
         "ravelpix: " + in + "absent/: Invalide folder name!\n"},
    };
    // Each row runs twice: first with exit_status off, which must give status 0 and no failure
    // lines whatever happened, then with it on; the two consoles must match.
    for (const row &r : rows) {
        converter_settings s = settings_for(r.source, dst.folder());
        // A separate watcher for each run, because a watcher keeps adding to its lists.
        watcher quiet_watch, loud_watch;
        quiet_watch.fail_with = loud_watch.fail_with = r.fail_with;
        quiet_watch.skip_with = loud_watch.skip_with = r.skip_with;
        const run_result quiet = run(s, &quiet_watch, dst.path / "run.log");
        EXPECT_EQ(quiet.status, 0) << r.what;
        EXPECT_EQ(quiet.errors, "") << r.what;
        s.exit_status = true;
        const run_result loud = run(s, &loud_watch, dst.path / "run.log");
        EXPECT_EQ(loud.status, r.status) << r.what;
        EXPECT_EQ(loud.errors, r.errors) << r.what;
        EXPECT_EQ(loud.console, quiet.console) << r.what;
    }

    // A combined document made, and one that was not.
    converter_settings s = settings_for(in, dst.folder());
    // Combined mode with exit statuses on: answer 1 gives status 0, and answer 0 gives status 1
    // with a line naming the source folder.
    s.build_mode = 1;
    s.dest_file_name = "all";
    s.exit_status = true;
    watcher w;
    EXPECT_EQ(run(s, &w, dst.path / "run.log").status, 0);
    watcher failing;
    failing.answer = 0;
    const run_result r = run(s, &failing, dst.path / "run.log");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.errors, "ravelpix: " + in + ": No file has been converted to PDF document!\n");
}

} // namespace
