// The patch list and digest list readers, on texts and byte images built here and on archives
// written with the archive library's own writer.
#include "agent/installer/product/ListFiles.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "agent/installer/archives/KVXArchive.h"
#include "agent/installer/archives/testing/ArchiveWriting.h"
#include "agent/installer/text/SymbolTable.h"

namespace Installer {
namespace {

using Testing::ArchiveTest;

// Reads two hex digits per byte, so "0011..." gives 0x00, 0x11 and so on. The text must hold at
// least 32 hex digits: the loop reads that far without looking for the end, and std::stoi throws
// on a pair that does not start with a number.
Quillmar::Util::MD5Digest DigestOf(const char* hex) {
  Quillmar::Util::MD5Digest digest{};
  for (size_t i = 0; i < 16; ++i) {
    digest[i] = static_cast<uint8_t>(std::stoi(std::string(hex + 2 * i, 2), nullptr, 16));
  }
  return digest;
}

constexpr char kA[] = "00112233445566778899aabbccddeeff";
// The upper-case digits here and the mixed case in kC let the tests show that the reader accepts
// both.
constexpr char kB[] = "FFEEDDCCBBAA99887766554433221100";
constexpr char kC[] = "0123456789abcdef0123456789ABCDEF";

// ---- Patch list ----

TEST(PatchListTest, LinesBecomeRecordsUnderTheirFirstDigest) {
  PatchListTable table;
  // The lines end in \r\n, \n, a lone \r and \n again, so each kind of line end is covered. Four
  // lines leave two records: one under kA, and one under the zero digest from "a;b".
  const std::string text = std::string(kA) + ";" + kB + ";Data\\art.KVX;" + kC + ";extra\r\n" +
                           "x\n" +                    // shorter than 2: skipped
                           "a;b\r" +                  // one-character fields: zero digests
                           kA + ";;second;;\n";        // same key: replaces the first line
  ASSERT_TRUE(ParseInstallerPatchList(text, table).IsOk());
  ASSERT_EQ(table.size(), 2u);

  const RepackRecord& replaced = table.at(DigestOf(kA));
  // The later kA line replaces the whole record instead of merging into it. Its empty digest
  // fields become zero digests, so kB and kC from the first line are gone.
  EXPECT_EQ(replaced.second, Quillmar::Util::MD5Digest{});
  EXPECT_EQ(replaced.third, Quillmar::Util::MD5Digest{});
  EXPECT_EQ(replaced.text, "second");
  EXPECT_EQ(replaced.secondText, "");

  // "a" is no digest, so the record is filed under the all-zero key. Any other line with an
  // unreadable first field would land on the same key.
  const RepackRecord& zero = table.at(Quillmar::Util::MD5Digest{});
  EXPECT_EQ(zero.first, Quillmar::Util::MD5Digest{});
  EXPECT_EQ(zero.text, "");

  // The full first line was replaced in the table above, so its fields are checked in a new table.
  // This text also has no line end, which shows that the last line counts without one.
  PatchListTable fresh;
  ParseInstallerPatchList(std::string(kA) + ";" + kB + ";Data\\art.KVX;" + kC + ";extra", fresh);
  const RepackRecord& full = fresh.at(DigestOf(kA));
  EXPECT_EQ(full.second, DigestOf(kB));  // upper-case digits read alike
  EXPECT_EQ(full.third, DigestOf(kC));
  EXPECT_EQ(full.text, "Data\\art.KVX");
  EXPECT_EQ(full.secondText, "extra");
}

// GetMD5ListIndex gives one index shared by the process, so it is emptied on both sides of a test.
// Otherwise entries from one archive would still answer lookups in the next test.
class ListFileArchiveTest : public ArchiveTest {
 protected:
  void SetUp() override {
    ClearInstallerTablesForTesting();
    GetMD5ListIndex().Clear();
  }
  void TearDown() override { GetMD5ListIndex().Clear(); }
};

TEST_F(ListFileArchiveTest, PatchListIsReadFromTheArchiveAndAMissingOneKeepsTheTable) {
  const std::string with = Archive(
      "patch.kvx", {{kPatchListName, {std::string(kB) + ";;new;;\r\n"}}});
  const std::string without = Archive("other.kvx", {{"readme.txt", {"x"}}});
  PatchListTable table;
  // This older record under kA lets the test see two things: a failed read leaves the table alone
  // (size 1), and a successful read adds to it instead of clearing it (size 2).
  ParseInstallerPatchList(std::string(kA) + ";;old;;", table);

  KVXArchive missing;
  ASSERT_TRUE(missing.Open(without, 1000, 0).IsOk());
  EXPECT_EQ(ReadInstallerPatchList(table, missing.GetHandle()).Code(), kStatusError);
  EXPECT_EQ(table.size(), 1u);
  missing.Close();

  KVXArchive archive;
  ASSERT_TRUE(archive.Open(with, 1000, 0).IsOk());
  EXPECT_TRUE(ReadInstallerPatchList(table, archive.GetHandle()).IsOk());
  EXPECT_EQ(table.size(), 2u);
  EXPECT_EQ(table.at(DigestOf(kB)).text, "new");
}

// ---- Digest list ----

class ListBytes {
 public:
  // Writes the lowest byte first whatever the host's byte order: 0xABCD becomes CD AB 00 00.
  ListBytes& U32(uint32_t v) {
    for (int i = 0; i < 4; ++i) m_bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
    return *this;
  }
  // Three 32-bit values, 12 bytes in all. The counts are written as given and not checked against
  // the entries that follow, which is what lets the damaged lists be built.
  ListBytes& Header(uint32_t entries, uint32_t digests) { return U32(0xABCD).U32(entries).U32(digests); }
  // An entry whose digests are filled with `fill`, `fill + 1`, ...
  ListBytes& Entry(uint32_t index, uint32_t count, uint8_t fill) {
    // An entry takes 12 bytes plus 16 per digest, so Entry(7, 3, 0x10) is 60 bytes, with digests
    // made of 0x10, 0x11 and 0x12.
    U32(index).U32(0xFFFFFFFF).U32(count);
    for (uint32_t i = 0; i < count; ++i) m_bytes.insert(m_bytes.end(), 16, fill + i);
    return *this;
  }
  const std::vector<uint8_t>& Get() const { return m_bytes; }
  std::string Text() const { return std::string(m_bytes.begin(), m_bytes.end()); }

