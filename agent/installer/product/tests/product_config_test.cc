// The product configuration client: the version service and the configuration XML served by a
// cpp-httplib server on loopback, the XML reader's rules on small documents, and the answers
// derived from what was read.
#include "agent/installer/product/ProductConfig.h"

#include <gtest/gtest.h>

#include <list>
#include <string>
#include <vector>

#include "shared/Testing/RecordingServer.h"

namespace Installer {
namespace {

using Shared::Testing::RecordingServer;
using Shared::Testing::Route;
using Version::ProgramCode;

const ProgramCode kQor = ProgramCode::FromText("Qor");
const ProgramCode kGame = ProgramCode::FromText("Game");
constexpr char kTorrentMd5[] = "00112233445566778899aabbccddeeff";
constexpr char kManifestMd5[] = "ffeeddccbbaa99887766554433221100";

// Only the two servers with an id inside the Qor section should be taken. The K2 server, the one
// without an id and the one after the section must not appear in any result. The setting inside
// <deep> shows that nested elements of the section still count.
constexpr char kConfigXml[] =
    "<config>"
    "<version product=\"K2\"><server id=\"k2\" url=\"http://k2/\"/></version>"
    "<version product=\"Qor\">"
    "  <server id=\"eu\" url=\"http://eu.example/data\"/>"
    "  <server id=\"us\" url=\"http://us.example/data/\"/>"
    "  <server url=\"http://no-id/\"/>"
    "  <setting name=\"localeset\" value=\"enUS deDE\"/>"
    "  <deep><setting name=\"PortRangeMin\" value=\"7000\"/></deep>"
    "</version>"
    "<server id=\"outside\" url=\"http://outside/\"/>"
    "</config>";

// Both services run on one loopback server, and pauses are recorded instead of slept, so retries
// cost no time and can be counted. The callbacks in Options capture the fixture, so a
// ProductConfig made from them must not outlive the test.
class ProductConfigTest : public ::testing::Test {
 protected:
  ProductConfig::Options Options() {
    ProductConfig::Options options;
    options.report.sleep = [this](uint32_t ms) { m_pauses.push_back(ms); };
    options.sleep = [this](uint32_t ms) { m_pauses.push_back(ms); };
    return options;
  }
  std::string Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(m_server.Port()) + path;
  }
  // Wraps the text in the single record that the Qor/Game query looks up. Calling it again swaps
  // the answer for later requests.
  void AnswerVersion(const std::string& text) {
    m_server.Set("/version", Route::Body("<answers><record program=\"Qor\" component=\"Game\">" +
                                         text + "</record></answers>"));
  }

