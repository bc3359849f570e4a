/*
 * Tests the encryption handler made by pdc_init_encrypt: its argument checks, its derived values,
 * per-object encryption, password conversion, and whole documents judged by outside tools. Items
 * are encrypted through a pdc_cryptctx in three steps: begin, any number of crypt_bytes calls,
 * then finish. AES items are decrypted here on their own with the core's MD5 and AES primitives,
 * from the handler's key and the object number. Documents come from pdf_skeleton_write and are
 * opened with qpdf and a pikepdf script. Those tests are skipped when the programs are absent.
 */
#include "core_fixture.h"
#include "pc_crypt.h"
#include "pc_encoding.h"
#include "pc_output.h"
#include "pdf_skeleton.h"
#include "test_process.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Runs f inside a recovery point and returns the raised error number, or 0 when nothing was
// raised.
int caught(pdc_core *pdc, const std::function<void()> &f) {
    int err = 0;
    PDC_TRY(pdc) {
        f();
    }
    PDC_CATCH(pdc) {
        err = pdc_last_errnum(pdc);
    }
    return err;
}

// Fixed 16-byte file identifier passed to every handler.
const uint8_t fileid[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

// ---------------------------------------------------------------------------
// Setting up the handler

struct setup_case {
    const char *what;
    const char *user;
    const char *master;
    int permissions;
    int compatibility;
    bool attachments_only;
    int pwencoding;
    int errnum;     // raised, or 0
    bool encrypted; // a record results
};

// A user password without a master password, or permissions without passwords, raise 1302. Equal
// passwords raise 1300, even when they only match after the cut to 32 bytes. Attachments-only
// below compatibility 16 raises 1308, and password encoding 1 raises 1920.
const setup_case setup_cases[] = {
    {"user password alone", "u", "", 0, 16, false, 0, 1302, false},
    {"permissions without passwords", "", "", 4, 16, false, 0, 1302, false},
    {"nothing asked", "", "", 0, 16, false, 0, 0, false},
    {"null passwords", nullptr, nullptr, 0, 16, false, 0, 0, false},
    {"equal passwords", "same", "same", 0, 16, false, 0, 1300, false},
    {"equal passwords with permissions", "same", "same", 4, 16, false, 0, 1300, false},
    {"equal after the cut to 32 bytes", "0123456789abcdef0123456789abcdefX",
     "0123456789abcdef0123456789abcdefY", 0, 16, false, 0, 1300, false},
    {"attachments below PDF 1.6", "a", "a", 0, 15, true, 0, 1308, false},
    {"attachments from PDF 1.6", "a", "a", 0, 16, true, 0, 0, true},
    {"unknown password encoding", "u", "o", 0, 16, false, 1, 1920, false},
    {"master password alone", "", "o", 0, 16, false, 0, 0, true},
};

TEST(Crypt, SetupChecks) {
    for (const setup_case &c : setup_cases) {
        SCOPED_TRACE(c.what);
        test_core f;
        pdc_encrypt *enc = nullptr;
        EXPECT_EQ(caught(f.pdc,
                         [&] {
                             enc = pdc_init_encrypt(f.pdc, fileid, 16, c.user, c.master,
                                                    c.permissions, c.compatibility, false,
                                                    c.attachments_only, c.pwencoding);
                         }),
                  c.errnum);
        EXPECT_EQ(enc != nullptr, c.encrypted);
        pdc_delete_encrypt(f.pdc, enc);
    }
}

struct values_case {
    int compatibility;
    int keylength;
    int permissions;
    bool attachments_only;
    int revision, keylen, aes, p;
};

// Each row gives compatibility, key length, permissions and attachments-only, then the expected
// revision, key length, AES flag and P value. In the non-attachment rows P = -permissions - 4,
// e.g. 20 gives -24. Compatibility 13, or a 5-byte key, gives revision 2.
const values_case values_cases[] = {
    {13, 16, 0, false, 2, 5, 0, -4},    {14, 16, 4, false, 3, 16, 0, -8},
    {15, 16, 20, false, 4, 16, 0, -24}, {16, 16, 296, false, 4, 16, 1, -300},
    {17, 16, 0, false, 4, 16, 1, -4},   {16, 5, 0, false, 2, 5, 0, -4},
    {16, 16, 4, true, 4, 16, 1, -1028},
};

TEST(Crypt, RevisionKeyLengthAndPermissions) {
    for (const values_case &c : values_cases) {
        SCOPED_TRACE("compatibility " + std::to_string(c.compatibility) + " permissions " +
                     std::to_string(c.permissions));
        test_core f;
        pdc_encrypt *enc = pdc_init_encrypt(f.pdc, fileid, c.keylength, "u", "o", c.permissions,
                                            c.compatibility, false, c.attachments_only, 0);
        ASSERT_NE(enc, nullptr);
        EXPECT_EQ(enc->revision, c.revision);
        EXPECT_EQ(enc->keylen, c.keylen);
        EXPECT_EQ(enc->aes, c.aes);
        EXPECT_EQ(enc->permissions, c.p);
        EXPECT_EQ(enc->plainmetadata, c.attachments_only ? 1 : 0);
        pdc_delete_encrypt(f.pdc, enc);
    }
}

// Concatenates the 16 key bytes with the 32-byte O and U strings, so two handlers compare in one
// string.
std::string values_of(const pdc_encrypt *enc) {
    return std::string(reinterpret_cast<const char *>(enc->key), 16) +
           std::string(reinterpret_cast<const char *>(enc->ostring), 32) +
           std::string(reinterpret_cast<const char *>(enc->ustring), 32);
}

// Pairs of password spellings that must give the same handler values.
struct same_case {
    const char *what;
    const char *user_a, *user_b;
};
// Pairs whose spellings differ but convert to the same bytes: the cut to 32 bytes, and winansi
// turning a tab and control bytes into blanks.
const same_case same_cases[] = {
    {"40 bytes are cut to 32", "0123456789abcdef0123456789abcdef01234567",
     "0123456789abcdef0123456789abcdef"},
    {"winansi: a tab counts as a blank", "a\tb", "a b"},
    {"winansi: control bytes are blanks", "\x01x\x1F", " x "},
};

TEST(Crypt, PasswordSpellingsGivingTheSameKey) {
    for (const same_case &c : same_cases) {
        SCOPED_TRACE(c.what);
        test_core f;
        pdc_encrypt *a = pdc_init_encrypt(f.pdc, fileid, 16, c.user_a, "owner", 0, 16, false, false,
                                          pdc_winansi);
        pdc_encrypt *b = pdc_init_encrypt(f.pdc, fileid, 16, c.user_b, "owner", 0, 16, false, false,
                                          pdc_winansi);
        EXPECT_EQ(values_of(a), values_of(b));
        pdc_delete_encrypt(f.pdc, a);
        pdc_delete_encrypt(f.pdc, b);
    }
}

// ---------------------------------------------------------------------------
// Per-object encryption

std::string encrypt_item(pdc_cryptctx *ctx, const pdc_encrypt *enc, int objnum,
                         const std::string &data, size_t piece) {
    // 48 bytes of room beyond the data cover the vector and the padding that an AES item adds.
    std::vector<uint8_t> out(data.size() + 48);
    // Begins the item and returns the length of its prefix: the 16-byte vector for AES, and
    // nothing for RC4, as the RC4 length test shows.
    size_t n = static_cast<size_t>(pdc_begin_object_crypt(ctx, enc, objnum, 0, out.data()));
    // Feeds the data in pieces. Each call returns the bytes it wrote, which can lag behind its
    // input while a partial block is carried.
    for (size_t i = 0; i < data.size(); i += piece) {
        const size_t len = std::min(piece, data.size() - i);
        n += pdc_crypt_bytes(ctx, len, reinterpret_cast<const uint8_t *>(data.data()) + i,
                             out.data() + n);
    }
    // finish writes out the carried bytes with their padding and returns that count.
    n += static_cast<size_t>(pdc_finish_object_crypt(ctx, out.data() + n));
    return std::string(reinterpret_cast<const char *>(out.data()), n);
}

// CBC decryption of vector + blocks with the object key; checks the padding.
std::string aes_decrypt(const pdc_encrypt *enc, int objnum, const std::string &item) {
    // Object key input: the handler key, the low three bytes of objnum (least significant first)
    // and two zero bytes. The 4-byte literal after them is included in the MD5 hash.
    uint8_t ids[5] = {static_cast<uint8_t>(objnum), static_cast<uint8_t>(objnum >> 8),
                      static_cast<uint8_t>(objnum >> 16), 0, 0};
    pdc_md5_state st;
    pdc_md5_init(&st);
    pdc_md5_update(&st, enc->key, 16);
    pdc_md5_update(&st, ids, 5);
    pdc_md5_update(&st, "sAlT", 4);
    uint8_t key[16];
    pdc_md5_final(&st, key);
    pdc_aes128_state aes;
    pdc_aes128_set_decrypt_key(&aes, key);
    std::string plain;
    // The first 16 bytes are the vector. Each later block is decrypted and XORed with the
    // ciphertext block before it.
    for (size_t i = 16; i + 16 <= item.size(); i += 16) {
        uint8_t b[16];
        pdc_aes128_decrypt_block(&aes, reinterpret_cast<const uint8_t *>(item.data()) + i, b);
        for (int k = 0; k < 16; ++k)
            b[k] ^= static_cast<uint8_t>(item[i - 16 + static_cast<size_t>(k)]);
        plain.append(reinterpret_cast<const char *>(b), 16);
    }
    // The last byte n must lie in 1..16, and the last n bytes must all equal n. For example,
    // "hello" encrypts with 11 bytes of value 11.
    const int pad = plain.empty() ? 0 : static_cast<unsigned char>(plain.back());
    if (pad < 1 || pad > 16 || static_cast<size_t>(pad) > plain.size())
        return "<bad padding>";
    for (size_t i = plain.size() - static_cast<size_t>(pad); i < plain.size(); ++i)
        if (static_cast<unsigned char>(plain[i]) != pad)
            return "<bad padding>";
    return plain.substr(0, plain.size() - static_cast<size_t>(pad));
}

TEST(Crypt, AesItemsAreVectorPlusPaddedBlocksAndDecrypt) {
    test_core f;
    pdc_encrypt *enc = pdc_init_encrypt(f.pdc, fileid, 16, "u", "o", 0, 16, false, false, 0);
    pdc_cryptctx *ctx = pdc_cryptctx_new(f.pdc);
    // Expected sizes are the 16-byte vector plus the data padded up to the next multiple of 16. 0
    // or 15 bytes give 32, 16 bytes need a whole padding block (48), and 1000 bytes give 1024.
    const struct {
        std::string data;
        size_t size;
    } cases[] = {{"", 32},
                 {"hello", 32},
                 {std::string(15, 'x'), 32},
                 {std::string(16, 'y'), 48},
                 {std::string(1000, 'z'), 1024}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.data.size());
        const std::string whole = encrypt_item(ctx, enc, 7, c.data, 100000);
        EXPECT_EQ(whole.size(), c.size);
        EXPECT_EQ(aes_decrypt(enc, 7, whole), c.data);
        // fed one byte at a time: the carry keeps partial blocks
        const std::string bytewise = encrypt_item(ctx, enc, 7, c.data, 1);
        EXPECT_EQ(bytewise.size(), c.size);
        EXPECT_EQ(aes_decrypt(enc, 7, bytewise), c.data);
    }
    pdc_cryptctx_delete(f.pdc, ctx);
    pdc_delete_encrypt(f.pdc, enc);
}

