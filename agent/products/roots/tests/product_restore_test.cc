// Products after a restart of the Vedev: agent.db written by one database and read by the next
// gives back each product with its record, its running games (published again under the session
// root) and its stored tasks (admitted again and started); a game record that cannot be read is
// skipped with a clear line while the rest of the tree comes back.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "agent/products/Operation.h"
#include "agent/products/Product.h"
#include "agent/products/roots/GameResource.h"
#include "agent/products/testing/ProductTestSupport.h"
#include "agent/service/tasks/AsyncTaskResource.h"

namespace Vedev::Testing {
namespace {

using Kinds = std::vector<int32_t>;
using Strings = std::vector<std::string>;

class ProductRestoreTest : public ProductTest {
 protected:
  // The Vedev ends without a last save of its own (the test saved), and starts again.
  void Restart() {
    for (const Scoped<ScriptedHandler>& handler : m_script.handlers) handler->Finish();
    m_script.handlers.clear();
    Database::ResetForTesting();
    OpenTree(true);
    Db()->DropStaleResources();
  }
  static std::string Stored(Product& product) {
    json::Object stored;
    product.WriteStoredJson(stored);
    return Text(stored);
  }
  Scoped<Product> Restored(const std::string& uid) {
    Scoped<UriNode> node = Db()->Find(Uri("/game/" + uid));
    auto* game = dynamic_cast<GameResource*>(node.Get());
    return game != nullptr ? game->GetProduct() : nullptr;
  }
};

TEST_F(ProductRestoreTest, ProductsTheirGamesAndTheirTasksComeBack) {
  OpenTree();
  const std::string folder = GameFolder("One");
  Scoped<Product> product = Published(
      "abc", Record(folder, "\"side_by_side_patching\":true,\"installed_locales\":[\"enUS\"],"
                            "\"launch_arguments\":[\"-w\"],\"playable\":true"));
  Published("def", Record(GameFolder("Two")));
  // A game runs, and this process follows an update of it.
  {
    Scoped<Operation> operation = product->BeginOperation(kOperationGameSession);
    int32_t number = -1;
    ASSERT_TRUE(product->StartSession(operation, false, {"-x"}, number));
  }
  const ClientToken token = Registry().AddClient(getpid(), OwnName());
  ASSERT_EQ(Call(kMethodPost, "/update", "{\"uid\":\"abc\"}", "mimetype: JSON", &token).status, 200);
  ASSERT_TRUE(WaitUntil([&] { return m_script.probe->works == 1; }));
  const std::string before = Stored(*product);
  ASSERT_TRUE(Db()->Save());
  product.Reset();

  Restart();
  Scoped<Product> restored = Restored("abc");
  ASSERT_TRUE(restored);
  EXPECT_EQ(Stored(*restored), before);
  EXPECT_TRUE(Restored("def"));
  EXPECT_EQ(Call(kMethodGet, "/game/abc").status, 200);
  // The running game: its session is back under its number, published again, and admitted.
  EXPECT_EQ(restored->GetSessionNumbers(), (Kinds{1}));
  EXPECT_EQ(Sessions()->added, (Strings{"abc/1"}));
  // The update task: rebuilt for the client that still runs, admitted and started.
  EXPECT_EQ(restored->GetRunningKinds(), (Kinds{0, 4, 2}));
  EXPECT_EQ(m_script.handlersMade, (Strings{"simple", "simple"}));
  ASSERT_TRUE(WaitUntil([&] { return m_script.probe->works == 2; }));
  auto* task = dynamic_cast<AsyncTaskResource*>(Db()->Find(Uri("/update/abc")).Get());
  ASSERT_NE(task, nullptr);
  EXPECT_EQ(task->GetHandler().Get(), m_script.handlers[0].Get());
  // The game ends: its place is free.
  for (ScriptedSession* session : m_script.sessions) session->running = false;
  EXPECT_EQ(restored->GetRunningKinds(), (Kinds{0, 2}));
}

TEST_F(ProductRestoreTest, ATaskWhoseProductIsBusyOrGoneIsNotRebuilt) {
  OpenTree();
  Scoped<Product> product = Published("abc", Record(GameFolder("One")));
  const ClientToken token = Registry().AddClient(getpid(), OwnName());
  ASSERT_EQ(Call(kMethodPost, "/update", "{\"uid\":\"abc\"}", "mimetype: JSON", &token).status, 200);
  ASSERT_TRUE(WaitUntil([&] { return m_script.probe->works == 1; }));
  ASSERT_TRUE(Db()->Save());
  const std::string text = ReadText("agent.db");
  product.Reset();
  // The record now says a game runs: its stored session comes back first and refuses the update.
  const std::string withGame = [&] {
    std::string edited = text;
    const std::string anchor = "\"last_played\" : 0.000000,";
    edited.replace(edited.find(anchor), anchor.size(),
                   anchor + "\n\t\t\t\t\"sessions\" : {\"1\" : {\"pid\" : 8, \"params\" : \"\"}},");
    return edited;
  }();
  WriteText("agent.db", withGame);
  Restart();
  Scoped<Product> restored = Restored("abc");
  ASSERT_TRUE(restored);
  EXPECT_EQ(restored->GetRunningKinds(), (Kinds{0, 4}));
  EXPECT_EQ(m_script.handlersMade, (Strings{"simple"}));  // not made again
  EXPECT_EQ(Call(kMethodGet, "/update/abc").result, -1);
  EXPECT_EQ(MakeStoredProductTask("simple_update", "nobody", nullptr).Get(), nullptr);
  EXPECT_EQ(MakeStoredProductTask("unknown", "abc", nullptr).Get(), nullptr);
}

TEST_F(ProductRestoreTest, AGameRecordThatCannotBeReadIsSkippedWithALine) {
  OpenTree();
  Published("abc", Record(GameFolder("One"), "\"installed_locales\":[\"enUS\"]"));
  Published("def", Record(GameFolder("Two")));
  ASSERT_TRUE(Db()->Save());
  std::string text = ReadText("agent.db");
  const std::string locale = "\"installed_locales\" : [\n\t\t\t\t\t\"enUS\"";
  ASSERT_NE(text.find(locale), std::string::npos);
  text.replace(text.find(locale), locale.size(), "\"installed_locales\" : [\n\t\t\t\t\t1");
  WriteText("agent.db", text);
  Restart();
  EXPECT_FALSE(Restored("abc"));
  EXPECT_TRUE(Restored("def"));
  EXPECT_TRUE(Logged("Product abc: the stored record cannot be read (Bad cast); kept as it was.\n",
                     kLogErrors));
  EXPECT_TRUE(Logged("Database parse failure\n", kLogErrors));
  EXPECT_EQ(Call(kMethodGet, "/game/def").status, 200);
}

}  // namespace
}  // namespace Vedev::Testing
