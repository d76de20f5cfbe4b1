// The product archive set: which containers a manifest and a product's settings make, their
// order and opening, the loose-file set, the alternate locale's override views, errors, piece
// ranges, and the archive name matcher.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "agent/patcher/ArchiveSet.h"
#include "agent/patcher/tests/PatcherTestSupport.h"

namespace Vedev::Testing {
namespace {

constexpr int64_t kSound = -2147483648LL;  // the sound bit, as the manifest's decimal flags

class ArchiveSetTest : public PatcherTest {
 protected:
  void SetUp() override {
    PatcherTest::SetUp();
    m_product = MakeGame();
    m_product->settings.performOggToWav = true;
  }

  // Writes a small archive at each data-relative name and lists them all in the manifest.
  void Manifest(const std::vector<std::pair<std::string, int64_t>>& files) {
    for (const auto& [name, flags] : files) {
      WriteArchive(Data(name), {Plain("f.txt", Contents(1, 0))});
    }
    SetManifest(Data(""), files);
  }
  std::string Data(const std::string& name) const { return GameData(name); }

  // "<data-relative path> <priority> <kind> <src|tgt>" per container, in the set's order.
  std::vector<std::string> Describe(const ArchiveSet& set) const {
    std::vector<std::string> lines;
    const std::string data = Data("");
    for (const Scoped<ArchiveHelper>& c : set.GetContainers()) {
      std::string path = c->GetPath();
      if (path.compare(0, data.size(), data) == 0) path = path.substr(data.size());
      lines.push_back(path + " " + std::to_string(static_cast<int32_t>(c->GetPriority())) + " " +
                      std::to_string(c->GetKind()) + (c->IsTarget() ? " tgt" : " src"));
    }
    return lines;
  }

  static uint64_t Serial(uint64_t handle) { return (handle >> 8) & 0xFFFFFFFFFFull; }

