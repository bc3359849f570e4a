// The options beyond the original set: orientation, page formats and
// orientation, margins, exit statuses with the strict reading of the command
// line, and the standard error line of a refused one.
#include "rp_log.h"
#include "rp_settings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using st = settings_status;

// Holds one reading's outcome: the status, the filled settings, the message read_settings
// returned, and the standard error line, which stays empty when the reading was accepted.
struct parsed {
    settings_status status;
    converter_settings s;
    std::string message;
    std::string error_line;
};

// The pointers point into the strings of args, so args must outlive the returned vector and must
// not be changed while it is in use.
std::vector<const char *> argv_of(const std::vector<std::string> &args) {
    std::vector<const char *> argv;
    for (const std::string &a : args)
        argv.push_back(a.c_str());
    return argv;
}

// Every reading starts from the program name plus a source and a destination folder, so only the
// options under test can make it fail.
parsed parse(std::vector<std::string> more) {
    std::vector<std::string> args = {"ravelpix", "-sd", "in", "-dd", "out"};
    args.insert(args.end(), more.begin(), more.end());
    const std::vector<const char *> argv = argv_of(args);
    parsed p{};
    // A fresh log for each reading, closed right after it, so that a -logf given in one row does
    // not carry into the next.
    rp_log log;
    const int argc = static_cast<int>(argv.size());
    p.status = read_settings(argc, argv.data(), p.s, log, p.message);
    close_log(log);
    // The error line is asked for only on a refusal, so an accepted reading keeps it empty.
    if (p.status != st::ok)
        p.error_line = settings_error_line(p.status, argc, argv.data(), p.s);
    return p;
}

// Only gives failure output context; the trailing space after the last argument does not matter
// there.
std::string joined(const std::vector<std::string> &args) {
    std::string j;
    for (const std::string &a : args)
        j += a + " ";
    return j;
}

// A missing value is refused like a wrong one, and the message must be exactly the status's own
// text, with no tail added.
TEST(AddedOptions, ValuesAndRefusals) {
    struct row {
        std::vector<std::string> args;
        settings_status expected;
    };
    const row rows[] = {
        {{"-ao", "2"}, st::auto_orientation_invalid},
        {{"-ao"}, st::auto_orientation_invalid},
        {{"-ps", "Letter"}, st::page_size_invalid},
        {{"-ps", "a4"}, st::page_size_invalid},
        {{"-po", "landscape"}, st::page_orientation_invalid},
        {{"-po"}, st::page_orientation_invalid},
        {{"-es", "2"}, st::exit_status_invalid},
        {{"-es"}, st::exit_status_invalid},
        // the specified options are checked first, then the new ones in usage order
        {{"-po", "x", "-ao", "x"}, st::auto_orientation_invalid},
        {{"-es", "x", "-pm", "-1"}, st::page_margin_invalid},
        {{"-ao", "x", "-logm", "x"}, st::log_mode_invalid},
        {{"-ao", "x", "-bm", "x"}, st::build_mode_invalid},
    };
    for (const row &r : rows) {
        const parsed p = parse(r.args);
        EXPECT_EQ(p.status, r.expected) << joined(r.args);
        EXPECT_EQ(p.message, settings_message(r.expected)) << joined(r.args);
    }

    // With none of the added options, auto orientation is on, the page is not turned to landscape
    // automatically, the margin is zero and exit statuses are off.
    const parsed d = parse({});
    ASSERT_EQ(d.status, st::ok);
    EXPECT_TRUE(d.s.auto_orient);
    EXPECT_FALSE(d.s.landscape_auto);
    EXPECT_EQ(d.s.margin, 0);
    EXPECT_FALSE(d.s.exit_status);

    // Option names fold case (-AO, -Es), while page size values must be lowercase. -po auto sets
    // landscape_auto, and 1in becomes 72 points.
    const parsed p = parse({"-AO", "0", "-ps", "legal", "-po", "auto", "-pm", "1in", "-Es", "1"});
    ASSERT_EQ(p.status, st::ok);
    EXPECT_FALSE(p.s.auto_orient);
    EXPECT_EQ(p.s.page_size, RP_PAGE_LEGAL);
    EXPECT_TRUE(p.s.landscape_auto);
    EXPECT_EQ(p.s.margin, 72);
    EXPECT_TRUE(p.s.exit_status);
    for (const auto &[value, code] : std::vector<std::pair<std::string, int>>{
             {"letter", RP_PAGE_LETTER}, {"a3", RP_PAGE_A3}, {"a5", RP_PAGE_A5}})
        EXPECT_EQ(parse({"-ps", value}).s.page_size, code) << value;
}

