// Requests forwarded to a child Vedev (a cpp-httplib server here): the forward links and what
// they may not take, every verb carried to the child with its token, the child's answers and
// failures, a forwarded DELETE ending the link, and the GET cache with its wait and its age on
// the fake clock.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "agent/service/children/ForwardingNode.h"
#include "agent/service/children/tests/ChildTestSupport.h"

namespace Vedev::Testing {
namespace {

constexpr const char* kChildToken = "00112233445566778899AABBCCDDEEFF";

class ForwardingTest : public ChildTest {
 protected:
  void SetUp() override {
    ChildTest::SetUp();
    ASSERT_EQ(Register(m_process.Pid(), m_child.Port()).status, 200);
  }
  void TearDown() override {
    m_child.Stop();
    ChildTest::TearDown();
  }

  // POST of forward_links to /spawned/<id> by that child.
  Answer Link(const std::string& links, const char* child = "/spawned/1") {
    return SendAsChild(child, kMethodPost, child, "{\"forward_links\": [" + links + "]}");
  }
  bool IsForwarded(const char* path) {
    return dynamic_cast<ForwardingNode*>(Db()->Find(Vedev::Uri(path)).Get()) != nullptr;
  }
  // Waits (real time, at most 10 s) until the log holds the line.
  bool AwaitLogged(const std::string& line) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!Logged(line)) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }
  // A GET whose wait for the child may run out: the fake clock moves on by 10 ms every 2 ms
  // while it waits.
  Answer GetWhileTimePasses(const char* path) {
    std::atomic<bool> done{false};
    Answer answer;
    std::thread get([&] {
      answer = Send(kMethodGet, path);
      done = true;
    });
    while (!done) {
      AdvanceMilliseconds(10);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    get.join();
    return answer;
  }
  std::string Timeout(const char* path) {
    return "Timeout from " + AddressOf(m_child) + path + ", using cached response\n";
  }

  LiveProcess m_process;
  RecordingServer m_child;
};

TEST_F(ForwardingTest, EveryVerbReachesTheChildWithItsTokenAndItsAnswerComesBackAsItIs) {
  ASSERT_EQ(Link("\"/game/beta1\", \"/update/beta1\"").status, 200);
  m_child.Set("/game/beta1", Route::Answer(200, "{\"raw\":1}"));
  m_child.Set("/update/beta1", Route::Answer(201, "{\"state\" :  7}"));

  const Answer get = Send(kMethodGet, "/GAME/beta1");
  EXPECT_EQ(get.status, 200);
  EXPECT_EQ(get.body, "{\"raw\":1}");  // the child's bytes, not read and written again
  struct Case {
    int32_t method;
    const char* verb;
    const char* sent;
  } cases[] = {
      {kMethodPost, "POST", "POST"},
      {kMethodPut, "PUT", "PUT"},
      {kMethodPatch, "PATCH", "PUT"},  // the child takes a PATCH as a PUT with the same body
  };
  for (const Case& c : cases) {
    const Answer answer = Send(c.method, "/update/beta1", std::string("{\"") + c.verb + "\": 1}");
    EXPECT_EQ(answer.status, 201) << c.verb;
    EXPECT_EQ(answer.body, "{\"state\" :  7}") << c.verb;
    const SeenRequest seen = m_child.Requests().back();
    EXPECT_EQ(seen.method, c.sent);
    EXPECT_EQ(seen.path, "/update/beta1");
    EXPECT_EQ(seen.body, std::string("{\"") + c.verb + "\": 1}\r\n");  // the client's line end
    EXPECT_TRUE(Logged(std::string("Forwarding ") + c.verb + " /update/beta1 to " +
                       AddressOf(m_child) + "\n"));
  }
  for (const SeenRequest& seen : m_child.Requests())
    EXPECT_EQ(seen.Header("Authorization"), kChildToken);
  EXPECT_TRUE(Logged("Forwarding GET /GAME/beta1 to " + AddressOf(m_child) + "\n"));

  // A forwarded DELETE ends the link, whatever the child answers.
  const Answer deleted = Send(kMethodDelete, "/update/beta1");
  EXPECT_EQ(deleted.status, 201);
  EXPECT_EQ(m_child.Requests().back().method, "DELETE");
  EXPECT_EQ(m_child.Requests().back().body, "");
  EXPECT_FALSE(IsForwarded("/update/beta1"));
  EXPECT_EQ(Send(kMethodPost, "/update/beta1", "{}").status, 404);
  EXPECT_TRUE(IsForwarded("/game/beta1"));
}

TEST_F(ForwardingTest, AChildsFailureKeepsItsStatusAndNoAnswerGives502Or504) {
  ASSERT_EQ(Link("\"/x\"").status, 200);
  for (int status : {400, 403, 404, 409, 500, 503}) {
    m_child.Set("/x", Route::Answer(status, "{\"error\": 1}"));
    const Answer post = Send(kMethodPost, "/x", "{}");
    EXPECT_EQ(post.status, status);
    EXPECT_FALSE(post.hasBody) << status;
  }
  // With no good answer yet, a GET says what the child said.
  EXPECT_EQ(Send(kMethodGet, "/x").status, 503);

  // A child that accepts and never answers: the worker gives up after the 2000 ms.
  m_child.Hold();
  std::atomic<bool> done{false};
  std::thread clock([&] {
    while (!done) {
      AdvanceMilliseconds(500);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });
  const Answer silent = Send(kMethodPut, "/x", "{}");
  done = true;
  clock.join();
  m_child.Release();
  EXPECT_EQ(silent.status, ForwardingNode::kStatusTimedOut);

  // A child that is gone.
  m_child.Stop();
  EXPECT_EQ(Send(kMethodPost, "/x", "{}").status, ForwardingNode::kStatusNoAnswer);
  EXPECT_EQ(Send(kMethodGet, "/x").status, ForwardingNode::kStatusNoAnswer);
}

TEST_F(ForwardingTest, ALinkNeverTakesTheVedevsOwnPaths) {
  m_root->AddChild(new PlainResource(Vedev::Uri("game", true)));
  struct Case {
    const char* link;
    int32_t status;
  } cases[] = {
      {"\"/agent\"", 403},
      {"\"/Agent/download\"", 403},
      {"\"/spawned\"", 403},
      {"\"/spawned/1\"", 403},
      {"\"/SPAWNED/7/x\"", 403},
      {"\"/admin\"", 403},
      {"\"/admin/x\"", 403},
      {"\"/\"", 403},
      {"\"/GAME\"", 403},
      // Every spelling of a reserved path is that path.
      {"\"/x/../admin\"", 403},
      {"\"/x/%2e%2E/Admin\"", 403},
      {"\"/x%2F..%2Fspawned/1\"", 403},
      {"\"//agent\"", 403},
      {"\"/x/../GAME\"", 403},
      {"\"game/x\"", 400},
      {"\"\"", 400},
      {"\"@host:1/x\"", 400},
      // What an URL reads as something else than the path.
      {"\"/admin#x\"", 400},
      {"\"/admin?x=1\"", 400},
      {"\"/a\\\\..\\\\admin\"", 400},
      {"\"/a b\"", 400},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Link(c.link).status, c.status) << c.link;
  }
  EXPECT_TRUE(
      Logged("Forward link '/GAME' refused: the path is one of the Vedev's own "
             "resources.\n",
             kLogErrors));
  EXPECT_EQ(Send(kMethodGet, "/game").body, "{\n\t\"game\" : {\n\t\t\"link\" : \"/game\"\n\t}\n}");
  EXPECT_EQ(Send(kMethodGet, "/spawned/1").status, 200);
  EXPECT_EQ(m_child.Count(), 0u);
  // Paths that only begin like a reserved one, and paths under the Vedev's own, are free; a
  // link is kept in its normal form, the one requests are routed by.
  EXPECT_EQ(Link("\"/agentx\", \"/game/beta1\", \"/game//beta2/x/..\"").status, 200);
  EXPECT_TRUE(IsForwarded("/agentx"));
  EXPECT_TRUE(IsForwarded("/game/beta1"));
  EXPECT_TRUE(IsForwarded("/game/beta2/"));
}

TEST_F(ForwardingTest, OnlyTheChildItselfChangesItsLinks) {
  LiveProcess other;
  RecordingServer otherServer;
  ASSERT_EQ(Register(other.Pid(), otherServer.Port()).status, 200);
  const std::string links = "{\"forward_links\": [\"/x\"]}";
  const std::string secret = m_registered["/spawned/1"].headers;
  const ClientToken childToken = m_registered["/spawned/1"].token;
  struct Case {
    const char* name;
    std::string headers;
    ClientToken token;
  } cases[] = {
      {"a client with no token", "", {}},
      {"another client", "", m_clients.TokenFor(getpid())},
      {"the child's token without its permit", "", childToken},
      {"the permit from another process", secret, m_clients.TokenFor(other.Pid())},
      {"another child with its own permit", m_registered["/spawned/2"].headers,
       m_registered["/spawned/2"].token},
      {"a wrong permit", "Child-Secret: 00112233445566778899AABBCCDDEEFF\n", childToken},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Send(kMethodPost, "/spawned/1", links, c.headers, c.token).status, 403);
    EXPECT_FALSE(Db()->Find(Vedev::Uri("/x")));
  }
  // The child's own token and permit, from its process now running as another user.
  m_clients.TokenFor(m_process.Pid(), 0);
  EXPECT_EQ(Link("\"/x\"").status, 403);
  m_clients.TokenFor(m_process.Pid());
  EXPECT_TRUE(Logged("Forward links of '/spawned/1' refused: the caller is not that child.\n",
                     kLogErrors));
  EXPECT_EQ(Link("\"/x\"").status, 200);
  EXPECT_TRUE(IsForwarded("/x"));
  otherServer.Stop();
}

