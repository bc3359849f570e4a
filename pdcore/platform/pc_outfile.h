// Output files that are complete or absent, part of the platform layer.
//
// A file is written under a hidden temporary name in the folder of its final
// name and takes the final name by a rename only when it is complete, so that
// an interrupted run never leaves a partial file under that name. The
// temporary file is created exclusively (never through a link, never over an
// existing file) and is readable by its owner only until it is committed.
//
// While a temporary file exists, SIGINT, SIGTERM, SIGHUP and SIGPIPE (on
// Windows: Ctrl+C, Ctrl+Break and closing the console) remove it before the
// process ends, once pdc_outfile_guard_signals has been called. One
// output file at a time is guarded: the program builds one document at a time.
#ifndef PC_OUTFILE_H
#define PC_OUTFILE_H

#include <cstddef>

// What is at a path, the last part never followed.
enum pdc_path_kind {
    pdc_path_absent,  // nothing of that name
    pdc_path_regular, // a regular file
    pdc_path_other,   // a symbolic link (dangling or not), folder, FIFO, device or socket
};

#define PDC_OUTFILE_NAMELEN 64 // temporary names: prefix, 6 letters or digits, suffix

struct pdc_outfile {
#ifdef _WIN32
    const char *path = nullptr; // as given to pdc_outfile_open
    size_t folder_len = 0;      // of its folder part, separator included
    void *handle = nullptr;     // the temporary file while it is being written
#else
    int dirfd = -1;             // the folder of the final name
    int fd = -1;                // the temporary file while it is being written
    long long written = 0;      // bytes written to it
    long long written_back = 0; // bytes whose writing to disk has been started
#endif
    const char *final_name = nullptr;         // inside the path given to pdc_outfile_open
    char temp_name[PDC_OUTFILE_NAMELEN] = {}; // "" when there is no temporary file
};

// Opens the folder of path and tells what is at path now. path must outlive the
// record. False, with errno set, when the folder cannot be opened or path ends
// in a separator.
bool pdc_outfile_open(pdc_outfile *of, const char *path, pdc_path_kind *kind);

// Whether this process may write the regular file that is at the final name.
bool pdc_outfile_writable(const pdc_outfile *of);

// Creates the temporary file: prefix, 6 random letters or digits, suffix (the
// prefix should begin with '.' to keep it hidden). False, with errno set, when
// it cannot be created.
bool pdc_outfile_create(pdc_outfile *of, const char *prefix, const char *suffix);

// Writes to the temporary file; the count written, short on failure.
size_t pdc_outfile_write(pdc_outfile *of, const void *data, size_t size);

enum pdc_commit_result {
    pdc_commit_done,         // the file is in place under its final name
    pdc_commit_write_failed, // its contents could not be made durable
    pdc_commit_name_taken,   // without replace: something appeared at the final name
    pdc_commit_rename_failed,
};

// Gives the temporary file its final mode (a new file's mode under the umask,
// or the mode, owner and group of the regular file it replaces, as far as this
// process may set them), makes it durable, and renames it to the final name,
// replacing what is there only with replace. The temporary file stays
// when this fails; pdc_outfile_discard removes it.
pdc_commit_result pdc_outfile_commit(pdc_outfile *of, bool replace);

// Removes the temporary file if there still is one and closes everything. Safe
// to call more than once and after pdc_outfile_commit.
void pdc_outfile_discard(pdc_outfile *of);

// Installs the signal handlers that remove the temporary file and end the
// process with the signal's usual status. Signals that were ignored when the
// process started stay ignored.
void pdc_outfile_guard_signals();

// Tests only: the source of random bytes for temporary names (null: the
// system's).
void pdc_outfile_set_random(void (*fill)(unsigned char *buf, size_t len));

#endif
