// Resource nodes: verb answers as clients see them through the router, body rendering by the
// acceptable types, the keys a node takes as it is registered and unregistered, and the request
// lines in the log.
#include "agent/service/resources/Resource.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "agent/service/resources/LogText.h"
#include "agent/service/resources/testing/ResourceTestSupport.h"

namespace Vedev::Testing {
namespace {

const char kError2311[] = "{\n\t\"error\" : 2311.000000\n}";

// A resource whose POST and DELETE decisions are set by the test and counted.
class ProbeResource : public Resource {
 public:
  explicit ProbeResource(const Uri& key) : Resource(key) {}
  void WriteJson(json::Object& object) override {}
  void HandlePost(const RequestContext& context, ResourceResult& result) override {
    ++posts;
    if (context.body != nullptr) {
      lastBody = *context.body;
    }
    result.status = postStatus;
    (*result.body)["seen"] = static_cast<double>(context.body != nullptr ? context.body->Size() : 0);
  }
  bool HandleDelete(const RequestContext& context, ResourceResult* result) override {
    if (result != nullptr) {
      result->status = deleteStatus;
    }
    return allowDelete;
  }
  void OnUnregistered() override { ++unregistered; }

  int posts = 0;
  int unregistered = 0;
  int32_t postStatus = 201;
  int32_t deleteStatus = 409;
  bool allowDelete = false;
  json::Object lastBody;
};

class ResourceNodeTest : public ResourceTest {
 protected:
  void SetUp() override {
    ResourceTest::SetUp();
    OpenDatabase(false, false, false);
  }
  // Registers a new probe under `path` (persistent) and answers it.
  ProbeResource* AddProbe(const char* path) {
    auto* probe = new ProbeResource(Uri(path));
    EXPECT_TRUE(Db()->Insert(Uri(path, true), probe));
    return probe;
  }
};

TEST_F(ResourceNodeTest, PostBodiesThatAreNoObjectAre400WithoutReachingTheHandler) {
  ProbeResource* probe = AddProbe("/probe");
  for (const char* body : {"", "[1]", "not json", "{\"a\":1", "  "}) {
    const Answer answer = Call(kMethodPost, "/probe", body);
    EXPECT_EQ(answer.status, 400) << body;
    EXPECT_EQ(answer.body, kError2311) << body;
  }
  EXPECT_EQ(probe->posts, 0);

  const Answer accepted = Call(kMethodPost, "/probe", "{\"uid\":\"abc\",\"n\":2}");
  EXPECT_EQ(accepted.status, 201);
  EXPECT_EQ(accepted.body, "{\n\t\"seen\" : 2.000000\n}");
  EXPECT_EQ(probe->lastBody["uid"], json::UnknownElement("abc"));
}

TEST_F(ResourceNodeTest, DefaultVerbAnswers) {
  Db()->Insert(Uri("/plain", true), new PlainResource(Uri("/plain")));
  struct Case {
    int32_t method;
    const char* body;
    int32_t status;
    bool hasBody;
    const char* text;
  } cases[] = {
      {kMethodPost, "{}", 405, true, "{}"},
      {kMethodPut, "{}", 405, false, ""},
      {kMethodPatch, "{}", 405, false, ""},
      {kMethodGet, "", 200, true, "{\n\t\"plain\" : {\n\t\t\"link\" : \"/plain\"\n\t}\n}"},
  };
  for (const Case& c : cases) {
    const Answer answer = Call(c.method, "/plain", c.body);
    EXPECT_EQ(answer.status, c.status) << c.method;
    EXPECT_EQ(answer.hasBody, c.hasBody) << c.method;
    EXPECT_EQ(answer.body, c.text) << c.method;
  }
  EXPECT_TRUE(Logged("Request Issued: PUT /plain\n{}\n"));
  EXPECT_TRUE(Logged("Request Issued: PATCH /plain\n{}\n"));
}

TEST_F(ResourceNodeTest, GetOfAPlainResourceAnswersItsLink) {
  Db()->Insert(Uri("/game/abc/x", true), new PlainResource(Uri("/game/abc/x")));
  const Answer answer = Call(kMethodGet, "/game/abc/x");
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(answer.body, "{\n\t\"x\" : {\n\t\t\"link\" : \"/game/abc/x\"\n\t}\n}");
}

TEST_F(ResourceNodeTest, BodiesFollowTheAcceptableTypes) {
  AddProbe("/probe");
  const char kJson[] = "{\n\t\"seen\" : 0.000000\n}";
  struct Case {
    const char* types;
    int32_t status;
    bool hasBody;
    const char* text;
  } cases[] = {
      {"mimetype: JSON", 201, true, kJson},
      {"MimeType:json", 201, true, kJson},
      {"\r\n  mimetype: text\r\n", 201, true, ""},
      {"accept: xml\nmimetype: JSON", 201, true, kJson},
      {"mimetypes: JSON", 201, true, kJson},   // the first 8 characters count
      {"mime: xml", 201, true, ""},            // too short to be a mimetype line
      {"", 201, true, ""},                     // no mimetype line at all
      {"mimetype: xml", 406, false, ""},
      {"mimetype: JSON ", 406, false, ""},     // the whole value is compared
      {"mimetype: JSON\nmimetype: html", 406, false, ""},
  };
  for (const Case& c : cases) {
    const Answer answer = Call(kMethodPost, "/probe", "{}", c.types);
    EXPECT_EQ(answer.status, c.status) << c.types;
    EXPECT_EQ(answer.hasBody, c.hasBody) << c.types;
    EXPECT_EQ(answer.body, c.text) << c.types;
  }
  // An error status stays when no body type fits.
  const Answer refused = Call(kMethodPost, "/probe", "", "mimetype: xml");
  EXPECT_EQ(refused.status, 400);
  EXPECT_FALSE(refused.hasBody);
}

TEST_F(ResourceNodeTest, ABodyBufferAsLongAsTheTextIsGrownForItsTerminator) {
  json::Object object;
  object["k"] = "v";
  const std::string text = "{\n\t\"k\" : \"v\"\n}";
  Response response;
  response.reallocate = &realloc;
  response.acceptableTypes = strdup("mimetype: JSON");
  response.body = static_cast<char*>(malloc(text.size()));
  response.bodyCapacity = text.size();
  Resource::WriteResponse(200, &object, response);
  EXPECT_EQ(response.bodyCapacity, text.size() + 1);
  EXPECT_EQ(std::string(response.body), text);
  response.Free();
}

TEST_F(ResourceNodeTest, FullKeyFollowsRegistrations) {
  auto* probe = new ProbeResource(Uri("/a"));
  Scoped<UriNode> hold(probe);
  EXPECT_EQ(probe->GetFullUri().GetPath(), "/a");  // computed before any registration
  ASSERT_TRUE(Db()->Insert(Uri("/a"), probe));
  ASSERT_TRUE(Db()->Insert(Uri("/b", true), probe));
  EXPECT_EQ(probe->GetFullUri().GetPath(), "/b");  // a persistent key displaces
  ASSERT_TRUE(Db()->Insert(Uri("/c"), probe));
  EXPECT_EQ(probe->GetFullUri().GetPath(), "/b");
  EXPECT_EQ(probe->GetOwnUri().GetPath(), "b");
  EXPECT_EQ(probe->GetParentUri().GetPath(), "");
  EXPECT_FALSE(Db()->Insert(Uri("/C"), probe));  // one key in any case

  // Removing the full key moves it to the first remaining key in key order (none persistent).
  Db()->Remove(Uri("/b"));
  const std::set<Uri> left = probe->GetRegistrations();
  ASSERT_EQ(left.size(), 2u);
  EXPECT_EQ(probe->GetFullUri(), *left.begin());
  EXPECT_FALSE(probe->GetFullUri().IsPersistent());
  EXPECT_EQ(probe->RefCount(), 1 + 2 * 2);

  Db()->Remove(Uri("/a"));
  Db()->Remove(Uri("/c"));
  EXPECT_EQ(probe->unregistered, 1);
  EXPECT_EQ(probe->RefCount(), 1);
  EXPECT_FALSE(probe->IsRegistered());

  // Registered again, its first new key is its full key again.
  ASSERT_TRUE(Db()->Insert(Uri("/d/e"), probe));
  EXPECT_EQ(probe->GetFullUri().GetPath(), "/d/e");
  EXPECT_EQ(probe->GetParentUri().GetPath(), "/d");
}

TEST_F(ResourceNodeTest, RemovingTheFullKeyPrefersAPersistentKey) {
  auto* probe = AddProbe("/p");
  Db()->Insert(Uri("/q"), probe);
  Db()->Insert(Uri("/r", true), probe);
  Db()->Insert(Uri("/s"), probe);
  Db()->Remove(Uri("/p"));
  EXPECT_EQ(probe->GetFullUri().GetPath(), "/r");
  EXPECT_TRUE(probe->GetFullUri().IsPersistent());
}

TEST_F(ResourceNodeTest, DeleteRefusedByItsHandlerAnswersAndKeepsEveryKey) {
  ProbeResource* probe = AddProbe("/probe");
  Db()->Insert(Uri("/alias"), probe);
  const Answer answer = Call(kMethodDelete, "/alias");
  EXPECT_EQ(answer.status, 409);
  EXPECT_EQ(answer.body, "{}");
  EXPECT_TRUE(Db()->Find(Uri("/probe")));
  EXPECT_TRUE(Db()->Find(Uri("/alias")));
  EXPECT_TRUE(Logged("Request Issued: DELETE /probe\n"));  // the full path, not the request's
}

TEST_F(ResourceNodeTest, DeleteUnregistersEveryKeyAndDeletesTheNode) {
  std::atomic<int> deleted{0};
  auto* plain = new PlainResource(Uri("/one"), &deleted);
  Db()->Insert(Uri("/one", true), plain);
  Db()->Insert(Uri("/two"), plain);
  const Answer answer = Call(kMethodDelete, "/two");
  EXPECT_EQ(answer.status, 200);
  EXPECT_FALSE(Db()->Find(Uri("/one")));
  EXPECT_FALSE(Db()->Find(Uri("/two")));
  EXPECT_EQ(deleted, 1);
  // Without a collector the node goes at once, named by its type word.
  EXPECT_TRUE(Logged("Delete 'default' Resource\n"));
}

TEST_F(ResourceNodeTest, LoggedBodiesHideAuthorization) {
  AddProbe("/probe");
  Call(kMethodPost, "/probe", "{\"authorization\" : \"0123456789ABCDEF\", \"n\": 1}");
  const std::string log = LogText();
  EXPECT_EQ(log.find("0123456789ABCDEF"), std::string::npos) << log;
  EXPECT_NE(log.find("{\"authorization\" : \"****************\", \"n\": 1}"), std::string::npos)
      << log;
}

TEST(MaskAuthorization, MasksEveryValueOfTheMember) {
  struct Case {
    const char* text;
    const char* masked;
  } cases[] = {
      {"{\"authorization\":\"AB12\"}", "{\"authorization\":\"****\"}"},
      {"{\n\t\"Authorization\" : \"AB\\\"C\"\n}", "{\n\t\"Authorization\" : \"*****\"\n}"},
      {"{\"authorization\":1234,\"x\":\"authorization\"}",
       "{\"authorization\":****,\"x\":\"authorization\"}"},
      {"[{\"authorization\":\"a\"},{\"authorization\":\"bc\"}]",
       "[{\"authorization\":\"*\"},{\"authorization\":\"**\"}]"},
      {"{\"authorization\":\"unterminated", "{\"authorization\":\"************"},
      {"no json at all", "no json at all"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(MaskAuthorization(c.text), c.masked) << c.text;
  EXPECT_EQ(MaskAuthorization(nullptr), "");
}

}  // namespace
}  // namespace Vedev::Testing
