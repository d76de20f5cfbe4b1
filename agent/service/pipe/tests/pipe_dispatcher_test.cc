// The Vedev's pipe dispatcher behind the core's pipe server, spoken to by raw socket clients and
// the core's pipe client: the method table, admission and refusal, the sender as the kernel
// names it, long requests and answers in pieces, and the failures of routing and of the pipe.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "agent/service/core/testing/AgentTestSupport.h"
#include "agent/service/request/Interface.h"
#include "agent/service/pipe/PipeDispatcher.h"
#include "agent/service/pipe/PipeMessage.h"
#include "core/System/Net/testing/PipeTestSupport.h"
#include "core/System/Thread/Thread.h"

namespace Vedev::NamedPipe {
namespace {

using namespace std::string_literals;
using Quillmar::NamedPipe::PeerCredentials;
using Quillmar::NamedPipe::Testing::Frame;
using Quillmar::NamedPipe::Testing::RawConnect;
using Quillmar::NamedPipe::Testing::ReadReply;
using Quillmar::NamedPipe::Testing::SendAll;

// What the fake router saw, and what it answers.
struct RouterState {
  std::mutex mutex;
  std::vector<std::string> seen;  // "<method> <path>|<header>|<body>|<first token byte>"
  std::string bigBody;            // answered for "/big"
};
// Written by the server's thread and read by the test's, hence the mutex around the seen list. The
// big body is set before the server starts and is read without it.
RouterState g_router;

int32_t FakeRouter(const Request& request, Response& response) {
  const std::string path = request.path;
  // Thrown before anything is recorded, so a request for "/throw" does not show up in the seen
  // list.
  if (path == "/throw") throw std::runtime_error("resource failed");
  // The status stays 0, which the dispatcher turns into 405; the -1 itself has no effect.
  if (request.method == kMethodNone) return -1;  // as the router: no status set
  {
    std::lock_guard<std::mutex> lock(g_router.mutex);
    // The token byte is written in decimal, so 0x0A appears as "10".
    g_router.seen.push_back(std::to_string(request.method) + " " + path + "|" + request.headerText +
                            "|" + request.body + "|" + std::to_string(request.token.bytes[0]));
  }
  const std::string body = path == "/big" ? g_router.bigBody : "{\"path\":\"" + path + "\"}";
  response.status = 200;
  response.AppendBody(body.data(), body.size());
  return 0;
}

// Records the pieces of each request before the Vedev's dispatcher gets them.
class PieceRecorder final : public Quillmar::NamedPipe::Dispatcher {
 public:
  explicit PieceRecorder(NamedPipe::Dispatcher* inner) : m_inner(inner) {}
  void OnSender(const PeerCredentials& sender) override { m_inner->OnSender(sender); }
  void OnMessage(const char* bytes, uint32_t length, bool complete) override {
    {
      // Recorded before the piece is passed on. The answer is queued only after the last piece
      // went through here, so a client that holds its answer can count on the full list. The lock
      // is released before the inner call.
      std::lock_guard<std::mutex> lock(m_mutex);
      m_pieces.push_back({length, complete});
    }
    m_inner->OnMessage(bytes, length, complete);
  }
  void GetMessage(std::string* out) override { m_inner->GetMessage(out); }
  bool KeepRunning() override { return m_inner->KeepRunning(); }
  std::string GetPipePath() override { return m_inner->GetPipePath(); }
  void LogError(const char* format, const char* path, int error) override {
    m_inner->LogError(format, path, error);
  }
  std::vector<Quillmar::NamedPipe::Testing::Piece> Pieces() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_pieces;
  }

 private:
  // Not owned; it has to outlive the thread that serves this recorder.
  NamedPipe::Dispatcher* const m_inner;
  std::mutex m_mutex;
  std::vector<Quillmar::NamedPipe::Testing::Piece> m_pieces;
};

// The core's pipe client, sending one request and collecting the pieces of its answer.
class OneRequestClient final : public Quillmar::NamedPipe::Dispatcher {
 public:
  OneRequestClient(std::string path, std::string request)
      : m_path(std::move(path)), m_request(std::move(request)) {}
  void OnMessage(const char* bytes, uint32_t length, bool complete) override {
    pieces.push_back({length, complete});
    answer.append(bytes, length);
    if (complete) m_done = true;
  }
  void GetMessage(std::string* out) override {
    *out = m_request;
    m_sent = true;
  }
  // Runs until the request has been handed over and the last piece of the answer has arrived; both
  // are needed to end it.
  bool KeepRunning() override { return !m_sent || !m_done; }
  std::string GetPipePath() override { return m_path; }

