// One-piece partial data files: layout on disk, adoption and rebuild, block and byte writes,
// range queries, locking, concurrent bit changes and crash safety.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <limits>
#include <memory>
#include <string>
#include <thread>

#include "archive/Packages/Storage/PartialFile.h"
#include "archive/Packages/Storage/PartialFileFormat.h"
#include "archive/Packages/Storage/testing/StorageTestSupport.h"
#include "platform/MonotonicClock.h"
#include "platform/ProcessIdentity.h"

namespace Quillmar::Storage::Testing {
namespace {

class PartialFileTest : public StorageTest {
 protected:
  // Blocks of 4 bytes unless the test sets m_blockSize.
  std::unique_ptr<PartialFile> OpenFile(const std::string& name, uint64_t size, int32_t version,
                                        File::PreallocateInfo* record = nullptr) {
    File::StackRef stack;
    File::GetStack(stack);
    return PartialFile::Open(stack, Path(name).c_str(), size, version, record, m_blockSize);
  }
  int32_t m_blockSize = 4;
};

TEST_F(PartialFileTest, FreshFileHasTheTrailerLayout) {
  auto file = OpenFile("data", 10, 7);
  ASSERT_NE(file, nullptr);
  EXPECT_TRUE(Exists("data.lock"));
  EXPECT_FALSE(file->IsUnlocked());
  const std::string bytes = ReadText("data");
  ASSERT_EQ(bytes.size(), 35u);  // 10 data + B = 1 + 24 trailer
  EXPECT_EQ(bytes[10], '\0');    // every block missing
  EXPECT_EQ(bytes.substr(11, 4), "ptv3");
  EXPECT_EQ(Le32(bytes, 15), 3u);
  EXPECT_EQ(static_cast<int32_t>(Le32(bytes, 19)), 7);
  EXPECT_EQ(Le64(bytes, 23), 10u);
  EXPECT_EQ(Le32(bytes, 31), 4u);
  file.reset();
  EXPECT_FALSE(Exists("data.lock"));
}

TEST_F(PartialFileTest, FileOfExactlyTheLogicalSizeIsAdoptedAsComplete) {
  WriteText("data", "0123456789");
  auto file = OpenFile("data", 10, 1);
  ASSERT_NE(file, nullptr);
  char out[10];
  ASSERT_TRUE(file->ReadAt(out, 0, 10));
  EXPECT_EQ(std::string(out, 10), "0123456789");
  const std::string bytes = ReadText("data");
  ASSERT_EQ(bytes.size(), 35u);
  EXPECT_EQ(static_cast<uint8_t>(bytes[10]), 0xFF);
  EXPECT_EQ(bytes.substr(11, 4), "ptv3");
}

TEST_F(PartialFileTest, TrailerOfAnotherSizeOrVersionCountsEveryBlockMissing) {
  {
    auto file = OpenFile("data", 10, 5);
    ASSERT_NE(file, nullptr);
    ASSERT_TRUE(file->WriteBlocks("abcdefghij", 0, 10));
    file->Close();
  }
  struct Case {
    uint64_t size;
    int32_t version;
    bool kept;
  } cases[] = {{10, 5, true}, {10, -5, true}, {10, 6, false}, {12, 5, false}};
  for (const Case& c : cases) {
    auto file = OpenFile("data", c.size, c.version);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->IsRangePresent(0, 4), c.kept) << c.size << "/" << c.version;
    EXPECT_EQ(SizeOf("data"), static_cast<int64_t>(c.size + 1 + 24));
    file->Close();
    file.reset();
    // Put the original bookkeeping back for the next case.
    auto original = OpenFile("data", 10, 5);
    ASSERT_NE(original, nullptr);
    ASSERT_TRUE(original->WriteBlocks("abcdefghij", 0, 10));
  }
}

TEST_F(PartialFileTest, BlockWritesFollowTheAcceptanceRules) {
  auto file = OpenFile("data", 10, 1);
  ASSERT_NE(file, nullptr);
  struct Case {
    int64_t offset;
    uint32_t count;
    bool accepted;
  } cases[] = {
      {1, 4, false},                               // misaligned
      {0, 3, false},                               // short, not at the end
      {8, 4, false},                               // past the end
      {-4, 4, false}, {4, 4, true}, {8, 2, true},  // the short last block
  };
  for (const Case& c : cases)
    EXPECT_EQ(file->WriteBlocks("zzzz", c.offset, c.count), c.accepted) << c.offset;
  EXPECT_FALSE(file->IsBlockPresent(0));
  EXPECT_TRUE(file->IsBlockPresent(1));
  EXPECT_TRUE(file->IsBlockPresent(2));
  const std::string bytes = ReadText("data");
  EXPECT_EQ(bytes.substr(0, 4), std::string(4, '\0'));  // refused writes wrote nothing
}

TEST_F(PartialFileTest, ReadsAndRangeQueries) {
  auto file = OpenFile("data", 10, 1);
  ASSERT_NE(file, nullptr);
  ASSERT_TRUE(file->WriteBlocks("ABCD", 4, 4));
  char out[4];
  EXPECT_TRUE(file->ReadAt(out, 4, 4));
  EXPECT_EQ(std::string(out, 4), "ABCD");
  EXPECT_FALSE(file->ReadAt(out, 2, 4));  // touches missing block 0
  EXPECT_FALSE(file->ReadAt(out, 8, 4));  // past the logical size
  EXPECT_EQ(file->GetPresentBytes(0, 10), 4u);
  EXPECT_EQ(file->GetPresentBytes(5, 5), 3u);
  EXPECT_EQ(file->GetLocalSize(), 4u);

  ByteRange range{0, 10};
  EXPECT_TRUE(file->FindFirstMissing(&range));
  EXPECT_EQ(range.offset, 0);
  range = {5, 5};
  EXPECT_TRUE(file->FindFirstMissing(&range));
  EXPECT_EQ(range.offset, 8);
  EXPECT_EQ(range.length, 2);
  range = {0, 10};
  EXPECT_TRUE(file->MeasureMissingRun(&range));
  EXPECT_EQ(range.length, 4);

  BlockRequest request{5, 2, 0};
  file->AlignRequest(&request);
  EXPECT_EQ(request.offset, 4);
  EXPECT_EQ(request.length, 4);
  EXPECT_EQ(request.blockCount, 1);
  request = {9, 5, 0};
  file->AlignRequest(&request);
  EXPECT_EQ(request.offset + request.length, 10);  // capped at the logical size

  BlockRequest run;
  EXPECT_FALSE(file->FindMissing(0, 10, &run));  // run of block 0 ended by present block 1
  EXPECT_EQ(run.offset, 0);
  EXPECT_EQ(run.blockCount, 1);
  EXPECT_TRUE(file->FindMissing(8, 2, &run));
  EXPECT_EQ(run.offset, 8);
  EXPECT_EQ(run.length, 2);  // capped at the logical size
}

TEST_F(PartialFileTest, MarkMissingOnCompleteFileIsWrittenAtOnce) {
  WriteText("data", "0123456789");
  {
    auto file = OpenFile("data", 10, 1);
    ASSERT_NE(file, nullptr);
    ASSERT_TRUE(file->IsFullyPresent());
    EXPECT_TRUE(file->MarkRangeMissing(4, 2));
    char out[4];
    EXPECT_FALSE(file->ReadAt(out, 4, 4));
    EXPECT_TRUE(file->ReadAt(out, 0, 4));
    // On disk before any close: a crash now must not count block 1 as present.
    EXPECT_EQ(static_cast<uint8_t>(ReadText("data")[10]) & 0x7, 0x5);
  }
}

// A repair: a block thrown away (saved at once) and written again; the bitfield as a whole is
// what it was at load, and the block must still be present on disk after the close.
TEST_F(PartialFileTest, BlockWrittenAgainAfterMarkMissingIsPresentOnDiskAfterClose) {
  WriteText("data", "0123456789");
  {
    auto file = OpenFile("data", 10, 1);
    ASSERT_NE(file, nullptr);
  }
  {
    auto file = OpenFile("data", 10, 1);
    ASSERT_NE(file, nullptr);
    ASSERT_TRUE(file->MarkRangeMissing(4, 4));
    EXPECT_EQ(static_cast<uint8_t>(ReadText("data")[10]) & 0x7, 0x5);
    ASSERT_TRUE(file->WriteBlocks("4567", 4, 4));
  }
  EXPECT_EQ(static_cast<uint8_t>(ReadText("data")[10]) & 0x7, 0x7);
}

TEST_F(PartialFileTest, SizesTheFormatCannotHoldAreRefusedBeforeAnythingIsMade) {
  struct Case {
    uint64_t size;
    int32_t blockSize;
    bool fits;
  } cases[] = {
      {10, 4, true},
      {uint64_t{0x7FFFFFFF} * 16384, 16384, true},  // the most blocks a bitfield counts
      {uint64_t{0x7FFFFFFF} * 16384 + 1, 16384, false},
      {~uint64_t{0}, 16384, false},  // what a size of -1 reads as
      {uint64_t{1} << 62, 0x40000000, false},
      {10, 0, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FitsPartialFormat(c.size, c.blockSize), c.fits) << c.size << " / " << c.blockSize;
  }
  File::StackRef stack;
  File::GetStack(stack);
  EXPECT_EQ(PartialFile::Open(stack, Path("huge").c_str(), ~uint64_t{0}, 1, nullptr, 16384),
            nullptr);
  EXPECT_FALSE(Exists("huge"));
  EXPECT_FALSE(Exists("huge.lock"));
  EXPECT_EQ(File::LastErrorCode(), File::kErrorInvalid);
}

TEST_F(PartialFileTest, APreallocationWithoutRoomFailsAtOnceAndGivesTheRoomBack) {
  // Not the superuser: the space is reserved by writing zeros, which the disk refuses.
  Platform::FakeProcessIdentity user(1000, 1000);
  Platform::ScopedProcessIdentityForTesting asUser(&user);
  FullDisk disk(5000);
  m_blockSize = 16384;
  EXPECT_EQ(OpenFile("data", 10 << 20, 1), nullptr);
  EXPECT_EQ(FullDisk::Refused(), 1) << "one attempt, not eleven with waits between them";
  EXPECT_LE(SizeOf("data"), 0);
  EXPECT_EQ(File::LastErrorCode(), File::kErrorDiskFull);
  EXPECT_STREQ(File::LastErrorDetail(), "Failed to create data archive - Insufficient disk space");
  EXPECT_FALSE(Exists("data.lock"));
}

TEST_F(PartialFileTest, HalfBlockWritesCompleteABlockOnlyWhenItIsCovered) {
  auto file = OpenFile("data", 10, 1);
  ASSERT_NE(file, nullptr);
  ASSERT_TRUE(file->WriteAt("ab", 0, 2));
  EXPECT_FALSE(file->IsBlockPresent(0));
  ASSERT_TRUE(file->WriteAt("ab", 0, 2));  // the same half again counts once
  EXPECT_FALSE(file->IsBlockPresent(0));
  ASSERT_TRUE(file->WriteAt("cd", 2, 2));
  EXPECT_TRUE(file->IsBlockPresent(0));
  // A misaligned write: tail of block 1, the whole of block 2 is short (2 bytes).
  ASSERT_TRUE(file->WriteAt("efghij", 4, 6));
  EXPECT_TRUE(file->IsBlockPresent(1));
  EXPECT_TRUE(file->IsBlockPresent(2));
  ASSERT_TRUE(file->MarkRangeMissing(0, 10));
  ASSERT_TRUE(file->WriteAt("xyz", 3, 3));  // end of block 0, start of block 1
  EXPECT_FALSE(file->IsBlockPresent(0));
  EXPECT_FALSE(file->IsBlockPresent(1));
  EXPECT_FALSE(file->WriteAt("x", 10, 1));
}

// A torrent piece that ends inside a block is hashed and uploaded before the next piece brings
// the block's rest: the bytes it wrote read back, the others still do not.
TEST_F(PartialFileTest, WrittenBytesOfAHalfWrittenBlockReadBackOnlyThemselves) {
  auto file = OpenFile("data", 12, 1);
  ASSERT_NE(file, nullptr);
  ASSERT_TRUE(file->WriteAt("abcdef", 0, 6));  // block 0 whole, the first half of block 1
  ASSERT_TRUE(file->WriteAt("k", 10, 1));      // one byte inside block 2
  char out[12] = {};
  EXPECT_FALSE(file->ReadAt(out, 0, 6));  // the streaming layer's reads wait for whole blocks
  ASSERT_TRUE(file->ReadWritten(out, 0, 6));
  EXPECT_EQ(std::string(out, 6), "abcdef");
  ASSERT_TRUE(file->ReadWritten(out, 10, 1));
  EXPECT_EQ(out[0], 'k');
  for (const auto& [offset, count] : {std::pair<int64_t, uint32_t>{0, 7}, {5, 2}, {9, 2},
                                      {10, 2}, {8, 1}, {11, 2}}) {
    EXPECT_FALSE(file->ReadWritten(out, offset, count)) << offset << "+" << count;
  }
  // Bytes thrown away no longer count, though the data file still holds them.
  ASSERT_TRUE(file->MarkRangeMissing(4, 4));
  EXPECT_FALSE(file->ReadWritten(out, 4, 2));
  ASSERT_TRUE(file->ReadWritten(out, 0, 4));
  ASSERT_TRUE(file->WriteAt("ghij", 4, 4));
  ASSERT_TRUE(file->ReadAt(out, 4, 4));
  EXPECT_EQ(std::string(out, 4), "ghij");
}

TEST_F(PartialFileTest, PresentBytesOfAFullFileEqualTheLogicalSize) {
  auto file = OpenFile("data", 8, 1);
  ASSERT_NE(file, nullptr);
  ASSERT_TRUE(file->WriteBlocks("abcdefgh", 0, 8));
  EXPECT_TRUE(file->AreAllBlocksPresent());
  EXPECT_EQ(file->GetPresentBytes(0, 8), 8u);
}

TEST_F(PartialFileTest, BitsSurviveCloseAndReopen) {
  {
    auto file = OpenFile("data", 10, 1);
    ASSERT_NE(file, nullptr);
    ASSERT_TRUE(file->WriteBlocks("abcd", 0, 4));
    ASSERT_TRUE(file->WriteBlocks("ij", 8, 2));
  }
  auto file = OpenFile("data", 10, 1);
  ASSERT_NE(file, nullptr);
  EXPECT_TRUE(file->IsBlockPresent(0));
  EXPECT_FALSE(file->IsBlockPresent(1));
  EXPECT_TRUE(file->IsBlockPresent(2));
  EXPECT_TRUE(PartialFile::CheckTrailer(file->GetDataHandle(), 10, 1));
  EXPECT_FALSE(PartialFile::CheckTrailer(file->GetDataHandle(), 10, -1));
}

// Byte ranges map onto the blocks of the file's own block size: a shift for powers of two, a
// division for others, and the trailer's block size where a file is reopened with another one.
TEST_F(PartialFileTest, RangePresenceFollowsTheFilesBlockSize) {
  for (const int32_t size : {4, 6}) {
    m_blockSize = size;
    const std::string name = "data" + std::to_string(size);
    auto file = OpenFile(name, 24, 1);
    ASSERT_NE(file, nullptr);
    ASSERT_TRUE(file->WriteBlocks(std::string(size, 'x').data(), size, size));
    EXPECT_TRUE(file->IsRangePresent(size, size)) << size;
    EXPECT_TRUE(file->IsRangePresent(size + 1, size - 2)) << size;
    EXPECT_FALSE(file->IsRangePresent(size - 1, 2)) << size;
    EXPECT_FALSE(file->IsRangePresent(size, size + 1)) << size;
  }
  m_blockSize = 8;
  auto reopened = OpenFile("data4", 24, 1);
  ASSERT_NE(reopened, nullptr);
  EXPECT_EQ(reopened->GetBlockSize(), 4);
  EXPECT_TRUE(reopened->IsRangePresent(4, 4));
  EXPECT_FALSE(reopened->IsRangePresent(0, 8));
}

// Ranges at block edges, empty ranges and the file's end, on 38 bytes in blocks of 4 (the last
// block holds 2) with blocks 1 to 3 and the last one present. The answer is the same asked
// through the file's own type (the inline test) and through the store interface.
TEST_F(PartialFileTest, ARangeIsPresentWhenEveryBlockItTouchesIs) {
  auto file = OpenFile("data", 38, 1);
  ASSERT_NE(file, nullptr);
  ASSERT_TRUE(file->WriteBlocks(std::string(12, 'x').data(), 4, 12));
  ASSERT_TRUE(file->WriteBlocks("yz", 36, 2));
  const BackingStore& store = *file;
  const struct {
    int64_t offset, length;
    bool present;
  } cases[] = {
      {0, 0, true},     // empty, on a missing block
      {-4, 0, true},    // empty, before the file
      {20, -3, true},   // a negative length is empty too
      {-1, 2, false},   // starts before the file
      {4, 12, true},    // blocks 1 to 3 exactly
      {4, 1, true},     // the first byte of a present block
      {3, 1, false},    // the last byte of the missing block before
      {3, 2, false},    // across the edge into a present block
      {15, 1, true},    // the last byte of block 3
      {15, 2, false},   // across the edge into missing block 4
      {4, 13, false},   // one byte past the present run
      {36, 2, true},    // the short last block, to the file's end
      {37, 1, true},    // the file's last byte
      {36, 5, false},   // past the last block
      {40, 1, false},   // wholly past the end
      {0, 38, false},   // the whole file, blocks missing
  };
  for (const auto& c : cases) {
    EXPECT_EQ(file->IsRangePresent(c.offset, c.length), c.present) << c.offset << "+" << c.length;
    EXPECT_EQ(store.IsRangePresent(c.offset, c.length), c.present)
        << c.offset << "+" << c.length << " through the store";
  }
  for (int64_t block : {0, 4, 5, 6, 7, 8})
    ASSERT_TRUE(file->WriteBlocks("abcd", block * 4, 4)) << block;
  EXPECT_TRUE(file->IsRangePresent(0, 38));
  EXPECT_TRUE(store.IsRangePresent(3, 34));
}

// A file of 130 blocks: its bits fill two whole words (blocks 0 to 127) and two bits of a last,
// partial byte, so ranges end inside the words, exactly at their end and past it.
TEST_F(PartialFileTest, ARangeIsAnsweredAlikeInsideAndPastTheWholeWordsOfTheBits) {
  constexpr int64_t kSize = 4 * 129 + 2;  // the last block is 2 bytes long
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  auto file = OpenFile("data", kSize, 1);
  ASSERT_NE(file, nullptr);
  ASSERT_TRUE(file->WriteBlocks(std::string(4 * 70, 'x').data(), 0, 4 * 70));
  ASSERT_TRUE(file->WriteBlocks(std::string(4 * 58, 'x').data(), 4 * 71, 4 * 58));
  const struct {
    int64_t offset, length;
    bool present;
  } cases[] = {
      {0, 4 * 64, true},           // the first word exactly
      {12, 20, true},              // inside one word
      {0, 4 * 70, true},           // up to the missing block 70
      {0, 4 * 70 + 1, false},      // its first byte
      {4 * 70 - 1, 2, false},      // across its edge
      {4 * 71, 4 * 57, true},      // blocks 71 to 127: to the end of the words
      {4 * 71, 4 * 58, true},      // one block past them
      {4 * 127 + 3, 2, true},      // across the end of the words
      {4 * 128, 4, true},          // block 128, in the partial byte
      {4 * 129, 2, false},         // the missing short last block
      {4 * 128, 5, false},         // into it
      {kSize - 1, 1, false},       // the file's last byte
      {kSize, 1, false},           // past the end
      {0, kSize + 1, false},       // the whole file and a byte more
      {-1, 2, false},              // starts before the file
      {-8, 16, false},             // ends inside the first word
      {4, 0, true},                // empty
      {-4, 0, true},               // empty, before the file
      {20, -3, true},              // a negative length
      {kMax, 1, false},            // the last offset there is
      {1, kMax, false},            // a length to the last offset
      {2, kMax, false},            // a length past it
      {-1, kMax, false},           // a negative start that the length carries into the words
  };
  const auto check = [&](const char* when) {
    for (const auto& c : cases) {
      EXPECT_EQ(file->IsRangePresent(c.offset, c.length), c.present)
          << when << ": " << c.offset << "+" << c.length;
    }
  };
  check("fresh");
  // The bits are read where they live: a block marked missing is missing for the next query.
  ASSERT_TRUE(file->MarkRangeMissing(4 * 100, 4));
  EXPECT_FALSE(file->IsRangePresent(4 * 96, 4 * 8));
  ASSERT_TRUE(file->WriteBlocks("abcd", 4 * 100, 4));
  // A reopened file answers from the bits it loaded.
  file.reset();
  file = OpenFile("data", kSize, 1);
  ASSERT_NE(file, nullptr);
  check("reopened");
  ASSERT_TRUE(file->WriteBlocks("abcd", 4 * 70, 4));
  ASSERT_TRUE(file->WriteBlocks("ef", 4 * 129, 2));
  EXPECT_TRUE(file->IsRangePresent(0, kSize));
  EXPECT_TRUE(file->IsRangePresent(4 * 60, 4 * 40));
}

TEST_F(PartialFileTest, UnlockedObjectSavesNothing) {
  auto owner = OpenFile("data", 10, 1);
  ASSERT_NE(owner, nullptr);
  auto second = OpenFile("data", 10, 1);
  ASSERT_NE(second, nullptr);
  EXPECT_TRUE(second->IsUnlocked());
  ASSERT_TRUE(second->WriteBlocks("abcd", 0, 4));
  EXPECT_TRUE(second->SaveBitfield());
  second->Close();
  EXPECT_EQ(ReadText("data")[10], '\0');
}

TEST_F(PartialFileTest, CanceledRecordMakesNoAttempt) {
  File::PreallocateInfo record;
  record.status = File::PreallocateInfo::kCanceled;
  EXPECT_EQ(OpenFile("data", 10, 1, &record), nullptr);
  EXPECT_FALSE(Exists("data"));
  EXPECT_FALSE(Exists("data.lock"));
}

TEST_F(PartialFileTest, TailCompleteness) {
  auto file = OpenFile("data", 10, 1);
  ASSERT_NE(file, nullptr);
  ASSERT_TRUE(file->WriteBlocks("abcdefgh", 0, 8));
  ASSERT_TRUE(file->SaveBitfield());
  EXPECT_FALSE(PartialFile::IsTailComplete(file->GetDataHandle(), 10, 35));
  ASSERT_TRUE(file->WriteBlocks("ij", 8, 2));
  ASSERT_TRUE(file->SaveBitfield());
  EXPECT_TRUE(PartialFile::IsTailComplete(file->GetDataHandle(), 10, 35));
  EXPECT_FALSE(PartialFile::IsTailComplete(file->GetDataHandle(), 20, 35));  // under 24 bytes
}

TEST_F(PartialFileTest, ConcurrentWritersNeverLoseABit) {
  m_blockSize = 16;
  constexpr int kBlocks = 2048;
  auto file = OpenFile("data", kBlocks * 16, 1);
  ASSERT_NE(file, nullptr);
  // Block 0 of each byte stays present while other threads mark their blocks missing and
  // write the rest.
  std::vector<std::thread> threads;
  for (int t = 1; t < 8; ++t) {
    threads.emplace_back([&file, t] {
      char block[16] = {};
      for (int round = 0; round < 20; ++round) {
        for (int b = t; b < kBlocks; b += 8) {
          if (round % 2 == 0)
            file->WriteBlocks(block, static_cast<int64_t>(b) * 16, 16);
          else
            file->MarkRangeMissing(static_cast<int64_t>(b) * 16, 16);
        }
      }
      for (int b = t; b < kBlocks; b += 8)
        file->WriteBlocks(block, static_cast<int64_t>(b) * 16, 16);
    });
  }
  char block[16] = {};
  for (int b = 0; b < kBlocks; b += 8) file->WriteBlocks(block, static_cast<int64_t>(b) * 16, 16);
  for (auto& thread : threads) thread.join();
  EXPECT_TRUE(file->AreAllBlocksPresent());
}

// A child writes blocks and reports each finished write; it is killed in the middle. Reopened,
// every reported block is present, and every present block holds exactly its bytes.
TEST_F(PartialFileTest, KilledWriterLeavesNoFalselyPresentBlock) {
  constexpr int32_t kBlock = 65536;
  constexpr int kBlocks = 1024;
  constexpr int kPerWrite = 4;
  constexpr size_t kReports = 10;
  m_blockSize = kBlock;
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(pipeFds[0]);
    Platform::FakeMonotonicClock clock;
    Platform::SetMonotonicClockForTesting(&clock);
    File::StackRef stack;
    File::GetStack(stack);
    std::unique_ptr<PartialFile> file = PartialFile::Open(
        stack, Path("data").c_str(), static_cast<uint64_t>(kBlock) * kBlocks, 1, nullptr, kBlock);
    if (file == nullptr) _exit(2);
    std::vector<char> buffer(static_cast<size_t>(kBlock) * kPerWrite);
    for (int first = 0; first < kBlocks; first += kPerWrite) {
      for (int i = 0; i < kPerWrite; ++i)
        std::fill(buffer.begin() + i * kBlock, buffer.begin() + (i + 1) * kBlock,
                  static_cast<char>(first + i + 1));
      clock.AdvanceMilliseconds(40000);  // every write is due to save its bits
      if (!file->WriteBlocks(buffer.data(), static_cast<int64_t>(first) * kBlock,
                             static_cast<uint32_t>(buffer.size())))
        _exit(3);
      const int32_t done = first;
      if (write(pipeFds[1], &done, sizeof done) != sizeof done) _exit(4);
    }
    pause();
    _exit(0);
  }
  close(pipeFds[1]);
  std::vector<int32_t> reported;
  int32_t done;
  while (reported.size() < kReports && read(pipeFds[0], &done, sizeof done) == sizeof done)
    reported.push_back(done);
  kill(child, SIGKILL);
  int status = 0;
  waitpid(child, &status, 0);
  close(pipeFds[0]);
  ASSERT_TRUE(WIFSIGNALED(status)) << "child ended with " << WEXITSTATUS(status);
  ASSERT_EQ(reported.size(), kReports);

  auto file = OpenFile("data", static_cast<uint64_t>(kBlock) * kBlocks, 1);
  ASSERT_NE(file, nullptr);
  for (int32_t first : reported)
    for (int j = 0; j < kPerWrite; ++j)
      EXPECT_TRUE(file->IsBlockPresent(static_cast<uint32_t>(first + j))) << first + j;
  std::vector<char> block(kBlock);
  for (int b = 0; b < kBlocks; ++b) {
    if (!file->IsBlockPresent(static_cast<uint32_t>(b))) continue;
    ASSERT_TRUE(file->ReadAt(block.data(), static_cast<int64_t>(b) * kBlock, kBlock));
    EXPECT_EQ(std::count(block.begin(), block.end(), static_cast<char>(b + 1)), kBlock)
        << "block " << b << " counts as present with bytes that were not written whole";
  }
}

}  // namespace
}  // namespace Quillmar::Storage::Testing
