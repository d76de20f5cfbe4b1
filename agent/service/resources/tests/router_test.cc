// The router: paths looked up by key, 404 and its log line for unknown paths, unknown methods,
// the response line, a node removed while it answers, and requests of a real HTTP client
// (libcurl) carried to the resource tree over a loopback socket.
#include <arpa/inet.h>
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <thread>
#include <vector>

#include "agent/service/http/HttpProtocol.h"
#include "agent/service/resources/Database.h"
#include "agent/service/resources/GarbageCollector.h"
#include "agent/service/resources/RootResources.h"
#include "agent/service/resources/testing/ResourceTestSupport.h"
#include "core/System/Net/Socket.h"

namespace Vedev::Testing {
namespace {

class RouterTest : public ResourceTest {
 protected:
  void SetUp() override {
    ResourceTest::SetUp();
    OpenDatabase(false, false, false);
    m_root = InstallRoot();
    m_agent = new CompositeResource(Uri("agent", true));
    m_root->AddChild(m_agent);
  }

  RootResource* m_root = nullptr;
  CompositeResource* m_agent = nullptr;
};

TEST_F(RouterTest, PathsAreFoundByTheirKeyInAnyCaseButExactly) {
  m_agent->AddChild(new PlainResource(Uri("download")));
  EXPECT_EQ(Call(kMethodGet, "/AGENT").body,
            "{\n\t\"download\" : {\n\t\t\"link\" : \"/agent/download\"\n\t}\n}");
  EXPECT_EQ(Call(kMethodGet, "/Agent/Download").status, 200);
  for (const char* path : {"/agent/", "/agent/download/x", "agent", "/agent?x=1"}) {
    const Answer answer = Call(kMethodGet, path);
    EXPECT_EQ(answer.status, 404) << path;
    EXPECT_EQ(answer.result, -1) << path;
    EXPECT_FALSE(answer.hasBody) << path;
  }
  EXPECT_EQ(Call(kMethodPatch, "/agent/download").status, 405);
}

TEST_F(RouterTest, UnknownPathsAnswer404AndNameTheVerb) {
  struct Case {
    int32_t method;
    const char* line;
  } cases[] = {
      {kMethodGet, "Request Issued to non-existent Uri: GET - /x\n"},
      {kMethodPost, "Request Issued to non-existent Uri: POST - /x\n"},
      {kMethodPut, "Request Issued to non-existent Uri: PUT - /x\n"},
      {kMethodDelete, "Request Issued to non-existent Uri: DELETE - /x\n"},
      {kMethodPatch, "Request Issued to non-existent Uri: PATCH - /x\n"},
      {kMethodNone, "Request Issued to non-existent Uri: UNKNOWN VERB - /x\n"},
      {9, "Request Issued to non-existent Uri: UNKNOWN VERB - /x\n"},
  };
  for (const Case& c : cases) {
    const Answer answer = Call(c.method, "/x", "{}");
    EXPECT_EQ(answer.status, 404) << c.method;
    EXPECT_FALSE(answer.hasBody) << c.method;
    EXPECT_TRUE(Logged(c.line)) << c.line;
  }
}

TEST_F(RouterTest, AnUnknownMethodOnANodeIsLeftUnanswered) {
  Request request;
  request.method = 7;
  request.path = "/agent";
  Response response;
  response.status = 123;
  EXPECT_EQ(Database::Instance()->Route(request, response), -1);
  EXPECT_EQ(response.status, 123);
  EXPECT_EQ(response.body, nullptr);
  EXPECT_TRUE(Logged("Unrecognized request type: 7\n"));
  EXPECT_FALSE(Logged("Response:"));
}

TEST_F(RouterTest, EveryAnswerIsLoggedWithTokensMasked) {
  class TokenResource : public Resource {
   public:
    using Resource::Resource;
    void WriteJson(json::Object& object) override {}
    void HandleGet(const RequestContext& context, ResourceResult& result) override {
      (*result.body)["authorization"] = "00112233445566778899AABBCCDDEEFF";
      result.status = 200;
    }
  };
  m_root->AddChild(new TokenResource(Uri("token")));
  EXPECT_EQ(Call(kMethodGet, "/token").result, 0);
  EXPECT_TRUE(Logged("Response: 200\n{\n\t\"authorization\" : \"********************************\"\n}\n"))
      << LogText();
  EXPECT_FALSE(Logged("00112233445566778899AABBCCDDEEFF"));
  Call(kMethodPut, "/token");
  EXPECT_TRUE(Logged("Response: 405\n\n"));
}

TEST_F(RouterTest, ANodeRemovedWhileItAnswersCompletesAndIsDeletedAfterwards) {
  Scoped<ResourceGarbageCollector> collector = ResourceGarbageCollector::Instance();
  std::atomic<int> deleted{0};
  int deletedDuringAnswer = -1;
  class SelfRemoving : public PlainResource {
   public:
    SelfRemoving(const Uri& key, std::atomic<int>* deleted, int* during)
        : PlainResource(key, deleted), m_deleted(deleted), m_during(during) {}
    void HandleGet(const RequestContext& context, ResourceResult& result) override {
      // Another request removes it meanwhile.
      Database::Instance()->Remove(GetFullUri());
      *m_during = m_deleted->load();
      Resource::HandleGet(context, result);
    }

   private:
    std::atomic<int>* m_deleted;
    int* m_during;
  };
  Db()->Insert(Uri("/gone"), new SelfRemoving(Uri("gone"), &deleted, &deletedDuringAnswer));
  const Answer answer = Call(kMethodGet, "/gone");
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(answer.body, "{\n\t\"gone\" : {\n\t\t\"link\" : \"/gone\"\n\t}\n}");
  EXPECT_EQ(deletedDuringAnswer, 0);
  collector.Reset();  // runs the collector's last pass
  EXPECT_EQ(deleted, 1);
  EXPECT_EQ(Call(kMethodGet, "/gone").status, 404);
}

TEST_F(RouterTest, WithoutADatabaseNothingIsRouted) {
  Database::ResetForTesting();
  Request request;
  request.method = kMethodGet;
  request.path = "/";
  Response response;
  EXPECT_EQ(RouteRequest(request, response), -1);
}

// ---- Over HTTP ----

size_t Collect(char* data, size_t size, size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

struct ClientAnswer {
  long status = 0;
  std::string body;
};

// Serves `count` connections of a loopback listener: each request read by HttpProtocol,
// routed, and answered with the status and body the resource tree gave.
void Serve(int listener, int count) {
  for (int i = 0; i < count; ++i) {
    int connection = -1;
    if (!Quillmar::Net::Accept(listener, &connection, nullptr)) return;
    HttpProtocol protocol;
    if (protocol.HandleConnection(connection, nullptr) == 0) {
      const std::string headers = protocol.GetHeaderText();
      Request request;
      request.method = protocol.GetMethod();
      request.path = protocol.GetPath().c_str();
      request.headerText = headers.c_str();
      request.body = protocol.GetBody().c_str();
      Response response;
      response.Init(&realloc);
      RouteRequest(request, response);
      protocol.ResponseText() = response.body != nullptr ? response.body : "";
      protocol.ResponseHeaders()["Content-Length"] = std::to_string(protocol.ResponseText().size());
      protocol.WriteResponse(StatusLine(response.status));
      response.Free();
    }
    Quillmar::Net::Socket::Close(&connection);
  }
}

ClientAnswer Fetch(const std::string& url, const char* method, const char* body) {
  ClientAnswer answer;
  CURL* curl = curl_easy_init();
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method);
  if (body != nullptr) curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer.body);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 20L);
  if (curl_easy_perform(curl) == CURLE_OK) {
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &answer.status);
  }
  curl_easy_cleanup(curl);
  return answer;
}

