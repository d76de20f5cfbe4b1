/*
 * Forwards the products' settings calls to whichever download engine exists at that moment. The
 * adapter has no fields, so one instance stays usable while the engine comes and goes. Each engine
 * call holds its own scoped reference until it returns, and the speed calls go on to the engine's
 * meter. The download status alone bypasses the engine and is written by the handler passed in.
 */
#include "agent/app/EngineDownloadSettings.h"

#include "agent/download/DownloadEngine.h"
#include "agent/patcher/OnDemandUpdater.h"

namespace Vedev {
namespace {

class EngineDownloadSettings final : public IDownloadSettings {
 public:
  bool IsP2PEnabled() override {
    const Scoped<DownloadEngine> engine = DownloadEngine::Get();
    // With no engine the left side is already true, so the null engine is never called.
    return !engine || engine->IsP2PEnabled();
  }
  void SetP2PEnabled(bool enabled) override {
    if (const Scoped<DownloadEngine> engine = DownloadEngine::Get()) engine->SetP2PEnabled(enabled);
  }
  bool GetIgnoreSpeedTest() override {
    const Scoped<DownloadEngine> engine = DownloadEngine::Get();
    return engine && engine->GetIgnoreSpeedTest();
  }
  void SetIgnoreSpeedTest(bool ignore) override {
    if (const Scoped<DownloadEngine> engine = DownloadEngine::Get()) engine->SetIgnoreSpeedTest(ignore);
  }

  int64_t GetPeakSpeed() override {
    const Scoped<DownloadEngine> engine = DownloadEngine::Get();
    // A 0 can therefore mean no engine as well as a meter that reports 0.
    return engine ? engine->Speed().GetPeak() : 0;
  }
  void SetPeakSpeed(int64_t speed) override {
    if (const Scoped<DownloadEngine> engine = DownloadEngine::Get()) engine->Speed().SetPeak(speed);
  }
  int64_t GetLastSample() override {
    const Scoped<DownloadEngine> engine = DownloadEngine::Get();
    return engine ? engine->Speed().GetLastSample() : 0;
  }
  int64_t GetAverageSpeed() override {
    const Scoped<DownloadEngine> engine = DownloadEngine::Get();
    return engine ? engine->Speed().GetMean() : 0;
  }
  void AddAverage(int64_t speed) override {
    if (const Scoped<DownloadEngine> engine = DownloadEngine::Get()) {
      engine->Speed().AddAverage(speed);
    }
  }

  Scoped<::Downloader::Configuration> GetConfiguration() override {
    const Scoped<DownloadEngine> engine = DownloadEngine::Get();
    return engine ? engine->GetConfiguration() : nullptr;
  }
  bool WriteDownloadStatus(IAsyncHandler& handler, json::Object& status) override {
    // The handler's runtime type decides: any other type gives null, status stays untouched and
    // the caller gets false.
    auto* updater = dynamic_cast<OnDemandUpdater*>(&handler);
    if (updater == nullptr) return false;
    updater->WriteDownloadStatus(status);
    return true;
  }
};

}  // namespace

std::shared_ptr<IDownloadSettings> MakeEngineDownloadSettings() {
  return std::make_shared<EngineDownloadSettings>();
}

}  // namespace Vedev
