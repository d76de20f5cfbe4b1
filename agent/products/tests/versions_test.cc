// A product's versions: the build of its program on disk, its versioner, the version service's
// answers applied to its flags and configuration, and Refresh with its results.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "agent/products/Product.h"
#include "agent/products/RemoteVersioner.h"
#include "agent/products/testing/ProductTestSupport.h"

namespace Vedev::Testing {
namespace {

// Stands for the MD5 a version answer would carry. Taking it from the scripted text itself keeps
// text, file name and expected hash in step when a text is edited.
Quillmar::Util::MD5Digest Digest(const std::string& text) {
  return Quillmar::Util::MD5OfText(text);
}

class VersionsTest : public ProductTest {
 protected:
  // The reference owns nothing: it lasts only while the product, or another Scoped, holds this
  // versioner. The tests therefore ask again after a call such as SetRegion instead of reusing an
  // old reference.
  ScriptedVersioner& Versioner(Product& product) {
    auto* versioner = dynamic_cast<ScriptedVersioner*>(product.GetVersioner().Get());
    EXPECT_NE(versioner, nullptr);
    return *versioner;
  }
};

TEST_F(VersionsTest, TheCurrentBuildIsTheProgramsOrTheVariant) {
  const std::string folder = GameFolder("One", 100);
  // The second bundle sits in a folder named for the beta channel, and no such folder is made for
  // ptr. Only the third case reaches build 150; the ptr case with the same update method falls
  // back to Game.app and its 100.
  WriteBundle(folder + "/Game.beta.150/Game.app", 150);
  struct Case {
    const char* extra;
    int32_t build;
  } cases[] = {
      {"", 100},
      {"\"beta\":true", 100},  // channels count for "client update" only
      {"\"update_method\":\"client update\",\"beta\":true", 150},
      {"\"update_method\":\"client update\",\"ptr\":true", 100},
      {"\"binary_launch_path\":\"Gone.app\"", 1},
      {"\"binary_launch_path\":\"Gone.app\",\"ptr\":true", 2},
      {"\"binary_launch_path\":\"Gone.app\",\"beta\":true,\"ptr\":true", 3},
      {"\"binary_launch_path\":\"Gone.app\",\"beta\":true,\"universal_patch_id\":0", 0},
  };
  // The Gone.app cases name a program that does not exist, so the answer is the variant: 1 with no
  // channel, 2 with ptr, 3 with beta and ptr together. A universal_patch_id of 0 gives 0 even with
  // beta set.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.extra);
    Scoped<Product> product = Made("abc", Record(folder, c.extra));
    EXPECT_EQ(product->GetCurrentVersion(false), c.build);
  }
  // The program removed: read anew, the variant.
  Scoped<Product> product = Made("abc", Record(folder));
  // The build is the last of the four version parts, the same part that GetCurrentVersion answers
  // with.
  EXPECT_EQ(product->GetVersionString(false), "1.2.3.100");
  std::filesystem::remove_all(folder + "/Game.app");
  EXPECT_EQ(product->GetCurrentVersion(false), 1);
  EXPECT_EQ(product->GetCurrentVersion(true), 1);
  EXPECT_EQ(product->GetVersionString(true), "<invalid>");
  // The variant at the end of the key is the same 1 that now stands in for the build.
  EXPECT_EQ(product->GetVariantKey(), "product=qor;region=;productvariant=1");
}

TEST_F(VersionsTest, NeedsRebaseComparesTheBaselineWithTheConfiguration) {
  auto product = MakeScoped<Product>("abc", false);
  EXPECT_FALSE(product->NeedsRebase());  // both empty
  // The scripted fetch finds its text by the exact URL, so the URL here and the one in the answer
  // must be built alike. The text is a single configuration line that names "b2" as the OSX
  // baseline.
  m_script
      .texts["http://c/cfg-" + Quillmar::Util::DigestToHex(Digest("baseline-OSX=b2")) + ".xml"] =
      "baseline-OSX=b2";
  OnDemandVersionAnswer answer;
  answer.config.configUrl =
      "http://c/cfg-" + Quillmar::Util::DigestToHex(Digest("baseline-OSX=b2")) + ".xml";
  answer.config.configXmlHash = Digest("baseline-OSX=b2");
  product->ReadJson(Object("{\"update_method\":\"patch on demand\"}"), false);
  ASSERT_TRUE(product->ApplyOnDemandVersion(answer));
  EXPECT_TRUE(product->NeedsRebase());  // an empty baseline against "b2"
  // Only the product's own baseline changes here. The configuration applied above still says "b2",
  // so the two now agree and no rebase is due.
  product->ReadJson(Object("{\"baseline\":\"b2\"}"), true);
  EXPECT_FALSE(product->NeedsRebase());
}

// Compares the build in the answer with build 100 on disk. Equality decides, not order: 90 makes
// the product as unplayable as 150 does, and both become the current version. An answer of 0 names
// no build, so the program's own 100 counts and the product is playable.
TEST_F(VersionsTest, TheServicesAnswerSetsTheFlagsAndTheBuild) {
  const std::string folder = GameFolder("One", 100);
  struct Case {
    int32_t remote;
    bool playable;  // after the answer, starting from a product that was not playable
    int32_t current;
  } cases[] = {{0, true, 100}, {100, true, 100}, {90, false, 90}, {150, false, 150}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.remote);
    Scoped<Product> product = Made("abc", Record(folder));
    SimpleVersionAnswer answer;
    answer.build = c.remote;
    ASSERT_TRUE(product->ApplySimpleVersion(answer));
    EXPECT_EQ(product->Snapshot().playable, c.playable);
    EXPECT_EQ(product->Snapshot().currentVersion, c.current);
  }
  // A playable product and a newer build: the flags fall.
  Scoped<Product> product = Made("abc", Record(folder, "\"playable\":true,\"download_complete\":true"));
  SimpleVersionAnswer newer;
  newer.build = 150;
  ASSERT_TRUE(product->ApplySimpleVersion(newer));
  // One check for two flags: the expression is false only when both have fallen.
  EXPECT_FALSE(product->Snapshot().playable || product->Snapshot().downloadComplete);
  // This flag records that the product could be played once, so it must survive the fall of the
  // other two.
  EXPECT_TRUE(product->Snapshot().everPlayable);
}

