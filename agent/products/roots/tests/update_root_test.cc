// /update through the router, with bodies as a client sends them: the road of a root's POST (the
// uid, the product, admission, the task resource and its answers), the update methods, joining
// a running update, refusals naming the operation in the way, a finished task replaced by the
// next, and the failure states of ClassifyErrorState.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "agent/products/Operation.h"
#include "agent/products/Product.h"
#include "agent/products/roots/ProductRoots.h"
#include "agent/products/roots/UpdateRootResource.h"
#include "agent/products/testing/ProductTestSupport.h"
#include "agent/service/tasks/AsyncTaskResource.h"

namespace Vedev::Testing {
namespace {

using Kinds = std::vector<int32_t>;
using Strings = std::vector<std::string>;

// Both URIs carry the uid "abc", so this text fits only tests that publish their product under
// that uid.
const char kStarted[] =
    "{\n\t\"response_uri\" : \"/update/abc\",\n\t\"result_uri\" : \"/game/abc\"\n}";

class UpdateRootTest : public ProductTest {
 protected:
  // The base must run first, since it installs the scripted services before OpenTree builds the
  // tree. No product is published here; each test publishes its own record over this folder.
  void SetUp() override {
    ProductTest::SetUp();
    OpenTree();
    m_folder = GameFolder("One");
  }
  // The token is passed by address, so a test that assigns m_token makes its later posts as that
  // client.
  Answer Post(const char* body = "{\"uid\":\"abc\"}") {
    return Call(kMethodPost, "/update", body, "mimetype: JSON", &m_token);
  }
  std::string m_folder;
  ClientToken m_token;
};

TEST_F(UpdateRootTest, ARequestWithoutAKnownProductStartsNothing) {
  testing::internal::CaptureStdout();
  Answer answer = Post("{\"uid\":7}");
  const std::string printed = testing::internal::GetCapturedStdout();
  EXPECT_EQ(answer.status, 400);
  EXPECT_EQ(answer.body, "{\n\t\"error\" : 2312.000000\n}");
  EXPECT_NE(printed.find("failed to find unique identifier"), std::string::npos);
  EXPECT_TRUE(Logged("failed to find unique identifier"));
  EXPECT_EQ(Post("{}").status, 400);
  // A body that is no JSON gives 2311, while a JSON object without a text uid gives 2312.
  EXPECT_EQ(Post("not json").body, "{\n\t\"error\" : 2311.000000\n}");
  // A well-formed uid that nobody has is answered with status 200, the error standing only in the
  // body.
  answer = Post("{\"uid\":\"nobody\"}");
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(answer.body, "{\n\t\"error\" : 2421.000000\n}");
  // A product whose folder was deleted is forgotten by the look-up.
  Published("abc", Record(m_folder));
  std::filesystem::remove_all(m_folder);
  EXPECT_EQ(Post().body, "{\n\t\"error\" : 2421.000000\n}");
  EXPECT_EQ(Call(kMethodGet, "/game/abc").result, -1);
  // Checked last so that it covers every request above: none of them got as far as making a
  // handler.
  EXPECT_TRUE(m_script.handlersMade.empty());
  // The roots take no DELETE.
  EXPECT_EQ(Call(kMethodDelete, "/update").status, 405);
  EXPECT_EQ(Call(kMethodPost, "/", "{}").status, 405);
}

TEST_F(UpdateRootTest, AnUpdateStartsATaskThatTheClientFollows) {
  Scoped<Product> product = Published("abc", Record(m_folder));
  // The client is registered before the post, so that the task's URI can be noted under it; the
  // look at Clients() below depends on this.
  m_token = Registry().AddClient(42, "Launcher");
  const Answer answer = Post("{\"uid\":\"abc\",\"other\":[1,2]}");
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(answer.body, kStarted);
  EXPECT_EQ(m_script.handlersMade, (Strings{"simple"}));
  // The handler works on another thread, so the status is read only after its first work is
  // counted.
  ASSERT_TRUE(WaitUntil([&] { return m_script.probe->works == 1; }));
  EXPECT_EQ(Registry().Clients()[0].uris, (Strings{"/update/abc"}));
  // Kind 2 is the running update. Kind 0 is listed even when nothing runs, so an idle product
  // shows {0}, as after the DELETE below.
  EXPECT_EQ(product->GetRunningKinds(), (Kinds{0, 2}));
  const Answer status = Call(kMethodGet, "/update/abc");
  EXPECT_EQ(status.body, "{\n\t\"state\" : 1002.000000,\n\t\"progress\" : 0.500000\n}");
  // The product's GET body names the running update.
  json::Object game = Body(Call(kMethodGet, "/game/abc"));
  EXPECT_EQ(Text(game["operations"].ConstCast<json::Array>().begin()->ConstCast<json::Object>()),
            "{\n\t\"update\" : \"/update/abc\"\n}");

  // A second request joins the running update: its URI, no new task.
  EXPECT_EQ(Post().body, kStarted);
  // The list grows with each handler made in the test, so a size of 1 shows that joining made
  // none.
  EXPECT_EQ(m_script.handlersMade.size(), 1u);
  EXPECT_EQ(product->GetRunningKinds(), (Kinds{0, 2}));  // the joined admission ended with it

  // The update ends; the next request replaces the finished task.
  m_script.handlers[0]->Finish();
  ASSERT_TRUE(WaitUntil([&] { return m_script.probe->runEnded.load(); }));
  // The end of the run and the release of the product are waited for separately. A post sent
  // between the two could still meet the old update's admission.
  ASSERT_TRUE(WaitUntil([&] { return product->GetRunningKinds() == Kinds{0}; }));
  // Holding the first node keeps its memory from being reused, without which comparing the two
  // addresses would prove nothing.
  Scoped<UriNode> first = Db()->Find(Uri("/update/abc"));
  EXPECT_EQ(Post().body, kStarted);
  EXPECT_EQ(m_script.handlersMade.size(), 2u);
  Scoped<UriNode> second = Db()->Find(Uri("/update/abc"));
  EXPECT_NE(first.Get(), second.Get());
  EXPECT_EQ(dynamic_cast<AsyncTaskResource*>(second.Get())->GetHandler().Get(),
            m_script.handlers[1].Get());
  // DELETE of the task cancels it and frees the product at once.
  EXPECT_EQ(Call(kMethodDelete, "/update/abc").status, 200);
  // There is no wait here on purpose: the admission has to be gone by the time DELETE answers.
  EXPECT_EQ(product->GetRunningKinds(), (Kinds{0}));
  EXPECT_EQ(Call(kMethodGet, "/update/abc").result, -1);
}

TEST_F(UpdateRootTest, AnUpdateIsRefusedByTheOperationInItsWay) {
  // The conflict URI follows the running kind: a session gives /gamesession, a repair /repair and
  // a modify /game. The last row runs the same session as the first, but its record allows
  // patching beside it, so the update starts.
  struct Case {
    int32_t running;
    const char* extra;
    const char* answer;
  } cases[] = {
      {kOperationGameSession, "",
       "{\n\t\"error\" : 2410.000000,\n\t\"conflict_uri\" : \"/gamesession/abc\"\n}"},
      {kOperationRepair, "", "{\n\t\"error\" : 2410.000000,\n\t\"conflict_uri\" : \"/repair/abc\"\n}"},
      {kOperationModify, "", "{\n\t\"error\" : 2410.000000,\n\t\"conflict_uri\" : \"/game/abc\"\n}"},
      {kOperationGameSession, "\"side_by_side_patching\":true", kStarted},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.running);
    Scoped<Product> product = Published("abc", Record(m_folder, c.extra));
    // The operation is kept in a named variable so that it lasts through the post; a dropped
    // temporary would leave nothing in the way.
    Scoped<Operation> inTheWay = product->BeginOperation(c.running);
    EXPECT_EQ(Post().body, c.answer);
    Call(kMethodDelete, "/update/abc");
  }
}

TEST_F(UpdateRootTest, TheUpdateMethodDecides) {
  // An empty handler means that no maker may be called. The scripted simple maker answers null
  // unless the product reports a simple or client update, so the "Client Update" row also tests
  // how that method is recognised.
  struct Case {
    const char* method;
    const char* answer;
    const char* handler;
  } cases[] = {
      {"manual update",
       "{\n\t\"error\" : 2426.000000,\n\t\"update_method\" : \"manual update\"\n}", ""},
      {"patch on demand", kStarted, "ondemand"},
      {"Client Update", kStarted, "simple"},
      {"", "{\n\t\"error\" : 2426.000000,\n\t\"update_method\" : \"\"\n}", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method);
    m_script.handlersMade.clear();
    // The extra member replaces the "simple update" that Record sets by default.
    Scoped<Product> product =
        Published("abc", Record(m_folder, std::string("\"update_method\":\"") + c.method + "\""));
    EXPECT_EQ(Post().body, c.answer);
    EXPECT_EQ(m_script.handlersMade,
              c.handler[0] == '\0' ? Strings{} : Strings{c.handler});
    if (c.handler[0] == '\0') {
      EXPECT_EQ(product->GetRunningKinds(), (Kinds{0}));  // nothing stays admitted
      EXPECT_EQ(Call(kMethodGet, "/update/abc").result, -1);
    }
    // Removes the task a row may have started, so that the next row, with the same uid, does not
    // find it.
    Call(kMethodDelete, "/update/abc");
  }
}

TEST_F(UpdateRootTest, AMigrateUpdateRunsTheProductsProgram) {
  Scoped<Product> product =
      Published("abc", Record(m_folder, "\"update_method\":\"migrate update\","
                                        "\"launch_arguments\":[\"-migrate\"]"));
  EXPECT_EQ(Post().body, "{\n\t\"hint_check\" : \"install\"\n}");
  // A launch is noted as path, arguments joined by commas, then "plain" or "switcher".
  EXPECT_EQ(m_script.launches, (Strings{m_folder + "/Game.app|-migrate|plain"}));
  // The migration holds kind 4 instead of the update's 2, which is why the refusal below points to
  // /gamesession/abc.
  EXPECT_EQ(product->GetRunningKinds(), (Kinds{0, 4}));
  EXPECT_TRUE(Sessions()->added.empty());  // no session resource is made
  // The program runs: a second migration is refused by it.
  EXPECT_EQ(Post().body,
            "{\n\t\"error\" : 2410.000000,\n\t\"conflict_uri\" : \"/gamesession/abc\"\n}");
  // A program that does not start.
  m_script.sessions[0]->running = false;
  // With the first program ended, the next post is admitted again and reaches the launcher, which
  // now returns no session.
  m_script.launchWorks = false;
  testing::internal::CaptureStdout();
  EXPECT_EQ(Post().body, "{\n\t\"error\" : 2115.000000,\n\t\"launch_path\" : \"" + m_folder +
                             "/Game.app\"\n}");
  const std::string line = "UpdateRootResource - Failed to execute (" + m_folder + "/Game.app).\n";
  EXPECT_NE(testing::internal::GetCapturedStdout().find(line), std::string::npos);
  EXPECT_TRUE(Logged(line, kLogErrors));
  // The note is stage, then code: stage 8 with the same 2115 as the answer. The launch that worked
  // reported nothing.
  EXPECT_EQ(m_script.stages, (Strings{"8/2115"}));
  EXPECT_EQ(product->GetRunningKinds(), (Kinds{0}));
  EXPECT_EQ(Call(kMethodGet, "/gamesession/abc").result, -1);
}

TEST_F(UpdateRootTest, AMissingFolderAtTheStartIsLoggedAndTheTaskStarts) {
  Scoped<Product> product = Published("abc", Record(m_folder));
  testing::internal::CaptureStdout();
  // Made does not publish the product, and its folder was never created. The temporary product
  // lives until the whole expression ends, so the reference stays valid during the call.
  EXPECT_FALSE(UpdateRootResource::CheckGameFolder(*Made("x", Record(Path("Games/Gone")))));
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "UpdateRootResource - Game folder does not exist.\n");
  EXPECT_TRUE(UpdateRootResource::CheckGameFolder(*product));
}

