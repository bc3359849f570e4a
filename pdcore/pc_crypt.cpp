/*
 * Computes the standard security handler's values and encrypts each string or stream of the
 * output. pdc_init_encrypt checks the passwords and converts them to PDFDocEncoding with
 * pdc_convert_password. It then derives /O, the file key and /U into a pdc_encrypt, which
 * pdc_write_encryptdict later writes from the output stream's handler. For each object,
 * pdc_begin_object_crypt derives the object key and, for AES, emits the initialization vector.
 * After that, pdc_crypt_bytes may be called any number of times and pdc_finish_object_crypt once,
 * in that order, all on one pdc_cryptctx whose chain and carry hold the CBC state between calls.
 */
#include "pc_crypt.h"

#include "pc_encoding.h"
#include "pc_enctabs.h"
#include "pc_output.h"
#include "pc_platform.h"
#include "pc_string.h"

#include <cstring>

namespace {

// The padding string of the standard security handler.
constexpr uint8_t pdf_padding[32] = {
    0x28, 0xBF, 0x4E, 0x5E, 0x4E, 0x75, 0x8A, 0x41, 0x64, 0x00, 0x4E, 0x56, 0xFF, 0xFA, 0x01, 0x08,
    0x2E, 0x2E, 0x00, 0xB6, 0xD0, 0x68, 0x3E, 0x80, 0x2F, 0x0C, 0xA9, 0xFE, 0x64, 0x53, 0x69, 0x7A,
};

constexpr uint8_t aes_salt[4] = {0x73, 0x41, 0x6C, 0x54}; // "sAlT"

// Copies a password cut to 32 bytes; dst holds 33.
void copy_password(char *dst, const char *src) {
    // Zeroing all 33 bytes first keeps the copy terminated whatever its length, and a null src
    // gives the empty password.
    std::memset(dst, 0, PDC_PASSWORD_MAXLEN + 1);
    if (!src)
        return;
    // strnlen stops at 32, so a longer password is cut, not rejected.
    const size_t n = strnlen(src, PDC_PASSWORD_MAXLEN);
    std::memcpy(dst, src, n);
}

void pad_password(uint8_t out[32], const char *pw) {
    // pw is at most 32 bytes because copy_password cut it, so 32 - n never goes below 0; a 5-byte
    // password takes the first 27 padding bytes.
    const size_t n = std::strlen(pw);
    std::memcpy(out, pw, n);
    std::memcpy(out + n, pdf_padding, 32 - n);
}

void md5_of(uint8_t digest[16], const void *data, size_t len) {
    pdc_md5_state st;
    pdc_md5_init(&st);
    pdc_md5_update(&st, data, len);
    pdc_md5_final(&st, digest);
}

// Revisions 3 and 4 strengthen a digest by hashing it 50 more times.
void md5_rehash50(uint8_t digest[16], int keylen) {
    // Each pass hashes only the first keylen bytes of the previous digest and writes the new
    // digest over it; /O passes 16 here, the file key passes its keylen.
    for (int i = 0; i < 50; ++i)
        md5_of(digest, digest, static_cast<size_t>(keylen));
}

void rc4_once(const uint8_t *key, int keylen, uint8_t *data, size_t len) {
    pdc_rc4_state st;
    // A fresh RC4 state per call, encrypting in place.
    pdc_rc4_set_key(&st, key, static_cast<size_t>(keylen));
    pdc_rc4_crypt(&st, len, data, data);
}

// The first pass with the key, then 19 passes with the key XORed with 1..19.
void rc4_twenty(const uint8_t *key, int keylen, uint8_t *data, size_t len) {
    rc4_once(key, keylen, data, len);
    uint8_t k[16];
    // k holds 16 bytes, enough for a keylen of 5 or 16; byte j of pass i is key[j] XOR i, e.g.
    // pass 3 turns key byte 0x10 into 0x13.
    for (int i = 1; i <= 19; ++i) {
        for (int j = 0; j < keylen; ++j)
            k[j] = static_cast<uint8_t>(key[j] ^ i);
        rc4_once(k, keylen, data, len);
    }
}

// The generator of AES initialization vectors in reproducible runs: bits 16
// to 30 of a linear congruential state kept in the core.
int next_rand(pdc_core *pdc) {
    // The unsigned state wraps modulo 2^32 and lives in the core, so successive calls, across
    // objects, continue one sequence.
    pdc->last_rand = pdc->last_rand * 1103515245u + 12345u;
    // Bits 16 to 30 give a value in 0..32767.
    return static_cast<int>((pdc->last_rand >> 16) & 0x7FFF);
}

// The PDFDocEncoding byte with the Unicode value of code in the given
// predefined encoding; -1 when there is none.
int to_pdfdoc(int encoding, int code) {
    // uv 0 marks a code unmapped in the source encoding, so there is nothing to look up.
    const uint16_t uv = pdc_predefined_encodings[encoding].codes[code];
    if (uv == 0)
        return -1;
    const uint16_t *pdfdoc = pdc_predefined_encodings[pdc_pdfdoc].codes;
    // Byte 0 is skipped, so a result is 1..255 and the first match wins; pdc_convert_password
    // treats only results above 0 as found.
    for (int b = 1; b < 256; ++b)
        if (pdfdoc[b] == uv)
            return b;
    return -1;
}

void write_hex32(pdc_outstream *out, const uint8_t bytes[32]) {
    // 64 hex digits without a terminator; exactly sizeof hex bytes are written.
    char hex[64];
    for (int i = 0; i < 32; ++i) {
        hex[2 * i] = pdc_hexdigits[bytes[i] >> 4];
        hex[2 * i + 1] = pdc_hexdigits[bytes[i] & 0x0F];
    }
    pdc_write_bytes(out, hex, sizeof hex);
}

} // namespace

