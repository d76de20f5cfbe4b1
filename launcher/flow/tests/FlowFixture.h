// The fixture of the flow controller's tests: an application object, the product "qor" with a
// test's rules, the recording engine, and a flow controller over them that waits 20 ms per
// result, sleeps through a recorder and reads a clock the test moves.
#pragma once

#include <gtest/gtest.h>

#include <QSignalSpy>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "launcher/flow/FlowController.h"
#include "launcher/flow/FlowTable.h"
#include "launcher/flow/LauncherPaths.h"
#include "launcher/flow/StartupState.h"
#include "launcher/flow/testing/FlowTestSupport.h"
#include "launcher/flow/testing/LogCapture.h"
#include "launcher/product/ProductRegistry.h"

namespace Corvane::Testing {

class FlowFixture : public ::testing::Test {
 protected:
  explicit FlowFixture(std::vector<std::string> arguments = {"/Apps/L.app", "--game=qor"})
      : m_arguments(std::move(arguments)) {
    for (std::string& argument : m_arguments) m_argv.push_back(argument.data());
    m_argv.push_back(nullptr);
    m_argc = static_cast<int>(m_arguments.size());
    application = std::make_unique<QCoreApplication>(m_argc, m_argv.data());
    ProductRegistry::ResetForTesting();
    ResetLauncherPathsForTesting();
    ResetStartupStateForTesting();
    rules.claims = &claims;
    rules.patchListSettings = &patchListSettings;
    ProductRegistry::Instance().SetCurrentProductCode("qor");
    ProductRegistry::Instance().SetProductFactory(
        [this](const std::string&) { return std::make_unique<FakeProduct>(&rules); });

    auto recording = std::make_unique<RecordingEngine>();
    engine = recording.get();
    FlowControllerSettings settings;
    settings.engine = std::move(recording);
    settings.resultWaitMs = 20;
    settings.sleep = [this](uint32_t milliseconds) { pauses.push_back(milliseconds); };
    settings.clock = [this] { return now.load(); };
    settings.setupCrashReporting = [this] { ++crashSetups; };
    flow = std::make_unique<FlowController>(std::move(settings));
  }
  ~FlowFixture() override {
    flow.reset();
    ProductRegistry::ResetForTesting();
  }

  Game& Entry() { return CurrentProductEntry(); }
  // Enters the state (its work on entry runs), then forgets the engine calls so far.
  void EnterState(Flow::StateId state) {
    flow->EnterStateForTesting(state);
    engine->ClearCalls();
  }
  std::string State() { return flow->CurrentStateName(); }
  void Dispatch(ByteBuffer& buffer) { flow->OnCommandResult(buffer); }
  bool HasCall(const std::string& call) {
    for (const std::string& made : engine->Calls()) {
      if (made == call) return true;
    }
    return false;
  }

  std::unique_ptr<QCoreApplication> application;
  FakeProduct::Rules rules;
  std::vector<std::string> claims;
  int patchListSettings = 0;
  RecordingEngine* engine = nullptr;
  std::vector<uint32_t> pauses;  // written on the thread that dispatches
  std::atomic<int64_t> now{1'000'000'000};
  int crashSetups = 0;
  std::unique_ptr<FlowController> flow;
  LogCapture log;

 private:
  std::vector<std::string> m_arguments;
  std::vector<char*> m_argv;
  int m_argc = 0;
};

}  // namespace Corvane::Testing