// Applies one and the same answer three times. The first download fails, the second succeeds, and
// the third needs none because the stored MD5 already matches.
TEST_F(VersionsTest, NewGameDataIsFetchedAndApplied) {
  const std::string folder = GameFolder("One", 100);
  Scoped<Product> product = Made("abc", Record(folder, "\"playable\":true"));
  const std::string data = "{\"Mac\":{\"launch_arguments\":[\"-gd\"]}}";
  SimpleVersionAnswer answer;
  // The same build as the program on disk, so a fall of the playable flag below can only come from
  // the game data.
  answer.build = 100;
  answer.gameMd5 = Digest(data);
  answer.gameBlob = "100/qor_game_x.blob";
  answer.cdnHosts = "cdn1|cdn2";
  // The download fails: the flags fall, the MD5 stays, and the answer still counts.
  ASSERT_TRUE(product->ApplySimpleVersion(answer));
  EXPECT_FALSE(product->Snapshot().playable);
  // The stored hash must stay zero after a failed download. If the new MD5 were kept without its
  // data, the next answer would look already applied and the data would never be fetched.
  EXPECT_TRUE(Quillmar::Util::IsZeroDigest(product->ConfigSnapshot().gameDataHash));
  // The recorded fetch shows what is handed over: the blob's path, both hosts in their order, and
  // the MD5 that the text is expected to have.
  EXPECT_EQ(m_script.textFetches,
            (std::vector<std::string>{"100/qor_game_x.blob|cdn1|cdn2|" +
                                      Quillmar::Util::DigestToHex(Digest(data))}));
  // It works: the data are applied and kept with their MD5.
  m_script.texts["100/qor_game_x.blob"] = data;
  // Nothing in the answer has changed. It is fetched again because the hash kept by the product is
  // still zero.
  ASSERT_TRUE(product->ApplySimpleVersion(answer));
  EXPECT_EQ(product->Snapshot().launchArguments, (std::vector<std::string>{"-gd"}));
  EXPECT_EQ(product->ConfigSnapshot().gameDataHash, Digest(data));
  EXPECT_EQ(product->ConfigSnapshot().gameData, data);
  EXPECT_FALSE(product->Snapshot().playable);  // new data: the flags stay down for now
  // The same MD5 again is not fetched, and the program's build makes it playable.
  m_script.textFetches.clear();
  ASSERT_TRUE(product->ApplySimpleVersion(answer));
  EXPECT_TRUE(m_script.textFetches.empty());
  EXPECT_TRUE(product->Snapshot().playable);
}

