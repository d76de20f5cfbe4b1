// Stored blocks: a file's block encoded for the place it has in an archive the writer made (byte
// for byte the bytes the writer put there, raw-chunk MD5s included, for every kind of block the
// writer writes; the blocks it does not write are refused); a compressed file's stored bytes read
// and then decoded from memory; the check of an archive on the disk,
// which finds a damaged or missing block; and the installer's names of the per-file checksums
// and the compression list.
#include <gtest/gtest.h>
#include <unistd.h>

#include "archive/Packages/Kavex/KFile.h"
#include "archive/Packages/Kavex/KFileWrite.h"
#include "archive/Packages/Kavex/internal/KavexFormat.h"
#include "archive/Packages/Kavex/tests/WriteFixture.h"

namespace KavexFixture {
namespace {

namespace F = Quillmar::Kavex::Format;

// Shared set-up for tests that have the writer make an archive, close it, and then compare what
// the library returns with the raw file read back from the disk. The writer must be closed before
// that read, because the tables are written only then.
class StoredBlockTest : public WriteTest {
 protected:
  // An archive of 4 KiB sectors, with raw-chunk MD5s of `chunk` bytes (0: none).
  uint64_t CreateSectored(const std::string& name, uint32_t chunk) {
    // Version 3 is forced just when a chunk size is given, so the two values the tests loop over,
    // 0 and 4096, stand for an archive without raw-chunk MD5s and one with them. The 4096-byte
    // sectors are fixed here because the sizes and offsets used in the tests are chosen against
    // them.
    K::KFileCreateParams settings;
    KFileInitCreateParams(&settings);
    settings.sectorSize = 4096;
    settings.rawChunkSize = chunk;
    settings.forceVersion3 = chunk != 0;
    return Create(name, &settings);
  }
};

// Adds one file of each kind, then encodes the same contents again through the open archive and
// compares the result with the disk. Content is given the size as its seed as well, so the
// contents can be made a second time from the case alone and need not be kept.
TEST_F(StoredBlockTest, EveryKindOfBlockIsEncodedAsTheWriterWroteIt) {
  struct Case {
    const char* name;
    size_t size;
    uint32_t flags;
  };
  // The sizes are picked around the 4096-byte sector: 70000 bytes make 17 full sectors and a last
  // one of 368 bytes, while 900 bytes do not fill even one.
  const Case cases[] = {
      {"Data\\sectors.bin", 70000, kCreateCompressed},
      {"Data\\checked.bin", 50000, uint32_t{kCreateCompressed} | F::kBlockSectorChecksums},
      {"Data\\one unit.bin", 40000, kCreateCompressed | kCreateSingleUnit},
      {"Data\\small.bin", 900, kCreateCompressed},
      {"Data\\raw.bin", 30000, 0x80000000u},
      {"Data\\secret.bin", 45000, kCreateCompressed | kCreateEncrypted | kCreateKeyAdjusted},
  };
  for (uint32_t chunk : {0u, 4096u}) {
    SCOPED_TRACE(chunk);
    const std::string name = "made" + std::to_string(chunk) + ".kvx";
    uint64_t writer = CreateSectored(name, chunk);
    for (const Case& c : cases) {
      ASSERT_TRUE(Add(writer, c.name, Content(c.size, static_cast<uint32_t>(c.size)), c.flags));
    }
    ASSERT_TRUE(KFileCloseArchive(writer));

    const Bytes disk = Read(Path(name));
    const uint64_t archive = Open(name);
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      KFileHandle file = nullptr;
      ASSERT_TRUE(KFileOpenFile(archive, c.name, 0, &file));
      // The place has to be the one the writer chose: the key-adjusted case is enciphered under a
      // key that depends on it, so any other position would give other bytes.
      const int64_t position = KFileGetFileDataPosition(file);
      const int64_t stored = KFileGetFileCompressedSize(file);
      // The encoder gets the flags as the archive records them, not the ones passed to Add. The
      // two may differ, and the block on the disk follows the recorded ones.
      const uint32_t flags = KFileGetFileFlags(file);
      KFileCloseFile(file);
      const Bytes contents = Content(c.size, static_cast<uint32_t>(c.size));
      std::vector<uint8_t> block;
      ASSERT_TRUE(KFileEncodeStoredBlock(archive, c.name, static_cast<uint64_t>(position), flags,
                                         contents.data(), static_cast<uint32_t>(contents.size()),
                                         true, &block));
      const uint64_t md5s = KFileGetMD5TableSize(archive, static_cast<uint64_t>(stored));
      EXPECT_EQ(chunk != 0, md5s != 0);
      // Every flag asked for, apart from kCreateCompressed, must be among the recorded flags.
      // Further recorded bits are allowed, since the right side is masked with c.flags.
      EXPECT_EQ(c.flags & ~uint32_t{kCreateCompressed}, flags & c.flags & ~uint32_t{kCreateCompressed});
      // The sizes must agree before the bytes are compared, as std::equal below takes its length
      // from the block alone. That length includes the MD5s, which lie on the disk straight after
      // the stored bytes.
      ASSERT_EQ(block.size(), static_cast<size_t>(stored) + md5s);
      EXPECT_TRUE(std::equal(block.begin(), block.end(), disk.begin() + position));
    }
    KFileCloseArchive(archive);
  }
}

// A plain extent tells the caller where on the disk a file's contents lie unchanged. Sector
// checksums, encryption or compression each rule it out, and so do raw-chunk MD5s, even for the
// otherwise plain file.
TEST_F(StoredBlockTest, APlainExtentIsGivenOnlyWhereTheDiskHoldsTheContentsAsTheyAre) {
  struct Case {
    const char* name;
    uint32_t flags;
    bool plain;
  };
  const Case cases[] = {
      {"Data\\plain.bin", 0x80000000u, true},
      {"Data\\sectors.bin", kCreateCompressed, false},
      {"Data\\checked.bin", 0x80000000u | F::kBlockSectorChecksums, false},
      {"Data\\secret.bin", 0x80000000u | kCreateEncrypted, false},
  };
  for (uint32_t chunk : {0u, 4096u}) {
    SCOPED_TRACE(chunk);
    const std::string name = "plain" + std::to_string(chunk) + ".kvx";
    const uint64_t writer = CreateSectored(name, chunk);
    for (const Case& c : cases) ASSERT_TRUE(Add(writer, c.name, Content(30000, 7), c.flags));
    // The first case is the plain one. With chunk 0 the same file does get an extent once the
    // archive is closed and opened again, so there the refusal comes from the writing alone.
    KFileHandle writing = nullptr;
    ASSERT_TRUE(KFileOpenFile(writer, cases[0].name, 0, &writing));
    // One extent serves for all the calls below. After the plain file has filled it, a refusal for
    // the next file must set storage back to null, or a caller could go on using the previous
    // file's extent.
    KFilePlainExtent extent;
    EXPECT_FALSE(KFileGetPlainExtent(writing, &extent)) << "the archive is being written";
    EXPECT_EQ(KFileGetDecodableStoredSize(writing), 0u) << "the archive is being written";
    KFileCloseFile(writing);
    ASSERT_TRUE(KFileCloseArchive(writer));

    const Bytes disk = Read(Path(name));
    const uint64_t archive = Open(name);
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      KFileHandle file = nullptr;
      ASSERT_TRUE(KFileOpenFile(archive, c.name, 0, &file));
      ASSERT_EQ(KFileGetPlainExtent(file, &extent), c.plain && chunk == 0);
      if (c.plain && chunk == 0) {
        const Bytes contents = Content(30000, 7);
        ASSERT_EQ(extent.size, contents.size());
        ASSERT_NE(extent.storage, nullptr);
        // extent.position counts from the start of the archive file, so it can index the raw bytes
        // directly.
        EXPECT_TRUE(std::equal(contents.begin(), contents.end(), disk.begin() + extent.position));
      } else {
        EXPECT_EQ(extent.storage, nullptr);
      }
      KFileCloseFile(file);
    }
    KFileCloseArchive(archive);
  }
  KFilePlainExtent none;
  EXPECT_FALSE(KFileGetPlainExtent(nullptr, &none));
}