TEST(Crypt, SuccessiveAesItemsUseDifferentVectors) {
    test_core f;
    pdc_encrypt *enc = pdc_init_encrypt(f.pdc, fileid, 16, "u", "o", 0, 16, false, false, 0);
    pdc_cryptctx *ctx = pdc_cryptctx_new(f.pdc);
    const std::string a = encrypt_item(ctx, enc, 3, "same text", 64);
    const std::string b = encrypt_item(ctx, enc, 3, "same text", 64);
    // The second item gets a new vector, so its ciphertext differs, yet it still decrypts.
    EXPECT_NE(a.substr(0, 16), b.substr(0, 16));
    EXPECT_NE(a, b);
    EXPECT_EQ(aes_decrypt(enc, 3, b), "same text");
    pdc_cryptctx_delete(f.pdc, ctx);
    pdc_delete_encrypt(f.pdc, enc);
}

// The first vector of an output: from the system's random source, so two
// outputs with the same key differ; only a reproducible run repeats it.
TEST(Crypt, VectorsAreRandomUnlessTheRunIsReproducible) {
    // With ptfrun 1, the first vector of each new context repeats. With 0, two contexts start with
    // different vectors.
    for (int ptfrun : {0, 1}) {
        SCOPED_TRACE(ptfrun);
        test_core f;
        f.pdc->ptfrun = ptfrun;
        pdc_encrypt *enc = pdc_init_encrypt(f.pdc, fileid, 16, "u", "o", 0, 16, false, false, 0);
        std::string first[2];
        for (std::string &item : first) {
            pdc_cryptctx *ctx = pdc_cryptctx_new(f.pdc);
            item = encrypt_item(ctx, enc, 5, "same text", 64);
            EXPECT_EQ(aes_decrypt(enc, 5, item), "same text");
            pdc_cryptctx_delete(f.pdc, ctx);
        }
        EXPECT_EQ(first[0].substr(0, 16) == first[1].substr(0, 16), ptfrun == 1);
        pdc_delete_encrypt(f.pdc, enc);
    }
}

