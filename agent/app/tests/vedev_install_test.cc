// An install through the running Vedev's HTTP interface, as the Launcher drives one: the install
// request with the product's JSON, the handshake's answers that finalize it, then the task's
// status polled until it ends. The install data's server is the maker's on loopback (nginx).
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>

#include "agent/app/testing/DemoInstall.h"
#include "agent/app/testing/VedevClient.h"
#include "agent/app/testing/VedevRun.h"
#include "tools/maker/testing/MakerFixture.h"

namespace Vedev::Testing {
namespace {

// The requests of `path` in the web server's access log.
int RequestsOf(const Maker::DemoDataSet& made, const std::string& path) {
  std::istringstream log(ReadFile(made.root + "/nginx/access.log"));
  int count = 0;
  for (std::string line; std::getline(log, line);) {
    count += line.find("\"GET " + path + " ") != std::string::npos;
  }
  return count;
}

TEST(VedevInstall, AnInstallWhoseDataIsNotThereEndsWithItsErrorCode) {
  // A maker whose install data's torrent is gone: its web server answers 404.
  Maker::Testing::TestMaker maker;
  ASSERT_TRUE(maker.Started()) << maker.Error();
  const std::string torrent = "/demo/1/tome.torrent";
  ASSERT_TRUE(fs::remove(maker->DataSet().WwwFolder() + torrent));
  VedevRun run;
  run.Start({"--port=" + std::to_string(FreeLoopbackPort())});
  const int32_t port = run.AwaitPort();
  ASSERT_NE(port, 0) << run.Printed();
  Client client(port);
  std::string body;
  ASSERT_EQ(client.Register(&body), 200) << body;
  const fs::path target = run.Base() / "Games" / "Qor";
  fs::create_directories(target);

  ASSERT_EQ(client.Post("/install",
                        "{\"uid\":\"qor_test\",\"config\":{\"update_method\":\"manual update\","
                        "\"product\":\"qor\",\"install_progress_info\":[1000]}}",
                        &body),
            201)
      << body;
  EXPECT_NE(body.find("\"response_uri\" : \"/install/qor_test\""), std::string::npos) << body;
  ASSERT_EQ(client.Post("/install/qor_test",
                        "{\"form\":{\"game_dir\":{\"required_space\":100}},\"eula\":true,"
                        "\"tome_torrent\":\"" + maker->WebUrl(torrent) + "\",\"game_dir\":\"" +
                            target.string() + "\",\"language\":[\"enUS\"],\"finalized\":true}",
                        &body),
            200)
      << body;

  // The installer component asked for the install data's torrent and reported what it got.
  const std::string status = AwaitTaskEnd(client, "/install/qor_test", kPatience);
  EXPECT_NE(status.find("\"state\" : 1200."), std::string::npos) << status;
  EXPECT_NE(status.find("\"error\" : 2212."), std::string::npos) << status;
  // (nginx logs a request once it has answered it.)
  EXPECT_TRUE(Within([&] { return RequestsOf(maker->DataSet(), torrent) >= 1; }));
  EXPECT_EQ(RequestsOf(maker->DataSet(), torrent), 1);
  EXPECT_NE(client.Get("/game/qor_test", &body), 200) << "nothing was installed";
  EXPECT_FALSE(fs::exists(target / ".agent.db"));

  run.Signal(SIGTERM);
  EXPECT_EQ(run.AwaitExit(), 0) << run.Printed();
}

}  // namespace
}  // namespace Vedev::Testing
