// A running Vedev for the demo's program tests, installed beside its switcher: every host it
// contacts is the loopback maker's, its own version service says it is current, and it keeps its preferences, data and temporary
// folders in its own run's base folder. `prepare` (may be empty) writes into that base folder
// before the first start; Start (or Register, which starts a Vedev not started yet) runs it and
// registers a client, and may be called again after the program ended (the same base folder).
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "agent/app/tests/VedevClient.h"
#include "agent/app/tests/VedevRun.h"
#include "tools/maker/tests/MakerFixture.h"

namespace Vedev::Testing {

class DemoVedev {
 public:
  explicit DemoVedev(Maker::Testing::TestMaker& maker,
                     const std::function<void(const fs::path& base)>& prepare = {}) {
    // A Vedev of the "debug" channel asks its version service by the code "RuzA".
    maker->SetVersionAnswer("RuzA", "Mac", ";;100;0;0");
    run.SetBundleVersion("13.0.0.100");
    run.InstallSwitcher();
    run.SetConfig(VedevRun::LoopbackHosts(maker->VersionUrl(), maker->AnswerPort()));
    if (prepare) prepare(run.Base());
  }
  bool Register() {
    std::string body;
    return port == 0 ? Start() : client.Register(&body) == 200;
  }
  // Starts the program and registers a client; false (with the output in the failure) when
  // either fails.
  bool Start(const Lines& more = {}) {
    const fs::path home = run.Base() / "home";
    fs::create_directories(home / "config");
    if (temporary.empty()) temporary = run.Base() / "tmp";
    fs::create_directories(temporary);
    Lines arguments{"--port=" + std::to_string(FreeLoopbackPort())};
    arguments.insert(arguments.end(), more.begin(), more.end());
    run.Start(arguments, {},
              {"HOME=" + home.string(), "XDG_CONFIG_HOME=" + (home / "config").string(),
               "XDG_DATA_HOME=" + (home / "data").string(),
               "XDG_RUNTIME_DIR=" + temporary.string(), "TMPDIR=" + temporary.string()});
    port = run.AwaitPort();
    client = Client(port);
    std::string body;
    if (port != 0 && client.Register(&body) == 200) return true;
    ADD_FAILURE() << "the Vedev did not start: " << run.Printed();
    return false;
  }
  void Stop() {
    run.Signal(SIGTERM);
    EXPECT_EQ(run.AwaitExit(), 0) << run.Printed();
  }

  VedevRun run;
  fs::path temporary;  // where it downloads to; empty: a folder of the run
  int32_t port = 0;
  Client client{0};
};

}  // namespace Vedev::Testing
