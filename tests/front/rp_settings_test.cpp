/*
 * Tests how read_settings turns a command line into converter_settings, and the helpers around it.
 * find_option locates an option, split_file_names breaks up the -sf list, and hide_passwords
 * blanks passwords in the argument vector. Each case builds an argument vector behind the program
 * name and reads it with fresh settings and a fresh log. It then compares the returned status, the
 * message and the stored values. The cases cover which validation step reports first, defaults,
 * passwords taken from the environment, permission denials, field capacities, and the log being
 * opened before the project file is checked.
 */
#include "rp_log.h"
#include "rp_settings.h"
#include "test_os.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using st = settings_status;

// The status, the settings as filled, and the message read_settings returned for one reading.
struct parsed {
    settings_status status;
    converter_settings s;
    std::string message;
};

// args is taken by value so that the program name can be put in front. argv points into it and is
// used only while args is alive.
parsed parse(std::vector<std::string> args) {
    args.insert(args.begin(), "ravelpix");
    std::vector<const char *> argv;
    for (const std::string &a : args)
        argv.push_back(a.c_str());
    parsed p{};
    rp_log log;
    p.status = read_settings(static_cast<int>(argv.size()), argv.data(), p.s, log, p.message);
    // The log is closed after each reading, before the next one starts.
    close_log(log);
    return p;
}