// ---------------------------------------------------------------------------
// handler values

pdc_encrypt *pdc_init_encrypt(pdc_core *pdc, const uint8_t fileid[16], int keylength,
                              const char *userpassword, const char *masterpassword, int permissions,
                              int compatibility, bool plainmetadata, bool attachments_only,
                              int pwencoding) {
    // Local copies cut to 32 bytes, so the conversion below never changes the caller's strings.
    char upw[PDC_PASSWORD_MAXLEN + 1];
    char opw[PDC_PASSWORD_MAXLEN + 1];
    copy_password(upw, userpassword);
    copy_password(opw, masterpassword);

    // Password rules apply only to full encryption; attachments-only encryption instead needs
    // compatibility 16 or above.
    if (!attachments_only) {
        if (upw[0] && !opw[0]) {
            pdc_raise(pdc, PDC_E_CRYPT_EMPTY_MASTER);
            return nullptr;
        }
        // No passwords at all means no encryption and a null result, but permissions without a
        // master password are an error.
        if (!upw[0] && !opw[0]) {
            if (permissions)
                pdc_raise(pdc, PDC_E_CRYPT_EMPTY_MASTER);
            return nullptr;
        }
        // Compared before conversion, on the bytes as given.
        if (std::strcmp(upw, opw) == 0) {
            pdc_raise(pdc, PDC_E_CRYPT_SAME_PASSWORDS);
            return nullptr;
        }
    } else if (compatibility < 16) {
        pdc_raise(pdc, PDC_E_CRYPT_ATTACH_VERSION);
        return nullptr;
    }

    // Conversion runs after the checks and before any hashing, so every value below is computed
    // from PDFDocEncoding bytes.
    pdc_convert_password(pdc, upw, pwencoding);
    pdc_convert_password(pdc, opw, pwencoding);

    auto *enc =
        static_cast<pdc_encrypt *>(pdc_alloc_zeroed(pdc, sizeof(pdc_encrypt), "pdc_init_encrypt"));
    enc->attachments_only = attachments_only;
    enc->plainmetadata = plainmetadata;
    if (attachments_only) {
        enc->permissions = -1028;
        // Attachments-only handlers always mark metadata as plain, whatever plainmetadata says.
        enc->plainmetadata = 1;
    } else {
        // bits 1 and 2 are reserved and must be 0
        enc->permissions = static_cast<int32_t>(~static_cast<uint32_t>(permissions) & ~3u);
    }

    // Compatibility 13 or below, or a requested keylength of 5, gives revision 2 with a 5-byte
    // key; 14 gives revision 3, 15 and above revision 4, and only 16 and above switch to AES.
    // Example: compatibility 15 gives revision 4, keylen 16, RC4.
    if (compatibility <= 13 || keylength == 5) {
        enc->revision = 2;
        enc->keylen = 5;
    } else {
        enc->revision = compatibility == 14 ? 3 : 4;
        enc->keylen = 16;
        enc->aes = compatibility >= 16;
    }
    const int keylen = enc->keylen;
    const bool strong = enc->revision >= 3;

    // /O
    uint8_t digest[16];
    uint8_t buf[32];
    // /O key: MD5 of the padded owner password, or of the user password when the owner password is
    // empty; strong revisions rehash over all 16 bytes, and only the first keylen bytes serve as
    // the RC4 key.
    pad_password(buf, opw[0] ? opw : upw);
    md5_of(digest, buf, 32);
    if (strong)
        md5_rehash50(digest, 16);
    // /O itself is the padded user password encrypted with that key, in place.
    pad_password(enc->ostring, upw);
    if (strong)
        rc4_twenty(digest, keylen, enc->ostring, 32);
    else
        rc4_once(digest, keylen, enc->ostring, 32);

    // file key
    pdc_md5_state st;
    // File key: MD5 over the padded user password, the finished /O, /P as four little-endian bytes
    // and the file identifier, so /O must be complete before this.
    pdc_md5_init(&st);
    pad_password(buf, upw);
    pdc_md5_update(&st, buf, 32);
    pdc_md5_update(&st, enc->ostring, 32);
    // Example: /P -4 is 0xFFFFFFFC and goes in as FC FF FF FF.
    const auto p = static_cast<uint32_t>(enc->permissions);
    const uint8_t pbytes[4] = {static_cast<uint8_t>(p), static_cast<uint8_t>(p >> 8),
                               static_cast<uint8_t>(p >> 16), static_cast<uint8_t>(p >> 24)};
    pdc_md5_update(&st, pbytes, 4);
    pdc_md5_update(&st, fileid, 16);
    // Only revision 4 with unencrypted metadata appends four 0xFF bytes.
    if (enc->revision == 4 && enc->plainmetadata) {
        const uint8_t ff[4] = {0xFF, 0xFF, 0xFF, 0xFF};
        pdc_md5_update(&st, ff, 4);
    }
    pdc_md5_final(&st, digest);
    // The key is the first keylen bytes of the digest, rehashed over those bytes in strong
    // revisions.
    if (strong)
        md5_rehash50(digest, keylen);
    std::memcpy(enc->key, digest, static_cast<size_t>(keylen));

    // /U
    if (!strong) {
        // Revision 2: /U is the padding string encrypted with the file key.
        std::memcpy(enc->ustring, pdf_padding, 32);
        rc4_once(enc->key, keylen, enc->ustring, 32);
    } else {
        // Strong revisions: MD5 of padding and file identifier, encrypted with the 20-pass RC4,
        // then 16 padding bytes fill the second half of the 32-byte value.
        pdc_md5_init(&st);
        pdc_md5_update(&st, pdf_padding, 32);
        pdc_md5_update(&st, fileid, 16);
        pdc_md5_final(&st, enc->ustring);
        rc4_twenty(enc->key, keylen, enc->ustring, 16);
        std::memcpy(enc->ustring + 16, pdf_padding, 16);
    }
    return enc;
}

