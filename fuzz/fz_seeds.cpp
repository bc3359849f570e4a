/*
 * Builds the named seed inputs of the fuzz targets from the fixture generators and from an
 * optional folder of sample files. fz_make_seeds makes the JPEG and JPX images once, hands them
 * unchanged to their own targets and again behind one settings byte to the document target, then
 * adds ICC profiles, EXIF blocks, option lists, text conversions and resource files. Where a
 * target reads leading bytes before its payload, the seeds carry them: one settings byte, one
 * table byte, or the four bytes that conversion lays out.
 */
#include "fz_seeds.h"

#include "exif_fixtures.h"
#include "icc_fixtures.h"
#include "jpeg_fixtures.h"
#include "jpx_fixtures.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

using blob = std::vector<unsigned char>;

blob text_blob(const std::string &s) {
    return blob(s.begin(), s.end());
}

// Sized first and filled, not grown by insert: GCC 12 sees false bounds errors there.
blob prefixed(unsigned char first, const blob &rest) {
    // Every byte starts as first and all but b[0] are then overwritten, so an empty rest still
    // yields the one-byte blob {first}.
    blob b(1 + rest.size(), first);
    std::copy(rest.begin(), rest.end(), b.begin() + 1);
    return b;
}

std::vector<std::pair<std::string, blob>> jpegs() {
    std::vector<std::pair<std::string, blob>> out;
    // One spec is changed step by step, and each seed takes its state at that point:
    // "refused-arithmetic" keeps arithmetic from the line before while progressive is off again.
    // Reordering these lines therefore changes which settings each seed gets.
    jpeg_spec s;
    s.width = 24;
    s.height = 16;
    out.emplace_back("baseline", make_jpeg(s));
    s.progressive = true;
    out.emplace_back("progressive", make_jpeg(s));
    s.arithmetic = true;
    out.emplace_back("progressive-arithmetic", make_jpeg(s));
    s.progressive = false;
    out.emplace_back("refused-arithmetic", make_jpeg(s)); // sequential arithmetic: no PDF filter
    s.arithmetic = false;
    s.separate_scans = true;
    out.emplace_back("separate-scans", make_jpeg(s));
    s.separate_scans = false;
    s.subsample = false;
    s.restart_rows = 1;
    s.density_unit = 0;
    s.x_density = 2;
    s.y_density = 1;
    out.emplace_back("restarts-aspect", make_jpeg(s));
    jpeg_spec g;
    g.width = 9;
    g.height = 7;
    g.components = 1;
    g.jfif = false;
    g.markers.push_back({0xE1, exif_orientation(6, true, 300)});
    out.emplace_back("grey-exif", make_jpeg(g));
    jpeg_spec c;
    c.width = 16;
    c.height = 16;
    c.components = 4;
    c.markers = icc_markers(icc_cmyk_output(2.1), 400);
    c.markers.push_back(photoshop_marker(
        photoshop_block(0x03ED, "", {0, 150, 0, 0, 0, 1, 0, 1, 0, 150, 0, 0, 0, 1, 0, 1})));
    out.emplace_back("cmyk-icc-photoshop", make_jpeg(c));
    jpeg_spec r;
    r.width = 8;
    r.height = 8;
    r.markers = icc_markers(icc_srgb(2.1), 65519);
    out.emplace_back("rgb-icc", make_jpeg(r));
    return out;
}

std::vector<std::pair<std::string, blob>> jpxs() {
    std::vector<std::pair<std::string, blob>> out;
    const blob box = jpx_jp2c();
    // The jp2c box without its first eight bytes, rewrapped by jpx_xlbox in the last seed.
    const blob code_stream(box.begin() + 8, box.end());
    out.emplace_back("minimal", jpx_minimal());
    out.emplace_back("jpx-grey", jpx_minimal("jpx ", 17));
    out.emplace_back("sycc", jpx_minimal("jp2 ", 18));
    out.emplace_back("resolution",
                     jpx_insert_in_jp2h(jpx_minimal(),
                                        jpx_box("res ", jpx_resbox("resc", 300, 1, 300, 1, 0, 0))));
    out.emplace_back("display-resolution",
                     jpx_insert_in_jp2h(jpx_minimal(),
                                        jpx_box("res ", jpx_resbox("resd", 72, 1, 144, 1, 1, 1))));
    out.emplace_back(
        "icc-method",
        jpx_cat({jpx_signature(), jpx_ftyp("jp2 "),
                 jpx_box("jp2h", jpx_cat({jpx_ihdr(16, 24, 7), jpx_colr_method(2)})), jpx_jp2c()}));
    out.emplace_back("xlbox",
                     jpx_cat({jpx_signature(), jpx_ftyp("jp2 "),
                              jpx_box("jp2h", jpx_cat({jpx_ihdr(5, 7, 15), jpx_colr_enum(16)})),
                              jpx_xlbox("jp2c", code_stream)}));
    return out;
}