TEST_F(ForwardingTest, AnElementThatIsNoTextEndsTheLinksWith400) {
  const Answer answer = Link("\"/a\", 5, \"/b\"");
  EXPECT_EQ(answer.status, 400);
  EXPECT_EQ(answer.body, "{\n\t\"error\" : 2311.000000\n}");
  EXPECT_TRUE(IsForwarded("/a"));
  EXPECT_FALSE(Db()->Find(Vedev::Uri("/b")));
  // A body without forward_links changes nothing.
  EXPECT_EQ(Send(kMethodPost, "/spawned/1", "{\"forward_links\": 3}").status, 200);
}

TEST_F(ForwardingTest, TheSameLinksAgainKeepTheirNodeAndAnotherChildTakesThemOnlyOnceItEnded) {
  LiveProcess second;
  RecordingServer other;
  ASSERT_EQ(Register(second.Pid(), other.Port()).status, 200);
  ASSERT_EQ(Link("\"/x\"").status, 200);
  UriNode* node = Db()->Find(Vedev::Uri("/x")).Get();
  ASSERT_EQ(Link("\"/x\"").status, 200);
  EXPECT_EQ(Db()->Find(Vedev::Uri("/x")).Get(), node);

  other.Set("/x", Route::Answer(200, "other"));
  EXPECT_EQ(Link("\"/x\"", "/spawned/2").status, 403);
  EXPECT_EQ(Db()->Find(Vedev::Uri("/x")).Get(), node);
  EXPECT_TRUE(Logged("Forward link '/x' refused: the path is another child's.\n", kLogErrors));
  m_process.Kill();
  ASSERT_EQ(Link("\"/x\"", "/spawned/2").status, 200);
  EXPECT_EQ(Send(kMethodGet, "/x").body, "other");
  EXPECT_EQ(m_child.Count(), 0u);
  other.Stop();
}

