// The patch catalog: what the search of the containers records, the skip rules, buckets and
// piece waits, scheduling passes, sections, failed jobs, cancellation and the loose-file check.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "agent/patcher/Catalog.h"
#include "agent/patcher/tests/PatcherTestSupport.h"
#include "agent/service/base/Log.h"

namespace Vedev::Testing {
namespace {

constexpr int32_t kPieceSize = 1024;

class CatalogTest : public PatcherTest {
 protected:
  // The base archive (build 100), the patch archive (build 101) and the cache of build 101.
  void SetUp() override {
    PatcherTest::SetUp();
    WriteArchive(Data("base/game-100.KVX"),
                 {Plain("a.bin", Contents(1, 0)), Plain("b.bin", Contents(2, 0)),
                  Plain("c.bin", Contents(3, 0)), Plain("keep.bin", Contents(4, 0)),
                  Plain("game-100-md5.lst", Contents(5, 0, 64))});
    WriteArchive(Data("base/game-101.KVX"),
                 {Patch("a.bin", Contents(1, 0), Contents(1, 1)),
                  Plain("filler.bin", Contents(8, 1, 3000)),
                  Patch("b.bin", Contents(2, 0), Contents(2, 1)),
                  Patch("orphan.bin", Contents(9, 0), Contents(9, 1)), Deleted("c.bin"),
                  Plain("new.bin", Contents(6, 1)), Plain("game-101-md5.lst", Contents(7, 0, 64))},
                 "base");
  }
  void TearDown() override {
    m_containers.clear();
    PatcherTest::TearDown();
  }

  std::string Data(const std::string& name) const { return Path("data/" + name); }

  // Opens the containers lowest priority first and keeps them in the catalog's search order.
  void OpenContainers(const std::vector<Scoped<ArchiveHelper>>& highestFirst) {
    for (auto it = highestFirst.rbegin(); it != highestFirst.rend(); ++it) {
      ASSERT_TRUE((*it)->Open(true)) << (*it)->GetPath();
    }
    m_containers = highestFirst;
  }
  void OpenStandard() {
    m_cache = MakeScoped<ArchiveHelper>(Data("Cache/base/patch-base-101.KVX"), 101, kKindBase,
                                        false, true, nullptr);
    m_patch = MakeScoped<ArchiveHelper>(Data("base/game-101.KVX"), 101, kKindBase, false, false,
                                        nullptr);
    m_base = MakeScoped<ArchiveHelper>(Data("base/game-100.KVX"), 100, kKindBase, false, false,
                                       nullptr);
    OpenContainers({m_cache, m_patch, m_base});
  }
  // The patch and base archives as one piece each of a torrent whose pieces are all there.
  void SinglePieces() {
    m_patch->SetPieceRange(0, 0, 1 << 30);
    m_base->SetPieceRange(1, 1, 1 << 30);
  }

  std::unique_ptr<Catalog> MakeCatalog(uint32_t mode, std::vector<uint32_t> thresholds = {}) {
    Scoped<ICacheResolver> resolver(new CacheResolver(Path("data"), "game", "enUS", nullptr));
    auto catalog = std::make_unique<Catalog>(resolver, mode, std::move(thresholds));
    catalog->SetProgressCallback(
        [this](int32_t section, int64_t done) { m_progress.push_back({section, done}); });
    catalog->SetSectionCompleteCallback([this](int32_t section) { m_complete.push_back(section); });
    return catalog;
  }

  void SearchAll(Catalog& catalog, const IFileContainer* streamed = nullptr) {
    for (const Scoped<ArchiveHelper>& c : m_containers) {
      ASSERT_TRUE(catalog.SearchArchive(*c, streamed)) << c->GetPath();
    }
    catalog.SetSearched();
  }

  // A table of `pieces` pieces at level 0, all present except those listed.
  static Shared::BitTorrent::PieceLevelInfo Table(int32_t pieces, std::vector<int32_t> missing = {},
                                                  int32_t levels = 1) {
    Shared::BitTorrent::PieceLevelInfo table;
    for (int32_t p = 0; p < pieces; ++p) {
      const bool absent = std::find(missing.begin(), missing.end(), p) != missing.end();
      table.entries.push_back(absent ? 0 : 1);
    }
    table.highestLevel = levels - 1;
    return table;
  }

