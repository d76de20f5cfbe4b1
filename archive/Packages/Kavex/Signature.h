// Strong archive signatures: the block after an archive's end and its check.
//
// Format of the block (it sits right after the archive's end of archive; n is the key size in
// bytes, 256 for the key this system ships with):
//   offset 0  4 bytes  the tag "NGIS"
//   offset 4  n bytes  the signature value s, a little-endian unsigned integer
// The signed stream is the archive's bytes from its archive offset to its end of archive,
// followed by the purpose text without its terminating zero (nothing for a null or empty text).
// s ^ e mod N, written as n little-endian bytes, must equal the expected value: bytes 0-19 the
// SHA-1 digest of the signed stream, bytes 20 to n - 2 all 0xBB, byte n - 1 0x0B.
//
// The check locks the archive record for its whole run. Any thread may call; a signature stream
// belongs to one thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/System/Hash/SHA1.h"

namespace Quillmar::Kavex {

inline constexpr char kSignatureTag[4] = {'N', 'G', 'I', 'S'};
inline constexpr uint32_t kSignatureTagSize = 4;
// The smallest key that holds the digest and the closing 0x0B byte.
inline constexpr uint32_t kMinimumSignatureKeySize = 21;

// Authentication status of KFileAuthenticateArchiveEx.
enum SignatureStatus : uint32_t {
  kSignatureNotVerified = 0,
  kSignatureWrong = 1,
  kSignatureValid = 5,
};

// One check. `tail` keeps the last n + 4 bytes fed out of the SHA-1 context (its held bytes,
// their count and the hold size n + 4): the signature block, fed last, never enters the digest.
struct SignatureStream {
  uint32_t keySize = 0;
  uint32_t exponentSize = 0;
  Quillmar::Util::SHA1HoldTailRecord tail;
};

// Frees the held bytes, then the record; null is ignored.
void FreeSignatureStream(SignatureStream* stream);
struct SignatureStreamDeleter {
  void operator()(SignatureStream* stream) const { FreeSignatureStream(stream); }
};
using SignatureStreamPtr = std::unique_ptr<SignatureStream, SignatureStreamDeleter>;

// Null when the key size is below kMinimumSignatureKeySize, does not leave room for the tag in
// 32 bits, or the heap refuses.
SignatureStreamPtr NewSignatureStream(uint32_t keySize, uint32_t exponentSize);
void FeedSignatureStream(SignatureStream* stream, const void* bytes, size_t length);

// The final check (see the format note); takes the stream and frees it. The modulus is keySize bytes and the
// exponent exponentSize bytes, both little-endian. A signature value not below the modulus is
// refused.
bool VerifySignature(SignatureStreamPtr stream, const uint8_t* modulus, const uint8_t* exponent);
// Makes a stream, feeds `data` and then the keySize + 4 bytes of `block`, and checks it.
bool VerifySignatureOfBuffer(const void* data, size_t length, uint32_t keySize,
                             uint32_t exponentSize, const uint8_t* modulus, const uint8_t* exponent,
                             const uint8_t* block);
// Fills `out` (keySize + 4 bytes) with "NGIS" and (expected value) ^ d mod modulus. False (out
// untouched) for a key below the minimum size, a zero modulus or a modulus not above the
// expected value.
bool CreateSignature(const uint8_t digest[Quillmar::Util::kSHA1DigestSize], const uint8_t* modulus,
                     uint32_t keySize, const uint8_t* privateExponent, uint32_t exponentLength,
                     uint8_t* out);

// The key used when a caller gives none: this build's key (the key file named by the CMake
// setting QM_SIGNATURE_KEY_FILE; by default a 256-byte modulus and a 4-byte exponent) until
// KFileSetDefaultSignatureKey changes it.
struct SignatureKey {
  std::vector<uint8_t> modulus;
  std::vector<uint8_t> exponent;
};
void GetDefaultSignatureKey(SignatureKey* out);

// A key in the text of a key file (the build's key file keys/archive-signature-key.txt is one):
// the lines "modulus <hex>" and "exponent <hex>", little-endian bytes as hexadecimal digits, any
// other line ignored; with `privateExponent`, also the line "private <hex>", the signer's half.
// False when a line it needs is missing or holds an odd count of digits or another character,
// or when the modulus is below kMinimumSignatureKeySize.
bool ParseSignatureKeyText(const std::string& text, SignatureKey* key,
                           std::vector<uint8_t>* privateExponent = nullptr);

}  // namespace Quillmar::Kavex

// Status (may be null): 0 nothing verified (an unusable archive, a key given only in part, or
// no readable signature block), 1 a signature present but wrong, 5 the strong signature is
// valid. True only for 5. With no modulus and no exponent (null pointers or zero lengths) the
// default key is used. A wrong signature sets the last error 1244 with the detail
// "KFileAuthenticateArchiveEx - KFILE_ERROR_NOT_AUTHENTICATED".
bool KFileAuthenticateArchiveEx(uint64_t archive, uint32_t* status, const uint8_t* modulus,
                                uint32_t modulusLength, const uint8_t* exponent,
                                uint32_t exponentLength, const char* purpose);
// The default key and an empty purpose text; when that fails, KFileAuthenticateArchiveCrypto.
bool KFileAuthenticateArchive(uint64_t archive, uint32_t* status);
// Always status 0, last error 1244 with its detail, false.
bool KFileAuthenticateArchiveCrypto(uint64_t archive, uint32_t* status);

// The setting that replaces the build's key for checks without a key of their own (the
// publisher's key of the data a build installs). Null or empty parts restore the build's key;
// false (setting unchanged) for a modulus below the minimum key size. Any thread.
bool KFileSetDefaultSignatureKey(const uint8_t* modulus, uint32_t modulusLength,
                                 const uint8_t* exponent, uint32_t exponentLength);
