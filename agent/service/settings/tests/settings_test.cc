/*
 * Checks the XML reader on its own, then the Settings store fed with texts, and last the store fed
 * by downloads from a TextServer. The download tests count the server's requests, which tells a
 * real fetch from a reuse of the text the store already keeps. Those counts depend on "url_retry",
 * which the served configuration itself sets.
 */
#include "agent/service/settings/Settings.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <map>
#include <string>

#include "agent/service/fetch/testing/TextServer.h"
#include "agent/service/settings/SettingsXml.h"
#include "core/System/String/Hex.h"
#include "core/System/Hash/MD5.h"

namespace Vedev {
namespace {

using Values = std::map<std::string, std::string>;

// Hashes the exact bytes of the text, so a path made from it fits only a served text that is the
// same byte for byte.
std::string Md5Hex(const std::string& text) {
  uint8_t digest[16];
  Quillmar::Util::MD5(digest, text.data(), text.size());
  return Quillmar::String::BytesToHexText(digest, sizeof digest);
}

TEST(SettingsXml, SettingElementsSetTheirNamesToTheirValues) {
  struct Case {
    const char* name;
    std::string xml;
    Values values;
  };
  // XML attribute names are case-sensitive, so name and NAME in one element are two attributes and
  // not a duplicate that the parser would reject.
  const Case cases[] = {
      {"plain", R"(<c><setting name="a" value="1"/></c>)", {{"a", "1"}}},
      {"capitals", R"(<C><SETTING NAME="a" VALUE="1"/></C>)", {{"a", "1"}}},
      {"at any depth", R"(<x><y><z><Setting Name="a" Value="2"></Setting></z></y></x>)",
       {{"a", "2"}}},
      {"the root itself", R"(<setting name="a" value="3"/>)", {{"a", "3"}}},
      {"the later value wins",
       R"(<c><setting name="a" value="1"/><setting name="a" value="2"/></c>)", {{"a", "2"}}},
      {"names are case-sensitive",
       R"(<c><setting name="a" value="1"/><setting name="A" value="2"/></c>)",
       {{"a", "1"}, {"A", "2"}}},
      {"either attribute missing",
       R"(<c><setting name="a"/><setting value="1"/><setting/></c>)", {}},
      {"other elements", R"(<c><option name="a" value="1"/><settings name="b" value="2"/></c>)",
       {}},
      {"of two names the later counts before the value",
       R"(<c><setting name="a" NAME="b" value="1"/></c>)", {{"b", "1"}}},
      {"after the value the scan has stopped",
       R"(<c><setting name="a" value="1" NAME="b" VALUE="2"/></c>)", {{"a", "1"}}},
      {"texts as XML gives them",
       R"(<c><setting name="a" value=""/><setting name="b" value="&lt;x&gt; &amp; y"/></c>)",
       {{"a", ""}, {"b", "<x> & y"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh map for each case lets the comparison also catch entries that should not have been
    // stored.
    Values values;
    std::string error;
    EXPECT_TRUE(ReadSettingsXml(c.xml, &values, &error)) << error;
    EXPECT_EQ(values, c.values);
  }
}

TEST(SettingsXml, AnXmlErrorSaysWhereAndKeepsWhatCameBefore) {
  // The map starts with an entry of its own to show that a failed read does not clear it.
  Values values{{"old", "kept"}};
  std::string error;
  // The text breaks off inside the tag on its third line. The setting on the second line has been
  // handed over by then, so a=1 is stored although the read fails.
  EXPECT_FALSE(ReadSettingsXml("<c>\n<setting name=\"a\" value=\"1\"/>\n<broken", &values,
                               &error));
  EXPECT_EQ(values, (Values{{"old", "kept"}, {"a", "1"}}));
  EXPECT_NE(error.find("line 3"), std::string::npos) << error;
  EXPECT_FALSE(ReadSettingsXml("", &values, &error));
  // The explicit length of 8 (3 + 1 + 4) keeps the null byte in the string; without it the string
  // would end after "<c>" and test an unclosed element instead.
  EXPECT_FALSE(ReadSettingsXml(std::string("<c>\0</c>", 8), &values, &error));
}

TEST(Settings, ReadsStoreTheirDefaultsAndReadNumbersAsAtoiDoes) {
  Settings store;
  EXPECT_EQ(store.GetInt("url_retry", 10), 10);
  // The first read has stored its default as text, which is why the next read answers 10 and not
  // 3.
  EXPECT_EQ(store.Find("url_retry"), "10");
  EXPECT_EQ(store.GetInt("url_retry", 3), 10);  // stored now: the default no longer counts
  EXPECT_EQ(store.GetString("host", "a.example"), "a.example");
  EXPECT_EQ(store.Find("host"), "a.example");
  EXPECT_EQ(store.Find("absent"), std::nullopt);
  EXPECT_EQ(store.GetInt("negative", -5), -5);
  EXPECT_EQ(store.Find("negative"), "-5");

  struct Case {
    const char* text;
    int32_t value;
  };
  // Leading blanks are skipped and reading stops at the first character that is no digit, so "4 2"
  // gives 4 and "0x10" gives 0. Numbers beyond 32 bits end at the nearest limit. The lowest value
  // is written as -2147483647 - 1 because 2147483648 does not fit an int before the minus applies.
  const Case cases[] = {
      {"42", 42},          {" \t42x", 42},        {"+7", 7},
      {"-7", -7},          {"abc", 0},            {"", 0},
      {"4 2", 4},          {"0x10", 0},           {"2147483647", 2147483647},
      {"99999999999", 2147483647},                {"-2147483648", -2147483647 - 1},
      {"-99999999999", -2147483647 - 1},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(store.SetText(std::string("<c><setting name=\"n\" value=\"") + c.text +
                              "\"/></c>"));
    // The default of 1 differs from the 0 expected for "abc" and the empty text, so falling back
    // to the default would show up here.
    EXPECT_EQ(store.GetInt("n", 1), c.value) << c.text;
  }
}

TEST(Settings, LoadingAddsAndReplacesButNeverRemoves) {
  Settings store;
  EXPECT_TRUE(store.SetText(R"(<c><setting name="a" value="1"/><setting name="b" value="2"/></c>)"));
  EXPECT_TRUE(store.SetText(R"(<c><setting name="b" value="3"/></c>)"));
  EXPECT_EQ(store.Find("a"), "1");
  EXPECT_EQ(store.Find("b"), "3");
  // The closing tag is missing, so SetText fails, yet "c" was read before the error and is set.
  // The failed text also becomes the one GetText returns.
  EXPECT_FALSE(store.SetText("<c><setting name=\"c\" value=\"4\"/>"));
  EXPECT_EQ(store.Find("c"), "4");
  EXPECT_EQ(store.GetText(), "<c><setting name=\"c\" value=\"4\"/>");
  EXPECT_FALSE(store.Load());
}

// Gives each test its own server and one configuration text. The text sets "url_retry" to 2, so a
// download that fails after it was loaded is expected to make exactly two requests.
class SettingsDownloadTest : public ::testing::Test {
 protected:
  static constexpr const char* kConfig =
      R"(<config><setting name="tracker_port" value="80"/><SETTING NAME="url_retry" VALUE="2"/></config>)";

  // The path of kConfig named by its MD5, as the Vedev's configuration downloads are.
  std::string HashedPath() const { return "/cfg/" + Md5Hex(kConfig) + ".xml"; }

  Testing::TextServer m_server;
};

TEST_F(SettingsDownloadTest, LoadsTheDownloadedText) {
  m_server.Serve("/cfg/agent.xml", kConfig);
  Settings store;
  EXPECT_TRUE(store.LoadFromUrl(m_server.URL("/cfg/agent.xml").c_str(), nullptr, nullptr));
  // The default differs from the configured port, so 80 can only come from the download.
  EXPECT_EQ(store.GetInt("tracker_port", 3724), 80);
  EXPECT_EQ(store.GetText(), kConfig);

  // A failed download changes nothing; "url_retry" (now 2) says how often it is tried.
  EXPECT_FALSE(store.LoadFromUrl(m_server.URL("/cfg/missing.xml").c_str(), nullptr, nullptr));
  EXPECT_EQ(m_server.Requests("/cfg/missing.xml"), 2);
  EXPECT_EQ(store.GetText(), kConfig);
  EXPECT_EQ(store.Find("tracker_port"), "80");
}

TEST_F(SettingsDownloadTest, AnMd5InTheUrlChecksTheTextAndSparesTheDownload) {
  m_server.Serve(HashedPath(), kConfig);
  Settings store;
  ASSERT_TRUE(store.LoadFromUrl(m_server.URL(HashedPath()).c_str(), nullptr, nullptr));
  EXPECT_EQ(m_server.Requests(HashedPath()), 1);

  // The same URL again: the kept text has the MD5, nothing is fetched.
  ASSERT_TRUE(store.LoadFromUrl(m_server.URL(HashedPath()).c_str(), nullptr, nullptr));
  EXPECT_EQ(m_server.Requests(HashedPath()), 1);

  // A text that does not match its name is refused after "url_retry" tries.
  const std::string wrong = "/cfg/" + Md5Hex("other") + ".xml";
  m_server.Serve(wrong, R"(<c><setting name="tracker_port" value="1"/></c>)");
  EXPECT_FALSE(store.LoadFromUrl(m_server.URL(wrong).c_str(), nullptr, nullptr));
  EXPECT_EQ(m_server.Requests(wrong), 2);
  // The refused text was well-formed and set the port to 1; finding 80 shows that it was dropped
  // before any of its settings were applied.
  EXPECT_EQ(store.Find("tracker_port"), "80");
  EXPECT_EQ(store.GetText(), kConfig);
}

TEST_F(SettingsDownloadTest, SettingsSurviveARestartAsTheKeptText) {
  m_server.Serve(HashedPath(), kConfig);
  std::string kept;
  {
    // The inner scope ends the first store, so only the string carries anything over to the
    // second.
    Settings before;
    ASSERT_TRUE(before.LoadFromUrl(m_server.URL(HashedPath()).c_str(), nullptr, nullptr));
    kept = before.GetText();
  }
  // The next run gets the kept text back from its database, then asks for the same download.
  Settings after;
  EXPECT_TRUE(after.SetText(kept));
  EXPECT_EQ(after.GetInt("tracker_port", 3724), 80);
  EXPECT_TRUE(after.LoadFromUrl(m_server.URL(HashedPath()).c_str(), nullptr, nullptr));
  // The count is still the one from the first store: the second recognised its text by the MD5 in
  // the path.
  EXPECT_EQ(m_server.Requests(HashedPath()), 1);
}

TEST_F(SettingsDownloadTest, ReadersDoNotWaitForADownload) {
  m_server.Serve("/cfg/slow.xml", kConfig);
  m_server.Hold("/cfg/slow.xml");
  Settings store;
  // Reading a missing setting stores the default, so this line sets "url_timeout" to 5000 before
  // the download begins.
  store.GetInt("url_timeout", 5000);
  auto loading = std::async(std::launch::async, [&] {
    return store.LoadFromUrl(m_server.URL("/cfg/slow.xml").c_str(), nullptr, nullptr);
  });
  // The reader may start only once the request has reached the server; otherwise it could finish
  // before the download began and prove nothing.
  ASSERT_TRUE(m_server.WaitForRequests("/cfg/slow.xml", 1));
  auto reading = std::async(std::launch::async, [&] { return store.GetInt("url_retry", 10); });
  // The bounded wait turns a blocked reader into a failed check, and the release that follows
  // still comes.
  EXPECT_EQ(reading.wait_for(std::chrono::seconds(3)), std::future_status::ready);
  m_server.Release("/cfg/slow.xml");
  EXPECT_TRUE(loading.get());
  // The read took place before the text arrived, so it answers its default and stores 10; the
  // finished load then replaces that with 2.
  EXPECT_EQ(reading.get(), 10);
  EXPECT_EQ(store.GetInt("url_retry", 10), 2);
}

}  // namespace
}  // namespace Vedev
