// Strong archive signatures: archives made by the writer, signed in the test with libcrypto's
// own arithmetic and SHA-1 (an independent signer), then checked by the library.
#include "archive/Packages/Kavex/Signature.h"

#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/evp.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "archive/Packages/Kavex/KFile.h"
#include "archive/Packages/Kavex/KFileWrite.h"
#include "archive/Packages/Kavex/KavexError.h"
#include "archive/Packages/Kavex/internal/SpecialFiles.h"
#include "archive/Packages/Kavex/internal/TableLoader.h"
#include "archive/Packages/Kavex/testing/KavexTestSupport.h"
#include "archive/Packages/Kavex/testing/RsaTestKey.h"

namespace {

namespace K = Quillmar::Kavex;
using Bytes = std::vector<uint8_t>;

// The authentication statuses as the archive format's callers know them, written out here so
// that a change of the library's values fails.
constexpr uint32_t kNotVerified = 0;
constexpr uint32_t kWrong = 1;
constexpr uint32_t kValid = 5;

using TestKey = Quillmar::Kavex::Testing::RsaTestKey;

// The block is a 4-byte tag followed by a value as long as the modulus: 260 bytes for a 2048-bit
// key and 132 for a 1024-bit one.
Bytes SignBlock(const TestKey& key, const Bytes& signedBytes) {
  return key.SignBlock(signedBytes);
}

// The first argument is taken by value, so appending does not change the caller's archive bytes.
Bytes Concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
// The terminating zero is left out; a purpose text enters the digest as its characters alone.
Bytes Text(const char* text) {
  return Bytes(text, text + std::strlen(text));
}

class SignatureTest : public KavexTest {
 protected:
  // Generating RSA keys is slow, so the two are made once and shared by the tests of this suite,
  // which only read them.
  static void SetUpTestSuite() {
    s_key = new TestKey(TestKey::Make(2048));
    s_smallKey = new TestKey(TestKey::Make(1024));
  }
  static void TearDownTestSuite() {
    delete s_key;
    delete s_smallKey;
  }

  void SetUp() override {
    KavexTest::SetUp();
    K::InstallArchiveTableHooks();
    // Null arguments bring back the build's key. The default key is shared library state, so it is
    // reset both before and after each test; one that stops early cannot pass its key on.
    KFileSetDefaultSignatureKey(nullptr, 0, nullptr, 0);
    m_archive = WriteArchive();
  }
  void TearDown() override {
    KFileSetDefaultSignatureKey(nullptr, 0, nullptr, 0);
    KavexTest::TearDown();
  }

  // An archive with two files, made by the writer; its bytes.
  Bytes WriteArchive() {
    const std::string path = Path("made.kvx");
    uint64_t handle = 0;
    KFileCreateArchiveParams params;
    KFileInitCreateArchiveParams(&params);
    EXPECT_TRUE(KFileCreateArchive(path.c_str(), &handle, &params));
    for (const char* name : {"data\\one.bin", "two.txt"}) {
      Bytes content(70000);
      // The name's first character shifts the pattern, so the two files differ. Values wrap at
      // 256: for "data\one.bin", byte 0 is 100 ('d') and byte 37 is 259 + 100 = 359, stored as
      // 103.
      for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<uint8_t>(i * 7 + *name);
      KFileHandle file = nullptr;
      EXPECT_TRUE(KFileCreateFile(handle, name, static_cast<uint32_t>(content.size()), 0, &file));
      EXPECT_TRUE(KFileWriteFile(file, content.data(), static_cast<uint32_t>(content.size())));
      KFileCloseFile(file);
    }
    EXPECT_TRUE(KFileCloseArchive(handle));
    // Read only after the close, when the archive on disk is complete; these exact bytes are what
    // the tests sign.
    return Read(path);
  }

