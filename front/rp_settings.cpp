/*
 * Parses the command line into converter_settings: read_settings calls read_options, which runs
 * six phases in a fixed order (paths, output choices, security, information, logging, added
 * options) and stops at the first non-ok status, then opens the log and reads the project file
 * name. An option is found anywhere in argv by its case-insensitive name, and its value is the
 * next argument. Each settings_status indexes the messages table, whose order the static asserts
 * tie to the enum; settings_error_line turns a message into one "ravelpix:" line. Helpers split
 * the -sf list, parse margins, find stray arguments and blank passwords in argv.
 */
#include "rp_settings.h"

#include "pc_ascii.h"
#include "pc_limits.h"
#include "pc_platform.h"
#include "pc_utf8.h"
#include "rp_log.h"
#include "rp_placement.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <iterator>

namespace {

using st = settings_status;

// One entry for each status, holding the full multi-line message that settings_message returns.
struct status_message {
    settings_status status;
    const char *text;
};

// clang-format off
constexpr status_message messages[] = {
    {st::ok, ""},
    {st::source_folder_missing, "Error:\nPlease set source folder.\n[Usage: -sd \"source folder\"]\n"},
    {st::source_folder_invalid, "Error:\nSource folder is invalid.\n[Usage: -sd \"source folder\"]\n"},
    {st::file_names_invalid, "Error:\nSource image file name is invalid.\n[Usage: -sf \"source image file name\"]\n"},
    {st::build_mode_invalid, "Error:\nBuild mode is invalid.\n[Usage: -bm 0/1]\n0 - Build one image to one PDF file\n1 - Build all images to one PDF file\n"},
    {st::dest_file_invalid, "Error:\nDestination PDF file name is invalid.\n[Usage: -df \"destination PDF file name\"]\n"},
    {st::dest_file_missing, "Error:\nPlease set destination PDF file name.\n[Usage: -df \"set destination PDF file name\"]\n"},
    {st::dest_folder_missing, "Error:\nPlease set destination folder.\n[Usage: -dd \"set destination folder\"]\n"},
    {st::dest_folder_invalid, "Error:\nDestination folder is invalid.\n[Usage: -dd \"set destination folder\"]\n"},
    {st::build_status_invalid, "Error:\nBuild status is invalid.\n[Usage: -bs 0/1]\n0 - Don't show the building information and status\n1 - Show the building information and status\n"},
    {st::page_size_invalid, "Error:\nPDF page size is invalid.\n[Usage: -ps default/auto]\ndefault - Set PDF page size to default page size (A4)\nauto - Automatically adjust PDF page size to source image size\n"},
    {st::overwrite_mode_invalid, "Error:\nFile overwrite mode is invalid.\n[Usage: -om 0/1]\n0 - Skip building destination PDF file if it already exists\n1 - Overwrite destination PDF file if it already exists\n"},
    {st::security_level_invalid, "Error:\nPDF security level is invalid.\n[Usage: -sl 0/1/2]\n0 - No PDF Password\n1 - Encrypt PDF document with 128-bit RC4\n2 - Encrypt PDF document with 128-bit AES\n"},
    {st::user_password_invalid, "Error:\nUser password is invalid.\n[Usage: -up userpassword]\n"},
    {st::owner_password_invalid, "Error:\nOwner password is invalid.\n[Usage: -op ownerpassword]\n"},
    {st::owner_password_missing, "Error:\nPlease set Owner Password.\nFor the sake of security, User Password must be protected with Owner Password.\n"},
    {st::passwords_equal, "Error:\nFor the sake of security, User Password and Owner Password must be different.\n"},
    {st::encryption_password_missing, "Error:\nEncryption needs an Owner Password; without one the PDF files would not be encrypted.\n[Usage: -sl 1/2 -op ownerpassword, or set RAVELPIX_OWNER_PASSWORD]\n"},
    {st::print_invalid, "Error:\nPDF file printing permission is invalid.\n[Usage: -prtp 0/1]\n0 - Disable PDF file printing\n1 - Enable PDF file printing\n"},
    {st::copy_invalid, "Error:\nPDF file copying & extracting permission is invalid.\n[Usage: -coep 0/1]\n0 - Disable copying and extracting graphics from PDF file\n1 - Enable copying and extracting graphics from PDF file\n"},
    {st::modify_invalid, "Error:\nPDF file modifying permission is invalid.\n[Usage: -modp 0/1]\n0 - Disable making any changes to PDF file\n1 - Enable making any changes to PDF file\n"},
    {st::comments_invalid, "Error:\nComments permission is invalid.\n[Usage: -comp 0/1]\n0 - Disable adding or changing comments or form fields to PDF file\n1 - Enable adding or changing comments or form fields to PDF file\n"},
    {st::assemble_invalid, "Error:\nPDF file assembling permission is invalid.\n[Usage: -asep 0/1]\n0 - Disable inserting, deleting, or rotating pages and creating bookmarks\n1 - Enable inserting, deleting, or rotating pages and creating bookmarks\n"},
    {st::forms_invalid, "Error:\nForm field filling permission is invalid.\n[Usage: -filp 0/1]\n0 - Disable form field filling\n1 - Enable form field filling\n"},
    {st::accessible_invalid, "Error:\nPDF file accessibility permission is invalid.\n[Usage: -acep 0/1]\n0 - Disable extracting graphics for accessibility purposes\n1 - Enable extracting graphics for accessibility purposes\n"},
    {st::hires_print_invalid, "Error:\nPDF file high-resolution printing permission is invalid.\n[Usage: -hrpp 0/1]\n0 - Disable high-resolution printing\n1 - Enable high-resolution printing\n"},
    {st::title_invalid, "Error:\nPDF document information 'Title' is invalid.\n[Usage: -dit \"your PDF document title\"]\n"},
    {st::author_invalid, "Error:\nPDF document information 'Author' is invalid.\n[Usage: -dia \"your PDF document author\"]\n"},
    {st::subject_invalid, "Error:\nPDF document information 'Subject' is invalid.\n[Usage: -dis \"your PDF document subject\"]\n"},
    {st::keywords_invalid, "Error:\nPDF document information 'Keywords' is invalid.\n[Usage: -dik \"your PDF document keywords\"]\n"},
    {st::log_file_invalid, "Error:\nDestination log file name is invalid.\n[Usage: -logf \"destination log file name\"]\n"},
    {st::log_mode_invalid, "Error:\nCreating mode of destination log file is invalid.\n[Usage: -logm overwrite/append]\noverwrite - overwrite destination log file if it's already exist\nappend - append current log infomation to destination log file\n"},
    {st::log_open_failed, "\nError:\nDestination log file open failed. (file name invalid? or file already opened?)\n"},
    {st::project_file_invalid, "Error:\nProject file name is invalid.\n[Usage: -profile \"your project file name\"]\n"},
    {st::auto_orientation_invalid, "Error:\nImage orientation mode is invalid.\n[Usage: -ao 0/1]\n0 - Ignore the orientation tag of images\n1 - Turn images as their orientation tag says\n"},
    {st::page_orientation_invalid, "Error:\nPDF page orientation is invalid.\n[Usage: -po portrait/auto]\nportrait - Set PDF pages upright\nauto - Turn PDF pages to landscape for images wider than tall\n"},
    {st::page_margin_invalid, "Error:\nPDF page margin is invalid.\n[Usage: -pm margin]\nmargin - Points, or a number followed by mm, cm or in, such as 15mm; it must leave room for the image\n"},
    {st::exit_status_invalid, "Error:\nExit status mode is invalid.\n[Usage: -es 0/1]\n0 - Always exit with status 0\n1 - Exit with status 1 when an image or document failed, 2 when the command line is invalid\n"},
    {st::threads_invalid, "Error:\nThread count is invalid.\n[Usage: -j N]\nN - Convert with N threads, 1 to 64 (default: the number of cores available)\n"},
    {st::copy_jpeg_invalid, "Error:\nJPEG copy mode is invalid.\n[Usage: -jc 0/1]\n0 - Transcode JPEG data\n1 - Copy JPEG data unchanged where viewers can read it as is\n"},
    {st::unknown_option, "Error:\nOption is unknown.\n[Usage: ravelpix without options lists every option]\n"},
    {st::stray_argument, "Error:\nArgument is not an option name.\n[Usage: -option \"option value\"]\n"},
};
// clang-format on

constexpr bool messages_in_status_order() {
    // settings_message indexes messages by the status value, so entry i must hold status i. With
    // the asserts, a status added without a message, or in the wrong place, fails to compile.
    for (std::size_t i = 0; i < std::size(messages); ++i)
        if (static_cast<std::size_t>(messages[i].status) != i)
            return false;
    return true;
}
static_assert(std::size(messages) == static_cast<std::size_t>(st::count_));
static_assert(messages_in_status_order());

// The value texts of an option with a fixed set of values, and what each means.
struct choice {
    const char *text;
    int value;
};
// Value texts are compared exactly with strcmp, so "Auto" or " 1" is rejected. An absent -logm
// takes the absent value 0, which is "append".
constexpr choice zero_one[] = {{"0", 0}, {"1", 1}};
constexpr choice page_sizes[] = {{"default", RP_PAGE_A4},    {"auto", RP_PAGE_FIT_IMAGE},
                                 {"letter", RP_PAGE_LETTER}, {"legal", RP_PAGE_LEGAL},
                                 {"a3", RP_PAGE_A3},         {"a5", RP_PAGE_A5}};
constexpr choice security_levels[] = {{"0", 0}, {"1", 1}, {"2", 2}};
constexpr choice log_modes[] = {{"append", 0}, {"overwrite", 1}};
constexpr choice page_orientations[] = {{"portrait", 0}, {"auto", 1}};

// Every option name of the command line; each takes one value.
constexpr const char *option_names[] = {
    "-sd",   "-sf",      "-bm",   "-df",   "-dd",   "-bs",   "-ps",   "-om",
    "-sl",   "-up",      "-op",   "-prtp", "-coep", "-modp", "-comp", "-asep",
    "-filp", "-acep",    "-hrpp", "-dit",  "-dia",  "-dis",  "-dik",  "-logf",
    "-logm", "-profile", "-ao",   "-po",   "-pm",   "-es",   "-j",    "-jc",
};

struct margin_unit {
    const char *suffix;
    double points;
};
// The empty suffix means points. "15mm" gives 15 × 72 / 25.4 ≈ 42.52 points, and "1in" gives 72.
constexpr margin_unit margin_units[] = {{"", 1}, {"mm", 72 / 25.4}, {"cm", 720 / 25.4}, {"in", 72}};

// Case-insensitive ASCII comparison, so "-SD" and "-sd" name the same option.
bool same_option(const char *arg, const char *name) {
    return pdc_ascii_strcasecmp(arg, name) == 0;
}

struct permission_option {
    const char *name;
    rp_permission flag;
    settings_status error;
};
// Validation order of the permission options.
constexpr permission_option permission_options[] = {
    {"-prtp", RP_PRINT, st::print_invalid},
    {"-coep", RP_COPY, st::copy_invalid},
    {"-modp", RP_MODIFY, st::modify_invalid},
    {"-comp", RP_ANNOTS, st::comments_invalid},
    {"-asep", RP_ASSEMBLE, st::assemble_invalid},
    {"-filp", RP_FORMS, st::forms_invalid},
    {"-acep", RP_ACCESSIBLE, st::accessible_invalid},
    {"-hrpp", RP_HIRES_PRINT, st::hires_print_invalid},
};
// One option for each permission flag; the flag is used as an index into requested_denials.
static_assert(std::size(permission_options) == RP_PERMISSION_COUNT);

struct info_option {
    const char *name;
    // A member pointer, so one loop in read_information fills all four strings.
    std::string converter_settings::*field;
    std::size_t capacity;
    settings_status error;
};
constexpr info_option info_options[] = {
    {"-dit", &converter_settings::title, RP_INFO_CAPACITY, st::title_invalid},
    {"-dia", &converter_settings::author, RP_INFO_CAPACITY, st::author_invalid},
    {"-dis", &converter_settings::subject, RP_INFO_CAPACITY, st::subject_invalid},
    {"-dik", &converter_settings::keywords, RP_KEYWORDS_CAPACITY, st::keywords_invalid},
};

// no_value means the name is the last argument, which is kept apart from an option that is not
// given at all.
enum class found { absent, no_value, value };

struct args {
    int argc;
    const char *const *argv;