void pdc_delete_encrypt(pdc_core *pdc, pdc_encrypt *enc) {
    if (!enc)
        return;
    // the key and the handler values are secrets of the document
    std::memset(enc, 0, sizeof *enc);
    pdc_release(pdc, enc);
}

// ---------------------------------------------------------------------------
// per-object encryption

pdc_cryptctx *pdc_cryptctx_new(pdc_core *pdc) {
    auto *ctx = static_cast<pdc_cryptctx *>(
        pdc_alloc_zeroed(pdc, sizeof(pdc_cryptctx), "pdc_cryptctx_new"));
    ctx->pdc = pdc;
    return ctx;
}

void pdc_cryptctx_delete(pdc_core *pdc, pdc_cryptctx *ctx) {
    if (!ctx)
        return;
    // Zeroed before release because it holds the key schedules and the AES chain.
    std::memset(ctx, 0, sizeof *ctx);
    pdc_release(pdc, ctx);
}

int pdc_begin_object_crypt(pdc_cryptctx *ctx, const pdc_encrypt *enc, int objnum, int gennum,
                           uint8_t *out) {
    // Called once per string or stream before pdc_crypt_bytes; it resets the RC4 state or the AES
    // chain for the new object.
    ctx->aes = enc->aes;
    uint8_t key[16];
    // Attachments-only handlers use the 16-byte file key directly for every object, without object
    // numbers.
    if (enc->attachments_only) {
        std::memcpy(key, enc->key, 16);
    } else {
        // Low three bytes of objnum and low two of gennum, little-endian; objnum 0x012345 with
        // gennum 0 gives 45 23 01 00 00.
        const uint8_t ids[5] = {static_cast<uint8_t>(objnum), static_cast<uint8_t>(objnum >> 8),
                                static_cast<uint8_t>(objnum >> 16), static_cast<uint8_t>(gennum),
                                static_cast<uint8_t>(gennum >> 8)};
        pdc_md5_state st;
        pdc_md5_init(&st);
        pdc_md5_update(&st, enc->key, static_cast<size_t>(enc->keylen));
        pdc_md5_update(&st, ids, sizeof ids);
        if (enc->aes)
            pdc_md5_update(&st, aes_salt, sizeof aes_salt);
        pdc_md5_final(&st, key);
    }

    if (!ctx->aes) {
        // RC4 key length is keylen + 5 capped at 16: 10 bytes for a 5-byte file key, 16 for a
        // 16-byte one.
        const int n = enc->keylen + 5 < 16 ? enc->keylen + 5 : 16;
        pdc_rc4_set_key(&ctx->rc4, key, static_cast<size_t>(n));
        // RC4 writes no vector.
        return 0;
    }

    pdc_aes128_set_encrypt_key(&ctx->aes_key, key);
    // Drops any partial block left by a previous object.
    ctx->ncarry = 0;
    pdc_core *pdc = ctx->pdc;
    // Normal runs take fresh random bytes for each vector; if none can be had, an internal error
    // is raised.
    if (!pdc->ptfrun) {
        if (!pdc_random_bytes(ctx->chain, sizeof ctx->chain))
            pdc_raise(pdc, PDC_E_INT_ASSERT, "pc_crypt.cpp", pdc_fmt_arg(pdc, "%d", __LINE__));
    } else if (!ctx->iv_seeded) {
        pdc->last_rand = static_cast<uint32_t>(key[5]) << 24 | static_cast<uint32_t>(key[1]) << 16 |
                         static_cast<uint32_t>(key[3]) << 8 | static_cast<uint32_t>(key[7]);
        // iv_seeded keeps later objects from reseeding the generator.
        ctx->iv_seeded = 1;
        for (int i = 0; i < 16; ++i)
            ctx->chain[i] = static_cast<uint8_t>(next_rand(pdc) & 0xFF);
    } else {
        // Later objects XOR the previous object's last cipher block, still in chain, with
        // generator output.
        for (int i = 0; i < 16; ++i)
            ctx->chain[i] = static_cast<uint8_t>(ctx->chain[i] ^ (next_rand(pdc) & 0xFF));
    }
    // The vector goes first into the output and also starts the CBC chain.
    std::memcpy(out, ctx->chain, 16);
    return 16;
}