  // Opens `bytes` as an archive and checks it; answers the status (99 when it does not open).
  uint32_t Check(const Bytes& bytes, const TestKey* key, const char* purpose,
                 bool* answer = nullptr) {
    // Writes the bytes out, opens them and runs one authentication. A null key passes no modulus
    // or exponent, which selects the default key.
    const std::string path = Write("signed.kvx", bytes);
    uint64_t handle = 0;
    if (!KFileOpenArchive(path.c_str(), 0, 0, &handle)) return 99;
    // 77 is none of the known statuses, so a check that fails to set the status does not match any
    // expected value.
    uint32_t status = 77;
    const bool ok =
        key == nullptr
            ? KFileAuthenticateArchiveEx(handle, &status, nullptr, 0, nullptr, 0, purpose)
            : KFileAuthenticateArchiveEx(handle, &status, key->modulus.data(), key->size(),
                                         key->exponent.data(), 4, purpose);
    // Holds for every call made through here: the function returns true exactly when the status is
    // the valid one.
    EXPECT_EQ(ok, status == kValid);
    if (answer != nullptr) *answer = ok;
    KFileCloseArchive(handle);
    return status;
  }

  static TestKey* s_key;
  static TestKey* s_smallKey;
  Bytes m_archive;
};
TestKey* SignatureTest::s_key = nullptr;
TestKey* SignatureTest::s_smallKey = nullptr;

TEST_F(SignatureTest, GoodSignaturePassesAndAnyFlippedByteFails) {
  const Bytes signedFile = Concat(m_archive, SignBlock(*s_key, m_archive));
  EXPECT_EQ(Check(signedFile, s_key, nullptr), kValid);

  // Archive bytes in the file data and the tables at the end; the tag; both ends of the value.
  const size_t size = m_archive.size();
  const size_t positions[] = {
      600, size / 2, size - 1, size, size + 3, size + 4, signedFile.size() - 1};
  for (size_t at : positions) {
    Bytes bad = signedFile;
    // A single flipped bit is the smallest possible change. The block still has its full length,
    // so the result must be "wrong" and not "not verified", even when the tag is hit.
    bad[at] ^= 0x01;
    // Cleared for each position so that the error of the previous one cannot satisfy the check.
    K::SetLibraryLastError(0);
    const uint32_t status = Check(bad, s_key, nullptr);
    EXPECT_EQ(status, kWrong) << "byte " << at;
    EXPECT_EQ(KFileGetLastError(), K::KFILE_ERROR_NOT_AUTHENTICATED) << "byte " << at;
    EXPECT_TRUE(K::ThreadHasDetail(1244, K::kArchiveDetailTag));
    EXPECT_STREQ(K::ThreadLastDetailText(),
                 "KFileAuthenticateArchiveEx - KFILE_ERROR_NOT_AUTHENTICATED");
  }
}

TEST_F(SignatureTest, PurposeTextIsPartOfTheDigest) {
  // The text is signed as if it followed the last archive byte, though it is not stored in the
  // file. The checker has to supply the same text again.
  const Bytes forArchive = Concat(m_archive, SignBlock(*s_key, Concat(m_archive, Text("ARCHIVE"))));
  EXPECT_EQ(Check(forArchive, s_key, "ARCHIVE"), kValid);
  EXPECT_EQ(Check(forArchive, s_key, nullptr), kWrong);
  // A longer text that begins with the right one must fail too, so the whole text counts and not
  // just a matching prefix.
  EXPECT_EQ(Check(forArchive, s_key, "ARCHIVES"), kWrong);

  const Bytes plain = Concat(m_archive, SignBlock(*s_key, m_archive));
  EXPECT_EQ(Check(plain, s_key, ""), kValid);  // empty text = no text
  EXPECT_EQ(Check(plain, s_key, "ARCHIVE"), kWrong);
}

// Covers no block at all, the tag alone, and a block one byte short of 260. These count as
// unsigned: the status says nothing was verified and, unlike with a wrong signature, no error is
// recorded.
TEST_F(SignatureTest, MissingOrShortBlockVerifiesNothing) {
  const Bytes block = SignBlock(*s_key, m_archive);
  struct Case {
    size_t blockBytes;
  } cases[] = {{0}, {4}, {259}};
  for (const Case& c : cases) {
    K::SetLibraryLastError(0);
    const Bytes file = Concat(m_archive, Bytes(block.begin(), block.begin() + c.blockBytes));
    // Starts as true so that the false expected below must come from the check itself.
    bool answer = true;
    EXPECT_EQ(Check(file, s_key, nullptr, &answer), kNotVerified) << c.blockBytes;
    EXPECT_FALSE(answer);
    EXPECT_EQ(KFileGetLastError(), 0u) << c.blockBytes;
  }
  // Bytes after the block do not matter.
  EXPECT_EQ(Check(Concat(Concat(m_archive, block), Text("trailing")), s_key, nullptr),
            kValid);
}

// The signature covers the archive bytes alone. If the 1024 filler bytes in front were hashed too,
// the digest would differ and the status would be "wrong".
TEST_F(SignatureTest, SignedStreamStartsAtTheArchiveOffset) {
  Bytes file(1024, 0x5A);  // an archive found at 1024 in its file
  file = Concat(Concat(file, m_archive), SignBlock(*s_key, m_archive));
  EXPECT_EQ(Check(file, s_key, nullptr), kValid);
}

TEST_F(SignatureTest, KeySizeSetsTheBlockLength) {
  const Bytes small = SignBlock(*s_smallKey, m_archive);
  ASSERT_EQ(small.size(), 132u);
  EXPECT_EQ(Check(Concat(m_archive, small), s_smallKey, nullptr), kValid);
  // The 2048-bit key reads 260 bytes after the archive: only 132 are there.
  EXPECT_EQ(Check(Concat(m_archive, small), s_key, nullptr), kNotVerified);
  // With 200 more bytes there are 332 after the archive, enough for a 260-byte block. It is now
  // read and compared, so the status moves from "not verified" to "wrong".
  EXPECT_EQ(Check(Concat(Concat(m_archive, small), Bytes(200, 0)), s_key, nullptr),
            kWrong);
}

TEST_F(SignatureTest, DefaultKeyAndItsSetting) {
  const Bytes file = Concat(m_archive, SignBlock(*s_key, m_archive));
  // The build's key did not sign this.
  EXPECT_EQ(Check(file, nullptr, nullptr), kWrong);
  ASSERT_TRUE(
      KFileSetDefaultSignatureKey(s_key->modulus.data(), s_key->size(), s_key->exponent.data(), 4));
  EXPECT_EQ(Check(file, nullptr, nullptr), kValid);

  // Uses a handle that stays open across the key change, showing that the default key is looked up
  // at each check and not fixed when the archive opens.
  const std::string path = Write("default.kvx", file);
  uint64_t handle = 0;
  ASSERT_TRUE(KFileOpenArchive(path.c_str(), 0, 0, &handle));
  uint32_t status = 0;
  EXPECT_TRUE(KFileAuthenticateArchive(handle, &status));
  EXPECT_EQ(status, kValid);
  // Back to the build's key: the check fails and the crypto fallback leaves status 0.
  ASSERT_TRUE(KFileSetDefaultSignatureKey(nullptr, 0, nullptr, 0));
  EXPECT_FALSE(KFileAuthenticateArchive(handle, &status));
  EXPECT_EQ(status, kNotVerified);
  EXPECT_EQ(KFileGetLastError(), K::KFILE_ERROR_NOT_AUTHENTICATED);
  EXPECT_STREQ(K::ThreadLastDetailText(),
               "KFileAuthenticateArchiveCrypto - KFILE_ERROR_NOT_AUTHENTICATED");
  KFileCloseArchive(handle);

  // A modulus of 8 bytes is refused when the key is set, before any archive is checked with it.
  EXPECT_FALSE(KFileSetDefaultSignatureKey(s_key->modulus.data(), 8, s_key->exponent.data(), 4));
}

// The hexadecimal digits of a line "<key> <digits>" of the build's key file, as bytes.
Bytes KeyFileLine(const std::string& key) {
  std::ifstream in(QM_TEST_SIGNATURE_KEY_FILE);
  std::string line;
  while (std::getline(in, line)) {
    // The space is part of the prefix, so a key name does not match a longer name that begins with
    // it.
    if (line.rfind(key + " ", 0) != 0) continue;
    Bytes bytes;
    // Digits are taken in pairs and a lone last character, such as a carriage return, is ignored.
    // For "exponent 03" the position starts at 9 and yields the single byte 3.
    for (size_t at = key.size() + 1; at + 1 < line.size(); at += 2) {
      bytes.push_back(static_cast<uint8_t>(std::stoi(line.substr(at, 2), nullptr, 16)));
    }
    return bytes;
  }
  return {};
}

TEST_F(SignatureTest, DefaultKeyIsTheBuildsKeyFile) {
  K::SignatureKey key;
  K::GetDefaultSignatureKey(&key);
  const Bytes modulus = KeyFileLine("modulus"), exponent = KeyFileLine("exponent");
  // 21 bytes is the smallest modulus the key reader accepts. An absent file or line gives an empty
  // result, which stops here instead of comparing empty values.
  ASSERT_GE(modulus.size(), 21u);
  EXPECT_EQ(key.modulus, modulus);
  EXPECT_EQ(key.exponent, exponent);
}

TEST_F(SignatureTest, AKeyTextIsReadAsTheBuildsKeyFileIsWritten) {
  // Dropping two digits from this text, as the last case does, leaves 20 bytes, just below the
  // limit.
  const std::string modulus(42, 'a');  // 21 bytes of 0xAA
  const struct {
    const char* name;
    std::string text;
    bool withPrivate;
    bool read;
  } cases[] = {
      {"both lines among others", "# comment\nmodulus " + modulus + "\r\nexponent 01000100\n",
       false, true},
      {"the signer's half", "private 0b0c\nmodulus " + modulus + "\nexponent 03\n", true, true},
      {"no private line for the signer", "modulus " + modulus + "\nexponent 03\n", true, false},
      {"no exponent", "modulus " + modulus + "\n", false, false},
      {"an odd count of digits", "modulus " + modulus + "\nexponent 010\n", false, false},
      {"not a digit", "modulus " + modulus + "\nexponent 0g\n", false, false},
      {"a modulus below the smallest key", "modulus " + modulus.substr(2) + "\nexponent 03\n",
       false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Both parts start with a recognizable value, so a refused text that had already stored
    // something would show.
    K::SignatureKey key{{9}, {9}};
    Bytes secret;
    // Passing a buffer for the private part makes that line required; with null the text is
    // accepted without it.
    EXPECT_EQ(K::ParseSignatureKeyText(c.text, &key, c.withPrivate ? &secret : nullptr), c.read);
    if (!c.read) {
      EXPECT_EQ(key.modulus, Bytes{9}) << "a refused text leaves the key as it was";
      continue;
    }
    EXPECT_EQ(key.modulus, Bytes(21, 0xAA));
    EXPECT_EQ(key.exponent, c.withPrivate ? Bytes{3} : (Bytes{1, 0, 1, 0}));
    if (c.withPrivate) {
      EXPECT_EQ(secret, (Bytes{0x0B, 0x0C}));
    }
  }
}

TEST_F(SignatureTest, UnusableArchivesAndKeys) {
  const Bytes file = Concat(m_archive, SignBlock(*s_key, m_archive));
  const std::string path = Write("signed.kvx", file);
  uint64_t handle = 0;
  ASSERT_TRUE(KFileOpenArchive(path.c_str(), 0, 0, &handle));
  uint32_t status = 77;
  // Half a key.
  EXPECT_FALSE(KFileAuthenticateArchiveEx(handle, &status, s_key->modulus.data(), s_key->size(),
                                          nullptr, 0, nullptr));
  // Half a key is refused outright; the check does not fall back to the default key.
  EXPECT_EQ(status, kNotVerified);
  // A key too small to hold the digest.
  status = 77;
  EXPECT_FALSE(KFileAuthenticateArchiveEx(handle, &status, s_key->modulus.data(), 16,
                                          s_key->exponent.data(), 4, nullptr));
  EXPECT_EQ(status, kNotVerified);
  // A zero modulus.
  const Bytes zero(256, 0);
  EXPECT_FALSE(KFileAuthenticateArchiveEx(handle, &status, zero.data(), 256, s_key->exponent.data(),
                                          4, nullptr));
  // The zero modulus has the normal length, so the full block is found and compared. That is why
  // this ends as "wrong", while the unusable keys above end as "not verified".
  EXPECT_EQ(status, kWrong);
  KFileCloseArchive(handle);
  // A handle of no open archive; a null status.
  status = 77;
  // The handle was closed just above, so its old value no longer names an archive.
  EXPECT_FALSE(KFileAuthenticateArchiveEx(handle, &status, nullptr, 0, nullptr, 0, nullptr));
  EXPECT_EQ(status, kNotVerified);
  EXPECT_FALSE(KFileAuthenticateArchiveEx(0, nullptr, nullptr, 0, nullptr, 0, nullptr));

  // An archive with unsaved changes.
  ASSERT_TRUE(KFileOpenArchive(path.c_str(), 0, K::kOpenWritable, &handle));
  KFileHandle added = nullptr;
  ASSERT_TRUE(KFileCreateFile(handle, "new.txt", 3, 0, &added));
  {
    KFileWriteFile(added, "abc", 3);
    KFileCloseFile(added);
    status = 77;
    // The key is the right one and the file carried its signature when opened, so the added file
    // is what makes the check refuse to give a verdict.
    EXPECT_FALSE(KFileAuthenticateArchiveEx(handle, &status, s_key->modulus.data(), s_key->size(),
                                            s_key->exponent.data(), 4, nullptr));
    EXPECT_EQ(status, kNotVerified);
  }
  KFileCloseArchive(handle);
}

TEST_F(SignatureTest, CryptoCheckAlwaysFails) {
  // Starts at the valid status, so the function has to overwrite it to pass.
  uint32_t status = 5;
  K::SetLibraryLastError(0);
  EXPECT_FALSE(KFileAuthenticateArchiveCrypto(0, &status));
  EXPECT_EQ(status, kNotVerified);
  EXPECT_EQ(KFileGetLastError(), K::KFILE_ERROR_NOT_AUTHENTICATED);
  EXPECT_TRUE(K::ThreadHasDetail(1244, K::kArchiveDetailTag));
  EXPECT_FALSE(KFileAuthenticateArchiveCrypto(0, nullptr));
}

// The buffer forms: our signer's output equals libcrypto's, and the buffer check takes it.
TEST_F(SignatureTest, BufferSignAndVerify) {
  const Bytes data = Text("a buffer to sign");
  const Bytes reference = SignBlock(*s_key, data);
  uint8_t digest[20];
  Quillmar::Util::SHA1(digest, data.data(), data.size());
  Bytes ours(260);
  // The library's signer takes the finished SHA-1 digest, while the test key's signer takes the
  // data and hashes it itself. Both write the 4-byte tag and the 256-byte value.
  ASSERT_TRUE(K::CreateSignature(digest, s_key->modulus.data(), 256, s_key->privateExponent.data(),
                                 256, ours.data()));
  // Byte equality is possible because the signature padding holds nothing random.
  EXPECT_EQ(ours, reference);
  EXPECT_TRUE(K::VerifySignatureOfBuffer(data.data(), data.size(), 256, 4, s_key->modulus.data(),
                                         s_key->exponent.data(), ours.data()));
  // The value plus the modulus has the same power mod N but is refused.
  BIGNUM* s = BN_lebin2bn(ours.data() + 4, 256, nullptr);
  BIGNUM* n = BN_lebin2bn(s_key->modulus.data(), 256, nullptr);
  BN_add(s, s, n);
  // The sum may need more than 256 bytes, depending on the generated key and the signature. It
  // then has no place in the block, and this part is skipped.
  if (BN_num_bytes(s) <= 256) {
    BN_bn2lebinpad(s, ours.data() + 4, 256);
    EXPECT_FALSE(K::VerifySignatureOfBuffer(data.data(), data.size(), 256, 4, s_key->modulus.data(),
                                            s_key->exponent.data(), ours.data()));
  }
  BN_free(s);
  BN_free(n);
  EXPECT_FALSE(K::VerifySignatureOfBuffer(data.data(), data.size(), 256, 4, s_key->modulus.data(),
                                          s_key->exponent.data(), nullptr));
  EXPECT_FALSE(K::VerifySignature(nullptr, s_key->modulus.data(), s_key->exponent.data()));
  K::FreeSignatureStream(nullptr);
}

}  // namespace
