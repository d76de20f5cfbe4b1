// The patcher components end to end: a product's archives patched into their caches while a
// scripted download brings the pieces in any order, damaged pieces, pieces before the catalog,
// the download's completion, a patch without its source, cancellation, errors, thresholds that
// change, and the loose-file patcher.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "agent/patcher/Patcher.h"
#include "agent/patcher/tests/PatcherTestSupport.h"
#include "agent/service/base/Log.h"

namespace Vedev::Testing {
namespace {

// Drives the real patchers with a scripted download and checks the events they send and the files
// they leave. A test writes a product's archives and manifest, starts a patcher and then plays the
// download from the test thread: the file table and the priorities first, then the pieces. The
// patcher works in the background and reports to a RecordingListener, on which the tests wait.
// Caches and loose files are read back only after Join, when the patcher no longer writes. The
// loose-file fixture builds on the first one.
constexpr int32_t kPieceSize = 2048;
constexpr int kFiles = 12;
constexpr int32_t kSource = kSourcePatcher;

// Holds the product, the scripted download and one patcher. Most tests call WriteProduct,
// StartPatcher and Begin in that order, and TearDown stops a patcher that is still running.
class PatcherComponentTest : public PatcherTest {
 protected:
  void SetUp() override {
    PatcherTest::SetUp();
    m_product = MakeGame();
    m_product->settings.updateIdentifier = "game";
  }
  void TearDown() override {
    if (m_patcher) {
      m_patcher->Cancel();
      m_patcher->Join();
      // m_listener belongs to the fixture and is handed over as a plain pointer. It is taken off
      // after Join, when the run can no longer be in the middle of an event.
      m_patcher->RemoveListener(&m_listener);
      m_patcher.Reset();
    }
    PatcherTest::TearDown();
  }

  std::string Data(const std::string& name) const { return GameData(name); }
  std::string Cache() const { return Data("Cache/base/patch-base-101.KVX"); }
  static std::string Name(int i) { return "art\\file" + std::to_string(i) + ".bin"; }

  // Build 100 holds every file; build 101 patches them all, adds one whole file and one patch
  // whose base is nowhere. The patch archive is the download: its data pieces start missing,
  // the first half of them at level 0, the rest at level 1.
  void WriteProduct() {
    std::vector<Entry> base, patch;
    for (int i = 0; i < kFiles; ++i) {
      base.push_back(Plain(Name(i), Contents(i, 0)));
      patch.push_back(Patch(Name(i), Contents(i, 0), Contents(i, 1)));
    }
    patch.push_back(Plain("new.bin", Contents(50, 1)));
    patch.push_back(Patch("orphan.bin", Contents(51, 0), Contents(51, 1)));
    WriteArchive(Data("base/game-100.KVX"), base);
    WriteArchive(Data("base/game-101.KVX"), patch, "base");
    SetManifest(Data(""), {{"base/game-100.KVX", 4}, {"base/game-101.KVX", 4}});
    m_download.AddFile(Data("base/game-100.KVX"), false);
    m_download.AddFile(Data("base/game-101.KVX"));
    const std::vector<int32_t> missing = m_download.MissingPieces();
    // Pieces are at level 0 unless told otherwise, so just the second half needs a call: of 9
    // missing pieces, indexes 4 to 8 go to level 1 and 0 to 3 stay.
    for (size_t i = missing.size() / 2; i < missing.size(); ++i) m_download.SetLevel(missing[i], 1);
  }

  // The default limits put level 0 into section 0 and level 1 into section 1, so section 2 stays
  // empty. Thresholds, listener and source are set before Start, because events may come as soon
  // as the run begins.
  void StartPatcher(std::vector<int32_t> thresholds = {0, 0x7FFFFFFF}) {
    m_patcher = MakeScoped<Patcher>(Scoped<IPatchProduct>(m_product.Get()));
    m_patcher->SetThresholds(thresholds);
    m_patcher->AddListener(&m_listener);
    m_patcher->SetSource(kSource);
    ASSERT_TRUE(m_patcher->Start());
  }

