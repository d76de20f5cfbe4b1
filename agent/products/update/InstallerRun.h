// What the update components ask of the installer engine: one installation run at a time for the
// whole Vedev, with the numbered parameter slots (agent/installer/state/InstallerParameters.h),
// progress and impediment callbacks, and a stop that reaches whatever run is going on.
//
// The engine is the installer's own run (agent/installer/run), its progress record and the bytes
// its file targets wrote; tests put another in its place (SetInstallerEngine).
//
//   PrepareInstallerRun(progress, impediment);   // slots emptied, progress reset, sinks set
//   Installer::SetInstallerParameter(path, Installer::kParamInstallDataFile);
//   int32_t result = RunInstallerEngine("simple_patch", {}, "");   // 0 done, 1 failed, 2 stopped
//
// Threads: any. The engine calls the sinks on its own threads.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Vedev {

inline constexpr int32_t kInstallerDone = 0;
inline constexpr int32_t kInstallerFailed = 1;
inline constexpr int32_t kInstallerStopped = 2;

// The kinds of InstallerEngine::Message.
inline constexpr int32_t kInstallerErrorMessage = 0;
inline constexpr int32_t kInstallerImpedimentMessage = 1;

class InstallerEngine {
 public:
  virtual ~InstallerEngine() = default;
  // Clears the run's texts, stop flag and stop handlers and takes the sinks of the next run.
  virtual void Reset(std::function<void(double fraction)> progress,
                     std::function<void(int32_t code)> impediment) = 0;
  // One installation: 0 done, 1 failed, 2 stopped through StopAll.
  virtual int32_t Run(const std::string& productType, const std::vector<std::string>& extras,
                      const std::string& text) = 0;
  virtual void StopAll() = 0;
  // The run's message of a kind (kInstallerErrorMessage, kInstallerImpedimentMessage).
  virtual std::string Message(int32_t kind) = 0;
  virtual int32_t LastErrorCode() = 0;
  // Bytes written by the run's write jobs.
  virtual int64_t TotalBytesWritten() = 0;
};

// Puts `engine` in place of the installer's (null: back to the installer's).
void SetInstallerEngine(std::shared_ptr<InstallerEngine> engine);
std::shared_ptr<InstallerEngine> GetInstallerEngine();

// ClearInstallerParameters, then the engine's Reset with the sinks.
void PrepareInstallerRun(std::function<void(double)> progress,
                         std::function<void(int32_t)> impediment);
int32_t RunInstallerEngine(const std::string& productType, const std::vector<std::string>& extras,
                           const std::string& text);
void StopInstallerEngine();

}  // namespace Vedev
