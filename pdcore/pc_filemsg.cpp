// Messages for files that cannot be opened, chosen by the system error number.
#include "pc_file.h"

#include <cerrno>
#include <cstring>

namespace {

struct errno_row {
    int syserr;
    int readnum;  // message with base 1010
    int writenum; // message with base 1012
};

constexpr errno_row errno_map[] = {
    {ENOENT, 1016, 1018},       {ENOTDIR, 1016, 1042},      {ENXIO, 1017, 1019},
    {ENODEV, 1017, 1019},       {EACCES, 1020, 1022},       {EPERM, 1020, 1022},
    {EMFILE, 1024, 1026},       {ENFILE, 1024, 1026},       {EISDIR, 1028, 1030},
    {EEXIST, 1032, 1032},       {ENAMETOOLONG, 1034, 1034}, {ENOSPC, 1036, 1036},
    {EINVAL, 1037, 1038},       {EILSEQ, 1037, 1038},       {EROFS, 1040, 1040},
    {ETXTBSY, 1044, 1046},      {EBUSY, 1044, 1046},
#ifdef EDQUOT // Windows reports a full quota as a full disk
    {EDQUOT, 1064, 1066},
#endif
};

constexpr bool map_ok() {
    for (const errno_row &r : errno_map) {
        if (r.syserr == 0 || r.readnum < 1009 || r.writenum < 1009)
            return false;
    }
    return true;
}
static_assert(map_ok());

// The system's text for an error number, or null when it has none.
const char *system_text(int syserr) {
    const char *text = std::strerror(syserr);
    if (!text || !*text || !std::strncmp(text, "Unknown error", 13))
        return nullptr;
    return text;
}

} // namespace

void pdc_set_fopen_errmsg_code(pdc_core *pdc, int basenum, const char *qualifier,
                               const char *filename, int syserr) {
    if (!qualifier)
        qualifier = "";
    if (!filename)
        filename = "";
    const bool reading = basenum == 1010;

    if (syserr == 0) {
        pdc_raise(pdc, 1940, filename);
        return;
    }
    for (const errno_row &r : errno_map) {
        if (r.syserr == syserr) {
            pdc_set_message(pdc, reading ? r.readnum : r.writenum, qualifier, filename);
            return;
        }
    }
    const char *number = pdc_fmt_arg(pdc, "%d", syserr);
    if (const char *text = system_text(syserr))
        pdc_set_message(pdc, reading ? 1009 : 1015, qualifier, filename, number, text);
    else
        pdc_set_message(pdc, reading ? 1011 : 1013, qualifier, filename, number);
}

void pdc_set_fopen_errmsg(pdc_core *pdc, int basenum, const char *qualifier,
                          const char *filename) {
    pdc_set_fopen_errmsg_code(pdc, basenum, qualifier, filename, errno);
}