TEST(Crypt, Rc4ItemsKeepTheirLengthAndDependOnTheObject) {
    // RC4 at compatibilities 13 and 15. The length is kept, feeding 2 bytes at a time matches the
    // whole, and the object number changes the output.
    for (int compatibility : {13, 15}) {
        SCOPED_TRACE(compatibility);
        test_core f;
        pdc_encrypt *enc =
            pdc_init_encrypt(f.pdc, fileid, 16, "u", "o", 0, compatibility, false, false, 0);
        pdc_cryptctx *ctx = pdc_cryptctx_new(f.pdc);
        const std::string a = encrypt_item(ctx, enc, 3, "some text", 64);
        const std::string b = encrypt_item(ctx, enc, 3, "some text", 2);
        const std::string c = encrypt_item(ctx, enc, 4, "some text", 64);
        EXPECT_EQ(a.size(), 9u);
        EXPECT_EQ(a, b);
        EXPECT_NE(a, c);
        pdc_cryptctx_delete(f.pdc, ctx);
        pdc_delete_encrypt(f.pdc, enc);
    }
}

// ---------------------------------------------------------------------------
// Password conversion

struct convert_case {
    int encoding;
    std::string in, out;
};
// pdfdoc passes the bytes through. The other encodings turn control bytes into blanks and map the
// remaining bytes to their own target bytes.
const convert_case convert_cases[] = {
    {pdc_pdfdoc, "a\tb\x80", "a\tb\x80"},
    {pdc_winansi, "a\tb", "a b"},
    {pdc_winansi, "\x01x\x1F~", " x ~"},
    {pdc_macroman_apple, "a\nb", "a b"},
    {pdc_winansi, "\x80\x81", "\xA0 "},                   // euro; an unassigned code
    {pdc_winansi, "\xE9\x95", "\xE9\x80"},                // e acute; bullet
    {pdc_macroman_apple, "\x8E\xA5\xF9", "\xE9\x80\x18"}, // e acute; bullet; breve
    {pdc_ebcdic, "\xC1\x81\x3F\xF0", "Aa 0"},             // A, a, a control byte, 0
    {pdc_ebcdic_37, "\xC1\x40", "A "},
};

