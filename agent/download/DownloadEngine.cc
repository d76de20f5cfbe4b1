/*
 * Makes the process's torrent downloader on demand and turns download configurations into calls on
 * it. StartDownload, RemoveTorrent and SetLimits take m_mutex, go through EnsureStarted, and then
 * test m_downloader again, because starting can fail. EnsureStarted blocks until Wake has been
 * called once; Wake uses only m_wakeMutex, so it can get through while m_mutex is held. Apart from
 * this, HTTP speed samples reach the meter through a sink that Create installs and the destructor
 * clears.
 */
#include "agent/download/DownloadEngine.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <utility>

#include "agent/download/internal/EngineSettings.h"
#include "agent/service/base/Log.h"
#include "agent/service/fetch/HttpDownload.h"
#include "agent/service/settings/Settings.h"
#include "agent/service/util/Util.h"
#include "shared/Version/Version.h"

namespace Vedev {
namespace {

constexpr uint32_t kTickMs = 1000;
constexpr const char* kPlatformWord = "OSX";
// The session's default features, DHT, local peer discovery and port mapping (UPnP, NAT-PMP),
// are on unless this setting is 0: a Vedev whose peers and trackers all live on this machine
// has no use for a DHT's outside nodes, the network's multicast or its router.
constexpr const char* kDefaultFeaturesSetting = "torrent_default_features";

std::mutex g_engineMutex;
DownloadEngine* g_engine = nullptr;  // guarded by g_engineMutex; not owned

std::string BundleVersionText() {
  std::string text;
  Util::GetAgentVersionText(text);
  return text;
}

}  // namespace

// At least one slot, since Add takes the count modulo the capacity. The sample vector is sized
// from m_capacity, which must therefore stay declared before it.
MovingAverage::MovingAverage(int32_t capacity)
    : m_capacity(std::max(capacity, 1)), m_samples(static_cast<size_t>(m_capacity), 0) {}

int64_t MovingAverage::Add(int64_t value) {
  // The slots are used in a ring. With capacity 3, the values 10, 20, 30 give means 10, 15, 20; a
  // fourth value 60 replaces the 10 and gives 110 / 3 = 36.
  m_samples[static_cast<size_t>(m_count % m_capacity)] = value;
  ++m_count;
  // Until the ring is full only the filled slots count, so the initial zeros do not lower the
  // mean.
  const int32_t n = std::min(m_count, m_capacity);
  int64_t sum = 0;
  for (int32_t i = 0; i < n; ++i) sum += m_samples[static_cast<size_t>(i)];
  m_mean = sum / n;
  return m_mean;
}

int64_t TransferSpeed::AddSample(int64_t bytesPerSecond) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_last = bytesPerSecond;
  m_peak = std::max(m_peak, bytesPerSecond);
  // With a peak of 1000, a sample of 50 enters the average as 100, while GetLastSample still
  // answers 50.
  return m_average.Add(std::max(bytesPerSecond, m_peak / 10));
}

int64_t TransferSpeed::AddAverage(int64_t value) {
  std::lock_guard<std::mutex> lock(m_mutex);
  // Leaves the peak and the last sample as they are, and the tenth-of-peak floor is not applied.
  return m_average.Add(value);
}

int64_t TransferSpeed::GetPeak() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_peak;
}

void TransferSpeed::SetPeak(int64_t bytesPerSecond) {
  std::lock_guard<std::mutex> lock(m_mutex);
  // Replaces the peak even by a lower value, which also moves the floor AddSample uses.
  m_peak = bytesPerSecond;
}

int64_t TransferSpeed::GetLastSample() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_last;
}

int64_t TransferSpeed::GetMean() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_average.Mean();
}

Scoped<DownloadEngine> DownloadEngine::Create(DownloadEngineSetup setup) {
  std::lock_guard<std::mutex> lock(g_engineMutex);
  if (g_engine == nullptr) {
    g_engine = new DownloadEngine(std::move(setup));
    // The HTTP helpers' speed samples go to the meter while the engine lives.
    DownloadEngine* engine = g_engine;
    // The sink holds a plain pointer and does not keep the engine alive, so the destructor must
    // clear it before the meter goes.
    SetTransferSampleSink([engine](int64_t sample) { engine->Speed().AddSample(sample); });
  }
  return Scoped<DownloadEngine>(g_engine);
}