// ---- The GET cache ----

TEST_F(ForwardingTest, AFreshAnswerIsServedFromTheCacheAndAStaleOneIsAskedForAgain) {
  ASSERT_EQ(Link("\"/status\"").status, 200);
  m_child.Set("/status", Route::Answer(200, "one"));
  EXPECT_EQ(Send(kMethodGet, "/status").body, "one");
  EXPECT_EQ(m_child.Count(), 1u);
  EXPECT_TRUE(Logged("Forwarding GET /status to " + AddressOf(m_child) + "\n"));

  // Within 250 ms of the answer: from the cache, without asking the child.
  AdvanceMilliseconds(200);
  m_child.Set("/status", Route::Answer(200, "two"));
  EXPECT_EQ(Send(kMethodGet, "/status").body, "one");
  EXPECT_EQ(m_child.Count(), 1u);
  EXPECT_TRUE(Logged(Timeout("/status")));

  // Older than 250 ms: asked again, and the new body is the answer.
  AdvanceMilliseconds(51);
  EXPECT_EQ(Send(kMethodGet, "/status").body, "two");
  EXPECT_EQ(m_child.Count(), 2u);
  AdvanceMilliseconds(250);
  EXPECT_EQ(Send(kMethodGet, "/status").body, "two");
  EXPECT_EQ(m_child.Count(), 2u);
}

