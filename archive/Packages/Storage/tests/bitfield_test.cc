// Bitfields: atomic bit changes, the factories, shared segments between processes, their
// names, permissions, slots and removal.
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <set>
#include <thread>
#include <vector>

#include "archive/Packages/Storage/PartialFile.h"
#include "archive/Packages/Storage/internal/SharedBitfieldSegment.h"
#include "archive/Packages/Storage/testing/StorageTestSupport.h"
#include "platform/ProcessIdentity.h"
#include "platform/SharedMemory.h"

namespace Quillmar::Storage::Testing {
namespace {

bool SegmentExists(const std::string& name) {
  const int fd = Platform::SharedMemoryOpenExisting(name.c_str());
  if (fd < 0) return false;
  Platform::SharedMemoryClose(fd);
  return true;
}

class BitfieldTest : public StorageTest {};

TEST_F(BitfieldTest, ConcurrentSetsAndClearsOfOneByteNeverUndoEachOther) {
  IBitfieldFactory* factory = GetBitfieldFactory();
  Bitfield* bits = factory->CreateBitfield(8);
  ASSERT_NE(bits, nullptr);
  BitfieldSetRange(bits, 0, 7);
  // Thread t owns bit t: odd threads end with their bit cleared, even ones set.
  std::vector<std::thread> threads;
  for (uint32_t t = 0; t < 8; ++t)
    threads.emplace_back([bits, t] {
      for (int i = 0; i < 20000; ++i) {
        BitfieldClearBit(bits, t);
        BitfieldSetBit(bits, t);
      }
      if (t % 2 == 1) BitfieldClearBit(bits, t);
    });
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(bits->bits[0], 0x55);
  factory->DestroyBitfield(bits);
}

TEST_F(BitfieldTest, RangesAndAllSet) {
  IBitfieldFactory* factory = GetBitfieldFactory();
  Bitfield* bits = factory->CreateBitfield(20);
  ASSERT_EQ(bits->byteCount, 3);
  BitfieldSetRange(bits, 3, 17);
  EXPECT_EQ(bits->bits[0], 0xF8);
  EXPECT_EQ(bits->bits[1], 0xFF);
  EXPECT_EQ(bits->bits[2], 0x03);
  EXPECT_FALSE(BitfieldAllSet(bits));
  BitfieldSetRange(bits, 0, 19);
  EXPECT_TRUE(BitfieldAllSet(bits));
  BitfieldClearRange(bits, 9, 9);
  EXPECT_FALSE(BitfieldTestBit(bits, 9));
  ClearBitfield(bits);
  EXPECT_EQ(bits->bits[1], 0);
  factory->DestroyBitfield(bits);
}

// The range test reads masked words where the bytes are aligned and the range ends inside their
// whole words, else head bytes, whole words and tail bytes; the whole words between the edge
// words go in groups of four, the last group overlapping the one before. One clear bit anywhere
// in the range, and only there, makes it false, whatever the range's alignment, its number of
// words, the bytes' own alignment, and whether it ends in the field's last, partial word.
TEST_F(BitfieldTest, ARangeIsSetUnlessOneOfItsBitsIsClear) {
  IBitfieldFactory* factory = GetBitfieldFactory();
  struct Range {
    uint32_t first, last;
  };
  const struct {
    uint32_t bitCount;
    std::vector<Range> ranges;
  } fields[] = {
      {300,
       {{0, 0}, {5, 6}, {3, 17}, {0, 63}, {1, 130}, {8, 71}, {13, 299}, {64, 255}, {63, 64},
        {200, 295}, {256, 299}, {0, 299}, {0, 255}}},
      // 1100 bits: 17 whole words and a last one of 12 bits in two bytes.
      {1100,
       {{64, 383}, {0, 383}, {1, 384}, {0, 511}, {3, 575}, {63, 576}, {100, 837}, {0, 1023}, {0, 1087}, {130, 1087},
        {5, 1099}, {1088, 1099}, {1023, 1024}}},
  };
  for (const auto& field : fields) {
    Bitfield* made = factory->CreateBitfield(field.bitCount);
    ASSERT_NE(made, nullptr);
    // The same bits on bytes that start one past a word boundary.
    std::vector<uint64_t> words((field.bitCount + 7) / 8 / 8 + 2);
    Bitfield shifted = *made;
    shifted.bits = reinterpret_cast<uint8_t*>(words.data()) + 1;
    for (Bitfield* bits : {made, &shifted}) {
      for (const Range& range : field.ranges) {
        BitfieldSetRange(bits, 0, field.bitCount - 1);
        EXPECT_TRUE(BitfieldRangeSet(bits, range.first, range.last))
            << range.first << ".." << range.last;
        for (uint32_t clear = 0; clear < field.bitCount; ++clear) {
          BitfieldClearBit(bits, clear);
          const bool inside = clear >= range.first && clear <= range.last;
          ASSERT_EQ(BitfieldRangeSet(bits, range.first, range.last), !inside)
              << range.first << ".." << range.last << " of " << field.bitCount << " with bit "
              << clear << " clear" << (bits == made ? "" : " (shifted bytes)");
          BitfieldSetBit(bits, clear);
        }
      }
    }
    factory->DestroyBitfield(made);
  }
}

TEST_F(BitfieldTest, LocalFactoryAnswersTheInitialBitfield) {
  IBitfieldFactory* factory = GetBitfieldFactory();
  Bitfield* bits = factory->CreateBitfield(4);
  EXPECT_EQ(factory->Create("/x", 4, bits), bits);
  factory->DestroyBitfield(bits);
}

TEST_F(BitfieldTest, InstallTwiceKeepsTheSecondAndModeOneChangesNothing) {
  IBitfieldFactory* local = GetBitfieldFactory();
  InstallLocalityFactory(1);
  EXPECT_EQ(GetBitfieldFactory(), local);
  InstallLocalityFactory(0);
  IBitfieldFactory* first = GetBitfieldFactory();
  EXPECT_NE(first, local);
  InstallLocalityFactory(0);
  EXPECT_NE(GetBitfieldFactory(), local);
  ReleaseLocalityFactory();
  EXPECT_EQ(GetBitfieldFactory(), nullptr);
}

TEST_F(BitfieldTest, SegmentNamesKeepCaseIgnoreSeparatorKindAndCarryByteCountAndUser) {
  std::string a, b, c, d;
  ASSERT_TRUE(MakeSegmentName("/Games/Data\\File.bin", 10, &a));
  ASSERT_TRUE(MakeSegmentName("/Games/Data/File.bin", 10, &b));
  ASSERT_TRUE(MakeSegmentName("/Games/Data/File.bin", 11, &c));
  ASSERT_TRUE(MakeSegmentName("/games/data/file.bin", 10, &d));
  EXPECT_EQ(a, b);
  EXPECT_NE(a, c);
  EXPECT_NE(a, d) << "another file on a file system that tells case apart";
  EXPECT_EQ(a.size(), 30u + 2 + std::to_string(geteuid()).size());
  EXPECT_EQ(a.substr(30), "-u" + std::to_string(geteuid()));
  for (size_t i = 0; i < 30; ++i) EXPECT_TRUE(isdigit(a[i]) || (a[i] >= 'A' && a[i] <= 'F'));
}

TEST_F(BitfieldTest, DataFilesDifferingOnlyInCaseKeepTheirOwnBits) {
  InstallLocalityFactory(0);
  File::StackRef stack;
  File::GetStack(stack);
  std::unique_ptr<PartialFile> upper =
      PartialFile::Open(stack, Path("A.bin").c_str(), 16, 1, nullptr, 4);
  std::unique_ptr<PartialFile> lower =
      PartialFile::Open(stack, Path("a.bin").c_str(), 16, 1, nullptr, 4);
  ASSERT_NE(upper, nullptr);
  ASSERT_NE(lower, nullptr);
  ASSERT_TRUE(upper->WriteBlocks("abcd", 0, 4));
  EXPECT_TRUE(upper->IsBlockPresent(0));
  EXPECT_FALSE(lower->IsBlockPresent(0));
}

// An opener that mapped the object just before its last user removed the name must not keep
// the removed object: a later opener would make a new one, and the two would never share.
TEST_F(BitfieldTest, OpenerRacingTheLastReleaseJoinsTheSegmentOthersFind) {
  static Platform::FakeProcessIdentity identity(3000, geteuid());
  Platform::ScopedProcessIdentityForTesting scoped(&identity);
  for (int32_t pid : {3000, 3001, 3002}) identity.SetAlive(pid, true);
  const std::string path = Path("data");
  static SharedBitfieldSegment* first = nullptr;
  ASSERT_EQ(OpenSharedSegment(path.c_str(), 4, &first), kSegmentFresh);

  // Process 3001 opens; between its mapping and its lock, process 3000 lets go as last user.
  SetBeforeSegmentLockForTesting(+[] {
    SetBeforeSegmentLockForTesting(nullptr);
    identity.SetCurrentProcessId(3000);
    ReleaseSharedSegment(first);
    identity.SetCurrentProcessId(3001);
  });
  identity.SetCurrentProcessId(3001);
  SharedBitfieldSegment* second = nullptr;
  ASSERT_NE(OpenSharedSegment(path.c_str(), 4, &second), kSegmentFailed);
  SetBeforeSegmentLockForTesting(nullptr);

  identity.SetCurrentProcessId(3002);
  SharedBitfieldSegment* third = nullptr;
  EXPECT_EQ(OpenSharedSegment(path.c_str(), 4, &third), kSegmentShared);
  ASSERT_NE(third, nullptr);
  second->data[0] = 0x5A;
  EXPECT_EQ(third->data[0], 0x5A) << "one bitfield for the data file";
  ReleaseSharedSegment(third);
  identity.SetCurrentProcessId(3001);
  ReleaseSharedSegment(second);
  std::string name;
  ASSERT_TRUE(MakeSegmentName(path.c_str(), 4, &name));
  EXPECT_FALSE(SegmentExists(name));
}

TEST_F(BitfieldTest, SegmentIsPrivateToItsUser) {
  SharedBitfieldSegment* segment = nullptr;
  const std::string path = Path("data");
  ASSERT_EQ(OpenSharedSegment(path.c_str(), 4, &segment), kSegmentFresh);
  Platform::SharedMemoryStatus status;
  ASSERT_TRUE(Platform::SharedMemoryGetStatus(segment->descriptor, &status));
  EXPECT_EQ(status.permissions, 0600u);
  EXPECT_EQ(status.ownerId, geteuid());
  // A segment of that name that another user owns is refused.
  ASSERT_EQ(fchown(segment->descriptor, 65534, 65534), 0);
  SharedBitfieldSegment* second = nullptr;
  EXPECT_EQ(OpenSharedSegment(path.c_str(), 4, &second), kSegmentFailed);
  ASSERT_EQ(fchown(segment->descriptor, geteuid(), getegid()), 0);
  ReleaseSharedSegment(segment);
}

TEST_F(BitfieldTest, ProcessPastTheSlotLimitTakesNoLiveSlot) {
  Platform::FakeProcessIdentity identity(1000, geteuid());
  Platform::ScopedProcessIdentityForTesting scoped(&identity);
  const std::string path = Path("data");
  std::vector<SharedBitfieldSegment*> opened;
  for (int32_t pid = 1000; pid < 1000 + kSegmentSlotCount; ++pid) {
    identity.SetAlive(pid, true);
    identity.SetCurrentProcessId(pid);
    SharedBitfieldSegment* segment = nullptr;
    ASSERT_NE(OpenSharedSegment(path.c_str(), 4, &segment), kSegmentFailed);
    opened.push_back(segment);
  }
  identity.SetCurrentProcessId(5000);
  SharedBitfieldSegment* extra = nullptr;
  EXPECT_EQ(OpenSharedSegment(path.c_str(), 4, &extra), kSegmentShared);
  std::set<int32_t> listed;
  for (int i = 0; i < kSegmentSlotCount; ++i) listed.insert(extra->Words()[2 + i]);
  EXPECT_EQ(listed.size(), static_cast<size_t>(kSegmentSlotCount));
  EXPECT_EQ(listed.count(1000), 1u);  // slot 0's owner kept its slot
  EXPECT_EQ(listed.count(5000), 0u);
  ReleaseSharedSegment(extra);
  for (size_t i = 0; i < opened.size(); ++i) {
    identity.SetCurrentProcessId(static_cast<int32_t>(1000 + i));
    ReleaseSharedSegment(opened[i]);
  }
  std::string name;
  ASSERT_TRUE(MakeSegmentName(path.c_str(), 4, &name));
  EXPECT_FALSE(SegmentExists(name));
}

TEST_F(BitfieldTest, SegmentOfADeadProcessStartsFresh) {
  Platform::FakeProcessIdentity identity(2000, geteuid());
  Platform::ScopedProcessIdentityForTesting scoped(&identity);
  const std::string path = Path("data");
  SharedBitfieldSegment* crashed = nullptr;
  ASSERT_EQ(OpenSharedSegment(path.c_str(), 4, &crashed), kSegmentFresh);
  crashed->data[0] = 0x0F;
  // Process 2000 dies without releasing; the next opener is alone and starts fresh.
  identity.SetCurrentProcessId(2001);
  SharedBitfieldSegment* next = nullptr;
  EXPECT_EQ(OpenSharedSegment(path.c_str(), 4, &next), kSegmentFresh);
  EXPECT_EQ(next->Words()[1], 1);  // the dead process's open no longer counts
  ReleaseSharedSegment(next);
  Platform::SharedMemoryUnmap(crashed->data, crashed->dataMapped);
  Platform::SharedMemoryUnmap(crashed->header, crashed->headerSize);
  Platform::SharedMemoryClose(crashed->descriptor);
  delete crashed;
}

// Two processes with the same data file open share one bitfield; the first opener's bits win,
// and the segment is gone once both have closed.
TEST_F(BitfieldTest, TwoProcessesShareOneBitfield) {
  InstallLocalityFactory(0);
  const std::string path = Path("data");
  File::StackRef stack;
  File::GetStack(stack);
  std::unique_ptr<PartialFile> parent = PartialFile::Open(stack, path.c_str(), 16, 1, nullptr, 4);
  ASSERT_NE(parent, nullptr);
  ASSERT_TRUE(parent->WriteBlocks("abcd", 0, 4));
  std::string name;
  ASSERT_TRUE(MakeSegmentName(path.c_str(), 1, &name));
  ASSERT_TRUE(SegmentExists(name));

  int ready[2], proceed[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(proceed), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    File::StackRef childStack;
    File::GetStack(childStack);
    std::unique_ptr<PartialFile> file = PartialFile::Open(childStack, path.c_str(), 16, 1, nullptr, 4);
    // Sees the parent's block 0 (not yet saved to disk) and adds block 2.
    int code = file == nullptr                    ? 2
               : !file->IsUnlocked()              ? 3
               : !file->IsBlockPresent(0)         ? 4
               : !file->WriteBlocks("ijkl", 8, 4) ? 5
                                                  : 0;
    char byte = static_cast<char>(code);
    if (write(ready[1], &byte, 1) != 1) _exit(6);
    if (read(proceed[0], &byte, 1) != 1) _exit(7);
    file.reset();
    _exit(code);
  }
  char byte = 0;
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  EXPECT_EQ(byte, 0);
  EXPECT_TRUE(parent->IsBlockPresent(2));  // written by the child, seen at once
  ASSERT_EQ(write(proceed[1], &byte, 1), 1);
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_TRUE(SegmentExists(name));  // the parent still has it open
  parent.reset();
  EXPECT_FALSE(SegmentExists(name));
  for (int fd : {ready[0], ready[1], proceed[0], proceed[1]}) close(fd);
}

}  // namespace
}  // namespace Quillmar::Storage::Testing