Scoped<DownloadEngine> DownloadEngine::Get() {
  std::lock_guard<std::mutex> lock(g_engineMutex);
  // A count of 0 means the last reference is gone but the destructor has not yet cleared g_engine;
  // a new reference would then point to an engine being destroyed.
  if (g_engine == nullptr || g_engine->RefCount() == 0) return Scoped<DownloadEngine>();
  return Scoped<DownloadEngine>(g_engine);
}

DownloadEngine::DownloadEngine(DownloadEngineSetup setup) : m_setup(std::move(setup)) {
  Settings& store = m_setup.store != nullptr ? *m_setup.store : Settings::Instance();
  m_configuration = Scoped<::Downloader::Configuration>(new ::Downloader::Configuration(
      store, m_setup.version ? m_setup.version : std::function<std::string()>(&BundleVersionText)));
  // The downloader gets a plain pointer to this adapter, so the adapter must outlive it.
  // m_downloader is declared after it and is also reset first in the destructor.
  m_configAdapter =
      std::make_unique<Shared::BitTorrent::ProvidedConfig<::Downloader::Configuration>>(
          m_configuration);
}

DownloadEngine::~DownloadEngine() {
  {
    std::lock_guard<std::mutex> lock(g_engineMutex);
    if (g_engine == this) {
      // Cleared before the teardown, so Get cannot hand out an engine that is going. The lock is
      // released before DestroyEngine, so stopping the session does not block Create or Get.
      g_engine = nullptr;
      SetTransferSampleSink({});
    }
  }
  // Done here while all members still exist, because the downloader has this object as its
  // notification sink and may log while it stops.
  DestroyEngine();
}

// The flag is not reset, so a wake-up before the first EnsureStarted is not lost. Taking m_mutex
// here would deadlock, as EnsureStarted holds it while it waits.
void DownloadEngine::Wake() {
  {
    std::lock_guard<std::mutex> lock(m_wakeMutex);
    m_woken = true;
  }
  m_wakeChanged.notify_all();
}

bool DownloadEngine::IsStarted() {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  return m_downloader != nullptr;
}

Shared::BitTorrent::DownloaderParams DownloadEngine::MakeParams() const {
  Shared::BitTorrent::DownloaderParams params;
  Version::Quad version;
  Util::ReadAgentVersion(version);
  params.version = {version.Part(0), version.Part(1), version.Part(2), version.Part(3)};
  const auto [first, last] = m_configuration->GetPortRange();
  params.firstPort = first;
  params.lastPort = last;
  params.report.host = m_configuration->GetReportHost();
  params.report.bucket = m_configuration->GetReportBucket();
  params.report.statsInterval = m_configuration->GetReportStatsInterval();
  params.report.submissionInterval = m_configuration->GetReportSubmissionInterval();
  params.report.osWord = kPlatformWord;
  params.report.applicationFolder = Util::GetBaseDir();
  params.report.versionText = m_setup.version ? m_setup.version() : BundleVersionText();
  params.tickIntervalMs = kTickMs;
  Settings& store = m_setup.store != nullptr ? *m_setup.store : Settings::Instance();
  // A store without this setting answers the default 1, which leaves the features on.
  params.startDefaultFeatures = store.GetInt(kDefaultFeaturesSetting, 1) != 0;
  // Runs last, so it can override any value filled in above.
  if (m_setup.adjust) m_setup.adjust(&params);
  return params;
}

void DownloadEngine::EnsureStarted() {
  // The mutex must be recursive: StartDownload, RemoveTorrent and SetLimits already hold it when
  // they call this.
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  if (m_downloader != nullptr) return;
  {
    std::unique_lock<std::mutex> wake(m_wakeMutex);
    // The wait releases m_wakeMutex only; m_mutex stays held throughout.
    m_wakeChanged.wait(wake, [this] { return m_woken; });
  }
  try {
    // If the constructor throws, m_downloader stays null, which is why callers test it after this
    // call.
    m_downloader = std::make_unique<Shared::BitTorrent::Downloader>(m_configAdapter.get(), this,
                                                                     MakeParams());
  } catch (const std::exception& error) {
    LogAndPrint(kLogDownloads, "The torrent downloader could not be started: %s\n", error.what());
  }
}

