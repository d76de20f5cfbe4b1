// Streamed archives end to end, through the public archive API: a game plays while its archive
// streams in, damaged bytes of the local copy are fetched again in the read that finds them, and
// the locality of never-fetched files is answered without a fetch.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "archive/Packages/Kavex/KFile.h"
#include "archive/Packages/Kavex/KavexError.h"
#include "archive/Packages/Streaming/Locality.h"
#include "archive/Packages/Streaming/internal/RequestQueue.h"
#include "archive/Packages/Streaming/tests/StreamedArchiveFixture.h"

namespace Quillmar::Streaming::Testing {
namespace {

TEST_F(StreamedArchiveTest, AGamePlaysWhileItsArchiveStreamsIn) {
  MakeArchive();
  ASSERT_TRUE(Start());
  ASSERT_TRUE(OpenArchive()) << KFileGetLastError();
  for (const ArchivedFile& f : m_files) EXPECT_EQ(ReadFile(f), f.content) << f.name;
  // Taken after the reads and before Stop, this total is what the restart at the end is compared
  // with. The server's list runs on across Stop and Start, so an equal size there means no new
  // request.
  const size_t requests = m_server.Seen().size();
  EXPECT_GT(requests, 0u);
  const std::set<int64_t> fetched = RequestedBlocks();
  Stop();

  // The partial file left behind: the data, then the bitfield marking exactly the blocks that
  // were fetched, then the "ptv3" trailer.
  const Bytes disk = ReadAll(m_archivePath);
  // Rounds up, so a short last block counts as a block. The bitfield then takes one bit per block,
  // rounded up to whole bytes: 17 blocks need (17 + 7) / 8 = 3 bytes, which puts the 24-byte
  // trailer at data size + 3.
  const int64_t n = (static_cast<int64_t>(m_bytes.size()) + kBlock - 1) / kBlock;
  ASSERT_EQ(disk.size(), m_bytes.size() + static_cast<size_t>((n + 7) / 8) + 24);
  // The trailer is packed without padding: a 4-byte tag, 32-bit values at 4 and 8, a 64-bit size
  // at 12 and a 32-bit block size at 20, which ends at 24.
  const Bytes trailer = disk.substr(disk.size() - 24);
  EXPECT_EQ(trailer.substr(0, 4), "ptv3");
  EXPECT_EQ(Le32(trailer, 4), 3u);
  EXPECT_EQ(Le32(trailer, 8), 7u);  // the manifest's file version
  EXPECT_EQ(Le64(trailer, 12), m_bytes.size());
  EXPECT_EQ(Le32(trailer, 20), static_cast<uint32_t>(kBlock));
  // Comparing whole sets catches both mistakes: a fetched block left unmarked, and a marked block
  // that was never fetched.
  EXPECT_EQ(PresentBlocksOnDisk(), fetched);
  for (int64_t b : fetched) {
    const size_t at = static_cast<size_t>(b * kBlock);
    // The last block may end before a full kBlock. Without the cut, the substring of the disk file
    // would run on into the bitfield and trailer and differ from the archive's bytes.
    const size_t length = std::min<size_t>(kBlock, m_bytes.size() - at);
    EXPECT_EQ(disk.substr(at, length), m_bytes.substr(at, length)) << "block " << b;
  }

  // A restart reads every file without a request.
  ASSERT_TRUE(Start());
  ASSERT_TRUE(OpenArchive());
  for (const ArchivedFile& f : m_files) EXPECT_EQ(ReadFile(f), f.content) << f.name;
  EXPECT_EQ(m_server.Seen().size(), requests);
}

// Where the local copy is damaged, relative to a file's stored place.
struct Damage {
  const char* name;
  // Takes the file's position and stored size and returns an absolute offset in the archive.
  int64_t (*at)(int64_t position, int64_t stored);
};
// For a file at 1000 with 4000 stored bytes the damaged offsets are 3000, 1005 and 5019. The last
// one lies in the second 16-byte entry of the MD5 table, which directly follows the stored bytes.
const Damage kDamages[] = {
    {"stored data", [](int64_t p, int64_t s) { return p + s / 2; }},
    {"sector offset table", [](int64_t p, int64_t) { return p + 5; }},
    {"MD5 table", [](int64_t p, int64_t s) { return p + s + 16 + 3; }},
};

TEST_F(StreamedArchiveTest, DamagedLocalBytesAreFetchedAgainInTheReadThatFindsThem) {
  MakeArchive();
  const ArchivedFile& target = m_files[7];
  ASSERT_TRUE(Start());
  ASSERT_TRUE(OpenArchive());
  // Reading every file first makes the target's data and tables local, so a request in the rounds
  // below can only be due to the damage.
  for (const ArchivedFile& f : m_files) ASSERT_EQ(ReadFile(f), f.content) << f.name;
  const auto [position, stored] = StoredPlace(target);
  ASSERT_GT(position, 0);
  Stop();
  const std::set<int64_t> present = PresentBlocksOnDisk();

  for (const Damage& damage : kDamages) {
    SCOPED_TRACE(damage.name);
    const int64_t at = damage.at(position, stored);
    Bytes disk = ReadAll(m_archivePath);
    // XOR with a non-zero value is sure to change the byte, while the file keeps its length and
    // its bitfield. The block therefore still counts as present, and only the MD5 check can notice
    // the damage.
    disk[static_cast<size_t>(at)] ^= 0x21;
    WriteAll(m_archivePath, disk);
    // Each round needs a fresh log, or the searches below could match lines left by the round
    // before.
    std::remove((m_dir + "/" + Log::kRepairLogName).c_str());

    ASSERT_TRUE(Start());
    ASSERT_TRUE(OpenArchive());
    // Counted after the open, so that requests made by opening cannot pass for the repair's fetch.
    const size_t before = m_server.Seen().size();
    EXPECT_EQ(ReadFile(target), target.content);
    EXPECT_GT(m_server.Seen().size(), before) << "the good bytes came from the server";
    const std::string log = RepairLog();
    const std::string name = m_archivePath + " # " + target.name;
    EXPECT_NE(log.find("Detected corruption in " + name + " for MD5 block #"), std::string::npos)
        << log;
    EXPECT_NE(log.find("Succeeded to mark data (file = " + name), std::string::npos) << log;
    EXPECT_NE(log.find("Succeeded to re-read data (file = " + name), std::string::npos) << log;
    EXPECT_NE(log.find("Succeeded to re-read MD5 (file = " + name), std::string::npos) << log;
    Stop();

    // Rewritten on disk, and marked present there: the next start asks nothing.
    EXPECT_EQ(ReadAll(m_archivePath)[static_cast<size_t>(at)], m_bytes[static_cast<size_t>(at)]);
    // The repair marks the damaged data missing before fetching it again; the set must be back to
    // what it was before any damage.
    EXPECT_EQ(PresentBlocksOnDisk(), present);
    ASSERT_TRUE(Start());
    ASSERT_TRUE(OpenArchive());
    const size_t after = m_server.Seen().size();
    EXPECT_EQ(ReadFile(target), target.content);
    EXPECT_EQ(m_server.Seen().size(), after);
    // The next round edits the file on disk, so streaming has to be stopped first. It starts from
    // the repaired copy, which keeps the damage to one byte per round.
    Stop();
  }
}

TEST_F(StreamedArchiveTest, WithRepairDisabledADamagedReadFailsWithTheDisabledHandlersError) {
  MakeArchive();
  const ArchivedFile& target = m_files[3];
  ASSERT_TRUE(Start());
  ASSERT_TRUE(OpenArchive());
  ASSERT_EQ(ReadFile(target), target.content);
  const auto [position, stored] = StoredPlace(target);
  Stop();
  Bytes disk = ReadAll(m_archivePath);
  disk[static_cast<size_t>(position + stored / 2)] ^= 0x21;
  WriteAll(m_archivePath, disk);

  ASSERT_TRUE(Start());
  Kavex::SetRepairDisabled(true);
  ASSERT_TRUE(OpenArchive());
  const size_t before = m_server.Seen().size();
  // Clears earlier error details, so the one checked below must come from this read.
  Error::SetLastInfoObject(nullptr);
  EXPECT_TRUE(ReadFile(target).empty());
  EXPECT_TRUE(HasDetail(Kavex::KFILE_ERROR_FILE_IO_ERROR,
                        "'HandleMD5BlockError' error handler disabled for '" + m_archivePath +
                            " # " + target.name + "'."));
  EXPECT_EQ(m_server.Seen().size(), before) << "nothing is fetched again";
}

TEST_F(StreamedArchiveTest, NeverFetchedFilesAreNotLocalAndAskingFetchesNothing) {
  MakeArchive();
  ASSERT_TRUE(Start());
  ASSERT_TRUE(OpenArchive());
  // The files whose stored bytes (with their MD5 table) share no block with what opening the
  // archive and its tables fetched.
  std::vector<const ArchivedFile*> untouched;
  for (const ArchivedFile& f : m_files) {
    const auto [position, stored] = StoredPlace(f);
    ASSERT_GT(position, 0);
    // One 16-byte MD5 per started raw chunk: stored bytes filling two and a half chunks add 3 * 16
    // = 48 bytes.
    const int64_t end = position + stored + (stored + kRawChunk - 1) / kRawChunk * 16;
    const std::set<int64_t> fetched = RequestedBlocks();
    bool touched = false;
    // The end is exclusive, hence end - 1: a file ending exactly on a block boundary must not
    // count the block behind it.
    for (int64_t b = position / kBlock; b <= (end - 1) / kBlock; ++b) touched |= fetched.count(b);
    if (!touched) untouched.push_back(&f);
  }
  // Guards against an empty or tiny list, with which the loop below would prove little.
  ASSERT_GE(untouched.size(), 6u);
  const size_t requests = m_server.Seen().size();
  const int32_t serverBytes = TransportSettings::GetTotalBytes();
  for (const ArchivedFile* f : untouched) {
    SCOPED_TRACE(f->name);
    KFileHandle file = nullptr;
    // Opening happens inside the counted span too, so it must not cause a fetch either.
    ASSERT_TRUE(KFileOpenFile(m_archive, f->name.c_str(), 0, &file));
    const int64_t size = static_cast<int64_t>(f->content.size());
    EXPECT_EQ(KFileIsFileLocal(file, false), 0);
    EXPECT_FALSE(IsLogicalLocal(file, 0, size));
    EXPECT_FALSE(IsLogicalLocal(file, 100, 50));
    EXPECT_EQ(Kavex::IsRangeLocal(m_archive, f->name.c_str()), 0);
    EXPECT_FALSE(IsLogicalLocalByPath(m_archive, f->name.c_str(), 0, size));
    int64_t present = 0;
    int64_t asked = 0;
    GetIsLogicalLocalAmount(file, 0, size, &present, &asked);
    EXPECT_EQ(present, 0);
    // The amount asked is in logical bytes, the size of the content and not of its stored form.
    EXPECT_EQ(asked, size);
    KFileCloseFile(file);
  }
  EXPECT_EQ(m_server.Seen().size(), requests) << "the questions fetched nothing";
  EXPECT_EQ(TransportSettings::GetTotalBytes(), serverBytes);

  // Once read, a file is local.
  const ArchivedFile& read = *untouched.front();
  ASSERT_EQ(ReadFile(read), read.content);
  KFileHandle file = nullptr;
  ASSERT_TRUE(KFileOpenFile(m_archive, read.name.c_str(), 0, &file));
  EXPECT_EQ(KFileIsFileLocal(file, false), 1);
  EXPECT_TRUE(IsLogicalLocal(file, 0, static_cast<int64_t>(read.content.size())));
  EXPECT_TRUE(IsLogicalLocal(file, 100, 50));
  KFileCloseFile(file);
}

// Counts completions and keeps the success at the last one; any thread.
class WaitedCallback final : public CompletionCallback {
 public:
  std::atomic<int> completions{0};
  std::atomic<bool> succeeded{false};