// Runs the two steps apart: KFileReadStoredBytes fetches the block as it lies on the disk, and
// KFileDecodeStoredBytes turns that memory into contents, starting at the handle's file pointer.
TEST_F(StoredBlockTest, ACompressedFileDecodedFromItsStoredBytesReadsAsItsContents) {
  struct Case {
    const char* name;
    size_t size;
    uint32_t flags;
    bool decodable;  // without raw-chunk MD5s
  };
  const Case cases[] = {
      {"Data\\sectors.bin", 70000, kCreateCompressed, true},
      {"Data\\checked.bin", 50000, uint32_t{kCreateCompressed} | F::kBlockSectorChecksums, true},
      {"Data\\one unit.bin", 40000, kCreateCompressed | kCreateSingleUnit, true},
      {"Data\\small.bin", 900, kCreateCompressed, true},
      {"Data\\secret.bin", 45000, kCreateCompressed | kCreateEncrypted | kCreateKeyAdjusted, true},
      {"Data\\plain.bin", 30000, 0x80000000u, false},
  };
  for (uint32_t chunk : {0u, 4096u}) {
    SCOPED_TRACE(chunk);
    const std::string name = "decode" + std::to_string(chunk) + ".kvx";
    const uint64_t writer = CreateSectored(name, chunk);
    for (const Case& c : cases) {
      ASSERT_TRUE(Add(writer, c.name, Content(c.size, static_cast<uint32_t>(c.size)), c.flags));
    }
    ASSERT_TRUE(KFileCloseArchive(writer));

    const uint64_t archive = Open(name);
    const Bytes disk = Read(Path(name));
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      KFileHandle file = nullptr;
      ASSERT_TRUE(KFileOpenFile(archive, c.name, 0, &file));
      const Bytes contents = Content(c.size, static_cast<uint32_t>(c.size));
      // Zero means that the file cannot be decoded from memory. Otherwise this is the exact number
      // of bytes to read and then to hand to the decoder.
      const uint32_t stored = KFileGetDecodableStoredSize(file);
      Bytes out(c.size);
      uint32_t read = 0;
      // With raw-chunk MD5s in the archive no case is decodable, so the whole second pass takes
      // this branch. The decoder must refuse by itself too, for a caller that did not ask for the
      // size first.
      if (!c.decodable || chunk != 0) {
        EXPECT_EQ(stored, 0u);
        EXPECT_FALSE(KFileDecodeStoredBytes(file, disk.data(), 0, out.data(), 1, &read));
        EXPECT_EQ(KFileGetLastError(), 87u);
        KFileCloseFile(file);
        continue;
      }
      ASSERT_EQ(stored, static_cast<uint64_t>(KFileGetFileCompressedSize(file)));
      Bytes bytes(stored);
      ASSERT_TRUE(KFileReadStoredBytes(file, bytes.data(), stored));
      const auto at = disk.begin() + KFileGetFileDataPosition(file);
      EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), at)) << "as they lie in the archive";
      // The length must be the whole stored size; even one byte less is refused rather than read
      // in part.
      EXPECT_FALSE(KFileReadStoredBytes(file, bytes.data(), stored - 1));

      // From the middle of a sector to the end, then the whole file.
      KFileSetFilePointer(file, 5000, 0);
      // Offset 5000 lies 904 bytes into the second sector, so decoding has to drop the start of
      // that sector. The room offered is the full size, more than is left, and the count returned
      // is cut to what remains: 65000 for the file of 70000 bytes.
      ASSERT_TRUE(KFileDecodeStoredBytes(file, bytes.data(), stored, out.data(),
                                         static_cast<uint32_t>(c.size), &read));
      // For the 900-byte file the pointer is past the end. The call still succeeds and reads 0
      // bytes, and the test on the size keeps the unsigned subtraction from wrapping.
      ASSERT_EQ(read, c.size > 5000 ? c.size - 5000 : 0);
      // The minimum keeps the start iterator inside the 900-byte contents, where the compared
      // range is then empty.
      EXPECT_TRUE(std::equal(contents.begin() + std::min<size_t>(5000, c.size), contents.end(),
                             out.begin()));
      // Decoding starts at the file pointer, so it has to go back to 0 before the whole file is
      // asked for.
      KFileSetFilePointer(file, 0, 0);
      ASSERT_TRUE(KFileDecodeStoredBytes(file, bytes.data(), stored, out.data(),
                                         static_cast<uint32_t>(c.size), &read));
      EXPECT_EQ(out, contents);

      // The handle reads from the archive again: not from the bytes it was last given.
      std::fill(bytes.begin(), bytes.end(), uint8_t{0});
      // out still holds the right contents from the last decode, so it is cleared as well;
      // otherwise a read that wrote nothing would pass.
      std::fill(out.begin(), out.end(), uint8_t{0});
      KFileSetFilePointer(file, 0, 0);
      ASSERT_TRUE(KFileReadFile(file, out.data(), static_cast<uint32_t>(c.size), &read));
      EXPECT_EQ(out, contents);
      KFileCloseFile(file);
    }
    KFileCloseArchive(archive);
  }
  EXPECT_EQ(KFileGetDecodableStoredSize(nullptr), 0u);
}

