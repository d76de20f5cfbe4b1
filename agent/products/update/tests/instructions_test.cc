// The selection and merge of instructions documents, and a fetch of both blobs from a loopback
// version service and CDN.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "agent/products/update/Instructions.h"
#include "agent/service/util/Json.h"
#include "core/System/Hash/MD5.h"
#include "core/System/String/Hex.h"
#include "core/Testing/LoopbackServer.h"
#include "shared/Json/Writer.h"

namespace Vedev {
namespace {

// EXPECT_TRUE is used because ASSERT_TRUE cannot stand in a function that returns a value. A text
// that fails to parse marks the test as failed and prints the text, but the test goes on.
json::Object Parsed(const std::string& text) {
  json::Object object;
  EXPECT_TRUE(ParseJson(text, object)) << text;
  return object;
}

// The compact text of an object, for comparisons.
std::string Compact(const json::Object& object) {
  std::string text;
  json::Writer::Write(object, text);
  std::string compact;
  for (char c : text) {
    // Blanks inside string values are dropped too, so two texts that differ only in such blanks
    // compare as equal. Test values should not depend on them.
    if (c != '\n' && c != '\t' && c != ' ') compact += c;
  }
  return compact;
}

// One merge as JSON texts, in the argument order of MergeJsonObjects: the overlay, which wins,
// comes before the base.
struct MergeCase {
  const char* name;
  const char* overlay;
  const char* base;
  const char* expected;
};

class MergeTest : public ::testing::TestWithParam<MergeCase> {};

// The expected text is parsed and written again like the result, so its layout in the table does
// not matter.
TEST_P(MergeTest, TheOverlayWinsAtEveryDepth) {
  const MergeCase& c = GetParam();
  EXPECT_EQ(Compact(MergeJsonObjects(Parsed(c.overlay), Parsed(c.base))),
            Compact(Parsed(c.expected)))
      << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MergeTest,
    ::testing::Values(
        MergeCase{"arrays append", R"({"a":[3]})", R"({"a":[1,2]})", R"({"a":[1,2,3]})"},
        MergeCase{"a number replaces an array", R"({"a":5})", R"({"a":[1,2]})", R"({"a":5})"},
        MergeCase{"nested members keep their neighbours",
                  R"({"n":{"x":1,"d":{"e":{"f":2}}}})",
                  R"({"n":{"x":0,"y":9,"d":{"e":{"f":0,"g":3}}},"k":true})",
                  R"({"n":{"x":1,"y":9,"d":{"e":{"f":2,"g":3}}},"k":true})"},
        MergeCase{"an object over another kind", R"({"a":{"b":1}})", R"({"a":"text"})",
                  R"({"a":{"b":1}})"},
        MergeCase{"new names go last", R"({"z":null,"a":1})", R"({"b":2,"a":0})",
                  R"({"b":2,"a":1,"z":null})"}),
    [](const ::testing::TestParamInfo<MergeCase>& info) {
      // GoogleTest does not accept blanks in the name of a parameterized test, so "arrays append"
      // becomes "arrays_append". The names must still differ from each other after this
      // replacement.
      std::string name = info.param.name;
      for (char& c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
      }
      return name;
    });

// "all" gives v 1 and keep, then "platform" with the tag "mac" raises v to 2. "win" is not among
// the tags, and neither "other" nor the top-level "config" counts here, or v would end as 4 or 5.
TEST(InstructionsConfigTest, TaggedPathsFromTheRootAreMergedInDocumentOrder) {
  const json::Object document = Parsed(R"({
    "all": {"config": {"v": 1, "keep": "all"}},
    "platform": {"mac": {"config": {"v": 2}}, "win": {"config": {"v": 3}}},
    "other": {"mac": {"config": {"v": 4}}},
    "config": {"v": 5}
  })");
  InstructionsRequest request({"Mac"});
  EXPECT_EQ(request.tags, (std::vector<std::string>{"mac"}));
  EXPECT_EQ(Compact(BuildInstructionsConfig(request, document)), Compact(Parsed(R"({"v":2,"keep":"all"})")));
  // Without "all" only the top-level "config" counts, tagged objects or not.
  InstructionsRequest plain({"mac"});
  EXPECT_EQ(Compact(BuildInstructionsConfig(plain, Parsed(R"({"mac":{"config":{"v":1}},
                                                               "config":{"v":7}})"))),
            Compact(Parsed(R"({"v":7})")));
  // A "config" that is an array instead of an object contributes nothing, and the result is an
  // empty object.
  EXPECT_EQ(Compact(BuildInstructionsConfig(plain, Parsed(R"({"config":[1]})"))), "{}");
}

std::string Md5Hex(const std::string& text) {
  uint8_t digest[16];
  Quillmar::Util::MD5(digest, text.data(), text.size());
  return Quillmar::String::BytesToHexText(digest, 16, Quillmar::String::HexCase::kUpper);
}

// The install document reaches its settings through "all", the game document through its top-level
// "config". Both are reduced to their configuration before the merge, in which install is the
// overlay.
TEST(FetchInstructionsTest, TheInstallDocumentIsLaidOverTheGameDocument) {
  const std::string install = R"({"all":{"config":{"a":1,"list":[2]}}})";
  const std::string game = R"({"config":{"a":0,"b":1,"list":[1]}})";
  // The routes capture this text and the flag by reference, so a change between two fetches alters
  // the next answer without a new server. The text is filled in later because it needs the
  // server's port.
  std::string versionAnswer;
  bool brokenGame = false;
  Quillmar::Testing::LoopbackServer server([&](httplib::Server& routes) {
    routes.Post("/version", [&](const httplib::Request&, httplib::Response& reply) {
      reply.set_content(versionAnswer, "text/xml");
    });
    routes.Get("/cdn/.*", [&](const httplib::Request& request, httplib::Response& reply) {
      // The two documents are told apart by the path alone: one containing "install" gets the
      // install document, every other path below /cdn/ the game document.
      if (request.path.find("install") != std::string::npos) {
        reply.set_content(install, "application/json");
      } else {
        reply.set_content(brokenGame ? "not json" : game, "application/json");
      }
    });
  });
  const std::string cdn = "127.0.0.1:" + std::to_string(server.Port()) + "/cdn";
  // The blob record holds three fields separated by semicolons, with the MD5 of the install
  // document before that of the game document.
  versionAnswer = "<v><record program=\"Daza\" component=\"cdn\">" + cdn +
                  "</record><record program=\"Inst\" component=\"blob\">7;" + Md5Hex(install) +
                  ";" + Md5Hex(game) + "</record></v>";
  InstructionsRequest request(server.URL("/version"), "Inst", {"Mac"});
  json::Object output;
  int32_t error = 0;
  ASSERT_TRUE(FetchInstructions(request, output, error));
  // The value of a comes from install, b exists only in the game document, and the lists are
  // joined with the game's entries first: [1] and [2] give [1,2].
  EXPECT_EQ(Compact(output), Compact(Parsed(R"({"a":1,"b":1,"list":[1,2]})")));

  // A document that is no JSON, a blob without an MD5, an empty URL.
  brokenGame = true;
  // Starts with a member of its own, so that a failed fetch can be seen to leave the caller's
  // object as it was, even though the install document is still served unchanged.
  json::Object untouched = Parsed(R"({"x":1})");
  EXPECT_FALSE(FetchInstructions(request, untouched, error));
  EXPECT_EQ(error, 2211);
  EXPECT_EQ(Compact(untouched), Compact(Parsed(R"({"x":1})")));
  // Both MD5 fields are empty here, which is reported as 2214 and so kept apart from the 2211 of a
  // bad document.
  versionAnswer = "<v><record program=\"Inst\" component=\"blob\">7;;</record></v>";
  EXPECT_FALSE(FetchInstructions(request, untouched, error));
  EXPECT_EQ(error, 2214);
  error = 2311;
  InstructionsRequest noUrl("", "Inst", {});
  EXPECT_FALSE(FetchInstructions(noUrl, untouched, error));
  EXPECT_EQ(error, 2311);
}

}  // namespace
}  // namespace Vedev
