// A file's stored block copied into another archive's place for it without decoding: where the
// two blocks agree the copy is byte for byte the block the target's writer made (raw-chunk MD5s
// included) and the target reads and verifies with it in place; where they do not, or where the
// source's bytes cannot be checked without decoding, the copy is refused; a damaged source block
// is refused and nothing comes out.
#include <gtest/gtest.h>

#include <fstream>

#include "archive/Packages/Kavex/KFile.h"
#include "archive/Packages/Kavex/KFileWrite.h"
#include "archive/Packages/Kavex/KavexError.h"
#include "archive/Packages/Kavex/internal/KavexFormat.h"
#include "archive/Packages/Kavex/tests/WriteFixture.h"

namespace KavexFixture {
namespace {

namespace F = Quillmar::Kavex::Format;

constexpr uint32_t kChecked = uint32_t{kCreateCompressed} | F::kBlockSectorChecksums;

struct Layout {
  uint32_t sectorSize;
  uint32_t chunk;  // raw-chunk MD5s; 0: none
};

struct Block {
  int64_t position = 0;
  int64_t stored = 0;
  uint64_t extent = 0;  // stored bytes and their MD5s
};

const std::string kName = "Data\\file.bin";

class StoredBlockCopyTest : public WriteTest {
 protected:
  // An archive of the files, with `padding` bytes of another file first (so that its blocks lie
  // elsewhere than in an archive without it).
  void Make(const std::string& name, Layout layout,
            const std::vector<std::pair<std::string, uint32_t>>& files, size_t padding) {
    K::KFileCreateParams settings;
    KFileInitCreateParams(&settings);
    settings.sectorSize = layout.sectorSize;
    settings.rawChunkSize = layout.chunk;
    settings.forceVersion3 = layout.chunk != 0;
    const uint64_t writer = Create(name, &settings);
    if (padding != 0) {
      ASSERT_TRUE(Add(writer, "Data\\first.bin", Content(padding, 99), 0x200));
    }
    for (const auto& [file, flags] : files) ASSERT_TRUE(Add(writer, file, Contents(file), flags));
    ASSERT_TRUE(KFileCloseArchive(writer));
  }
  // A source archive and a target archive of the file kName, its block at another place in each;
  // their names.
  std::pair<std::string, std::string> MakePair(Layout source, Layout target, uint32_t flags) {
    const std::string number = std::to_string(m_pairs++);
    std::pair<std::string, std::string> names{"source" + number + ".kvx",
                                              "target" + number + ".kvx"};
    Make(names.first, source, {{kName, flags}}, 20000);
    Make(names.second, target, {{kName, flags}}, 0);
    return names;
  }
  static Bytes Contents(const std::string& name) {
    return Content(30000 + name.size() * 1000, static_cast<uint32_t>(name.size()));
  }
  static Block BlockOf(uint64_t archive, const std::string& name) {
    KFileHandle file = nullptr;
    EXPECT_TRUE(KFileOpenFile(archive, name.c_str(), 0, &file));
    Block block;
    block.position = KFileGetFileDataPosition(file);
    block.stored = KFileGetFileCompressedSize(file);
    block.extent = static_cast<uint64_t>(block.stored) +
                   KFileGetMD5TableSize(archive, static_cast<uint64_t>(block.stored));
    KFileCloseFile(file);
    return block;
  }
  // Overwrites the file's bytes at `at`.
  static void Put(const std::string& path, int64_t at, const Bytes& bytes) {
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(at);
    file.write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
  }

