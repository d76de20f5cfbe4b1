// The installed demo game started through the running Vedev: /gamesession starts the program the
// product names, in its folder, with the request's and the product's arguments.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "agent/app/testing/DemoInstall.h"
#include "agent/app/testing/DemoVedev.h"
#include "tools/maker/testing/MakerFixture.h"

namespace Vedev::Testing {
namespace {

// The lines of the file once it holds `count` of them; what it holds after the patience.
Lines AwaitLines(const fs::path& path, size_t count) {
  const auto deadline = Clock::now() + kPatience;
  Lines lines;
  while (Clock::now() < deadline) {
    lines.clear();
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    if (lines.size() >= count) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return lines;
}

TEST(VedevDemoPlay, AGameSessionStartsTheDemoGameInItsFolderWithItsArguments) {
  Maker::Testing::TestMaker maker;
  ASSERT_MAKER_STARTED(maker);
  DemoVedev vedev(maker);
  ASSERT_TRUE(vedev.Start());
  const std::string target = maker.Folder("Games") + "/Tales of Emberfal";
  // The product names its program and arguments in its configuration.
  const std::string task = StartDemoInstall(
      vedev.client, "qor_demo", target, {"", maker->DataSet().TomePath(), ""}, &vedev.run, 1000000,
      "{\"uid\":\"qor_demo\",\"config\":{\"update_method\":\"manual update\","
      "\"product\":\"qor\",\"binary_launch_path\":" +
          Quoted(Maker::kGameProgram) +
          ",\"launch_arguments\":[\"-windowed\",\"two words\"],"
          "\"install_progress_info\":[1000000]}}");
  ASSERT_FALSE(task.empty());
  const std::string status = AwaitTaskEnd(vedev.client, task, kInstallPatience, nullptr, &vedev.run);
  ASSERT_EQ(NumberIn(status, "state"), 1004) << status;

  std::string body;
  ASSERT_EQ(vedev.client.Post("/gamesession",
                              "{\"uid\":\"qor_demo\",\"launch_arguments\":[\"-demo\"]}", &body),
            200)
      << body;
  EXPECT_EQ(body.find("\"error\""), std::string::npos) << body;
  const fs::path program = fs::path(target) / Maker::kGameProgram;
  const Lines played = AwaitLines(program.parent_path() / "played.txt", 4);
  EXPECT_EQ(played, (Lines{fs::canonical(program.parent_path()).string(), "-demo", "-windowed",
                           "two words"}));
  vedev.Stop();
}

}  // namespace
}  // namespace Vedev::Testing