size_t pdc_crypt_bytes(pdc_cryptctx *ctx, size_t len, const uint8_t *in, uint8_t *out) {
    if (!ctx->aes) {
        pdc_rc4_crypt(&ctx->rc4, len, in, out);
        return len;
    }
    size_t produced = 0;
    while (len > 0) {
        // take is what still fits into the carry: with ncarry 10 and len 20, 6 bytes fill the
        // block and 14 remain for the next round.
        const size_t take = len < static_cast<size_t>(16 - ctx->ncarry)
                                ? len
                                : static_cast<size_t>(16 - ctx->ncarry);
        std::memcpy(ctx->carry + ctx->ncarry, in, take);
        ctx->ncarry += static_cast<int>(take);
        in += take;
        len -= take;
        // CBC: each full block is XORed with the previous cipher block (the vector for the first)
        // and encrypted into chain, which then holds it for the next XOR.
        if (ctx->ncarry == 16) {
            for (int i = 0; i < 16; ++i)
                ctx->chain[i] ^= ctx->carry[i];
            pdc_aes128_encrypt_block(&ctx->aes_key, ctx->chain, ctx->chain);
            std::memcpy(out + produced, ctx->chain, 16);
            produced += 16;
            ctx->ncarry = 0;
        }
    }
    // Bytes short of a block stay in carry for the next call or pdc_finish_object_crypt, so
    // produced is always a multiple of 16.
    return produced;
}

