// /backfill through the router: the engine's configuration prepared for the product, the body
// handed to the downloader before it starts, joining a running backfill, the refusal by an
// update, and a Vedev without a download engine.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "agent/download/Configuration.h"
#include "agent/products/DownloadSettings.h"
#include "agent/products/Operation.h"
#include "agent/products/Product.h"
#include "agent/products/testing/ProductTestSupport.h"

namespace Vedev::Testing {
namespace {

using Strings = std::vector<std::string>;

// Hands out the test's own configuration as the engine's, so that a test can read back what a
// backfill set in it.
class ConfiguredEngine : public LocalDownloadSettings {
 public:
  explicit ConfiguredEngine(Scoped<::Downloader::Configuration> configuration)
      : m_configuration(std::move(configuration)) {}
  Scoped<::Downloader::Configuration> GetConfiguration() override { return m_configuration; }

 private:
  Scoped<::Downloader::Configuration> m_configuration;
};

const char kStarted[] =
    "{\n\t\"posted\" : true,\n\t\"response_uri\" : \"/backfill/abc\",\n"
    "\t\"result_uri\" : \"/game/abc\"\n}";

class BackfillRootTest : public ProductTest {
 protected:
  void SetUp() override {
    ProductTest::SetUp();
    m_configuration = MakeScoped<::Downloader::Configuration>(m_settings, [] { return "1.0"; });
    ProductServices services = ScriptedServices(m_script, &m_settings);
    services.downloads = std::make_shared<ConfiguredEngine>(m_configuration);
    SetProductServices(services);
    OpenTree();
    // The data sets and the priority file named here come back in the first test as the
    // configuration's leading tags and its data path.
    m_product = Published("abc", Record(GameFolder("One"),
                                        "\"active_data_sets\":[\"base\",\"enUS\"],"
                                        "\"priority_file_path\":\"Data/prio.dat\","
                                        "\"use_sparse\":3"));
  }
  void TearDown() override {
    m_product.Reset();
    ProductTest::TearDown();
  }
  // Sends whatever m_token holds at the time of the call; a test changes the calling client by
  // assigning a new token first.
  Answer Post(const char* body) {
    return Call(kMethodPost, "/backfill", body, "mimetype: JSON", &m_token);
  }
  Scoped<::Downloader::Configuration> m_configuration;
  Scoped<Product> m_product;
  ClientToken m_token;
};

TEST_F(BackfillRootTest, ABackfillPreparesTheEngineAndStartsTheDownloader) {
  m_token = Registry().AddClient(42, "Launcher");
  const Answer answer = Post("{\"uid\":\"abc\",\"background_download\":true,\"limit\":\"5\"}");
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(answer.body, kStarted);
  EXPECT_EQ(m_script.handlersMade, (Strings{"backfill"}));
  // The body reaches the downloader with the members this root has no use for, such as "limit";
  // the boolean has no text in the probe's record.
  EXPECT_EQ(m_script.probe->postedBodies,
            (Strings{"uid=abc;background_download=;limit=5;"}));
  // The downloader works on its own thread, so the POST may answer before the work is counted.
  ASSERT_TRUE(WaitUntil([&] { return m_script.probe->works == 1; }));
  // The product's two data sets come first, then the platform, then "NEXT", which is there because
  // background_download was true.
  EXPECT_EQ(m_configuration->GetTags(), (Strings{"base", "enUS", "OSX", "NEXT"}));
  EXPECT_EQ(m_configuration->GetDataPath(), m_product->GetPriorityFilePath());
  EXPECT_EQ(m_configuration->GetAddTorrentOption(), 1);
  std::vector<std::string> log;
  // An empty log means that no configuration change is left waiting once the download has started.
  m_configuration->TakeChangeLog(&log);
  EXPECT_TRUE(log.empty());
  // Kind 0 is listed for an idle product too; 7 is the backfill, still admitted after the request
  // has ended.
  EXPECT_EQ(m_product->GetRunningKinds(), (std::vector<int32_t>{0, 7}));

  // A second caller joins the running backfill and is told its URI.
  m_token = Registry().AddClient(43, "Other");
  // The answer to a joining caller lacks "posted", which tells it apart from kStarted, and no
  // second handler is made.
  EXPECT_EQ(Post("{\"uid\":\"abc\"}").body,
            "{\n\t\"response_uri\" : \"/backfill/abc\",\n\t\"result_uri\" : \"/game/abc\"\n}");
  EXPECT_EQ(m_script.handlersMade.size(), 1u);
  // Index 1 is the client added second: joining records the URI with the caller that joined, not
  // just with the one that started the backfill.
  EXPECT_EQ(Registry().Clients()[1].uris, (Strings{"/backfill/abc"}));
  // An update is refused by it.
  EXPECT_EQ(Call(kMethodPost, "/update", "{\"uid\":\"abc\"}").body,
            "{\n\t\"error\" : 2410.000000,\n\t\"conflict_uri\" : \"/backfill/abc\"\n}");
}

TEST_F(BackfillRootTest, OnlyABooleanAsksForTheNextRelease) {
  // The text "true", a missing member and false all give the same tags, without "NEXT".
  for (const char* body : {"{\"uid\":\"abc\",\"background_download\":\"true\"}",
                           "{\"uid\":\"abc\"}", "{\"uid\":\"abc\",\"background_download\":false}"}) {
    SCOPED_TRACE(body);
    EXPECT_EQ(Post(body).body, kStarted);
    EXPECT_EQ(m_configuration->GetTags(), (Strings{"base", "enUS", "OSX"}));
    // Ends the backfill before the next round; otherwise the next POST would join it and answer
    // without "posted".
    Call(kMethodDelete, "/backfill/abc");
  }
}

TEST_F(BackfillRootTest, BackfillsThatCannotStartAreAnswered) {
  // Holding the operation is enough to play a running update; no updater is needed. It is released
  // below so that the later answers do not come from this conflict.
  Scoped<Operation> update = m_product->BeginOperation(kOperationUpdate);
  EXPECT_EQ(Post("{\"uid\":\"abc\"}").body,
            "{\n\t\"error\" : 2410.000000,\n\t\"conflict_uri\" : \"/update/abc\"\n}");
  update.Reset();
  EXPECT_EQ(Post("{}").status, 400);
  EXPECT_EQ(Post("{\"uid\":\"nobody\"}").body, "{\n\t\"error\" : 2421.000000\n}");
  // Without a download engine nothing is admitted or started.
  ProductServices services = ScriptedServices(m_script, &m_settings);
  // These services replace the fixture's and leave out the configured engine.
  SetProductServices(services);
  EXPECT_EQ(Post("{\"uid\":\"abc\"}").body, "{\n\t\"error\" : 500.000000\n}");
  // Covers the whole test: neither the conflict, the bad bodies nor the lacking engine got as far
  // as making a downloader.
  EXPECT_TRUE(m_script.handlersMade.empty());
  EXPECT_EQ(m_product->GetRunningKinds(), (std::vector<int32_t>{0}));
}

}  // namespace
}  // namespace Vedev::Testing
