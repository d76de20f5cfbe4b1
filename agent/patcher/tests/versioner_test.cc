// The on-demand versioner: its query for the product's key, and its answer read from a loopback
// version service (cpp-httplib) into the product configuration, complete or not.
#include <gtest/gtest.h>

#include <string>

#include "agent/patcher/OnDemandVersioner.h"
#include "agent/service/util/Util.h"
#include "core/System/URL/ServerList.h"
#include "shared/Testing/RecordingServer.h"

namespace Vedev {
namespace {

// Runs an OnDemandVersioner on canned answers and checks the query it builds, the configuration it
// reads and how it reports failure. ProductText makes the product record, and Answer wraps it with
// the CDN and blob records in the XML that a RecordingServer hands out. Fetch then posts the query
// there, and the tests look at its result, at IsFresh and at the parsed ProductConfig. The query
// and equality tests call no Fetch, so they need no server.
constexpr const char* kTorrentMd5 = "0123456789abcdef0123456789ABCDEF";
constexpr const char* kManifestMd5 = "fedcba9876543210fedcba9876543210";
// The fetch test expects the 32 hex digits before ".xml" back as configXmlHash, so a change to
// this URL needs the same change there.
constexpr const char* kConfigUrl = "http://cfg.example/qor-00112233445566778899aabbccddeeff.xml";

// `fourth` comes back as the build number. An empty one still leaves the ';' before it, so the
// record keeps four fields with a blank last one.
std::string ProductText(const std::string& fourth = "7") {
  return std::string(kConfigUrl) + ";" + kTorrentMd5 + ";" + kManifestMd5 + ";" + fourth;
}

std::string Answer(const std::string& product, const std::string& blob,
                   const std::string& cdn = "127.0.0.1|127.0.0.2") {
  return "<version program=\"qor\">"
         "<record program=\"Orvo\" component=\"Mac\">launcher</record>"
         "<record program=\"Daza\" component=\"cdn\">" + cdn + "</record>"
         "<record program=\"qor\" component=\"EU\">" + product + "</record>"
         "<record program=\"qor\" component=\"blob\">" + blob + "</record>"
         "</version>";
}

Quillmar::Util::MD5Digest Bytes(const char* hex) {
  Quillmar::Util::MD5Digest out{};
  Util::HexToBytes(out.data(), hex);
  return out;
}

TEST(OnDemandVersionerTest, QueryHasTheFourRowsOfTheKey) {
  OnDemandVersioner versioner("http://x/", "qor", "");
  versioner.BuildQuery("product=qor;region=EU;productvariant=1");
  EXPECT_EQ(versioner.Query().Format("qor"),
            "<version program=\"qor\">"
            "<record program=\"Orvo\" component=\"Mac\" version=\"1\" />"
            "<record program=\"Daza\" component=\"cdn\" version=\"1\" />"
            "<record program=\"qor\" component=\"EU\" version=\"1\" />"
            "<record program=\"qor\" component=\"blob\" version=\"1\" />"
            "</version>");
  // A key without a region still asks, with an empty component.
  versioner.BuildQuery("product=qor;productvariant=2");
  // The variant lands in the last field of the product's own row: productvariant=2 gives "2"
  // there.
  EXPECT_EQ(versioner.Query().Rows()[2].fields,
            (std::vector<std::string>{"qor", "", "", "2"}));
}

TEST(OnDemandVersionerTest, FetchPostsTheQueryAndReadsTheConfiguration) {
  Shared::Testing::RecordingServer server;
  // The blob record names the two hashes in the opposite order to the product record. As
  // gameDataHash must equal kTorrentMd5, taking the blob's second field instead of its third would
  // fail the test.
  server.Set("/version", Shared::Testing::Route::Body(Answer(ProductText(), "9;" + std::string(kManifestMd5) + ";" + kTorrentMd5)));
  OnDemandVersioner versioner(server.URL("/version"), "qor", "product=qor;region=EU;productvariant=1");
  ASSERT_TRUE(versioner.Fetch());
  EXPECT_TRUE(versioner.IsFresh());
  ASSERT_EQ(server.Count(), 1u);
  const Shared::Testing::SeenRequest request = server.Requests()[0];
  EXPECT_EQ(request.method, "POST");
  // With position 0, rfind can match only at the start, so this is a prefix test and bytes after
  // the query do not fail it.
  EXPECT_EQ(request.body.rfind(versioner.Query().Format("qor"), 0), 0u);  // the query, as it is
  EXPECT_NE(request.Header("Content-Type").find("text/html"), std::string::npos);

  const ProductConfig& config = versioner.GetOnDemandAnswer()->config;
  EXPECT_EQ(config.configUrl, kConfigUrl);
  EXPECT_EQ(config.torrentHash, Bytes(kTorrentMd5));
  EXPECT_EQ(config.mfilHash, Bytes(kManifestMd5));
  EXPECT_EQ(config.gameDataHash, Bytes(kTorrentMd5));
  EXPECT_EQ(config.configXmlHash, Bytes("00112233445566778899aabbccddeeff"));
  EXPECT_EQ(config.build, 7);
  EXPECT_EQ(versioner.GetBlobVersion(), 9);
  EXPECT_EQ(versioner.GetCdnText(), "127.0.0.1|127.0.0.2");
  ASSERT_TRUE(config.serverList);
  config.serverList->Lock();
  const bool first = config.serverList->Find("http://127.0.0.1") != config.serverList->Servers().end();
  const bool second = config.serverList->Find("http://127.0.0.2") != config.serverList->Servers().end();
  config.serverList->Unlock();
  EXPECT_TRUE(first);
  EXPECT_TRUE(second);
}

TEST(OnDemandVersionerTest, IncompleteOrBrokenAnswersFail) {
  const std::string shortHash(31, 'a');
  struct Case {
    const char* what;
    std::string body;
    int status;
    bool ok;
    int32_t build;
  };
  // An empty last field passes but an absent one does not: a product record ending in the manifest
  // MD5 and ';' gives build 0, while one ending right after the MD5 fails. In the same way an
  // empty blob record passes and a blob of just "9" fails.
  const Case cases[] = {
      {"an empty fourth field", Answer(ProductText(""), ""), 200, true, 0},
      {"an empty blob record", Answer(ProductText(), ""), 200, true, 7},
      {"no product record", Answer("", ""), 200, false, 0},
      {"a product record without fields", Answer(kConfigUrl, ""), 200, false, 0},
      {"a 31-digit torrent MD5",
       Answer(std::string(kConfigUrl) + ";" + shortHash + ";" + kManifestMd5 + ";7", ""), 200,
       false, 0},
      {"a manifest MD5 without its ';'",
       Answer(std::string(kConfigUrl) + ";" + kTorrentMd5 + ";" + kManifestMd5, ""), 200, false,
       0},
      {"a blob record of one field", Answer(ProductText(), "9"), 200, false, 0},
      {"no XML", "<version><record", 200, false, 0},
      {"a failed request", "", 500, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Shared::Testing::RecordingServer server;
    server.Set("/v", Shared::Testing::Route::Answer(c.status, c.body));
    OnDemandVersioner versioner(server.URL("/v"), "qor", "product=qor;region=EU;productvariant=1",
                                HttpDownloadSettings{1, 5000, 1000});
    EXPECT_EQ(versioner.Fetch(), c.ok);
    EXPECT_EQ(versioner.IsFresh(), c.ok);
    if (c.ok) {
      EXPECT_EQ(versioner.GetOnDemandAnswer()->config.build, c.build);
    }
  }
}

TEST(OnDemandVersionerTest, SameServiceAndKeyAreEqual) {
  OnDemandVersioner a("http://v/", "qor", "product=qor;region=EU;productvariant=1");
  OnDemandVersioner b("http://v/", "qor", "product=qor;region=EU;productvariant=1");
  OnDemandVersioner c("http://v/", "qor", "product=qor;region=US;productvariant=1");
  EXPECT_TRUE(a.Equals(b));
  EXPECT_FALSE(a.Equals(c));
  // Empty text gives no parts at all, yet an empty part between two '|' is kept, so the parts
  // after it hold their positions.
  EXPECT_EQ(SplitAnswer(""), std::vector<std::string>{});
  EXPECT_EQ(SplitAnswer("a||b"), (std::vector<std::string>{"a", "", "b"}));
}

}  // namespace
}  // namespace Vedev
