// Messages for files that cannot be opened, chosen by the system error number.
#include "pc_file.h"

#include <cerrno>
#include <cstring>

namespace {

// One row per system error number, holding the message number for an open for reading and the one
// for any other open.
struct errno_row {
    int syserr;
    int readnum;  // a variant of PDC_E_IO_RDOPEN
    int writenum; // a variant of PDC_E_IO_WROPEN
};

// Searched front to back, and the first row whose syserr matches wins, so a second row for the
// same errno would never be reached; e.g. EACCES while reading gives PDC_E_IO_RDOPEN_PERM.
constexpr errno_row errno_map[] = {
    {ENOENT, PDC_E_IO_RDOPEN_NOTFOUND, PDC_E_IO_WROPEN_NODIR},
    {ENOTDIR, PDC_E_IO_RDOPEN_NOTFOUND, PDC_E_IO_WROPEN_NOPATH},
    {ENXIO, PDC_E_IO_RDOPEN_DEVICE, PDC_E_IO_WROPEN_DEVICE},
    {ENODEV, PDC_E_IO_RDOPEN_DEVICE, PDC_E_IO_WROPEN_DEVICE},
    {EACCES, PDC_E_IO_RDOPEN_PERM, PDC_E_IO_WROPEN_PERM},
    {EPERM, PDC_E_IO_RDOPEN_PERM, PDC_E_IO_WROPEN_PERM},
    {EMFILE, PDC_E_IO_RDOPEN_TOOMANY, PDC_E_IO_WROPEN_TOOMANY},
    {ENFILE, PDC_E_IO_RDOPEN_TOOMANY, PDC_E_IO_WROPEN_TOOMANY},
    {EISDIR, PDC_E_IO_RDOPEN_ISDIR, PDC_E_IO_WROPEN_ISDIR},
    {EEXIST, PDC_E_IO_WROPEN_EXISTS, PDC_E_IO_WROPEN_EXISTS},
    {ENAMETOOLONG, PDC_E_IO_WROPEN_TOOLONG, PDC_E_IO_WROPEN_TOOLONG},
    {ENOSPC, PDC_E_IO_WROPEN_NOSPACE, PDC_E_IO_WROPEN_NOSPACE},
    {EINVAL, PDC_E_IO_RDOPEN_SYNTAX, PDC_E_IO_WROPEN_SYNTAX},
    {EILSEQ, PDC_E_IO_RDOPEN_SYNTAX, PDC_E_IO_WROPEN_SYNTAX},
    {EROFS, PDC_E_IO_WROPEN_NOCREATE, PDC_E_IO_WROPEN_NOCREATE},
    {ETXTBSY, PDC_E_IO_RDOPEN_BUSY, PDC_E_IO_WROPEN_BUSY},
    {EBUSY, PDC_E_IO_RDOPEN_BUSY, PDC_E_IO_WROPEN_BUSY},
#ifdef EDQUOT // Windows reports a full quota as a full disk
    {EDQUOT, PDC_E_IO_RDOPEN_QUOTA, PDC_E_IO_WROPEN_QUOTA},
#endif
};

// Checked at compile time by the static_assert below: no row may have errno 0, and no message
// number may lie below PDC_E_IO_RDOPEN_CODETEXT. A bad row stops the build.
constexpr bool map_ok() {
    for (const errno_row &r : errno_map) {
        if (r.syserr == 0 || r.readnum < PDC_E_IO_RDOPEN_CODETEXT ||
            r.writenum < PDC_E_IO_RDOPEN_CODETEXT)
            return false;
    }
    return true;
}
static_assert(map_ok());

// The system's text for an error number, or null when it has none.
const char *system_text(int syserr) {
    const char *text = std::strerror(syserr);
    // A null text, an empty text and any text starting with the 13 characters "Unknown error" all
    // count as no text, which selects the message without system text.
    if (!text || !*text || !std::strncmp(text, "Unknown error", 13))
        return nullptr;
    return text;
}

} // namespace

// A null qualifier or filename becomes an empty string, and any basenum other than PDC_E_IO_RDOPEN
// uses the write column. Errno 0 raises PDC_E_INT_SYSTEM_IO, and a mapped errno sets its own
// message. Any other errno falls back to a message with the number, plus the system text when
// strerror gives a usable one.
void pdc_set_fopen_errmsg_code(pdc_core *pdc, int basenum, const char *qualifier,
                               const char *filename, int syserr) {
    if (!qualifier)
        qualifier = "";
    if (!filename)
        filename = "";
    const bool reading = basenum == PDC_E_IO_RDOPEN;

    if (syserr == 0) {
        pdc_raise(pdc, PDC_E_INT_SYSTEM_IO, filename);
        return;
    }
    for (const errno_row &r : errno_map) {
        if (r.syserr == syserr) {
            pdc_set_message(pdc, reading ? r.readnum : r.writenum, qualifier, filename);
            return;
        }
    }
    // An unmapped errno such as 122 becomes the decimal text "122" in the message.
    const char *number = pdc_fmt_arg(pdc, "%d", syserr);
    if (const char *text = system_text(syserr))
        pdc_set_message(pdc, reading ? PDC_E_IO_RDOPEN_CODETEXT : PDC_E_IO_WROPEN_CODETEXT,
                        qualifier, filename, number, text);
    else
        pdc_set_message(pdc, reading ? PDC_E_IO_RDOPEN_CODE : PDC_E_IO_WROPEN_CODE, qualifier,
                        filename, number);
}

void pdc_set_fopen_errmsg(pdc_core *pdc, int basenum, const char *qualifier, const char *filename) {
    // Reads errno at the moment of the call, so it must follow the failing open before any other
    // call can overwrite errno.
    pdc_set_fopen_errmsg_code(pdc, basenum, qualifier, filename, errno);
}
