// Tasks that a restart of the running Vedev finds in agent.db: a registration by URL that the
// shutdown cut short is stored with its URL and fetches again at the next start, and a stored
// uninstall runs the product's actions and forgets the product. The registration document's
// server is cpp-httplib on loopback.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "agent/app/testing/VedevClient.h"
#include "agent/app/testing/VedevRun.h"
#include "core/System/File/Bundle.h"
#include "core/Testing/LoopbackServer.h"
#include "shared/Registry/KRegCompat.h"

namespace Vedev::Testing {
namespace {

// The name under which the Vedev finds this test process again in the process table.
std::string OwnProcessName() {
  char name[1024] = {};
  EXPECT_TRUE(Quillmar::Process::GetName(getpid(), name, sizeof name));
  return name;
}

class RestoredTasks : public ::testing::Test {
 protected:
  // `environment`: "NAME=value" entries added to the program's.
  int32_t Start(const Lines& environment = {}) {
    m_run.Start({"--port=" + std::to_string(FreeLoopbackPort())}, {}, environment);
    const int32_t port = m_run.AwaitPort();
    if (port == 0) return 0;
    std::string body;
    m_client.emplace(port);
    return m_client->Register(&body) == 200 ? port : 0;
  }
  void Stop() {
    m_run.Signal(SIGTERM);
    EXPECT_EQ(m_run.AwaitExit(), 0) << m_run.Printed();
  }
  std::string Get(const std::string& path) {
    std::string body;
    m_client->Get(path, &body);
    return body;
  }

  VedevRun m_run;
  std::optional<Client> m_client;
};

TEST_F(RestoredTasks, ARegistrationCutShortByTheShutdownFetchesAgainAfterTheRestart) {
  const fs::path folder = m_run.Base() / "Games" / "Found";
  fs::create_directories(folder / "Game.app");
  const std::string document =
      "{\"config\": {\"product\": \"qor\", \"binary_launch_path\": \"Game.app\", "
      "\"migration_required_build\": 0}, \"install_dir\": \"" + folder.string() + "\"}";
  // The first start's fetch is held until the Vedev has gone; the second one is answered.
  std::mutex mutex;
  std::condition_variable changed;
  bool released = false;
  std::atomic<int> asked{0};
  Quillmar::Testing::LoopbackServer server([&](httplib::Server& routes) {
    routes.Get("/register.json", [&](const httplib::Request&, httplib::Response& reply) {
      if (++asked == 1) {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return released; });
        reply.status = 503;
        return;
      }
      reply.set_content(document, "application/json");
    });
  });
  ASSERT_NE(Start(), 0) << m_run.Printed();
  std::string body;
  ASSERT_EQ(m_client->Post("/register",
                           "{\"uid\": \"found\", \"instructions_url\": \"" +
                               server.URL("/register.json") + "\"}",
                           &body),
            200);
  EXPECT_NE(body.find("\"response_uri\" : \"/register/found\""), std::string::npos) << body;
  ASSERT_TRUE(Within([&] { return asked.load() == 1; }));
  Stop();
  {
    std::lock_guard<std::mutex> lock(mutex);
    released = true;
  }
  changed.notify_all();
  EXPECT_NE(ReadFile(m_run.Base() / "agent.db").find("\"instructions_url\""), std::string::npos)
      << "the task is stored with its URL";

  ASSERT_NE(Start(), 0) << m_run.Printed();
  ASSERT_TRUE(Within([&] {
    return Get("/register/found").find("\"status\" : 1009.") != std::string::npos;
  })) << Get("/register/found");
  EXPECT_NE(Get("/register/found").find("\"result_uri\" : \"/game/found\""), std::string::npos)
      << Get("/register/found");
  EXPECT_EQ(asked.load(), 2);
  EXPECT_NE(Get("/game/found").find(folder.string()), std::string::npos) << Get("/game/found");
  Stop();
}

TEST_F(RestoredTasks, AStoredUninstallRunsItsActionsAndForgetsTheProduct) {
  const fs::path folder = m_run.Base() / "Games" / "Gone";
  fs::create_directories(folder / "Logs");
  std::ofstream(folder / "Logs" / "a.log") << "log";
  // The game's keys in the registry emulation, which the Vedev reads from the same folder.
  const fs::path config = m_run.Base() / "config";
  setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  KRegResetForTesting();
  ASSERT_TRUE(KRegSaveString("Gone", "InstallPath", kRegLocalMachine, folder.c_str()));
  ASSERT_TRUE(KRegSaveString("Kept", "InstallPath", kRegLocalMachine, "/Games/Kept"));
  ASSERT_TRUE(KRegFlush());
  // agent.db as a Vedev leaves it when it stops during the uninstall of "gone", which this
  // process asked for.
  std::ofstream(m_run.Base() / "agent.db")
      << "{\n\t\"/\" : {\"resource\" : {\"root\" : [\"agent\", \"game\", \"uninstall\"]}, "
         "\"links\" : [\"/\"]},\n"
      << "\t\"/agent\" : {\"resource\" : {\"agentroot\" : {\"patch_url\" : "
         "\"http://127.0.0.1:1/patch\", \"uninstall_version\" : 1, \"active_processes\" : "
         "[{\"pid\" : "
      << getpid() << ", \"process_name\" : \"" << OwnProcessName()
      << "\", \"uris\" : [\"/uninstall/gone\"]}]}}, \"links\" : [\"/agent\"]},\n"
      << "\t\"/game\" : {\"resource\" : {\"gameroot\" : [\"gone\"]}, \"links\" : [\"/game\"]},\n"
      << "\t\"/game/gone\" : {\"resource\" : {\"game\" : {\"product\" : \"qor\", "
         "\"install_dir\" : \""
      << folder.string() << "\", \"uninstall\" : [{\"type\" : \"remove_folder\", "
      << "\"folder\" : \"" << (folder / "Logs").string()
      << "\"}, {\"type\" : \"remove_registry\", \"registry\" : \"Local Machine\\\\Gone\"}, "
         "{\"type\" : \"remove_firewall_rule\", \"firewall\" : \"Gone\"}]}}, "
         "\"links\" : [\"/game/gone\"]},\n"
      << "\t\"/uninstall\" : {\"resource\" : {\"uninstallroot\" : [\"gone\"]}, "
         "\"links\" : [\"/uninstall\"]},\n"
      << "\t\"/uninstall/gone\" : {\"resource\" : {\"async_task\" : {\"type\" : \"uninstall\", "
         "\"uid\" : \"gone\"}}, \"links\" : [\"/uninstall/gone\"]}\n}";

  ASSERT_NE(Start({"XDG_CONFIG_HOME=" + config.string()}), 0) << m_run.Printed();
  std::string body;
  EXPECT_TRUE(Within([&] { return m_client->Get("/game/gone", &body) == 404; })) << body;
  EXPECT_FALSE(fs::exists(folder / "Logs")) << "the recorded actions ran";
  EXPECT_TRUE(fs::exists(folder)) << "nothing else was deleted";
  Stop();
  EXPECT_EQ(ReadFile(m_run.Base() / "agent.db").find("/game/gone"), std::string::npos);
  KRegResetForTesting();
  char text[256];
  EXPECT_FALSE(KRegLoadString("Gone", "InstallPath", kRegLocalMachine, text, sizeof text));
  EXPECT_TRUE(KRegLoadString("Kept", "InstallPath", kRegLocalMachine, text, sizeof text));
  KRegResetForTesting();
  unsetenv("XDG_CONFIG_HOME");
}

}  // namespace
}  // namespace Vedev::Testing
