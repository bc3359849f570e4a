// The tool's settings: one record filled from the command line, validated in a
// fixed order, read-only once the conversion starts.
#ifndef RP_SETTINGS_H
#define RP_SETTINGS_H

#include <array>
#include <cstddef>
#include <string>
#include <vector>

struct rp_log;

// Capacities of the text fields, in bytes, terminating zero not counted.
inline constexpr std::size_t RP_PATH_CAPACITY = 511;
inline constexpr std::size_t RP_INFO_CAPACITY = 255;
inline constexpr std::size_t RP_KEYWORDS_CAPACITY = 1279;
inline constexpr std::size_t RP_MAX_FILE_NAMES = 128;

// Most threads -j accepts.
#define RP_MAX_THREADS 64

// Page-size codes.
inline constexpr int RP_PAGE_A4 = 5;
inline constexpr int RP_PAGE_FIT_IMAGE = 0;
inline constexpr int RP_PAGE_LETTER = 6;
inline constexpr int RP_PAGE_LEGAL = 7;
inline constexpr int RP_PAGE_A3 = 8;
inline constexpr int RP_PAGE_A5 = 9;

// Order of the permission flags.
enum rp_permission {
    RP_PRINT,
    RP_MODIFY,
    RP_COPY,
    RP_ANNOTS,
    RP_ASSEMBLE,
    RP_ACCESSIBLE,
    RP_FORMS,
    RP_HIRES_PRINT,
    RP_PERMISSION_COUNT
};

struct converter_settings {
    std::string source_folder; // ends with the path separator
    bool enumerate_folder = true;
    std::vector<std::string> file_names;
    int build_mode = 0;
    std::string dest_file_name;
    std::string dest_folder; // ends with the path separator
    bool show_status = true;
    int page_size = RP_PAGE_A4;
    bool overwrite_existing = false;
    int security_level = 0;
    std::string user_password;
    bool user_password_given = false;
    std::string owner_password;
    bool owner_password_given = false;
    std::array<bool, RP_PERMISSION_COUNT> requested_denials{};
    std::array<bool, RP_PERMISSION_COUNT> effective_denials{};
    std::string title, author, subject, keywords;
    std::string log_file_name;
    bool logging = false; // -logf was given
    bool log_overwrite = false;
    std::string project_file_name;

    // Beyond the original options.
    bool auto_orient = true;     // -ao: turn images as their orientation tag says
    bool landscape_auto = false; // -po auto: landscape pages for images wider than tall
    double margin = 0;           // -pm, in points, on every side of the image
    bool exit_status = false;    // -es 1: exit status and failure lines on standard error
    int threads = 0;             // -j; 0: the cores available
    bool copy_jpeg = false;      // -jc 1: JPEG data copied unchanged where the library allows
};

// Outcome of reading the command line; every value but ok ends the run with its message.
enum class settings_status {
    ok,
    source_folder_missing,
    source_folder_invalid,
    file_names_invalid,
    build_mode_invalid,
    dest_file_invalid,
    dest_file_missing,
    dest_folder_missing,
    dest_folder_invalid,
    build_status_invalid,
    page_size_invalid,
    overwrite_mode_invalid,
    security_level_invalid,
    user_password_invalid,
    owner_password_invalid,
    owner_password_missing,
    passwords_equal,
    encryption_password_missing,
    print_invalid,
    copy_invalid,
    modify_invalid,
    comments_invalid,
    assemble_invalid,
    forms_invalid,
    accessible_invalid,
    hires_print_invalid,
    title_invalid,
    author_invalid,
    subject_invalid,
    keywords_invalid,
    log_file_invalid,
    log_mode_invalid,
    log_open_failed,
    project_file_invalid,
    auto_orientation_invalid,
    page_orientation_invalid,
    page_margin_invalid,
    exit_status_invalid,
    threads_invalid,
    copy_jpeg_invalid,
    unknown_option,
    stray_argument,
    count_
};

// Index of the first argument equal to name ignoring ASCII case, program name
// and option values included; -1 when there is none.
int find_option(const char *const *argv, const char *name, int argc);

// Splits a "/"-separated list of names, dropping empty parts.
std::vector<std::string> split_file_names(const std::string &list);

// Passwords the command line does not give are taken from these variables
// of the environment, which other users of the machine cannot read.
inline constexpr const char *RP_USER_PASSWORD_ENV = "RAVELPIX_USER_PASSWORD";
inline constexpr const char *RP_OWNER_PASSWORD_ENV = "RAVELPIX_OWNER_PASSWORD";

// Reads and validates every option into s; opens the log file into log when
// one is asked for. On failure the message to print is in message.
settings_status read_settings(int argc, const char *const *argv, converter_settings &s, rp_log &log,
                              std::string &message);

// Blanks the value of every -up and -op argument in place, so that the
// process list no longer shows the passwords; settings are then read from a
// copy made before.
void hide_passwords(int argc, char **argv);

// The fixed message of a failure (the log-open failure adds the file name,
// the unknown option and stray argument failures add the argument).
const char *settings_message(settings_status status);

// A margin value in points: a number, or a number directly followed by "mm",
// "cm" or "in". False for anything else, negative values included.
bool parse_margin(const char *text, double &points);

// Index of the first argument that stands where an option name is expected
// and is none; -1 when every option name is known.
int first_unknown_argument(int argc, const char *const *argv);

// Whether the command line asks for exit statuses (-es with any value but "0"):
// a bad -es value is itself an invalid command line.
bool exit_status_requested(int argc, const char *const *argv);

// The standard error line of a refused command line: "ravelpix: ", what it is
// about (option, argument or file) when known, and the reason.
std::string settings_error_line(settings_status status, int argc, const char *const *argv,
                                const converter_settings &s);

#endif