  int m_pairs = 0;
};

TEST_F(StoredBlockCopyTest, AgreeingBlocksAreCopiedByteForByteAndTheTargetReadsWithThem) {
  struct Case {
    const char* what;
    Layout source, target;
    uint32_t flags;
    bool fits;
  };
  const Case cases[] = {
      {"sectors checked by raw-chunk MD5s", {4096, 4096}, {4096, 4096}, kCreateCompressed, true},
      {"sector checksums", {4096, 0}, {4096, 4096}, kChecked, true},
      {"one unit checked by raw-chunk MD5s", {4096, 4096}, {4096, 4096},
       kCreateCompressed | kCreateSingleUnit, true},
      {"raw-chunk MD5s of another size", {4096, 16384}, {4096, 4096}, kCreateCompressed, true},
      {"enciphered under a key of its name", {4096, 0}, {4096, 4096}, kChecked | kCreateEncrypted,
       true},
      {"one unit, nothing to check its bytes by", {4096, 0}, {4096, 4096},
       kCreateCompressed | kCreateSingleUnit, false},
      {"another sector size", {16384, 4096}, {4096, 4096}, kCreateCompressed, false},
      {"enciphered under a key of its place", {4096, 4096}, {4096, 4096},
       kCreateCompressed | kCreateEncrypted | kCreateKeyAdjusted, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto [sourceName, targetName] = MakePair(c.source, c.target, c.flags);
    const Bytes made = Read(Path(targetName));
    const uint64_t source = Open(sourceName);
    const uint64_t target = Open(targetName);
    const Block place = BlockOf(target, kName);
    ASSERT_NE(BlockOf(source, kName).position, place.position);
    KFileHandle file = nullptr;
    ASSERT_TRUE(KFileOpenFile(source, kName.c_str(), 0, &file));
    EXPECT_EQ(c.fits, KFileStoredBlockFits(file, target, kName.c_str(), place.position));
    EXPECT_FALSE(KFileStoredBlockFits(file, target, kName.c_str(), place.position + 1))
        << "a place the tables do not give the file";
    std::vector<uint8_t> block;
    ASSERT_EQ(c.fits, KFileCopyStoredBlock(file, target, kName.c_str(), place.position, true, &block));
    KFileCloseFile(file);
    KFileCloseArchive(source);
    KFileCloseArchive(target);
    if (!c.fits) {
      EXPECT_TRUE(block.empty());
      continue;
    }
    ASSERT_EQ(place.extent, block.size());
    EXPECT_TRUE(std::equal(block.begin(), block.end(), made.begin() + place.position));
    // The target with its block wiped, then the copy put in its place.
    Put(Path(targetName), place.position, Bytes(block.size(), 0));
    const uint64_t wiped = Open(targetName);
    EXPECT_FALSE(KFileVerifyArchiveFile(wiped));
    KFileCloseArchive(wiped);
    Put(Path(targetName), place.position, Bytes(block.begin(), block.end()));
    const uint64_t filled = Open(targetName);
    EXPECT_TRUE(KFileVerifyArchiveFile(filled));
    EXPECT_EQ(Contents(kName), ReadBack(filled, kName));
    KFileCloseArchive(filled);
  }
}

TEST_F(StoredBlockCopyTest, ADamagedSourceBlockIsRefusedAndGivesNothing) {
  struct Case {
    const char* what;
    Layout source;
    uint32_t flags;
  };
  const Case cases[] = {
      {"checked by raw-chunk MD5s", {4096, 4096}, kCreateCompressed},
      {"checked by sector checksums", {4096, 0}, kChecked},
      {"enciphered, checked by sector checksums", {4096, 0}, kChecked | kCreateEncrypted},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto [sourceName, targetName] = MakePair(c.source, {4096, 4096}, c.flags);
    uint64_t source = Open(sourceName);
    const Block damaged = BlockOf(source, kName);
    KFileCloseArchive(source);
    // One byte in the middle of the stored bytes.
    const Bytes disk = Read(Path(sourceName));
    const int64_t at = damaged.position + damaged.stored / 2;
    Put(Path(sourceName), at, Bytes{static_cast<uint8_t>(disk[static_cast<size_t>(at)] ^ 0x40)});

    source = Open(sourceName);
    const uint64_t target = Open(targetName);
    const Block place = BlockOf(target, kName);
    KFileHandle file = nullptr;
    ASSERT_TRUE(KFileOpenFile(source, kName.c_str(), 0, &file));
    EXPECT_TRUE(KFileStoredBlockFits(file, target, kName.c_str(), place.position))
        << "the layout agrees; only the bytes are bad";
    std::vector<uint8_t> block{1, 2, 3};
    EXPECT_FALSE(KFileCopyStoredBlock(file, target, kName.c_str(), place.position, true, &block));
    EXPECT_EQ(static_cast<uint32_t>(K::KFILE_ERROR_FILE_INVALID), KFileGetLastError());
    EXPECT_TRUE(block.empty());
    KFileCloseFile(file);
    KFileCloseArchive(source);
    KFileCloseArchive(target);
  }
}

}  // namespace
}  // namespace KavexFixture