  // Runs every handed-out job and passes until nothing more is handed out; a last pass counts
  // the final jobs done.
  static void RunPasses(Catalog& catalog) {
    for (;;) {
      while (catalog.Update()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      if (!catalog.Schedule()) break;
    }
  }

  // The pieces the stored bytes of `name` occupy in the patch archive (pieces from 0).
  PieceRange PiecesOf(const std::string& name) {
    KFileHandle file = nullptr;
    EXPECT_TRUE(KFileOpenFile(m_patch->GetArchiveHandle(), name.c_str(), 0, &file));
    KFileStoredBlock block;
    EXPECT_TRUE(KFileGetStoredBlock(file, &block));
    const PieceRange range{static_cast<int32_t>(block.position / kPieceSize),
                           static_cast<int32_t>((block.position + block.storedSize - 1) /
                                                kPieceSize)};
    KFileCloseFile(file);
    return range;
  }

  Scoped<ArchiveHelper> m_cache, m_patch, m_base;
  std::vector<Scoped<ArchiveHelper>> m_containers;
  std::vector<std::pair<int32_t, int64_t>> m_progress;
  std::vector<int32_t> m_complete;
};

TEST_F(CatalogTest, SearchRecordsSourcesDownToTheFirstWholeCopy) {
  OpenStandard();
  auto catalog = MakeCatalog(kModePatch);
  SearchAll(*catalog);
  struct Case {
    const char* name;
    size_t sources;  // ~0: not catalogued
    bool resolved;
  };
  const Case cases[] = {
      {"a.bin", 2, true},           // a patch over its base
      {"orphan.bin", 1, false},     // a patch whose base is missing
      {"c.bin", 0, true},           // marked deleted by the newer archive
      {"keep.bin", 1, true},        // in place
      {"new.bin", 1, true},         // whole in the patch archive
      {"game-100-md5.lst", ~0u, false}, {"game-101-md5.lst", ~0u, false},  // digest lists
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Scoped<CatalogEntry> entry = catalog->FindEntry(c.name);
    if (c.sources == ~0u) {
      EXPECT_FALSE(entry);
      continue;
    }
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->GetSources().size(), c.sources);
    EXPECT_EQ(entry->IsResolved(), c.resolved);
  }
  EXPECT_EQ(catalog->FindEntry("A.BIN")->GetMd5(), catalog->FindEntry("a.bin")->GetMd5());
  EXPECT_EQ(Bytes(catalog->FindEntry("a.bin")->GetMd5().data(),
                  catalog->FindEntry("a.bin")->GetMd5().data() + 16),
            MD5Of(Contents(1, 1)));
  EXPECT_EQ(catalog->FindEntry("a.bin")->GetSize(), Contents(1, 1).size());
  EXPECT_EQ(catalog->CountMissingSource(), 1u);
  EXPECT_EQ(catalog->CountSources(), (std::vector<uint32_t>{1, 4, 2}));  // keep, new, filler
  // A searched catalog takes no more containers.
  EXPECT_FALSE(catalog->SearchArchive(*m_base, nullptr));
}

TEST_F(CatalogTest, OnlyFilesNeedingWorkAreCountedAndPatchedIntoTheCache) {
  for (const uint32_t mode : {kModePatch, kModeExtract}) {
    SCOPED_TRACE(mode);
    std::remove(Data("Cache/base/patch-base-101.KVX").c_str());  // nothing rebuilt yet
    OpenStandard();
    SinglePieces();
    auto catalog = MakeCatalog(mode);
    SearchAll(*catalog);
    catalog->Build(Table(2));
    // Mode 0: the two patched files. Mode 2 extracts every whole file as well.
    EXPECT_EQ(catalog->GetSectionTotal(0), mode == kModePatch ? 2 : 5);
    if (mode != kModePatch) continue;
    RunPasses(*catalog);
    EXPECT_TRUE(catalog->IsSectionComplete(0));
    EXPECT_FALSE(catalog->HasWork());
    catalog.reset();
    m_containers.clear();
    m_cache.Reset();
    EXPECT_EQ(ReadFromArchive(Data("Cache/base/patch-base-101.KVX"), "a.bin"), Contents(1, 1));
    EXPECT_EQ(ReadFromArchive(Data("Cache/base/patch-base-101.KVX"), "b.bin"), Contents(2, 1));
  }
}

TEST_F(CatalogTest, SoundFilesAreCataloguedOnceAsOggOrWav) {
  WriteArchive(Data("high.KVX"), {Plain("s1.wav", Contents(1, 0)), Plain("s2.ogg", Contents(2, 0)),
                                  Plain("other.txt", Contents(3, 0))});
  WriteArchive(Data("low.KVX"), {Plain("s1.OGG", Contents(1, 1)), Plain("s2.wav", Contents(2, 1)),
                                 Plain("other.txt", Contents(3, 1))});
  for (const uint32_t mode : {kModePatch, kModePatchAndConvert}) {
    OpenContainers({MakeScoped<ArchiveHelper>(Data("high.KVX"), 2, 0, false, false, nullptr),
                    MakeScoped<ArchiveHelper>(Data("low.KVX"), 1, 0, false, false, nullptr)});
    auto catalog = MakeCatalog(mode);
    SearchAll(*catalog);
    const bool converting = mode == kModePatchAndConvert;
    EXPECT_EQ(static_cast<bool>(catalog->FindEntry("s1.ogg")), !converting) << mode;
    EXPECT_EQ(static_cast<bool>(catalog->FindEntry("s2.wav")), !converting) << mode;
    EXPECT_EQ(catalog->GetEntryCount(), converting ? 3u : 5u);
  }
}

TEST_F(CatalogTest, NamesFirstSeenBehindTheStreamedArchiveAreSkipped) {
  OpenStandard();
  auto catalog = MakeCatalog(kModePatch);
  SearchAll(*catalog, m_patch.Get());
  EXPECT_FALSE(catalog->FindEntry("keep.bin"));              // only in the base archive
  EXPECT_EQ(catalog->FindEntry("a.bin")->GetSources().size(), 2u);  // still gains its base
  EXPECT_FALSE(catalog->FindEntry("orphan.bin")->IsResolved());
}

TEST_F(CatalogTest, EntriesWaitForTheirPiecesAndTheDownloadReleasesTheRest) {
  OpenStandard();
  m_patch->SetPieceRange(0, 63, kPieceSize);
  const PieceRange a = PiecesOf("a.bin"), b = PiecesOf("b.bin");
  ASSERT_LT(a.last, b.first);  // the two patches lie in different pieces
  std::vector<int32_t> missing;
  for (int32_t p = a.first; p <= b.last; ++p) missing.push_back(p);
  auto catalog = MakeCatalog(kModePatch);
  SearchAll(*catalog);
  catalog->Build(Table(64, missing));
  EXPECT_EQ(catalog->GetSectionTotal(0), 2);
  EXPECT_EQ(catalog->FindEntry("a.bin")->GetPendingPieces(),
            static_cast<uint32_t>(a.last - a.first + 1));
  EXPECT_FALSE(catalog->Schedule());  // nothing can start

  // a.bin's pieces, in reverse order: queued with the last one. A piece nobody waits for (63)
  // and a second notice change nothing.
  catalog->OnPieceCompleted(63);
  for (int32_t p = a.last; p >= a.first; --p) {
    EXPECT_FALSE(catalog->GetBuckets()[0].queued.size() == 1) << p;
    catalog->OnPieceCompleted(p);
  }
  catalog->OnPieceCompleted(a.first);
  EXPECT_EQ(catalog->GetBuckets()[0].queued.size(), 1u);
  RunPasses(*catalog);
  EXPECT_EQ(catalog->GetSectionDone(0), 1);
  EXPECT_TRUE(catalog->HasWork());

  catalog->OnDownloadComplete();
  EXPECT_EQ(catalog->GetBuckets()[0].queued.size(), 1u);
  RunPasses(*catalog);
  EXPECT_EQ(catalog->GetSectionDone(0), 2);
  EXPECT_FALSE(catalog->HasWork());
  EXPECT_EQ(m_complete, std::vector<int32_t>{0});
  const std::string log = LogText(kLogPatching);
  EXPECT_NE(log.find("PatchApplication piece completed (" + std::to_string(a.first) + ")"),
            std::string::npos);
  EXPECT_EQ(log.find("piece completed (63)"), std::string::npos);
  EXPECT_NE(log.find("PatchApplication notified of Download Completion. Pieces to clear: " +
                     std::to_string(b.last - b.first + 1)),
            std::string::npos);
}

TEST_F(CatalogTest, ElevenJobsOfOneBucketGoOutOverTwoPasses) {
  std::vector<Entry> base, patch;
  for (int i = 0; i < 11; ++i) {
    const std::string name = "f" + std::to_string(i) + ".bin";
    base.push_back(Plain(name, Contents(i, 0, 200)));
    patch.push_back(Patch(name, Contents(i, 0, 200), Contents(i, 1, 220)));
  }
  WriteArchive(Data("base/game-100.KVX"), base);
  WriteArchive(Data("base/game-101.KVX"), patch, "base");
  OpenStandard();
  SinglePieces();
  auto catalog = MakeCatalog(kModePatch);
  SearchAll(*catalog);
  catalog->Build(Table(2));
  ASSERT_EQ(catalog->GetBuckets()[0].queued.size(), 11u);
  EXPECT_TRUE(catalog->Schedule());
  EXPECT_EQ(catalog->GetBuckets()[0].handedOut, 10u);
  EXPECT_EQ(catalog->GetTotalPending(), 10u);
  EXPECT_TRUE(catalog->Schedule());
  EXPECT_EQ(catalog->GetBuckets()[0].done, 10u);  // counted in the next pass
  EXPECT_EQ(catalog->GetBuckets()[0].handedOut, 1u);
  EXPECT_EQ(catalog->GetTotalPending(), 11u);
  RunPasses(*catalog);
  EXPECT_EQ(catalog->GetSectionDone(0), 11);
  EXPECT_EQ(m_progress.back(), (std::pair<int32_t, int64_t>{0, 11}));
}

TEST_F(CatalogTest, SectionsFollowTheThresholds) {
  // Three patched files in buckets 0, 2 and 5; thresholds close sections at buckets 1 and 3.
  std::vector<Entry> base, patch;
  for (int i = 0; i < 3; ++i) {
    const std::string name = "f" + std::to_string(i) + ".bin";
    base.push_back(Plain(name, Contents(i, 0, 3000)));
    patch.push_back(Patch(name, Contents(i, 0, 3000), Contents(i, 1, 3000)));
    // Keeps the three patches out of each other's pieces.
    patch.push_back(Plain("pad" + std::to_string(i), Contents(i, 2, 3000)));
  }
  WriteArchive(Data("base/game-100.KVX"), base);
  WriteArchive(Data("base/game-101.KVX"), patch, "base");
  OpenStandard();
  Shared::BitTorrent::PieceLevelInfo table = Table(64);
  const int32_t levels[] = {0, 2, 5};
  for (int i = 0; i < 3; ++i) {
    const PieceRange r = PiecesOf("f" + std::to_string(i) + ".bin");
    for (int32_t p = r.first; p <= r.last; ++p) table.entries[p] = (levels[i] << 1) | 1;
  }
  table.highestLevel = 7;
  struct Case {
    std::vector<uint32_t> thresholds;
    std::vector<int64_t> totals;
  };
  const Case cases[] = {
      {{1, 3}, {1, 1, 1}},
      {{}, {3, 0, 0}},
      {{0xFFFFFFFF, 0x7FFFFFFF}, {3, 0, 0}},  // "no thresholds": all in the first section
      {{4}, {2, 1, 0}},
  };
  for (const Case& c : cases) {
    OpenStandard();  // a container is walked once
    m_patch->SetPieceRange(0, 63, kPieceSize);
    auto catalog = MakeCatalog(kModePatch, c.thresholds);
    SearchAll(*catalog);
    catalog->Build(table);
    std::vector<int64_t> totals;
    for (int32_t s = 0; s < 3; ++s) totals.push_back(catalog->GetSectionTotal(s));
    EXPECT_EQ(totals, c.totals) << c.thresholds.size();
    EXPECT_TRUE(catalog->IsSectionComplete(3));  // a section without buckets
  }
}

TEST_F(CatalogTest, EntryWhoseJobCannotBeMadeCountsDoneAndCompletesItsSection) {
  // No cache is open for build 101: the patches have no target.
  m_patch = MakeScoped<ArchiveHelper>(Data("base/game-101.KVX"), 101, 0, false, false, nullptr);
  m_base = MakeScoped<ArchiveHelper>(Data("base/game-100.KVX"), 100, 0, false, false, nullptr);
  OpenContainers({m_patch, m_base});
  SinglePieces();
  auto catalog = MakeCatalog(kModePatch);
  SearchAll(*catalog);
  catalog->Build(Table(2));
  EXPECT_TRUE(catalog->HasWork());  // the failures are reported by the next pass
  EXPECT_FALSE(catalog->Schedule());
  EXPECT_EQ(catalog->GetSectionDone(0), 2);
  EXPECT_EQ(m_complete, std::vector<int32_t>{0});
  EXPECT_FALSE(catalog->HasWork());
  EXPECT_NE(LogText(kLogErrors).find("Failed to Create Processing Job for file a.bin"),
            std::string::npos);
}

TEST_F(CatalogTest, PriorityTableNamingHugeLevelsStaysSmall) {
  OpenStandard();
  m_patch->SetPieceRange(0, 3, kPieceSize);
  auto catalog = MakeCatalog(kModePatch, {0x7FFFFFFF});
  SearchAll(*catalog);
  Shared::BitTorrent::PieceLevelInfo table;
  table.entries = {static_cast<int32_t>(0xFFFFFFFF), 1, 1, 1};
  table.highestLevel = 0x7FFFFFFF;
  catalog->Build(table);
  EXPECT_LE(catalog->GetBuckets().size(), Catalog::kMaxBuckets);
  EXPECT_TRUE(catalog->IsSectionComplete(1));
}

TEST_F(CatalogTest, CancelStopsTheSearch) {
  OpenStandard();
  auto catalog = MakeCatalog(kModePatch);
  catalog->Cancel();
  EXPECT_TRUE(catalog->SearchArchive(*m_patch, nullptr));
  EXPECT_EQ(catalog->GetEntryCount(), 0u);
}

}  // namespace
}  // namespace Vedev::Testing
