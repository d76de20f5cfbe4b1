/*
 * Hands the products' installer calls to process-wide functions of the Installer namespace. The
 * link object has no fields, so progress, messages, error code and byte count are common to every
 * link made here. Reset belongs before Run, since it clears that shared record and count.
 */
#include "agent/app/InstallerEngineLink.h"

#include <utility>

#include "agent/installer/jobs/RepackTarget.h"
#include "agent/installer/progress/InstallerProgress.h"
#include "agent/installer/run/InstallerEngine.h"

namespace Vedev {
namespace {

class InstallerEngineLink final : public InstallerEngine {
 public:
  // The sinks stay installed after this returns, so whatever they capture must outlive the run.
  void Reset(std::function<void(double fraction)> progress,
             std::function<void(int32_t code)> impediment) override {
    ::Installer::InstallerProgress::Reset();
    ::Installer::InstallerProgress::SetProgressSink(std::move(progress));
    ::Installer::InstallerProgress::SetImpedimentSink(std::move(impediment));
    ::Installer::ResetInstalledByteCount();
  }

  int32_t Run(const std::string& productType, const std::vector<std::string>& extras,
              const std::string& text) override {
    // An empty list becomes null; otherwise the installer gets a pointer to the caller's own
    // vector, not a copy.
    return ::Installer::RunInstaller(productType, extras.empty() ? nullptr : &extras);
  }

  void StopAll() override { ::Installer::InstallerProgress::StopAll(); }

  std::string Message(int32_t kind) override { return ::Installer::InstallerProgress::Get(kind); }

  int32_t LastErrorCode() override { return ::Installer::InstallerProgress::LastErrorCode(); }

  int64_t TotalBytesWritten() override {
    return static_cast<int64_t>(::Installer::InstalledByteCount());
  }
};

}  // namespace

std::shared_ptr<InstallerEngine> MakeInstallerEngineLink() {
  return std::make_shared<InstallerEngineLink>();
}

}  // namespace Vedev
