#include "agent/products/update/InstallerRun.h"

#include <mutex>

#include "agent/installer/state/InstallerParameters.h"

namespace Vedev {
namespace {

class NoInstallerEngine final : public InstallerEngine {
 public:
  void Reset(std::function<void(double)>, std::function<void(int32_t)>) override {}
  int32_t Run(const std::string&, const std::vector<std::string>&,
              const std::string&) override {
    return kInstallerFailed;
  }
  void StopAll() override {}
  std::string Message(int32_t kind) override {
    return kind == 0 ? "The installer engine is not available." : std::string();
  }
  int32_t LastErrorCode() override { return 0; }
  int64_t TotalBytesWritten() override { return 0; }
};

std::mutex g_mutex;
std::shared_ptr<InstallerEngine> g_engine;  // guarded by g_mutex

}  // namespace

void SetInstallerEngine(std::shared_ptr<InstallerEngine> engine) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_engine = std::move(engine);
}

std::shared_ptr<InstallerEngine> GetInstallerEngine() {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (!g_engine) g_engine = std::make_shared<NoInstallerEngine>();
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