  std::vector<Quillmar::NamedPipe::Testing::Piece> pieces;
  std::string answer;

 private:
  const std::string m_path;
  const std::string m_request;
  bool m_sent = false;
  bool m_done = false;
};

// Runs a real pipe server on its own thread against FakeRouter. Start creates the dispatcher and
// its thread, Exchange plays one client connection, and Stop ends and joins the thread. The
// dispatcher is a member, so it is still alive when TearDown stops a server that the test left
// running.
class PipeDispatcherTest : public Testing::AgentTest {
 protected:
  void SetUp() override {
    AgentTest::SetUp();
    m_path = m_dir + "/Vedev.app.pipe";
    SetRouterHook(&FakeRouter);
    std::lock_guard<std::mutex> lock(g_router.mutex);
    g_router.seen.clear();
  }
  void TearDown() override {
    // The server goes first, so no request is still in the router when the hook and the fixture
    // are taken down.
    Stop();
    SetRouterHook(nullptr);
    AgentTest::TearDown();
  }

  // Serves `served` (the dispatcher itself, or a recorder in front of it) on its thread.
  void Start(NamedPipe::Dispatcher::Authorizer authorize = {},
             Quillmar::NamedPipe::Dispatcher* served = nullptr) {
    m_dispatcher = std::make_unique<NamedPipe::Dispatcher>(m_path, std::move(authorize));
    ASSERT_EQ(Quillmar::NamedPipe::StartServerThread(
                  served != nullptr ? served : m_dispatcher.get(), &m_thread),
              1);
  }
  void Stop() {
    // Makes a second call harmless: a test may stop the server itself, and TearDown then finds
    // nothing to do.
    if (m_thread == nullptr) return;
    m_dispatcher->Stop();
    Quillmar::Thread::Join(m_thread);
    // The exit code is final only after the join, and it lives in the record, so it is copied out
    // before the release.
    m_answer = static_cast<int>(m_thread->exitCode.load());
    Quillmar::Thread::Release(m_thread);
    m_thread = nullptr;
  }

  // Sends one request payload and reads its answer.
  bool Exchange(const std::string& payload, int32_t* status, std::string* body) {
    const int fd = RawConnect(m_path);
    if (fd < 0) return false;
    SendAll(fd, Frame(payload));
    std::string answer;
    // The answer is parsed only if a whole reply was read; a failure of either makes the exchange
    // false.
    const bool read = ReadReply(fd, &answer) && ParseAnswer(answer, status, body);
    close(fd);
    return read;
  }

  // Returns once the server takes connections.
  void AwaitListening() {
    // The connection carries no request, so it adds nothing to what a recorder or the router has
    // seen.
    const int fd = RawConnect(m_path);
    ASSERT_GE(fd, 0);
    close(fd);
  }

  static std::vector<std::string> Seen() {
    // Returns a copy made under the lock, so the caller can inspect it while the server goes on.
    std::lock_guard<std::mutex> lock(g_router.mutex);
    return g_router.seen;
  }

