/*
 * Makes uniquely named temporary folders and files from stem plus "XXXXXX" under the system's
 * temporary folder; temp_folder removes its folder and contents when destroyed.
 */
#include "test_temp.h"

#include "test_os.h"

#include <cstdlib>
#include <filesystem>

namespace {

std::string name_pattern(const char *stem) {
    return (std::filesystem::temp_directory_path() / (std::string(stem) + "XXXXXX")).string();
}

} // namespace

std::string make_temp_folder(const char *stem) {
    std::string name = name_pattern(stem);
    // mkdtemp fills in the Xs within name's buffer, so name holds the created path.
    return mkdtemp(name.data()) ? name : std::string();
}

std::string make_temp_file(const char *stem) {
    std::string name = name_pattern(stem);
    const int fd = mkstemp(name.data());
    if (fd < 0)
        return {};
    close(fd);
    return name;
}

temp_folder::~temp_folder() {
    // The error_code form keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    if (!path.empty())
        std::filesystem::remove_all(path, ignored);
}