TEST(Crypt, PasswordConversion) {
    for (const convert_case &c : convert_cases) {
        SCOPED_TRACE(c.encoding);
        test_core f;
        // A zero-filled buffer of PDC_PASSWORD_MAXLEN + 1 bytes keeps the converted password
        // terminated.
        char pw[PDC_PASSWORD_MAXLEN + 1] = {};
        std::memcpy(pw, c.in.data(), c.in.size());
        pdc_convert_password(f.pdc, pw, c.encoding);
        EXPECT_EQ(std::string(pw), c.out);
    }
    test_core f;
    char pw[] = "x";
    // Encoding 7 is not handled by the conversion and raises 1920.
    EXPECT_EQ(caught(f.pdc, [&] { pdc_convert_password(f.pdc, pw, 7); }), 1920);
    EXPECT_STREQ(pdc_last_errmsg(f.pdc),
                 "Unexpected switch value 7 in function pdc_convert_password");
}

// ---------------------------------------------------------------------------
// Encrypted documents judged by qpdf and pikepdf

struct judged_case {
    int compatibility;
    const char *user;
    int permissions;
    bool plainmetadata;
    const char *expect; // R V P bits method, as pikepdf reports them
    const char *dict;   // part of the encryption dictionary
};

// expect must match the first line printed by the script below. dict must appear in the file's
// encryption dictionary.
const judged_case judged_cases[] = {
    {13, "user", 4, false, "2 1 -8 40 none", "/Filter/Standard\n/V 1/R 2\n/O<"},
    {14, "user", 20, false, "3 2 -24 128 none", "/Filter/Standard\n/V 2/R 3\n/Length 128\n/O<"},
    {15, "user", 296, false, "4 4 -300 128 rc4",
     "/V 4/R 4\n/Length 128\n/CF<</StdCF<<\n/Length 16/CFM/V2/AuthEvent/DocOpen>>>>\n"
     "/StmF/StdCF/StrF/StdCF\n/O<"},
    {16, "user", 0, false, "4 4 -4 128 aes",
     "/V 4/R 4\n/Length 128\n/CF<</StdCF<<\n/Length 16/CFM/AESV2/AuthEvent/DocOpen>>>>\n"
     "/StmF/StdCF/StrF/StdCF\n/O<"},
    {16, "", 4, false, "4 4 -8 128 aes", "/CFM/AESV2/"},
    {16, "user", 0, true, "4 4 -4 128 aes", "/StmF/StdCF/StrF/StdCF/EncryptMetadata false\n/O<"},
};

