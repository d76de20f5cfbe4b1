// The built Vedev serving, installed in a fresh base folder: the port it chooses and the port
// file it writes, its named pipe spoken to with raw frames, and a start-up that leaves the
// working folder alone.
#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "agent/app/testing/VedevClient.h"
#include "agent/app/tests/VedevPipe.h"
#include "agent/app/testing/VedevRun.h"

namespace Vedev::Testing {
namespace {

using namespace std::string_literals;

bool InFallbackPorts(int32_t port) {
  return port == 1120 || (port >= 6881 && port <= 6999);
}

TEST(VedevServing, ThePortIsChosenByItsRulesAndWrittenToThePortFile) {
  const uint16_t asked = FreeLoopbackPort();
  const uint16_t stored = FreeLoopbackPort();
  const struct {
    const char* name;
    std::vector<std::string> arguments;
    std::string file;  // "Vedev.dat" before the start; "-" for none
    int32_t bound;     // 0: 1120, else the first free of 6881..6999
  } cases[] = {
      {"asked", {"--port=" + std::to_string(asked)}, std::to_string(stored), asked},
      {"stored", {}, std::to_string(stored), stored},
      {"1119 ignored", {}, "1119", 0},
      {"none", {}, "-", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    VedevRun run;
    if (c.file != "-") std::ofstream(run.Base() / "Vedev.dat") << c.file;
    run.Start(c.arguments);
    const int32_t port = run.AwaitPort();
    if (c.bound != 0) {
      EXPECT_EQ(port, c.bound) << run.Printed();
    } else {
      EXPECT_TRUE(InFallbackPorts(port)) << port;
    }
    EXPECT_EQ(ReadFile(run.Base() / "Vedev.dat"), std::to_string(port));
    EXPECT_NE(HttpGet(port, "/agent"), 0) << "it serves on the port it names";
    run.Signal(SIGTERM);
    EXPECT_EQ(run.AwaitExit(), 0) << run.Printed();
  }
}

TEST(VedevServing, AChildVedevServesButWritesNoPortFile) {
  VedevRun run;
  const uint16_t port = FreeLoopbackPort();
  run.Start({"--betaport=" + std::to_string(FreeLoopbackPort()), "--port=" + std::to_string(port)});
  EXPECT_EQ(run.AwaitPort(), port) << run.Printed();
  // No parent answers: the child waits for it, and a shutdown signal ends the wait and the
  // start-up.
  EXPECT_TRUE(run.AwaitOutput("Could not establish a connection to parent Vedev")) << run.Printed();
  run.Signal(SIGTERM);
  EXPECT_EQ(run.AwaitExit(), 255) << run.Printed();
  EXPECT_FALSE(fs::exists(run.Base() / "Vedev.dat"));
}

TEST(VedevServing, ThePipeLivesInTheBaseFolderForItsUserOnly) {
  VedevRun run;
  run.Start({"--port=" + std::to_string(FreeLoopbackPort())});
  ASSERT_NE(run.AwaitPort(), 0) << run.Printed();
  const fs::path pipe = run.Base() / "Vedev.app.pipe";
  struct stat info {};
  for (int i = 0; i < 200 && stat(pipe.c_str(), &info) != 0; ++i) usleep(10000);
  ASSERT_EQ(stat(pipe.c_str(), &info), 0);
  EXPECT_TRUE(S_ISSOCK(info.st_mode));
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  ASSERT_EQ(stat(run.Base().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 022, 0u) << "nobody else may write the folder";

  // A frame of length 0 is ignored; the request after it is answered: refused, for it carries
  // no token and is no registration.
  int32_t status = 0;
  std::string body;
  ASSERT_TRUE(PipeExchange(pipe, "get\0/game\0pid: 1\n\0"s, &status, &body, true));
  EXPECT_EQ(status, 401);
  EXPECT_EQ(body, "");
  run.Signal(SIGTERM);
  EXPECT_EQ(run.AwaitExit(), 0) << run.Printed();
  EXPECT_FALSE(fs::exists(pipe)) << "the pipe goes with the Vedev";
}

TEST(VedevServing, ABaseFolderOfAnyDepthHasItsPipe) {
  const fs::path top = MakeRunFolder("vedev-run-deep-");
  ASSERT_FALSE(top.empty());
  // Deeper than a socket's address holds.
  fs::path base = top;
  while (base.string().size() < 200) base /= "a-folder-of-the-installation";
  fs::create_directories(base);
  {
    VedevRun run(base);
    run.Start({"--port=" + std::to_string(FreeLoopbackPort())});
    ASSERT_NE(run.AwaitPort(), 0) << run.Printed();
    const fs::path pipe = base / "Vedev.app.pipe";
    ASSERT_TRUE(Within([&] { return fs::exists(pipe); })) << run.Printed();
    int32_t status = 0;
    std::string body;
    ASSERT_TRUE(PipeExchange(pipe, "get\0/game\0pid: 1\n\0"s, &status, &body));
    EXPECT_EQ(status, 401);
    EXPECT_EQ(run.Log("Logs/ZozuvEzaroz-").find("Error creating pipe"), std::string::npos);
    run.Signal(SIGTERM);
    EXPECT_EQ(run.AwaitExit(), 0) << run.Printed();
    EXPECT_FALSE(fs::exists(pipe)) << "the pipe goes with the Vedev";
  }
  fs::remove_all(top);
}

// Drops the line of the client token, which each registration makes anew.
std::string WithoutToken(std::string body) {
  const size_t at = body.find("\t\"authorization\"");
  if (at != std::string::npos) body.erase(at, body.find('\n', at) + 1 - at);
  return body;
}

TEST(VedevServing, ThePipeAnswersWhatHttpAnswersWithItsOwnFraming) {
  VedevRun run;
  run.Start({"--port=" + std::to_string(FreeLoopbackPort())});
  const int32_t port = run.AwaitPort();
  ASSERT_NE(port, 0) << run.Printed();
  const fs::path pipe = run.Base() / "Vedev.app.pipe";
  for (int i = 0; i < 200 && !fs::exists(pipe); ++i) usleep(10000);

  std::string overHttp;
  ASSERT_EQ(Client(port).Register(&overHttp), 200);
  int32_t status = 0;
  std::string overPipe;
  const std::string pid = std::to_string(getpid());
  ASSERT_TRUE(PipeExchange(pipe, "get\0/agent\0pid: "s + pid + "\n\0"s, &status, &overPipe));
  EXPECT_EQ(status, 200);
  EXPECT_EQ(WithoutToken(overPipe), WithoutToken(overHttp));
  EXPECT_NE(overPipe.find("\t\"pid\" : " + std::to_string(run.Pid()) + ".000000,\n"),
            std::string::npos)
      << overPipe;

  // A request of 40000 bytes, its token from the answer above, reaches the resource whole: the
  // update root reads its uid of some 40000 characters and finds no such product.
  std::string header;
  const std::string key = "\"authorization\" : \"";
  if (const size_t at = overPipe.find(key); at != std::string::npos) {
    header = "Authorization: " + overPipe.substr(at + key.size(), 32) + "\n";
  }
  std::string request = "POST\0/update\0"s + header + '\0' + "{\"uid\" : \"";
  request += std::string(40000 - request.size() - 2, 'x') + "\"}";
  ASSERT_EQ(request.size(), 40000u);
  ASSERT_TRUE(PipeExchange(pipe, request, &status, &overPipe));
  EXPECT_EQ(status, 200) << overPipe;
  EXPECT_NE(overPipe.find("2421"), std::string::npos) << overPipe;
  run.Signal(SIGTERM);
  EXPECT_EQ(run.AwaitExit(), 0) << run.Printed();
}

TEST(VedevServing, TheStartUpLeavesTheWorkingFolderAlone) {
  VedevRun run;
  char pattern[] = "/tmp/vedev-cwd-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const fs::path working = pattern;
  run.Start({"--port=" + std::to_string(FreeLoopbackPort())}, working);
  ASSERT_NE(run.AwaitPort(), 0) << run.Printed();
  EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(run.Pid()) + "/cwd"), working);
  run.Signal(SIGTERM);
  EXPECT_EQ(run.AwaitExit(), 0) << run.Printed();
  EXPECT_TRUE(fs::is_empty(working)) << "nothing written relative to it";
  fs::remove_all(working);
}

TEST(VedevServing, ASecondVedevOfTheSameBuildStandsDownWithoutBindingOrSaving) {
  VedevRun first;
  const uint16_t port = FreeLoopbackPort();
  first.Start({"--port=" + std::to_string(port)});
  ASSERT_EQ(first.AwaitPort(), port) << first.Printed();

  // Its own database file, so that whatever the first Vedev writes cannot hide a save.
  const fs::path database = first.Base() / "second.db";
  VedevRun second(first.Base());
  second.Start({"--db_path=" + database.string()});
  EXPECT_EQ(second.AwaitExit(), 0) << second.Printed();
  EXPECT_NE(second.Printed().find("A Vedev of this build already serves on port #" +
                                  std::to_string(port) + "\n"),
            std::string::npos)
      << second.Printed();
  EXPECT_EQ(second.Printed().find("Initialize HttpProtocol Server Called."), std::string::npos);
  EXPECT_FALSE(fs::exists(database)) << "nothing saved";
  EXPECT_EQ(ReadFile(first.Base() / "Vedev.dat"), std::to_string(port));

  std::string body;
  EXPECT_EQ(Client(port).Register(&body), 200) << "the first one goes on serving";
  first.Signal(SIGTERM);
  EXPECT_EQ(first.AwaitExit(), 0) << first.Printed();
}

// A Vedev of another build started beside a running one in the same base folder, as the
// Launcher starts it (the port of the port file first), goes on with its start-up and serves;
// so does one of the same build when the running one does not answer. A beta beside the retail
// one also asks it to end, and it does.
TEST(VedevServing, AVedevOfAnotherBuildBesideARunningOneServesToo) {
  const struct {
    const char* name;
    const char* firstFolder;
    const char* secondFolder;  // in the same base folder
    const char* secondVersion;
    bool firstStopped;  // SIGSTOP: it accepts no connection
    bool takenOver;     // the first one is asked to end
  } cases[] = {
      {"another version", "Vedev.debug", "Vedev.next", "13.0.0.101", false, false},
      {"the same build, not answering", "Vedev.debug", "Vedev.next", "13.0.0.100", true, false},
      {"a beta beside the retail one", "Vedev.7", "Vedev.beta.8", "13.0.0.100", false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    VedevRun first({}, c.firstFolder);
    first.SetBundleVersion("13.0.0.100");
    const uint16_t port = FreeLoopbackPort();
    first.Start({"--port=" + std::to_string(port)});
    ASSERT_EQ(first.AwaitPort(), port) << first.Printed();
    std::string body;
    ASSERT_EQ(Client(port).Register(&body), 200) << body;
    const pid_t firstPid = first.Pid();
    if (c.firstStopped) first.Signal(SIGSTOP);

    VedevRun second(first.Base(), c.secondFolder);
    second.SetBundleVersion(c.secondVersion);
    second.Start({"--db_path=" + (first.Base() / "second.db").string()});
    const int32_t bound = second.AwaitPort();
    ASSERT_NE(bound, 0) << second.Printed();
    EXPECT_NE(bound, port) << "the first one holds its port";
    EXPECT_EQ(second.Printed().find("already serves"), std::string::npos) << second.Printed();
    ASSERT_EQ(Client(bound).Register(&body), 200) << body;
    EXPECT_NE(body.find("\t\"version\" : \"" + std::string(c.secondVersion) + "\""),
              std::string::npos)
        << body;

    if (c.firstStopped) first.Signal(SIGCONT);
    if (c.takenOver) {
      EXPECT_EQ(first.AwaitExit(), 0) << first.Printed();
      EXPECT_TRUE(second.AwaitOutput("Performed Forced Shutdown of Retail Vedev (pid " +
                                     std::to_string(firstPid) + ") running on port " +
                                     std::to_string(port) + ".\n"))
          << second.Printed();
    } else {
      EXPECT_EQ(Client(port).Register(&body), 200) << "the first one goes on serving: " << body;
      first.Signal(SIGTERM);
      EXPECT_EQ(first.AwaitExit(), 0) << first.Printed();
    }
    second.Signal(SIGTERM);
    EXPECT_EQ(second.AwaitExit(), 0) << second.Printed();
  }
}

// A program of another user that listens on 127.0.0.1:`port` and answers every connection
// with `answer`, the way a Vedev answers GET /agent. Runs in a forked child as user 65534
// (nothing but system calls after the fork: the test runs threads).
class SquattingServer {
 public:
  SquattingServer(uint16_t port, const std::string& body) {
    m_answer = "HTTP/1.0 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
               std::to_string(body.size()) + "\r\n\r\n" + body;
    int ready[2];
    if (pipe2(ready, O_CLOEXEC) != 0) return;
    m_pid = fork();
    if (m_pid == 0) {
      close(ready[0]);
      if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) _exit(125);
      const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      // The Vedev's connections on the port may still linger.
      const int reuse = 1;
      setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
      sockaddr_in address{};
      address.sin_family = AF_INET;
      address.sin_port = htons(port);
      address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
          listen(listener, 16) != 0) {
        _exit(124);
      }
      if (write(ready[1], "r", 1) != 1) _exit(123);
      while (true) {
        const int client = accept(listener, nullptr, nullptr);
        if (client < 0) continue;
        char request[4096];
        if (read(client, request, sizeof request) > 0) {
          if (write(client, m_answer.data(), m_answer.size()) < 0) {
            // The client went away; the next one is served the same.
          }
        }
        close(client);
      }
    }
    close(ready[1]);
    char byte = 0;
    m_listening = m_pid > 0 && read(ready[0], &byte, 1) == 1;
    close(ready[0]);
  }
  ~SquattingServer() {
    if (m_pid > 0) {
      kill(m_pid, SIGKILL);
      waitpid(m_pid, nullptr, 0);
    }
  }
  SquattingServer(const SquattingServer&) = delete;
  SquattingServer& operator=(const SquattingServer&) = delete;