  // Every file of build 101 as the cache holds it now.
  int PatchedFiles() {
    int good = 0;
    // The comparison adds 1 or 0. A file that is not in the cache reads as the single byte 0xEE,
    // which matches no expected contents.
    for (int i = 0; i < kFiles; ++i) good += ReadFromArchive(Cache(), Name(i)) == Contents(i, 1);
    return good;
  }
  void ExpectAllPatched() {
    // WaitForEnd is also satisfied by an error, so the completion is counted on its own. Join
    // comes before the cache is read.
    ASSERT_TRUE(m_listener.WaitForEnd());
    ASSERT_EQ(m_listener.Count("complete"), 1);
    EXPECT_EQ(m_listener.Count("error"), 0);
    m_patcher->Join();
    EXPECT_EQ(PatchedFiles(), kFiles);
    // The whole file needs no copy, the orphan cannot be made.
    EXPECT_EQ(ReadFromArchive(Cache(), "new.bin"), Bytes({0xEE}));
    EXPECT_EQ(ReadFromArchive(Cache(), "orphan.bin"), Bytes({0xEE}));
  }

  // A piece listener nobody hears: bytes reach the disk without a notice.
  class QuietListener final : public PieceListener {
   public:
    void OnPieceFinished(int32_t, bool) override {}
    void OnFilesReady(const std::vector<Shared::BitTorrent::FileInfo>&, int32_t) override {}
    void OnPriorityInfo(Scoped<PriorityInfo>) override {}
    void OnDownloadRate(int32_t) override {}
    void OnCheckingStarted() override {}
    void OnDownloadFinished() override {}
  };