    // Only the first occurrence counts, and the value is whatever argument follows, so "-sd -df"
    // takes "-df" as the source folder.
    found get(const char *name, const char *&value) const {
        int i = find_option(argv, name, argc);
        if (i < 0)
            return found::absent;
        if (i + 1 >= argc)
            return found::no_value;
        value = argv[i + 1];
        return found::value;
    }

    // Absent gives absent_value; a missing value or one outside the choices fails.
    template <std::size_t N>
    bool get_choice(const char *name, const choice (&choices)[N], int absent_value,
                    int &out) const {
        const char *v = nullptr;
        switch (get(name, v)) {
        case found::absent:
            out = absent_value;
            return true;
        case found::no_value:
            return false;
        case found::value:
            for (const choice &c : choices)
                if (std::strcmp(v, c.text) == 0) {
                    out = c.value;
                    return true;
                }
            return false;
        }
        // Reached only for a value of found outside the three cases handled above.
        return false;
    }
};

// Stores a folder with exactly one trailing separator added when missing.
bool set_folder(std::string &field, const char *value) {
    // An empty value becomes a lone separator. The length check comes after the separator is
    // appended, so a folder exactly RP_PATH_CAPACITY long without one is rejected.
    field = value;
    if (field.empty() || !pdc_is_separator(field.back()))
        field += PDC_PATH_SEPARATOR;
    return field.size() <= RP_PATH_CAPACITY;
}

// The capacity counts bytes, not characters; on failure the field keeps its old value.
bool set_text(std::string &field, const char *value, std::size_t capacity) {
    if (std::strlen(value) > capacity)
        return false;
    field = value;
    return true;
}

// A password from the command line, else from the environment (an empty
// variable counts as unset); ignored without encryption.
found get_password(const args &a, const char *option, const char *variable, int level,
                   const char *&value) {
    // The command line wins: "-up" as the last argument is no_value even when the variable is set.
    // At level 0 the environment is not read.
    const found f = a.get(option, value);
    if (f != found::absent || level == 0)
        return f;
    value = pdc_get_env(variable);
    return value && *value ? found::value : found::absent;
}

// The library keeps the first 32 bytes of a password.
bool same_password(const std::string &a, const std::string &b) {
    // At most PDC_PASSWORD_MAXLEN characters of each are compared, so two 40-byte passwords that
    // differ only at byte 35 count as equal.
    return a.compare(0, PDC_PASSWORD_MAXLEN, b, 0, PDC_PASSWORD_MAXLEN) == 0;
}

// Source, destination and how documents are built.
settings_status read_paths(const args &a, converter_settings &s) {
    const char *v = nullptr;
    // -sd is required in both build modes.
    switch (a.get("-sd", v)) {
    case found::absent:
        return st::source_folder_missing;
    case found::no_value:
        return st::source_folder_invalid;
    case found::value:
        if (!set_folder(s.source_folder, v))
            return st::source_folder_invalid;
    }

    switch (a.get("-sf", v)) {
    case found::absent:
        s.enumerate_folder = true;
        break;
    case found::no_value:
        return st::file_names_invalid;
    case found::value:
        s.enumerate_folder = false;
        // Empty pieces are dropped, so "-sf /" gives no names and the run has nothing to convert.
        s.file_names = split_file_names(v);
        if (s.file_names.size() > RP_MAX_FILE_NAMES)
            return st::file_names_invalid;
        for (const std::string &name : s.file_names)
            if (name.size() > RP_PATH_CAPACITY)
                return st::file_names_invalid;
    }

    // Read before -df, because whether -df is required depends on the build mode.
    if (!a.get_choice("-bm", zero_one, 0, s.build_mode))
        return st::build_mode_invalid;

    switch (a.get("-df", v)) {
    case found::absent:
        // In build mode 0 the destination file name is optional.
        if (s.build_mode == 1)
            return st::dest_file_missing;
        break;
    case found::no_value:
        return st::dest_file_invalid;
    case found::value:
        if (!set_text(s.dest_file_name, v, RP_PATH_CAPACITY))
            return st::dest_file_invalid;
    }

    switch (a.get("-dd", v)) {
    case found::absent:
        return st::dest_folder_missing;
    case found::no_value:
        return st::dest_folder_invalid;
    case found::value:
        if (!set_folder(s.dest_folder, v))
            return st::dest_folder_invalid;
    }

    return st::ok;
}

// Status display, page size and overwriting.
settings_status read_output_choices(const args &a, converter_settings &s) {
    int n = 0;
    // Status display defaults to 1 (shown) and overwriting to 0 (existing documents are skipped).
    if (!a.get_choice("-bs", zero_one, 1, n))
        return st::build_status_invalid;
    s.show_status = n != 0;
    if (!a.get_choice("-ps", page_sizes, RP_PAGE_A4, s.page_size))
        return st::page_size_invalid;
    if (!a.get_choice("-om", zero_one, 0, n))
        return st::overwrite_mode_invalid;
    s.overwrite_existing = n != 0;
    return st::ok;
}

// Encryption: level, passwords and the permissions they protect.
settings_status read_security(const args &a, converter_settings &s) {
    const char *v = nullptr;
    int n = 0;
    // Read first, because whether the passwords are stored depends on the level.
    if (!a.get_choice("-sl", security_levels, 0, s.security_level))
        return st::security_level_invalid;

    // Without encryption a password is checked for presence only, then ignored.
    switch (get_password(a, "-up", RP_USER_PASSWORD_ENV, s.security_level, v)) {
    case found::absent:
        break;
    case found::no_value:
        return st::user_password_invalid;
    case found::value:
        // At level 0 a given value is accepted but not stored, and user_password_given stays
        // false.
        if (s.security_level != 0) {
            if (!set_text(s.user_password, v, RP_PATH_CAPACITY))
                return st::user_password_invalid;
            s.user_password_given = true;
        }
    }
    switch (get_password(a, "-op", RP_OWNER_PASSWORD_ENV, s.security_level, v)) {
    case found::absent:
        break;
    case found::no_value:
        return st::owner_password_invalid;
    case found::value:
        if (s.security_level != 0) {
            if (!set_text(s.owner_password, v, RP_PATH_CAPACITY))
                return st::owner_password_invalid;
            s.owner_password_given = true;
        }
    }
    // Checked as the library will use them: an empty owner password does not
    // protect a user password, and passwords equal in their first 32 bytes are equal.
    if (s.user_password_given) {
        // Examples: a user password without -op, or a non-empty user password with an empty owner
        // password, gives owner_password_missing. An empty user and an empty owner password reach
        // the next check and count as equal.
        if (!s.owner_password_given || (!s.user_password.empty() && s.owner_password.empty()))
            return st::owner_password_missing;
        if (same_password(s.user_password, s.owner_password))
            return st::passwords_equal;
    }
    // Without any password the documents would come out unencrypted.
    if (s.security_level != 0 && s.owner_password.empty())
        return st::encryption_password_missing;

    for (const permission_option &p : permission_options) {
        // Each permission defaults to 1 (allowed); only "0" records a denial.
        if (!a.get_choice(p.name, zero_one, 1, n))
            return p.error;
        s.requested_denials[p.flag] = n == 0;
    }
    // Reset first, so effective_denials stay empty without encryption whatever was requested.
    s.effective_denials = {};
    if (s.security_level != 0 && s.owner_password_given) {
        // RC4 knows only the first four permissions.
        const int copied = s.security_level == 1 ? 4 : RP_PERMISSION_COUNT;
        for (int i = 0; i < copied; ++i)
            s.effective_denials[i] = s.requested_denials[i];
    }

    return st::ok;
}

// Document information, taken as UTF-8 text of limited length.
settings_status read_information(const args &a, converter_settings &s) {
    const char *v = nullptr;
    for (const info_option &o : info_options) {
        // The value is stored before the UTF-8 check; a failing value returns the error, so the
        // stored text is never used.
        switch (a.get(o.name, v)) {
        case found::absent:
            break;
        case found::no_value:
            return o.error;
        case found::value:
            // the library takes document information as UTF-8 text
            if (!set_text(s.*o.field, v, o.capacity) ||
                !pdc_is_valid_utf8(reinterpret_cast<const unsigned char *>(v), std::strlen(v)))
                return o.error;
        }
    }

    return st::ok;
}

// Log file and mode; the file is opened once every option has been read.
settings_status read_logging(const args &a, converter_settings &s) {
    const char *v = nullptr;
    int n = 0;
    switch (a.get("-logf", v)) {
    case found::absent:
        break;
    case found::no_value:
        return st::log_file_invalid;
    case found::value:
        if (!set_text(s.log_file_name, v, RP_PATH_CAPACITY))
            return st::log_file_invalid;
        // Logging is on only when -logf is given; -logm is still validated without it.
        s.logging = true;
    }
    if (!a.get_choice("-logm", log_modes, 0, n))
        return st::log_mode_invalid;
    s.log_overwrite = n != 0;

    return st::ok;
}

// The options beyond the original set, read before the log file is touched.
settings_status read_added_options(const args &a, converter_settings &s) {
    const char *v = nullptr;
    int n = 0;
    // Orientation tags are followed by default (1); pages stay portrait by default.
    if (!a.get_choice("-ao", zero_one, 1, n))
        return st::auto_orientation_invalid;
    s.auto_orient = n != 0;
    if (!a.get_choice("-po", page_orientations, 0, n))
        return st::page_orientation_invalid;
    s.landscape_auto = n != 0;
    switch (a.get("-pm", v)) {
    case found::absent:
        break;
    case found::no_value:
        return st::page_margin_invalid;
    case found::value: {
        // With the auto page size, page_format_size returns false and leaves both sides at
        // RP_PAGE_LIMIT. For A4, 595 by 842, the margin must be under 297.5 points, so "-pm 300"
        // fails. This relies on -ps having been read in read_output_choices.
        double width = RP_PAGE_LIMIT, height = RP_PAGE_LIMIT;
        page_format_size(s.page_size, width, height);
        if (!parse_margin(v, s.margin) || 2 * s.margin >= std::min(width, height))
            return st::page_margin_invalid;
    }
    }
    if (!a.get_choice("-es", zero_one, 0, n))
        return st::exit_status_invalid;
    s.exit_status = n != 0;
    switch (a.get("-j", v)) {
    case found::absent:
        break;
    case found::no_value:
        return st::threads_invalid;
    case found::value: {
        const char *end = v + std::strlen(v);
        // from_chars accepts a leading '-', so the first-character test is what rejects signs.
        // "8x" fails because rest is not at the end, and "" fails because *v is the terminator.
        const auto [rest, ec] = std::from_chars(v, end, s.threads);
        if (ec != std::errc() || rest != end || *v < '0' || *v > '9' || s.threads < 1 ||
            s.threads > RP_MAX_THREADS)
            return st::threads_invalid;
    }
    }
    if (!a.get_choice("-jc", zero_one, 0, n))
        return st::copy_jpeg_invalid;
    s.copy_jpeg = n != 0;
    // Only a caller that asks for exit statuses learns of arguments the tool passes over.
    if (s.exit_status) {
        // Index 0 is the program name and is never returned, so only a real argument gives a
        // status.
        const int i = first_unknown_argument(a.argc, a.argv);
        if (i > 0)
            return a.argv[i][0] == '-' ? st::unknown_option : st::stray_argument;
    }

    return st::ok;
}

settings_status read_options(const args &a, converter_settings &s, rp_log &log) {
    // The order matters: -df depends on -bm, -pm depends on -ps, and the log file is opened only
    // after every phase has passed, so an invalid option leaves it untouched.
    for (auto phase : {read_paths, read_output_choices, read_security, read_information,
                       read_logging, read_added_options})
        if (const settings_status status = phase(a, s); status != st::ok)
            return status;

    const char *v = nullptr;
    if (s.logging && !open_log(log, s.log_file_name.c_str(), s.log_overwrite))
        return st::log_open_failed;

    // Read after the log is opened, so an invalid -profile is reported after the log file has been
    // created or opened.
    switch (a.get("-profile", v)) {
    case found::absent:
        break;
    case found::no_value:
        return st::project_file_invalid;
    case found::value:
        if (!set_text(s.project_file_name, v, RP_PATH_CAPACITY))
            return st::project_file_invalid;
    }
    return st::ok;
}

} // namespace

