// Test support of signed archives: an RSA key made with libcrypto for the test process, and the
// signature block an archive signer appends, made with libcrypto's own SHA-1 and arithmetic (an
// independent signer of what the archive library checks). Link OpenSSL::Crypto.
//
//   static const RsaTestKey key = RsaTestKey::Make(2048);
//   bytes += key.SignBlock(bytes + purpose);   // "NGIS" and the value
#pragma once

#include <openssl/bn.h>
#include <openssl/evp.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace Quillmar::Kavex::Testing {

struct RsaTestKey {
  // Little-endian, as the archive library takes them; the public exponent in 4 bytes.
  std::vector<uint8_t> modulus, exponent, privateExponent;

  uint32_t size() const { return static_cast<uint32_t>(modulus.size()); }

  static RsaTestKey Make(int bits) {
    BN_CTX* ctx = BN_CTX_new();
    BIGNUM *p = BN_new(), *q = BN_new(), *n = BN_new(), *phi = BN_new(), *e = BN_new(),
           *d = BN_new(), *p1 = BN_new(), *q1 = BN_new();
    BN_set_word(e, 65537);
    do {
      BN_generate_prime_ex(p, bits / 2, 0, nullptr, nullptr, nullptr);
      BN_generate_prime_ex(q, bits / 2, 0, nullptr, nullptr, nullptr);
      BN_mul(n, p, q, ctx);
      BN_sub(p1, p, BN_value_one());
      BN_sub(q1, q, BN_value_one());
      BN_mul(phi, p1, q1, ctx);
    } while (BN_num_bits(n) != bits || BN_mod_inverse(d, e, phi, ctx) == nullptr);
    RsaTestKey key{LittleEndian(n, bits / 8), LittleEndian(e, 4), LittleEndian(d, bits / 8)};
    for (BIGNUM* x : {p, q, n, phi, e, d, p1, q1}) BN_free(x);
    BN_CTX_free(ctx);
    return key;
  }

  // "NGIS" and the signature value over the bytes: their SHA-1 digest, padded with 0xBB to the
  // key's size and ended by 0x0B, raised to the private exponent.
  std::vector<uint8_t> SignBlock(const void* bytes, size_t length) const {
    uint8_t digest[20];
    unsigned int digestSize = 0;
    EVP_Digest(bytes, length, digest, &digestSize, EVP_sha1(), nullptr);
    const size_t n = modulus.size();
    std::vector<uint8_t> expected(n, 0xBB);
    expected[n - 1] = 0x0B;
    std::memcpy(expected.data(), digest, sizeof digest);
    BN_CTX* ctx = BN_CTX_new();
    BIGNUM* x = BN_lebin2bn(expected.data(), static_cast<int>(n), nullptr);
    BIGNUM* d = BN_lebin2bn(privateExponent.data(), static_cast<int>(n), nullptr);
    BIGNUM* m = BN_lebin2bn(modulus.data(), static_cast<int>(n), nullptr);
    BIGNUM* s = BN_new();
    BN_mod_exp(s, x, d, m, ctx);
    std::vector<uint8_t> block = {'N', 'G', 'I', 'S'};
    const std::vector<uint8_t> value = LittleEndian(s, n);
    block.insert(block.end(), value.begin(), value.end());
    for (BIGNUM* v : {x, d, m, s}) BN_free(v);
    BN_CTX_free(ctx);
    return block;
  }
  std::vector<uint8_t> SignBlock(const std::vector<uint8_t>& bytes) const {
    return SignBlock(bytes.data(), bytes.size());
  }
  std::string SignBlock(const std::string& bytes) const {
    const std::vector<uint8_t> block = SignBlock(bytes.data(), bytes.size());
    return std::string(block.begin(), block.end());
  }

 private:
  static std::vector<uint8_t> LittleEndian(const BIGNUM* n, size_t size) {
    std::vector<uint8_t> out(size);
    BN_bn2lebinpad(n, out.data(), static_cast<int>(size));
    return out;
  }
};

}  // namespace Quillmar::Kavex::Testing