// Prints R, V, P, key bits and method, then whether the user password matched, the title, and
// whether the owner password matched. Last, it prints whether the file opens with no password.
const char *judge_script = R"(
import sys, pikepdf
path, user, owner = sys.argv[1:4]
p = pikepdf.open(path, password=user)
e = p.encryption
print(e.R, e.V, e.P, e.bits, str(e.stream_method).split('.')[-1])
print('user' if p.user_password_matched else 'no-user')
print(str(p.docinfo.Title))
q = pikepdf.open(path, password=owner)
print('owner' if q.owner_password_matched else 'no-owner')
try:
    pikepdf.open(path)
    print('opens-without-password')
except pikepdf.PasswordError:
    print('needs-password')
)";

TEST(CryptJudged, RevisionsOpenWithTheirPasswordsAndDecryptToThePlainDocument) {
    if (!have_program("qpdf") || !have_program("/usr/bin/python3"))
        GTEST_SKIP() << "qpdf or python3 missing";
    const std::string dir = skeleton_tmpdir();
    const std::string script = dir + "/judge.py";
    skeleton_write_file(script, judge_script);
    const std::string content = "BT /F1 12 Tf 72 712 Td (secret \\(text\\)) Tj ET\n"
                                "q 1 0 0 1 72 720 cm 0 0 100 50 re f Q\n";

    for (const judged_case &c : judged_cases) {
        SCOPED_TRACE(c.expect);
        // The file name encodes compatibility and options, e.g. enc16u.pdf, enc16um.pdf or
        // enc16.pdf, so every row writes its own file.
        const std::string name = dir + "/enc" + std::to_string(c.compatibility) +
                                 (*c.user ? "u" : "") + (c.plainmetadata ? "m" : "") + ".pdf";
        pdf_skeleton_options opt;
        opt.filename = name.c_str();
        opt.compatibility = c.compatibility;
        opt.userpassword = c.user;
        opt.masterpassword = "owner";
        opt.permissions = c.permissions;
        opt.plainmetadata = c.plainmetadata;
        opt.streams = {{content, 6}};
        {
            test_core f;
            pdc_outstream *out = pdc_boot_output(f.pdc);
            ASSERT_TRUE(pdf_skeleton_write(out, opt));
            pdc_release_output(out, false);
            pdc_release(f.pdc, out);
        }
        const std::string file = skeleton_read_file(name);
        // The dictionary fragment must be readable in the file, while the content and the title
        // must not be.
        EXPECT_NE(file.find(c.dict), std::string::npos) << c.dict;
        EXPECT_EQ(file.find("secret"), std::string::npos) << "content in the clear";
        EXPECT_EQ(file.find("Skeleton"), std::string::npos) << "title in the clear";

        int status = -1;
        // With no user password set, qpdf is given the owner password instead.
        const std::string pw = std::string("--password=") + (*c.user ? c.user : "owner");
        const std::string check =
            run_command("qpdf --check " + shell_quote(pw) + " " + shell_quote(name), &status);
        EXPECT_EQ(status, 0) << check;
        EXPECT_EQ(check.find("WARNING"), std::string::npos) << check;

        const std::string data =
            run_command("qpdf " + shell_quote(pw) + " --show-object=3 --filtered-stream-data " +
                            shell_quote(name),
                        &status);
        // Object 3's decrypted and decoded stream data must equal the content written.
        EXPECT_EQ(data, content);

        std::ostringstream expected;
        // The last expected line depends on whether a user password was set.
        expected << c.expect << "\nuser\n"
                 << opt.title << "\nowner\n"
                 << (*c.user ? "needs-password" : "opens-without-password") << "\n";
        const std::string judged =
            run_command("/usr/bin/python3 " + shell_quote(script) + " " + shell_quote(name) + " " +
                            shell_quote(c.user) + " owner",
                        &status);
        EXPECT_EQ(judged, expected.str());
    }
}

} // namespace

