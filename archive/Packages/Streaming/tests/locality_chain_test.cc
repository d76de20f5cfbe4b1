// Make-local over patch chains: a patch file written into the newest of three archives (two
// patches over a plain file), each archive's file behind a streamed file of its own with nothing
// present; a fake queue answers each request by filling its streamed file.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "archive/Packages/Kavex/BlockRecord.h"
#include "archive/Packages/Kavex/KFile.h"
#include "archive/Packages/Kavex/KFileWrite.h"
#include "archive/Packages/Streaming/Locality.h"
#include "archive/Packages/Streaming/tests/LocalityTestSupport.h"
#include "archive/Packages/Streaming/tests/StreamedFileTestSupport.h"
#include "archive/Packages/Util/Patch/DeltaChain.h"
#include "archive/Packages/Util/Patch/testing/PatchBytes.h"

namespace {

namespace K = Quillmar::Kavex;
namespace P = Quillmar::Patch;
namespace St = Quillmar::Streaming;
using P::Testing::ByteVector;
using P::Testing::MD5Of;
using P::Testing::PatchOf;
using P::Testing::Stored;
using P::Testing::Version;

// All three archives hold their version under this one name, which is how a patch finds the
// version below it.
constexpr const char* kName = "data.bin";

// Global because the resolver is a lambda without captures. The pointers are not owned: the
// archives keep the keys alive and m_streamed the values.
std::map<K::IArchiveFile*, St::StreamedFile*> g_streamed;

// Answers within Push, on the caller's thread, so a request is already complete when Push returns.
class FillingQueue final : public St::IQueue {
 public:
  // The entry is recorded first, which keeps the levels in order even when completing one pushes
  // the next from inside this call. The whole file is filled, not just the requested range, and
  // before Complete, so that whoever is woken finds the bytes present. The content is a filler,
  // since these tests look only at presence.
  void Push(St::Request* r) override {
    pushed.emplace_back(static_cast<int64_t>(r->offset), static_cast<int64_t>(r->length));
    std::vector<uint8_t> all(static_cast<size_t>(r->file->GetSize()), 'x');
    r->file->WriteBlocks(all.data(), 0, static_cast<uint32_t>(all.size()));
    // The queue takes a reference of its own, and apart from Complete nothing here gives it back.
    r->AddRef();
    St::Request::Complete(r, false);
  }
  void Discard(St::Request*) override {}
  void DiscardFailed(St::Request*) override {}
  bool Start(bool) override { return true; }
  void Clear() override {}
  void Pause() override {}
  void Resume() override {}
  void Drain() override {}

  std::vector<std::pair<int64_t, int64_t>> pushed;
};

using Quillmar::Kavex::Testing::CountingCallback;

// Builds the chain v0 (plain), v1 (patch from v0) and v2 (patch from v1). Index k means the same
// level in the archive names, in m_open and in m_streamed.
class LocalityChainTest : public St::Testing::StreamedFileTest {
 protected:
  void SetUp() override {
    StreamedFileTest::SetUp();
    K::ResetArchiveLibraryForTesting();
    P::InstallDeltaHooks();
    K::SetMakeLocalWaitForTesting(5);
    // Installed before any request can be made; TearDown takes it away while m_queue still exists.
    St::SetCurrentQueue(&m_queue);
    MakeArchive(0, Version(0), 0, MD5Of(Version(0)));
    for (int k = 1; k <= 2; ++k) {
      // The stored bytes are the patch, but the MD5 is that of the version the patch produces.
      MakeArchive(k, Stored(PatchOf(Version(k - 1), Version(k))), kCreatePatch, MD5Of(Version(k)));
    }
    for (int k = 0; k <= 2; ++k) {
      uint64_t h = 0;
      // The second argument grows with k (10, 11, 12), and the tests expect a lookup by name to
      // start at the newest archive.
      ASSERT_TRUE(KFileOpenArchive(ArchivePath(k).c_str(), static_cast<uint32_t>(10 + k), 0, &h));
      m_open.push_back(h);
      K::ArchiveFileRef held;
      ASSERT_TRUE(K::GetArchiveStorage(h, &held, nullptr));
      K::IArchiveFile* file = held.Get();
      // Each archive gets a streamed file as large as the whole archive file, with nothing
      // present, so positions in the archive serve directly as positions in the streamed file.
      m_streamed.push_back(MakeFile(k + 1, static_cast<uint64_t>(file->GetSize())));
      g_streamed[file] = m_streamed.back().Get();
    }
    // An archive file that is not in the map gives an empty reference, which stands for "not
    // streamed".
    K::SetStreamedFileResolver([](K::IArchiveFile* f) {
      auto found = g_streamed.find(f);
      return St::StreamedFileRef(found != g_streamed.end() ? found->second : nullptr);
    });
  }
  // The archives close while their streamed files can still be found. The resolver goes before the
  // map it reads, and the references in m_streamed go before the base class destroys the tracker.
  void TearDown() override {
    for (uint64_t h : m_open) KFileCloseArchive(h);
    St::SetCurrentQueue(nullptr);
    K::SetStreamedFileResolver(nullptr);
    K::SetMakeLocalWaitForTesting(0);
    g_streamed.clear();
    m_streamed.clear();
    P::ResetDeltaHooksForTesting();
    K::ResetArchiveLibraryForTesting();
    StreamedFileTest::TearDown();
  }

  std::string ArchivePath(int k) { return Path("v" + std::to_string(k) + ".kvx"); }