  std::string m_path;
  std::unique_ptr<NamedPipe::Dispatcher> m_dispatcher;
  Quillmar::Thread::Record* m_thread = nullptr;
  int m_answer = 99;
};

TEST_F(PipeDispatcherTest, RequestsReachTheRouterByTheMethodTable) {
  Start();
  const struct {
    const char* method;
    int32_t status;
    const char* seen;  // null: the router set no status
  } cases[] = {
      {"get", 200, "1 /agent|pid: %d\n|body|0"},   {"DELETE", 200, "4 /agent|pid: %d\n|body|0"},
      {"Put", 200, "3 /agent|pid: %d\n|body|0"},   {"POST", 200, "2 /agent|pid: %d\n|body|0"},
      {"patch", 200, "5 /agent|pid: %d\n|body|0"}, {"HEAD", 405, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method);
    int32_t status = 0;
    std::string body;
    // The request claims pid 12, but the expected text is filled with getpid(): client and server
    // share this process, so that is the id the kernel reports.
    ASSERT_TRUE(Exchange(EncodeRequest(c.method, "/agent", "pid: 12\n", "body"), &status, &body));
    EXPECT_EQ(status, c.status);
    if (c.seen == nullptr) {
      EXPECT_EQ(body, "");
      continue;
    }
    EXPECT_EQ(body, "{\"path\":\"/agent\"}");
    char expected[128];
    snprintf(expected, sizeof expected, c.seen, static_cast<int>(getpid()));
    ASSERT_FALSE(Seen().empty());
    // The router records before the answer goes out, so once Exchange returns, the last entry
    // belongs to this request.
    EXPECT_EQ(Seen().back(), expected);
  }
  // Six requests were sent, but HEAD maps to no method and is answered without being recorded.
  EXPECT_EQ(Seen().size(), 5u);
}

TEST_F(PipeDispatcherTest, AdmissionDecidesAndARefusalGets401WithNoBody) {
  Start([](const PeerCredentials&, int32_t method, const char* path, std::string& header,
           ClientToken& token) {
    // Admission depends on the path alone here, so the two requests below differ only in what
    // decides them.
    if (std::string(path) != "/agent") return false;
    // Appended after the pid line was put in front; finding it in the router's record shows that
    // the header text is passed on as the authorizer left it.
    header += "Authorization:0A\n";
    token.bytes[0] = 0x0A;
    return true;
  });
  int32_t status = 0;
  std::string body;
  // The s suffix keeps the embedded zero bytes, which a plain C string would end at. Header text
  // and body are both empty.
  ASSERT_TRUE(Exchange("get\0/agent\0\0"s, &status, &body));
  EXPECT_EQ(status, 200);
  ASSERT_EQ(Seen().size(), 1u);
  // The two bars in a row enclose the empty body, and 10 is the token byte 0x0A in decimal.
  EXPECT_EQ(Seen()[0], "1 /agent|pid: " + std::to_string(getpid()) + "\nAuthorization:0A\n||10");

  ASSERT_TRUE(Exchange("get\0/game\0\0"s, &status, &body));
  EXPECT_EQ(status, 401);
  EXPECT_EQ(body, "");
  EXPECT_EQ(Seen().size(), 1u) << "a refused request never reaches the router";
}

TEST_F(PipeDispatcherTest, TheSenderIsTheConnectingProcessWhateverItsPidLineSays) {
  std::mutex mutex;
  std::vector<std::string> admitted;
  Start(
      [&](const PeerCredentials& sender, int32_t, const char*, std::string& header, ClientToken&) {
        // Runs on the server's thread, while the test reads the list from its own.
        std::lock_guard<std::mutex> lock(mutex);
        admitted.push_back(std::to_string(sender.pid) + "|" + header);
        return true;
      });
  // A forked child has a process id different from the server's, so the test can tell the
  // connecting process from the serving one.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const int fd = RawConnect(m_path);
    if (fd < 0) _exit(4);
    const std::string frame = Frame("get\0/agent\0pid: 1\nAuthorization: AB\n\0"s);
    std::string reply;
    // _exit leaves without running the parent's destructors or the test framework's exit work in
    // the child. The code tells the failures apart: 4 for no connection, 5 for a failed write or
    // reply.
    _exit(write(fd, frame.data(), frame.size()) > 0 && ReadReply(fd, &reply) ? 0 : 5);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);
  const std::string pid = std::to_string(child);
  std::lock_guard<std::mutex> lock(mutex);
  // The claimed "pid: 1" is gone, the child's own id stands first, and the Authorization line is
  // kept. Comparing the whole list also shows that there was just one admission.
  EXPECT_EQ(admitted, std::vector<std::string>{pid + "|pid: " + pid + "\nAuthorization: AB\n"});
}

