// /version through the router: a check runs the product's refresh on a task of its own that the
// client follows, runs again on the next POST, reports a failed refresh, and admits no operation
// (it runs beside an update); "manual update" products are not checked.
#include <gtest/gtest.h>

#include <future>
#include <string>
#include <vector>

#include "agent/products/Operation.h"
#include "agent/products/Product.h"
#include "agent/products/RemoteVersioner.h"
#include "agent/products/roots/VersionRootResource.h"
#include "agent/products/testing/ProductTestSupport.h"
#include "agent/service/tasks/AsyncTaskResource.h"

namespace Vedev::Testing {
namespace {

class VersionRootTest : public ProductTest {
 protected:
  void SetUp() override {
    ProductTest::SetUp();
    OpenTree();
    m_folder = GameFolder("One");
  }
  Answer Post(const char* body = "{\"uid\":\"abc\"}") {
    return Call(kMethodPost, "/version", body);
  }
  // The task's answer once its refresh has ended.
  json::Object Ended() {
    json::Object status;
    EXPECT_TRUE(WaitUntil([&] {
      status = Body(Call(kMethodGet, "/version/abc"));
      auto state = status.Find("state");
      return state != status.end() && state->element.IsNumber() &&
             state->element.ConstCast<json::Number>().Value() == 1004;
    }));
    return status;
  }
  std::string m_folder;
};

TEST_F(VersionRootTest, ACheckRefreshesTheProductOnATaskTheClientFollows) {
  m_script.prepareVersioner = [](ScriptedVersioner& versioner) {
    versioner.simple = SimpleVersionAnswer{100, {}, "", ""};
  };
  Scoped<Product> product = Published("abc", Record(m_folder));
  // An update runs: the check does not ask for admission and runs beside it.
  Scoped<Operation> update = product->BeginOperation(kOperationUpdate);
  const Answer answer = Post();
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(answer.body, "{\n\t\"response_uri\" : \"/version/abc\"\n}");
  json::Object status = Ended();
  EXPECT_EQ(Text(status),
            "{\n\t\"state\" : 1004.000000,\n\t\"local_version\" : \"1.2.3.100\",\n"
            "\t\"playable\" : true,\n\t\"needs_rebase\" : false,\n"
            "\t\"current_version\" : 100.000000,\n\t\"build\" : 0.000000,\n"
            "\t\"patch_application_complete\" : false,\n\t\"download_complete\" : false,\n"
            "\t\"background_download_available\" : false,\n"
            "\t\"background_download_complete\" : false\n}");
  EXPECT_EQ(product->GetRunningKinds(), (std::vector<int32_t>{0, 2}));

  // The next POST runs the same task again; the version task is not stored in agent.db.
  Scoped<UriNode> task = Db()->Find(Uri("/version/abc"));
  Scoped<IAsyncHandler> handler = dynamic_cast<AsyncTaskResource*>(task.Get())->GetHandler();
  ASSERT_TRUE(WaitUntil([&] { return !handler->IsRunning(); }));
  auto* versioner = dynamic_cast<ScriptedVersioner*>(product->GetVersioner().Get());
  ASSERT_NE(versioner, nullptr);
  versioner->results = {false};
  versioner->SetAnswerTime(0);  // the next check has to ask the service
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  versioner->during = [released] { released.wait(); };
  EXPECT_EQ(Post().body, "{\n\t\"response_uri\" : \"/version/abc\"\n}");
  EXPECT_EQ(Db()->Find(Uri("/version/abc")).Get(), task.Get());
  // From the POST on, the task runs: the first run's ended answer is not the second's.
  status = Body(Call(kMethodGet, "/version/abc"));
  EXPECT_EQ(status["state"].ConstCast<json::Number>().Value(), 1007);
  EXPECT_TRUE(status.Find("error") == status.end());
  release.set_value();
  // The failure shows once the second run has ended.
  status = Ended();
  EXPECT_EQ(status["error"].ConstCast<json::Number>().Value(), kRefreshFetchFailed);
  json::Object stored;
  dynamic_cast<CompositeResource*>(Db()->Find(Uri("/version")).Get())->WriteJson(stored);
  EXPECT_EQ(Text(stored), "{\n\t\"versionroot\" : []\n}");
}

TEST_F(VersionRootTest, ChecksThatCannotRunAreAnswered) {
  struct Case {
    const char* body;
    int32_t status;
    const char* answer;
  } cases[] = {
      {"{}", 400, "{\n\t\"error\" : 2312.000000\n}"},
      {"{\"uid\":\"nobody\"}", 200, "{\n\t\"error\" : 2421.000000\n}"},
      {"{\"uid\":\"manual\"}", 200,
       "{\n\t\"error\" : 2426.000000,\n\t\"update method\" : \"manual update\"\n}"},
      {"{\"uid\":\"other\"}", 200,
       "{\n\t\"error\" : 2410.000000,\n\t\"response_uri\" : \"/version/other\"\n}"},
  };
  Published("manual", Record(m_folder, "\"update_method\":\"manual update\""));
  Published("other", Record(GameFolder("Two")));
  // A child under the uid that is not a task.
  dynamic_cast<CompositeResource*>(Db()->Find(Uri("/version")).Get())
      ->AddChild(new CompositeResource(Uri("other")));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    const Answer answer = Post(c.body);
    EXPECT_EQ(answer.status, c.status);
    EXPECT_EQ(answer.body, c.answer);
  }
  EXPECT_EQ(Call(kMethodGet, "/version/manual").result, -1);
}

}  // namespace
}  // namespace Vedev::Testing