Shared::BitTorrent::Torrent* DownloadEngine::StartDownload(
    Shared::BitTorrent::TorrentSink* sink, const std::string& torrentPath,
    const std::string& saveFolder, Scoped<::Downloader::Configuration> configuration,
    bool report) {
  // Held until the torrent has its limits, so another download cannot apply its configuration
  // between ApplyConfig and AddTorrentFile.
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  EnsureStarted();
  if (m_downloader == nullptr || configuration == nullptr) return nullptr;
  Shared::BitTorrent::ProvidedConfig<::Downloader::Configuration> own(configuration);
  m_downloader->ApplyConfig(&own);
  // Kept in a local so that the pointer from c_str stays valid during the AddTorrentFile call;
  // without a data path, null is passed.
  const std::optional<std::string> dataPath = configuration->GetDataPath();
  Shared::BitTorrent::Torrent* torrent = m_downloader->AddTorrentFile(
      sink, torrentPath.c_str(), saveFolder.c_str(),
      dataPath.has_value() ? dataPath->c_str() : nullptr, configuration->GetTags(),
      configuration->GetFirstThreshold(), configuration->GetSecondThreshold(),
      configuration->IsReportEnabled() && report, true, configuration->GetAddTorrentOption());
  if (torrent == nullptr) return nullptr;
  const ::Downloader::RateLimits limits = configuration->GetRateLimits();
  torrent->SetLimits(limits.download, limits.upload, limits.connections);
  return torrent;
}

void DownloadEngine::RemoveTorrent(Shared::BitTorrent::Torrent* torrent) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  EnsureStarted();
  if (m_downloader != nullptr) m_downloader->Shutdown(torrent);
}

bool DownloadEngine::AwaitStorageEnd(uint64_t registration, uint32_t timeoutMs) {
  // In slices of the engine's lock (which keeps the downloader from going meanwhile), so that
  // other downloads wait at most a slice for it.
  constexpr uint32_t kSliceMs = 50;
  // One fixed deadline, so time spent waiting for the engine's lock also counts against the
  // timeout.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // A timeout of 120 ms gives slices of about 50, 50 and 20, then 0. Time already overrun is
    // raised to 0, so it cannot turn into a huge unsigned wait.
    const uint32_t slice =
        static_cast<uint32_t>(std::clamp<int64_t>(left.count(), 0, int64_t{kSliceMs}));
    {
      std::lock_guard<std::recursive_mutex> lock(m_mutex);
      if (m_downloader == nullptr || m_downloader->AwaitStorageEnd(registration, slice)) {
        return true;
      }
    }
    // Tested after the query, so the storage gets one last look without waiting; a timeout of 0
    // makes exactly that one look.
    if (slice == 0) return false;
  }
}

void DownloadEngine::PrepareFiles(Shared::BitTorrent::Torrent* torrent,
                                  std::vector<Shared::BitTorrent::FileInfo>* files) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  // Does not start a downloader: without one the list is left as the caller passed it.
  if (m_downloader != nullptr) m_downloader->PrepareFiles(torrent, files);
}

void DownloadEngine::SetLimits(const ::Downloader::RateLimits& limits) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  // Setting limits makes the downloader if needed, so this call blocks until the wake-up, unlike
  // SetP2PEnabled.
  EnsureStarted();
  if (m_downloader == nullptr) return;
  m_downloader->SetLimits(limits.download, limits.localDownload, limits.upload,
                          limits.localUpload, limits.connections);
}

void DownloadEngine::SetP2PEnabled(bool enabled) {
  // Stored before the lock is taken, so the choice is recorded even while EnsureStarted holds the
  // mutex and waits.
  m_configuration->SetP2PEnabled(enabled);
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  if (m_downloader != nullptr) m_downloader->SetP2PEnabled(enabled);
}

bool DownloadEngine::IsP2PEnabled() const {
  return m_configuration->IsP2PEnabled();
}

void DownloadEngine::DestroyEngine() {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  // The wake-up flag stays set, so a later EnsureStarted makes a new downloader without waiting.
  m_downloader.reset();
}

void DownloadEngine::Log(const char* text) {
  // The namespace is needed because the member Log hides the free function. The text goes in as an
  // argument, so percent signs in it are not read as format codes.
  Vedev::Log(kLogDownloads, 0, "%s\n", text);
}

}  // namespace Vedev