 private:
  std::vector<uint8_t> m_bytes;
};

TEST(MD5ListTest, EntriesAreIndexedByFileIndex) {
  // The header matches the body: 3 entries, and 3 + 2 + 0 = 5 digests. Index 7 appears twice, and
  // the later entry with no digests does not displace the three already found.
  const ListBytes list = ListBytes().Header(3, 5).Entry(7, 3, 0x10).Entry(2, 2, 0x20).Entry(7, 0, 0);
  MD5ListIndex index;
  ASSERT_TRUE(index.Load("x-md5.lst", list.Get().data(), list.Get().size()).IsOk());
  const Md5ListEntry seven = index.Lookup(7);
  ASSERT_EQ(seven.count, 3u);
  EXPECT_EQ(seven.digests[0], 0x10);
  // Digests lie back to back, 16 bytes each, so this is the last byte of the third one: 0x10 + 2.
  EXPECT_EQ(seven.digests[2 * 16 + 15], 0x12);
  EXPECT_EQ(index.DigestBytes(7), 48u);
  EXPECT_EQ(index.Lookup(2).digests[16], 0x21);
  EXPECT_EQ(index.Lookup(9).count, 0u);
  EXPECT_EQ(index.Lookup(9).digests, nullptr);
  EXPECT_EQ(index.DigestBytes(9), 0u);

  const ListBytes empty = ListBytes().Header(0, 0);
  // Loading into an index that is already filled replaces its content; the entries for 7 and 2 are
  // gone afterwards.
  EXPECT_TRUE(index.Load("e-md5.lst", empty.Get().data(), empty.Get().size()).IsOk());
  EXPECT_TRUE(index.Empty());
}

TEST(MD5ListTest, DamagedListsAreErrorsAndLeaveTheIndexEmpty) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    const char* where;
  };
  // The counts call for 12 bytes per entry plus 16 per digest. Header(1, 2) needs 44 but gets 28,
  // so it fails at "MD5 Count". The "Entries" cases carry enough bytes to pass that check:
  // Header(3, 1) needs 52 and has 44 + 8, and Header(2, 3) needs 72 and has 28 + 28 + 16. They
  // fail only when the entries are walked.
  const Case cases[] = {
      {"header cut short", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, "Header"},
      {"body shorter than the counts", ListBytes().Header(1, 2).Entry(1, 1, 0).Get(), "MD5 Count"},
      // Counts that would ask for some 64 GiB are refused before anything is allocated.
      {"counts far past the file", ListBytes().Header(0xFFFFFFFF, 0xFFFFFFFF).Get(), "MD5 Count"},
      {"an entry claiming more digests than the total",
       ListBytes().Header(3, 1).Entry(1, 2, 0).U32(0).U32(0).Get(), "Entries"},
      {"entry running past the body", ListBytes().Header(2, 1).Entry(1, 5, 0).Get(), "Entries"},
      {"entries short of the total",
       ListBytes().Header(2, 3).Entry(1, 1, 0).Entry(2, 1, 0).U32(0).U32(0).U32(0).U32(0).Get(),
       "Entries"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ListBytes good = ListBytes().Header(1, 1).Entry(4, 1, 9);
    MD5ListIndex index;
    // A good list is loaded first so that the Empty check at the end proves the failed load
    // cleared the index, not just that it was never filled.
    ASSERT_TRUE(index.Load("good", good.Get().data(), good.Get().size()).IsOk());
    const InstallerStatus status = index.Load("speech-md5.lst", c.bytes.data(), c.bytes.size());
    EXPECT_EQ(status.Code(), kStatusError);
    EXPECT_EQ(status.DetailCode(), kDetailNone);
    EXPECT_EQ(status.Message(), std::string("<CouldntOpenFilespeech-md5.lst> (ReadInterleavedMD5List-") +
                                    c.where + ")");
    EXPECT_TRUE(index.Empty());
  }
}

TEST_F(ListFileArchiveTest, ListsComeFromTheArchiveOrTheirAlternativeName) {
  const ListBytes list = ListBytes().Header(1, 2).Entry(3, 2, 0x40);
  // The speech list is stored only under its speech2 name, so the request below succeeds through
  // the alternative name. "cut" is 3 bytes, less than the 12-byte header, so that list is found
  // but cannot be read.
  const std::string path = Archive(
      "source.kvx", {{"speech2-zhTW-md5.lst", {list.Text()}}, {"art-md5.lst", {"cut"}}});
  KVXArchive archive;
  ASSERT_TRUE(archive.Open(path, 1000, 0).IsOk());

  ASSERT_TRUE(ReadMD5List(archive.GetHandle(), "SPEECH-zhTW-md5.lst").IsOk());
  EXPECT_EQ(GetMD5ListIndex().DigestBytes(3), 32u);

  // A list the archive holds under no name is no error, and the index was emptied first.
  EXPECT_TRUE(ReadMD5List(archive.GetHandle(), "common-md5.lst").IsOk());
  EXPECT_TRUE(GetMD5ListIndex().Empty());

  EXPECT_EQ(ReadMD5List(archive.GetHandle(), "art-md5.lst").Code(), kStatusError);
  EXPECT_TRUE(GetMD5ListIndex().Empty());
}

TEST(MD5ListTest, AlternativeNamesAreTheSecondSpeechListsOfZhTW) {
  // The match ignores case, but the result always spells zhTW the same way and keeps whatever
  // stands before "speech". That word must start the name or follow a hyphen: "xspeech" has no
  // alternative, and neither has any locale here but zhTW.
  EXPECT_EQ(AlternativeMD5ListName("expansion2-speech-zhtw-md5.lst"),
            "expansion2-speech2-zhTW-md5.lst");
  EXPECT_EQ(AlternativeMD5ListName("speech-zhTW-md5.lst"), "speech2-zhTW-md5.lst");
  EXPECT_EQ(AlternativeMD5ListName("speech-deDE-md5.lst"), "");
  EXPECT_EQ(AlternativeMD5ListName("xspeech-zhTW-md5.lst"), "");
}

}  // namespace
}  // namespace Installer