// A margin is a plain unsigned decimal, optionally with a fraction or a leading dot, followed
// directly by an optional lowercase unit: mm, cm or in. Signs, spaces, exponents, inf, nan,
// uppercase units and pt are refused. Worked values: 15mm and 1.5cm both give 15 * 72 / 25.4,
// about 42.52 points, and 0.5in gives 36.
TEST(AddedOptions, MarginValues) {
    struct row {
        std::vector<std::string> args;
        bool ok;
        double points;
    };
    // The page bounds the margin: on the default page 297 passes and 297.5 fails, also with -po
    // auto. On a5, 209 passes and 210 fails. With -ps auto, 7199 points pass and 100in, which is
    // 7200 points, fails.
    const row rows[] = {
        {{"-pm", "12"}, true, 12},
        {{"-pm", "12.5"}, true, 12.5},
        {{"-pm", ".5"}, true, 0.5},
        {{"-pm", "0"}, true, 0},
        {{"-pm", "15mm"}, true, 15 * 72 / 25.4},
        {{"-pm", "1.5cm"}, true, 15 * 72 / 25.4},
        {{"-pm", "0.5in"}, true, 36},
        {{"-pm", "-1"}, false, 0},
        {{"-pm", "+1"}, false, 0},
        {{"-pm", " 1"}, false, 0},
        {{"-pm", "15 mm"}, false, 0},
        {{"-pm", "15MM"}, false, 0},
        {{"-pm", "15pt"}, false, 0},
        {{"-pm", "1e2"}, false, 0},
        {{"-pm", "inf"}, false, 0},
        {{"-pm", "nan"}, false, 0},
        {{"-pm", "."}, false, 0},
        {{"-pm", "mm"}, false, 0},
        {{"-pm", ""}, false, 0},
        {{"-pm"}, false, 0},
        // room for the image: less than half the shorter side of the page
        {{"-pm", "297"}, true, 297},
        {{"-pm", "297.5"}, false, 0},
        {{"-pm", "297.5", "-po", "auto"}, false, 0},
        {{"-pm", "209", "-ps", "a5"}, true, 209},
        {{"-pm", "210", "-ps", "a5"}, false, 0},
        {{"-pm", "7199", "-ps", "auto"}, true, 7199},
        {{"-pm", "100in", "-ps", "auto"}, false, 0},
        {{"-pm", "99999999999999999999999999999999999999"}, false, 0},
    };
    for (const row &r : rows) {
        const parsed p = parse(r.args);
        EXPECT_EQ(p.status, r.ok ? st::ok : st::page_margin_invalid) << joined(r.args);
        if (r.ok) {
            // Compared within a few units in the last place, because the unit conversions are not
            // exact in binary.
            EXPECT_DOUBLE_EQ(p.s.margin, r.points) << joined(r.args);
        }
    }
}

// Unknown options and stray arguments are refused only when -es asks for exit statuses, and -es 0
// behaves as if -es were absent. When a reading is refused, the message ends with the offending
// argument. In -dit two words, two is taken as the title and words is stray.
TEST(AddedOptions, StrictReadingOnlyWithExitStatuses) {
    struct row {
        std::vector<std::string> args;
        settings_status with_es; // and without -es the run is accepted
        std::string message_tail;
    };
    const row rows[] = {
        {{"-xyz", "1"}, st::unknown_option, "Option: -xyz\n"},
        {{"-bm", "0", "--help"}, st::unknown_option, "Option: --help\n"},
        {{"photo.jpg"}, st::stray_argument, "Argument: photo.jpg\n"},
        {{"-dit", "two", "words"}, st::stray_argument, "Argument: words\n"},
        // values are passed over, even those that look like options
        {{"-dit", "-xyz"}, st::ok, ""},
        {{"-DIT", "t", "-Bm", "0"}, st::ok, ""},
    };
    for (const row &r : rows) {
        EXPECT_EQ(parse(r.args).status, st::ok) << joined(r.args);
        std::vector<std::string> args = {"-es", "1"};
        args.insert(args.end(), r.args.begin(), r.args.end());
        const parsed p = parse(args);
        EXPECT_EQ(p.status, r.with_es) << joined(args);
        if (r.with_es != st::ok) {
            EXPECT_EQ(p.message, settings_message(r.with_es) + r.message_tail);
        }
        std::vector<std::string> quiet = {"-es", "0"};
        quiet.insert(quiet.end(), r.args.begin(), r.args.end());
        EXPECT_EQ(parse(quiet).status, st::ok) << joined(quiet);
    }
}

// exit_status_requested looks at the raw argument vector. -es counts even where a full reading
// would take it as another option's value (-bm -es), and a bare trailing -es counts as a request.
TEST(AddedOptions, ExitStatusIsAskedForByAnyValueButZero) {
    struct row {
        std::vector<std::string> args;
        bool requested;
    };
    const row rows[] = {
        {{"ravelpix", "-sd", "x"}, false},  {{"ravelpix", "-es", "0"}, false},
        {{"ravelpix", "-es", "1"}, true},   {{"ravelpix", "-ES", "yes"}, true},
        {{"ravelpix", "-bm", "-es"}, true},
    };
    for (const row &r : rows) {
        const std::vector<const char *> argv = argv_of(r.args);
        EXPECT_EQ(exit_status_requested(static_cast<int>(argv.size()), argv.data()), r.requested)
            << joined(r.args);
    }
}

// The line reads program name, the offending option, argument or log file name, then the status
// text. The missing owner password line has no middle part.
TEST(AddedOptions, StandardErrorLineOfARefusedCommandLine) {
    // The folder does not exist, so opening a log file there must fail.
    const std::string missing = (fs::temp_directory_path() / "no such folder" / "x.log").string();
    struct row {
        std::vector<std::string> args;
        std::string line;
    };
    const row rows[] = {
        {{"-bm", "2"}, "ravelpix: -bm: Build mode is invalid.\n"},
        {{"-pm", "-1"}, "ravelpix: -pm: PDF page margin is invalid.\n"},
        {{"-es", "1", "-xyz", "1"}, "ravelpix: -xyz: Option is unknown.\n"},
        {{"-es", "1", "stray"}, "ravelpix: stray: Argument is not an option name.\n"},
        {{"-sl", "1", "-up", "u"}, "ravelpix: Please set Owner Password.\n"},
        {{"-logf", missing},
         "ravelpix: " + missing +
             ": Destination log file open failed. (file name invalid? or file already opened?)\n"},
    };
    for (const row &r : rows)
        EXPECT_EQ(parse(r.args).error_line, r.line) << joined(r.args);
}

} // namespace
