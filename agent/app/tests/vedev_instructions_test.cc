// An install from the maker's install instructions through the running Vedev: the version
// service (the maker's answer server) names the two instruction documents and their mirror (the
// maker's nginx), the Vedev fetches both, keeps exactly the sections of the request's tags, lays
// the install document over the game document, and installs the demo with that product.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "agent/app/testing/DemoInstall.h"
#include "agent/app/testing/VedevClient.h"
#include "agent/app/testing/VedevRun.h"
#include "core/System/Hash/MD5.h"
#include "core/System/String/Hex.h"
#include "tools/maker/testing/MakerFixture.h"

namespace Vedev::Testing {
namespace {

using Maker::Testing::DifferingFiles;
using Maker::Testing::TestMaker;

std::string Md5Hex(const std::string& text) {
  uint8_t digest[16];
  Quillmar::Util::MD5(digest, text.data(), text.size());
  return Quillmar::String::BytesToHexText(digest, 16, Quillmar::String::HexCase::kLower);
}

// The text member `name` of a JSON answer of the Vedev; "" when it has none.
std::string TextIn(const std::string& body, const std::string& name) {
  const std::string key = "\"" + name + "\" : \"";
  const size_t at = body.find(key);
  if (at == std::string::npos) return std::string();
  const size_t from = at + key.size();
  return body.substr(from, body.find('"', from) - from);
}

TEST(VedevInstructions, AnInstallTakesExactlyTheSectionsOfItsTags) {
  TestMaker maker;
  ASSERT_MAKER_STARTED(maker);
  const Maker::DemoDataSet& made = maker->DataSet();
  // The install document: sections for every machine ("all"), by locale and by platform.
  const std::string install =
      "{\"all\": {\"config\": {\"update_method\": \"manual update\", \"product\": \"qor\", "
      "\"install_progress_info\": [1000000], \"binary_launch_path\": \"All.app\"},"
      "  \"enus\": {\"config\": {\"binary_launch_path\": \"Tales of Emberfal.app\"}},"
      "  \"dede\": {\"config\": {\"binary_launch_path\": \"Deutsch.app\"}}},"
      " \"platform\": {\"mac\": {\"config\": {\"binary_version_path\": \"Mac.app\"}},"
      "  \"win\": {\"config\": {\"uninstall_path\": \"Uninstall.exe\"}}},"
      " \"frfr\": {\"config\": {\"shortcut_target_path\": \"Francais.app\"}}}";
  // The game document: the base the install document is laid over.
  const std::string game =
      "{\"config\": {\"binary_launch_path\": \"Base.app\", \"shortcut_target_path\": "
      "\"Shortcut.app\", \"data_dir\": \"Data\"}}";
  const std::string installMd5 = Md5Hex(install);
  const std::string gameMd5 = Md5Hex(game);
  const std::string blobs = made.WwwFolder() + "/instructions/7";
  std::filesystem::create_directories(blobs);
  std::ofstream(blobs + "/demo_install_" + installMd5 + ".blob") << install;
  std::ofstream(blobs + "/demo_game_" + gameMd5 + ".blob") << game;
  maker->SetVersionAnswer("Daza", "cdn", maker->WebUrl("/instructions/"));
  maker->SetVersionAnswer("Demo", "blob", "7;" + installMd5 + ";" + gameMd5);

  DemoVedev vedev(maker);
  ASSERT_TRUE(vedev.Register()) << vedev.run.Printed();
  const std::string target = maker.Folder("Games") + "/Tales of Emberfal";
  DemoSource source;
  source.path = made.TomePath();
  const std::string request = "{\"uid\": \"qor_demo\", \"instructions_patch_url\": " +
                              Quoted(maker->VersionUrl()) +
                              ", \"instructions_product\": \"Demo\", "
                              "\"instructions_dataset\": [\"enUS\", \"Mac\"]}";
  const std::string task = StartDemoInstall(vedev.client, "qor_demo", target, source, &vedev.run,
                                            1000000, request);
  ASSERT_FALSE(task.empty());
  const std::string status = AwaitTaskEnd(vedev.client, task, kInstallPatience, nullptr, &vedev.run);
  EXPECT_EQ(NumberIn(status, "state"), 1004) << status;
  EXPECT_EQ(DifferingFiles(made, target), std::vector<std::string>{});

  std::string answer;
  ASSERT_EQ(vedev.client.Get("/game/qor_demo", &answer), 200) << answer;
  EXPECT_EQ(TextIn(answer, "launch_path"), target + "/Tales of Emberfal.app") << answer;
  // The product's record in its folder: the tagged sections, the install document over the game
  // document, and nothing of the other sections.
  const std::string product = Maker::Testing::FileBytes(target + "/.agent.db");
  EXPECT_EQ(TextIn(product, "binary_launch_path"), "Tales of Emberfal.app") << product;
  EXPECT_EQ(TextIn(product, "binary_version_path"), "Mac.app") << product;
  EXPECT_EQ(TextIn(product, "shortcut_target_path"), "Shortcut.app") << product;
  EXPECT_EQ(TextIn(product, "data_dir"), "Data") << product;
  EXPECT_EQ(product.find("Uninstall.exe"), std::string::npos) << product;
  EXPECT_EQ(product.find("Deutsch.app"), std::string::npos) << product;
  vedev.Stop();
}

}  // namespace
}  // namespace Vedev::Testing
