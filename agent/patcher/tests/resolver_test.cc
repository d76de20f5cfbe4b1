// Cache and loose-file resolvers: which open cache receives a source archive's rebuilt files and
// converted sounds, the names of caches, and the loose paths of entry names.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "agent/patcher/CacheResolver.h"
#include "agent/patcher/FileContainer.h"
#include "agent/patcher/PatchJobs.h"
#include "agent/patcher/tests/PatcherTestSupport.h"

namespace Vedev::Testing {
namespace {

class ResolverTest : public PatcherTest {
 protected:
  // Opens an archive written at `name` (under the data folder) and keeps it open.
  uint64_t OpenSource(const std::string& name, const std::string& metadata) {
    const std::string path = Data(name);
    WriteArchive(path, {Plain("x.bin", Contents(1, 0))}, metadata);
    auto container = MakeScoped<ArchiveHelper>(path, 1, kKindBase, false, false, nullptr);
    EXPECT_TRUE(container->Open(true)) << name;
    m_open.push_back(container);
    return container->GetArchiveHandle();
  }
  // Opens (creating) the cache at `name`; answers its handle.
  uint64_t OpenCache(const std::string& name) {
    auto container = MakeScoped<ArchiveHelper>(Data(name), 1, kKindBase, false, true, nullptr);
    EXPECT_TRUE(container->Open(true)) << name;
    m_open.push_back(container);
    return container->GetArchiveHandle();
  }
  std::string Data(const std::string& name) const { return Path("data/" + name); }

