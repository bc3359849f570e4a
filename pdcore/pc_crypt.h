// The standard security handler: the handler's values (/O, /U, /P and the
// file key) from passwords, permissions and the file identifier, the
// encryption dictionary, and the per-object encryption of strings and
// streams with RC4 or AES-128 in CBC mode.
#ifndef PC_CRYPT_H
#define PC_CRYPT_H

#include "pc_cipher.h"
#include "pc_core.h"
#include "pc_limits.h"

#include <cstddef>
#include <cstdint>

struct pdc_outstream;

// One per encrypted document, owned by the output stream.
struct pdc_encrypt {
    int aes;
    int revision;        // 2, 3 or 4
    int keylen;          // 5 or 16
    uint8_t key[16];     // file key
    uint8_t ustring[32]; // /U
    uint8_t ostring[32]; // /O
    int32_t permissions; // /P
    int plainmetadata;
    int attachments_only;
    int owner_authenticated;
};

// Per-output encryption state of the item (string or stream) being written.
struct pdc_cryptctx {
    pdc_core *pdc;
    int aes;
    pdc_rc4_state rc4;
    pdc_aes128_state aes_key;
    uint8_t chain[16]; // initialization vector, then the last cipher block
    int iv_seeded;     // reproducible runs: the generator has its seed
    uint8_t carry[16]; // AES input that does not yet fill a block
    int ncarry;
};

pdc_cryptctx *pdc_cryptctx_new(pdc_core *pdc);
void pdc_cryptctx_delete(pdc_core *pdc, pdc_cryptctx *ctx);

// Null when neither passwords nor permissions ask for encryption. Raises
// PDC_E_CRYPT_SAME_PASSWORDS, PDC_E_CRYPT_EMPTY_MASTER, PDC_E_CRYPT_ATTACH_VERSION and
// PDC_E_INT_SWITCH (bad password encoding).
pdc_encrypt *pdc_init_encrypt(pdc_core *pdc, const uint8_t fileid[16], int keylength,
                              const char *userpassword, const char *masterpassword, int permissions,
                              int compatibility, bool plainmetadata, bool attachments_only,
                              int pwencoding);
void pdc_delete_encrypt(pdc_core *pdc, pdc_encrypt *enc);

// Maps the password (zero-terminated, at most 32 bytes, changed in place)
// from the given encoding to PDFDocEncoding. The encodings are numbers of the
// encoding stack: winansi, macroman_apple (the keyword "macroman" of the
// option "passwordencoding"), ebcdic, ebcdic_37, ebcdic_winansi, pdfdoc.
void pdc_convert_password(pdc_core *pdc, char *password, int encoding);

// Returns the bytes written to out: 16 (AES vector) or 0. AES vectors come
// from the system's random source. Only in a reproducible run (the core's
// ptfrun switch, for tests) do they come from the linear congruential
// generator seeded with bytes of the first object key, each later vector the
// previous cipher block XORed with its outputs: predictable, and the first
// vector reveals part of that key.
int pdc_begin_object_crypt(pdc_cryptctx *ctx, const pdc_encrypt *enc, int objnum, int gennum,
                           uint8_t *out);
// RC4: len bytes; AES: whole blocks only, at most len + 15 bytes.
size_t pdc_crypt_bytes(pdc_cryptctx *ctx, size_t len, const uint8_t *in, uint8_t *out);
// AES: 16 (the padded last block); RC4: 0.
int pdc_finish_object_crypt(pdc_cryptctx *ctx, uint8_t *out);

// Writes the encryption dictionary as object objnum (0 = a new number).
void pdc_write_encryptdict(pdc_outstream *out, int objnum);

#endif