TEST_F(RouterTest, AnHttpClientReachesTheTree) {
  m_root->AddChild(new BaseRootResource(Uri("update", true), "updateroot"));
  int listener = -1;
  ASSERT_TRUE(Quillmar::Net::Listen(0, &listener, true, 10, 0, 0, true, false));
  sockaddr_in bound{};
  socklen_t size = sizeof bound;
  ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&bound), &size), 0);
  const std::string base = "http://127.0.0.1:" + std::to_string(ntohs(bound.sin_port));

  struct Case {
    const char* method;
    const char* path;
    const char* body;
    long status;
    const char* text;
  } cases[] = {
      {"GET", "/", nullptr, 200,
       "{\n\t\"agent\" : {\n\t\t\"link\" : \"/agent\"\n\t},\n\t\"update\" : {\n\t\t\"link\" : "
       "\"/update\"\n\t}\n}"},
      {"POST", "/update", "[\"uid\"]", 400, "{\n\t\"error\" : 2311.000000\n}"},
      {"POST", "/update", "{\"uid\":\"abc\"}", 405, "{}"},  // a plain root takes none
      {"PUT", "/update", "{}", 405, ""},
      {"DELETE", "/update", nullptr, 405, "{}"},
      {"GET", "/nothing?x=1", nullptr, 404, ""},
  };
  std::thread server(Serve, listener, static_cast<int>(std::size(cases)));
  for (const Case& c : cases) {
    const ClientAnswer answer = Fetch(base + c.path, c.method, c.body);
    EXPECT_EQ(answer.status, c.status) << c.method << " " << c.path;
    EXPECT_EQ(answer.body, c.text) << c.method << " " << c.path;
  }
  server.join();
  Quillmar::Net::Socket::Close(&listener);
  EXPECT_TRUE(Logged("Request Issued to non-existent Uri: GET - /nothing\n"));
}