// Text mode: the log's line ends are CRLF on Windows.
std::string slurp(const fs::path &p) {
    // A file that cannot be opened reads as an empty string.
    std::ifstream in(p);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Creates a uniquely named folder under the system temporary directory and removes it with
// everything in it when the test ends.
struct temp_dir {
    fs::path path;
    temp_dir() {
        // mkdtemp replaces the trailing XXXXXX in place, so the template must sit in a writable
        // buffer.
        std::string tmpl = (fs::temp_directory_path() / "rp_settings_XXXXXX").string();
        path = mkdtemp(tmpl.data());
    }
    ~temp_dir() { fs::remove_all(path); }
};

// The match is on the whole argument, ignoring case, and the lowest index wins. The scan starts at
// index 0 and stops before argc; -1 means the option was not found.
TEST(Settings, FindOptionFoldsCaseAndTakesTheFirstMatch) {
    const char *argv[] = {"-dit", "-SD", "a", "-sd", "b", "-Sd"};
    EXPECT_EQ(find_option(argv, "-sd", 6), 1);
    // The program name and option values are scanned like any argument.
    EXPECT_EQ(find_option(argv, "-dit", 6), 0);
    EXPECT_EQ(find_option(argv, "a", 6), 2);
    // Prefixes and longer names do not match: -s and -sdx both give -1.
    EXPECT_EQ(find_option(argv, "-s", 6), -1);
    EXPECT_EQ(find_option(argv, "-sdx", 6), -1);
    EXPECT_EQ(find_option(argv, "-sd", 1), -1); // argc bounds the scan
}

// Names are split at each slash. Leading, trailing and doubled slashes yield no empty names, and
// spaces and non-ASCII bytes stay inside a name.
TEST(Settings, SplitFileNamesDropsEmptyParts) {
    struct row {
        const char *list;
        std::vector<std::string> names;
    };
    const row rows[] = {
        {"a.jpg//b.jp2/", {"a.jpg", "b.jp2"}},
        {"/x.jpg", {"x.jpg"}},
        {"", {}},
        {"///", {}},
        {"one name.jpg/ünï €.jp2", {"one name.jpg", "ünï €.jp2"}},
        {"a", {"a"}},
    };
    for (const row &r : rows)
        EXPECT_EQ(split_file_names(r.list), r.names) << r.list;
}

// Each row fails at exactly one step; rows that combine faults show which step wins.
TEST(Settings, ValidationStepsAndTheirOrder) {
    struct row {
        std::vector<std::string> args;
        settings_status expected;
    };
    // The smallest accepted command line; with() appends the options of one row to it.
    const std::vector<std::string> ok = {"-sd", "in", "-dd", "out"};
    auto with = [&](std::initializer_list<std::string> more) {
        std::vector<std::string> v = ok;
        v.insert(v.end(), more);
        return v;
    };
    // The rows give the order of the checks. The source folder comes first, then file names, build
    // mode, the destination file (needed with build mode 1), the destination folder, then build
    // status, page size, overwrite mode and security level. Passwords follow, then permissions in
    // list order, document information, log file, log mode and project file. Unknown options such
    // as -x are not refused here.
    const row rows[] = {
        {{"-dd", "out", "-x"}, st::source_folder_missing},
        {{"-dd", "out", "-bm", "7"}, st::source_folder_missing}, // -sd comes first
        {{"-dd", "out", "-sd"}, st::source_folder_invalid},
        {with({"-sf"}), st::file_names_invalid},
        {with({"-bm", "2"}), st::build_mode_invalid},
        {with({"-bm"}), st::build_mode_invalid},
        {with({"-bm", "1"}), st::dest_file_missing},
        {{"-sd", "in", "-bm", "1"}, st::dest_file_missing}, // before the -dd checks
        {with({"-df"}), st::dest_file_invalid},
        {{"-sd", "in", "-x", "y"}, st::dest_folder_missing},
        {{"-sd", "in", "-x", "-dd"}, st::dest_folder_invalid},
        {with({"-bs", "yes"}), st::build_status_invalid},
        {with({"-ps", "AUTO"}), st::page_size_invalid},
        {with({"-ps"}), st::page_size_invalid},
        {with({"-om", "2"}), st::overwrite_mode_invalid},
        {with({"-sl", "3"}), st::security_level_invalid},
        {with({"-om", "x", "-sl", "3"}), st::overwrite_mode_invalid},
        {with({"-up"}), st::user_password_invalid}, // checked even without encryption
        {with({"-op"}), st::owner_password_invalid},
        {with({"-sl", "1", "-up", "u"}), st::owner_password_missing},
        {with({"-sl", "2", "-up", "p", "-op", "p"}), st::passwords_equal},
        {with({"-sl", "1", "-up", "P", "-op", "p"}), st::ok}, // compared with case
        {with({"-sl", "0", "-up", "u"}), st::ok},             // ignored without encryption
        {with({"-sl", "1", "-op", "o"}), st::ok},
        {with({"-sl", "1", "-up", "", "-op", "o"}), st::ok},
        // as the library uses them: an empty owner password protects nothing,
        // and only the first 32 bytes of a password count
        {with({"-sl", "1", "-up", "u", "-op", ""}), st::owner_password_missing},
        {with({"-sl", "2", "-up", std::string(32, 'p') + "1", "-op", std::string(32, 'p') + "2"}),
         st::passwords_equal},
        {with({"-sl", "2", "-up", std::string(31, 'p') + "1", "-op", std::string(31, 'p') + "2"}),
         st::ok},
        // encryption asked for, but no password to encrypt with
        {with({"-sl", "1"}), st::encryption_password_missing},
        {with({"-sl", "2", "-op", ""}), st::encryption_password_missing},
        {with({"-sl", "1", "-up", "", "-op", ""}), st::passwords_equal},
        {with({"-sl", "1", "-prtp", "x"}), st::encryption_password_missing},
        {with({"-prtp", "2"}), st::print_invalid},
        {with({"-coep", "2"}), st::copy_invalid},
        {with({"-modp", "2"}), st::modify_invalid},
        {with({"-comp", "2"}), st::comments_invalid},
        {with({"-asep", "2"}), st::assemble_invalid},
        {with({"-filp", "2"}), st::forms_invalid},
        {with({"-acep", "2"}), st::accessible_invalid},
        {with({"-hrpp"}), st::hires_print_invalid},
        {with({"-hrpp", "x", "-prtp", "x"}), st::print_invalid},
        {with({"-sl", "1", "-up", "u", "-prtp", "x"}), st::owner_password_missing},
        {with({"-dit"}), st::title_invalid},
        {with({"-dia"}), st::author_invalid},
        {with({"-dis"}), st::subject_invalid},
        {with({"-dik"}), st::keywords_invalid},
        {with({"-dik", "k", "-dit"}), st::title_invalid},
        // document information is UTF-8 text
        {with({"-dit", "\xE9t\xE9"}), st::title_invalid},
        {with({"-dia", "\xC0\xAF"}), st::author_invalid},
        {with({"-dis", "\xED\xA0\x80"}), st::subject_invalid},
        {with({"-dik", "caf\xC3"}), st::keywords_invalid},
        {with({"-dik", "caf\xC3\xA9 \xF0\x9F\x98\x80"}), st::ok},
        {with({"-logf"}), st::log_file_invalid},
        {with({"-logm", "Append"}), st::log_mode_invalid},
        {with({"-logm"}), st::log_mode_invalid},
        {with({"-profile"}), st::project_file_invalid},
        {with({"-PROFILE", "p", "-logm", "append"}), st::ok},
        // A title that reads like an option is taken as that option.
        {{"-dd", "out", "-dit", "-sd"}, st::source_folder_invalid},
    };
    // Besides the status, the message must be exactly the text that settings_message gives for
    // that status.
    for (const row &r : rows) {
        parsed p = parse(r.args);
        std::string joined;
        for (const std::string &a : r.args)
            joined += a + " ";
        EXPECT_EQ(p.status, r.expected) << joined;
        EXPECT_EQ(p.message, settings_message(r.expected)) << joined;
    }
}

TEST(Settings, DefaultsAndStoredValues) {
    // Option names fold case. The source folder gets a separator added when it has none, while
    // out/ keeps its single slash.
    parsed d = parse({"-SD", "in", "-Dd", "out/"});
    ASSERT_EQ(d.status, st::ok);
    EXPECT_EQ(d.s.source_folder, "in" PDC_PATH_SEPARATOR_STR);
    EXPECT_EQ(d.s.dest_folder, "out/"); // one separator, not two
    EXPECT_TRUE(d.s.enumerate_folder);
    EXPECT_TRUE(d.s.file_names.empty());
    EXPECT_EQ(d.s.build_mode, 0);
    EXPECT_TRUE(d.s.show_status);
    EXPECT_EQ(d.s.page_size, RP_PAGE_A4);
    EXPECT_FALSE(d.s.overwrite_existing);
    EXPECT_EQ(d.s.security_level, 0);
    EXPECT_FALSE(d.s.logging);
    EXPECT_FALSE(d.s.log_overwrite);

    // An empty -sd leaves just the separator, and an empty -sf still turns off folder enumeration.
    // -ps auto selects a page fit to the image. The second -sd is ignored because the first match
    // wins.
    parsed p = parse({"-sd", "",     "-dd", "o",        "-sf",  "",    "-bm",    "1",   "-df",
                      "all", "-bs",  "0",   "-ps",      "auto", "-om", "1",      "-sl", "2",
                      "-up", "u",    "-op", "o",        "-dit", "T ü", "-dia",   "A",   "-dis",
                      "S",   "-dik", "K",   "-profile", "proj", "-sd", "ignored"});
    ASSERT_EQ(p.status, st::ok);
    EXPECT_EQ(p.s.source_folder, PDC_PATH_SEPARATOR_STR);
    EXPECT_FALSE(p.s.enumerate_folder);
    EXPECT_TRUE(p.s.file_names.empty());
    EXPECT_EQ(p.s.build_mode, 1);
    EXPECT_EQ(p.s.dest_file_name, "all");
    EXPECT_FALSE(p.s.show_status);
    EXPECT_EQ(p.s.page_size, RP_PAGE_FIT_IMAGE);
    EXPECT_TRUE(p.s.overwrite_existing);
    EXPECT_TRUE(p.s.user_password_given && p.s.owner_password_given);
    EXPECT_EQ(p.s.user_password, "u");
    EXPECT_EQ(p.s.owner_password, "o");
    EXPECT_EQ(p.s.title, "T ü");
    EXPECT_EQ(p.s.author, "A");
    EXPECT_EQ(p.s.subject, "S");
    EXPECT_EQ(p.s.keywords, "K");
    EXPECT_EQ(p.s.project_file_name, "proj");

    // At security level 0, the passwords given are dropped: neither is marked as given, and both
    // stay empty.
    parsed ignored = parse({"-sd", "i", "-dd", "o", "-up", "u", "-op", "o"});
    ASSERT_EQ(ignored.status, st::ok);
    EXPECT_FALSE(ignored.s.user_password_given || ignored.s.owner_password_given);
    EXPECT_TRUE(ignored.s.user_password.empty() && ignored.s.owner_password.empty());
}

// Sets the variable for one row, or unsets it when the value is null. The destructor unsets it, so
// no row sees the previous row's environment.
struct env_password {
    const char *name;
    explicit env_password(const char *n, const char *value) : name(n) {
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~env_password() { unsetenv(name); }
};

// Passwords missing from the command line come from the environment.
TEST(Settings, PasswordsFromTheEnvironment) {
    // Passwords on the command line win over the environment, and -OP is matched ignoring case. At
    // level 0 the environment is ignored too, but a -up without a value is still refused. Two
    // empty variables give encryption_password_missing, unlike two empty command line values.
    struct row {
        const char *user, *owner; // environment; null = unset
        std::vector<std::string> args;
        settings_status status;
        const char *user_password, *owner_password;
    };
    const row rows[] = {
        {"u env", "o env", {"-sl", "2"}, st::ok, "u env", "o env"},
        {"u env", "o env", {"-sl", "1", "-up", "u", "-OP", "o"}, st::ok, "u", "o"},
        {nullptr, "o env", {"-sl", "1", "-up", "u"}, st::ok, "u", "o env"},
        {"u env", nullptr, {"-sl", "1"}, st::owner_password_missing, "u env", ""},
        {"", "", {"-sl", "1"}, st::encryption_password_missing, "", ""},
        {"same", "same", {"-sl", "2"}, st::passwords_equal, "same", "same"},
        {"u env", "o env", {"-sl", "0"}, st::ok, "", ""},
        {"u env", "o env", {"-sl", "0", "-up"}, st::user_password_invalid, "", ""},
    };
    for (const row &r : rows) {
        // Both guards are destroyed at the end of each iteration, which clears the variables
        // before the next row.
        env_password u(RP_USER_PASSWORD_ENV, r.user), o(RP_OWNER_PASSWORD_ENV, r.owner);
        std::vector<std::string> args = {"-sd", "i", "-dd", "o"};
        args.insert(args.end(), r.args.begin(), r.args.end());
        parsed p = parse(args);
        EXPECT_EQ(p.status, r.status) << r.args.size() << " " << (r.user ? r.user : "-");
        EXPECT_EQ(p.s.user_password, r.user_password);
        EXPECT_EQ(p.s.owner_password, r.owner_password);
    }
}

// The values of -up and -op leave the argument vector once read, whatever
// their spelling and place: every argument after one that reads -up or -op,
// since any of them may have been taken as a password.
TEST(Settings, PasswordsAreBlankedInTheArgumentVector) {
    // -UP takes secret and -op takes -up as the owner password, whatever it looks like. -dit takes
    // -op as the title. The later -op and -Op are passed over, since only the first match counts.
    std::vector<std::string> texts = {"ravelpix", "-sd", "i",   "-dd",  "o",   "-sl", "2", "-UP",
                                      "secret",   "-op", "-up", "-dit", "-op", "-Op", "x"};
    // hide_passwords writes into the strings themselves, so argv holds mutable pointers into
    // texts, which owns the storage.
    std::vector<char *> argv;
    for (std::string &t : texts)
        argv.push_back(t.data());
    const int argc = static_cast<int>(argv.size());
    converter_settings s;
    rp_log log;
    std::string message;
    ASSERT_EQ(read_settings(argc, argv.data(), s, log, message), st::ok) << message;
    EXPECT_EQ(s.user_password, "secret");
    EXPECT_EQ(s.owner_password, "-up");
    // Runs after the reading, and the settings keep the values read before the blanking.
    hide_passwords(argc, argv.data());
    EXPECT_EQ(s.title, "-op");
    // An argument is blanked when the one before it originally read -up or -op in any case. So
    // -dit at index 11 is blanked because of the -up before it, even though that -up is blanked
    // itself.
    const std::vector<std::string> after = {"ravelpix", "-sd", "i", "-dd", "o",   "-sl", "2", "-UP",
                                            "",         "-op", "",  "",    "-op", "",    ""};
    for (int i = 0; i < argc; ++i)
        EXPECT_EQ(std::string(argv[static_cast<size_t>(i)]), after[static_cast<size_t>(i)]) << i;
    // the characters are gone, not only the terminator moved
    EXPECT_EQ(texts[8], std::string(6, '\0'));
}

TEST(Settings, EffectiveDenialsFollowLevelAndOwnerPassword) {
    using flags = std::array<bool, RP_PERMISSION_COUNT>;
    // Every permission option set to 0, which requests a denial of that permission.
    const std::vector<std::string> all_denied = {"-prtp", "0", "-coep", "0", "-modp", "0",
                                                 "-comp", "0", "-asep", "0", "-filp", "0",
                                                 "-acep", "0", "-hrpp", "0"};
    struct row {
        std::vector<std::string> security;
        flags effective;
    };
    const flags none{};
    const flags first_four{true, true, true, true, false, false, false, false};
    const flags all{true, true, true, true, true, true, true, true};
    // Level 0 applies no denials, level 1 applies the first four slots, and level 2 applies all of
    // them. requested_denials keeps every request whatever the level.
    const row rows[] = {
        {{"-sl", "0", "-op", "o"}, none},
        {{"-sl", "1", "-op", "o"}, first_four},
        {{"-sl", "2", "-op", "o"}, all},
    };
    for (const row &r : rows) {
        std::vector<std::string> args = {"-sd", "i", "-dd", "o"};
        args.insert(args.end(), r.security.begin(), r.security.end());
        args.insert(args.end(), all_denied.begin(), all_denied.end());
        parsed p = parse(args);
        ASSERT_EQ(p.status, st::ok);
        EXPECT_EQ(p.s.requested_denials, all);
        EXPECT_EQ(p.s.effective_denials, r.effective) << r.security[1];
    }
    // Individual flags land in their own slots.
    parsed p = parse({"-sd", "i", "-dd", "o", "-sl", "2", "-op", "o", "-coep", "0", "-acep", "0"});
    ASSERT_EQ(p.status, st::ok);
    flags expected{};
    // -coep and -acep mark exactly the copy and accessible slots and leave the others false.
    expected[RP_COPY] = expected[RP_ACCESSIBLE] = true;
    EXPECT_EQ(p.s.effective_denials, expected);
}

// Values longer than their field are refused with the option's own message, never cut.
TEST(Settings, ValuesBeyondCapacityAreRejected) {
    struct row {
        const char *option;
        std::size_t fits, too_long;
        settings_status error;
    };
    // Each field accepts one byte less than its refused length. For the two folders the limit is
    // one lower again, because the added separator takes a byte.
    const row rows[] = {
        {"-sd", 510, 511, st::source_folder_invalid}, // the separator takes the last byte
        {"-dd", 510, 511, st::dest_folder_invalid},
        {"-sf", 511, 512, st::file_names_invalid},
        {"-df", 511, 512, st::dest_file_invalid},
        {"-up", 511, 512, st::user_password_invalid},
        {"-op", 511, 512, st::owner_password_invalid},
        {"-dit", 255, 256, st::title_invalid},
        {"-dia", 255, 256, st::author_invalid},
        {"-dis", 255, 256, st::subject_invalid},
        {"-dik", 1279, 1280, st::keywords_invalid},
        {"-profile", 511, 512, st::project_file_invalid},
    };
    for (const row &r : rows) {
        for (std::size_t n : {r.fits, r.too_long}) {
            std::vector<std::string> args = {"-sd", "i",   "-dd", "o",   "-sl",
                                             "1",   "-up", "u",   "-op", "o"};
            // The value given later is ignored when the option appears earlier.
            args.insert(args.begin(), {r.option, std::string(n, 'x')});
            parsed p = parse(args);
            // The length that fits is accepted, and one more byte is refused with the option's own
            // status.
            EXPECT_EQ(p.status, n == r.fits ? st::ok : r.error) << r.option << " " << n;
        }
    }
    // 128 names, each followed by a slash. Adding a 129th name is refused, so the list holds at
    // most 128 names.
    std::string names;
    for (int i = 0; i < 128; ++i)
        names += "n" + std::to_string(i) + ".jpg/";
    EXPECT_EQ(parse({"-sd", "i", "-dd", "o", "-sf", names}).s.file_names.size(), 128u);
    EXPECT_EQ(parse({"-sd", "i", "-dd", "o", "-sf", names + "x.jpg"}).status,
              st::file_names_invalid);
}

TEST(Settings, LogFileIsOpenedBeforeTheProjectFileIsChecked) {
    temp_dir t;
    const fs::path log = t.path / "run.log";
    { std::ofstream(log) << "old\n"; }
    // The default log mode appends, and a successful reading adds nothing of its own, so the old
    // line stays.
    parsed appended = parse({"-sd", "i", "-dd", "o", "-logf", log.string()});
    EXPECT_EQ(appended.status, st::ok);
    EXPECT_TRUE(appended.s.logging);
    EXPECT_EQ(slurp(log), "old\n");

    // The failing -profile comes after the log was emptied.
    parsed p =
        parse({"-sd", "i", "-dd", "o", "-logf", log.string(), "-logm", "overwrite", "-profile"});
    EXPECT_EQ(p.status, st::project_file_invalid);
    EXPECT_EQ(slurp(log), "");

    // The folder does not exist, so the log cannot be opened. That failure is reported ahead of
    // the -profile fault that follows it, and the message names the file.
    const std::string missing = (t.path / "no such folder" / "x.log").string();
    parsed f = parse({"-sd", "i", "-dd", "o", "-logf", missing, "-profile"});
    EXPECT_EQ(f.status, st::log_open_failed);
    EXPECT_EQ(f.message, "\nError:\nDestination log file open failed. (file name invalid? or "
                         "file already opened?)\nDestination log file name: " +
                             missing + "\n\n");
}

} // namespace