  bool Listening() const { return m_listening; }

 private:
  std::string m_answer;
  pid_t m_pid = -1;
  bool m_listening = false;
};

TEST(VedevServing, AnotherUsersServerOnThePortOfThePortFileIsNoVedevOfOurs) {
  if (geteuid() != 0) GTEST_SKIP() << "running a program as user 65534 needs root";
  VedevRun run;
  const uint16_t port = FreeLoopbackPort();
  run.Start({"--port=" + std::to_string(port)});
  ASSERT_EQ(run.AwaitPort(), port) << run.Printed();
  // What this very build answers, word for word, is what the other user's program answers.
  std::string answer;
  ASSERT_EQ(Client(port).Register(&answer), 200) << answer;
  run.Signal(SIGTERM);
  ASSERT_EQ(run.AwaitExit(), 0) << run.Printed();
  ASSERT_EQ(ReadFile(run.Base() / "Vedev.dat"), std::to_string(port));

  SquattingServer squatter(port, answer);
  ASSERT_TRUE(squatter.Listening());
  // Started as the Launcher starts it: the port of the port file first.
  run.Start({});
  const int32_t bound = run.AwaitPort();
  ASSERT_NE(bound, 0) << run.Printed();
  EXPECT_NE(bound, port);
  EXPECT_TRUE(InFallbackPorts(bound)) << bound;
  EXPECT_EQ(run.Printed().find("already serves"), std::string::npos) << run.Printed();
  EXPECT_NE(run.Printed().find("Port #" + std::to_string(port) +
                               " is held by a program of user 65534, not by a Vedev of this "
                               "user; this Vedev serves on another port\n"),
            std::string::npos)
      << run.Printed();
  EXPECT_EQ(ReadFile(run.Base() / "Vedev.dat"), std::to_string(bound));
  std::string body;
  EXPECT_EQ(Client(bound).Register(&body), 200) << body;
  run.Signal(SIGTERM);
  EXPECT_EQ(run.AwaitExit(), 0) << run.Printed();
}

TEST(VedevServing, CurlRegistersAndTheVedevClosesItselfOnceThatClientHasEnded) {
  VedevRun run;
  // The idle shutdown follows 300 ms after the validation instead of 10 s.
  run.Start({"--port=" + std::to_string(FreeLoopbackPort()), "--autoclosedelay=1"}, {},
            {"VEDEV_SHUTDOWN_DELAY_MS=300"});
  const int32_t port = run.AwaitPort();
  ASSERT_NE(port, 0) << run.Printed();

  // The command a user types, as its own process.
  const std::string command = "curl -s http://127.0.0.1:" + std::to_string(port) + "/agent";
  FILE* curl = popen(command.c_str(), "r");
  ASSERT_NE(curl, nullptr);
  std::string answer;
  char buffer[512];
  for (size_t count; (count = fread(buffer, 1, sizeof buffer, curl)) > 0;)
    answer.append(buffer, count);
  ASSERT_EQ(pclose(curl), 0);
  EXPECT_TRUE(std::regex_search(answer, std::regex("\t\"authorization\" : \"[0-9A-F]{32}\"\n")))
      << answer;
  EXPECT_NE(answer.find("\t\"pid\" : " + std::to_string(run.Pid()) + ".000000,\n"),
            std::string::npos)
      << answer;
  EXPECT_NE(answer.find("\t\"state\" : 1004.000000,\n"), std::string::npos) << answer;
  EXPECT_NE(answer.find("\t\"type\" : \"debug\",\n"), std::string::npos) << answer;

  // Its client gone, the Vedev ends itself: the validation after --autoclosedelay= seconds finds
  // nobody, and the shutdown event the delay later ends it.
  EXPECT_EQ(run.AwaitExit(), 0) << run.Printed();
  const Lines general = Records(run.Log("Logs/Vedev-"));
  EXPECT_NE(std::find(general.begin(), general.end(), "Vedev is shutting down"), general.end());
  EXPECT_EQ(run.Log("Shutdown-"), "") << "no signal ended it";
}

TEST(VedevServing, AFirstStartServesTheLaunchersOwnProductAndARestartKeepsIt) {
  VedevRun run;
  run.InstallSwitcher();  // installed, so that its own update starts
  const std::string port = "--port=" + std::to_string(FreeLoopbackPort());
  run.Start({port, "--locale=frFR"});
  const int32_t bound = run.AwaitPort();
  ASSERT_NE(bound, 0) << run.Printed();
  // What the Launcher asks first: the product's patch URL, which is the Vedev's own.
  Client client(bound);
  std::string agent, body;
  ASSERT_EQ(client.Register(&agent), 200) << agent;
  ASSERT_EQ(client.Get("/game/client", &body), 200) << body;
  // The Vedev's own patch server (the loopback one of the run's configuration).
  const std::string patchUrl = "\t\"patch_url\" : \"" + run.DefaultPatchUrl() + "\"";
  EXPECT_NE(body.find(patchUrl), std::string::npos) << body;
  EXPECT_NE(body.find("\t\"update_method\" : \"client update\""), std::string::npos) << body;
  const fs::path folder = run.Base().parent_path() / "client";
  EXPECT_NE(body.find("\t\"install_dir\" : \"" + folder.string() + "\""), std::string::npos)
      << body;
  EXPECT_NE(body.find("\t\"launch_path\" : \"" + (folder / "Quillmar Launcher.app").string()),
            std::string::npos)
      << body;
  EXPECT_NE(ReadFile(folder / ".agent.db").find("\"uid\" : \"client\""), std::string::npos);
  run.Signal(SIGTERM);
  ASSERT_EQ(run.AwaitExit(), 0) << run.Printed();

  // The next start finds it in agent.db and makes nothing new.
  const std::string stored = ReadFile(run.Base() / "agent.db");
  run.Start({port, "--locale=deDE"});
  ASSERT_EQ(run.AwaitPort(), bound) << run.Printed();
  Client again(bound);
  ASSERT_EQ(again.Register(&agent), 200);
  ASSERT_EQ(again.Get("/game/client", &body), 200) << body;
  EXPECT_NE(body.find(patchUrl), std::string::npos) << body;
  run.Signal(SIGTERM);
  ASSERT_EQ(run.AwaitExit(), 0) << run.Printed();
  EXPECT_EQ(run.ErrorRecords(), Lines{});
}

TEST(VedevServing, SigtermWritesTheDatabaseAndTheNextStartRestoresTheTree) {
  VedevRun run;
  run.InstallSwitcher();  // installed, so that its own update starts
  const fs::path database = run.Base() / "agent.db";
  const std::string port = "--port=" + std::to_string(FreeLoopbackPort());
  run.Start({port});
  ASSERT_NE(run.AwaitPort(), 0) << run.Printed();
  run.Signal(SIGTERM);
  ASSERT_EQ(run.AwaitExit(), 0) << run.Printed();
  std::string stored = ReadFile(database);
  for (const char* entry : {"\t\"/\" : {", "\t\"/game\" : {", "\t\"/agent\" : {",
                            "\t\"/agent/download\" : {", "\t\"/uninstall\" : {"}) {
    EXPECT_NE(stored.find(entry), std::string::npos) << entry << "\n" << stored;
  }

  // A game the first run did not have, installed in the base folder, put into the stored tree:
  // the next start has it.
  // The first start made the Launcher's product, the one game of a fresh Vedev.
  const std::string games = "\"gameroot\" : [\n\t\t\t\t\"client\"\n";
  const size_t at = stored.find(games);
  ASSERT_NE(at, std::string::npos) << stored;
  stored.replace(at, games.size(), "\"gameroot\" : [\"client\", \"wow\"\n");
  stored.insert(stored.rfind('}'),
                ",\n\t\"/game/wow\" : {\"resource\" : {\"game\" : {\"product\" : \"wow\", "
                "\"install_dir\" : \"" + run.Base().string() +
                    "\"}}, \"links\" : [\"/game/wow\"]}\n");
  std::ofstream(database, std::ios::trunc) << stored;

  run.Start({port});
  const int32_t bound = run.AwaitPort();
  ASSERT_NE(bound, 0) << run.Printed();
  Client client(bound);
  std::string body;
  ASSERT_EQ(client.Register(&body), 200) << body;
  ASSERT_EQ(client.Get("/game", &body), 200);
  EXPECT_NE(body.find("\t\"wow\" : {\n\t\t\"link\" : \"/game/wow\"\n\t}"), std::string::npos)
      << body;
  EXPECT_NE(body.find("\t\"client\" : {\n\t\t\"link\" : \"/game/client\"\n\t}"),
            std::string::npos)
      << body;
  EXPECT_EQ(client.Get("/game/wow", &body), 200);
  run.Signal(SIGTERM);
  ASSERT_EQ(run.AwaitExit(), 0) << run.Printed();
  EXPECT_NE(ReadFile(database).find("\t\"/game/wow\" : {"), std::string::npos);
  EXPECT_EQ(run.ErrorRecords(), Lines{});
}

}  // namespace
}  // namespace Vedev::Testing
