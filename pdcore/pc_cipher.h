// The digest and cipher primitives of the core: MD5, RC4 and the AES-128
// block cipher. A thin layer over Nettle, so that the rest of the library
// depends on these few calls only.
#ifndef PC_CIPHER_H
#define PC_CIPHER_H

#include <nettle/aes.h>
#include <nettle/arcfour.h>
#include <nettle/md5.h>

#include <cstddef>
#include <cstdint>

#define PDC_MD5_DIGEST_LEN 16
#define PDC_AES_BLOCK_LEN 16

struct pdc_md5_state {
    md5_ctx ctx;
};
void pdc_md5_init(pdc_md5_state *st);
void pdc_md5_update(pdc_md5_state *st, const void *data, size_t len);
// Writes 16 bytes and leaves the state ready for a new digest.
void pdc_md5_final(pdc_md5_state *st, uint8_t digest[PDC_MD5_DIGEST_LEN]);

struct pdc_rc4_state {
    arcfour_ctx ctx;
};
// len 1 to 256 bytes.
void pdc_rc4_set_key(pdc_rc4_state *st, const uint8_t *key, size_t len);
// in and out may be the same buffer.
void pdc_rc4_crypt(pdc_rc4_state *st, size_t len, const uint8_t *in, uint8_t *out);

struct pdc_aes128_state {
    aes128_ctx ctx;
};
void pdc_aes128_set_encrypt_key(pdc_aes128_state *st, const uint8_t key[16]);
void pdc_aes128_set_decrypt_key(pdc_aes128_state *st, const uint8_t key[16]);
// One 16-byte block; in and out may be the same buffer.
void pdc_aes128_encrypt_block(const pdc_aes128_state *st, const uint8_t in[16], uint8_t out[16]);
void pdc_aes128_decrypt_block(const pdc_aes128_state *st, const uint8_t in[16], uint8_t out[16]);

#endif
