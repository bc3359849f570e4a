/*
 * Wraps Nettle's MD5, RC4 and AES-128 calls behind the core's state structs, reordering arguments
 * into the library's own (input, output) convention.
 */
#include "pc_cipher.h"

void pdc_md5_init(pdc_md5_state *st) {
    md5_init(&st->ctx);
}

void pdc_md5_update(pdc_md5_state *st, const void *data, size_t len) {
    // Nettle takes the length before the data, so the wrapper swaps them and casts the void
    // pointer to bytes.
    md5_update(&st->ctx, len, static_cast<const uint8_t *>(data));
}

void pdc_md5_final(pdc_md5_state *st, uint8_t digest[PDC_MD5_DIGEST_LEN]) {
    // Asking for the full 16-byte length gives the complete digest, and Nettle resets the context
    // afterward.
    md5_digest(&st->ctx, PDC_MD5_DIGEST_LEN, digest);
}

void pdc_rc4_set_key(pdc_rc4_state *st, const uint8_t *key, size_t len) {
    arcfour_set_key(&st->ctx, len, key);
}

void pdc_rc4_crypt(pdc_rc4_state *st, size_t len, const uint8_t *in, uint8_t *out) {
    // Nettle's order is destination then source. The wrapper's in, out order is reversed when
    // passed on.
    arcfour_crypt(&st->ctx, len, out, in);
}

void pdc_aes128_set_encrypt_key(pdc_aes128_state *st, const uint8_t key[16]) {
    aes128_set_encrypt_key(&st->ctx, key);
}

void pdc_aes128_set_decrypt_key(pdc_aes128_state *st, const uint8_t key[16]) {
    aes128_set_decrypt_key(&st->ctx, key);
}

void pdc_aes128_encrypt_block(const pdc_aes128_state *st, const uint8_t in[16], uint8_t out[16]) {
    // Exactly one 16-byte block per call. Any chaining mode is left to the callers.
    aes128_encrypt(&st->ctx, PDC_AES_BLOCK_LEN, out, in);
}

void pdc_aes128_decrypt_block(const pdc_aes128_state *st, const uint8_t in[16], uint8_t out[16]) {
    aes128_decrypt(&st->ctx, PDC_AES_BLOCK_LEN, out, in);
}
