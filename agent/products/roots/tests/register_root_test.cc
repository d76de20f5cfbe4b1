// /register through the router: the search for an installed game's folder (by its .agent.db,
// by its programs, next to the known games, through a preferences value), the answers of a
// search that finds nothing usable, uids made from a name, registrations by URL as tasks, and a
// known product moved to another folder.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "agent/products/Product.h"
#include "agent/products/roots/ProductRoots.h"
#include "agent/products/roots/RegisterRootResource.h"
#include "agent/products/testing/ProductTestSupport.h"

namespace Vedev::Testing {
namespace {

namespace fs = std::filesystem;

class RegisterRootTest : public ProductTest {
 protected:
  void SetUp() override {
    ProductTest::SetUp();
    OpenTree();
  }
  // Sends the token with each request; in tests that add no client it is a default one.
  Answer Post(const std::string& body) {
    return Call(kMethodPost, "/register", body.c_str(), "mimetype: JSON", &m_token);
  }
  // The product made here is only a means to write the file and is dropped at once; the file stays
  // in the folder.
  void WriteAgentDb(const std::string& folder, const std::string& uid) {
    ASSERT_TRUE(Made(uid, Record(folder))->WriteAgentDbFile(uid));
  }
  ClientToken m_token;
};

TEST_F(RegisterRootTest, TheSearchFindsTheFolderThatHoldsTheProduct) {
  // The missing and the empty folder stand before the good one in the list, so the search has to
  // pass over both instead of stopping there.
  const std::string empty = Path("Games/Empty");
  fs::create_directories(empty);
  const std::string own = GameFolder("Own");
  WriteAgentDb(own, "abc");
  const std::string later = GameFolder("Later");
  WriteAgentDb(later, "abc");
  // By its .agent.db: the first folder that names the uid wins.
  Answer answer = Post("{\"uid\":\"abc\",\"search_dirs\":[\"" + Path("Games/Missing") + "\",\"" +
                       empty + "\",\"" + own + "\",\"" + later + "\"]}");
  EXPECT_EQ(answer.body, "{\n\t\"result_uri\" : \"/game/abc\"\n}");
  Scoped<Product> product = FindProductByUid("abc");
  ASSERT_TRUE(product);
  EXPECT_EQ(product->GetInstallDir(), own);
  // Registered again with its own folder: nothing changes.
  EXPECT_EQ(Post("{\"uid\":\"abc\",\"install_dir\":\"" + own + "\"}").body,
            "{\n\t\"result_uri\" : \"/game/abc\"\n}");
  // Compares the pointers: the same object must still be registered, not an equal new one.
  EXPECT_EQ(FindProductByUid("abc").Get(), product.Get());

  // By its programs, found next to a known game; the uid made from the name.
  const std::string sibling = GameFolder("Sibling");
  // No folder is given in full. "Sibling" is looked for beside the folder of a known game, here
  // "Own" of "abc", so this step depends on the registration above.
  answer = Post("{\"name\":\"My Game\",\"config\":{\"binary_launch_path\":\"Game.app\"},"
                "\"folder_name\":\"Sibling\"}");
  EXPECT_EQ(answer.body, "{\n\t\"result_uri\" : \"/game/registered_user_game_my_game\"\n}");
  ASSERT_TRUE(FindProductByUid("registered_user_game_my_game"));
  EXPECT_EQ(FindProductByUid("registered_user_game_my_game")->GetInstallDir(), sibling);
  // "MY game" gives the same uid as "My Game", in lower case with the space as an underscore. That
  // uid is taken by now, so "_1" is added.
  EXPECT_EQ(RegisterRootResource::MakeUserGameUid("MY game"),
            "registered_user_game_my_game_1");
}

TEST_F(RegisterRootTest, ASearchThatFindsNothingUsableSaysWhy) {
  const std::string empty = Path("Games/Empty");
  fs::create_directories(empty);
  Published("taken", Record(GameFolder("Taken")));
  const std::string foreign = GameFolder("Foreign");
  WriteAgentDb(foreign, "zzz");
  const std::string locked = Path("Games/Locked");
  fs::create_directories(locked);
  std::ofstream(locked + "/game.bin") << "x";
  chmod((locked + "/game.bin").c_str(), 0644);  // not a program anyone may run
  // Only the rows that append this name a program to look for; the others rely on the folder's
  // .agent.db or on another hint.
  const std::string binaries = "\"config\":{\"binary_launch_path\":\"game.bin\"}";
  // In row one, one folder belongs to the known product "taken" and the other names "zzz", so
  // neither can serve "abc". A program that is there but not executable gives 806, a folder
  // without it 807. An empty folder gives 807 even when no program is named. A body without any
  // hint is answered with status 200, while a name of the wrong kind gets 400, both with error
  // 2311.
  struct Case {
    std::string body;
    int32_t status;
    std::string answer;
  } cases[] = {
      {"{\"uid\":\"abc\",\"search_dirs\":[\"" + Path("Games/Taken") + "\",\"" + foreign +
           "\"]}",
       200, "{\n\t\"error\" : 800.000000\n}"},
      {"{\"uid\":\"abc\",\"install_dir\":\"" + locked + "\"," + binaries + "}", 200,
       "{\n\t\"error\" : 806.000000\n}"},
      {"{\"uid\":\"abc\",\"install_dir\":\"" + empty + "\"," + binaries + "}", 200,
       "{\n\t\"error\" : 807.000000\n}"},
      {"{\"uid\":\"abc\",\"search_dirs\":[\"" + empty + "\"]}", 200,
       "{\n\t\"error\" : 807.000000\n}"},
      {"{\"uid\":\"abc\",\"registry_info\":{\"key\":\"Software\\\\Nobody\",\"value\":\"Path\","
       "\"flags\":4}}",
       200, "{\n\t\"error\" : 2131.000000\n}"},
      {"{\"uid\":\"abc\"}", 200, "{\n\t\"error\" : 2311.000000\n}"},
      {"{\"name\":7}", 400, "{\n\t\"error\" : 2311.000000\n}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    const Answer answer = Post(c.body);
    EXPECT_EQ(answer.status, c.status);
    EXPECT_EQ(answer.body, c.answer);
    // A failed search leaves no product behind, which is also why the rows can share one uid.
    EXPECT_EQ(Call(kMethodGet, "/game/abc").result, -1);
  }
}

TEST_F(RegisterRootTest, ARegistrationByUrlRunsAsATask) {
  const std::string own = GameFolder("Own");
  WriteAgentDb(own, "abc");
  m_script.texts["http://cdn/register"] = "{\"install_dir\":\"" + own + "\"}";
  m_token = Registry().AddClient(42, "Launcher");
  // The answer comes before the document is handled, so result_uri names a product that need not
  // exist yet.
  EXPECT_EQ(Post("{\"uid\":\"abc\",\"instructions_url\":\"http://cdn/register\"}").body,
            "{\n\t\"response_uri\" : \"/register/abc\",\n\t\"result_uri\" : \"/game/abc\"\n}");
  // Only the task's URI is recorded for the client, not the result's. This needs the token from
  // AddClient above.
  EXPECT_EQ(Registry().Clients()[0].uris, (std::vector<std::string>{"/register/abc"}));
  // The task runs beside the test, so its status is polled. 1009 appears after success and after
  // failure alike; the members next to it tell which it was.
  ASSERT_TRUE(WaitUntil([&] {
    return Call(kMethodGet, "/register/abc").body.find("1009") != std::string::npos;
  }));
  EXPECT_EQ(Call(kMethodGet, "/register/abc").body,
            "{\n\t\"result_uri\" : \"/game/abc\",\n\t\"status\" : 1009.000000\n}");
  EXPECT_TRUE(FindProductByUid("abc"));

  // Nothing is scripted for this URL. The POST still gets 200, because the fetch fails later,
  // inside the task.
  EXPECT_EQ(Post("{\"uid\":\"other\",\"instructions_url\":\"http://cdn/missing\"}").status, 200);
  ASSERT_TRUE(WaitUntil([&] {
    return Call(kMethodGet, "/register/other").body.find("1009") != std::string::npos;
  }));
  // A failed fetch says what failed.
  EXPECT_EQ(Call(kMethodGet, "/register/other").body,
            "{\n\t\"error\" : 2212.000000,\n\t\"error_message\" : \"The registration document at "
            "http://cdn/missing could not be fetched\",\n\t\"status\" : 1009.000000\n}");
}

TEST_F(RegisterRootTest, AKnownProductMovesToTheFolderOfItsAgentDb) {
  const std::string first = GameFolder("First");
  Scoped<Product> product = Published("abc", Record(first));
  const std::string second = GameFolder("Second");
  WriteAgentDb(second, "abc");
  // A move is answered with an empty object, unlike a registration, which names its result_uri.
  EXPECT_EQ(Post("{\"uid\":\"abc\",\"install_dir\":\"" + second + "\"}").body, "{}");
  // The pointer was taken before the move, so the known product itself was changed and not
  // replaced.
  EXPECT_EQ(product->GetInstallDir(), second);
  // No .agent.db is written here, so the move has nothing to read.
  const std::string foreign = GameFolder("Foreign");
  testing::internal::CaptureStdout();
  const Answer answer = Post("{\"uid\":\"abc\",\"install_dir\":\"" + foreign + "\"}");
  testing::internal::GetCapturedStdout();
  // The file is nested under error_details here, whereas /install puts it at the top level.
  EXPECT_EQ(answer.body, "{\n\t\"error_details\" : {\n\t\t\"file\" : \"" + foreign +
                             "/.agent.db\"\n\t},\n\t\"error\" : 2424.000000\n}");
  // The failed move costs the product its registration, although its folder "Second" was good.
  EXPECT_EQ(Call(kMethodGet, "/game/abc").result, -1);
  // The list ends with the code that was answered, 2424.
  EXPECT_EQ(m_script.stages, (std::vector<std::string>{"6/1", "6/1", "6/2424"}));
}

}  // namespace
}  // namespace Vedev::Testing