// One file has sector checksums and the other has none, so the second must fail in the decoding of
// the sector itself. Both ways of reading have to fail with the same error.
TEST_F(StoredBlockTest, DamagedStoredBytesFailTheirDecodingAsTheyFailARead) {
  const uint64_t writer = CreateSectored("damaged.kvx", 0);
  ASSERT_TRUE(Add(writer, "Data\\checked.bin", Content(50000, 5),
                  uint32_t{kCreateCompressed} | F::kBlockSectorChecksums));
  ASSERT_TRUE(Add(writer, "Data\\sectors.bin", Content(50000, 6), kCreateCompressed));
  ASSERT_TRUE(KFileCloseArchive(writer));
  const Bytes whole = Read(Path("damaged.kvx"));
  for (const char* name : {"Data\\checked.bin", "Data\\sectors.bin"}) {
    SCOPED_TRACE(name);
    uint64_t archive = Open("damaged.kvx");
    KFileHandle file = nullptr;
    ASSERT_TRUE(KFileOpenFile(archive, name, 0, &file));
    const int64_t position = KFileGetFileDataPosition(file);
    const int64_t stored = KFileGetFileCompressedSize(file);
    KFileCloseFile(file);
    KFileCloseArchive(archive);
    // Each pass starts from the undamaged copy, so just one file is bad at a time. With 20000
    // stored bytes, for example, the changed byte would be 15000 into the block.
    Bytes disk = whole;
    // A byte in the second half of the sectors: the offset table stays whole.
    disk[static_cast<size_t>(position + stored * 3 / 4)] ^= 0x5A;
    Write("damaged.kvx", disk);

    archive = Open("damaged.kvx");
    Bytes out(50000);
    uint32_t read = 0;
    ASSERT_TRUE(KFileOpenFile(archive, name, 0, &file));
    EXPECT_FALSE(KFileReadFile(file, out.data(), 50000, &read));
    // The error is kept at once, before the calls that close and reopen the file can replace it.
    const uint32_t readError = KFileGetLastError();
    KFileCloseFile(file);

    ASSERT_TRUE(KFileOpenFile(archive, name, 0, &file));
    Bytes bytes(static_cast<size_t>(stored));
    ASSERT_TRUE(KFileReadStoredBytes(file, bytes.data(), static_cast<uint32_t>(stored)))
        << "the I/O itself is sound";
    // Clears the error left by the failed read, so that the comparison below shows what the
    // decoder itself set.
    K::SetLibraryLastError(0);
    EXPECT_FALSE(KFileDecodeStoredBytes(file, bytes.data(), static_cast<uint32_t>(stored),
                                        out.data(), 50000, &read));
    EXPECT_EQ(KFileGetLastError(), readError);
    // Without this, two failures that set no error at all would count as equal.
    EXPECT_NE(readError, 0u);
    KFileCloseFile(file);
    KFileCloseArchive(archive);
  }
}

