/*
 * Puts one process-wide engine between the update code and the installer's static functions. The
 * free functions fetch that engine anew for each call and forward to it; until another engine is
 * set, it is an adapter over the installer. Preparing a run empties the parameter slots and the
 * progress record, so it comes before the slots are filled and the run is started.
 */
#include "agent/products/update/InstallerRun.h"

#include <mutex>
#include <utility>

#include "agent/installer/jobs/RepackTarget.h"
#include "agent/installer/progress/InstallerProgress.h"
#include "agent/installer/run/InstallerEngine.h"
#include "agent/installer/state/InstallerParameters.h"

namespace Vedev {
namespace {

class InstallerOfThisVedev final : public InstallerEngine {
 public:
  // The byte count is kept apart from the progress record, so it is zeroed here as well; otherwise
  // TotalBytesWritten would go on from the previous run.
  void Reset(std::function<void(double fraction)> progress,
             std::function<void(int32_t code)> impediment) override {
    ::Installer::InstallerProgress::Reset();
    ::Installer::InstallerProgress::SetProgressSink(std::move(progress));
    ::Installer::InstallerProgress::SetImpedimentSink(std::move(impediment));
    ::Installer::ResetInstalledByteCount();
  }

  int32_t Run(const std::string& productType, const std::vector<std::string>& extras,
              const std::string& text) override {
    return ::Installer::RunInstaller(productType, extras.empty() ? nullptr : &extras);
  }

  void StopAll() override { ::Installer::InstallerProgress::StopAll(); }

  std::string Message(int32_t kind) override { return ::Installer::InstallerProgress::Get(kind); }

  int32_t LastErrorCode() override { return ::Installer::InstallerProgress::LastErrorCode(); }

  int64_t TotalBytesWritten() override {
    return static_cast<int64_t>(::Installer::InstalledByteCount());
  }
};

std::mutex g_mutex;
std::shared_ptr<InstallerEngine> g_engine;  // guarded by g_mutex

}  // namespace

void SetInstallerEngine(std::shared_ptr<InstallerEngine> engine) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_engine = std::move(engine);
}

std::shared_ptr<InstallerEngine> GetInstallerEngine() {
  // The lock covers only the lookup, not the engine's own call, so StopInstallerEngine gets
  // through while Run blocks another thread. The returned reference keeps an engine alive that is
  // replaced during its run.
  std::lock_guard<std::mutex> lock(g_mutex);
  if (!g_engine) g_engine = std::make_shared<InstallerOfThisVedev>();
  return g_engine;
}

void PrepareInstallerRun(std::function<void(double)> progress,
                         std::function<void(int32_t)> impediment) {
  Installer::ClearInstallerParameters();
  GetInstallerEngine()->Reset(std::move(progress), std::move(impediment));
}

int32_t RunInstallerEngine(const std::string& productType, const std::vector<std::string>& extras,
                           const std::string& text) {
  return GetInstallerEngine()->Run(productType, extras, text);
}

void StopInstallerEngine() { GetInstallerEngine()->StopAll(); }

}  // namespace Vedev