TEST_F(VersionsTest, AnOnDemandAnswerTakesTheNewConfiguration) {
  // Two configuration lines, one giving a server and one a baseline, so the test can see that both
  // kinds are read from the fetched text.
  const std::string xml = "server=eu http://eu/\nbaseline-OSX=b1";
  const std::string url = "http://c/cfg-" + Quillmar::Util::DigestToHex(Digest(xml)) + ".xml";
  m_script.texts[url] = xml;
  auto product = MakeScoped<Product>("abc", false);
  // The product starts playable, so that the flag found down further on was lowered by the answer.
  product->ReadJson(Object("{\"update_method\":\"patch on demand\",\"product\":\"qor\","
                           "\"playable\":true}"),
                    true);
  OnDemandVersionAnswer answer;
  answer.config.build = 7;
  answer.config.configUrl = url;
  answer.config.configXmlHash = Digest(xml);
  answer.config.torrentHash = Digest("torrent");
  ASSERT_TRUE(product->ApplyOnDemandVersion(answer));
  ProductConfig config = product->ConfigSnapshot();
  EXPECT_EQ(config.build, 7);
  EXPECT_EQ(config.configXml, xml);
  ASSERT_EQ(config.servers.size(), 1u);
  EXPECT_EQ(config.servers[0].url, "http://eu/");
  EXPECT_EQ(config.GetBaseline("OSX"), "b1");
  ProductFields f = product->Snapshot();
  // No program is installed for this product, so the 7 comes from the answer and not from a bundle
  // on disk.
  EXPECT_EQ(f.currentVersion, 7);
  EXPECT_FALSE(f.playable);
  EXPECT_TRUE(f.backgroundDownloadAvailable);
  EXPECT_EQ(m_script.parses, 1);

  // The same XML in a later answer is neither fetched nor read again, and what was read from
  // it stays (the answer itself carries no servers).
  m_script.textFetches.clear();
  // Only the build differs from the first answer. The configuration's MD5 is the same, which is
  // what lets the product keep the servers and the baseline it has already read.
  answer.config.build = 8;
  ASSERT_TRUE(product->ApplyOnDemandVersion(answer));
  config = product->ConfigSnapshot();
  EXPECT_TRUE(m_script.textFetches.empty());
  EXPECT_EQ(config.build, 8);
  ASSERT_EQ(config.servers.size(), 1u);
  EXPECT_EQ(config.GetBaseline("OSX"), "b1");
  EXPECT_EQ(config.configXml, xml);
}