  Scoped<FakeProduct> m_product;
};

TEST_F(ArchiveSetTest, ManifestAndSettingsMakeTheContainersInPriorityOrder) {
  Manifest({{"base/game-100.KVX", 4},
            {"enUS/game-101.KVX", 4},
            {"OSX/game-101.KVX", 4},
            {"base/game-102.KVX", 4},  // above the target build: left out
            {"frFR/game-101.KVX", 4},  // another locale's data set: nothing
            {"common.KVX", kSound},
            {"speech.KVX", kSound | 1},
            {"osx.KVX", 2},
            {"game-100-101-OSX-final.kvx", 0x14}});  // the loose-file set's
  ArchiveSet set(false);
  Scoped<ArchiveHelper> streamed;
  ASSERT_EQ(set.OpenArchives(m_product, &streamed), 0);
  EXPECT_EQ(Describe(set), (std::vector<std::string>{
                               "Cache/enUS/patch-enUS-101.KVX 101 2 tgt",
                               "Cache/enUS/soundcache-patch-enUS-101.KVX 101 2 tgt",
                               "enUS/game-101.KVX 101 2 src",
                               "Cache/OSX/patch-OSX-101.KVX 101 1 tgt",
                               "Cache/OSX/soundcache-patch-OSX-101.KVX 101 1 tgt",
                               "OSX/game-101.KVX 101 1 src",
                               "Cache/base/patch-base-100.KVX 100 0 tgt",
                               "Cache/base/soundcache-patch-base-100.KVX 100 0 tgt",
                               "base/game-100.KVX 100 0 src",
                               "Cache/enUS/soundcache-enUS.kvx 0 2 tgt",
                               "speech.KVX 0 2 src",
                               "osx.KVX 0 1 src",
                               "Cache/soundcache-0.kvx 0 0 tgt",
                               "common.KVX 0 0 src",
                           }));
  EXPECT_EQ(set.GetHighestBuild(), 101);
  EXPECT_FALSE(streamed);  // nothing here is streamed
  // Opened lowest priority first: each container was opened after the one behind it.
  const auto& containers = set.GetContainers();
  for (size_t i = 0; i + 1 < containers.size(); ++i) {
    ASSERT_NE(containers[i]->GetArchiveHandle(), 0u) << i;
    EXPECT_GT(Serial(containers[i]->GetArchiveHandle()),
              Serial(containers[i + 1]->GetArchiveHandle()))
        << i;
  }
  EXPECT_EQ(set.Open(m_product), 0);  // a second open changes nothing
  EXPECT_EQ(containers.size(), 14u);
}

TEST_F(ArchiveSetTest, LooseFileSetTakesOnlyItsEntriesAndNoCaches) {
  Manifest({{"base/game-100.KVX", 4},
            {"common.KVX", kSound},
            {"game-100-101-OSX-final.kvx", 0x14},
            {"game-101-102-OSX-final.kvx", 0x14},  // above the target build
            {"loose.KVX", 0x10}});
  ArchiveSet set(true);
  ASSERT_EQ(set.Open(m_product), 0);
  EXPECT_EQ(Describe(set), (std::vector<std::string>{"game-100-101-OSX-final.kvx 101 0 src",
                                                     "loose.KVX 0 0 src"}));
}

TEST_F(ArchiveSetTest, AlternateLocaleAddsItsArchiveAndOverrideViews) {
  m_product->settings.performOggToWav = false;
  for (const char* locale : {"zhCN", "ENCN", "enUS"}) {
    SCOPED_TRACE(locale);
    Quillmar::Streaming::DropManifestInfo();
    m_product->settings.selectedLocale = locale;
    m_product->settings.archiveOverrideSubpath = "override";
    Manifest({{"base/game-100.KVX", 4}, {"common.KVX", 0}});
    WriteArchive(Data("alternate.KVX"), {Plain("alternate\\a.txt", Contents(1, 0))});
    ArchiveSet set(false);
    ASSERT_EQ(set.Open(m_product), 0);
    const bool alternate = std::string(locale) != "enUS";
    std::vector<std::string> want = {"Cache/base/patch-base-100.KVX 100 0 tgt",
                                     "base/game-100.KVX 100 0 src", "common.KVX 0 0 src"};
    if (alternate) want.insert(want.begin(), "alternate.KVX 101 2 src");
    EXPECT_EQ(Describe(set), want);
    std::vector<std::string> overrides;
    for (const Scoped<ArchiveHelper>& c : set.GetContainers()) {
      overrides.push_back(c->GetOverrideViewName() + ":" +
                          std::to_string(c->GetOverrideViewPriority()));
    }
    // In the order they were added: the data set's archive and cache, common, alternate.
    if (alternate) {
      EXPECT_EQ(overrides, (std::vector<std::string>{"override:105", "override:103",
                                                     "override:102", "override:104"}));
      EXPECT_EQ(set.GetContainers()[0]->GetViews(), std::vector<std::string>{"alternate"});
    } else {
      EXPECT_EQ(overrides, (std::vector<std::string>{":0", ":0", ":0"}));
    }
  }
}

TEST_F(ArchiveSetTest, ErrorsOfTheSet) {
  ArchiveSet none(false);
  EXPECT_EQ(none.Open(Scoped<IPatchProduct>()), 2421);

  // A versioned name the pattern does not read stops the walk.
  SetManifest(Data(""), {{"common.KVX", 0}, {"strange-name.KVX", 4}});
  ArchiveSet unreadable(false);
  EXPECT_EQ(unreadable.Open(m_product), 2121);
  Quillmar::Streaming::DropManifestInfo();

  // A missing archive: the lower-priority ones opened before it stay open.
  WriteArchive(Data("common.KVX"), {Plain("f.txt", Contents(1, 0))});
  SetManifest(Data(""), {{"common.KVX", 0}, {"base/game-100.KVX", 4}});
  ArchiveSet missing(false);
  EXPECT_EQ(missing.Open(m_product), 2111);
  ASSERT_EQ(Describe(missing).back(), "common.KVX 0 0 src");
  EXPECT_NE(missing.GetContainers().back()->GetArchiveHandle(), 0u);
  EXPECT_EQ(missing.GetContainers().front()->GetArchiveHandle(), 0u);

  // A cancelled set opens nothing and answers 0.
  ArchiveSet cancelled(false);
  cancelled.Cancel();
  EXPECT_EQ(cancelled.Open(m_product), 0);
  for (const Scoped<ArchiveHelper>& c : cancelled.GetContainers()) {
    EXPECT_EQ(c->GetArchiveHandle(), 0u);
  }
}

TEST_F(ArchiveSetTest, PieceRangesComeFromTheTorrentsFileTable) {
  m_product->settings.fullpathHash = true;
  m_product->settings.performOggToWav = false;
  Manifest({{"base/game-100.KVX", 4}, {"common.KVX", 0}});
  ArchiveSet set(false);
  ASSERT_EQ(set.Open(m_product), 0);
  const std::vector<Shared::BitTorrent::FileInfo> files = {
      {0, 3, Data("COMMON.kvx")},
      {4, 9, Data("base/game-100.KVX")},
      {10, 12, Data("Cache/base/patch-base-100.KVX")},
  };
  set.MapPieceRanges(files, 1000);
  std::vector<std::string> ranges;
  for (const Scoped<ArchiveHelper>& c : set.GetContainers()) {
    const PieceRange r = c->GetPieceRange(1500, 1000);
    ranges.push_back(std::to_string(r.first) + ".." + std::to_string(r.last) + " " +
                     c->GetRelativeName());
  }
  // The cache is written, never downloaded; only manifest archives carry the install prefix.
  EXPECT_EQ(ranges, (std::vector<std::string>{"-1..-1 ", "5..6 ", "1..2 Data/common.KVX"}));
}

TEST_F(ArchiveSetTest, NameMatcherGroups) {
  ArchiveNameMatcher matcher("(?P<prefix>[a-z]+)-(?P<dataset>[a-z]*)-(?P<build>\\d+\\w*)\\.kvx$");
  std::string prefix, dataSet;
  int32_t build = 0;
  EXPECT_TRUE(matcher.MatchArchiveName("/x/Game-enUS-00123beta.KVX", &prefix, &dataSet, &build));
  EXPECT_EQ(prefix, "Game");
  EXPECT_EQ(dataSet, "enUS");
  EXPECT_EQ(build, 123);
  // An empty group counts as absent.
  EXPECT_FALSE(matcher.MatchArchiveName("game--5.kvx", &prefix, &dataSet, &build));
  EXPECT_FALSE(matcher.MatchArchiveName("game-enUS.kvx", &prefix, &dataSet, &build));
  ArchiveNameMatcher big("(?P<build>\\d+)");
  ASSERT_TRUE(big.Match("99999999999"));
  ASSERT_TRUE(big.GetGroupInt("build", &build));
  EXPECT_EQ(build, INT32_MAX);
  EXPECT_FALSE(big.GetGroupInt("other", &build));
  // A pattern that does not compile matches nothing.
  ArchiveNameMatcher broken("(?P<build>\\d+");
  EXPECT_FALSE(broken.Match("123"));
  EXPECT_FALSE(broken.GetGroupInt("build", &build));
}

}  // namespace
}  // namespace Vedev::Testing