// Two combinations are refused: a compressed patch file, and an enciphered file that is not
// compressed. An archive handle of 0 is refused as well.
TEST_F(StoredBlockTest, BlocksTheWriterDoesNotWriteAreRefused) {
  const uint64_t writer = Create("made.kvx");
  ASSERT_TRUE(Add(writer, "a.bin", Content(100, 1), kCreateCompressed));
  const Bytes contents = Content(100, 1);
  // Starts with three bytes in it, so that the refusal is seen to empty the caller's vector and
  // not just to leave it alone.
  std::vector<uint8_t> block{1, 2, 3};
  for (uint32_t flags : {uint32_t{kCreateCompressed | kCreatePatch},
                         uint32_t{0x80000000u | kCreateEncrypted}}) {
    EXPECT_FALSE(KFileEncodeStoredBlock(writer, "a.bin", 0, flags, contents.data(), 100, true,
                                        &block));
    EXPECT_TRUE(block.empty());
  }
  EXPECT_FALSE(KFileEncodeStoredBlock(0, "a.bin", 0, kCreateCompressed, contents.data(), 100, true,
                                      &block));
  ASSERT_TRUE(KFileCloseArchive(writer));
}

TEST_F(StoredBlockTest, AnArchiveIsWholeOnTheDiskUntilABlockIsDamagedOrCut) {
  for (uint32_t chunk : {0u, 4096u}) {
    SCOPED_TRACE(chunk);
    // Sector size stays at the default here, since the test looks at whole blocks and not at
    // sectors.
    K::KFileCreateParams settings;
    KFileInitCreateParams(&settings);
    settings.rawChunkSize = chunk;
    settings.forceVersion3 = chunk != 0;
    const uint64_t writer = Create("whole.kvx", &settings);
    ASSERT_TRUE(Add(writer, "a.bin", Content(60000, 3), kCreateCompressed));
    ASSERT_TRUE(Add(writer, "b.bin", Content(20000, 4), 0x80000000u));
    EXPECT_FALSE(KFileVerifyArchiveFile(writer)) << "its tables are not written yet";
    ASSERT_TRUE(KFileCloseArchive(writer));
    uint64_t archive = Open("whole.kvx");
    EXPECT_TRUE(KFileVerifyArchiveFile(archive));
    KFileHandle file = nullptr;
    ASSERT_TRUE(KFileOpenFile(archive, "b.bin", 0, &file));
    const int64_t position = KFileGetFileDataPosition(file);
    KFileCloseFile(file);
    KFileCloseArchive(archive);

    Bytes disk = Read(Path("whole.kvx"));
    // Kept before the damage, so that the cut further down is tried on an undamaged archive and is
    // the only fault in it.
    const Bytes whole = disk;
    // This byte is in b.bin, which is stored without compression or checksums. Only a raw-chunk
    // MD5 can show the change.
    disk[static_cast<size_t>(position) + 100] ^= 0x40;
    Write("whole.kvx", disk);
    archive = Open("whole.kvx");
    // Without raw-chunk MD5s a changed byte is no fault the disk shows.
    EXPECT_EQ(chunk == 0, KFileVerifyArchiveFile(archive));
    KFileCloseArchive(archive);

    // A file cut inside its blocks (the tables kept at the end are read as they were).
    Write("whole.kvx", whole);
    archive = Open("whole.kvx");
    // The archive is opened before the cut because its tables must already be in memory. b.bin
    // keeps 10 of its 20000 bytes, a fault that needs no digest to be seen, so both chunk values
    // expect a failure.
    ASSERT_EQ(0, truncate(Path("whole.kvx").c_str(), position + 10));
    EXPECT_FALSE(KFileVerifyArchiveFile(archive));
    KFileCloseArchive(archive);
  }
}