  void MakeArchive(int k, const ByteVector& bytes, uint32_t flags, const ByteVector& md5) {
    uint64_t handle = 0;
    KFileCreateArchiveParams params;
    KFileInitCreateArchiveParams(&params);
    ASSERT_TRUE(KFileCreateArchive(ArchivePath(k).c_str(), &handle, &params));
    KFileHandle file = nullptr;
    ASSERT_TRUE(KFileCreateFile(handle, kName, static_cast<uint32_t>(bytes.size()), flags, &file));
    ASSERT_TRUE(KFileWriteFile(file, bytes.data(), static_cast<uint32_t>(bytes.size())));
    ASSERT_TRUE(KFileSetFileMD5(file, md5.data()));
    KFileCloseFile(file);
    ASSERT_TRUE(KFileCloseArchive(handle));
  }

  // The stored span of the file in archive k.
  std::pair<int64_t, int64_t> LevelSpan(int k) {
    K::BlockRecord block;
    uint64_t found = 0;
    EXPECT_TRUE(KFileGetFileEntry(m_open[static_cast<size_t>(k)], kName, nullptr, 0, &found,
                                  nullptr, &block));
    // Position and size in the same order as FillingQueue records them, so spans and pushes
    // compare directly.
    return {static_cast<int64_t>(block.dataPosition), static_cast<int64_t>(block.storedSize)};
  }

  FillingQueue m_queue;
  std::vector<uint64_t> m_open;
  std::vector<St::StreamedFileRef> m_streamed;
};

TEST_F(LocalityChainTest, EveryLevelOfThePatchChainIsFetchedDownToThePlainFile) {
  // Newest first, the order in which the levels must be fetched: each patch, then the plain file
  // they rest on.
  const std::vector<std::pair<int64_t, int64_t>> levels = {LevelSpan(2), LevelSpan(1),
                                                           LevelSpan(0)};
  KFileHandle file = nullptr;
  ASSERT_NE(KFileOpenFileEx(0, kName, nullptr, 0, &file, nullptr, -1), 0u);
  // Local although the streamed files are empty: this query asks the archive files, which here are
  // ordinary complete files on disk. The make-local calls go by the streamed files instead.
  EXPECT_EQ(K::IsRangeLocal(0, kName), 1);
  EXPECT_EQ(K::IsRangeLocal(0, "no such file"), -1);
  K::LocalityStatus status;
  // A value set beforehand, so that the outcome checked below must have been written by the call.
  status.outcome = 7;
  EXPECT_TRUE(KFileMakeRangeLocal(file, true, &status, nullptr, 0));
  EXPECT_EQ(status.outcome, K::kLocalityDone);
  EXPECT_EQ(m_queue.pushed, levels);

  // Without waiting: each completed level queues the next; the callback completes at the end.
  for (auto& streamed : m_streamed) streamed->MarkRangeMissing(0, streamed->GetSize());
  m_queue.pushed.clear();
  CountingCallback callback;
  // The callback completes when its last reference goes. The test holds one during the call, so
  // the count is read only after Release.
  callback.AddRef();
  EXPECT_TRUE(KFileMakeRangeLocal(file, false, nullptr, &callback, 1));
  callback.Release();
  EXPECT_EQ(m_queue.pushed, levels);
  EXPECT_EQ(callback.completions, 1);
  EXPECT_TRUE(callback.succeeded);
  KFileCloseFile(file);
}

// A patch can be applied only as a whole, so asking for 20 bytes at offset 10 still pushes the
// full stored span of each level.
TEST_F(LocalityChainTest, AnyRangeOfAPatchFileFetchesTheWholeChain) {
  const std::vector<std::pair<int64_t, int64_t>> levels = {LevelSpan(2), LevelSpan(1),
                                                           LevelSpan(0)};
  K::LocalityStatus status;
  EXPECT_TRUE(MakeLogicalLocalByPath(0, kName, 10, 20, true, &status, nullptr, 0));
  EXPECT_EQ(m_queue.pushed, levels);
  EXPECT_FALSE(MakeLogicalLocalByPath(0, "no such file", 0, 20, true, &status, nullptr, 0));
  // Unchanged, so the unknown name failed without pushing anything.
  EXPECT_EQ(m_queue.pushed, levels);
}

TEST_F(LocalityChainTest, ALevelWhoseSourceIsMissingFailsTheFetch) {
  KFileHandle file = nullptr;
  // Opened while the chain is still whole, so that the missing source is met only when the levels
  // are fetched.
  ASSERT_NE(KFileOpenFileEx(0, kName, nullptr, 0, &file, nullptr, -1), 0u);
  KFileCloseArchive(m_open[0]);
  // Taken out of the list so that TearDown does not close the handle a second time.
  m_open.erase(m_open.begin());
  // A chain without its plain file gives the same answer as a name that does not exist.
  EXPECT_EQ(K::IsRangeLocal(0, kName), -1);
  EXPECT_FALSE(IsLogicalLocal(file, 0, 10));
  K::LocalityStatus status;
  EXPECT_FALSE(KFileMakeRangeLocal(file, true, &status, nullptr, 0));
  EXPECT_EQ(m_queue.pushed.size(), 2u);  // the two patch levels, then no source
  CountingCallback callback;
  callback.AddRef();
  // Without waiting, the call itself returns true. The failure arrives only through the callback,
  // which still completes exactly once.
  EXPECT_TRUE(KFileMakeRangeLocal(file, false, nullptr, &callback, 0));
  callback.Release();
  EXPECT_EQ(callback.completions, 1);
  EXPECT_FALSE(callback.succeeded);
  KFileCloseFile(file);
}

}  // namespace