std::vector<std::pair<std::string, blob>> samples(const std::string &dir) {
    std::vector<std::pair<std::string, blob>> out;
    // An empty name or a path that is not a directory gives no samples; this is not an error.
    if (dir.empty() || !std::filesystem::is_directory(dir))
        return out;
    // Directory iteration order is unspecified, so the order of these seeds can differ between
    // systems; each seed is named after its file.
    for (const auto &e : std::filesystem::directory_iterator(dir)) {
        std::ifstream in(e.path(), std::ios::binary);
        out.emplace_back("sample-" + e.path().filename().string(),
                         blob(std::istreambuf_iterator<char>(in), {}));
    }
    return out;
}

// Four bytes of settings (formats, flags, encodings), then the text.
blob conversion(unsigned char in, unsigned char out, unsigned flags, const std::string &text) {
    // fz_textconv reads the bytes this way: b[0] % 8 picks the input format, b[1] % 5 the output
    // format, and the low twelve bits of b[2] | b[3] << 8 the flags. The high nibbles of b[3] and
    // b[1] pick the input and output encodings, and bits 4 and 5 of b[0] pick the UTF-16 order.
    blob b(4 + text.size());
    b[0] = in;
    b[1] = out;
    // The flags are stored low byte first, matching data[2] | data[3] << 8 in the target.
    b[2] = static_cast<unsigned char>(flags);
    b[3] = static_cast<unsigned char>(flags >> 8);
    std::copy(text.begin(), text.end(), b.begin() + 4);
    return b;
}

} // namespace