// Runs each bad answer against a new product. The first two lack an MD5 and must be refused with
// an exact line. The other two carry one, but the script holds no text for their URLs, so the
// fetch itself fails.
TEST_F(VersionsTest, AnOnDemandAnswerThatCannotBeTakenIsRefused) {
  struct Case {
    const char* name;
    std::function<void(OnDemandVersionAnswer&)> answer;
    const char* line;
  } cases[] = {
      {"a configuration URL without MD5",
       [](OnDemandVersionAnswer& a) { a.config.configUrl = "http://c/cfg.xml"; },
       "Config xml file is missing MD5 in filename (http://c/cfg.xml).\n"},
      {"a game blob without MD5",
       [](OnDemandVersionAnswer& a) { a.gameDataLocation = "http://c/game.blob"; },
       "Game Blob is missing MD5 in filename (http://c/game.blob).\n"},
      {"a configuration that cannot be fetched",
       [](OnDemandVersionAnswer& a) {
         a.config.configUrl = "http://c/other.xml";
         // With the MD5 present this case gets past the check that stops the first one and reaches
         // the fetch.
         a.config.configXmlHash = Digest("other");
       },
       ""},
      {"game data that cannot be fetched",
       [](OnDemandVersionAnswer& a) {
         a.gameDataLocation = "http://c/game.blob";
         a.config.gameDataHash = Digest("game");
       },
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto product = MakeScoped<Product>("abc", false);
    product->ReadJson(Object("{\"update_method\":\"patch on demand\"}"), false);
    OnDemandVersionAnswer answer;
    c.answer(answer);
    // The line goes both to standard output and to the error log, so the output is captured here
    // and the log is asked separately below.
    testing::internal::CaptureStdout();
    EXPECT_FALSE(product->ApplyOnDemandVersion(answer));
    const std::string printed = testing::internal::GetCapturedStdout();
    // An empty line means that the case makes no claim about what is printed; the refusal and the
    // untouched build are still checked.
    if (c.line[0] != '\0') {
      EXPECT_EQ(printed, c.line);
      EXPECT_TRUE(Logged(c.line, kLogErrors));
    }
    EXPECT_EQ(product->ConfigSnapshot().build, 0);  // nothing was taken
  }
}

// Runs Refresh against a scripted versioner and checks the result, the number of fetches and the
// reported stage. A failed fetch ends the refresh at once, while a successful one whose answer is
// not fresh is repeated, five fetches in all, before it gives up.
TEST_F(VersionsTest, RefreshFetchesUntilTheAnswerIsFresh) {
  const std::string folder = GameFolder("One", 100);
  struct Case {
    const char* name;
    // Outcomes for the fetches in order. An empty list lets them succeed, as the first case shows
    // with one fetch and kRefreshDone.
    std::deque<bool> results;
    // Whether a fetch marks its answer as fresh. With false each fetch succeeds and the answer
    // still does not count.
    bool stamps;
    bool answers;
    int32_t flags;
    int32_t result;
    int fetches;
    const char* stage;
  } cases[] = {
      {"one fetch", {}, true, true, kRefreshRemoteVersion, kRefreshDone, 1, ""},
      {"a failed fetch", {false}, true, true, kRefreshRemoteVersion, kRefreshFetchFailed, 1,
       "1/2220"},
      {"never fresh", {}, false, true, kRefreshRemoteVersion, kRefreshNoFreshAnswer, 5, "1/2222"},
      {"no answer to apply", {}, true, false, kRefreshRemoteVersion, kRefreshApplyFailed, 1,
       "1/2211"},
      {"not asked", {}, true, true, kRefreshLocalConfig, kRefreshDone, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m_script.stages.clear();
    // The hook must be in place before the product makes its versioner. It holds the case by
    // reference, so it must not outlive the loop step; each step, and the code after the loop,
    // replaces it before making another product.
    m_script.prepareVersioner = [&c](ScriptedVersioner& versioner) {
      versioner.results = c.results;
      versioner.stamps = c.stamps;
      // Build 100 matches the program on disk, so applying the answer is not what decides a case.
      // Left unset, the fetch succeeds but leaves nothing to apply.
      if (c.answers) versioner.simple = SimpleVersionAnswer{100, {}, "", ""};
    };
    Scoped<Product> product = Made("abc", Record(folder));
    testing::internal::CaptureStdout();
    EXPECT_EQ(product->Refresh(c.flags), c.result);
    // The captured text is dropped, since the capture only keeps the failure lines out of the
    // test's own output.
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(Versioner(*product).fetches, c.fetches);
    EXPECT_EQ(m_script.stages,
              c.stage[0] == '\0' ? std::vector<std::string>{} : std::vector<std::string>{c.stage});
  }
  EXPECT_TRUE(Logged("LDAP communication - Failed to get remote version info for 'abc'.\n",
                     kLogErrors));
  // A fresh answer is kept, unless the refresh is asked to forget it.
  m_script.prepareVersioner = [](ScriptedVersioner& versioner) {
    versioner.simple = SimpleVersionAnswer{100, {}, "", ""};
  };
  Scoped<Product> product = Made("abc", Record(folder));
  EXPECT_EQ(product->Refresh(kRefreshRemoteVersion), kRefreshDone);
  EXPECT_EQ(product->Refresh(kRefreshRemoteVersion), kRefreshDone);
  // Two refreshes and one fetch: the second was served by the answer kept from the first.
  EXPECT_EQ(Versioner(*product).fetches, 1);
  EXPECT_EQ(product->Refresh(kRefreshRemoteVersion | kRefreshForgetAnswer), kRefreshDone);
  EXPECT_EQ(Versioner(*product).fetches, 2);
  EXPECT_TRUE(product->Snapshot().playable);  // the answer named the program's build
}

// Covers refreshes that do not ask for the remote version, so the flags can fall only through what
// is found on disk.
TEST_F(VersionsTest, RefreshWithdrawsWhatTheDiskContradicts) {
  const std::string folder = GameFolder("One", 100);
  const std::string playable = "\"playable\":true,\"download_complete\":true,\"current_version\":100";
  // Another build than the one to reach.
  Scoped<Product> product = Made("abc", Record(folder, playable));
  // The program still has build 100 while the product now aims at 90, and that difference alone
  // takes the playable flag away.
  product->SetProgressKey("current_version", 90);
  EXPECT_EQ(product->Refresh(0), kRefreshDone);
  EXPECT_FALSE(product->Snapshot().playable);
  // The folder is gone.
  product = Made("abc", Record(folder, playable));
  EXPECT_EQ(product->Refresh(0), kRefreshDone);
  // The control for the next step: with the folder in place and the builds equal, a refresh leaves
  // the flag alone.
  EXPECT_TRUE(product->Snapshot().playable);
  std::filesystem::remove_all(folder);
  EXPECT_EQ(product->Refresh(kRefreshLocalConfig), kRefreshDone);
  EXPECT_FALSE(product->Snapshot().playable || product->Snapshot().downloadComplete);
  // Without a manifest path nothing is written.
  EXPECT_FALSE(std::filesystem::exists(folder));
}

TEST_F(VersionsTest, TheVersionerFollowsTheUpdateMethodAndTheRegion) {
  const std::string folder = GameFolder("One", 100);
  Scoped<Product> simple = Made("abc", Record(folder, "\"patch_url\":\"http://p/patch\""));
  ScriptedVersioner& versioner = Versioner(*simple);
  EXPECT_EQ(versioner.GetUrl(), "http://p/patch");
  EXPECT_EQ(versioner.GetQueryArgument(), "simple:qor");
  EXPECT_EQ(versioner.Build(false), 100);  // the build the versioner reports
  EXPECT_EQ(versioner.Build(true), 1);     // its retry reports the variant

  Scoped<Product> manual = Made("abc", Record(folder, "\"update_method\":\"manual update\""));
  // This update method has no versioner at all, so code that calls GetVersioner must be ready for
  // an empty result.
  EXPECT_FALSE(manual->GetVersioner());

  Scoped<Product> onDemand = Made(
      "abc", "{\"update_method\":\"patch on demand\",\"product\":\"qor\",\"selected_locale\":\"enUS\"}");
  // The on-demand question carries the whole variant key, with the selected locale as its region.
  // The simple one above carries the product code alone.
  EXPECT_EQ(Versioner(*onDemand).GetQueryArgument(),
            "ondemand:qor:product=qor;region=enUS;productvariant=1");

  // The region becomes part of the patch host's name, so an empty text, or one with characters
  // such as a slash or a space, is refused. The patch URL must then be the one from before.
  for (const char* bad : {"", "evil.example/x?", "eu EU"}) {
    EXPECT_FALSE(simple->SetRegion(bad)) << bad;
  }
  EXPECT_EQ(simple->Snapshot().patchUrl, "http://p/patch");
  ASSERT_TRUE(simple->SetRegion("kr-2"));
  EXPECT_EQ(simple->Snapshot().patchUrl, "http://kr-2.patch.quillmar.example:1119/patch");
  // The versioner is asked for anew, because the one behind the earlier reference may no longer be
  // the product's.
  EXPECT_EQ(Versioner(*simple).GetUrl(), "http://kr-2.patch.quillmar.example:1119/patch");
}

TEST_F(VersionsTest, GameDataThatAsksTheSameQuestionKeepsTheCachedAnswer) {
  Scoped<Product> product = Made("abc", "{\"update_method\":\"patch on demand\",\"product\":\"qor\"}");
  // Holding a Scoped keeps the first versioner alive. Its address cannot be given to a later
  // object, so comparing pointers below tells reliably whether it was replaced.
  Scoped<RemoteVersioner> kept = product->GetVersioner();
  // Offline support is no part of the question put to the version service, so the versioner and
  // its cached answer can stay.
  product->LoadGameData("{\"Mac\":{\"supports_offline\":true}}");
  EXPECT_TRUE(product->Snapshot().supportsOffline);
  EXPECT_EQ(product->GetVersioner().Get(), kept.Get());
  // Game data that change the question make a new versioner.
  product->LoadGameData("{\"Mac\":{\"product\":\"qorb\"}}");
  EXPECT_NE(product->GetVersioner().Get(), kept.Get());
  // A text that is not JSON changes nothing, nor do parts the reader does not take.
  product->LoadGameData("{\"Mac\":");
  EXPECT_EQ(product->Snapshot().productCode, "qorb");
  // The product code "x" is well formed, but the number in launch_arguments is not a string. The
  // part is dropped as a whole, so "qorb" stays.
  product->LoadGameData("{\"Mac\":{\"product\":\"x\",\"launch_arguments\":[1]}}");
  EXPECT_EQ(product->Snapshot().productCode, "qorb");
  EXPECT_TRUE(Logged("Product abc: the game data cannot be read (Bad cast).\n", kLogErrors));
}

}  // namespace
}  // namespace Vedev::Testing
