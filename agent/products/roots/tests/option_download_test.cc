// /option and /agent/download through the router: the two switches a client sets, refused
// bodies that change nothing, the settings agent.db keeps across a restart, and the download
// status of the running install and update tasks.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "agent/products/DownloadSettings.h"
#include "agent/products/roots/DownloadResource.h"
#include "agent/products/testing/ProductTestSupport.h"
#include "agent/service/tasks/AsyncTaskResource.h"

namespace Vedev::Testing {
namespace {

// An engine whose speeds the test sets; the download status of every handler whose task name
// starts with "Download" is {"total": 7}.
class ScriptedEngine : public LocalDownloadSettings {
 public:
  // Kept apart from the average, so a test can give the two different values and see which one the
  // download status reports.
  int64_t GetLastSample() override { return lastSample; }
  // Counts the call and still passes it on, so IsP2PEnabled and the answers of /option show the
  // real switch.
  void SetP2PEnabled(bool enabled) override {
    ++p2pSets;
    LocalDownloadSettings::SetP2PEnabled(enabled);
  }
  // rfind from position 0 can match only at the start of the name, which makes this a prefix test.
  // False keeps the handler out of the answer, as "Repair three" shows below.
  bool WriteDownloadStatus(IAsyncHandler& handler, json::Object& status) override {
    if (handler.GetName().rfind("Download", 0) != 0) return false;
    status["total"] = 7;
    return true;
  }
  int64_t lastSample = 0;
  int p2pSets = 0;
};

class OptionDownloadTest : public ProductTest {
 protected:
  // The engine goes into the services before the tree opens, because stored settings reach it
  // while the tree opens.
  void SetUp() override {
    ProductTest::SetUp();
    ProductServices services = ScriptedServices(m_script, &m_settings);
    services.downloads = m_engine;
    SetProductServices(services);
    OpenTree();
  }
  std::string Options() { return Call(kMethodGet, "/option").body; }
  // Builds the whole expected text, so the order of the members counts too. The background rules
  // default to true, as on a fresh engine.
  static std::string OptionsText(bool p2p, bool ignore, bool whilePlaying = true,
                                 bool afterQuitting = true) {
    auto flag = [](bool on) { return on ? "true" : "false"; };
    return std::string("{\n\t\"p2penable\" : ") + flag(p2p) + ",\n\t\"ignorespeedtest\" : " +
           flag(ignore) + ",\n\t\"backfillwhileplaying\" : " + flag(whilePlaying) +
           ",\n\t\"backfillafterquitting\" : " + flag(afterQuitting) + "\n}";
  }
  std::shared_ptr<ScriptedEngine> m_engine = std::make_shared<ScriptedEngine>();
};

TEST_F(OptionDownloadTest, AClientSetsTheBackgroundDownloadRules) {
  // The rows share one engine and run in order, so each expects the state left by the one before.
  // Row one gives false/true, row two turns the other rule off as well, and the empty object in
  // row three puts only whilePlaying back to true. Row four is refused whole, its good member
  // included. An empty body resets both rules, while a body with only other members leaves them
  // alone.
  struct Case {
    const char* body;
    int32_t status;
    bool whilePlaying;
    bool afterQuitting;
  } cases[] = {
      {"{\"backfillwhileplaying\":false}", 200, false, true},
      {"{\"BackfillAfterQuitting\":false}", 200, false, false},
      {"{\"backfillwhileplaying\":{}}", 200, true, false},
      {"{\"backfillafterquitting\":\"no\",\"backfillwhileplaying\":false}", 400, true, false},
      {"{\"p2penable\":true}", 200, true, false},  // the rules stay
      {"{}", 200, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    EXPECT_EQ(Call(kMethodPost, "/option", c.body).status, c.status);
    EXPECT_EQ(Options(), OptionsText(true, false, c.whilePlaying, c.afterQuitting));
    EXPECT_EQ(m_engine->GetBackfillWhilePlaying(), c.whilePlaying);
    EXPECT_EQ(m_engine->GetBackfillAfterQuitting(), c.afterQuitting);
  }
}

TEST_F(OptionDownloadTest, AClientSetsTheTwoSwitches) {
  EXPECT_EQ(Options(), OptionsText(true, false));
  // These rows build on each other too. Member names match whatever their case, and the unknown
  // "background" does not get a body refused. An empty object as a value means the default, but
  // {"x":1} is refused like text or a number.
  struct Case {
    const char* body;
    int32_t status;
    bool p2p;
    bool ignore;
  } cases[] = {
      {"{\"P2PEnable\":false,\"ignorespeedtest\":true,\"background\":1}", 200, false, true},
      {"{\"ignorespeedtest\":false}", 200, false, false},  // the other stays
      {"{\"ignorespeedtest\":true}", 200, false, true},
      {"{\"p2penable\":{}}", 200, true, true},  // back to its default only
      {"{\"p2penable\":false}", 200, false, true},
      {"{}", 200, true, false},  // both back to their defaults
      {"{\"ignorespeedtest\":true}", 200, true, true},
      // Refused bodies change nothing, also when the other member was good.
      {"{\"p2penable\":\"yes\"}", 400, true, true},
      {"{\"p2penable\":false,\"ignorespeedtest\":1}", 400, true, true},
      {"{\"ignorespeedtest\":{\"x\":1}}", 400, true, true},
      {"[1]", 400, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    const Answer answer = Call(kMethodPost, "/option", c.body);
    EXPECT_EQ(answer.status, c.status);
    EXPECT_EQ(answer.body, c.status == 200 ? "{\n\t\"response_uri\" : \"/option\"\n}"
                                           : "{\n\t\"error\" : 2311.000000\n}");
    EXPECT_EQ(Options(), OptionsText(c.p2p, c.ignore));
  }
  // The engine is told on every accepted POST, changed or not.
  EXPECT_EQ(m_engine->p2pSets, 7);
}

TEST_F(OptionDownloadTest, TheEngineSettingsSurviveARestart) {
  m_engine->SetPeakSpeed(5000);
  m_engine->AddAverage(3000);
  // With an average of 3000 and a last sample of 1234, the avgspeed in the GET below can only be
  // the sample.
  m_engine->lastSample = 1234;
  ASSERT_EQ(Call(kMethodPost, "/option",
                 "{\"p2penable\":false,\"ignorespeedtest\":true,\"backfillwhileplaying\":false}")
                .status,
            200);
  EXPECT_EQ(Call(kMethodGet, "/agent/download").body,
            "{\n\t\"maxspeed\" : 5000.000000,\n\t\"avgspeed\" : 1234.000000,\n"
            "\t\"ignorespeedtest\" : true,\n\t\"p2penabled\" : false\n}");
  EXPECT_EQ(Call(kMethodPut, "/agent/download", "{}").status, 405);
  EXPECT_EQ(Call(kMethodPost, "/agent/download", "{}").body, "{}");
  // Has to come before ResetForTesting, since the next tree reads back what this save wrote.
  Db()->Save();

  // The next start: a fresh engine takes the stored values back: the engine's switches from the
  // download resource's record, the background download rules from the option root's.
  m_engine = std::make_shared<ScriptedEngine>();
  ProductServices services = ScriptedServices(m_script, &m_settings);
  services.downloads = m_engine;
  SetProductServices(services);
  Database::ResetForTesting();
  OpenTree(true);
  EXPECT_EQ(Options(), OptionsText(false, true, false, true));
  // The peak comes back, but the last sample is not stored, so avgspeed is 0 on the fresh engine.
  EXPECT_EQ(Call(kMethodGet, "/agent/download").body,
            "{\n\t\"maxspeed\" : 5000.000000,\n\t\"avgspeed\" : 0.000000,\n"
            "\t\"ignorespeedtest\" : true,\n\t\"p2penabled\" : false\n}");
  EXPECT_EQ(m_engine->GetAverageSpeed(), 3000);  // the next save writes the average again
}

TEST_F(OptionDownloadTest, StoredSettingsOfTheWrongKindFallBack) {
  // A member that is absent or of the wrong kind gives its default: peak 0, p2p on, speed test not
  // ignored. 77.9 is cut to 77. The last row is no object, so nothing is read and the peak stays
  // 9.
  struct Case {
    const char* stored;
    int64_t peak;
    bool p2p;
    bool ignore;
  } cases[] = {
      {"{\"p2penabled\":false}", 0, false, false},
      {"{\"maxspeed\":\"fast\",\"p2penabled\":\"no\",\"ignorespeedtest\":1}", 0, true, false},
      {"{\"maxspeed\":77.9,\"ignorespeedtest\":true}", 77, true, true},
      {"[]", 9, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    auto engine = std::make_shared<ScriptedEngine>();
    // A peak other than 0 tells a value that was reset from one that was left alone.
    engine->SetPeakSpeed(9);
    ProductServices services = ScriptedServices(m_script, &m_settings);
    services.downloads = engine;
    SetProductServices(services);
    // Wrapped as a member, the array row can go through the same object parser as the others.
    json::Object wrapped = Object(std::string("{\"v\":") + c.stored + "}");
    // The resource reaches the engine through the product services, so these must be set first.
    DownloadResource(Uri("download")).ReadJson(wrapped["v"]);
    EXPECT_EQ(engine->GetPeakSpeed(), c.peak);
    EXPECT_EQ(engine->IsP2PEnabled(), c.p2p);
    EXPECT_EQ(engine->GetIgnoreSpeedTest(), c.ignore);
  }
}

TEST_F(OptionDownloadTest, TheGetListsTheDownloadsOfInstallAndUpdateTasks) {
  // Hangs a task under a root: the uid becomes its key in the answer, the name decides whether it
  // is listed. A failed ASSERT_NE leaves only this lambda, not the test.
  auto add = [&](const char* root, const char* uid, const char* name) {
    ScriptedHandler::Script script;
    auto handler = MakeScoped<ScriptedHandler>(m_script.probe, script, name);
    m_script.handlers.push_back(handler);
    auto* composite = dynamic_cast<CompositeResource*>(Db()->Find(Uri(root)).Get());
    ASSERT_NE(composite, nullptr);
    composite->AddChild(AsyncTaskResource::Create(Uri(uid, true), handler).Get());
  };
  auto* slash = dynamic_cast<CompositeResource*>(Db()->Find(Uri("/")).Get());
  // The tasks need a parent at /install, so this comes before the first add; /update is used as
  // the tree opened it.
  slash->AddChild(new CompositeResource(Uri("install", true)));
  add("/install", "one", "Download one");
  add("/update", "two", "Download two");
  add("/update", "three", "Repair three");  // not a download: left out
  json::Object answer = Body(Call(kMethodGet, "/agent/download"));
  EXPECT_EQ(Text(answer["one"].ConstCast<json::Object>()), "{\n\t\"total\" : 7.000000\n}");
  EXPECT_TRUE(answer.Find("two") != answer.end());
  EXPECT_TRUE(answer.Find("three") == answer.end());
  // The four settings plus "one" and "two".
  EXPECT_EQ(answer.Size(), 6u);
}

}  // namespace
}  // namespace Vedev::Testing