std::vector<fz_seed> fz_make_seeds(const std::string &samples_dir) {
    std::vector<fz_seed> seeds;
    // The target string must be one of the names in fz_all_targets for the seed to reach a target.
    const auto add = [&](const char *target, const std::string &name, const blob &data) {
        seeds.push_back({target, name, data});
    };

    const auto j = jpegs();
    const auto x = jpxs();
    const auto s = samples(samples_dir);
    for (const auto &[name, data] : j)
        add("jpeg", name, data);
    // Sample files are added only as jpeg seeds, not as document seeds.
    for (const auto &[name, data] : s)
        add("jpeg", name, data);
    for (const auto &[name, data] : x)
        add("jpx", name, data);

    // every settings byte over one JPEG, and a few over the others
    for (unsigned pick : {0x00u, 0x01u, 0x05u, 0x09u, 0x16u, 0x21u, 0x42u, 0x83u, 0xFFu})
        add("document", "baseline-" + std::to_string(pick),
            prefixed(static_cast<unsigned char>(pick), j[0].second));
    for (const auto &[name, data] : j)
        add("document", name, prefixed(0x21, data));
    for (const auto &[name, data] : x)
        add("document", name, prefixed(0x09, data));

    add("icc", "srgb-v2", icc_srgb(2.1));
    add("icc", "srgb-v4", icc_srgb());
    add("icc", "gray", icc_gray(2.1));
    add("icc", "lab", icc_lab(2.1));
    add("icc", "cmyk-output", icc_cmyk_output(2.1, 3));
    add("icc", "devicelink", icc_patch32(icc_srgb(2.1), 12, icc_sig("link")));
    add("icc", "abstract", icc_abstract());
    add("icc", "huge-table", icc_huge_table());

    // Eight seeds, orientation-1 through orientation-8. The second argument is true for even o,
    // and the third is o * 100.
    for (int o = 1; o <= 8; ++o)
        add("exif", "orientation-" + std::to_string(o), exif_orientation(o, o % 2 == 0, o * 100));
    add("exif", "resolution-cm",
        exif_block(
            {exif_rational(0x011A, 118, 1), exif_rational(0x011B, 236, 2), exif_short(0x0128, 3)},
            true));
    add("exif", "long-orientation", exif_block({{0x0112, 4, {3}}}));

    const std::pair<unsigned char, const char *> lists[] = {
        {4, "fitmethod meet boxsize {10 20} position {50% 100} flags {print copy} casekey Upper"},
        {4, "name {C:/My Files/a.pdf} words {a b c} pairs {a=b c=d} title {\xEF\xBB\xBFtitle}"},
        {4, "width auto levels {auto 1 2} count none scale {3 50%} ratio {1 2 3} dash {}"},
        {4, "char {U+20AC &#x41; x} poly {{0 0 100% 50%} {1 2}} box {{0 0 10 20}} "
            "polygon {{0 0 1 0 1 1}} image {1 2} iccprofile 1 string 0 newfeature true"},
        {4, "legacy false ignored true needed 3 adjust {true false} &a &self"},
        {0, "compatibility 1.6 openmode bookmarks pagelayout twocolumnleft permissions "
            "{noprint nocopy} masterpassword owner userpassword reader lang de tagged false"},
        {1, "topdown true width a4.width height a4.height rotate 90 label {style r}"},
        {2, "destination {type fitwindow} labels {{pagenumber 1 style R}} action {open 1}"},
        {3, "ignoreorientation true passthrough false honoriccprofile false page 1 "
            "renderingintent Perceptual errorpolicy return"},
    };
    // Seeds are numbered list-1 upward in table order. The first byte of each seed is the table
    // value paired with its text.
    int n = 0;
    for (const auto &[table, text] : lists) {
        add("optlist", "list-" + std::to_string(++n), prefixed(table, text_blob(text)));
    }

    add("textconv", "ascii-auto", conversion(0, 1, 0, "Title of a document"));
    // Worked example: in 4 picks in_formats[4] = pdc_utf8, out 3 picks out_formats[3] =
    // pdc_utf16be, and flag bit 3 sets PDC_CONV_WITHBOM. Byte 3 is 0, so its high nibble is 0 and
    // the input encoding is null. Byte 0 is 4, so its bits 4 and 5 are clear and the order is
    // "utf16".
    add("textconv", "utf8-bom", conversion(4, 3, 0x0008, "\xEF\xBB\xBFK\xC3\xB6ln \xE2\x82\xAC"));
    // The explicit length keeps the embedded zero byte, which the plain char-pointer constructor
    // would stop at.
    add("textconv", "utf16be-bom",
        conversion(6, 1, 0x0010, std::string("\xFE\xFF\0A\xD8\x3D\xDE\x00", 8)));
    // The length of 4 is needed for the same reason, since the text contains a zero byte after
    // 'A'.
    add("textconv", "utf16le", conversion(7, 2, 0x0004, std::string("A\0\xAC\x20", 4)));
    add("textconv", "html-refs", conversion(4, 1, 0x0040, "&#x41;&euro;&#8364;&amp;&bogus;"));
    add("textconv", "escapes", conversion(2, 1, 0x0400, "a\\n\\t\\101\\\\b\\"));
    add("textconv", "bytes-winansi", conversion(2, 4, 0x10, "\x80\x9F\xA4\xFF"));
    add("textconv", "bad-utf8", conversion(4, 1, 0x0100, "\xC0\xAF\xED\xA0\x80\xF4\x90\x80\x80"));

    // fz_resource stores this text as the virtual file "fuzz.upr", reads it as the resource file,
    // and then lists every category and looks each "name = value" entry up again.
    add("resource", "full",
        text_blob("PS-Resources-1.0\n"
                  "FontOutline\nEncoding\n.\n"
                  "//\n"
                  ".\n"
                  "SearchPath\n/usr/share/fonts\nfonts\n.\n"
                  "FontOutline\nSans=sans.ttf\nSerif = serif.otf\n.\n"
                  "Encoding\nmyenc=myenc.enc\n.\n"
                  "ICCProfile\nsRGB=sRGB.icc\n.\n"));
    add("resource", "escapes",
        text_blob("\xEF\xBB\xBF.\nHostFont\n\\\nA\\=B=C\n% comment\n"
                  ".\nCMap\nx=\n=y\n"));
    return seeds;
}
