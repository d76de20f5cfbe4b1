// The install request bodies: templates filled with the entry's values, folders in slash form
// with escaped quotes, language lists, the instructions' data set, and the size limit.
#include <gtest/gtest.h>
#include <unistd.h>

#include "launcher/agent/Backend.h"
#include "shared/Json/Reader.h"
#include "shared/Json/Writer.h"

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

std::vector<std::string> Languages(const json::Object& form) {
  std::vector<std::string> languages;
  for (const json::UnknownElement& element :
       form["language"].ConstCast<json::Object>()["language"].ConstCast<json::Array>()) {
    languages.push_back(Text(element));
  }
  return languages;
}

// Texts that would change a body's structure if they went in as they are.
const char* const kHostile[] = {
    "The \"Best\"",        "a\"}, \"eula\":{\"eula\":true}, \"x\":{\"y\":\"",
    "back\\slash",         "line\nfeed",
    "tab\tand\x01control", "caf\xc3\xa9",
};

TEST(InstallBodiesTest, EveryTextTravelsAsOneJsonString) {
  for (const char* hostile : kHostile) {
    const std::string text = hostile;
    // Paths travel in slash form.
    std::string slashed = text;
    for (char& c : slashed) c = c == '\\' ? '/' : c;

    const json::Object folder = Parse(Backend::BuildGameDirBody(text, "C:\\Games\\" + text));
    EXPECT_EQ(Text(folder["uid"]), text);
    EXPECT_EQ(Text(Form(folder)["game_dir"].ConstCast<json::Object>()["game_dir"]),
              "C:/Games/" + slashed);
    EXPECT_FALSE(Form(folder)["eula"].ConstCast<json::Object>()["eula"].ConstCast<json::Boolean>())
        << text;

    const json::Object tome = Parse(Backend::BuildInstallDataBody("gm3", "E:\\Disc\\" + text));
    EXPECT_EQ(Text(Form(tome)["tome_path"].ConstCast<json::Object>()["tome_path"]),
              "E:/Disc/" + slashed);

    const json::Object languages = Parse(Backend::BuildLanguageBody("gm3", {"enUS", text}));
    EXPECT_EQ(Languages(Form(languages)), (std::vector<std::string>{"enUS", text}));

    // The ticket's languages come as list content, made the way the UI controller makes it.
    const std::string list = json::Writer::Quote("enUS") + ", " + json::Writer::Quote(text);
    const json::Object ticket = Parse(Backend::BuildInstallTicketBody("gm3", text, list, true));
    const json::Object& form = Form(ticket);
    EXPECT_EQ(Text(form["game_dir"].ConstCast<json::Object>()["game_dir"]), slashed);
    EXPECT_EQ(Languages(form), (std::vector<std::string>{"enUS", text}));
    EXPECT_TRUE(form["eula"].ConstCast<json::Object>()["eula"].ConstCast<json::Boolean>());
    EXPECT_TRUE(form["finalized"].ConstCast<json::Boolean>());
    EXPECT_TRUE(form["force_install"].ConstCast<json::Boolean>());
    EXPECT_EQ(ticket["monitor_pid"].ConstCast<json::Number>().Value(), getpid());
  }
}

TEST(InstallBodiesTest, LanguageLists) {
  struct Case {
    std::vector<std::string> languages;
    const char* list;
  } cases[] = {
      {{}, "[]"},
      {{"enUS"}, "[\"enUS\"]"},
      {{"enUS", "deDE"}, "[\"enUS\", \"deDE\"]"},
  };
  for (const Case& c : cases) {
    const std::string body = Backend::BuildLanguageBody("gm3", c.languages);
    EXPECT_NE(body.find(std::string("{\"language\":") + c.list + "}"), std::string::npos) << body;
  }
}

TEST(InstallBodiesTest, InstructionsCarryTheDataSetAndTheVersionService) {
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
    current.patchUrl = "http://127.0.0.1:7/version";
    entry.diskInstall = !c.disk;  // the entry's own flags do not count
    const std::string body = Backend::BuildInstructionsBody(entry, current, false);
    EXPECT_NE(body.find(std::string("\"instructions_dataset\":") + c.dataset + ",\n"),
              std::string::npos)
        << body;
    const json::Object parsed = Parse(body);
    // Without a patch URL of its own the entry asks the current entry's (the Launcher's).
    EXPECT_EQ(Text(parsed["instructions_patch_url"]), "http://127.0.0.1:7/version");
    EXPECT_EQ(Text(parsed["instructions_product"]), "Gm3R");
    EXPECT_FALSE(parsed["force_install"].ConstCast<json::Boolean>());
  }
  Game current;
  entry.patchUrl = "http://127.0.0.1:8/game";
  EXPECT_EQ(
      Text(Parse(Backend::BuildInstructionsBody(entry, current, true))["instructions_patch_url"]),
      "http://127.0.0.1:8/game");
}

TEST(InstallBodiesTest, ABodyThatWouldBeCutIsRefused) {
  // A value of 1024 bytes or more, a body past its buffer, and ticket languages that are no list
  // of strings: no body at all.
  const std::string refused[] = {
      Backend::BuildGameDirBody("gm3", std::string(1024, 'f')),
      Backend::BuildInstallDataBody("gm3", std::string(5000, 'p')),
      Backend::BuildLanguageBody("gm3", {std::string(2000, 'x')}),
      Backend::BuildLanguageBody("gm3", std::vector<std::string>(20, std::string(500, 'l'))),
      Backend::BuildInstallTicketBody("gm3", "/G", "\"enUS\"], \"eula\":{\"eula\":true", false),
      Backend::BuildInstallTicketBody("gm3", "/G", "enUS", false),
      Backend::BuildInstallTicketBody("gm3", "/G", "1, 2", false),
  };
  for (const std::string& body : refused) EXPECT_EQ(body, "") << body;
  // The longest value that fits, and an empty ticket language list, still make bodies.
  EXPECT_FALSE(Backend::BuildGameDirBody("gm3", std::string(1023, 'f')).empty());
  EXPECT_FALSE(Backend::BuildInstallTicketBody("gm3", "/G", "", false).empty());
  EXPECT_EQ(Backend::FormatBody("%s", std::string(9000, 'a').c_str()).size(), 8191u);
}

}  // namespace
}  // namespace Corvane