 protected:
  void OnComplete() override {
    // Stored before the count goes up: a waiter that sees the completion then also sees its
    // result.
    succeeded.store(Succeeded());
    completions.fetch_add(1);
  }
};

TEST_F(StreamedArchiveTest, AsyncMakeLocalOfAnUnmappedRangeFetchesItsSectorTableFirst) {
  MakeArchive();
  ASSERT_TRUE(Start());
  ASSERT_TRUE(OpenArchive());
  const ArchivedFile& target = m_files[10];  // compressed, far from what the open fetched
  KFileHandle file = nullptr;
  ASSERT_TRUE(KFileOpenFile(m_archive, target.name.c_str(), 0, &file));
  ASSERT_FALSE(IsLogicalLocal(file, 20000, 3000)) << "its sector table is not local";
  WaitedCallback callback;
  // The test holds its own reference across the call and drops it before waiting, so none of its
  // own is outstanding when the completion is awaited.
  callback.AddRef();
  ASSERT_TRUE(MakeLogicalLocal(file, 20000, 3000, false, nullptr, &callback, 0));
  callback.Release();
  // Polls for at least five seconds before giving up; the check after it also rejects a second
  // completion already counted by then.
  for (int i = 0; i < 5000 && callback.completions.load() == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_EQ(callback.completions.load(), 1);
  EXPECT_TRUE(callback.succeeded.load());
  EXPECT_TRUE(IsLogicalLocal(file, 20000, 3000));
  EXPECT_FALSE(IsLogicalLocal(file, 0, static_cast<int64_t>(target.content.size())))
      << "only the range and what maps it were fetched";
  // The range reads without a further request.
  const size_t requests = m_server.Seen().size();
  std::string out(3000, '\0');
  uint32_t read = 0;
  KFileSetFilePointer(file, 20000, 0);
  ASSERT_TRUE(KFileReadFile(file, out.data(), 3000, &read));
  EXPECT_EQ(out, target.content.substr(20000, 3000));
  EXPECT_EQ(m_server.Seen().size(), requests);
  KFileCloseFile(file);
}

}  // namespace
}  // namespace Quillmar::Streaming::Testing
