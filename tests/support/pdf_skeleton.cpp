/*
 * Writes a one-page PDF through the pdc output layer. The order is a file identifier, output
 * setup, one stream object per requested content stream, then page, page tree, info and catalog,
 * and last the cross-reference table and trailer. Catalog and page tree numbers are reserved
 * before any object is written, so the page can name its parent and the catalog can come last
 * under its reserved number. opt.after_object runs after setup and after each written object,
 * letting a test look at the output at every stage. The other functions give each test its own
 * temporary directory and whole-file reads and writes.
 */
#include "pdf_skeleton.h"
#include "test_os.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

bool pdf_skeleton_write(pdc_outstream *out, const pdf_skeleton_options &opt) {
    auto after = [&] {
        if (opt.after_object)
            opt.after_object();
    };

    // a fixed identifier keeps the output reproducible
    pdc_start_fileid(out);
    pdc_feed_fileid(out, "pdf_skeleton", 12);
    pdc_finish_fileid(out, false);

    pdc_outoptions oo;
    pdc_reset_outoptions(&oo);
    oo.filename = opt.filename;
    oo.fp = opt.fp;
    oo.writeproc = opt.writeproc;
    oo.flush = opt.flush;
    oo.userpassword = opt.userpassword;
    oo.masterpassword = opt.masterpassword;
    oo.permissions = opt.permissions;
    oo.pwencoding = opt.pwencoding;
    oo.plainmetadata = opt.plainmetadata;
    // Any non-empty password or nonzero permissions turns encryption on with a key length of 16;
    // otherwise the key length is 0.
    const bool encrypted = (opt.userpassword && *opt.userpassword) ||
                           (opt.masterpassword && *opt.masterpassword) || opt.permissions;
    oo.keylength = encrypted ? 16 : 0;
    // On failure no object is written and after_object is never called.
    if (!pdc_init_output(nullptr, out, opt.compatibility, &oo))
        return false;
    after();

    const int catalog = pdc_alloc_id(out);
    const int pages = pdc_alloc_id(out);

    std::vector<int> contents;
    for (const pdf_skeleton_stream &s : opt.streams) {
        // Compression is chosen per stream before its object opens, and /Filter is written only
        // when the level left compression on.
        pdc_set_compression(out, s.level);
        const int id = pdc_open_object(out, 0);
        contents.push_back(id);
        // The length goes into its own object, written after the stream, because the size is known
        // only once the data has gone out.
        const int length_id = pdc_alloc_id(out);
        pdc_write_text(out, "<<");
        pdc_write_format(out, PDC_REF_DICT, "/Length", static_cast<long>(length_id));
        if (pdc_get_compression(out))
            pdc_write_text(out, "/Filter/FlateDecode\n");
        pdc_write_text(out, ">>\n");
        pdc_open_pdfstream(out);
        pdc_write_bytes(out, s.content.data(), s.content.size());
        pdc_close_pdfstream(out);
        pdc_write_text(out, "endobj\n");
        pdc_write_lengthobj(out, length_id);
        after();
    }

    const int page = pdc_open_object(out, 0);
    pdc_write_text(out, "<</Type/Page\n");
    pdc_write_format(out, PDC_REF_DICT, "/Parent", static_cast<long>(pages));
    // A4 in points.
    pdc_write_format(out, "/MediaBox[0 0 %f %f]\n", 595.2756, 841.8898);
    pdc_write_text(out, "/Resources<<>>\n/Contents[");
    for (int id : contents)
        pdc_write_format(out, PDC_REF_ARRAY, static_cast<long>(id));
    pdc_write_text(out, "]\n>>\nendobj\n");
    pdc_flush_output(out); // as after every page
    after();

    // Written under the number reserved at the start, which the page already referenced as
    // /Parent.
    pdc_open_object(out, pages);
    pdc_write_text(out, "<</Type/Pages\n/Count 1\n/Kids[");
    pdc_write_format(out, PDC_REF_ARRAY, static_cast<long>(page));
    pdc_write_text(out, "]\n>>\nendobj\n");
    after();

    const int info = pdc_open_object(out, 0);
    pdc_write_text(out, "<</Title");
    // The explicit length lets the title contain any bytes, including zeros.
    pdc_put_pdftext(out, opt.title.data(), static_cast<int>(opt.title.size()));
    pdc_write_text(out, "\n/Producer");
    pdc_put_pdftext(out, "pdf_skeleton", 0);
    pdc_write_text(out, "\n>>\nendobj\n");
    after();

    pdc_open_object(out, catalog);
    pdc_write_text(out, "<</Type/Catalog\n");
    pdc_write_format(out, PDC_REF_DICT, "/Pages", static_cast<long>(pages));
    pdc_write_text(out, ">>\nendobj\n");
    after();

    pdc_write_xreftable(out);
    pdc_write_trailerdict(out, info, catalog, 0, -1, -1, -1);
    after();
    pdc_close_output(out);
    after();
    return true;
}

std::string skeleton_tmpdir() {
    const testing::TestInfo *info = testing::UnitTest::GetInstance()->current_test_info();
    // Outside a running test the name is "x". Slashes from parameterised test names are replaced
    // so the name stays one path component.
    std::string name = info ? std::string(info->test_suite_name()) + "." + info->name() : "x";
    for (char &c : name)
        if (c == '/')
            c = '_';
    const auto dir = std::filesystem::temp_directory_path() /
                     ("ravelpix-" + std::to_string(getpid()) + "-" + name);
    // Old contents are removed so each run starts empty; the process id keeps concurrent runs
    // apart.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir.string();
}

std::string skeleton_read_file(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    // A file that cannot be opened yields an empty string.
    ss << in.rdbuf();
    return ss.str();
}

void skeleton_write_file(const std::string &path, const std::string &data) {
    std::ofstream out(path, std::ios::binary);
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
}
