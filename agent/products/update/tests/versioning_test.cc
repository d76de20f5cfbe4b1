// The version service's query and answer: the query text, how answer records reach their rows,
// the simple versioner's reading of its rows, the instructions blob names, and fetches through a
// loopback version service (cpp-httplib) with the second attempt's build.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "agent/products/update/SimpleVersioner.h"
#include "agent/products/update/Versioning.h"
#include "core/Testing/LoopbackServer.h"

namespace Vedev {
namespace {

using Strings = std::vector<std::string>;

// A query of fixed rows.
class RowsQuery : public Versioning::LdapXml {
 public:
  explicit RowsQuery(std::vector<Strings> rows) : m_fixed(std::move(rows)) {}
  void BuildQuery(const std::string&) override {
    m_rows.clear();
    for (const Strings& row : m_fixed) {
      m_rows.emplace_back();
      m_rows.back().Set(row[0], row[1], row[2]);
    }
  }
  bool TakeAnswers() override {
    ++takes;
    return true;
  }
  std::string GetProgram() const override { return "Daza"; }
  Strings Texts() const {
    Strings texts;
    for (const Versioning::QueryRow& row : m_rows) texts.push_back(row.text);
    return texts;
  }
  int takes = 0;

 private:
  std::vector<Strings> m_fixed;
};

TEST(VersionQueryTest, TheQueryHasOneRecordPerRowAndItsValuesCannotBreakOut) {
  RowsQuery query({{"Daza", "cdn", "1"}, {"q\"<&>", "Mac", "17"}});
  std::string text;
  ASSERT_TRUE(query.Format("", text));
  EXPECT_EQ(text,
            "<version program=\"Daza\">"
            "<record program=\"Daza\" component=\"cdn\" version=\"1\" />"
            "<record program=\"q&quot;&lt;&amp;&gt;\" component=\"Mac\" version=\"17\" />"
            "</version>");
}

struct AnswerCase {
  const char* name;
  const char* answer;
  Strings texts;  // of rows (Daza, cdn) and (Daza, cfg)
  bool parsed;
};

class VersionAnswerTest : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(VersionAnswerTest, RecordsReachTheRowsTheyName) {
  const AnswerCase& c = GetParam();
  RowsQuery query({{"Daza", "cdn", "1"}, {"Daza", "cfg", "1"}});
  std::string text;
  query.Format("", text);
  EXPECT_EQ(query.Parse(c.answer), c.parsed) << c.name;
  EXPECT_EQ(query.Texts(), c.texts) << c.name;
  EXPECT_EQ(query.takes, c.parsed ? 1 : 0) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, VersionAnswerTest,
    ::testing::Values(
        AnswerCase{"both",
                   "<version><record program=\"Daza\" component=\"cdn\">a|b</record>"
                   "<record program=\"Daza\" component=\"cfg\">c.xml</record></version>",
                   {"a|b", "c.xml"}, true},
        AnswerCase{"no component, or the component first",
                   "<v><record program=\"Daza\">x</record>"
                   "<record component=\"cfg\" program=\"Daza\">y</record></v>",
                   {"", ""}, true},
        AnswerCase{"a text beginning with a line break",
                   "<v><record program=\"Daza\" component=\"cdn\">\nhost</record></v>",
                   {"", ""}, true},
        AnswerCase{"the later of two records wins",
                   "<v><record program=\"Daza\" component=\"cdn\">old</record>"
                   "<record program=\"Daza\" component=\"cdn\">new</record></v>",
                   {"new", ""}, true},
        AnswerCase{"another program", "<v><record program=\"Orvo\" component=\"cdn\">z</record></v>",
                   {"", ""}, true},
        AnswerCase{"an empty answer", "", {"", ""}, true},
        AnswerCase{"broken XML keeps what was read",
                   "<v><record program=\"Daza\" component=\"cdn\">a</record><record", {"a", ""},
                   false}),
    [](const ::testing::TestParamInfo<AnswerCase>& info) {
      std::string name = info.param.name;
      for (char& c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
      }
      return name;
    });

TEST(VersionAnswerTest, SplitAnswerKeepsEmptyItems) {
  EXPECT_EQ(Versioning::SplitAnswer("a||b|"), (Strings{"a", "", "b", ""}));
  EXPECT_TRUE(Versioning::SplitAnswer("").empty());
}

const char kMd5[] = "0123456789ABCDEF0123456789abcdef";

// An answer for the five rows of a simple versioner of "qor".
std::string SimpleAnswer(const std::string& own, const std::string& blob) {
  return "<version><record program=\"Daza\" component=\"cdn\">cdn.example|eu.example</record>"
         "<record program=\"Daza\" component=\"cfg\">cfg/agent.xml</record>"
         "<record program=\"qor\" component=\"Mac\">" + own + "</record>"
         "<record program=\"qor\" component=\"blob\">" + blob + "</record></version>";
}

TEST(SimpleVersionerTest, TheOwnAnswerGivesThePatchesAndTheBuilds) {
  SimpleRemoteVersioner versioner("", "qor", [](bool) { return 90; });
  std::string query;
  versioner.Format("", query);
  EXPECT_NE(query.find("<record program=\"qor\" component=\"Mac\" version=\"90\" />"),
            std::string::npos);
  EXPECT_NE(query.find("<record program=\"Orvo\" component=\"Mac\" version=\"1\" />"),
            std::string::npos);
  ASSERT_TRUE(versioner.Versioning::LdapXml::Parse(SimpleAnswer("a/b/p.torrent;c\\f.torrent;100;90;80",
                                           std::string("123;") + kMd5 + ";" + kMd5)));
  EXPECT_EQ(versioner.GetPatchPath(), "a/b/p.torrent");
  EXPECT_EQ(versioner.GetPatchFileName(), "p.torrent");
  EXPECT_EQ(versioner.GetFullFileName(), "f.torrent");
  EXPECT_EQ(versioner.GetFirstBuild(), 100);
  EXPECT_EQ(versioner.GetPatchFromBuild(), 90);
  EXPECT_EQ(versioner.GetCriticalBuild(), 80);
  EXPECT_EQ(versioner.GetCdnText(), "cdn.example|eu.example");
  EXPECT_EQ(versioner.GetCfgText(), "cfg/agent.xml");
  EXPECT_EQ(versioner.GetInstallBlob(), std::string("123/qor_install_") + kMd5 + ".blob");
  EXPECT_EQ(versioner.GetGameBlob(), std::string("123/qor_game_") + kMd5 + ".blob");
  EXPECT_EQ(versioner.GetGameMd5()[15], 0xEF);
  EXPECT_TRUE(versioner.ReachesFirstBuild(100));
  EXPECT_FALSE(versioner.ReachesFirstBuild(99));
  EXPECT_TRUE(versioner.IsBelowCriticalBuild(79));
  const SimpleVersionAnswer* answer = versioner.GetSimpleAnswer();
  EXPECT_EQ(answer->build, 100);
  EXPECT_EQ(answer->cdnHosts, "cdn.example|eu.example");
}

TEST(SimpleVersionerTest, ShortAnswersFailAndKeepWhatWasRead) {
  struct Case {
    const char* own;
    const char* blob;
    bool ok;
    int32_t firstBuild;
  } cases[] = {
      {"p.torrent;f.torrent;100;", "", false, 100},  // the fourth ";" is missing
      {"p.torrent;f.torrent;100", "", false, -1},
      {"", "", true, -1},  // no own answer: the builds stay
      {"p;f;7;6;5", "1;2", false, -1},  // a blob answer of two fields
  };
  for (const Case& c : cases) {
    SimpleRemoteVersioner versioner("", "qor", nullptr);
    std::string query;
    versioner.Format("", query);
    EXPECT_EQ(versioner.Versioning::LdapXml::Parse(SimpleAnswer(c.own, c.blob)), c.ok) << c.own;
    EXPECT_EQ(versioner.GetFirstBuild(), c.firstBuild) << c.own;
    EXPECT_EQ(versioner.GetCdnText(), "cdn.example|eu.example") << c.own;
  }
}

TEST(RemoteInstructionsTest, AShortMd5IsReadWithoutGoingPastIt) {
  RemoteInstructions instructions("Daza");
  EXPECT_TRUE(instructions.Parse(""));
  EXPECT_EQ(instructions.GetInstallBlob(), "");
  EXPECT_FALSE(instructions.Parse("1;2"));
  ASSERT_TRUE(instructions.Parse(";ab;FF;extra"));
  EXPECT_EQ(instructions.GetInstallBlob(), "daza_install_ab.blob");
  EXPECT_EQ(instructions.GetInstallMd5()[0], 0xAB);
  EXPECT_EQ(instructions.GetInstallMd5()[1], 0);
  EXPECT_EQ(instructions.GetGameMd5()[0], 0xFF);
}

// A version service on loopback that answers the posted queries from a script.
class VersionService {
 public:
  VersionService()
      : m_server([this](httplib::Server& server) {
          server.Post("/patch", [this](const httplib::Request& request, httplib::Response& reply) {
            std::lock_guard<std::mutex> lock(m_mutex);
            queries.push_back(request.body);
            types.push_back(request.get_header_value("Content-Type"));
            if (failures > 0) {
              --failures;
              reply.status = 500;
              return;
            }
            reply.set_content(answer, "text/xml");
          });
        }) {}
  std::string Url() const { return m_server.URL("/patch"); }

