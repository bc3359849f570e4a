// The primitives against published test vectors.
#include "pc_cipher.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Reads the string two characters at a time as one hex byte. The loop needs both characters of a
// pair, so a trailing odd digit is dropped: "abc" gives the single byte 0xab.
std::vector<uint8_t> unhex(const std::string &h) {
    std::vector<uint8_t> v;
    for (size_t i = 0; i + 1 < h.size(); i += 2)
        v.push_back(static_cast<uint8_t>(std::stoi(h.substr(i, 2), nullptr, 16)));
    return v;
}

// Writes each byte as two lowercase hex digits, high nibble first, so the results compare directly
// with the lowercase digests in the tables below.
std::string hex(const uint8_t *p, size_t n) {
    static const char d[] = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s += d[p[i] >> 4];
        s += d[p[i] & 15];
    }
    return s;
}

// RFC 1321, appendix A.5
struct md5_case {
    std::string input;
    const char *digest;
};
// Each expected digest is checked twice on the same state: once after a single whole-input update,
// and once after byte-by-byte updates.
const md5_case md5_cases[] = {
    {"", "d41d8cd98f00b204e9800998ecf8427e"},
    {"a", "0cc175b9c0f1b6a831c399e269772661"},
    {"abc", "900150983cd24fb0d6963f7d28e17f72"},
    {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
    {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
    {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
     "57edf4a22be3c955ac49da2e2107b67a"},
};

TEST(Cipher, Md5Rfc1321WholeAndInPieces) {
    for (const md5_case &c : md5_cases) {
        SCOPED_TRACE(c.input);
        uint8_t d[16];
        pdc_md5_state st;
        pdc_md5_init(&st);
        pdc_md5_update(&st, c.input.data(), c.input.size());
        pdc_md5_final(&st, d);
        EXPECT_EQ(hex(d, 16), c.digest);
        // the state is ready again after final; feed byte by byte
        for (char ch : c.input)
            pdc_md5_update(&st, &ch, 1);
        pdc_md5_final(&st, d);
        EXPECT_EQ(hex(d, 16), c.digest);
    }
}

// RFC 6229: key stream at offsets 0, 16 and 4096
struct rc4_case {
    const char *key;
    size_t offset;
    const char *stream;
};
// The offset is where, in the key stream, the 16 compared bytes start. Because the test encrypts
// zeros, the output bytes are the key stream itself.
const rc4_case rc4_cases[] = {
    {"0102030405", 0, "b2396305f03dc027ccc3524a0a1118a8"},
    {"0102030405", 16, "6982944f18fc82d589c403a47a0d0919"},
    {"0102030405", 4096, "ff25b58995996707e51fbdf08b34d875"},
    {"0102030405060708090a0b0c0d0e0f10", 0, "9ac7cc9a609d1ef7b2932899cde41b97"},
    {"0102030405060708090a0b0c0d0e0f10", 16, "5248c4959014126a6e8a84f11d1a9e1c"},
};

TEST(Cipher, Rc4Rfc6229KeyStream) {
    for (const rc4_case &c : rc4_cases) {
        SCOPED_TRACE(std::string(c.key) + " @" + std::to_string(c.offset));
        const std::vector<uint8_t> key = unhex(c.key);
        pdc_rc4_state st;
        pdc_rc4_set_key(&st, key.data(), key.size());
        // Both buffers hold offset+16 bytes, so the first call can use up the stream bytes in
        // front of the compared window.
        std::vector<uint8_t> zeros(c.offset + 16, 0), out(c.offset + 16);
        // in two calls, the second in place: the state carries over
        pdc_rc4_crypt(&st, c.offset, zeros.data(), out.data());
        // Puts zeros back into out's tail so the second, in-place call XORs the key stream into
        // zeros. For offset 4096, this copies 16 zeros into out[4096..4111].
        std::copy(zeros.begin() + static_cast<long>(c.offset), zeros.end(),
                  out.begin() + static_cast<long>(c.offset));
        pdc_rc4_crypt(&st, 16, out.data() + c.offset, out.data() + c.offset);
        EXPECT_EQ(hex(out.data() + c.offset, 16), c.stream);
    }
}

TEST(Cipher, Aes128Fips197Block) {
    const std::vector<uint8_t> key = unhex("000102030405060708090a0b0c0d0e0f");
    const std::vector<uint8_t> plain = unhex("00112233445566778899aabbccddeeff");
    pdc_aes128_state st;
    pdc_aes128_set_encrypt_key(&st, key.data());
    uint8_t c[16];
    pdc_aes128_encrypt_block(&st, plain.data(), c);
    EXPECT_EQ(hex(c, 16), "69c4e0d86a7b0430d8cdb78070b4c55a");
    // Rekeying the same state for decryption replaces the encryption schedule. The block is then
    // decrypted in place, with c as both input and output.
    pdc_aes128_set_decrypt_key(&st, key.data());
    pdc_aes128_decrypt_block(&st, c, c);
    EXPECT_EQ(hex(c, 16), "00112233445566778899aabbccddeeff");
}

// SP 800-38A F.2.1, CBC-AES128.Encrypt, chained through the block call
TEST(Cipher, Aes128CbcSp800_38a) {
    const std::vector<uint8_t> key = unhex("2b7e151628aed2a6abf7158809cf4f3c");
    // The chain starts as the initialization vector. Afterwards it holds the last ciphertext
    // block, which becomes the input for the next block.
    std::vector<uint8_t> chain = unhex("000102030405060708090a0b0c0d0e0f");
    const char *plain[] = {"6bc1bee22e409f96e93d7e117393172a", "ae2d8a571e03ac9c9eb76fac45af8e51",
                           "30c81c46a35ce411e5fbc1191a0a52ef", "f69f2445df4f9b17ad2b417be66c3710"};
    const char *cipher[] = {"7649abac8119b246cee98e9b12e9197d", "5086cb9b507219ee95db113a917678b2",
                            "73bed6b8e3c1743b7116e69e22229516", "3ff1caa1681fac09120eca307586e1a7"};
    pdc_aes128_state st;
    pdc_aes128_set_encrypt_key(&st, key.data());
    for (int i = 0; i < 4; ++i) {
        const std::vector<uint8_t> p = unhex(plain[i]);
        // CBC step: XORs the plaintext into the previous ciphertext block, or into the vector for
        // block 1, before the in-place encryption.
        for (int k = 0; k < 16; ++k)
            chain[static_cast<size_t>(k)] ^= p[static_cast<size_t>(k)];
        pdc_aes128_encrypt_block(&st, chain.data(), chain.data());
        EXPECT_EQ(hex(chain.data(), 16), cipher[i]) << "block " << i + 1;
    }
}

} // namespace
