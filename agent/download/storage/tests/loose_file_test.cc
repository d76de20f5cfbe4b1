// Loose torrent files: the ".part" on disk byte by byte, reading back after a restart, the
// newest record winning, torn records, the final file written whole, and failed writes.
#include <sys/stat.h>

#include <string>
#include <vector>

#include "agent/download/storage/LooseStorageFile.h"
#include "agent/download/storage/PartRecords.h"
#include "agent/download/storage/tests/StorageTestSupport.h"
#include "core/System/Error/Error.h"
#include "core/System/File/Paths.h"

namespace Shared::BitTorrent::Testing {
namespace {

class LooseFileTest : public TorrentStorageTest {
 protected:
  std::unique_ptr<LooseStorageFile> Open(uint64_t size, const std::string& name = "game/data",
                                         bool temporary = false) {
    TorrentFileEntry entry = Entry(Path(name), size);
    entry.temporary = temporary;
    auto file = std::make_unique<LooseStorageFile>();
    if (!file->Init(entry, nullptr)) return nullptr;
    return file;
  }
  static bool Put(LooseStorageFile& file, uint64_t offset, const std::string& data) {
    int32_t length = static_cast<int32_t>(data.size());
    return file.Write(offset, data.data(), &length);
  }
  static std::string Get(LooseStorageFile& file, uint64_t offset, int32_t length) {
    std::string out(static_cast<size_t>(length), '?');
    if (!file.Read(offset, out.data(), &length)) return "<fail " + std::to_string(length) + ">";
    return out.substr(0, static_cast<size_t>(length));
  }
  // WriteText into a folder that may not exist yet.
  void WriteFile(const std::string& name, const std::string& text) {
    Quillmar::File::CreateParentDirectories(Path(name).c_str());
    WriteText(name, text);
  }
  static std::string Record(uint64_t offset, const std::string& data) {
    uint8_t header[kPartHeaderSize];
    EncodePartHeader(offset, static_cast<int32_t>(data.size()), header);
    return std::string(reinterpret_cast<char*>(header), kPartHeaderSize) + data;
  }
  // The record naming `data` written at `offset` of the data file.
  static std::string RangeRecord(uint64_t offset, const std::string& data) {
    uint8_t record[kRangeRecordSize];
    EncodeRangeRecord(offset, data.size(), PartDataChecksum(data.data(), data.size()), record);
    return std::string(reinterpret_cast<char*>(record), kRangeRecordSize);
  }
  ino_t Inode(const std::string& name) {
    struct stat info {};
    return stat(Path(name).c_str(), &info) == 0 ? info.st_ino : 0;
  }
};

// Each block goes into the data file at its offset, and a record naming it into the ".part".
TEST_F(LooseFileTest, RecordsAreAppendedAsWrittenAndReadBackAfterARestart) {
  {
    auto file = Open(12);
    ASSERT_NE(file, nullptr);
    EXPECT_FALSE(file->IsCompleteState());
    ASSERT_TRUE(Put(*file, 8, "cccc"));
    ASSERT_TRUE(Put(*file, 0, "aaaa"));
    EXPECT_FALSE(Exists("game/data"));
  }
  EXPECT_EQ(ReadText("game/data.part"), RangeRecord(8, "cccc") + RangeRecord(0, "aaaa"));
  EXPECT_EQ(ReadText("game/data.part.data"), std::string("aaaa\0\0\0\0cccc", 12));
  auto file = Open(12);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(Get(*file, 0, 4), "aaaa");
  EXPECT_EQ(Get(*file, 8, 4), "cccc");
  EXPECT_EQ(Get(*file, 2, 8), "<fail 2>");  // the leading part that is there
  EXPECT_TRUE(file->IsRangePresent(8, 4));
  EXPECT_FALSE(file->IsRangePresent(0, 12));
  EXPECT_FALSE(file->HasAllData());
}

TEST_F(LooseFileTest, RangesAcrossAdjacentRecordsArePresent) {
  auto file = Open(16);
  ASSERT_NE(file, nullptr);
  ASSERT_TRUE(Put(*file, 0, "aaaa"));
  ASSERT_TRUE(Put(*file, 4, "bbbb"));
  EXPECT_TRUE(file->IsRangePresent(0, 8));
  EXPECT_TRUE(file->IsRangePresent(2, 4));
  EXPECT_FALSE(file->IsRangePresent(2, 7));
  EXPECT_EQ(Get(*file, 2, 4), "aabb");
}

// A block fetched again after a failed hash check is stored, and wins over the old one, now
// and after a restart.
TEST_F(LooseFileTest, BlockWrittenAgainReplacesTheOldOne) {
  {
    auto file = Open(8);
    ASSERT_NE(file, nullptr);
    ASSERT_TRUE(Put(*file, 0, "bad!"));
    ASSERT_TRUE(Put(*file, 0, "good"));
    EXPECT_EQ(Get(*file, 0, 4), "good");
  }
  auto file = Open(8);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(Get(*file, 0, 4), "good");
}

// The bytes of a range that failed its hash check are gone now and after a restart (a void
// record in the ".part"), so that a stop before the range comes again does not complete the
// file with them; the bytes around the range, in the same records too, stay.
TEST_F(LooseFileTest, ARangeThatFailedItsCheckIsForgottenNowAndAfterARestart) {
  const struct {
    uint64_t offset, length;
    std::vector<std::pair<uint64_t, uint64_t>> kept, gone;
  } cases[] = {
      {4, 4, {{0, 4}, {8, 4}}, {{4, 4}}},
      {2, 4, {{0, 2}, {6, 6}}, {{2, 4}}},
      {0, 12, {}, {{0, 12}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.offset << "+" << c.length);
    Quillmar::File::Delete(Path("game/data.part").c_str());
    Quillmar::File::Delete(Path("game/data.part.data").c_str());
    const auto check = [&](LooseStorageFile& file) {
      for (const auto& [at, length] : c.kept) EXPECT_TRUE(file.IsRangePresent(at, length)) << at;
      for (const auto& [at, length] : c.gone) {
        for (uint64_t byte = at; byte < at + length; ++byte)
          EXPECT_FALSE(file.IsRangePresent(byte, 1)) << byte;
      }
      EXPECT_FALSE(file.HasAllData());
    };
    {
      auto file = Open(12);
      ASSERT_NE(file, nullptr);
      ASSERT_TRUE(Put(*file, 0, "aaaa"));
      ASSERT_TRUE(Put(*file, 4, "bbbb"));
      ASSERT_TRUE(Put(*file, 8, "cccc"));
      ASSERT_TRUE(file->InvalidateRange(c.offset, c.length));
      check(*file);
    }
    uint8_t voided[kVoidRecordSize];
    EncodeVoidRecord(c.offset, c.length, voided);
    EXPECT_EQ(ReadText("game/data.part"),
              RangeRecord(0, "aaaa") + RangeRecord(4, "bbbb") + RangeRecord(8, "cccc") +
                  std::string(reinterpret_cast<char*>(voided), kVoidRecordSize));
    {
      auto file = Open(12);
      ASSERT_NE(file, nullptr);
      check(*file);
      // The range fetched again completes the file with the new bytes.
      ASSERT_TRUE(Put(*file, 0, "AAAA"));
      ASSERT_TRUE(Put(*file, 4, "BBBB"));
      ASSERT_TRUE(Put(*file, 8, "CCCC"));
      file->Complete();
      EXPECT_TRUE(file->IsCompleteState());
    }
    EXPECT_EQ(ReadText("game/data"), "AAAABBBBCCCC");
    Quillmar::File::Delete(Path("game/data").c_str());
  }
}

TEST_F(LooseFileTest, CompleteWritesTheFinalFileInOffsetOrderAndDeletesThePart) {
  auto file = Open(12);
  ASSERT_NE(file, nullptr);
  ASSERT_TRUE(Put(*file, 8, "cccc"));
  ASSERT_TRUE(Put(*file, 0, "aaaa"));
  file->Complete();  // not everything yet: nothing happens
  EXPECT_FALSE(Exists("game/data"));
  ASSERT_TRUE(Put(*file, 4, "bbbb"));
  EXPECT_TRUE(file->HasAllData());
  EXPECT_FALSE(Exists("game/data"));  // until Complete runs
  file->Complete();
  EXPECT_TRUE(file->IsCompleteState());
  EXPECT_EQ(ReadText("game/data"), "aaaabbbbcccc");
  EXPECT_FALSE(Exists("game/data.part"));
  EXPECT_EQ(Get(*file, 2, 8), "aabbbbcc");
  ASSERT_TRUE(Put(*file, 4, "BBBB"));  // later writes go to the final file
  EXPECT_EQ(ReadText("game/data"), "aaaaBBBBcccc");
}

// Overlapping records of different lengths: the final file is the newest bytes of each range,
// never a run of records one after the other.
TEST_F(LooseFileTest, OverlappingRecordsNeverCorruptTheFinalFile) {
  auto file = Open(12);
  ASSERT_NE(file, nullptr);
  ASSERT_TRUE(Put(*file, 0, "xxxxxxxx"));
  ASSERT_TRUE(Put(*file, 4, "bbbbcccc"));
  ASSERT_TRUE(Put(*file, 0, "aaaa"));
  file->Complete();
  EXPECT_EQ(ReadText("game/data"), "aaaabbbbcccc");
}

// Blocks of 16 KiB written out of order, one of them twice, over more than one span of the
// copy's reads (a short last block too): the final file is every byte in place, the newest
// bytes of the block written twice.
TEST_F(LooseFileTest, FinalFileOfManyBlocksInAnyOrderHoldsTheNewestBytes) {
  constexpr uint64_t kBlock = 16384;
  const uint64_t size = 5 * kBlock * 64 + 100;
  const std::string content = Bytes(size, 7);
  auto file = Open(size);
  ASSERT_NE(file, nullptr);
  ASSERT_TRUE(Put(*file, 3 * kBlock, std::string(kBlock, 'x')));
  const uint64_t blocks = (size + kBlock - 1) / kBlock;
  std::vector<uint64_t> order;
  for (uint64_t b = blocks; b-- > 0;)
    if (b % 2 == 1) order.push_back(b);
  for (uint64_t b = 0; b < blocks; b += 2) order.push_back(b);
  for (const uint64_t b : order) {
    const uint64_t offset = b * kBlock;
    ASSERT_TRUE(Put(*file, offset, content.substr(offset, kBlock)));
  }
  file->Complete();
  EXPECT_TRUE(file->IsCompleteState());
  EXPECT_TRUE(ReadText("game/data") == content);
}

// The final copy runs apart from the file: a block written meanwhile is in the final file too
// before the ".part" goes, and only one copy runs at a time. Here the final file is the data
// file renamed, so the block is in it at once; an older ".part" of records gets it copied.
TEST_F(LooseFileTest, BlockWrittenDuringTheFinalCopyReachesTheFinalFile) {
  auto file = Open(8);
  ASSERT_NE(file, nullptr);
  ASSERT_TRUE(Put(*file, 0, "aaaa"));
  ASSERT_TRUE(Put(*file, 4, "bbbb"));
  std::unique_ptr<FinalCopy> copy = file->BeginComplete();
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(file->BeginComplete(), nullptr);
  ASSERT_TRUE(Put(*file, 4, "BBBB"));
  ASSERT_TRUE(copy->Run());
  EXPECT_EQ(ReadText("game/data"), "aaaaBBBB");
  EXPECT_FALSE(file->IsCompleteState());
  EXPECT_EQ(Get(*file, 0, 8), "aaaaBBBB");
  file->FinishComplete(*copy);
  EXPECT_TRUE(file->IsCompleteState());
  EXPECT_EQ(ReadText("game/data"), "aaaaBBBB");
  EXPECT_TRUE(Exists("game/data.part"));  // until the copy deletes it
  copy->DeletePart();
  EXPECT_FALSE(Exists("game/data.part"));
}

// The same file opened again at its path while the finished copy's ".part" is still to go (its
// flush runs): the copy leaves the ".part" that the new open reads, and the new open finishes.
TEST_F(LooseFileTest, APartReadByAFileOpenedAgainIsLeftToItByTheEarlierCopy) {
  auto first = Open(8);
  ASSERT_NE(first, nullptr);
  ASSERT_TRUE(Put(*first, 4, "bbbb"));
  ASSERT_TRUE(Put(*first, 0, "aaaa"));
  std::unique_ptr<FinalCopy> copy = first->BeginComplete();
  ASSERT_NE(copy, nullptr);
  ASSERT_TRUE(copy->Run());
  first->FinishComplete(*copy);
  ASSERT_TRUE(first->IsCompleteState());
  // The earlier copy's last step comes while the new open reads the ".part".
  class DeleteWhileRead final : public ProgressCallback {
   public:
    explicit DeleteWhileRead(FinalCopy& copy) : m_copy(copy) {}
    bool Progress(uint64_t) override {
      m_copy.DeletePart();
      return true;
    }
    bool IsWanted(const std::vector<std::string>&) override { return true; }
    uint8_t GetStorageOption() override { return 0; }

   private:
    FinalCopy& m_copy;
  } callback(*copy);
  LooseStorageFile again;
  ASSERT_TRUE(again.Init(Entry(Path("game/data"), 8), &callback));
  EXPECT_TRUE(again.IsCompleteState());
  EXPECT_EQ(Get(again, 0, 8), "aaaabbbb");
  EXPECT_EQ(ReadText("game/data"), "aaaabbbb");
  EXPECT_FALSE(Exists("game/data.part"));
}

// A ".part" of records (as writers before the data file made it) on a disk that fills up during
// the copy: no final file, the ".part" as it was, and the next Complete makes the final file.
TEST_F(LooseFileTest, FailedFinalCopyKeepsThePartForTheNextTry) {
  const std::string part = Record(0, "aaaabbbb") + Record(12, "past the end is never data");
  WriteFile("game/data.part", part);
  GetFaults().FailWritesAfter("data.new-", 3, Quillmar::File::kErrorDiskFull);
  auto file = Open(8);  // completes at once: the ".part" holds everything
  ASSERT_NE(file, nullptr);
  EXPECT_FALSE(file->IsCompleteState());
  EXPECT_FALSE(Exists("game/data"));
  EXPECT_EQ(ReadText("game/data.part"), part);
  GetFaults().Reset();
  file->Complete();
  EXPECT_TRUE(file->IsCompleteState());
  EXPECT_EQ(ReadText("game/data"), "aaaabbbb");
  EXPECT_FALSE(Exists("game/data.part"));
}

// A ".part" of records (as writers before the data file made it): ranges found good are written
// ahead into the new final file beside the path, which appears under the final name only whole.
// (The ahead copies get bytes of their own here, to show which copy wrote which range:
// completing copies only the rest.)
TEST_F(LooseFileTest, RangesCopiedAheadAreKeptAndCompletingCopiesOnlyTheRest) {
  WriteFile("game/data.part", Record(0, "aaaa") + Record(8, "cccc"));
  auto file = Open(12);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->BeginRangeCopy(4, 4), nullptr) << "a range not written yet";
  {
    // A file written into its data file takes nothing ahead: its bytes are where the final
    // file will be.
    auto fresh = Open(4, "fresh");
    ASSERT_NE(fresh, nullptr);
    ASSERT_TRUE(Put(*fresh, 0, "ffff"));
    EXPECT_EQ(fresh->BeginRangeCopy(0, 4), nullptr);
  }
  std::unique_ptr<RangeCopy> first = file->BeginRangeCopy(0, 4);
  ASSERT_NE(first, nullptr);
  first->Run("AAAA");
  EXPECT_TRUE(SideFileExists(Path("game/data")));
  EXPECT_FALSE(Exists("game/data"));
  ASSERT_TRUE(Put(*file, 4, "bbbb"));
  file->Complete();
  EXPECT_TRUE(file->IsCompleteState());
  EXPECT_EQ(ReadText("game/data"), "AAAAbbbbcccc");
  EXPECT_FALSE(Exists("game/data.part"));
  EXPECT_FALSE(SideFileExists(Path("game/data")));
  EXPECT_EQ(file->BeginRangeCopy(0, 4), nullptr) << "a complete file takes nothing ahead";
}

// A block stored again where a range was copied ahead: the copy ahead is no longer the newest
// bytes, so the final file is made whole from the ".part".
TEST_F(LooseFileTest, ABlockWrittenAgainOverARangeCopiedAheadIsWhatTheFinalFileHolds) {
  WriteFile("game/data.part", Record(0, "old!"));
  auto file = Open(8);
  ASSERT_NE(file, nullptr);
  std::unique_ptr<RangeCopy> copy = file->BeginRangeCopy(0, 4);
  ASSERT_NE(copy, nullptr);
  copy->Run("old!");
  ASSERT_TRUE(Put(*file, 0, "new!"));
  ASSERT_TRUE(Put(*file, 4, "tail"));
  file->Complete();
  EXPECT_EQ(ReadText("game/data"), "new!tail");
}

// Release closes everything the file holds, the new final file begun ahead too.
TEST_F(LooseFileTest, ReleaseDropsTheFinalFileBegunAhead) {
  WriteFile("game/data.part", Record(0, "aaaa"));
  auto file = Open(8);
  ASSERT_NE(file, nullptr);
  file->BeginRangeCopy(0, 4)->Run("aaaa");
  ASSERT_TRUE(SideFileExists(Path("game/data")));
  file->Release();
  EXPECT_FALSE(SideFileExists(Path("game/data")));
  ASSERT_TRUE(Put(*file, 4, "bbbb"));
  file->Complete();
  EXPECT_EQ(ReadText("game/data"), "aaaabbbb");
}

// A ".part" that holds everything is completed at once, also beside a whole final file: a crash
// after the final file was put in place and before it was on the disk leaves both, and the
// final file may have lost bytes. (A ".part" that does not hold everything is no source of a
// whole final file, and goes: see the next test.)
TEST_F(LooseFileTest, PartThatHoldsEverythingIsCompletedWhenOpened) {
  for (const bool finalBeside : {false, true}) {
    SCOPED_TRACE(finalBeside ? "beside a whole final file" : "alone");
    if (finalBeside) WriteFile("game/data", "lost!cut");
    WriteFile("game/data.part", Record(4, "bbbb") + Record(0, "aaaa"));
    auto file = Open(8);
    ASSERT_NE(file, nullptr);
    EXPECT_TRUE(file->IsCompleteState());
    EXPECT_EQ(ReadText("game/data"), "aaaabbbb");
    EXPECT_FALSE(Exists("game/data.part"));
  }
}

TEST_F(LooseFileTest, FinalFileOfTheFullSizeIsTrustedAndOfAnotherSizeIsKeptUntilComplete) {
  WriteFile("game/data", "01234567");
  WriteFile("game/data.part", Record(0, "left over"));
  auto file = Open(8);
  ASSERT_NE(file, nullptr);
  EXPECT_TRUE(file->IsCompleteState());
  EXPECT_TRUE(file->IsRangePresent(0, 8));
  EXPECT_FALSE(Exists("game/data.part"));
  file.reset();

  WriteFile("other", "old");
  file = Open(4, "other");
  ASSERT_NE(file, nullptr);
  ASSERT_TRUE(Put(*file, 0, "ne"));
  EXPECT_EQ(ReadText("other"), "old");
  ASSERT_TRUE(Put(*file, 2, "wX"));
  file->Complete();
  EXPECT_EQ(ReadText("other"), "newX");
}

TEST_F(LooseFileTest, EmptyFileIsCreatedAtOnce) {
  auto file = Open(0, "empty");
  ASSERT_NE(file, nullptr);
  EXPECT_TRUE(file->IsCompleteState());
  EXPECT_TRUE(Exists("empty"));
  EXPECT_FALSE(Exists("empty.part"));
}

TEST_F(LooseFileTest, TornLastRecordIsCutOffAndACutHeaderStartsEmpty) {
  const std::string whole = Record(0, "aaaa");
  WriteFile("game/data.part", whole + Record(4, "bbbb").substr(0, 19));
  {
    auto file = Open(8);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(ReadText("game/data.part"), whole);
    EXPECT_EQ(Get(*file, 0, 4), "aaaa");
    EXPECT_FALSE(file->IsRangePresent(4, 1));
    ASSERT_TRUE(Put(*file, 4, "bbbb"));
  }
  EXPECT_EQ(ReadText("game/data.part"), whole + Record(4, "bbbb"));

  WriteFile("second.part", Record(0, "aaaa").substr(0, 10));
  auto file = Open(8, "second");
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(ReadText("second.part"), "");
  EXPECT_TRUE(file->Regions()->Empty());
}

TEST_F(LooseFileTest, WritesOutsideTheFileAreRefusedAndStoreNothing) {
  auto file = Open(8);
  ASSERT_NE(file, nullptr);
  EXPECT_FALSE(Put(*file, 6, "abc"));
  EXPECT_FALSE(Put(*file, 9, "a"));
  EXPECT_EQ(ReadText("game/data.part"), "");
  ASSERT_TRUE(Put(*file, 4, "abcd"));
}

// A disk that fills up in the middle of a record: the record is cut back at once, the error
// stays for the storage, and everything written before survives a restart.
TEST_F(LooseFileTest, FailedWriteLeavesNoHalfRecord) {
  {
    auto file = Open(12);
    ASSERT_NE(file, nullptr);
    ASSERT_TRUE(Put(*file, 0, "aaaa"));
    GetFaults().FailWritesAfter(".part", 18, Quillmar::File::kErrorDiskFull);
    Quillmar::Error::SetLast(0);
    EXPECT_FALSE(Put(*file, 4, "bbbb"));
    EXPECT_EQ(Quillmar::Error::GetLast(), Quillmar::File::kErrorDiskFull);
    EXPECT_EQ(ReadText("game/data.part"), RangeRecord(0, "aaaa"));
    GetFaults().Reset();
    ASSERT_TRUE(Put(*file, 8, "cccc"));
  }
  auto file = Open(12);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(Get(*file, 0, 4), "aaaa");
  EXPECT_EQ(Get(*file, 8, 4), "cccc");
  EXPECT_FALSE(file->IsRangePresent(4, 4));
}

TEST_F(LooseFileTest, CompleteAfterReleaseOpensThePartAgain) {
  auto file = Open(4);
  ASSERT_NE(file, nullptr);
  ASSERT_TRUE(Put(*file, 0, "abcd"));
  file->Release();
  file->Complete();
  EXPECT_TRUE(file->IsCompleteState());
  EXPECT_EQ(ReadText("game/data"), "abcd");
}

TEST_F(LooseFileTest, UnreadablePartFailsTheOpenAndIsKept) {
  WriteFile("game/data.part", Record(0, "aaaa"));
  GetFaults().FailReads("data.part", 100 + 5);
  EXPECT_EQ(Open(8), nullptr);
  GetFaults().Reset();
  EXPECT_EQ(ReadText("game/data.part"), Record(0, "aaaa"));
}

// A ".part" made before the data file (its records carry their bytes) reads as before; the
// blocks that come after the restart go into the data file, and the final file is both.
TEST_F(LooseFileTest, AnOlderPartOfRecordsIsReadAndFinishedTogetherWithTheDataFile) {
  WriteFile("game/data.part", Record(0, "aaaa") + Record(8, "cccc"));
  auto file = Open(12);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(Get(*file, 0, 4), "aaaa");
  EXPECT_FALSE(file->IsRangePresent(4, 4));
  ASSERT_TRUE(Put(*file, 4, "bbbb"));
  EXPECT_EQ(Get(*file, 0, 12), "aaaabbbbcccc");
  file->Complete();
  EXPECT_TRUE(file->IsCompleteState());
  EXPECT_EQ(ReadText("game/data"), "aaaabbbbcccc");
  EXPECT_FALSE(Exists("game/data.part"));
  EXPECT_FALSE(Exists("game/data.part.data"));
}

// A cut download takes up what it had; a range whose bytes the data file no longer holds (a
// crash kept the record and lost the bytes) is forgotten and fetched again. The finished file
// is the data file renamed, not a copy of it.
TEST_F(LooseFileTest, ARestartAdoptsOnlyTheRangesTheDataFileStillHoldsAndTheFileIsRenamed) {
  {
    auto file = Open(12);
    ASSERT_NE(file, nullptr);
    ASSERT_TRUE(Put(*file, 0, "aaaa"));
    ASSERT_TRUE(Put(*file, 4, "bbbb"));
    ASSERT_TRUE(Put(*file, 8, "cccc"));
  }
  std::string data = ReadText("game/data.part.data");
  ASSERT_EQ(data, "aaaabbbbcccc");
  data[5] = '\0';
  WriteText("game/data.part.data", data);
  auto file = Open(12);
  ASSERT_NE(file, nullptr);
  EXPECT_TRUE(file->IsRangePresent(0, 4));
  EXPECT_TRUE(file->IsRangePresent(8, 4));
  for (uint64_t byte = 4; byte < 8; ++byte) EXPECT_FALSE(file->IsRangePresent(byte, 1)) << byte;
  ASSERT_TRUE(Put(*file, 4, "bbbb"));
  const ino_t written = Inode("game/data.part.data");
  ASSERT_NE(written, 0u);
  file->Complete();
  ASSERT_TRUE(file->IsCompleteState());
  EXPECT_EQ(ReadText("game/data"), "aaaabbbbcccc");
  EXPECT_EQ(Inode("game/data"), written);
  EXPECT_FALSE(Exists("game/data.part"));
  EXPECT_FALSE(Exists("game/data.part.data"));
  EXPECT_FALSE(SideFileExists(Path("game/data")));
}

// A power loss after the data file was renamed into place and before it reached the disk: the
// final file beside the ".part" misses bytes the records name. It becomes the data file again,
// the ranges it holds count, the rest is fetched again; a whole one is kept as it is. A temporary
// file's ".part" stays throughout: its final file may still be only in the cache.
TEST_F(LooseFileTest, AFinalFileBesideItsPartIsCheckedAgainstTheRangesItNames) {
  for (const bool temporary : {false, true}) {
    for (const bool whole : {true, false}) {
      SCOPED_TRACE(std::string(temporary ? "temporary, " : "") + (whole ? "whole" : "a range lost"));
      WriteFile("game/data.part",
                RangeRecord(0, "aaaa") + RangeRecord(4, "bbbb") + RangeRecord(8, "cccc"));
      WriteFile("game/data", whole ? "aaaabbbbcccc" : std::string("aaaa\0\0\0\0cccc", 12));
      auto file = Open(12, "game/data", temporary);
      ASSERT_NE(file, nullptr);
      EXPECT_EQ(file->IsCompleteState(), whole);
      EXPECT_EQ(Exists("game/data.part"), temporary || !whole);
      if (!whole) {
        EXPECT_FALSE(Exists("game/data"));
        EXPECT_TRUE(file->IsRangePresent(0, 4));
        EXPECT_TRUE(file->IsRangePresent(8, 4));
        EXPECT_FALSE(file->IsRangePresent(4, 1));
        ASSERT_TRUE(Put(*file, 4, "bbbb"));
        file->Complete();
        EXPECT_TRUE(file->IsCompleteState());
      }
      EXPECT_EQ(ReadText("game/data"), "aaaabbbbcccc");
      EXPECT_EQ(Exists("game/data.part"), temporary);
      EXPECT_FALSE(Exists("game/data.part.data"));
      file.reset();
      Quillmar::File::Delete(Path("game/data").c_str());
      Quillmar::File::Delete(Path("game/data.part").c_str());
    }
  }
}

// A temporary file (its owner removes it once used) is put in place unflushed, its ".part" kept
// beside it as the record of its bytes.
TEST_F(LooseFileTest, ACompletedTemporaryFileKeepsItsPart) {
  auto file = Open(12, "game/data", true);
  ASSERT_NE(file, nullptr);
  ASSERT_TRUE(Put(*file, 0, "aaaa"));
  ASSERT_TRUE(Put(*file, 8, "cccc"));
  ASSERT_TRUE(Put(*file, 4, "bbbb"));
  file->Complete();
  EXPECT_TRUE(file->IsCompleteState());
  EXPECT_EQ(ReadText("game/data"), "aaaabbbbcccc");
  EXPECT_EQ(ReadText("game/data.part"),
            RangeRecord(0, "aaaa") + RangeRecord(8, "cccc") + RangeRecord(4, "bbbb"));
  EXPECT_FALSE(Exists("game/data.part.data"));
}

}  // namespace
}  // namespace Shared::BitTorrent::Testing