// The words 1 and 5 differ in the bit of value 4 alone, and that bit decides whether the file gets
// an MD5. The contents must read back the same either way.
TEST_F(StoredBlockTest, TheOptionWordChoosesThePerFileDigests) {
  for (uint32_t word : {1u, 5u}) {
    SCOPED_TRACE(word);
    const std::string name = "digests" + std::to_string(word) + ".kvx";
    const uint64_t writer = Create(name);
    // The option word and the stream range are both set before the first file is added, so that
    // they are in force when it is written.
    ASSERT_TRUE(KFileSetArchiveOptionWord(writer, word));
    const uint8_t zlib[2] = {2, 0};
    ASSERT_TRUE(KFileSetArchiveStreamRange(writer, 1, zlib));
    ASSERT_TRUE(Add(writer, "a.bin", Content(9000, 5), kCreateCompressed));
    ASSERT_TRUE(KFileCloseArchive(writer));
    const uint64_t archive = Open(name);
    KFileHandle file = nullptr;
    ASSERT_TRUE(KFileOpenFile(archive, "a.bin", 0, &file));
    uint8_t md5[16];
    EXPECT_EQ(word == 5, KFileGetFileMD5(file, md5));
    KFileCloseFile(file);
    EXPECT_EQ(ReadBack(archive, "a.bin"), Content(9000, 5));
    KFileCloseArchive(archive);
  }
}

}  // namespace
}  // namespace KavexFixture