// Every argument is searched, including values, and the first match wins; -1 when absent.
int find_option(const char *const *argv, const char *name, int argc) {
    for (int i = 0; i < argc; ++i)
        if (same_option(argv[i], name))
            return i;
    return -1;
}

// Examples: ".5in" gives 36 points and "0" gives 0. "15 mm", "15MM" and "1e2" are rejected,
// because chars_format::fixed reads no exponent and the suffix must follow the number exactly and
// in lower case.
bool parse_margin(const char *text, double &points) {
    // Digits first: no sign, blank, exponent or word such as "inf" gets through.
    if (!((*text >= '0' && *text <= '9') || *text == '.'))
        return false;
    const char *end = text + std::strlen(text);
    double value = 0;
    const auto [rest, ec] = std::from_chars(text, end, value, std::chars_format::fixed);
    if (ec != std::errc() || !std::isfinite(value))
        return false;
    for (const margin_unit &u : margin_units)
        if (std::strcmp(rest, u.suffix) == 0) {
            points = value * u.points;
            return true;
        }
    return false;
}

// Options are expected at odd positions with their values after them, so only arguments 1, 3, 5
// and so on are checked. In "ravelpix -sd in extra -dd out" index 3, "extra", is returned and
// reported as a stray argument because it has no leading '-'.
int first_unknown_argument(int argc, const char *const *argv) {
    for (int i = 1; i < argc; i += 2)
        if (std::none_of(std::begin(option_names), std::end(option_names),
                         [&](const char *name) { return same_option(argv[i], name); }))
            return i;
    return -1;
}

