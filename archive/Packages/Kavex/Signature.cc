#include "archive/Packages/Kavex/Signature.h"

#include <cstring>
#include <memory>
#include <new>

#include "archive/Packages/Kavex/BigNum.h"
#include "archive/Packages/Kavex/KavexError.h"
#include "archive/Packages/Kavex/internal/ArchiveHandles.h"
#include "core/System/Memory/Memory.h"

namespace Quillmar::Kavex {

namespace {

namespace U = Quillmar::Util;

constexpr uint32_t kReadSize = 65536;

using BigNumPtr = BigNum::Ptr;

struct BlockDeleter {
  void operator()(uint8_t* p) const { Quillmar::Memory::Free(p); }
};

// n bytes of 0xBB, byte n - 1 0x0B, the digest over bytes 0-19.
void BuildExpected(uint8_t* out, uint32_t n, const uint8_t digest[U::kSHA1DigestSize]) {
  std::memset(out, 0xBB, n);
  out[n - 1] = 0x0B;
  std::memcpy(out, digest, U::kSHA1DigestSize);
}

}  // namespace

SignatureStreamPtr NewSignatureStream(uint32_t keySize, uint32_t exponentSize) {
  if (keySize < kMinimumSignatureKeySize || keySize > UINT32_MAX - kSignatureTagSize) {
    return nullptr;
  }
  std::unique_ptr<SignatureStream> stream(new (std::nothrow) SignatureStream);
  if (stream == nullptr) return nullptr;
  stream->keySize = keySize;
  stream->exponentSize = exponentSize;
  if (!U::SHA1HoldTailInit(&stream->tail, keySize + kSignatureTagSize)) return nullptr;
  return SignatureStreamPtr(stream.release());
}

void FreeSignatureStream(SignatureStream* stream) {
  if (stream == nullptr) return;
  U::SHA1HoldTailRelease(&stream->tail);
  delete stream;
}

void FeedSignatureStream(SignatureStream* stream, const void* bytes, size_t length) {
  if (stream != nullptr && length != 0) U::SHA1UpdateHoldTail(&stream->tail, bytes, length);
}

bool VerifySignature(SignatureStreamPtr stream, const uint8_t* modulus, const uint8_t* exponent) {
  if (!stream || modulus == nullptr || exponent == nullptr) return false;
  const uint32_t n = stream->keySize;
  const U::SHA1HoldTailRecord& tail = stream->tail;
  if (tail.fill != n + kSignatureTagSize ||
      std::memcmp(tail.held, kSignatureTag, kSignatureTagSize) != 0) {
    return false;
  }
  std::unique_ptr<uint8_t[]> expected(new (std::nothrow) uint8_t[n]);
  std::unique_ptr<uint8_t[]> value(new (std::nothrow) uint8_t[n]);
  BigNumPtr s(BigNum::New()), N(BigNum::New()), e(BigNum::New()), m(BigNum::New());
  if (!expected || !value || !s || !N || !e || !m) return false;
  uint8_t digest[U::kSHA1DigestSize];
  U::SHA1Final(digest, &stream->tail.context);
  BuildExpected(expected.get(), n, digest);

  BigNum::FromBytes(s.get(), tail.held + kSignatureTagSize, n);
  BigNum::FromBytes(N.get(), modulus, n);
  BigNum::FromBytes(e.get(), exponent, stream->exponentSize);
  // A value at or above the modulus is no signature of it (s and s + N would both pass).
  if (BigNum::Compare(s.get(), N.get()) >= 0) return false;
  if (!BigNum::PowMod(m.get(), s.get(), e.get(), N.get())) return false;
  if (!BigNum::ToBytes(m.get(), value.get(), n)) return false;
  return std::memcmp(value.get(), expected.get(), n) == 0;
}

bool VerifySignatureOfBuffer(const void* data, size_t length, uint32_t keySize,
                             uint32_t exponentSize, const uint8_t* modulus, const uint8_t* exponent,
                             const uint8_t* block) {
  SignatureStreamPtr stream = NewSignatureStream(keySize, exponentSize);
  if (stream == nullptr || block == nullptr) return false;
  FeedSignatureStream(stream.get(), data, length);
  FeedSignatureStream(stream.get(), block, size_t{keySize} + kSignatureTagSize);
  return VerifySignature(std::move(stream), modulus, exponent);
}

bool CreateSignature(const uint8_t digest[U::kSHA1DigestSize], const uint8_t* modulus,
                     uint32_t keySize, const uint8_t* privateExponent, uint32_t exponentLength,
                     uint8_t* out) {
  if (keySize < kMinimumSignatureKeySize || modulus == nullptr || out == nullptr) return false;
  std::unique_ptr<uint8_t[]> expected(new (std::nothrow) uint8_t[keySize]);
  BigNumPtr x(BigNum::New()), N(BigNum::New()), d(BigNum::New()), s(BigNum::New());
  if (!expected || !x || !N || !d || !s) return false;
  BuildExpected(expected.get(), keySize, digest);
  BigNum::FromBytes(x.get(), expected.get(), keySize);
  BigNum::FromBytes(N.get(), modulus, keySize);
  BigNum::FromBytes(d.get(), privateExponent, privateExponent != nullptr ? exponentLength : 0);
  if (BigNum::Compare(x.get(), N.get()) >= 0) return false;
  if (!BigNum::PowMod(s.get(), x.get(), d.get(), N.get())) return false;
  std::memcpy(out, kSignatureTag, kSignatureTagSize);
  return BigNum::ToBytes(s.get(), out + kSignatureTagSize, keySize);
}

namespace {

// Steps 2-6 of the check, on a locked archive with its file. Answers the status.
uint32_t CheckArchive(ArchiveRecord* archive, const uint8_t* modulus, uint32_t keySize,
                      const uint8_t* exponent, uint32_t exponentSize, const char* purpose) {
  SignatureStreamPtr stream = NewSignatureStream(keySize, exponentSize);
  std::unique_ptr<uint8_t, BlockDeleter> buffer(
      static_cast<uint8_t*>(QM_ALLOC(kReadSize, 0, "KFileAuthenticateArchiveEx")));
  if (stream == nullptr || !buffer) return kSignatureNotVerified;
  IArchiveFile* file = archive->file.Get();
  const int64_t size = archive->endOfArchive > archive->archiveOffset
                           ? static_cast<int64_t>(archive->endOfArchive - archive->archiveOffset)
                           : 0;
  for (int64_t at = 0; at < size;) {
    const uint32_t want = static_cast<uint32_t>(std::min<int64_t>(kReadSize, size - at));
    uint32_t done = 0;
    if (!file->ReadAt(buffer.get(), at, want, &done) || done == 0) break;
    FeedSignatureStream(stream.get(), buffer.get(), done);
    at += done;
  }
  if (purpose != nullptr) FeedSignatureStream(stream.get(), purpose, std::strlen(purpose));

  // The block just after the archive; a short read means there is none.
  const uint32_t blockSize = keySize + kSignatureTagSize;
  std::unique_ptr<uint8_t[]> block(new (std::nothrow) uint8_t[blockSize]);
  uint32_t done = 0;
  if (!block || !file->ReadAt(block.get(), size, blockSize, &done) || done != blockSize) {
    return kSignatureNotVerified;
  }
  FeedSignatureStream(stream.get(), block.get(), blockSize);
  buffer.reset();
  if (VerifySignature(std::move(stream), modulus, exponent)) return kSignatureValid;
  ReportError(KFILE_ERROR_NOT_AUTHENTICATED,
              "KFileAuthenticateArchiveEx - KFILE_ERROR_NOT_AUTHENTICATED");
  return kSignatureWrong;
}

}  // namespace

}  // namespace Quillmar::Kavex