int pdc_finish_object_crypt(pdc_cryptctx *ctx, uint8_t *out) {
    if (!ctx->aes)
        return 0;
    // The padding value equals the number of bytes added, 1..16: ncarry 5 gives eleven bytes of
    // 11, and ncarry 0 adds a whole block of 16s, so the output always grows by one block.
    const auto pad = static_cast<uint8_t>(16 - ctx->ncarry);
    std::memset(ctx->carry + ctx->ncarry, pad, pad);
    ctx->ncarry = 16;
    for (int i = 0; i < 16; ++i)
        ctx->chain[i] ^= ctx->carry[i];
    pdc_aes128_encrypt_block(&ctx->aes_key, ctx->chain, ctx->chain);
    std::memcpy(out, ctx->chain, 16);
    // Leaves the context ready for the next pdc_begin_object_crypt.
    ctx->ncarry = 0;
    return 16;
}

// ---------------------------------------------------------------------------
// encryption dictionary

void pdc_write_encryptdict(pdc_outstream *out, int objnum) {
    const pdc_encrypt *enc = out->encrypt;
    // Does nothing for an unencrypted output.
    if (!enc)
        return;
    // The object number is kept in the output stream.
    out->encrypt_objnum = pdc_open_object(out, objnum);
    pdc_write_text(out, "<<");
    pdc_write_text(out, "/Filter/Standard\n");
    // Revision 2 has no /Length; revision 3 gives the key length in bits (8 * 16 = 128); revision
    // 4 also declares the StdCF crypt filter.
    switch (enc->revision) {
    case 2:
        pdc_write_text(out, "/V 1/R 2\n");
        break;
    case 3:
        pdc_write_text(out, "/V 2/R 3\n");
        pdc_write_format(out, "/Length %d\n", 8 * enc->keylen);
        break;
    default:
        pdc_write_text(out, "/V 4/R 4\n");
        pdc_write_format(out, "/Length %d\n", 8 * enc->keylen);
        pdc_write_text(out, "/CF<</StdCF<<\n");
        // AuthEvent EFOpen for attachments-only, DocOpen otherwise; the method is AESV2 with AES,
        // V2 (RC4) without.
        if (enc->attachments_only)
            pdc_write_text(out, "/Length 16/CFM/AESV2/AuthEvent/EFOpen>>>>\n");
        else if (enc->aes)
            pdc_write_text(out, "/Length 16/CFM/AESV2/AuthEvent/DocOpen>>>>\n");
        else
            pdc_write_text(out, "/Length 16/CFM/V2/AuthEvent/DocOpen>>>>\n");
        // Attachments-only leaves streams and strings unencrypted (Identity) and applies StdCF
        // only to embedded files.
        if (enc->attachments_only)
            pdc_write_text(out, "/StmF/Identity/StrF/Identity/EFF/StdCF");
        else
            pdc_write_text(out, "/StmF/StdCF/StrF/StdCF");
        if (enc->plainmetadata)
            pdc_write_text(out, "/EncryptMetadata false");
        pdc_write_text(out, "\n");
        break;
    }
    pdc_write_text(out, "/O<");
    write_hex32(out, enc->ostring);
    pdc_write_text(out, ">\n/U<");
    write_hex32(out, enc->ustring);
    pdc_write_text(out, ">\n");
    // /P is written signed, e.g. -4, matching the bytes hashed into the file key.
    pdc_write_format(out, "/P %d\n", static_cast<int>(enc->permissions));
    pdc_write_text(out, ">>\n");
    pdc_write_text(out, "endobj\n");
}

// ---------------------------------------------------------------------------
// passwords

void pdc_convert_password(pdc_core *pdc, char *password, int encoding) {
    int below;
    // below is the limit under which codes become spaces: 32 for winansi and macroman_apple, 64
    // for the EBCDIC encodings; pdfdoc needs no conversion.
    switch (encoding) {
    case pdc_pdfdoc:
        return;
    case pdc_winansi:
    case pdc_macroman_apple:
        below = 32;
        break;
    case pdc_ebcdic:
    case pdc_ebcdic_37:
    case pdc_ebcdic_winansi:
        below = 64;
        break;
    default:
        // Any other encoding number is raised as an internal switch error.
        pdc_raise(pdc, PDC_E_INT_SWITCH, pdc_fmt_arg(pdc, "%d", encoding), "pdc_convert_password");
        return;
    }
    for (char *s = password; *s; ++s) {
        const auto c = static_cast<unsigned char>(*s);
        // Each byte is replaced in place by its PDFDocEncoding byte, so the length stays the same;
        // codes below the limit and codes without a match become a space, e.g. winansi 0x1F gives
        // ' '.
        const int mapped = c < below ? -1 : to_pdfdoc(encoding, c);
        *s = mapped > 0 ? static_cast<char>(mapped) : ' ';
    }
}