// Decided from the raw arguments before any setting is read: any -es not followed by exactly "0"
// counts, including "-es 2" and "-es" as the last argument.
bool exit_status_requested(int argc, const char *const *argv) {
    const int i = find_option(argv, "-es", argc);
    return i >= 0 && !(i + 1 < argc && std::strcmp(argv[i + 1], "0") == 0);
}

std::string settings_error_line(settings_status status, int argc, const char *const *argv,
                                const converter_settings &s) {
    const std::string text = settings_message(status);
    // 7 is the length of "Error:\n"; the reason is the rest of that line.
    const std::size_t from = text.find("Error:\n") + 7;
    const std::string reason = text.substr(from, text.find('\n', from) - from);
    std::string subject;
    if (status == st::unknown_option || status == st::stray_argument) {
        const int i = first_unknown_argument(argc, argv);
        subject = i > 0 ? argv[i] : "";
    } else if (status == st::log_open_failed) {
        subject = s.log_file_name;
    } else if (const std::size_t at = text.find("[Usage: -"); at != std::string::npos) {
        // 8 skips "[Usage: ", so the subject starts at the option's '-' and runs to the next blank
        // or ']'. build_mode_invalid gives "ravelpix: -bm: Build mode is invalid.\n";
        // owner_password_missing has no usage text and gives "ravelpix: Please set Owner
        // Password.\n".
        const std::size_t name = at + 8;
        subject = text.substr(name, text.find_first_of(" ]", name) - name);
    }
    return "ravelpix: " + (subject.empty() ? "" : subject + ": ") + reason + "\n";
}

