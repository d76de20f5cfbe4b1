#include "agent/download/Downloader.h"

#include <libtorrent/add_torrent_params.hpp>
#include <libtorrent/load_torrent.hpp>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <random>
#include <utility>

#include "agent/download/internal/DownloaderCore.h"
#include "agent/download/internal/NetworkHelpers.h"
#include "agent/download/internal/SystemProxy.h"
#include "agent/download/storage/TagSet.h"
#include "core/System/Thread/Thread.h"
#include "core/System/Time/Time.h"

namespace Shared::BitTorrent {
namespace {

constexpr const char* kThreadName = "Shared::BitTorrent::Downloader::Thread";
// The status parts each tick's update carries.
const lt::status_flags_t kTickStatus =
    lt::torrent_handle::query_pieces | lt::torrent_handle::query_accurate_download_counters;

// A version number as one character of the fingerprint: 0-9, A-Z, a-z (61 and up give 'z').
char VersionCharacter(int32_t number) {
  constexpr std::string_view kDigits =
      "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  return kDigits[static_cast<size_t>(std::clamp<int32_t>(number, 0, 61))];
}

std::string Fingerprint(const std::array<int32_t, 4>& version) {
  std::string text = "-QL";
  for (int32_t number : version) text += VersionCharacter(number);
  return text + "-";
}

// The 20-byte peer id text: the fingerprint, then random characters of the kind libtorrent 2.0
// gives its per-torrent peer ids.
std::string MakePeerId(const std::string& fingerprint) {
  constexpr std::string_view kAlphabet =
      "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ-_.!~*()";
  std::random_device source;
  std::uniform_int_distribution<size_t> pick(0, kAlphabet.size() - 1);
  std::string id = fingerprint.substr(0, 20);
  while (id.size() < 20) id += kAlphabet[pick(source)];
  return id;
}

// The session settings that are set once, at start-up.
void SetStartupSettings(const DownloaderParams& params, lt::settings_pack* pack) {
  using Pack = lt::settings_pack;
  pack->set_str(Pack::peer_fingerprint, Fingerprint(params.version));
  SetListenRange(pack, params.firstPort, params.lastPort,
                 params.listenAddress.empty() ? nullptr : params.listenAddress.c_str());
  for (int feature : {Pack::enable_dht, Pack::enable_lsd, Pack::enable_upnp, Pack::enable_natpmp}) {
    pack->set_bool(feature, params.startDefaultFeatures);
  }
  namespace category = lt::alert_category;
  pack->set_int(Pack::alert_mask,
                static_cast<int>(static_cast<std::uint32_t>(
                    category::error | category::peer | category::port_mapping |
                    category::port_mapping_log | category::tracker | category::status |
                    category::piece_progress | category::performance_warning)));
  pack->set_int(Pack::stop_tracker_timeout, kStopTrackerTimeoutSeconds);
  // A port range that is taken is a failure to listen, not a reason to take any port.
  pack->set_bool(Pack::listen_system_port_fallback, false);
  // The piece priorities decide the order from the first piece on: no pieces picked at random
  // before it.
  pack->set_int(Pack::initial_picker_threshold, 0);
}

// The parameters our trackers read in an announce: the bytes fetched from direct servers, the
// statistics report's state and its uploads that succeeded and failed (which the torrent counts
// as 0: the report counts its uploads for the session).
std::string ReportParameters(int64_t direct, bool report, int64_t succeeded, int64_t failed) {
  char parameters[128];
  std::snprintf(parameters, sizeof parameters, "direct=%lld&stats=xl,%d,ls,%lld,le,%lld",
                static_cast<long long>(direct), report ? 1 : 0, static_cast<long long>(succeeded),
                static_cast<long long>(failed));
  return parameters;
}

bool IsHttpUrl(const std::string& url) {
  return url.compare(0, 7, "http://") == 0 || url.compare(0, 8, "https://") == 0;
}

// An HTTP announce URL with the report parameters, for the trackers libtorrent announces to: it
// builds its announces itself, and the parameters are part of the URL it is given. A torrent
// without direct servers has fetched nothing from them, and its parameters stay as at the add.
std::string WithReportParameters(const std::string& url, const std::string& parameters) {
  if (!IsHttpUrl(url)) return url;
  return url + (url.find('?') == std::string::npos ? "?" : "&") + parameters;
}

uint32_t WorkerEntry(void* argument) {
  static_cast<Downloader::Core*>(argument)->RunWorker();
  return 0;
}

std::string ErrorText(const char* what, const std::exception& error) {
  return std::string(what) + ": " + error.what();
}

// The largest torrent file read: libtorrent's own limit for torrent files.
size_t TorrentFileLimit() {
  return static_cast<size_t>(lt::load_torrent_limits{}.max_buffer_size);
}

bool ReadTorrentFile(const char* path, std::string* bytes, std::string* error) {
  std::FILE* file = std::fopen(path, "rb");
  if (file == nullptr) {
    *error = std::string(path) + ": " + std::strerror(errno);
    return false;
  }
  const size_t limit = TorrentFileLimit();
  char block[65536];
  size_t got = 0;
  while ((got = std::fread(block, 1, sizeof block, file)) > 0) {
    bytes->append(block, got);
    if (bytes->size() > limit) {
      std::fclose(file);
      *error = std::string(path) + ": the torrent file is larger than " + std::to_string(limit) +
               " bytes";
      return false;
    }
  }
  const bool failed = std::ferror(file) != 0;
  std::fclose(file);
  if (failed) *error = std::string(path) + ": the torrent file could not be read";
  return !failed;
}

}  // namespace

bool StartNamedThread(Quillmar::Thread::Entry entry, void* argument,
                      Quillmar::Thread::Record** out, const char* name) {
  return Quillmar::Thread::Create(entry, argument, out, name, false, 0) == 1;
}

uint32_t Downloader::Core::Seconds() const {
  return params.monotonicSeconds ? params.monotonicSeconds()
                                 : Quillmar::Time::GetMonotonicSeconds();
}

std::string Downloader::Core::SavePath() {
  std::lock_guard<std::mutex> lock(settingsMutex);
  return savePath;
}

void Downloader::Core::ApplyLocked(const EngineSettings& settings) {
  session->apply_settings(SessionSettings(settings));
  lt::peer_class_info local = session->get_peer_class(lt::session::local_peer_class_id);
  local.download_limit = std::max(settings.localDownloadRateLimit, 0);
  local.upload_limit = std::max(settings.localUploadRateLimit, 0);
  session->set_peer_class(lt::session::local_peer_class_id, local);
  engineSettings = settings;
}

std::vector<std::pair<std::string, std::string>> Downloader::Core::ReportSettings() {
  using Pack = lt::settings_pack;
  EngineSettings settings;
  {
    std::lock_guard<std::mutex> lock(settingsMutex);
    settings = engineSettings;
  }
  const Pack current = session->get_settings();
  auto flag = [&](int name) { return std::string(current.get_bool(name) ? "1" : "0"); };
  auto number = [&](int name) { return std::to_string(current.get_int(name)); };
  auto own = [](int64_t value) { return std::to_string(value); };
  return {
      {"enable_outgoing_tcp", flag(Pack::enable_outgoing_tcp)},
      {"enable_outgoing_utp", flag(Pack::enable_outgoing_utp)},
      {"enable_incoming_tcp", flag(Pack::enable_incoming_tcp)},
      {"enable_incoming_utp", flag(Pack::enable_incoming_utp)},
      {"strict_end_game_mode", flag(Pack::strict_end_game_mode)},
      {"urlseed_wait_retry", number(Pack::urlseed_wait_retry)},
      {"user_agent", current.get_str(Pack::user_agent)},
      {"connections_limit", number(Pack::connections_limit)},
      {"connection_speed", number(Pack::connection_speed)},
      {"max_peerlist_size", number(Pack::max_peerlist_size)},
      {"max_pex_peers", number(Pack::max_pex_peers)},
      {"enable_full_file_check", own(settings.fullFileCheck ? 1 : 0)},
      {"download_rate_limit", number(Pack::download_rate_limit)},
      {"local_download_rate_limit", own(settings.localDownloadRateLimit)},
      {"upload_rate_limit", number(Pack::upload_rate_limit)},
      {"local_upload_rate_limit", own(settings.localUploadRateLimit)},
      {"enable_p2p", own(settings.p2pEnabled ? 1 : 0)},
      {"num_active_web_seeds", number(Pack::max_web_seed_connections)},
      {"num_testing_web_seeds", own(settings.testingWebSeeds)},
  };
}

void Downloader::Core::RunWorker() {
  sink->OnStarted();
  listenPort = session->listen_port();
  uint32_t lastTick = Quillmar::Time::GetMilliseconds();
  bool ticked = false;
  const uint32_t interval = params.tickIntervalMs;
  while (!stopping) {
    try {
      const uint32_t now = Quillmar::Time::GetMilliseconds();
      PumpAlerts();
      if (!ticked || Quillmar::Time::TickDelta(lastTick, now) >= interval) {
        session->post_torrent_updates(kTickStatus);
        lastTick = now;
        ticked = true;
      }
      const uint32_t passed = Quillmar::Time::TickDelta(lastTick, Quillmar::Time::GetMilliseconds());
      const uint32_t wait = passed >= interval ? 0 : interval - passed;
      if (!sink->IsActive()) break;
      // Woken by the session's alerts, the storage's events, or the destructor.
      Quillmar::Lock::EventWaitTimeout(wait, &wake);
    } catch (const std::exception& error) {
      sink->Log(ErrorText("The download worker's pass failed", error).c_str());
    }
  }
  sink->OnStopped();
}

Downloader::Downloader(Config* config, NotificationSink* sink, const DownloaderParams& params)
    : m_core(std::make_unique<Core>()) {
  Core& core = *m_core;
  core.sink = sink;
  core.params = params;
  if (params.storage == nullptr) core.ownStorage = MakeTorrentStorage();
  core.storage = params.storage != nullptr ? params.storage : core.ownStorage.get();
  Quillmar::Lock::EventCreate(&core.wake);

  core.logCallback = std::make_unique<SinkLogCallback>(sink);
  core.stats = std::make_shared<lt::quillmar_stats_logger>(params.report, core.logCallback.get(),
                                                           params.statsEventMask);
  EngineSettings settings;
  if (config != nullptr) config->Fill(&settings);
  lt::settings_pack pack = SessionSettings(settings);
  SetStartupSettings(params, &pack);
  lt::session_params sessionParams(std::move(pack));  // with libtorrent's default plugins
  sessionParams.extensions.push_back(core.stats);
  core.webSeeds = std::make_shared<WebSeedCounter>();
  sessionParams.extensions.push_back(core.webSeeds);
  // The one place the session's disk I/O is chosen.
  sessionParams.disk_io_constructor = core.storage->DiskIoConstructor();
  try {
    core.session = std::make_unique<lt::session>(std::move(sessionParams));
    std::lock_guard<std::mutex> lock(core.settingsMutex);
    core.ApplyLocked(settings);
  } catch (...) {
    core.session.reset();
    Quillmar::Lock::EventDestroy(&core.wake);
    throw;
  }
  Quillmar::Lock::Event* wake = &core.wake;
  core.session->set_alert_notify([wake] { Quillmar::Lock::EventSet(wake); });
  core.storage->SetEventWakeup([wake] { Quillmar::Lock::EventSet(wake); });

  core.peerId = MakePeerId(Fingerprint(params.version));
  core.stats->set_peer_id(core.peerId);
  core.localAddress = GetLocalAddress();
  if (!params.threadStarter ||
      !params.threadStarter(&WorkerEntry, &core, &core.worker, kThreadName)) {
    core.worker = nullptr;
    sink->Log("The download worker thread could not be started");
  }
}

Downloader::~Downloader() {
  Core& core = *m_core;
  core.stopping = true;
  Quillmar::Lock::EventSet(&core.wake);
  if (core.worker != nullptr) {
    Quillmar::Thread::Join(core.worker);
    Quillmar::Thread::Release(core.worker);
    core.worker = nullptr;
  }
  core.storage->SetEventWakeup({});
  core.EndAnnouncers();
  {
    // The direct seeds' connections end before the session they hand pieces to.
    std::lock_guard<Quillmar::Lock::RecursiveMutex> lock(core.torrentLock);
    for (auto& [key, torrent] : core.torrents) torrent->GetState().directSeeds.reset();
  }
  try {
    core.session->set_alert_notify({});
  } catch (const std::exception&) {
  }
  core.session.reset();
  {
    std::lock_guard<Quillmar::Lock::RecursiveMutex> lock(core.torrentLock);
    core.torrents.clear();
  }
  core.stats.reset();
  core.webSeeds.reset();
  core.logCallback.reset();
  Quillmar::Lock::EventDestroy(&core.wake);
}

void Downloader::ApplyConfig(Config* config) {
  Core& core = *m_core;
  if (config == nullptr) return;
  try {
    std::lock_guard<std::mutex> lock(core.settingsMutex);
    EngineSettings settings = core.engineSettings;
    config->Fill(&settings);
    core.ApplyLocked(settings);
  } catch (const std::exception& error) {
    core.sink->Log(ErrorText("The download settings could not be applied", error).c_str());
  }
}

void Downloader::SetLimits(int32_t downloadLimit, int32_t localDownloadLimit, int32_t uploadLimit,
                           int32_t localUploadLimit, int32_t connectionsLimit) {
  Core& core = *m_core;
  try {
    std::lock_guard<std::mutex> lock(core.settingsMutex);
    EngineSettings settings = core.engineSettings;
    using Pack = lt::settings_pack;
    settings.pack.set_int(Pack::download_rate_limit, downloadLimit);
    settings.pack.set_int(Pack::upload_rate_limit, uploadLimit);
    settings.pack.set_int(Pack::connections_limit, connectionsLimit);
    settings.localDownloadRateLimit = localDownloadLimit;
    settings.localUploadRateLimit = localUploadLimit;
    core.ApplyLocked(settings);
  } catch (const std::exception& error) {
    core.sink->Log(ErrorText("The download limits could not be applied", error).c_str());
  }
}

void Downloader::SetP2PEnabled(bool enabled) {
  Core& core = *m_core;
  try {
    std::lock_guard<std::mutex> lock(core.settingsMutex);
    EngineSettings settings = core.engineSettings;
    settings.p2pEnabled = enabled;
    core.ApplyLocked(settings);
  } catch (const std::exception& error) {
    core.sink->Log(ErrorText("The peer-to-peer switch could not be applied", error).c_str());
  }
}

void Downloader::ResumeSession() {
  try {
    m_core->session->resume();
  } catch (const std::exception& error) {
    m_core->sink->Log(ErrorText("The download session could not be resumed", error).c_str());
  }
}

Torrent* Downloader::AddTorrentFile(TorrentSink* sink, const char* torrentPath,
                                    const char* savePath, const char* priorityFile,
                                    const std::vector<std::string>& tags, int32_t firstThreshold,
                                    int32_t secondThreshold, bool report, bool startPaused,
                                    uint8_t storageOption) {
  std::string bytes;
  std::string error;
  if (torrentPath == nullptr) {
    m_core->sink->Log("No torrent file was given");
    return nullptr;
  }
  if (!ReadTorrentFile(torrentPath, &bytes, &error)) {
    m_core->sink->Log(error.c_str());
    return nullptr;
  }
  return AddTorrentBuffer(sink, bytes.data(), bytes.size(), savePath, priorityFile, tags,
                          firstThreshold, secondThreshold, report, startPaused, storageOption);
}

Torrent* Downloader::AddTorrentBuffer(TorrentSink* sink, const char* buffer, size_t length,
                                      const char* savePath, const char* priorityFile,
                                      const std::vector<std::string>& tags,
                                      int32_t firstThreshold, int32_t secondThreshold,
                                      bool report, bool startPaused, uint8_t storageOption) {
  Core& core = *m_core;
  if (buffer == nullptr || length > TorrentFileLimit()) {
    core.sink->Log("The torrent is missing or larger than libtorrent reads");
    return nullptr;
  }
  const std::string_view bytes(buffer, length);
  TorrentExtras extras;
  std::string error;
  if (!ReadTorrentExtras(bytes, &extras, &error)) {
    core.sink->Log(("The torrent is refused: " + error).c_str());
    return nullptr;
  }
  std::shared_ptr<const lt::torrent_info> info;
  try {
    info = std::make_shared<lt::torrent_info>(
        lt::span<char const>(buffer, static_cast<std::ptrdiff_t>(length)), lt::from_span);
  } catch (const std::exception& failure) {
    core.sink->Log(ErrorText("The torrent is refused", failure).c_str());
    return nullptr;
  }
  return AddTorrent(sink, std::move(info), std::move(extras), savePath, priorityFile, tags,
                    firstThreshold, secondThreshold, report, startPaused, storageOption);
}

Torrent* Downloader::AddTorrentInfo(TorrentSink* sink,
                                    std::shared_ptr<const lt::torrent_info> info,
                                    const char* savePath, const std::vector<std::string>& tags,
                                    bool report, bool startPaused, uint8_t storageOption) {
  Core& core = *m_core;
  if (info == nullptr) {
    core.sink->Log("No torrent was given");
    return nullptr;
  }
  TorrentExtras extras;
  std::string error;
  const lt::span<char const> section = info->info_section();
  if (!ReadInfoExtras({section.data(), static_cast<size_t>(section.size())}, &extras, &error)) {
    core.sink->Log(("The torrent is refused: " + error).c_str());
    return nullptr;
  }
  return AddTorrent(sink, std::move(info), std::move(extras), savePath, nullptr, tags, 0, 0,
                    report, startPaused, storageOption);
}

Torrent* Downloader::AddTorrent(TorrentSink* sink, std::shared_ptr<const lt::torrent_info> info,
                                TorrentExtras extras, const char* savePath,
                                const char* priorityFile, const std::vector<std::string>& tags,
                                int32_t firstThreshold, int32_t secondThreshold, bool report,
                                bool startPaused, uint8_t storageOption) {
  Core& core = *m_core;
  if (extras.files.size() != static_cast<size_t>(info->num_files())) extras.files.clear();
  bool fullFileCheck = false;
  bool checkWrittenPieces = false;
  {
    std::lock_guard<std::mutex> lock(core.settingsMutex);
    core.savePath = savePath != nullptr ? savePath : "";
    fullFileCheck = core.engineSettings.fullFileCheck;
    checkWrittenPieces = core.engineSettings.checkWrittenPieces;
  }
  const lt::sha1_hash key = info->info_hashes().get_best();
  // Held from before the add until the sink knows the torrent: the worker looks every event up
  // in the map under it, so no event of the torrent is dropped for an object not there yet (our
  // storage checks the files at once) and none reaches the sink before OnTorrentAdded.
  std::lock_guard<Quillmar::Lock::RecursiveMutex> lock(core.torrentLock);
  if (core.torrents.count(key) != 0) {
    core.sink->Log("The torrent is being downloaded already");
    return nullptr;
  }
  auto entry = std::make_shared<StorageEntry>();
  entry->sink = core.sink;
  entry->tags = std::make_shared<TagSet>(tags);
  entry->storageOption = storageOption;
  entry->fullFileCheck = fullFileCheck;
  entry->checkWrittenPieces = checkWrittenPieces;
  entry->savePath = savePath != nullptr ? savePath : "";
  entry->extras = std::move(extras);

  lt::torrent_handle handle;
  bool registered = false;
  std::vector<std::string> ownTrackers;  // in the torrent's order (tiers first)
  try {
    lt::add_torrent_params params;
    // libtorrent changes its torrent_info (renamed files) on its own threads: it gets a copy, and
    // the one the objects read stays as parsed.
    auto engineInfo = std::make_shared<lt::torrent_info>(*info);
    // libtorrent's own web seeds never ask the system proxy: a web seed whose URL the system
    // sends through a proxy is fetched by our direct seeds, which take that proxy.
    std::vector<lt::web_seed_entry> ownSeeds;
    for (const lt::web_seed_entry& seed : engineInfo->web_seeds()) {
      if (seed.type == lt::web_seed_entry::url_seed &&
          Vedev::SystemProxyForUrl(seed.url).type == Vedev::ProxyRecord::Type::kHttp) {
        entry->extras.directDownloadUrls.push_back(seed.url);
      } else {
        ownSeeds.push_back(seed);
      }
    }
    engineInfo->set_web_seeds(std::move(ownSeeds));
    // A torrent with direct servers has its HTTP trackers announced to by us (the announces
    // carry what those servers delivered, and the replies steer them); libtorrent gets the rest.
    engineInfo->clear_trackers();
    const bool announcedByUs = !entry->extras.directDownloadUrls.empty();
    const std::string parameters = ReportParameters(0, report, 0, 0);
    for (const lt::announce_entry& tracker : info->trackers()) {
      if (announcedByUs && IsHttpUrl(tracker.url)) {
        ownTrackers.push_back(tracker.url);
        continue;
      }
      engineInfo->add_tracker(WithReportParameters(tracker.url, parameters), tracker.tier,
                              static_cast<lt::announce_entry::tracker_source>(tracker.source));
    }
    // Paths with backslashes as the files' slash paths, in the copy the storage reads too.
    for (size_t i = 0; i < entry->extras.files.size(); ++i) {
      const std::string& path = entry->extras.files[i].slashPath;
      if (!path.empty()) engineInfo->rename_file(lt::file_index_t(static_cast<int>(i)), path);
    }
    params.ti = std::move(engineInfo);
    params.save_path = entry->savePath;
    params.storage_mode = lt::storage_mode_sparse;
    params.flags = lt::torrent_flags::default_flags & ~lt::torrent_flags::auto_managed;
    registered = core.storage->PrepareAdd(*entry, &params);
    handle = core.session->add_torrent(std::move(params));
  } catch (const std::exception& failure) {
    if (registered) core.storage->Forget(key);
    core.sink->Log(ErrorText("The torrent could not be added", failure).c_str());
    return nullptr;
  }

  std::unique_ptr<Torrent> object = NewTorrent(sink, info, handle, entry, core.storage,
                                               firstThreshold, secondThreshold, priorityFile);
  Torrent* torrent = object.get();
  // The registration the storage of this torrent has (a new one, or the one that stayed).
  torrent->GetState().registration = core.storage->RegistrationOf(key);
  core.StartDirectSeeds(torrent);
  core.torrents.emplace(key, std::move(object));
  if (report) {
    for (auto& [other, object] : core.torrents) object->GetState().reported = false;
    torrent->GetState().reported = true;
  }
  if (!ownTrackers.empty()) core.StartAnnouncer(torrent, std::move(ownTrackers), startPaused);
  try {
    if (report) {
      core.stats->set_session_settings(core.ReportSettings());
      core.stats->register_torrent(core.localAddress, handle);
    }
    if (!startPaused) handle.resume();
  } catch (const std::exception& failure) {
    core.sink->Log(ErrorText("The torrent could not be started", failure).c_str());
  }
  torrent->GetStatus()->SetPieceCount(info->num_pieces());
  sink->OnTorrentAdded(torrent);
  return torrent;
}

void Downloader::Core::StartDirectSeeds(Torrent* torrent) {
  Torrent::State& state = torrent->GetState();
  const std::vector<std::string>& urls = state.entry->extras.directDownloadUrls;
  if (urls.empty()) return;
  DirectSeedSettings settings = params.directSeeds;
  try {
    const lt::settings_pack pack = session->get_settings();
    settings.userAgent = pack.get_str(lt::settings_pack::user_agent);
    settings.retryWait = std::chrono::seconds(pack.get_int(lt::settings_pack::urlseed_wait_retry));
  } catch (const std::exception&) {
  }
  {
    std::lock_guard<std::mutex> lock(settingsMutex);
    settings.banDuration = std::chrono::minutes(engineSettings.urlSeedBanDuration);
  }
  std::vector<bool> alignment(static_cast<size_t>(state.info->num_files()), false);
  for (size_t i = 0; i < alignment.size(); ++i) {
    alignment[i] = state.entry->extras.File(static_cast<int>(i)).type == kTypeAlignment;
  }
  NotificationSink* log = sink;
  state.directSeeds = std::make_unique<DirectSeeds>(
      state.info, state.handle, std::move(alignment), std::move(settings),
      [log](const std::string& line) { log->Log(line.c_str()); });
  // A tracker reply's threshold holds every direct connection made after it.
  if (const int32_t limit = directDownloadLimit.load(); limit != 0) {
    state.directSeeds->SetNewConnectionLimit(ConnectionLimitOf(limit));
  }
  for (const std::string& url : urls) state.directSeeds->Add(url);
}

void Downloader::Shutdown(Torrent* torrent) {
  Core& core = *m_core;
  if (torrent == nullptr) return;
  if (torrent->GetState().directSeeds != nullptr) torrent->GetState().directSeeds->Stop();
  const lt::torrent_handle handle = torrent->GetState().handle;
  if (const auto announcer = core.AnnouncerOf(torrent, true)) {
    // Its "stopped" carries the torrent's counts as they are now, before it leaves the session.
    AnnounceCounts counts;
    core.AnnounceCountsOf(torrent->GetState().key, handle, &counts);
    announcer->Stop(counts);
  }
  try {
    if (!handle.is_valid()) return;
    Quillmar::Jobs::RefPtr<Completion> completion(new Completion);
    if (core.stats->is_active()) {
      core.stats->submit("shutdown", completion);
      // Offline the upload would take its whole time-out: the download stops sooner.
      if (!completion->Wait(core.params.statsUploadWaitMs)) {
        core.sink->Log("The last statistics report is still being sent");
      }
    }
    core.session->remove_torrent(handle, {});
  } catch (const std::exception& failure) {
    core.sink->Log(ErrorText("The torrent could not be removed", failure).c_str());
  }
}

bool Downloader::AwaitStorageEnd(uint64_t registration, uint32_t timeoutMs) {
  return m_core->storage->AwaitStorageEnd(registration, timeoutMs);
}

void Downloader::PrepareFiles(Torrent* torrent, std::vector<FileInfo>* files) {
  if (torrent == nullptr || files == nullptr) return;
  const Torrent::State& state = torrent->GetState();
  const lt::file_storage& storage = state.info->files();
  const int64_t pieceLength = state.info->piece_length();
  std::string savePath = state.entry->savePath;
  try {
    savePath = state.handle.status(lt::torrent_handle::query_save_path).save_path;
  } catch (const std::exception&) {
  }
  for (const lt::file_index_t index : storage.file_range()) {
    const FileExtras& extras = state.entry->extras.File(static_cast<int>(index));
    if (!state.entry->tags->Matches(extras.tags)) continue;
    if (extras.type == kTypeAlignment || storage.pad_file_at(index)) continue;
    FileInfo file;
    const int64_t offset = storage.file_offset(index);
    file.firstPiece = static_cast<int32_t>(offset / pieceLength);
    file.endPiece = static_cast<int32_t>((offset + storage.file_size(index)) / pieceLength);
    std::string path = !extras.slashPath.empty() ? extras.slashPath : storage.file_path(index);
    if (!savePath.empty()) {
      path = savePath + (savePath.back() == '/' ? "" : "/") + path;
    }
    std::replace(path.begin(), path.end(), '\\', '/');
    file.path = std::move(path);
    files->push_back(std::move(file));
  }
}

const std::string& Downloader::GetPeerId() const {
  return m_core->peerId;
}

uint32_t Downloader::GetListenPort() const {
  return m_core->listenPort;
}

void Downloader::PumpAlertsForTesting() {
  m_core->PumpAlerts();
}

void Downloader::HandleAlertForTesting(const AlertRecord& record) {
  m_core->HandleAlert(record);
}

}  // namespace Shared::BitTorrent
