// /game and /game/<uid> through the router, with bodies as a client sends them: the product's
// GET body, products whose folder or program is gone, the changes a client may make and those
// it may not, the modify refused by a running game, --allowgamepost, the uninstall at once or
// as a task, and the folder claims of "migrate update" products.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "agent/products/Operation.h"
#include "agent/products/Product.h"
#include "agent/products/roots/GameResource.h"
#include "agent/products/testing/ProductTestSupport.h"
#include "agent/service/core/Options.h"

namespace Vedev::Testing {
namespace {

using Strings = std::vector<std::string>;

// Each test starts with one published product, "abc", in a real folder. Its locale list decides
// which locales a client may choose in the tests below.
class GameResourceTest : public ProductTest {
 protected:
  void SetUp() override {
    ProductTest::SetUp();
    OpenTree();
    m_folder = GameFolder("One");
    m_product = Published("abc", Record(m_folder, "\"supported_locales\":[\"enUS\",\"deDE\"],"
                                                  "\"selected_locale\":\"enUS\""));
  }
  void TearDown() override {
    m_product.Reset();
    ProductTest::TearDown();
  }
  std::string m_folder;
  Scoped<Product> m_product;
};

TEST_F(GameResourceTest, GetAnswersTheProductAndForgetsOneWhoseFolderIsGone) {
  // The upper-case uid finds "abc": the lookup does not depend on case.
  const Answer answer = Call(kMethodGet, "/game/ABC");
  ASSERT_EQ(answer.status, 200);
  json::Object body = Body(answer);
  EXPECT_EQ(body["install_dir"].ConstCast<json::String>().Value(), m_folder);
  EXPECT_EQ(body["local_version"].ConstCast<json::String>().Value(), "1.2.3.100");
  // Reading the product is no operation on it, so a GET lists none, not even its own.
  EXPECT_TRUE(body["operations"].ConstCast<json::Array>().Empty());
  json::Object listing = Body(Call(kMethodGet, "/game"));
  EXPECT_EQ(Text(listing), "{\n\t\"abc\" : {\n\t\t\"link\" : \"/game/abc\"\n\t}\n}");
  EXPECT_EQ(Call(kMethodPost, "/game", "{}").status, 405);
  EXPECT_EQ(Call(kMethodDelete, "/game").status, 405);

  // The folder goes behind the product's back; nothing tells the tree about it until the next
  // request looks.
  std::filesystem::remove_all(m_folder);
  // This GET still reaches the resource, which finds its folder gone, answers 404 and takes itself
  // out of the tree. The next one finds no resource at all, which shows as result -1.
  EXPECT_EQ(Call(kMethodGet, "/game/abc").status, 404);
  EXPECT_EQ(Call(kMethodGet, "/game/abc").result, -1);  // gone from the tree
  EXPECT_EQ(Text(Body(Call(kMethodGet, "/game"))), "{}");
}

// A program older than the build the product needs to migrate from makes it invalid, unless
// the folder holds the product's ".agent.db".
TEST_F(GameResourceTest, AProgramTooOldToMigrateFromStaysOnlyWithItsAgentDb) {
  m_product->ReadJson(Object("{\"migration_required_build\":500}"), false);
  ASSERT_TRUE(m_product->WriteAgentDbFile("abc"));
  EXPECT_EQ(Call(kMethodGet, "/game/abc").status, 200);
  std::filesystem::remove(m_folder + "/.agent.db");
  // A POST checks the product as a GET does: with the marker file gone it is answered 404 before
  // the change is looked at, and the product is forgotten.
  EXPECT_EQ(Call(kMethodPost, "/game/abc", "{\"alternate\":true}").status, 404);
  EXPECT_EQ(Call(kMethodGet, "/game/abc").result, -1);
}

TEST_F(GameResourceTest, AClientChangesTheKeysItMayChange) {
  // The rows run in order on one product, so later rows see what earlier ones changed. A refused
  // body is not undone as a whole: "region" stands before "name" and keeps its effect although the
  // answer is 400. The answer names the refused member in one of three ways: "invalid_key",
  // "invalid_type", or the member itself with the value sent.
  struct Case {
    const char* body;
    int32_t status;
    const char* answer;
  } cases[] = {
      {"{\"selected_locale\":\"deDE\"}", 200, "{}"},
      {"{\"selected_locale\":\"frFR\"}", 400,
       "{\n\t\"selected_locale\" : \"frFR\",\n\t\"error\" : 2311.000000\n}"},
      {"{\"selected_asset_locale\":\"frFR\"}", 400,
       "{\n\t\"selected_asset_locale\" : \"frFR\",\n\t\"error\" : 2311.000000\n}"},
      {"{\"region\":\"euEU\",\"name\":\"x\"}", 400,
       "{\n\t\"invalid_key\" : \"name\",\n\t\"error\" : 2311.000000\n}"},
      {"{\"region\":\"evil.example/x\"}", 400,
       "{\n\t\"region\" : \"evil.example/x\",\n\t\"error\" : 2311.000000\n}"},
      {"{\"UID_OVERRIDE\":\"other\",\"Alternate\":true}", 200, "{}"},
      {"{\"alternate\":\"yes\"}", 400, "{\n\t\"invalid_key\" : \"alternate\",\n\t\"error\" : 2311.000000\n}"},
      {"{\"expansion_level\":3}", 400,
       "{\n\t\"invalid_type\" : \"expansion_level\",\n\t\"error\" : 2311.000000\n}"},
      {"{\"launch_arguments\":[\"-x\"]}", 400,
       "{\n\t\"invalid_key\" : \"launch_arguments\",\n\t\"error\" : 2311.000000\n}"},
      {"{\"active_data_sets\":[\"base\"]}", 400,
       "{\n\t\"active_data_sets\" : [\n\t\t\"base\"\n\t],\n\t\"error\" : 2311.000000\n}"},
      {"{\"active_data_sets\":[\"base\",\"enUS\",\"OSX\",7]}", 400,
       "{\n\t\"active_data_sets\" : [\n\t\t\"base\",\n\t\t\"enUS\",\n\t\t\"OSX\",\n\t\t7.000000\n\t],\n"
       "\t\"error\" : 2311.000000\n}"},
      {"[1]", 400, "{\n\t\"error\" : 2311.000000\n}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    const Answer answer = Call(kMethodPost, "/game/abc", c.body);
    EXPECT_EQ(answer.status, c.status);
    EXPECT_EQ(answer.body, c.answer);
  }
  // The sum of all rows: a refused value leaves the earlier one, so the locale stays "deDE" after
  // "frFR", and alternate stays true after the text "yes". The keys "UID_OVERRIDE" and "Alternate"
  // took effect in spite of their case.
  const ProductFields f = m_product->Snapshot();
  EXPECT_EQ(f.selectedLocale, "deDE");
  EXPECT_EQ(f.patchUrl, "http://euEU.patch.quillmar.example:1119/patch");  // before the refusal
  EXPECT_EQ(f.uidOverride, "other");
  EXPECT_TRUE(f.alternate);
  EXPECT_EQ(f.expansionLevel, 0);
  EXPECT_EQ(m_product->GetRunningKinds(), (std::vector<int32_t>{0}));  // each modify ended
}

TEST_F(GameResourceTest, AChangeWaitsForNothingButIsRefusedByAnUpdate) {
  // Held by the test to stand for an update in progress.
  Scoped<Operation> update = m_product->BeginOperation(kOperationUpdate);
  const Answer answer = Call(kMethodPost, "/game/abc", "{\"alternate\":true}");
  // A conflict is answered with status 200 and told by the body, unlike a refused value, which
  // gets 400.
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(answer.body,
            "{\n\t\"conflict_uri\" : \"/update/abc\",\n\t\"error\" : 2410.000000\n}");
  EXPECT_FALSE(m_product->Snapshot().alternate);
  // A game session lets a change by.
  update.Reset();
  // Kept open across the POST, so the change is made while the game counts as running.
  Scoped<Operation> session = m_product->BeginOperation(kOperationGameSession);
  EXPECT_EQ(Call(kMethodPost, "/game/abc", "{\"alternate\":true}").body, "{}");
  EXPECT_TRUE(m_product->Snapshot().alternate);
}

TEST_F(GameResourceTest, WithAllowGamePostTheBodyIsAStoredRecord) {
  // With the option on, expansion_level 3 is stored, the same member that the test of the client's
  // keys sees refused as "invalid_type".
  GetOptions()->allowGamePost = true;
  EXPECT_EQ(Call(kMethodPost, "/game/abc", "{\"expansion_level\":3,\"playable\":true}").status, 200);
  EXPECT_EQ(m_product->Snapshot().expansionLevel, 3);
  EXPECT_TRUE(m_product->Snapshot().playable);
  // Types are still checked: a locale list holding a number is refused, here without naming the
  // member.
  const Answer bad = Call(kMethodPost, "/game/abc", "{\"installed_locales\":[1]}");
  EXPECT_EQ(bad.status, 400);
  EXPECT_EQ(bad.body, "{\n\t\"error\" : 2311.000000\n}");
}

TEST_F(GameResourceTest, DeleteUninstallsAtOnceWithoutAnUninstallVersion) {
  // A folder no install of the Vedev made keeps its files, and the answer says so.
  testing::internal::CaptureStdout();
  const Answer kept = Call(kMethodDelete, "/game/abc");
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(kept.status, 200);
  EXPECT_EQ(kept.body, "{\n\t\"message\" : \"The folder '" + m_folder +
                           "' was not installed by the Vedev: its files were left in place.\"\n}");
  EXPECT_TRUE(std::filesystem::exists(m_folder));
  // The product is forgotten even though its files stay.
  EXPECT_EQ(Call(kMethodGet, "/game/abc").result, -1);
  // One it made goes whole.
  m_product = Published("abc", Record(m_folder, "\"vedev_installed\":true"));
  testing::internal::CaptureStdout();
  const Answer answer = Call(kMethodDelete, "/game/abc");
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(answer.status, 200);
  EXPECT_FALSE(std::filesystem::exists(m_folder));
  EXPECT_EQ(Call(kMethodGet, "/game/abc").result, -1);
  // One entry per DELETE: the sessions are removed whether or not the files are.
  EXPECT_EQ(Sessions()->removed, (Strings{"abc", "abc"}));
  EXPECT_TRUE(Logged("Product: Successfully uninstalled abc.\n"));
}

// The refusal comes before anything is touched: folder and resource are both still there
// afterwards.
TEST_F(GameResourceTest, DeleteIsRefusedWhileAGameRuns) {
  Scoped<Operation> session = m_product->BeginOperation(kOperationGameSession);
  const Answer answer = Call(kMethodDelete, "/game/abc");
  EXPECT_EQ(answer.body,
            "{\n\t\"error\" : 2410.000000,\n\t\"conflict_uri\" : \"/gamesession/abc\"\n}");
  EXPECT_TRUE(std::filesystem::exists(m_folder));
  EXPECT_EQ(Call(kMethodGet, "/game/abc").status, 200);
}

TEST_F(GameResourceTest, WithAnUninstallVersionTheUninstallIsATask) {
  // Set on the agent's own resource; without it the uninstall is done within the request, as the
  // DELETE tests before this one show.
  dynamic_cast<AgentRootResource*>(Db()->Find(Uri("/agent")).Get())->SetUninstallVersion(2);
  const ClientToken token = Registry().AddClient(42, "Launcher");
  const Answer answer =
      Call(kMethodDelete, "/game/abc", "", "mimetype: JSON", &token);
  EXPECT_EQ(answer.body, "{\n\t\"response_uri\" : \"/uninstall/abc\"\n}");
  EXPECT_TRUE(std::filesystem::exists(m_folder));  // the task does the work
  EXPECT_EQ(Call(kMethodGet, "/game/abc").status, 200);
  // The script keeps the operation handed to the task, and as long as it does, kind 6 stays
  // admitted.
  ASSERT_EQ(m_script.uninstallOperations.size(), 1u);
  EXPECT_EQ(m_product->GetRunningKinds(), (std::vector<int32_t>{0, 6}));  // kept by the task
  // The client that asked is recorded with the task's URI.
  EXPECT_EQ(Registry().Clients()[0].uris, (Strings{"/uninstall/abc"}));
  // Dropping the kept operation ends the uninstall; otherwise the next DELETE would meet an
  // uninstall still admitted.
  m_script.uninstallOperations.clear();
  // A task that cannot be added answers nothing and keeps nothing admitted.
  m_script.uninstallAdded = false;
  EXPECT_EQ(Call(kMethodDelete, "/game/abc").body, "{}");
  // The operation begun for the DELETE was given back when the task could not be added, so the
  // product is free for another try.
  EXPECT_EQ(m_product->GetRunningKinds(), (std::vector<int32_t>{0}));
}

TEST_F(GameResourceTest, AMigratingProductIsInvalidWhenAnotherValidProductHasItsFolder) {
  // Shares the folder of "abc", which is valid and does not migrate.
  Scoped<Product> migrating =
      Published("old", Record(m_folder, "\"update_method\":\"migrate update\""));
  EXPECT_EQ(Call(kMethodGet, "/game/old").status, 404);  // "abc" claims the folder
  EXPECT_EQ(Call(kMethodGet, "/game/abc").status, 200);
  // Two migrating products in one folder do not ask each other without end.
  Scoped<Product> first = Published("m1", Record(GameFolder("Two"), "\"update_method\":\"migrate update\""));
  Scoped<Product> second = Published("m2", Record(GameFolder("Two"), "\"update_method\":\"migrate update\""));
  // Asking for m1 looks for another product in the folder and finds m2. Whether m2 in turn loses
  // the folder to m1 is not asked, or the two checks would call each other forever. So m2 counts,
  // and m1 goes.
  EXPECT_EQ(Call(kMethodGet, "/game/m1").status, 404);
  // The order of the requests decides which of the two survives: the one asked first is dropped,
  // and the other then has the folder to itself.
  EXPECT_EQ(Call(kMethodGet, "/game/m2").status, 200);  // m1 is gone now
  Scoped<GameRootResource> games = FindGameRoot();
  // "old" and "m1" were dropped by the GETs above, so just the folders of "abc" and "m2" are left.
  // They are sorted because the order they are collected in is not what is tested.
  std::vector<std::string> folders;
  games->CollectInstallDirs(folders);
  std::sort(folders.begin(), folders.end());
  EXPECT_EQ(folders, (Strings{m_folder, Path("Games/Two")}));
  EXPECT_FALSE(games->IsFolderClaimed(Path("Games/Three"), ""));
  // The folder is found although the case differs from the "Games/Two" it was published with.
  EXPECT_TRUE(games->IsFolderClaimed(Path("GAMES/TWO"), "abc"));
}

}  // namespace
}  // namespace Vedev::Testing
