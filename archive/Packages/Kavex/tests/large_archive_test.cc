// Archives past 4 GiB, as sparse files: a version-1 archive whose data grows past 4 GiB gets its
// hi-block table and reads back; a version-0 archive, whose offsets are 32-bit, refuses the
// growth with a clear reason and stays as it was.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>

#include "archive/Packages/Kavex/KFile.h"
#include "archive/Packages/Kavex/KavexError.h"
#include "archive/Packages/Kavex/tests/WriteFixture.h"

namespace {

namespace K = Quillmar::Kavex;
using KavexFixture::Append;
using KavexFixture::Bytes;
using KavexFixture::Content;
using KavexFixture::Hash;
using KavexFixture::Put;
using KavexFixture::WriteTest;

constexpr uint64_t k4GiB = uint64_t{1} << 32;

struct SparseFile {
  std::string name;
  uint64_t position;
  Bytes bytes;
};

// Writes the archive of `files` (positions counted from the header at 0) with its tables at
// `tables`; the gaps stay holes. The block table is followed by a hi-block table when asked.
bool WriteSparse(const std::string& path, uint16_t version, const std::vector<SparseFile>& files,
                 uint64_t tables, bool hiBlockTable) {
  const uint32_t hashCount = 16;
  Bytes hash(16 * hashCount, 0xFF), block, hi;
  for (size_t i = 0; i < files.size(); ++i) {
    uint32_t slot = Hash(files[i].name, 0) & (hashCount - 1);
    while (hash[16 * slot + 15] != 0xFF) slot = (slot + 1) & (hashCount - 1);
    Put(hash, 16 * slot, Hash(files[i].name, 1), 4);
    Put(hash, 16 * slot + 4, Hash(files[i].name, 2), 4);
    Put(hash, 16 * slot + 8, 0, 4);
    Put(hash, 16 * slot + 12, i, 4);
    Append(block, files[i].position & 0xFFFFFFFF, 4);
    Append(block, files[i].bytes.size(), 4);
    Append(block, files[i].bytes.size(), 4);
    Append(block, 0x80000000, 4);
    Append(hi, files[i].position >> 32, 2);
  }
  KavexFixture::Encipher(hash.data(), hash.size(), KavexFixture::F::kHashTableKey);
  KavexFixture::Encipher(block.data(), block.size(), KavexFixture::F::kBlockTableKey);
  KavexFixture::Header h;
  h.version = version;
  h.headerSize = version == 0 ? 32 : 44;
  h.hashOffset = tables;
  h.blockOffset = tables + hash.size();
  h.hashCount = hashCount;
  h.blockCount = static_cast<uint32_t>(files.size());
  uint64_t end = h.blockOffset + block.size();
  if (hiBlockTable) {
    h.hiBlockOffset = end;
    end += hi.size();
  }
  h.archiveSize32 = static_cast<uint32_t>(end);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  const auto put = [&out](uint64_t at, const Bytes& bytes) {
    out.seekp(static_cast<std::streamoff>(at));
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
  };
  put(0, KavexFixture::EncodeHeader(h));
  for (const SparseFile& f : files) put(f.position, f.bytes);
  put(tables, hash);
  put(h.blockOffset, block);
  if (hiBlockTable) put(h.hiBlockOffset, hi);
  return out.good();
}

Bytes ReadAt(const std::string& path, uint64_t at, size_t count) {
  std::ifstream in(path, std::ios::binary);
  in.seekg(static_cast<std::streamoff>(at));
  Bytes bytes(count);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(count));
  return bytes;
}

class LargeArchiveTest : public WriteTest {};

TEST_F(LargeArchiveTest, VersionOneArchiveGrowingPast4GiBGetsItsHiBlockTable) {
  const std::string path = Path("big.kvx");
  const Bytes old = Content(0x20000, 1);
  const std::string list = "old.bin\r\n";
  // old.bin ends at 4 GiB + 64 KiB, "(listfile)" and the tables lie behind it.
  ASSERT_TRUE(WriteSparse(path, 1,
                          {{"old.bin", k4GiB - 0x10000, old},
                           {"(listfile)", k4GiB + 0x10000, Bytes(list.begin(), list.end())}},
                          k4GiB + 0x10100, true));
  const uint64_t archive = Open("big.kvx", K::kOpenWritable);
  ASSERT_NE(archive, 0u);
  EXPECT_EQ(ReadBack(archive, "old.bin"), old);
  const Bytes fresh = Content(300000, 2);
  ASSERT_TRUE(Add(archive, "new.bin", fresh, 0x200, 65536));
  testing::internal::CaptureStderr();
  ASSERT_TRUE(KFileCloseArchive(archive));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_FALSE(Exists(path + ".writeCacheBackup"));
  // The new file starts past 4 GiB: its position's high half is in the hi-block table.
  const Bytes header = ReadAt(path, 0, 44);
  EXPECT_EQ(KavexFixture::Get(header, 12, 2), 1u);
  const uint64_t hiBlock = KavexFixture::Get(header, 32, 8);
  EXPECT_GT(hiBlock, k4GiB);
  EXPECT_NE(KavexFixture::Get(header, 40, 2), 0u);  // the hash table's offset, high half
  const uint64_t reopened = Open("big.kvx");
  EXPECT_EQ(ReadBack(reopened, "old.bin"), old);
  EXPECT_EQ(ReadBack(reopened, "new.bin"), fresh);
  const Bytes names = ReadBack(reopened, "(listfile)");
  EXPECT_EQ(std::string(names.begin(), names.end()), "new.bin\r\nold.bin\r\n");
}

TEST_F(LargeArchiveTest, VersionZeroArchiveRefusesToGrowPast32BitOffsets) {
  const std::string path = Path("v0.kvx");
  const Bytes old = Content(0x10000, 1);
  const std::string list = "old.bin\r\n";
  ASSERT_TRUE(WriteSparse(path, 0,
                          {{"old.bin", k4GiB - 0x20000, old},
                           {"(listfile)", k4GiB - 0x10000, Bytes(list.begin(), list.end())}},
                          k4GiB - 0x8000, false));
  const Bytes header = ReadAt(path, 0, 32);
  const uint64_t archive = Open("v0.kvx", K::kOpenWritable);
  ASSERT_NE(archive, 0u);
  testing::internal::CaptureStderr();
  KFileHandle file = nullptr;
  EXPECT_FALSE(KFileCreateFile(archive, "new.bin", 0x10000, 0, &file));
  EXPECT_TRUE(std::strstr(K::ThreadLastDetailText(), "unable to support 64 bit offsets") != nullptr)
      << K::ThreadLastDetailText();
  KFileCloseArchive(archive);  // the changes cannot be written: the backup stays
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  const uint64_t reopened = Open("v0.kvx");  // restores the archive as it was
  EXPECT_EQ(ReadAt(path, 0, 32), header);
  EXPECT_EQ(ReadBack(reopened, "old.bin"), old);
  EXPECT_FALSE(Exists(path + ".writeCacheBackup"));
}

}  // namespace
