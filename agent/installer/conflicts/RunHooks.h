// The seam through which the conflict manager and the job pipeline reach the parts of a running
// install that live elsewhere: the run's message log and progress, its cancel request, the
// product's rules, and the Vedev's elevated instance for file operations the Vedev may not do
// itself. The engine services (engine/EngineServices.h) install the implementation that reaches
// the running install for the process; without one nothing is logged or shown, nothing is cancelled, the declared rule applies and no elevation
// is offered (every elevated operation answers 0, "failed").
//
// Calls come from the installer's worker thread and (messages, progress, cancel queries) from
// the job pools: an implementation locks what it shares.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "agent/installer/files/PermissionRepair.h"
#include "agent/installer/product/Attributes.h"
#include "core/System/Hash/MD5.h"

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
  // Blocks the calling thread (the waits of the jobs and targets).
  virtual void Wait(uint32_t milliseconds) = 0;
  // Waits for the disc named `discName` (volume name, check file) to be inserted; answers its
  // path, or "" when it did not come (cancelled, or no disc prompt in this run).
  virtual std::string WaitForDisc(const std::string& volume, const std::string& checkFile,
                                  const std::string& discName) = 0;

  // ---- Written files ----
  // The 16-byte digests that follow the data written at `position` of a streamed archive (the
  // run's digest lists); none for other writes.
  virtual std::vector<Quillmar::Util::MD5Digest> DigestsAt(uint32_t position) = 0;
  // May replace the data about to be written to `destination` (a known faulty settings file is
  // swapped for its corrected text); leaves both unchanged otherwise.
  virtual void CheckWrittenFile(const std::string& destination, const void** data,
                                uint64_t* size) = 0;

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
  void Wait(uint32_t milliseconds) override;
  std::string WaitForDisc(const std::string& volume, const std::string& checkFile,
                          const std::string& discName) override {
    return {};
  }
  std::vector<Quillmar::Util::MD5Digest> DigestsAt(uint32_t position) override { return {}; }
  void CheckWrittenFile(const std::string& destination, const void** data,
                        uint64_t* size) override {}
  int32_t ElevatedCreateFolder(const std::string& path) override { return kElevationFailed; }
  int32_t ElevatedDeleteFolder(const std::string& path) override { return kElevationFailed; }
  int32_t ElevatedMovePath(const std::string& from, const std::string& to) override {
    return kElevationFailed;
  }
};

}  // namespace Installer