  std::vector<Scoped<ArchiveHelper>> m_open;
};

TEST_F(ResolverTest, TargetsAreTheOpenCachesNamedByMetadataAndName) {
  std::map<std::string, uint64_t> caches;
  for (const char* cache :
       {"Cache/base/patch-base-101.KVX", "Cache/enUS/patch-enUS-101.KVX",
        "Cache/base/soundcache-patch-base-101.KVX", "Cache/enUS/soundcache-enUS.kvx",
        "Cache/soundcache-2.kvx", "Cache/soundcache-0.kvx"}) {
    caches[cache] = OpenCache(cache);
  }
  struct Case {
    const char* source;
    const char* metadata;
    const char* patchTarget;  // "" = none
    const char* soundTarget;
  };
  const Case cases[] = {
      {"base/game-101.KVX", "base", "Cache/base/patch-base-101.KVX",
       "Cache/base/soundcache-patch-base-101.KVX"},
      {"enUS/game-101.KVX", "enUS\r\n", "Cache/enUS/patch-enUS-101.KVX", ""},
      // Not named with the update identifier: no patch target; the locale's sound cache.
      {"enUS/speech-enUS.KVX", "enUS", "", "Cache/enUS/soundcache-enUS.kvx"},
      // A patch archive without metadata has neither target.
      {"base/game-102.KVX", "", "", ""},
      // The cache of another build is not open.
      {"base/game-103.KVX", "base", "", ""},
      {"Expansion2.kvx", "", "", "Cache/soundcache-2.kvx"},
      {"expansion5.KVX", "", "", ""},
      {"sound.KVX", "", "", "Cache/soundcache-0.kvx"},
  };
  Scoped<CacheResolver> resolver =
      MakeScoped<CacheResolver>(Path("data"), "game", "enUS", nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    const uint64_t source = OpenSource(c.source, c.metadata);
    const std::string patch = c.patchTarget, sound = c.soundTarget;
    EXPECT_EQ(resolver->ResolvePatchTarget(source), patch.empty() ? 0 : caches.at(patch));
    EXPECT_EQ(resolver->ResolveSoundTarget(source), sound.empty() ? 0 : caches.at(sound));
  }
  EXPECT_EQ(resolver->ResolvePatchTarget(0), 0u);
}

TEST_F(ResolverTest, BaseDataSetFolderComesFromTheProduct) {
  const uint64_t cache = OpenCache("Cache/base-updates/patch-base-101.KVX");
  const uint64_t source = OpenSource("base-updates/game-101.KVX", "base");
  CacheResolver resolver(Path("data"), "game", "enUS", "base-updates/");
  EXPECT_EQ(resolver.ResolvePatchTarget(source), cache);
  // An empty identifier takes every archive as a patch archive.
  CacheResolver any(Path("data"), "", "enUS", "base-updates/");
  EXPECT_EQ(any.ResolvePatchTarget(source), cache);
}

TEST_F(ResolverTest, CacheNamesAndBuildSuffixes) {
  CacheResolver resolver("C:\\games\\data", "game", "", nullptr);
  EXPECT_EQ(resolver.GetDataFolder(), "C:/games/data");
  struct Case {
    const char* archive;
    const char* kind;
    const char* want;
  };
  const Case cases[] = {
      {"Cache/enUS/patch-enUS-12345", "patch", "C:/games/data/Cache/enUS/patch-enUS-12345.kvx"},
      {"x/game-base-12345.KVX", "patch", "C:/games/data/Cache/base/patch-base-12345.kvx"},
      {"x/game-Base-7.KVX", "soundcache-patch",
       "C:/games/data/Cache/base/soundcache-patch-Base-7.kvx"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(resolver.FormatCacheArchivePath(c.archive, c.kind), c.want) << c.archive;
  }
  struct Suffix {
    const char* name;
    const char* want;
  };
  for (const Suffix& s : {Suffix{"game-12345.KVX", "-12345"}, Suffix{"game-12345", "-12345"},
                          Suffix{"a-b-1.x.KVX", "-1.x"}, Suffix{"game-123456789.KVX", "-123456789"},
                          Suffix{"game.KVX", ""}}) {
    EXPECT_EQ(CacheResolver::GetBuildSuffix(s.name), s.want) << s.name;
  }
}

TEST_F(ResolverTest, LoosePathsStayInsideTheProduct) {
  auto product = MakeScoped<FakeProduct>();
  product->settings.installDir = Path("game");
  LooseFileResolver resolver(product);
  struct Case {
    const char* name;
    bool inside;
  };
  const Case cases[] = {
      {"Game.app\\Contents\\MacOS\\Game", true}, {"readme.txt", true}, {"a..b\\c", true},
      {"..\\..\\outside.txt", false},            {"sub/../../x", false}, {"\\etc\\passwd", false},
      {"/etc/passwd", false},                    {"sub\\..", false},     {"", false},
  };
  for (const Case& c : cases) {
    const std::string path = resolver.ResolveLoosePath(c.name);
    EXPECT_EQ(!path.empty(), c.inside) << c.name;
    if (c.inside) {
      EXPECT_EQ(path, product->ResolvePath(c.name));
    }
  }
}

TEST_F(ResolverTest, OnlyTheLaunchExecutablesJobRunsTheUpdateEvents) {
  WriteArchive(Path("a.KVX"), {Plain("bin", Contents(1, 0))});
  uint64_t archive = 0;
  ASSERT_TRUE(KFileOpenArchive(Path("a.KVX").c_str(), 0, 0, &archive));
  auto product = MakeScoped<FakeProduct>();
  product->settings.installDir = Path("game");
  product->launchPath = Path("game/Game.app/Contents/MacOS/Game");
  LooseFileResolver resolver(product);
  for (const bool launch : {true, false}) {
    for (const bool succeed : {true, false}) {
      product->updateEventRuns = 0;
      product->updateEventsSucceed = succeed;
      KFileHandle file = nullptr;
      ASSERT_TRUE(KFileOpenFile(archive, "bin", 0, &file));
      const std::string path =
          launch ? Path("game/GAME.app/Contents/MacOS/Game") : Path("game/other");
      std::remove(path.c_str());  // so that the job writes
      auto job = MakeScoped<ExtractJob>(MakeScoped<AutocloseFile>(file), path);
      resolver.AttachLaunchAction(*job);
      EXPECT_EQ(job->Run(), !launch || succeed);
      EXPECT_EQ(product->updateEventRuns.load(), launch ? 1 : 0);
    }
  }
  KFileCloseArchive(archive);
}

}  // namespace
}  // namespace Vedev::Testing
