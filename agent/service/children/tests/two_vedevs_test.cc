// Two and three real Vedev programs on loopback: a parent and the child Vedevs it starts
// itself (the Vedev program with one more start-up step that starts them), a child that the
// parent did not start, a beta Vedev that takes the stored port's retail Vedev down, and the
// elevated instance that a parent has started through the switcher. This test process is a
// client of the parents, with a token of its own.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "agent/app/testing/VedevRun.h"
#include "agent/service/auth/testing/AuthTestSupport.h"
#include "agent/service/children/AgentLink.h"
#include "agent/service/children/tests/RawExchange.h"
#include "shared/Json/Reader.h"

namespace Vedev::Testing {
namespace {

// A record of /spawned, by its id.
struct Child {
  std::string id;
  pid_t pid = -1;
  std::string serverUrl;
  std::string version;
  std::string type;
  bool admin = true;
};

class TwoVedevsTest : public ::testing::Test {
 protected:
  void TearDown() override {
    // The parents' children end with the test, not five minutes later. A child that has ended
    // is listed with pid -1 until it is pruned: kill(-1) would reach every process there is.
    for (const Child& child : m_seen) {
      if (child.pid > 0) kill(child.pid, SIGKILL);
    }
  }

  // This process registers with the Vedev on `port`: its token there.
  static std::string Register(uint16_t port) {
    const Fetched answer = Fetch(port, "GET", "/agent");
    EXPECT_EQ(answer.status, 200) << answer.body;
    return TokenIn(answer.body);
  }
  static Fetched Call(uint16_t port, const char* method, const std::string& target,
                      const std::string& token, const std::string& body = "") {
    return Fetch(port, method, target, {AuthorizationHeader(token)}, "Launcher/1.0", body);
  }

