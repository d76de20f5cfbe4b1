// The install request bodies: templates filled with the entry's values, folders in slash form
// with escaped quotes, language lists, the instructions' data set, and the size limit.
#include <gtest/gtest.h>
#include <unistd.h>

#include "agent/service/json/Reader.h"
#include "launcher/agent/Backend.h"

namespace Corvane {
namespace {

class Rules : public BaseProductSpecific {
 public:
  std::string ProductCode() const override { return "Gm3R"; }
};

json::Object Parse(const std::string& body) {
  json::Object object;
  json::Reader::Read(body, object);
  return object;
}

const json::Object& Form(const json::Object& body) {
  return body["config"].ConstCast<json::Object>()["form"].ConstCast<json::Object>();
}

std::string Text(const json::UnknownElement& element) {
  return element.ConstCast<json::String>().Value();
}

TEST(InstallBodiesTest, FoldersTravelInSlashFormWithTheirQuotesEscaped) {
  const std::string folder = Backend::BuildGameDirBody("gm3", "C:\\Games\\The \"Best\"");
  EXPECT_NE(folder.find("\"game_dir\":\"C:/Games/The \\\"Best\\\"\""), std::string::npos) << folder;
  const json::Object body = Parse(folder);
  EXPECT_EQ(Text(body["uid"]), "gm3");
  EXPECT_EQ(Text(Form(body)["game_dir"].ConstCast<json::Object>()["game_dir"]),
            "C:/Games/The \"Best\"");
  EXPECT_FALSE(Form(body)["eula"].ConstCast<json::Object>()["eula"].ConstCast<json::Boolean>());

  const std::string ticket =
      Backend::BuildInstallTicketBody("gm3", "D:\\T\"", "\"enUS\", \"deDE\"", true);
  const json::Object parsed = Parse(ticket);
  EXPECT_EQ(parsed["monitor_pid"].ConstCast<json::Number>().Value(), getpid());
  const json::Object& form = Form(parsed);
  EXPECT_EQ(Text(form["game_dir"].ConstCast<json::Object>()["game_dir"]), "D:/T\"");
  EXPECT_EQ(form["language"].ConstCast<json::Object>()["language"].ConstCast<json::Array>().Size(),
            2u);
  EXPECT_TRUE(form["eula"].ConstCast<json::Object>()["eula"].ConstCast<json::Boolean>());
  EXPECT_TRUE(form["finalized"].ConstCast<json::Boolean>());
  EXPECT_TRUE(form["force_install"].ConstCast<json::Boolean>());
  EXPECT_NE(Backend::BuildInstallTicketBody("gm3", "", "", false).find("\"force_install\":false"),
            std::string::npos);
}

TEST(InstallBodiesTest, InstallDataPathKeepsItsQuotes) {
  const std::string body = Backend::BuildInstallDataBody("gm3", "E:\\Disc\\Data");
  EXPECT_EQ(Text(Form(Parse(body))["tome_path"].ConstCast<json::Object>()["tome_path"]),
            "E:/Disc/Data");
  EXPECT_NE(Backend::BuildInstallDataBody("gm3", "a\"b").find("\"tome_path\":\"a\"b\""),
            std::string::npos);
}

TEST(InstallBodiesTest, LanguageLists) {
  struct Case {
    std::vector<std::string> languages;
    const char* list;
  } cases[] = {
      {{}, "[]"},
      {{"enUS"}, "[\"enUS\"]"},
      {{"enUS", "deDE"}, "[\"enUS\", \"deDE\"]"},
      {{"a\"b"}, "[\"a\"b\"]"},  // not escaped
  };
  for (const Case& c : cases) {
    const std::string body = Backend::BuildLanguageBody("gm3", c.languages);
    EXPECT_NE(body.find(std::string("{\"language\":") + c.list + "}"), std::string::npos) << body;
  }
  const std::string longest(2000, 'x');
  const std::string body = Backend::BuildLanguageBody("gm3", {longest});
  EXPECT_NE(body.find("[\"" + std::string(1022, 'x') + "]"), std::string::npos);
}

TEST(InstallBodiesTest, InstructionsCarryTheDataSetOfTheCurrentEntry) {
  Game entry;
  entry.uid = "gm3";
  entry.productSpecific = std::make_unique<Rules>();
  struct Case {
    bool disk, encrypted, migrate;
    const char* dataset;
  } cases[] = {
      {false, false, false, "[\"mac\",\"web\",\"unencrypted\",\"gm3\"]"},
      {true, true, true, "[\"mac\",\"disk\",\"encrypted\",\"gm3\",\"migrate\"]"},
      {true, false, true, "[\"mac\",\"disk\",\"unencrypted\",\"gm3\",\"migrate\"]"},
  };
  for (const Case& c : cases) {
    Game current;
    current.diskInstall = c.disk;
    current.encrypted = c.encrypted;
    current.migrate = c.migrate;
    entry.diskInstall = !c.disk;  // the entry's own flags do not count
    const std::string body = Backend::BuildInstructionsBody(entry, current, false);
    EXPECT_NE(body.find(std::string("\"instructions_dataset\":") + c.dataset + ",\n"),
              std::string::npos)
        << body;
    const json::Object parsed = Parse(body);
    EXPECT_EQ(Text(parsed["instructions_patch_url"]), "");
    EXPECT_EQ(Text(parsed["instructions_product"]), "Gm3R");
    EXPECT_FALSE(parsed["force_install"].ConstCast<json::Boolean>());
  }
}

TEST(InstallBodiesTest, BodiesAreCutAtTheirBuffer) {
  const std::string body = Backend::BuildGameDirBody("gm3", std::string(10000, 'f'));
  EXPECT_EQ(body.size(), 8191u);
  EXPECT_EQ(Backend::FormatBody("%s", std::string(9000, 'a').c_str()).size(), 8191u);
}

}  // namespace
}  // namespace Corvane