TEST_F(ForwardingTest, AnAnswerThatNeverChangesKeepsItsFirstTimeSoEveryLaterGetAsks) {
  ASSERT_EQ(Link("\"/status\"").status, 200);
  m_child.Set("/status", Route::Answer(200, "same"));
  EXPECT_EQ(Send(kMethodGet, "/status").body, "same");
  AdvanceMilliseconds(251);
  EXPECT_EQ(Send(kMethodGet, "/status").body, "same");
  EXPECT_EQ(m_child.Count(), 2u);
  EXPECT_EQ(Send(kMethodGet, "/status").body, "same");
  EXPECT_EQ(m_child.Count(), 3u);
}

TEST_F(ForwardingTest, TheLastGoodAnswerOutlivesTheChildsFailures) {
  ASSERT_EQ(Link("\"/status\"").status, 200);
  m_child.Set("/status", Route::Answer(200, "good"));
  EXPECT_EQ(Send(kMethodGet, "/status").body, "good");
  m_child.Set("/status", Route::Answer(500, "bad"));
  for (int i = 0; i < 3; ++i) {
    AdvanceMilliseconds(300);
    const Answer answer = Send(kMethodGet, "/status");
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.body, "good");
  }
  EXPECT_EQ(m_child.Count(), 4u);
  m_child.Stop();
  AdvanceMilliseconds(300);
  EXPECT_EQ(Send(kMethodGet, "/status").body, "good");
}

TEST_F(ForwardingTest, TheFirstGetOfASlowChildLogsItsTimeoutThenWaitsForTheAnswer) {
  ASSERT_EQ(Link("\"/status\"").status, 200);
  m_child.Set("/status", Route::Answer(200, "late"));
  m_child.Hold();
  Answer answer;
  std::atomic<bool> answered{false};
  std::thread get([&] {
    answer = Send(kMethodGet, "/status");
    answered = true;
  });
  ASSERT_TRUE(m_child.AwaitCount(1));
  // Until 100 ms have passed, the GET waits for the query.
  AdvanceMilliseconds(90);
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_FALSE(Logged(Timeout("/status")));
  AdvanceMilliseconds(10);
  EXPECT_TRUE(AwaitLogged(Timeout("/status")));
  // With nothing cached it goes on waiting for the child.
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_FALSE(answered);
  m_child.Release();
  get.join();
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(answer.body, "late");
}

TEST_F(ForwardingTest, WhileAQueryRunsGetsAreAnsweredFromTheCacheWithoutAnother) {
  ASSERT_EQ(Link("\"/status\"").status, 200);
  m_child.Set("/status", Route::Answer(200, "old"));
  EXPECT_EQ(Send(kMethodGet, "/status").body, "old");
  AdvanceMilliseconds(300);
  m_child.Set("/status", Route::Answer(200, "new"));
  m_child.Hold();
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(GetWhileTimePasses("/status").body, "old");
  }
  EXPECT_EQ(m_child.Count(), 2u);
  m_child.Release();
  // This GET waits for the query in flight; its answer is the cache from then on.
  EXPECT_EQ(Send(kMethodGet, "/status").body, "new");
  EXPECT_EQ(Send(kMethodGet, "/status").body, "new");
  EXPECT_EQ(m_child.Count(), 2u);
}

}  // namespace
}  // namespace Vedev::Testing