namespace {

// A winansi password with characters beyond ASCII opens when typed as text
// (qpdf maps the UTF-8 it is given to PDFDocEncoding).
TEST(CryptJudged, WinansiPasswordOpensWithTheSameText) {
    if (!have_program("qpdf"))
        GTEST_SKIP() << "qpdf missing";
    const std::string name = skeleton_tmpdir() + "/winansi.pdf";
    {
        test_core f;
        pdc_outstream *out = pdc_boot_output(f.pdc);
        pdf_skeleton_options opt;
        opt.filename = name.c_str();
        opt.compatibility = 16;
        // The password holds bytes beyond ASCII. qpdf receives the UTF-8 of the same characters.
        opt.userpassword = "p\x80ss\xE4";
        opt.masterpassword = "owner";
        opt.pwencoding = pdc_winansi;
        ASSERT_TRUE(pdf_skeleton_write(out, opt));
        pdc_release_output(out, false);
        pdc_release(f.pdc, out);
    }
    int status = -1;
    const std::string shown = run_command(
        "qpdf --show-encryption --password='p\xE2\x82\xACss\xC3\xA4' " + shell_quote(name),
        &status);
    EXPECT_EQ(status, 0) << shown;
    EXPECT_NE(shown.find("Supplied password is user password"), std::string::npos) << shown;
}

} // namespace

namespace {

// Strips a literal string's outer parentheses and undoes backslash escapes. \n and \r become line
// breaks, and any other escaped character stands as itself: "(a\(b)" gives "a(b".
std::string unescape_string(const std::string &lit) {
    std::string s;
    for (size_t i = 1; i + 1 < lit.size(); ++i) {
        if (lit[i] != '\\') {
            s += lit[i];
            continue;
        }
        const char c = lit[++i];
        s += c == 'n' ? '\n' : c == 'r' ? '\r' : c;
    }
    return s;
}

// A string encrypted on its own inside a plain compressed stream (as around
// unencrypted metadata) must not disturb the stream's compression.
TEST(Crypt, EncryptedStringInsideAPlainCompressedStream) {
    test_core f;
    pdc_outstream *out = pdc_boot_output(f.pdc);
    pdc_outoptions oo;
    pdc_reset_outoptions(&oo);
    oo.filename = "";
    oo.userpassword = "u";
    oo.masterpassword = "o";
    oo.keylength = 16;
    // Sets up an output at compatibility 16 with user and master passwords and a 16-byte key, so a
    // handler is attached to out.
    ASSERT_TRUE(pdc_init_output(nullptr, out, 16, &oo));
    size_t n = 0;
    pdc_fetch_output(out, &n);

    // Strings are not encrypted while the dictionary and the plain stream text are written.
    // Encryption is switched on only around the one string.
    pdc_encrypt_strings_off(out);
    const int id = pdc_open_object(out, 0);
    pdc_write_text(out, "<<>>\n");
    pdc_open_pdfstream(out);
    pdc_write_text(out, "before ");
    pdc_encrypt_strings_on(out);
    pdc_put_pdftext(out, "a secret (string)\n", 0);
    pdc_encrypt_strings_off(out);
    pdc_write_text(out, " after");
    pdc_close_pdfstream(out);
    const unsigned char *p = pdc_fetch_output(out, &n);
    const std::string obj(reinterpret_cast<const char *>(p), n);

    // The deflated data lies between "stream\n" and "\nendstream\n".
    const size_t start = obj.find("stream\n") + 7;
    const std::string deflated = obj.substr(start, obj.find("\nendstream\n") - start);
    std::string inflated(4096, '\0');
    uLongf len = inflated.size();
    ASSERT_EQ(uncompress(reinterpret_cast<Bytef *>(inflated.data()), &len,
                         reinterpret_cast<const Bytef *>(deflated.data()), deflated.size()),
              Z_OK);
    inflated.resize(len);
    ASSERT_EQ(inflated.substr(0, 8), "before (");
    ASSERT_EQ(inflated.substr(inflated.size() - 7), ") after");
    // Starting at offset 7, and leaving off " after" (13 characters in all with "before "), keeps
    // the string's parentheses for unescape_string to strip.
    const std::string item = unescape_string(inflated.substr(7, inflated.size() - 13));
    // 18 bytes of text give the 16-byte vector plus 32 padded bytes: 48.
    EXPECT_EQ(item.size(), 48u);
    // The string was encrypted under the id of the object it sits in.
    EXPECT_EQ(aes_decrypt(out->encrypt, id, item), "a secret (string)\n");

    pdc_release_output(out, false);
    pdc_release(f.pdc, out);
}

} // namespace