TEST_F(PipeDispatcherTest, LongRequestsAndAnswersTravelInPiecesOfAtMost16384Bytes) {
  // A request payload of 40000 bytes, and an answer payload (status and body) of 40000 bytes.
  const std::string body(40000 - 11, 'x');
  // The 11 bytes besides the body are "POST" and "/big" with 4 each and three zero separators; the
  // header text is empty.
  const std::string request = EncodeRequest("POST", "/big", "", body);
  ASSERT_EQ(request.size(), 40000u);
  // Four bytes are left for the status. The different last byte makes a lost or misplaced tail
  // visible.
  g_router.bigBody.assign(40000 - 4, 'a');
  g_router.bigBody.back() = 'z';

  // Start would create the dispatcher itself, but the recorder needs a pointer to it beforehand,
  // so the two steps are done by hand.
  m_dispatcher = std::make_unique<NamedPipe::Dispatcher>(m_path);
  PieceRecorder recorder(m_dispatcher.get());
  ASSERT_EQ(Quillmar::NamedPipe::StartServerThread(&recorder, &m_thread), 1);
  AwaitListening();

  OneRequestClient client(m_path, request);
  EXPECT_EQ(Quillmar::NamedPipe::Client(&client), 0);
  const std::vector<Quillmar::NamedPipe::Testing::Piece> pieces = recorder.Pieces();
  ASSERT_EQ(pieces.size(), 3u);
  // Two full pieces make 32768 bytes, which leaves 7232 of the 40000.
  const uint32_t sizes[] = {16384, 16384, 7232};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(pieces[i].length, sizes[i]) << i;
    EXPECT_EQ(pieces[i].complete, i == 2) << i;
  }
  const std::vector<std::string> seen = Seen();
  ASSERT_EQ(seen.size(), 1u) << "one request";
  // Compared inside EXPECT_TRUE, so a mismatch does not print both 40000-byte strings.
  EXPECT_TRUE(seen[0] == "2 /big|pid: " + std::to_string(getpid()) + "\n|" + body + "|0");

  ASSERT_EQ(client.answer.size(), 40000u);
  uint32_t total = 0;
  // The number of answer pieces is left open: each must respect the limit, only the last may be
  // complete, and together they must add up to the payload.
  for (size_t i = 0; i < client.pieces.size(); ++i) {
    EXPECT_LE(client.pieces[i].length, 16384u);
    EXPECT_EQ(client.pieces[i].complete, i + 1 == client.pieces.size());
    total += client.pieces[i].length;
  }
  EXPECT_EQ(total, 40000u);
  int32_t status = 0;
  std::string answerBody;
  ASSERT_TRUE(ParseAnswer(client.answer, &status, &answerBody));
  EXPECT_EQ(status, 200);
  EXPECT_TRUE(answerBody == g_router.bigBody);
  // The recorder is a local and is destroyed when the test body ends, before TearDown would stop
  // the thread that uses it.
  Stop();  // before the recorder goes
}

TEST_F(PipeDispatcherTest, NoRouterAnswers404AndAFaultOfTheRouter500) {
  Start();
  int32_t status = 0;
  std::string body;
  ASSERT_TRUE(Exchange(EncodeRequest("GET", "/throw", "", ""), &status, &body));
  EXPECT_EQ(status, 500);
  EXPECT_EQ(body, "");
  // The message comes from the exception's what(); it goes to the log only, and the client gets an
  // empty body.
  EXPECT_EQ(LogLines(kLogErrors),
            std::vector<std::string>{"Pipe request for /throw failed: resource failed"});

  // Takes effect on the running server, because the dispatcher asks for the hook anew for each
  // request.
  SetRouterHook(nullptr);
  ASSERT_TRUE(Exchange(EncodeRequest("GET", "/agent", "", ""), &status, &body));
  EXPECT_EQ(status, 404);
  // The pipe goes on serving after both.
  SetRouterHook(&FakeRouter);
  ASSERT_TRUE(Exchange(EncodeRequest("GET", "/agent", "", ""), &status, &body));
  EXPECT_EQ(status, 200);
}

TEST_F(PipeDispatcherTest, APipeThatCannotBeMadeIsLoggedAsAnError) {
  const std::string open = m_dir + "/open";
  ASSERT_EQ(mkdir(open.c_str(), 0700), 0);
  // Set by chmod because the umask can strip bits from the mode given to mkdir.
  ASSERT_EQ(chmod(open.c_str(), 0777), 0);  // others could put their socket in its place
  m_path = open + "/Vedev.app.pipe";
  Start();
  // Starting the thread succeeds even though the pipe cannot be made; the failure shows in the
  // exit code. Joining first also ensures that the log line has been written before it is read.
  Stop();
  EXPECT_NE(m_answer, 0);
  // Errno 13 is EACCES, permission denied.
  EXPECT_EQ(LogLines(kLogErrors),
            std::vector<std::string>{"Error creating pipe (" + m_path + "). Errno: 13"});
}

}  // namespace
}  // namespace Vedev::NamedPipe
