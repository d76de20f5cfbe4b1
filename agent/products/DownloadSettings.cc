/*
 * Keeps download settings in process memory and chooses which settings object callers get. The
 * services' object wins whenever it is set; otherwise one local record is made on first use and
 * shared.
 */
#include "agent/products/DownloadSettings.h"

#include <mutex>

#include "agent/download/Configuration.h"
#include "agent/products/ProductServices.h"

namespace Vedev {
namespace {

std::mutex g_localMutex;
std::shared_ptr<LocalDownloadSettings> g_local;  // guarded by g_localMutex

}  // namespace

bool LocalDownloadSettings::IsP2PEnabled() { return m_p2p; }
void LocalDownloadSettings::SetP2PEnabled(bool enabled) { m_p2p = enabled; }
bool LocalDownloadSettings::GetIgnoreSpeedTest() { return m_ignoreSpeedTest; }
void LocalDownloadSettings::SetIgnoreSpeedTest(bool ignore) { m_ignoreSpeedTest = ignore; }
int64_t LocalDownloadSettings::GetPeakSpeed() { return m_peak; }
void LocalDownloadSettings::SetPeakSpeed(int64_t speed) { m_peak = speed; }
int64_t LocalDownloadSettings::GetLastSample() { return 0; }
int64_t LocalDownloadSettings::GetAverageSpeed() { return m_average; }
void LocalDownloadSettings::AddAverage(int64_t speed) {
  // The mean of the values added so far.
  const int64_t count = ++m_averageCount;
  // The count is raised first, so the divisor is at least 1. Adding 100, 200 and 151 gives 100,
  // 150 and 150, as integer division drops the last third.
  m_average = m_average + (speed - m_average) / count;
}
Scoped<::Downloader::Configuration> LocalDownloadSettings::GetConfiguration() { return nullptr; }
bool LocalDownloadSettings::WriteDownloadStatus(IAsyncHandler&, json::Object&) { return false; }

std::shared_ptr<IDownloadSettings> GetDownloadSettings() {
  if (std::shared_ptr<IDownloadSettings> set = GetProductServices()->downloads) {
    return set;
  }
  std::lock_guard<std::mutex> lock(g_localMutex);
  if (!g_local) {
    g_local = std::make_shared<LocalDownloadSettings>();
  }
  return g_local;
}

void ResetDownloadSettingsForTesting() {
  std::lock_guard<std::mutex> lock(g_localMutex);
  // Callers still holding the old record keep it alive; the next lookup without a services object
  // makes a new one.
  g_local.reset();
}

}  // namespace Vedev
