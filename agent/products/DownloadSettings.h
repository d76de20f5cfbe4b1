// What the option root and the download resource need of the download engine: its two switches
// (peer-to-peer transfer, ignoring the speed test), the background download's two play rules
// (whether it goes on while a game of its product plays, and after that game quit), which the
// settings record keeps itself (the engine knows nothing of games), its speed meter (the peak, the last sample,
// the mean of the moving average), its shared downloader configuration, and the download status
// of a running install or update task.
//
// The Vedev hands an adapter over its engine to the products (ProductServices::downloads). Until
// one is set the products use an in-memory record of their own with the engine's defaults
// (peer-to-peer on, the speed test honoured, no speeds measured, no configuration), so the
// options and their stored values still behave.
//
// Threads: any thread; implementations guard their own values.
#pragma once

#include <cstdint>
#include <atomic>
#include <memory>

#include "agent/service/base/Scoped.h"
#include "shared/Json/Elements.h"

namespace Downloader {
class Configuration;
}  // namespace Downloader

namespace Vedev {

class IAsyncHandler;

class IDownloadSettings {
 public:
  virtual ~IDownloadSettings() = default;

  virtual bool IsP2PEnabled() = 0;
  // Applied also when unchanged (the engine records it and passes it to a running session).
  virtual void SetP2PEnabled(bool enabled) = 0;
  virtual bool GetIgnoreSpeedTest() = 0;
  virtual void SetIgnoreSpeedTest(bool ignore) = 0;

  // Bytes per second.
  virtual int64_t GetPeakSpeed() = 0;
  virtual void SetPeakSpeed(int64_t speed) = 0;
  virtual int64_t GetLastSample() = 0;
  virtual int64_t GetAverageSpeed() = 0;
  // Adds one value to the moving average (not a sample: the peak and the last sample stay).
  virtual void AddAverage(int64_t speed) = 0;

  // The engine's one downloader configuration; null when there is none.
  virtual Scoped<::Downloader::Configuration> GetConfiguration() = 0;
  // Writes the status of the download component of an install or update task into `status`;
  // false when the handler is not one that downloads (the task is then left out).
  virtual bool WriteDownloadStatus(IAsyncHandler& handler, json::Object& status) = 0;

  // The background download's play rules; both true by default.
  bool GetBackfillWhilePlaying() const { return m_backfillWhilePlaying; }
  void SetBackfillWhilePlaying(bool on) { m_backfillWhilePlaying = on; }
  bool GetBackfillAfterQuitting() const { return m_backfillAfterQuitting; }
  void SetBackfillAfterQuitting(bool on) { m_backfillAfterQuitting = on; }

 private:
  std::atomic<bool> m_backfillWhilePlaying{true};
  std::atomic<bool> m_backfillAfterQuitting{true};
};

// The products' record used while no engine is set.
class LocalDownloadSettings : public IDownloadSettings {
 public:
  bool IsP2PEnabled() override;
  void SetP2PEnabled(bool enabled) override;
  bool GetIgnoreSpeedTest() override;
  void SetIgnoreSpeedTest(bool ignore) override;
  int64_t GetPeakSpeed() override;
  void SetPeakSpeed(int64_t speed) override;
  int64_t GetLastSample() override;
  int64_t GetAverageSpeed() override;
  void AddAverage(int64_t speed) override;
  Scoped<::Downloader::Configuration> GetConfiguration() override;
  bool WriteDownloadStatus(IAsyncHandler& handler, json::Object& status) override;

 private:
  std::atomic<bool> m_p2p{true};
  std::atomic<bool> m_ignoreSpeedTest{false};
  std::atomic<int64_t> m_peak{0};
  std::atomic<int64_t> m_average{0};
  std::atomic<int64_t> m_averageCount{0};
};

// The services' settings, else the products' own record (one per process). Never null.
std::shared_ptr<IDownloadSettings> GetDownloadSettings();
// Back to defaults of the products' own record.
void ResetDownloadSettingsForTesting();

}  // namespace Vedev
