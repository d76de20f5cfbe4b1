// The seam through which the conflict manager and the job pipeline reach the parts of a running
// install that live elsewhere: the run's message log and progress, its cancel request, the
// product's rules, and the Vedev's elevated instance for file operations the Vedev may not do
// itself. The installer run installs its implementation for the length of a run; without one
// nothing is logged or shown, nothing is cancelled, the declared rule applies and no elevation
// is offered (every elevated operation answers 0, "failed").
//
// Calls come from the installer's worker thread and (messages, progress, cancel queries) from
// the job pools: an implementation locks what it shares.
#pragma once

#include <cstdint>
#include <string>

#include "agent/installer/conflicts/ConflictRules.h"
#include "agent/installer/files/PermissionRepair.h"

namespace Installer {

// The elevated operations answer as the permission repair does (PermissionRepair.h): declined,
// unavailable, done, or any other value for a failure.
inline constexpr int32_t kElevationFailed = 0;

class IRunHooks {
 public:
  virtual ~IRunHooks() = default;

  // ---- The run ----
  // Appends one line to the run's message log.
  virtual void AppendMessage(const std::string& text) = 0;
  virtual bool IsCancelRequested() = 0;
  // Moves the innermost progress range forward by `fraction` and counts `bytes` as installed.
  virtual void AdvanceProgress(float fraction, uint64_t bytes) = 0;
  virtual void SetProgressMessage(const std::string& text) = 0;
  // The rule the product applies to an existing folder under `resolution` (default: its own).
  virtual int32_t ProductConflictRule(const ConflictResolution& resolution,
                                      const std::string& path) = 0;
  // Whether the product streams its data (reads then never wait for a disc).
  virtual bool UsesStreaming() = 0;

  // ---- The elevated instance (paths in slash form) ----
  virtual int32_t ElevatedCreateFolder(const std::string& path) = 0;
  virtual int32_t ElevatedDeleteFolder(const std::string& path) = 0;
  virtual int32_t ElevatedMovePath(const std::string& from, const std::string& to) = 0;
};

// The installed hooks, or ones that do nothing as described above. Any installer thread.
IRunHooks& GetRunHooks();
// Installs `hooks` (null: none) and answers the previous ones; the caller keeps them alive
// while installed, and installs them before the run's threads start.
IRunHooks* SetRunHooks(IRunHooks* hooks);

// A do-nothing base for implementations that need only some of the hooks.
class RunHooksBase : public IRunHooks {
 public:
  void AppendMessage(const std::string& text) override {}
  bool IsCancelRequested() override { return false; }
  void AdvanceProgress(float fraction, uint64_t bytes) override {}
  void SetProgressMessage(const std::string& text) override {}
  int32_t ProductConflictRule(const ConflictResolution& resolution,
                              const std::string& path) override {
    return resolution.rule;
  }
  bool UsesStreaming() override { return false; }
  int32_t ElevatedCreateFolder(const std::string& path) override { return kElevationFailed; }
  int32_t ElevatedDeleteFolder(const std::string& path) override { return kElevationFailed; }
  int32_t ElevatedMovePath(const std::string& from, const std::string& to) override {
    return kElevationFailed;
  }
};

}  // namespace Installer
