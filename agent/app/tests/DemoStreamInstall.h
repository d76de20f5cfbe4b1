// The streamed variant of the demo (tools/maker/DemoStream.h) installed through the running
// Vedev: the install request of a "patch on demand" product whose version service is the
// maker's, the comparison of an installed folder with the maker's game files, in which a
// streamed data file holds the maker's bytes followed by the streaming layer's small record, and
// a fixture whose maker publishes the variant and whose Vedev runs for it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "agent/app/testing/DemoInstall.h"
#include "agent/app/testing/DemoVedev.h"
#include "tools/maker/DemoStream.h"
#include "tools/maker/testing/MakerFixture.h"

namespace Vedev::Testing {

inline constexpr const char* kStreamedUid = "qor_stream";

// The game files of the data set that `folder` lacks or holds with other bytes.
inline std::vector<std::string> StreamedFilesDiffering(const Maker::DemoDataSet& made,
                                                       const std::string& folder) {
  using Maker::Testing::FileBytes;
  constexpr size_t kRecordLimit = 4096;
  std::vector<std::string> differing;
  for (const Maker::GameFile& file : made.files) {
    const std::string installed = FileBytes(folder + "/" + file.path);
    const std::string original = FileBytes(made.GameFolder() + "/" + file.path);
    const bool streamed = file.path.rfind(std::string(Maker::kStreamedFolder) + "/", 0) == 0;
    const bool same = streamed ? installed.size() >= original.size() &&
                                     installed.size() - original.size() < kRecordLimit &&
                                     installed.compare(0, original.size(), original) == 0
                               : installed == original;
    if (!same) differing.push_back(file.path);
  }
  return differing;
}

// The install request of the streamed demo: a "patch on demand" product of the main game whose
// version service is the maker's.
inline std::string StreamedRequest(Maker::Testing::TestMaker& maker) {
  return "{\"uid\":" + Quoted(kStreamedUid) +
         ",\"config\":{\"update_method\":\"patch on demand\",\"product\":\"qor\","
         "\"patch_url\":" + Quoted(maker->VersionUrl()) +
         ",\"manifest_file_path\":" + Quoted(Maker::kStreamManifest) +
         ",\"torrent_file_path\":" + Quoted(Maker::kStreamTorrent) +
         ",\"binary_launch_path\":" + Quoted(Maker::kGameProgram) +
         ",\"binary_version_path\":" + Quoted(Maker::kGameBundle) +
         ",\"install_progress_info\":[1000000]}}";
}

// A maker of 2 MiB of game data that has published the streamed variant of version 1, and a
// Vedev started for it; the game goes to `m_target`.
class StreamedDemoTest : public ::testing::Test {
 protected:
  // `rate`: bytes per second of each of the maker's web answers (0: no limit).
  explicit StreamedDemoTest(uint64_t rate = 0) : m_maker(Small(rate)) {}
  static Maker::MakerSettings Small(uint64_t rate) {
    Maker::MakerSettings settings;
    settings.dataBytes = 2u << 20;
    settings.limitRate = rate;
    return settings;
  }
  void SetUp() override {
    ASSERT_MAKER_STARTED(m_maker);
    std::string error;
    ASSERT_TRUE(m_maker->PublishStreamed(1, &m_streamed, &error)) << error;
    m_vedev.emplace(m_maker);
    ASSERT_TRUE(m_vedev->Start());
    m_target = m_maker.Folder("Games") + "/Tales of Emberfal";
  }
  void TearDown() override {
    if (m_vedev) m_vedev->Stop();
  }
  Client& client() { return m_vedev->client; }

  // Starts the install from the install data set that leaves the data folder to the product's
  // download; the task's path ("" after a failure the test was told of).
  std::string StartPartialInstall() {
    return StartDemoInstall(client(), kStreamedUid, m_target, {"", m_streamed.partialTomePath, ""},
                            &m_vedev->run, 1000000, StreamedRequest(m_maker));
  }
  // The install task's answer once it says the game is playable or the task ended (a refresh,
  // 1007, is no end).
  std::string AwaitPlayable(const std::string& task) {
    std::string body;
    EXPECT_TRUE(Within([&] {
      client().Get(task, &body);
      const double state = NumberIn(body, "state");
      return body.find("\"playable\" : true") != std::string::npos || state == 1004 ||
             state >= 1100;
    })) << body;
    return body;
  }

  Maker::Testing::TestMaker m_maker;
  Maker::StreamedDemo m_streamed;
  std::optional<DemoVedev> m_vedev;
  std::string m_target;
};

}  // namespace Vedev::Testing