TEST_F(UpdateRootTest, ErrorCodesLeadToFailureStates) {
  // Every row starts at state 1000. For example, 805 raises it to 1100 without stopping, 2115
  // raises it to 1200 and stops, and 799 leaves it alone.
  struct Case {
    int32_t code;
    int32_t state;
    bool stops;
  } cases[] = {{805, 1100, false}, {2115, 1200, true}, {2701, 1000, false},
               {799, 1000, false}, {2100, 1200, true}};
  for (const Case& c : cases) {
    ErrorWatch watch;
    // Only the address matters: a non-null task marks the watch as active.
    int task = 0;
    watch.task = &task;
    watch.state = 1000;
    watch.lastErrorCode = [&c] { return c.code; };
    EXPECT_EQ(ClassifyErrorState(watch), c.stops) << c.code;
    EXPECT_EQ(watch.state, c.state) << c.code;
    // The code is remembered even when it changes no state, as with 799 and 2701.
    EXPECT_EQ(watch.lastCode, c.code);
  }
  // The state only rises: once failed, a fixable code leaves it.
  ErrorWatch watch;
  int task = 0;
  watch.task = &task;
  int32_t code = 2200;
  // Captured by reference, so the later assignment to code is what the second call reads.
  watch.lastErrorCode = [&code] { return code; };
  EXPECT_TRUE(ClassifyErrorState(watch));
  code = 805;
  // 805 alone would give 1100, but 1200 is already higher, so the state stays and the call still
  // says stop.
  EXPECT_TRUE(ClassifyErrorState(watch));
  EXPECT_EQ(watch.state, 1200);
  // Nothing is watched: nothing changes.
  ErrorWatch idle;
  // The same 2200 stopped the watch above; here the task is unset, so the code is not even
  // recorded.
  idle.lastErrorCode = [] { return 2200; };
  EXPECT_FALSE(ClassifyErrorState(idle));
  EXPECT_EQ(idle.lastCode, 0);
}

}  // namespace
}  // namespace Vedev::Testing
