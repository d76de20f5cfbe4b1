// A running Vedev for the demo's program tests, installed beside its switcher: every host it
// contacts is the loopback maker's, its own version service says it is current, and it keeps its
// preferences, data and temporary folders in its own run's base folder. `prepare` (may be empty) writes into that base folder
// before the first start; Start (or Register, which starts a Vedev not started yet) runs it and
// registers a client, and may be called again after the program ended (the same base folder).
// DemoVedevOptions install it as the retail Vedev, run it as another user, or add to its
// environment.
//
// Part of the running-Vedev harness (library `quillmar_testing_vedev`). Program tests of
// every floor may use it, the Launcher's too: it reaches the Vedev only as a program, over HTTP.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "agent/app/testing/VedevClient.h"
#include "agent/app/testing/VedevRun.h"
#include "tools/maker/testing/MakerFixture.h"

namespace Vedev::Testing {

struct DemoVedevOptions {
  // The bundle folder of its channel: "Vedev.debug", or "Vedev.<n>" for a retail Vedev (the one
  // that the switcher starts as the elevated instance).
  std::string channelFolder = "Vedev.debug";
  // Another user than the test's: the program runs as that user, who then owns every folder of
  // the base folder (the program file itself stays the build's).
  std::optional<std::pair<uid_t, gid_t>> user;
  // More "NAME=value" entries for its environment.
  Lines environment;
};

// A retail Vedev run as another user, whose elevated instance the set-user-ID program
// `switcher` (a fake of the switcher, installed as the bundle of the Vedev's name in the base
// folder, which only the Vedev's group may run) starts, answering its prompt with `answer`
// ("grant", "refuse"): the options and the preparation of its base folder.
struct ElevatedDemoVedev {
  DemoVedevOptions options;
  std::function<void(const fs::path& base)> prepare;
};
inline ElevatedDemoVedev ElevatedAs(uid_t uid, gid_t gid, const std::string& answer,
                                    const fs::path& switcher) {
  ElevatedDemoVedev made;
  made.options.channelFolder = "Vedev.7";  // the retail Vedev, which the switcher picks
  made.options.user = {{uid, gid}};
  made.options.environment = {"QM_FAKE_ELEVATION=" + answer};
  made.prepare = [gid, switcher](const fs::path& base) {
    const fs::path folder = base / "Vedev.app" / "Contents" / "MacOS";
    fs::create_directories(folder);
    fs::copy_file(switcher, folder / "Vedev");
    ASSERT_EQ(chown((folder / "Vedev").c_str(), 0, gid), 0);
    ASSERT_EQ(chmod((folder / "Vedev").c_str(), 04750), 0);
  };
  return made;
}

class DemoVedev {
 public:
  explicit DemoVedev(Maker::Testing::TestMaker& maker,
                     const std::function<void(const fs::path& base)>& prepare = {},
                     DemoVedevOptions options = {})
      : run({}, options.channelFolder), m_options(std::move(options)) {
    // A Vedev asks its version service by the code of its channel: "RuzA" for "debug", "Daza"
    // for retail.
    maker->SetVersionAnswer(m_options.channelFolder == "Vedev.debug" ? "RuzA" : "Daza", "Mac",
                            ";;100;0;0");
    run.SetBundleVersion("13.0.0.100");
    m_settings = VedevRun::LoopbackHosts(maker->VersionUrl(), maker->AnswerPort());
    run.SetConfig(m_settings);
    if (prepare) prepare(run.Base());
    // After `prepare`, which may have put a switcher of its own there.
    run.InstallSwitcher();
  }
  // A setting of its configuration file beside the loopback hosts; before Start.
  void AddSetting(const std::string& name, const std::string& value) {
    m_settings.emplace_back(name, value);
    run.SetConfig(m_settings);
  }
  bool Register() {
    std::string body;
    return port == 0 ? Start() : Register(&body) == 200;
  }
  // Starts the program (with `more` arguments and `environment` entries "NAME=value") and
  // registers a client; false (with the output in the failure) when either fails.
  bool Start(const Lines& more = {}, const Lines& environment = {}) {
    const fs::path home = run.Base() / "home";
    fs::create_directories(home / "config");
    if (temporary.empty()) temporary = run.Base() / "tmp";
    fs::create_directories(temporary);
    if (m_options.user) {
      const auto [uid, gid] = *m_options.user;
      run.SetUser(uid, gid);
      EXPECT_EQ(lchown(run.Base().c_str(), uid, gid), 0);
      for (const fs::directory_entry& entry : fs::recursive_directory_iterator(run.Base())) {
        if (entry.is_directory()) {
          EXPECT_EQ(lchown(entry.path().c_str(), uid, gid), 0);
        }
      }
    }
    Lines arguments{"--port=" + std::to_string(FreeLoopbackPort())};
    arguments.insert(arguments.end(), more.begin(), more.end());
    Lines entries{"HOME=" + home.string(), "XDG_CONFIG_HOME=" + (home / "config").string(),
                  "XDG_DATA_HOME=" + (home / "data").string(),
                  "XDG_RUNTIME_DIR=" + temporary.string(), "TMPDIR=" + temporary.string()};
    entries.insert(entries.end(), m_options.environment.begin(), m_options.environment.end());
    entries.insert(entries.end(), environment.begin(), environment.end());
    run.Start(arguments, {}, entries);
    port = run.AwaitPort();
    client = Client(port);
    std::string body;
    if (port != 0 && Register(&body) == 200) return true;
    ADD_FAILURE() << "the Vedev did not start: " << run.Printed();
    return false;
  }
  void Stop() {
    run.Signal(SIGTERM);
    EXPECT_EQ(run.AwaitExit(), 0) << run.Printed();
  }
  // The installer's temporary data folders left in its temporary items.
  Lines TemporaryData() const {
    Lines names;
    std::error_code missing;
    for (const fs::directory_entry& entry : fs::directory_iterator(temporary, missing)) {
      const std::string name = entry.path().filename().string();
      if (name.rfind("Quillmar Installer Temporary Data - ", 0) == 0) names.push_back(name);
    }
    return names;
  }

  VedevRun run;
  fs::path temporary;  // where it downloads to; empty: a folder of the run
  int32_t port = 0;
  Client client{0};

 private:
  // A client that runs as root names itself to a Vedev of another user, which cannot look into
  // root's processes.
  long Register(std::string* body) {
    return client.Register(body, m_options.user ? "pid: " + std::to_string(getpid()) : "");
  }

  DemoVedevOptions m_options;
  std::vector<std::pair<std::string, std::string>> m_settings;
};

}  // namespace Vedev::Testing