  std::mutex m_mutex;
  std::string answer;
  int failures = 0;
  Strings queries;
  Strings types;

 private:
  Quillmar::Testing::LoopbackServer m_server;
};

TEST(SimpleVersionerTest, AFailedFetchIsTriedAgainWithTheRetryBuild) {
  VersionService service;
  service.answer = SimpleAnswer("p.torrent;f.torrent;100;90;80", "");
  service.failures = 1;
  SimpleRemoteVersioner versioner(service.Url(), "qor", [](bool retry) { return retry ? 1 : 90; });
  EXPECT_FALSE(versioner.IsFresh());
  ASSERT_TRUE(versioner.Fetch());
  EXPECT_TRUE(versioner.IsFresh());
  EXPECT_TRUE(versioner.IsRetry());
  ASSERT_EQ(service.queries.size(), 2u);
  EXPECT_NE(service.queries[0].find("version=\"90\""), std::string::npos);
  EXPECT_NE(service.queries[1].find("version=\"1\""), std::string::npos);
  EXPECT_EQ(service.types[1], "text/html");
  EXPECT_EQ(versioner.GetFirstBuild(), 100);

  // Equal when the other reports what this one's provider answers for its retry flag.
  SimpleRemoteVersioner same("http://elsewhere/", "qor", [](bool retry) { return retry ? 1 : 90; });
  SimpleRemoteVersioner other("", "qor", [](bool) { return 5; });
  EXPECT_TRUE(same.Equals(versioner));
  EXPECT_FALSE(other.Equals(versioner));

  // Both attempts failing: no answer, and the old answer time stays.
  service.failures = 2;
  const int64_t stamped = versioner.GetAnswerTime();
  EXPECT_FALSE(versioner.Fetch());
  EXPECT_EQ(versioner.GetAnswerTime(), stamped);
}

}  // namespace
}  // namespace Vedev