bool KFileAuthenticateArchiveEx(uint64_t handle, uint32_t* status, const uint8_t* modulus,
                                uint32_t modulusLength, const uint8_t* exponent,
                                uint32_t exponentLength, const char* purpose) {
  using namespace Quillmar::Kavex;
  if (status != nullptr) *status = kSignatureNotVerified;
  const bool noModulus = modulus == nullptr || modulusLength == 0;
  const bool noExponent = exponent == nullptr || exponentLength == 0;
  SignatureKey key;
  if (noModulus && noExponent) {
    GetDefaultSignatureKey(&key);
  } else if (noModulus || noExponent) {
    // Half a key checks nothing.
    return false;
  } else {
    key.modulus.assign(modulus, modulus + modulusLength);
    key.exponent.assign(exponent, exponent + exponentLength);
  }
  ArchivePtrLock archive = ArchivePtrLock::Acquire(handle);
  if (!archive || !archive->file || archive->pendingWriter != nullptr) return false;
  const uint32_t result =
      CheckArchive(archive.Get(), key.modulus.data(), static_cast<uint32_t>(key.modulus.size()),
                   key.exponent.data(), static_cast<uint32_t>(key.exponent.size()), purpose);
  if (status != nullptr) *status = result;
  return result == kSignatureValid;
}

bool KFileAuthenticateArchive(uint64_t handle, uint32_t* status) {
  if (KFileAuthenticateArchiveEx(handle, status, nullptr, 0, nullptr, 0, "")) return true;
  return KFileAuthenticateArchiveCrypto(handle, status);
}

bool KFileAuthenticateArchiveCrypto(uint64_t, uint32_t* status) {
  using namespace Quillmar::Kavex;
  if (status != nullptr) *status = kSignatureNotVerified;
  ReportError(KFILE_ERROR_NOT_AUTHENTICATED,
              "KFileAuthenticateArchiveCrypto - KFILE_ERROR_NOT_AUTHENTICATED");
  return false;
}