// Requests, tree changes and saves on several threads at once: nothing deadlocks, nothing is
// freed while in use or leaked, every node's keys agree with the database, and the saved file
// reads back.
TEST_F(RouterTest, RequestsChangesAndSavesRaceSafely) {
  Database::ResetForTesting();
  OpenDatabase();
  Scoped<ResourceGarbageCollector> collector = ResourceGarbageCollector::Instance();
  RootResource* root = InstallRoot();
  auto* games = new BaseRootResource(Uri("game", true), "gameroot");
  root->AddChild(games);
  std::atomic<bool> stop{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([games, t, &stop] {
      for (int i = 0; !stop; ++i) {
        const std::string name = "g" + std::to_string((t * 7 + i) % 12);
        switch (i % 4) {
          case 0:
            games->AddChild(new CompositeResource(Uri(name, true)));
            break;
          case 1:
            Call(kMethodGet, ("/game/" + name).c_str());
            break;
          case 2:
            Call(kMethodDelete, ("/game/" + name).c_str());
            break;
          default:
            Call(kMethodGet, "/game");
            break;
        }
      }
    });
  }
  for (int round = 0; round < 40; ++round) ASSERT_TRUE(Db()->Save());
  stop = true;
  for (std::thread& thread : threads) thread.join();
  // Every key names a node that knows it, and every node's keys are its own in the database.
  for (int n = 0; n < 12; ++n) {
    const Uri key("/game/g" + std::to_string(n));
    Scoped<UriNode> node = Db()->Find(key);
    if (!node) continue;
    for (const Uri& registered : node->GetRegistrations()) {
      EXPECT_EQ(Db()->Find(registered), node) << registered.GetPath();
    }
    EXPECT_EQ(node->GetRegistrations().count(key), 1u) << key.GetPath();
  }
  ASSERT_TRUE(Db()->Save());
  json::Object saved;
  EXPECT_TRUE(Database::ParseJson(saved, ReadText("agent.db")));
}

}  // namespace
}  // namespace Vedev::Testing