std::vector<std::string> split_file_names(const std::string &list) {
    std::vector<std::string> names;
    std::size_t start = 0;
    // The bound is <= so the piece after the last '/' is taken too; "a.jpg//b.jpg/" gives "a.jpg"
    // and "b.jpg".
    while (start <= list.size()) {
        std::size_t end = list.find('/', start);
        if (end == std::string::npos)
            end = list.size();
        if (end > start)
            names.push_back(list.substr(start, end - start));
        start = end + 1;
    }
    return names;
}

void hide_passwords(int argc, char **argv) {
    // every value that read_settings may have taken, found before any is blanked
    std::vector<char *> values;
    for (int i = 1; i + 1 < argc; ++i)
        if (find_option(argv + i, "-up", 1) == 0 || find_option(argv + i, "-op", 1) == 0)
            values.push_back(argv[i + 1]);
    for (char *v : values)
        std::memset(v, 0, std::strlen(v));
}

const char *settings_message(settings_status status) {
    // status must be below count_, the size of messages.
    return messages[static_cast<std::size_t>(status)].text;
}

settings_status read_settings(int argc, const char *const *argv, converter_settings &s, rp_log &log,
                              std::string &message) {
    // Messages are taken from the table for every status, so ok gives an empty message.
    settings_status status = read_options(args{argc, argv}, s, log);
    message = settings_message(status);
    if (status == st::log_open_failed) {
        message += "Destination log file name: ";
        message += s.log_file_name;
        message += "\n\n";
    } else if (status == st::unknown_option || status == st::stray_argument) {
        message += status == st::unknown_option ? "Option: " : "Argument: ";
        // argv is unchanged since read_added_options, so this gives the same index that produced
        // the status, which is always above 0.
        message += argv[first_unknown_argument(argc, argv)];
        message += "\n";
    }
    return status;
}