  // The children of GET /spawned, by id.
  std::map<std::string, Child> Spawned(uint16_t port, const std::string& token) {
    std::map<std::string, Child> children;
    const Fetched answer = Call(port, "GET", "/spawned", token);
    if (answer.status != 200) return children;
    json::Object object;
    json::Reader::Read(answer.body, object);
    for (json::Object::Member& member : object["spawned"].Cast<json::Object>()) {
      json::Object& record = member.element.Cast<json::Object>();
      Child child;
      child.id = member.name;
      child.pid = static_cast<pid_t>(record["pid"].Cast<json::Number>().Value());
      child.serverUrl = record["server_url"].Cast<json::String>().Value();
      child.version = record["version"].Cast<json::String>().Value();
      child.type = record["type"].Cast<json::String>().Value();
      child.admin = record["admin"].Cast<json::Boolean>().Value();
      children[child.id] = child;
      m_seen.push_back(child);
    }
    return children;
  }
  // Waits (20 s at most) until /spawned lists `count` children.
  std::map<std::string, Child> AwaitSpawned(uint16_t port, const std::string& token, size_t count) {
    const auto deadline = Clock::now() + kPatience;
    std::map<std::string, Child> children;
    while ((children = Spawned(port, token)).size() != count && Clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return children;
  }

  std::vector<Child> m_seen;
};

TEST_F(TwoVedevsTest, AVedevRefusesAChildItDidNotStart) {
  VedevRun parent;
  const uint16_t port = FreeLoopbackPort();
  parent.Start({"--port=" + std::to_string(port)});
  ASSERT_EQ(parent.AwaitPort(), port) << parent.Printed();
  const std::string token = Register(port);

  VedevRun child;
  child.Start(
      {"--betaport=" + std::to_string(port), "--port=" + std::to_string(FreeLoopbackPort())});
  EXPECT_TRUE(
      child.AwaitOutput("AgentCommunication: Received 500 when posting child data to "
                        "parent Vedev."))
      << child.Printed();
  EXPECT_TRUE(parent.AwaitOutput("Refused the registration of process " +
                                 std::to_string(child.Pid()) +
                                 " at /spawned: no permit of this Vedev."))
      << parent.Printed();
  EXPECT_TRUE(Spawned(port, token).empty());
  child.Signal(SIGTERM);
  EXPECT_EQ(child.AwaitExit(), 255) << child.Printed();
}

TEST_F(TwoVedevsTest, ChildrenItStartedRegisterAndAnswerThePathsTheyAskFor) {
  // Two installations of the child Vedev; the first holds a resource the parent has not and
  // asks the parent to forward its path.
  VedevRun first({}, "Vedev.debug", QM_VEDEV_PARENT_EXECUTABLE);
  VedevRun second;
  {
    std::ofstream db(first.Base() / "agent.db");
    db << "{\"/game/beta1\": {\"resource\": {\"composite\": [\"x\"]}, \"links\": "
          "[\"/game/beta1\"]},"
          " \"/game/beta1/x\": {\"resource\": {\"composite\": []},"
          " \"links\": [\"/game/beta1/x\"]}}";
  }
  const uint16_t port = FreeLoopbackPort();
  const uint16_t firstPort = FreeLoopbackPort();
  const uint16_t secondPort = FreeLoopbackPort();
  VedevRun parent({}, "Vedev.debug", QM_VEDEV_PARENT_EXECUTABLE);
  parent.Start(
      {"--port=" + std::to_string(port),
       "--startchild=" + first.Program().string() + ",--port=" + std::to_string(firstPort) +
           ",--forwardlinks=/game/beta1",
       "--startchild=" + second.Program().string() + ",--port=" + std::to_string(secondPort)});
  ASSERT_EQ(parent.AwaitPort(), port) << parent.Printed();
  const std::string token = Register(port);

  std::map<std::string, Child> children = AwaitSpawned(port, token, 2);
  ASSERT_EQ(children.size(), 2u) << parent.Printed();
  ASSERT_EQ(children.count("1") + children.count("2"), 2u);
  std::map<uint16_t, Child> byPort;
  for (const auto& [id, child] : children) {
    EXPECT_GT(child.pid, 0);
    EXPECT_EQ(child.type, "debug");
    EXPECT_FALSE(child.admin);  // whatever user it runs as: no elevated instance
    byPort[static_cast<uint16_t>(
        std::stoi(child.serverUrl.substr(child.serverUrl.rfind(':') + 1)))] = child;
  }
  ASSERT_EQ(byPort.count(firstPort), 1u);
  ASSERT_EQ(byPort.count(secondPort), 1u);
  const Child one = byPort[firstPort];
  const Child two = byPort[secondPort];
  // The registration as the parent received it (its token masked in the log).
  const std::string body =
      "{\r\n\t\"pid\": " + std::to_string(one.pid) + ",\r\n\t\"version\": \"" + one.version +
      "\",\r\n\t\"admin\": " + (geteuid() == 0 ? "true" : "false") +
      ",\r\n\t\"port\": " + std::to_string(firstPort) +
      ",\r\n\t\"authorization\": \"********************************\",\r\n\t\"type\": "
      "\"debug\"\r\n}\r\n";
  EXPECT_TRUE(parent.AwaitOutput("Request Issued: POST /spawned\n" + body)) << parent.Printed();

  // The first child's path is forwarded to it; the parent passes its answers through. Its
  // links are the child's own: another client changes none of them.
  EXPECT_TRUE(parent.AwaitOutput("Forward links posted: 200\n")) << parent.Printed();
  const std::string links = "/spawned/" + one.id;
  for (const char* path : {"/game/beta1", "/game/beta2"}) {
    EXPECT_EQ(Call(port, "POST", links, token,
                   std::string("{\"forward_links\": [\"") + path + "\"]}")
                  .status,
              403);
  }
  EXPECT_TRUE(parent.AwaitOutput("Forward links of '" + links +
                                 "' refused: the caller is not that child.\n"));
  EXPECT_EQ(Call(port, "GET", "/game/beta2", token).status, 404);
  const Fetched game = Call(port, "GET", "/game/beta1", token);
  EXPECT_EQ(game.status, 200);
  EXPECT_EQ(game.body, "{\n\t\"x\" : {\n\t\t\"link\" : \"/game/beta1/x\"\n\t}\n}");
  EXPECT_EQ(Call(port, "PUT", "/game/beta1", token, "{\"a\": 1}").status, 405);
  EXPECT_TRUE(parent.AwaitOutput("Request Issued: PUT /game/beta1\n{\"a\": 1}\r\n"));
  EXPECT_EQ(Call(port, "DELETE", "/game/beta1", token).status, 200);
  EXPECT_EQ(Call(port, "GET", "/game/beta1", token).status, 404);

  // A child that ends is dropped.
  kill(two.pid, SIGKILL);
  children = AwaitSpawned(port, token, 1);
  ASSERT_EQ(children.size(), 1u);
  EXPECT_EQ(children.begin()->second.pid, one.pid);
  EXPECT_TRUE(parent.AwaitOutput("Process no longer active, removing '/spawned/" + two.id + "'"));
}

// A child ends itself once its period passes without a command (shortened here from five
// minutes: the child inherits the variable from its parent), and the parent then drops it.
TEST_F(TwoVedevsTest, AChildEndsItselfAfterItsPeriodAndItsParentDropsIt) {
  VedevRun child;
  const uint16_t port = FreeLoopbackPort();
  VedevRun parent({}, "Vedev.debug", QM_VEDEV_PARENT_EXECUTABLE);
  parent.Start({"--port=" + std::to_string(port),
                "--startchild=" + child.Program().string() + ",--port=" +
                    std::to_string(FreeLoopbackPort()) + ",--autoclosedelay=600"},
               {}, {std::string(Communication::kForcedShutdownVariable) + "=3000"});
  ASSERT_EQ(parent.AwaitPort(), port) << parent.Printed();
  const std::string token = Register(port);

  const std::map<std::string, Child> registered = AwaitSpawned(port, token, 1);
  ASSERT_EQ(registered.size(), 1u) << parent.Printed();
  const Child started = registered.begin()->second;
  ASSERT_GT(started.pid, 0);
  // The child's lines come out beside its parent's.
  EXPECT_TRUE(parent.AwaitOutput("Handle Event: \"forced shutdown event\"")) << parent.Printed();
  EXPECT_TRUE(Within([&] { return kill(started.pid, 0) != 0; })) << "the child still runs";
  EXPECT_TRUE(AwaitSpawned(port, token, 0).empty()) << parent.Printed();
  EXPECT_TRUE(parent.AwaitOutput("Process no longer active, removing '/spawned/" + started.id +
                                 "'"));
}

TEST_F(TwoVedevsTest, ARegistrationThatNamesAFieldTwiceIsRefusedAndLeavesThePermit) {
  // The first names the child's pid and then a pid that no process has; the child's permit
  // then serves its well-formed registration.
  char folder[] = "/tmp/two-vedevs-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string bodies = std::string(folder) + "/bodies";
  std::ofstream(bodies) << "{\"pid\": %PID%, \"PID\": 2e99, \"port\": 1}\n"
                        << "{\"pid\": %PID%, \"port\": 1, \"type\": \"beta\"}\n";
  VedevRun parent({}, "Vedev.debug", QM_VEDEV_PARENT_EXECUTABLE);
  const uint16_t port = FreeLoopbackPort();
  parent.Start({"--port=" + std::to_string(port),
                std::string("--startchild=") + QM_REGISTERING_CHILD + ",--bodies=" + bodies});
  ASSERT_EQ(parent.AwaitPort(), port) << parent.Printed();
  const std::string token = Register(port);
  EXPECT_TRUE(parent.AwaitOutput("Registration answered 400\n")) << parent.Printed();
  EXPECT_TRUE(parent.AwaitOutput("Registration answered 200\n")) << parent.Printed();
  EXPECT_LT(parent.Printed().find("Registration answered 400\n"),
            parent.Printed().find("Registration answered 200\n"));
  EXPECT_TRUE(parent.AwaitOutput("Refused a registration at /spawned: a member is named twice."));
  const std::map<std::string, Child> children = AwaitSpawned(port, token, 1);
  ASSERT_EQ(children.size(), 1u);
  EXPECT_EQ(children.begin()->second.type, "beta");
  fs::remove_all(folder);
}

TEST_F(TwoVedevsTest, ABetaVedevShutsTheRetailVedevOfTheStoredPortDown) {
  VedevRun retail({}, "Vedev.7");
  retail.Start({});
  const int32_t port = retail.AwaitPort();
  ASSERT_NE(port, 0) << retail.Printed();
  Register(static_cast<uint16_t>(port));  // a client, so that it does not end by itself

  VedevRun beta(retail.Base(), "Vedev.beta.7");
  beta.Start({});
  EXPECT_TRUE(beta.AwaitOutput("Performed Forced Shutdown of Retail Vedev (pid " +
                               std::to_string(retail.Pid()) + ") running on port " +
                               std::to_string(port) + "."))
      << beta.Printed();
  EXPECT_EQ(retail.AwaitExit(), 0) << retail.Printed();
  beta.Signal(SIGTERM);
  EXPECT_EQ(beta.AwaitExit(), 0) << beta.Printed();
}

TEST_F(TwoVedevsTest, TheElevationRequestBringsTheElevatedInstanceThroughTheSwitcher) {
  if (geteuid() != 0) GTEST_SKIP() << "the elevated instance runs as root";
  VedevRun parent({}, "Vedev.7");
  // The switcher is the bundle of the Vedev's name in the base folder.
  const fs::path switcher = parent.Base() / "Vedev.app" / "Contents" / "MacOS";
  fs::create_directories(switcher);
  fs::copy_file(QM_SWITCHER_EXECUTABLE, switcher / "Vedev");
  const uint16_t port = FreeLoopbackPort();
  parent.Start({"--port=" + std::to_string(port)});
  ASSERT_EQ(parent.AwaitPort(), port) << parent.Printed();
  const std::string token = Register(port);

  const Fetched elevated = Call(port, "POST", "/spawned", token, "{\"elevate\": true}");
  EXPECT_EQ(elevated.status, 200);
  EXPECT_EQ(elevated.body, "{}") << parent.Printed();
  const std::map<std::string, Child> children = Spawned(port, token);
  ASSERT_EQ(children.size(), 1u) << parent.Printed();
  const Child instance = children.begin()->second;
  EXPECT_TRUE(instance.admin);
  EXPECT_TRUE(parent.AwaitOutput("Found Admin process '/spawned/" + instance.id +
                                 "' with version '" + instance.version + "'"));
  // Asked again, the running instance serves.
  EXPECT_EQ(Call(port, "POST", "/spawned", token, "{\"elevate\": true}").body, "{}");
  EXPECT_EQ(Spawned(port, token).size(), 1u);
  // Its permit reached it where no other user can read it: its command line, which everyone
  // can, holds none.
  const std::string commandLine = ReadFile("/proc/" + std::to_string(instance.pid) + "/cmdline");
  EXPECT_NE(commandLine.find(std::string("--parentsecret=-\0", 17)), std::string::npos)
      << commandLine;
  EXPECT_FALSE(std::regex_search(commandLine, std::regex("[0-9A-Fa-f]{32}"))) << commandLine;

  // A client of the parent cannot lead a path of the parent to the instance's /admin: no link
  // is taken from anyone but the child itself, and the path of a request is the path it
  // collapses to, which the parent does not have (the bytes go as written: curl would
  // collapse the dots before sending).
  const std::string made = (parent.Base() / "made-by-root").string();
  const std::string command = "{\"create_folder\": {\"folder_path\": \"" + made + "\"}}";
  const std::string links = "/spawned/" + instance.id;
  for (const char* link : {"/x/../admin", "/x/%2e%2e/admin", "/game/x"}) {
    SCOPED_TRACE(link);
    EXPECT_EQ(Call(port, "POST", links, token,
                   std::string("{\"forward_links\": [\"") + link + "\"]}")
                  .status,
              403);
  }
  for (const char* target : {"/x/../admin", "/x/%2E%2E/admin", "//admin"}) {
    SCOPED_TRACE(target);
    EXPECT_EQ(StatusOf(RawExchange(port, std::string("POST ") + target + " HTTP/1.0\r\nAuthorization: " +
                                  token + "\r\nContent-Length: " +
                                  std::to_string(command.size()) + "\r\n\r\n" + command)),
              404);
  }
  EXPECT_FALSE(fs::exists(made));
  EXPECT_EQ(parent.Printed().find("Forwarding POST"), std::string::npos) << parent.Printed();
}

}  // namespace
}  // namespace Vedev::Testing
