// The demo game installed through the running Vedev with the real installer engine, its data
// downloaded from a loopback maker (nginx as the web seed, the maker's tracker), every installed
// file compared with the maker's.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "agent/app/tests/DemoInstall.h"
#include "agent/app/tests/VedevClient.h"
#include "agent/app/tests/VedevRun.h"
#include "tools/maker/tests/MakerFixture.h"

namespace Vedev::Testing {
namespace {

using Maker::Testing::DifferingFiles;
using Maker::Testing::TestMaker;

TEST(VedevDemoInstall, TheDemoInstallsThroughTheHandshakeFileForFile) {
  TestMaker maker;
  ASSERT_TRUE(maker.Started()) << maker.Error();
  // The Vedev's own version service is the maker's, which answers that it is current (a
  // Vedev of the "debug" channel asks by its code "RuzA").
  maker->SetVersionAnswer("RuzA", "Mac", ";;100;0;0");
  VedevRun run;
  run.SetBundleVersion("13.0.0.100");
  run.SetConfig(VedevRun::LoopbackHosts(maker->VersionUrl(), maker->AnswerPort()));
  run.Start({"--port=" + std::to_string(FreeLoopbackPort())});
  const int32_t port = run.AwaitPort();
  ASSERT_NE(port, 0) << run.Printed();
  Client client(port);
  std::string body;
  ASSERT_EQ(client.Register(&body), 200) << body;

  const std::string target = maker.Folder("Games") + "/Tales of Emberfal";
  const std::string task = StartDemoInstall(
      client, "qor_demo", target,
      {maker->WebUrl(maker->DataSet().VersionPath() + "tome.torrent"), "", ""});
  ASSERT_FALSE(task.empty());
  const std::string status = AwaitTaskEnd(client, task);
  EXPECT_EQ(NumberIn(status, "state"), 1004) << status << "\n" << run.Printed();
  EXPECT_EQ(DifferingFiles(maker->DataSet(), target), std::vector<std::string>{});
  ASSERT_EQ(client.Get("/game/qor_demo", &body), 200) << body;
  EXPECT_NE(body.find("\"playable\" : true"), std::string::npos) << body;

  // Every host it asked was the maker's: its own version query went there.
  const std::vector<std::string> queries = maker->VersionQueries();
  EXPECT_TRUE(std::any_of(queries.begin(), queries.end(), [](const std::string& query) {
    return query.find("<record program=\"RuzA\" component=\"Mac\" version=\"100\"") !=
           std::string::npos;
  })) << ::testing::PrintToString(queries);
  EXPECT_EQ(run.ErrorRecords(), Lines{});

  run.Signal(SIGTERM);
  EXPECT_EQ(run.AwaitExit(), 0) << run.Printed();
}

}  // namespace
}  // namespace Vedev::Testing
