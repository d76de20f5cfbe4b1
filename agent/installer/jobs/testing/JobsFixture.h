// Test support of the pipeline tests: the conflict tests' folder and hooks, the run's target
// path set to the install folder, pools ready, and a repack target that records what reaches it.
#pragma once

#include <string>
#include <thread>
#include <vector>

#include "agent/installer/conflicts/testing/ConflictFixture.h"
#include "agent/installer/jobs/InstallerJobController.h"
#include "agent/installer/jobs/RepackTarget.h"
#include "agent/installer/state/InstallerState.h"
#include "platform/KnownFolders.h"

namespace Installer::Testing {

// Notes in memory what pipeline jobs do to a repack target, and prepares the shared installer
// state those jobs run against. A job that gets a RecordingTarget drives it through Open, Write
// and then Close or Abort, and the test reads the public fields afterwards. The checks and the
// flight steps simply succeed, so a failure comes from failWrites or from the job itself.
// PipelineTest sets the target path, the pass and the pools before a test and clears the state
// after it. A test must drain the controller before it looks at results.
class RecordingTarget : public RepackTarget {
 public:
  struct Written {
    std::string bytes;
    int64_t offset;
  };

  RecordingTarget() : RepackTarget(ReplaceResolution(), &NormalUninstall()) {}

  bool IsBlockWritable() override { return true; }
  bool AllowsMissingData() override { return tolerant; }
  InstallerStatus ConflictCheckFile(const std::string&) override { return {}; }
  InstallerStatus ConflictCheck() override { return {}; }
  InstallerStatus Open(const std::string& destination, const std::string& source, uint32_t size,
                       const std::string& options, uint32_t flags, KFileHandle* handle) override {
    opened.push_back(destination);
    // opened gathers the destinations of all calls, but only the size of the latest Open is kept.
    openedSize = size;
    *handle = nullptr;
    return {};
  }
  InstallerStatus Write(KFileHandle, const void* data, uint32_t length, int64_t offset) override {
    // The zero writes hand the same shared buffer each time: keep only the length for them.
    writes.push_back(
        {length <= 4096 ? std::string(static_cast<const char*>(data), length) : std::string(),
         offset});
    // Recorded also for a long write, whose bytes are left out above: 4096 bytes are kept as text,
    // while 4097 leave an empty string there and 4097 here.
    lengths.push_back(length);
    // A failed write has been recorded by now, so writes and lengths include it.
    return failWrites ? InstallerStatus(kStatusError, "disk full") : InstallerStatus();
  }
  using RepackTarget::Close;
  InstallerStatus Close(KFileHandle) override {
    ++closed;
    return {};
  }
  InstallerStatus Abort(KFileHandle) override {
    ++aborted;
    return {};
  }
  InstallerStatus Preflight(const std::string&) override { return {}; }
  InstallerStatus Postflight(const std::string&) override { return {}; }
  InstallerStatus ReleaseTarget() override { return {}; }
  float DurationFactor() override { return 1.0f; }
  float DiskSpaceFactor() override { return 1.0f; }

  bool tolerant = false;
  bool failWrites = false;
  std::vector<std::string> opened;
  uint32_t openedSize = 0;
  std::vector<Written> writes;
  std::vector<uint32_t> lengths;
  int closed = 0;
  int aborted = 0;
};

class PipelineTest : public ConflictTest {
 protected:
  void SetUp() override {
    ConflictTest::SetUp();
    InstallerState& state = GetInstallerState();
    state.targetPath = Root() + "/";
    state.pass = 1;
    state.Statuses().Clear();
    controller.SetupPools(4);
    ResetInstalledByteCount();
    // The installer error log lies in the test's folder.
    Quillmar::Platform::SetKnownFolderForTesting(Quillmar::Platform::KnownFolder::kSharedData,
                                                 P("shared"));
    ResetInstallerErrorLogPathForTesting();
  }
  void TearDown() override {
    ResetInstallerErrorLogPathForTesting();
    Quillmar::Platform::SetKnownFolderForTesting(Quillmar::Platform::KnownFolder::kSharedData, "");
    // Jobs are cancelled while the state still has its target, path and pass, which work under way
    // may use.
    controller.CancelAllJobs();
    GetInstallerState().SetRepackTarget(nullptr);
    GetInstallerState().targetPath.clear();
    GetInstallerState().pass = 0;
    ConflictTest::TearDown();
  }
  InstallerStatus Drain() { return controller.WaitForJobs(); }

  InstallerJobController& controller = GetInstallerJobController();
};

}  // namespace Installer::Testing
