// /update/<uid> of a patch-on-demand product through the router, as a client meets it: the
// update root makes the on-demand updater through the product services, the task runs on the
// real product record, and GET reports its status JSON.
#include <gtest/gtest.h>

#include <string>

#include "agent/patcher/OnDemandUpdater.h"
#include "agent/patcher/ProductLinks.h"
#include "agent/patcher/tests/StatusJson.h"
#include "agent/products/testing/ProductTestSupport.h"

namespace Vedev::Testing {
namespace {

class UpdateRouteTest : public ProductTest {
 protected:
  void SetUp() override {
    ProductTest::SetUp();
    ProductServices services = ScriptedServices(m_script, &m_settings);
    auto scriptedVersioner = services.makeOnDemandVersioner;
    AddOnDemandProductServices(services, OnDemandServices());
    services.makeOnDemandVersioner = scriptedVersioner;  // no version service on the network
    SetProductServices(std::move(services));
    OpenTree();
    m_folder = GameFolder("One");
  }
  Answer Post() {
    return Call(kMethodPost, "/update", "{\"uid\":\"abc\"}", "mimetype: JSON", &m_token);
  }
  // The status once the task has ended with a state other than the running ones.
  json::Object FinalStatus() {
    json::Object status;
    WaitUntil([&] {
      status = Body(Call(kMethodGet, "/update/abc"));
      const double state = Number(status, "state");
      return state == kTaskStateError || state == kTaskStateComplete || state == kTaskStateEnded;
    });
    return status;
  }
  std::string m_folder;
  ClientToken m_token;
};

TEST_F(UpdateRouteTest, AnUpdateWhoseStreamingCannotStartReportsIt) {
  // The service names the configuration the product already has.
  m_script.prepareVersioner = [](ScriptedVersioner& versioner) {
    versioner.onDemand = OnDemandVersionAnswer();
  };
  Scoped<Product> product =
      Published("abc", Record(m_folder, "\"update_method\":\"patch on demand\""));
  m_token = Registry().AddClient(42, "Launcher");
  const Answer answer = Post();
  ASSERT_EQ(answer.status, 200) << answer.body;
  EXPECT_NE(answer.body.find("/update/abc"), std::string::npos);
  const json::Object status = FinalStatus();
  EXPECT_EQ(Number(status, "state"), kTaskStateError) << Text(status);
  EXPECT_EQ(Number(status, "error"), 2231) << Text(status);
  EXPECT_FALSE(product->Snapshot().patchApplicationComplete);
}

TEST_F(UpdateRouteTest, AnUpdateWhoseVersionCannotBeFetchedKeepsTheError) {
  m_script.prepareVersioner = [](ScriptedVersioner& versioner) {
    versioner.results = {false, false, false, false};
  };
  Published("abc", Record(m_folder, "\"update_method\":\"patch on demand\""));
  m_token = Registry().AddClient(42, "Launcher");
  ASSERT_EQ(Post().status, 200);
  const json::Object status = FinalStatus();
  EXPECT_EQ(Number(status, "state"), kTaskStateError) << Text(status);
  EXPECT_GT(Number(status, "error"), 0.0) << Text(status);
  EXPECT_NE(Number(status, "error"), 2231) << Text(status);
}

}  // namespace
}  // namespace Vedev::Testing