  RecordingServer m_server;
  std::vector<uint32_t> m_pauses;
};

TEST_F(ProductConfigTest, StreamingConfigFromTheVersionAnswerAndTheDownloadedXml) {
  // The four fields are the configuration URL, the torrent digest, the manifest digest and a
  // number that ends up in the file names. Blanks after a semicolon are dropped, so the digests
  // come out clean.
  AnswerVersion(Url("/cfg.xml") + "; " + kTorrentMd5 + ";  " + kManifestMd5 + ";17");
  m_server.Set("/cfg.xml", Route::Body(kConfigXml, /*failFirst=*/2));
  ProductConfig config(1, kQor, Options());
  const std::vector<Version::VersionRecord> queries = {{kQor, kGame, "", "1.2.3.4"}};
  ASSERT_TRUE(config.CollectRecords(queries, Url("/version")));

  std::string text = "old";
  ASSERT_TRUE(config.WriteStreamingConfig(kQor, kGame, "retail", &text));
  EXPECT_TRUE(config.IsLoaded());
  // The eu URL gains the trailing slash it lacked, while the us URL already had one and is not
  // doubled. The manifest name is built from the lower-case program code, 17 and the manifest
  // digest. The old text is replaced, not appended to.
  EXPECT_EQ(text, std::string("version=2\r\n"
                              "server=eu\r\n\tlocation=http://eu.example/data/\r\n"
                              "server=us\r\n\tlocation=http://us.example/data/\r\n"
                              "manifest_partial=qor-17-") +
                      kManifestMd5 + ".mfil");
  EXPECT_EQ(m_pauses, (std::vector<uint32_t>{100, 100}));  // two failed downloads
  EXPECT_EQ(config.Data().GetTorrentName(), std::string("qor-17-") + kTorrentMd5 + ".torrent");
  EXPECT_EQ(config.Data().GetTorrentDigest()[15], 0xff);
  EXPECT_EQ(config.Data().GetLocaleSet(), "enUS deDE");
  // Only a minimum of 7000 is set, so the maximum stays at its default of 6999. The minimum is
  // then lowered to that, since a range may not start above its end.
  EXPECT_EQ(config.Data().GetPortRange(), std::make_pair(6999u, 6999u));

  // Loaded once: a second call downloads nothing.
  const size_t requests = m_server.Requests().size();
  ASSERT_TRUE(config.WriteStreamingConfig(kQor, kGame, "", &text));
  EXPECT_EQ(m_server.Requests().size(), requests);
}

TEST_F(ProductConfigTest, AnswersWithOtherThanFourFieldsOrNoRecordAreRefused) {
  // One field too few and one too many. The record itself is collected without complaint; it is
  // refused only when the configuration is to be written, and the caller's text stays untouched.
  for (const char* answer : {"a;b;c", "a;b;c;d;e"}) {
    AnswerVersion(answer);
    ProductConfig config(1, kQor, Options());
    ASSERT_TRUE(config.CollectRecords({{kQor, kGame, "", "1"}}, Url("/version")));
    std::string text = "kept";
    EXPECT_FALSE(config.WriteStreamingConfig(kQor, kGame, "", &text)) << answer;
    EXPECT_EQ(text, "kept");
  }
  AnswerVersion(" x ; y  ;;z ");
  ProductConfig config(1, kQor, Options());
  ASSERT_TRUE(config.CollectRecords({{kQor, kGame, "", "1"}}, Url("/version")));
  std::list<std::string> fields = {"tail"};
  ASSERT_TRUE(config.FindRecord(kQor, kGame, &fields));
  // Leading blanks go, trailing ones stay on every field but the last, and an empty field still
  // counts. The fields are placed in front of what the list already held.
  EXPECT_EQ(fields, (std::list<std::string>{"x ", "y  ", "", "z", "tail"}));
  // A null list is accepted when only the existence of a record matters.
  EXPECT_FALSE(config.FindRecord(kQor, ProgramCode::FromText("enUS"), nullptr));
  EXPECT_FALSE(config.Parse(kQor, ProgramCode::FromText("enUS"), ""));

  m_server.Set("/version", Route::Status(500));
  EXPECT_FALSE(config.CollectRecords({{kQor, kGame, "", "1"}}, Url("/version")));
  // The same lookup succeeded above, so a failed collection also drops the records gathered
  // earlier.
  EXPECT_FALSE(config.FindRecord(kQor, kGame, nullptr));
}

// A configuration XML that does not parse is a failure, not a load: nothing is written, and the
// next call fetches it again.
TEST_F(ProductConfigTest, AnUnreadableConfigurationIsAFailureAndIsFetchedAgain) {
  AnswerVersion(Url("/cfg.xml") + ";t;m;3");
  // A complete server element comes before the break. Reading it must not make the configuration
  // count as loaded.
  m_server.Set("/cfg.xml", Route::Body("<c><version product=\"Qor\"><server id=\"a\" url=\"u\"/>"
                                       "<broken"));
  ProductConfig config(1, kQor, Options());
  ASSERT_TRUE(config.CollectRecords({{kQor, kGame, "", "1"}}, Url("/version")));
  std::string text = "kept";
  EXPECT_FALSE(config.Parse(kQor, kGame, ""));
  EXPECT_FALSE(config.WriteStreamingConfig(kQor, kGame, "", &text));
  EXPECT_FALSE(config.IsLoaded());
  EXPECT_EQ(text, "kept");

  m_server.Set("/cfg.xml", Route::Body(kConfigXml));
  // The same object recovers without collecting the records again, because the failed load left
  // the version answer in place.
  ASSERT_TRUE(config.WriteStreamingConfig(kQor, kGame, "", &text));
  EXPECT_TRUE(config.IsLoaded());
  EXPECT_NE(text.find("server=eu\r\n"), std::string::npos) << text;
}

TEST(ProductConfigXmlTest, ElementRules) {
  ProductConfigData data(kQor);
  // A threshold needs all three numbers and none may be negative, so one of three is kept. The
  // second setting "a" has no value and overwrites "1" with an empty text, and a setting without a
  // name is skipped. Priority files are read outside a version section but need a type, so two of
  // three remain.
  ASSERT_TRUE(ReadProductConfigXml(
      "<r><version product=\"Qor\">"
      "<threshold speed=\"10\" red=\"20\" yellow=\"30\"/>"
      "<threshold speed=\"10\" red=\"-1\" yellow=\"30\"/>"
      "<threshold speed=\"10\" yellow=\"30\"/>"
      "<setting name=\"a\" value=\"1\"/><setting name=\"a\"/><setting value=\"x\"/>"
      "<version product=\"K2\"/>"  // its end closes the section
      "<setting name=\"after\" value=\"1\"/>"
      "</version>"
      "<priorityfile product=\"Qor\" type=\"BG\" url=\"p/00112233445566778899aabbccddeeff.pri\"/>"
      "<priorityfile product=\"Qor\" type=\"short\" url=\"p/0011.pri\"/>"
      "<priorityfile product=\"Qor\" url=\"p/x.pri\"/>"
      "</r>",
      data));
  ASSERT_EQ(data.thresholds.size(), 1u);
  EXPECT_EQ(data.thresholds[0].speed, 10);
  EXPECT_EQ(data.thresholds[0].red, 20);
  EXPECT_EQ(data.thresholds[0].yellow, 30);
  EXPECT_EQ(data.settings, (std::map<std::string, std::string>{{"a", ""}}));
  // Lookups ignore the case of product and type. The hash is the file name without its extension,
  // and only when it is a full 32-digit digest: "0011" gives an empty text.
  EXPECT_EQ(data.GetPriorityFileHash("QOR", "bg"), "00112233445566778899aabbccddeeff");
  EXPECT_EQ(data.GetPriorityFileHash("Qor", "short"), "");
  EXPECT_EQ(data.priorityFileUrls.size(), 2u);
  EXPECT_EQ(data.GetPriorityFileUrl("Qor", "none"), "");
  // No server listed: the URLs have no server part.
  EXPECT_EQ(data.GetPriorityFileUrl("qor", "short"), "p/0011.pri");
}

TEST(ProductConfigXmlTest, HostileDocumentsAreRefused) {
  std::string nested;
  for (int i = 0; i < 300; ++i) nested += "<a>";
  // The entity b would expand to just 60 characters, and the document is otherwise complete. It is
  // refused all the same, so the refusal does not depend on how large the expansion gets.
  const char* laughs =
      "<!DOCTYPE r [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;\">]><r>&b;</r>";
  for (const std::string& text : {nested, std::string(laughs), std::string("<r>"), std::string()}) {
    ProductConfigData data(kQor);
    EXPECT_FALSE(ReadProductConfigXml(text, data)) << text.substr(0, 40);
  }
}

TEST(ProductConfigDataTest, ServerChoicePortsAndPeak) {
  ProductConfigData data(kQor);
  EXPECT_FALSE(data.ChooseServer());
  EXPECT_EQ(data.GetServerUrl(), "");
  data.servers = {{"a", "http://a/"}};
  // With no server or a single one there is nothing to switch to, so the answer is false.
  EXPECT_FALSE(data.ChooseServer());
  // The number and the digest are still empty, which leaves just the two hyphens in the name.
  EXPECT_EQ(data.GetTorrentUrl(), "http://a/qor--.torrent");

  data.servers = {{"a", "http://a/"}, {"b", "http://b/"}, {"c", "http://c/"}};
  // From any server but the first, the choice goes back to index 0. From index 0 it is random, so
  // the next checks can only test the range.
  data.serverIndex = 2;
  EXPECT_TRUE(data.ChooseServer());
  EXPECT_EQ(data.serverIndex, 0);
  EXPECT_TRUE(data.ChooseServer());  // from the first: a random one
  EXPECT_GE(data.serverIndex, 0);
  EXPECT_LT(data.serverIndex, 3);

  struct Ports {
    const char* low;
    const char* high;
    std::pair<uint32_t, uint32_t> range;
  };
  // The defaults are 6881 to 6999. A minimum above the maximum is lowered to it: 7000 alone gives
  // 6999 for both, and 8000 with 7100 gives 7100 for both.
  for (const Ports& p : {Ports{nullptr, nullptr, {6881, 6999}}, Ports{"7000", nullptr, {6999, 6999}},
                         Ports{"7000", "7100", {7000, 7100}}, Ports{"8000", "7100", {7100, 7100}}}) {
    data.settings.clear();
    if (p.low != nullptr) data.settings["PortRangeMin"] = p.low;
    if (p.high != nullptr) data.settings["PortRangeMax"] = p.high;
    EXPECT_EQ(data.GetPortRange(), p.range);
  }

  EXPECT_EQ(data.UpdatePeak(5), 5);
  EXPECT_EQ(data.UpdatePeak(0), 4);     // 5 * 90 / 100
  EXPECT_EQ(data.UpdatePeak(100), 100);
  // Multiplying the largest value by 90 first would overflow, so the quotient and the remainder by
  // 100 are scaled apart. For a peak of 5 the same formula gives 0 * 90 + 5 * 90 / 100 = 4.
  data.peak = INT64_MAX;
  EXPECT_EQ(data.UpdatePeak(0), INT64_MAX / 100 * 90 + INT64_MAX % 100 * 90 / 100);
}

}  // namespace
}  // namespace Installer