  Scoped<FakeProduct> m_product;
  ScriptedDownload m_download{kPieceSize};
  QuietListener m_quiet;
  RecordingListener m_listener;
  Scoped<Patcher> m_patcher;
};

TEST_F(PatcherComponentTest, PiecesInAnyOrderWithADamagedOnePatchEveryFileOnce) {
  WriteProduct();
  StartPatcher();
  m_download.Begin(*m_patcher);
  ASSERT_TRUE(m_listener.WaitFor("init"));
  const std::vector<int64_t> totals = m_listener.LastTotals();
  ASSERT_EQ(totals.size(), 3u);
  EXPECT_EQ(totals[0] + totals[1], kFiles);
  EXPECT_GT(totals[0], 0);
  EXPECT_GT(totals[1], 0);
  EXPECT_EQ(totals[2], 0);
  ASSERT_TRUE(m_listener.WaitFor("section"));  // the totals' complete sections follow them
  EXPECT_EQ(m_listener.SectionsComplete(), std::vector<int64_t>{2});
  // (The cache is not read while the patcher may be writing it: a file whose pieces were all
  // present is rebuilt at once.)

  std::vector<int32_t> order = m_download.MissingPieces();
  std::shuffle(order.begin(), order.end(), std::mt19937(20240611));
  // One piece first arrives damaged: its bad bytes are on disk, but it was never announced.
  m_download.Damage(order[0]);
  // Starts at 1, so the damaged piece stays unannounced until all the others have been delivered.
  // The patcher must go by announcements, not by bytes it finds on disk.
  for (size_t i = 1; i < order.size(); ++i) m_download.Deliver(*m_patcher, order[i]);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(m_listener.Count("complete"), 0);  // still waits for that piece
  m_download.Deliver(*m_patcher, order[0]);
  ExpectAllPatched();

  std::vector<int64_t> sections = m_listener.SectionsComplete();
  std::sort(sections.begin(), sections.end());
  EXPECT_EQ(sections, (std::vector<int64_t>{0, 1, 2}));
  int64_t lastDone[3] = {0, 0, 0};
  // In a progress event a is the section and b the files done in it. Equal counts may repeat; the
  // last ones of all sections together must reach 12.
  for (const RecordingListener::Event& e : m_listener.Events()) {
    EXPECT_EQ(e.source, kSource);
    if (e.kind == "progress") {
      EXPECT_GE(e.b, lastDone[e.a]);  // never backwards
      lastDone[e.a] = e.b;
    }
  }
  EXPECT_EQ(lastDone[0] + lastDone[1], kFiles);
  const std::string general = LogText(kLogGeneral);
  EXPECT_NE(general.find("FILES with 2 dependencies: 12"), std::string::npos);
  EXPECT_NE(general.find("FILES that can not be patched (missing source): 1"), std::string::npos);
}

TEST_F(PatcherComponentTest, PiecesReportedBeforeTheCatalogWasBuiltAreNotLost) {
  WriteProduct();
  StartPatcher();
  // Taken before the pieces arrive and handed over after them, this snapshot still calls them
  // missing. The patcher has to remember the announcements it got in between, or the files would
  // wait for pieces that are not announced again.
  const Scoped<PriorityInfo> before = m_download.Priorities();  // all missing
  m_patcher->OnFilesReady(m_download.Files(), kPieceSize);
  for (int32_t piece : m_download.MissingPieces()) m_download.Deliver(*m_patcher, piece);
  m_patcher->OnPriorityInfo(before);
  ExpectAllPatched();
}

TEST_F(PatcherComponentTest, DownloadCompletionReleasesEveryWaitingFile) {
  WriteProduct();
  StartPatcher();
  m_download.Begin(*m_patcher);
  ASSERT_TRUE(m_listener.WaitFor("init"));
  // Half the pieces are announced; the other half reach the disk unannounced (a re-check, say)
  // and the download's completion stands for them.
  const std::vector<int32_t> missing = m_download.MissingPieces();
  for (size_t i = 0; i < missing.size(); ++i) {
    // Even indexes go to the patcher, odd ones to the quiet listener. The cast gives both branches
    // of the conditional the common type PieceListener, as Patcher and QuietListener do not
    // convert to each other.
    m_download.Deliver(i % 2 == 0 ? static_cast<PieceListener&>(*m_patcher) : m_quiet,
                       missing[i]);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(m_listener.Count("complete"), 0);
  m_download.Finish(*m_patcher);
  ExpectAllPatched();
  EXPECT_NE(LogText(kLogPatching).find("PatchApplication notified of Download Completion."),
            std::string::npos);
}

TEST_F(PatcherComponentTest, CancelMidWayEndsWithoutCompletionAndLeavesACacheThatOpens) {
  WriteProduct();
  StartPatcher();
  m_download.Begin(*m_patcher);
  const std::vector<int32_t> missing = m_download.MissingPieces();
  // The undelivered half keeps some files from being rebuilt, and the progress event shows that at
  // least one was, so the count after the cancel must lie strictly between 0 and 12.
  for (size_t i = 0; i < missing.size() / 2; ++i) m_download.Deliver(*m_patcher, missing[i]);
  ASSERT_TRUE(m_listener.WaitFor("progress"));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(m_patcher->Cancel());
  EXPECT_TRUE(m_patcher->Join());
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  EXPECT_EQ(m_listener.Count("complete") + m_listener.Count("error"), 0);
  // What was rebuilt before the cancel is whole; the rest is simply not there.
  const int patched = PatchedFiles();
  EXPECT_GT(patched, 0);
  EXPECT_LT(patched, kFiles);
  for (int i = 0; i < kFiles; ++i) {
    const Bytes bytes = ReadFromArchive(Cache(), Name(i));
    EXPECT_TRUE(bytes == Contents(i, 1) || bytes == Bytes({0xEE})) << i;
  }
}

TEST_F(PatcherComponentTest, CancelWhileWaitingForTheFileTableEndsAtOnce) {
  WriteProduct();
  StartPatcher();
  // Begin is not called, so the patcher sits waiting for the file table; the pause lets it get
  // there. Cancel has to end that wait, as no table is coming.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const auto start = std::chrono::steady_clock::now();
  m_patcher->Cancel();
  ASSERT_TRUE(m_patcher->Join());
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
  EXPECT_TRUE(m_listener.Events().empty());
}

TEST_F(PatcherComponentTest, ProductWithNothingToPatchCompletesEverySection) {
  WriteArchive(Data("base/game-100.KVX"), {Plain("a.bin", Contents(1, 0))});
  SetManifest(Data(""), {{"base/game-100.KVX", 4}});
  m_download.AddFile(Data("base/game-100.KVX"), false);
  StartPatcher();
  m_download.Begin(*m_patcher);
  ASSERT_TRUE(m_listener.WaitForEnd());
  EXPECT_EQ(m_listener.Count("complete"), 1);
  EXPECT_EQ(m_listener.LastTotals(), (std::vector<int64_t>{0, 0, 0}));
  EXPECT_EQ(m_listener.SectionsComplete(), (std::vector<int64_t>{0, 1, 2}));
}

TEST_F(PatcherComponentTest, ErrorsReachTheListenersWithoutCompletion) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, int64_t>> manifest;
    int32_t code;
  };
  const Case cases[] = {
      {"an archive that does not open", {{"base/game-100.KVX", 4}}, 2111},
      {"a versioned name the pattern cannot read", {{"odd.KVX", 4}}, 2121},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Clears what was loaded of the manifest in the case before, so that the new one is used.
    Quillmar::Streaming::DropManifestInfo();
    SetManifest(Data(""), c.manifest);
    RecordingListener listener;
    auto patcher = MakeScoped<Patcher>(Scoped<IPatchProduct>(m_product.Get()));
    patcher->AddListener(&listener);
    patcher->SetSource(kSource);
    ASSERT_TRUE(patcher->Start());
    // An empty file table is enough to get the run past its wait, and it then meets the error. In
    // the first case game-100.KVX is named in the manifest but was never written by this test.
    patcher->OnFilesReady({}, kPieceSize);
    ASSERT_TRUE(listener.WaitForEnd());
    patcher->Join();
    ASSERT_EQ(listener.Events().size(), 1u);
    EXPECT_EQ(listener.Events()[0].kind, "error");
    EXPECT_EQ(listener.Events()[0].a, c.code);
    EXPECT_EQ(listener.Events()[0].source, kSource);
  }
  // No product at all.
  RecordingListener listener;
  auto patcher = MakeScoped<Patcher>(Scoped<IPatchProduct>());
  patcher->AddListener(&listener);
  ASSERT_TRUE(patcher->Start());
  patcher->OnFilesReady({}, kPieceSize);
  ASSERT_TRUE(listener.WaitForEnd());
  patcher->Join();
  EXPECT_EQ(listener.Events()[0].a, 2421);
}

TEST_F(PatcherComponentTest, NewThresholdsAreReportedWithTheirTotals) {
  WriteProduct();
  StartPatcher({0, 0x7FFFFFFF});
  m_download.Begin(*m_patcher);
  ASSERT_TRUE(m_listener.WaitFor("init"));
  const std::vector<int64_t> first = m_listener.LastTotals();
  m_patcher->SetThresholds({static_cast<int32_t>(0xFFFFFFFF), 0x7FFFFFFF});  // all in section 0
  // WaitFor("init") would be satisfied by the first init already, so the second one is polled for,
  // up to 200 times 5 ms, or about one second.
  for (int i = 0; i < 200 && m_listener.Count("init") < 2; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_EQ(m_listener.Count("init"), 2);
  // The files of level 1 move into section 0: totals such as 7 and 5 have to come back as 12, 0,
  // 0.
  EXPECT_EQ(m_listener.LastTotals(), (std::vector<int64_t>{first[0] + first[1], 0, 0}));
  for (int32_t piece : m_download.MissingPieces()) m_download.Deliver(*m_patcher, piece);
  ExpectAllPatched();
}

// ---- The loose-file patcher ----

class LooseFilePatcherTest : public PatcherComponentTest {
 protected:
  // Writes one archive of four entries: the launch executable, a text file, a name that climbs two
  // folders up, and a deletion. The names use backslashes, which have to become folders on disk.
  void WriteLoose() {
    WriteArchive(Data("game-100-101-OSX-final.kvx"),
                 {Plain("Game.app\\Contents\\MacOS\\Game", Contents(1, 1)),
                  Plain("readme.txt", Contents(2, 1)), Plain("..\\..\\outside.txt", Contents(3, 1)),
                  Deleted("old.txt")});
    SetManifest(Data(""), {{"game-100-101-OSX-final.kvx", 0x14}});
    m_download.AddFile(Data("game-100-101-OSX-final.kvx"));
    m_product->launchPath = Path("game/Game.app/Contents/MacOS/Game");
  }
  // Leaves m_patcher empty, so the inherited TearDown stops nothing and a test has to join its own
  // patcher.
  Scoped<LooseFilePatcher> Make() {
    auto patcher = MakeScoped<LooseFilePatcher>(Scoped<IPatchProduct>(m_product.Get()));
    patcher->AddListener(&m_listener);
    patcher->SetSource(kSourceUpdater);
    return patcher;
  }
};

TEST_F(LooseFilePatcherTest, ExtractsLooseFilesAsTheirPiecesArriveAndStaysInsideTheProduct) {
  WriteLoose();
  Scoped<LooseFilePatcher> patcher = Make();
  patcher->SetThresholds({0x7FFFFFFF});
  ASSERT_TRUE(patcher->Start());
  m_download.Begin(*patcher);
  for (int32_t piece : m_download.MissingPieces()) m_download.Deliver(*patcher, piece);
  ASSERT_TRUE(m_listener.WaitForEnd());
  patcher->Join();
  EXPECT_EQ(m_listener.Count("complete"), 1);
  EXPECT_EQ(ReadBytes(Path("game/Game.app/Contents/MacOS/Game")), Contents(1, 1));
  EXPECT_EQ(ReadBytes(Path("game/readme.txt")), Contents(2, 1));
  EXPECT_EQ(m_product->updateEventRuns.load(), 1);  // after the launch executable's write
  // A name that climbs out of the product is never written.
  EXPECT_TRUE(ReadBytes(Path("outside.txt")).empty());
  EXPECT_TRUE(ReadBytes(m_folder.Path() + "/../outside.txt").empty());
}

TEST_F(LooseFilePatcherTest, CheckOnlyTellsWhetherALooseFileDiffers) {
  WriteLoose();
  WriteBytes(Path("game/Game.app/Contents/MacOS/Game"), Contents(1, 1));
  WriteBytes(Path("game/readme.txt"), Contents(2, 1));
  // Each round differs from the archive in one way or not at all. The third puts readme.txt back
  // first, so that the leftover old.txt alone must be what calls for an update.
  for (const char* change : {"", "readme.txt", "old.txt"}) {
    SCOPED_TRACE(change);
    if (std::string(change) == "readme.txt") WriteBytes(Path("game/readme.txt"), Contents(2, 0));
    if (std::string(change) == "old.txt") {
      WriteBytes(Path("game/readme.txt"), Contents(2, 1));
      WriteBytes(Path("game/old.txt"), Bytes(3, 1));  // a deleted name still there
    }
    RecordingListener listener;
    auto patcher = MakeScoped<LooseFilePatcher>(Scoped<IPatchProduct>(m_product.Get()));
    patcher->AddListener(&listener);
    std::atomic<int> calls{0};
    patcher->SetCheckOnly(true);
    patcher->SetNeedsUpdate([&] { ++calls; });
    ASSERT_TRUE(patcher->Start());  // no file table is awaited
    ASSERT_TRUE(listener.WaitForEnd());
    patcher->Join();
    EXPECT_EQ(listener.Count("complete"), 1);
    EXPECT_EQ(calls.load(), std::string(change).empty() ? 0 : 1);
    ASSERT_FALSE(listener.Events().empty());
    EXPECT_EQ(listener.Events()[0].kind, "init");
    // With no thresholds set there is one section, and it counts all four entries, the deletion
    // and the climbing name among them.
    EXPECT_EQ(listener.Events()[0].totals, std::vector<int64_t>{4});
  }
  // Nothing was written.
  EXPECT_EQ(ReadBytes(Path("game/readme.txt")), Contents(2, 1));
  EXPECT_EQ(m_product->updateEventRuns.load(), 0);
}

}  // namespace
}  // namespace Vedev::Testing
