// Prepatch runs on archives that the tests write with the archive library's writer and sign
// with the library's signature call, under RSA keys of their own made by libcrypto: the command
// list in order, the signature, a failing line in the middle, and arguments that try to leave
// the prepatch's folder.
#include "shared/Prepatch/Prepatch.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "archive/Packages/Kavex/KFile.h"
#include "archive/Packages/Kavex/KFileWrite.h"
#include "archive/Packages/Kavex/Signature.h"
#include "core/System/Hash/SHA1.h"
#include "archive/Packages/Kavex/testing/RsaTestKey.h"
#include "platform/Testing/TempFolder.h"

namespace Sleet {
namespace {

using Bytes = std::vector<uint8_t>;

using TestKey = Quillmar::Kavex::Testing::RsaTestKey;

Bytes ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

std::string ReadText(const std::string& path) {
  const Bytes bytes = ReadFile(path);
  return std::string(bytes.begin(), bytes.end());
}

void WriteText(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

bool Exists(const std::string& path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0;
}

// Waits (bounded) for a file that a started program writes.
bool AppearsWithin(const std::string& path, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (Exists(path) && !ReadText(path).empty()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

enum class Signing { kSigned, kUnsigned, kOtherKey, kNoTag };

class PrepatchTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    s_key = new TestKey(TestKey::Make(2048));
    s_otherKey = new TestKey(TestKey::Make(2048));
    s_smallKey = new TestKey(TestKey::Make(1024));
  }
  static void TearDownTestSuite() {
    delete s_key;
    delete s_otherKey;
    delete s_smallKey;
  }

  void SetUp() override {
    Quillmar::Kavex::ResetArchiveLibraryForTesting();
    m_folder = m_dir + "/update/";
    ASSERT_EQ(mkdir(m_folder.c_str(), 0755), 0);
    m_archive = m_folder + "prepatch.kvx";
    UseKey(s_key);
  }
  void TearDown() override { Quillmar::Kavex::ResetArchiveLibraryForTesting(); }

  // Signs with `key` and verifies against it. Tests that sign many archives take the small key:
  // our own arithmetic signs with a 2048-bit key in a quarter of a second under the sanitizers.
  void UseKey(const TestKey* key) {
    m_signer = key;
    m_options.modulus = key->modulus;
    m_options.exponent = key->exponent;
  }

  // Writes the archive with the files (and the list as "prepatch.lst" unless `list` is null),
  // then appends the signature block as `signing` asks.
  void MakePrepatch(const std::map<std::string, std::string>& files, const char* list,
                    Signing signing = Signing::kSigned) {
    std::map<std::string, std::string> all = files;
    if (list != nullptr) all[kPrepatchListName] = list;
    uint64_t handle = 0;
    KFileCreateArchiveParams params;
    KFileInitCreateArchiveParams(&params);
    ASSERT_TRUE(KFileCreateArchive(m_archive.c_str(), &handle, &params));
    for (const auto& [name, content] : all) {
      KFileHandle file = nullptr;
      ASSERT_TRUE(
          KFileCreateFile(handle, name.c_str(), static_cast<uint32_t>(content.size()), 0, &file));
      if (!content.empty()) {
        ASSERT_TRUE(KFileWriteFile(file, content.data(), static_cast<uint32_t>(content.size())));
      }
      KFileCloseFile(file);
    }
    ASSERT_TRUE(KFileCloseArchive(handle));
    if (signing == Signing::kUnsigned) return;

    Bytes signedBytes = ReadFile(m_archive);
    const size_t archiveSize = signedBytes.size();
    if (signing != Signing::kNoTag) {
      signedBytes.insert(signedBytes.end(), kPrepatchSignatureTag,
                         kPrepatchSignatureTag + std::strlen(kPrepatchSignatureTag));
    }
    uint8_t digest[Quillmar::Util::kSHA1DigestSize];
    Quillmar::Util::SHA1(digest, signedBytes.data(), signedBytes.size());
    const TestKey& key = signing == Signing::kOtherKey ? *s_otherKey : *m_signer;
    const uint32_t keySize = static_cast<uint32_t>(key.modulus.size());
    Bytes block(Quillmar::Kavex::kSignatureTagSize + keySize);
    ASSERT_TRUE(Quillmar::Kavex::CreateSignature(digest, key.modulus.data(), keySize,
                                                 key.privateExponent.data(), keySize,
                                                 block.data()));
    Bytes file(signedBytes.begin(), signedBytes.begin() + static_cast<ptrdiff_t>(archiveSize));
    file.insert(file.end(), block.begin(), block.end());
    std::ofstream out(m_archive, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
  }

  PrepatchResult Run(uint32_t skipFlags = 0) {
    return RunPrepatchList(m_archive.c_str(), skipFlags, m_options);
  }

  static TestKey* s_key;
  static TestKey* s_otherKey;
  static TestKey* s_smallKey;
  const TestKey* m_signer = nullptr;
  Quillmar::Testing::TempFolder m_temp{"quillmar-prepatch"};
  const std::string m_dir = m_temp.Path();
  std::string m_folder;
  std::string m_archive;
  PrepatchOptions m_options;
};
TestKey* PrepatchTest::s_key = nullptr;
TestKey* PrepatchTest::s_otherKey = nullptr;
TestKey* PrepatchTest::s_smallKey = nullptr;

constexpr const char* kScript = "#!/bin/sh\necho ran > \"$(dirname \"$0\")/ran.txt\"\n";

TEST_F(PrepatchTest, SignedArchiveRunsItsListInOrder) {
  ASSERT_EQ(mkdir((m_folder + "data").c_str(), 0755), 0);
  WriteText(m_folder + "data/readme.txt", "old text");
  WriteText(m_folder + "old.bin", "to be deleted");
  MakePrepatch({{"data\\readme.txt", "new text"},
                {"tools\\deep\\run.sh", kScript},
                {"data\\last.txt", "never"}},
               "extract data/readme.txt\r\n"
               "extract tools\\deep\\run.sh\r\n"
               "execute tools/deep/run.sh\r\n"
               "delete old.bin\r\n"
               "delete not-there.bin\r\n"
               "Extract data/last.txt\r\n"
               "# a comment\r\n"
               "\r\n"
               "extract data/last.txt");  // no line end: not run
  const PrepatchResult result = Run();
  EXPECT_EQ(result.status, kPrepatchDone);
  EXPECT_EQ(result.message, "");
  EXPECT_EQ(result.archivePath, m_archive);
  EXPECT_EQ(result.folder, m_folder);

  EXPECT_EQ(ReadText(m_folder + "data/readme.txt"), "new text");
  EXPECT_EQ(ReadText(m_folder + "tools/deep/run.sh"), kScript);
  EXPECT_TRUE(AppearsWithin(m_folder + "tools/deep/ran.txt", std::chrono::seconds(5)));
  EXPECT_FALSE(Exists(m_folder + "old.bin"));
  EXPECT_FALSE(Exists(m_folder + "data/last.txt"));
}

TEST_F(PrepatchTest, ByteZeroEndsTheList) {
  const std::string list("extract a.txt\r\n\0extract b.txt\r\n", 31);
  std::map<std::string, std::string> files = {{"a.txt", "a"}, {"b.txt", "b"}};
  files[kPrepatchListName] = list;
  MakePrepatch(files, nullptr);
  EXPECT_EQ(Run().status, kPrepatchDone);
  EXPECT_TRUE(Exists(m_folder + "a.txt"));
  EXPECT_FALSE(Exists(m_folder + "b.txt"));
}

TEST_F(PrepatchTest, ArchiveThatCannotBeTrustedRunsNothing) {
  struct Case {
    const char* name;
    Signing signing;
    bool withList;
    int32_t status;
  } cases[] = {
      {"not signed", Signing::kUnsigned, true, kPrepatchNotVerified},
      {"signed by another key", Signing::kOtherKey, true, kPrepatchNotVerified},
      {"signed without the tag", Signing::kNoTag, true, kPrepatchNotVerified},
      {"no command list", Signing::kSigned, false, kPrepatchNoList},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MakePrepatch({{"a.txt", "a"}}, c.withList ? "extract a.txt\r\n" : nullptr, c.signing);
    const PrepatchResult result = Run();
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.message, m_archive);
    EXPECT_FALSE(Exists(m_folder + "a.txt"));
  }

  // The same archive signed with the key passes; without a key the library's default key is
  // asked, which did not sign it.
  MakePrepatch({{"a.txt", "a"}}, "extract a.txt\r\n");
  EXPECT_EQ(RunPrepatchList(m_archive.c_str(), 0).status, kPrepatchNotVerified);
  EXPECT_EQ(Run().status, kPrepatchDone);

  // A flipped byte anywhere in the signed file.
  Bytes bytes = ReadFile(m_archive);
  bytes[bytes.size() / 2] ^= 0x20;
  std::ofstream(m_archive, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  EXPECT_NE(Run().status, kPrepatchDone);

  const std::string path = m_folder + "missing.kvx";
  const PrepatchResult missing = RunPrepatchList(path.c_str(), 0, m_options);
  EXPECT_EQ(missing.status, kPrepatchCannotOpen);
  EXPECT_EQ(missing.message, path);
  WriteText(m_folder + "junk.kvx", std::string(4096, 'j'));
  EXPECT_EQ(RunPrepatchList((m_folder + "junk.kvx").c_str(), 0, m_options).status,
            kPrepatchCannotOpen);
}

TEST_F(PrepatchTest, FailingLineStopsTheRun) {
  UseKey(s_smallKey);
  ASSERT_EQ(mkdir((m_folder + "a-folder").c_str(), 0755), 0);
  WriteText(m_dir + "/victim.txt", "keep me");
  WriteText(m_folder + "on-disk-only.txt", "not in the archive");
  const std::string deep(1100, 'd');
  struct Case {
    const char* name;
    std::string line;
    int32_t status;
    std::string message;
  } cases[] = {
      {"program that does not exist", "execute missing.sh", kPrepatchExecuteFailed,
       m_folder + "missing.sh"},
      {"file the archive does not hold", "extract on-disk-only.txt", kPrepatchExtractFailed,
       m_archive},
      {"extract over a folder", "extract a-folder", kPrepatchExtractFailed, m_folder + "a-folder"},
      {"delete of a folder", "delete a-folder", kPrepatchDeleteFailed, m_folder + "a-folder"},
      {"empty delete", "delete ", kPrepatchDeleteFailed, ""},
      {"empty extract", "extract ", kPrepatchExtractFailed, ""},
      {"empty execute", "execute ", kPrepatchExecuteFailed, ""},
      // Paths that leave the folder are refused even in a signed archive.
      {"extract upwards", "extract ../victim.txt", kPrepatchExtractFailed, "../victim.txt"},
      {"delete upwards", "delete sub\\..\\..\\victim.txt", kPrepatchDeleteFailed,
       "sub\\..\\..\\victim.txt"},
      {"delete by absolute path", "delete " + m_dir + "/victim.txt", kPrepatchDeleteFailed,
       m_dir + "/victim.txt"},
      {"execute by absolute path", "execute /bin/true", kPrepatchExecuteFailed, "/bin/true"},
      {"execute upwards", "execute ..", kPrepatchExecuteFailed, ".."},
      {"path too long to hold", "delete " + deep, kPrepatchDeleteFailed, deep},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    unlink((m_folder + "first.txt").c_str());
    const std::string list = "extract first.txt\r\n" + c.line + "\r\nextract after.txt\r\n";
    MakePrepatch({{"first.txt", "1"},
                  {"after.txt", "2"},
                  {"a-folder", "a file where the folder is"},
                  {"../victim.txt", "overwritten"}},
                 list.c_str());
    const PrepatchResult result = Run();
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.message, c.message);
    EXPECT_EQ(ReadText(m_folder + "first.txt"), "1");
    EXPECT_FALSE(Exists(m_folder + "after.txt"));
    EXPECT_EQ(ReadText(m_dir + "/victim.txt"), "keep me");
    EXPECT_EQ(ReadText(m_folder + "on-disk-only.txt"), "not in the archive");
    struct stat info;
    EXPECT_TRUE(stat((m_folder + "a-folder").c_str(), &info) == 0 && S_ISDIR(info.st_mode));
  }
}

TEST_F(PrepatchTest, SkipFlagsLeaveTheirLinesOut) {
  UseKey(s_smallKey);
  struct Case {
    uint32_t flags;
    bool extracted, deleted, executed;
  } cases[] = {
      {0, true, true, true},
      {kSkipExtract, false, true, true},
      {kSkipDelete, true, false, true},
      {kSkipExecute, true, true, false},
      {kSkipExtract | kSkipDelete | kSkipExecute, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    const std::string script = m_folder + "run.sh";
    WriteText(script, kScript);
    chmod(script.c_str(), 0755);
    unlink((m_folder + "ran.txt").c_str());
    unlink((m_folder + "new.txt").c_str());
    WriteText(m_folder + "old.txt", "old");
    MakePrepatch({{"new.txt", "new"}},
                 "extract new.txt\r\ndelete old.txt\r\nexecute run.sh\r\n");
    const PrepatchResult result = Run(c.flags);
    EXPECT_EQ(result.status, kPrepatchDone);
    EXPECT_EQ(result.skipFlags, c.flags);
    EXPECT_EQ(Exists(m_folder + "new.txt"), c.extracted);
    EXPECT_EQ(Exists(m_folder + "old.txt"), !c.deleted);
    if (c.executed) {
      EXPECT_TRUE(AppearsWithin(m_folder + "ran.txt", std::chrono::seconds(5)));
    }
  }
  // Skipped lines are not looked at: empty or refused arguments pass too.
  MakePrepatch({}, "extract \r\ndelete ../x\r\nexecute /bin/false\r\n");
  EXPECT_EQ(Run(kSkipExtract | kSkipDelete | kSkipExecute).status, kPrepatchDone);
}

TEST(PrepatchList, LinesAndArguments) {
  const std::string text(
      "extract a\\b.txt\r\n"
      "execute  two blanks\r\n"
      "delete x\r\n"
      "delete\r\n"        // no blank: not a command
      "Delete y\r\n"      // words are case-sensitive
      " extract z\r\n"    // must begin the line
      "extract c\rd\n\r\n"
      "extract tail");
  const std::vector<PrepatchCommand> commands = ParsePrepatchList(text.data(), text.size());
  ASSERT_EQ(commands.size(), 4u);
  EXPECT_EQ(commands[0].kind, PrepatchCommandKind::kExtract);
  EXPECT_EQ(commands[0].argument, "a\\b.txt");
  EXPECT_EQ(commands[1].kind, PrepatchCommandKind::kExecute);
  EXPECT_EQ(commands[1].argument, " two blanks");
  EXPECT_EQ(commands[2].kind, PrepatchCommandKind::kDelete);
  EXPECT_EQ(commands[2].argument, "x");
  EXPECT_EQ(commands[3].argument, "c\rd\n");
  EXPECT_TRUE(ParsePrepatchList(nullptr, 10).empty());
  EXPECT_TRUE(ParsePrepatchList("delete x\r", 9).empty());
}

TEST(PrepatchList, ConfinedArguments) {
  struct Case {
    const char* argument;
    bool confined;
  } cases[] = {
      {"a.txt", true},       {"a/b/c", true},        {"a\\b", true},      {"./a", true},
      {"a..b", true},        {"..a/b", true},        {"a/b..", true},     {"...", true},
      {"", false},           {"/etc/passwd", false}, {"\\a", false},      {"..", false},
      {"../a", false},       {"a/../b", false},      {"a\\..\\b", false}, {"a/..", false},
      {"a/b/..\\..", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsConfinedArgument(c.argument), c.confined) << c.argument;
  }
}

}  // namespace
}  // namespace Sleet
