/*
 * Drives one torrent through the download engine and turns its callbacks into progress, pause and
 * error news for a status holder. Start obtains the torrent, Run blocks until the removal callback
 * sets a flag, and Stop only asks for that removal. Torrent state sits under a recursive mutex,
 * while the removal flag has its own, so the callback can signal without the torrent's lock.
 * StatusInfo spreads the downloaded bytes over three priority buckets, whose sizes must arrive
 * through OnPriorityInfo before status updates can fill them.
 */
#include "agent/download/DownloaderObjects.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "agent/download/DownloadEngine.h"
#include "agent/download/Torrent.h"
#include "agent/download/internal/LocalizedStrings.h"
#include "agent/download/internal/NetworkHelpers.h"
#include "shared/Codes/AnswerCodes.h"

namespace Vedev {
namespace {

namespace BT = Shared::BitTorrent;

constexpr size_t kSaveFolderLimit = 1024;
// How long the end of a download waits for its storage to close the files (usually a moment).
constexpr uint32_t kStorageEndPatienceMs = 20000;
constexpr int32_t kUiDownloading = 3;
constexpr int32_t kUiSeeding = 5;

std::atomic<bool> g_impedimentShown{false};

void PrintState(int32_t state) {
  std::printf("Downloader State change: %d\n", state);
  std::fflush(stdout);
}

// The message key of a storage error code of the torrent downloader.
const char* StorageErrorKey(int32_t code) {
  switch (code) {
    case 2:
      return "InsufficientSpaceFree";
    case 4:
      return "CouldNotInitializeStorage";
    case 6:
      return "AlreadyRunning";
    case 10:
      return "CouldNotWriteStorage";
    default:
      return "";
  }
}

}  // namespace

void IStatusInfo::OnStatusUpdate(const BT::TorrentStatus& status) {
  KeepSnapshot(status);
}

BT::TorrentStatus IStatusInfo::GetSnapshot() const {
  std::lock_guard<std::mutex> lock(m_snapshotMutex);
  return m_snapshot;
}

void IStatusInfo::KeepSnapshot(const BT::TorrentStatus& status) {
  std::lock_guard<std::mutex> lock(m_snapshotMutex);
  m_snapshot = status;
}

void ReportErrorFlags(uint32_t flags, IStatusInfo* status) {
  int32_t code = 0;
  // Walks the flags from the lowest bit up, and the comparisons with code keep a weaker finding
  // from replacing a stronger one. With flags 513, bit 1 gives 803 and bit 512 then fails the test
  // against 800, so 803 stays. With flags 3, bit 2 replaces 803 by 2213.
  for (uint32_t bit = 1; bit <= 4096; bit <<= 1) {
    if ((flags & bit) == 0) continue;
    if (bit == BT::kFlagNotAuthorized || bit == BT::kFlagExpired) {
      code = Shared::Codes::kDownloadRefused;
    } else if (bit == BT::kFlagConnectionLost && code <= 802) {
      code = Shared::Codes::kRetrying;
    } else if (bit == BT::kFlagInsufficientSpace && code <= 800) {
      code = Shared::Codes::kDiskFull;
    }
  }
  // A refusal returns before the mark is touched, so an impediment already shown gets its clearing
  // 0 from a later call without a refusal.
  if (code >= 2100 && code <= 2700) {
    status->OnError(code);
    return;
  }
  const bool impediment =
      code >= Shared::Codes::kFirstImpediment && code <= Shared::Codes::kLastImpediment;
  // Successive calls with flags 1, 1, 0, 0 report 803, 803, 0 and then nothing, because the first
  // 0 also takes the mark down.
  if (impediment || g_impedimentShown.load()) {
    g_impedimentShown = impediment;
    status->OnImpediment(code);
  }
}

void ResetImpedimentShownForTesting() {
  g_impedimentShown = false;
}

void StatusInfo::OnStatusUpdate(const BT::TorrentStatus& status) {
  std::printf("%f, %f, %f\n", static_cast<double>(status.GetWantedDone()) / 1e6,
              static_cast<double>(status.GetTotal()) / 1e6,
              static_cast<double>(status.GetDownloadRate()) / 1e6);
  std::fflush(stdout);
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    const int64_t old = m_done;
    m_done = std::max<int64_t>(0, status.GetWantedDone());
    // Until the bucket sizes are known only m_done is recorded; OnPriorityInfo later replaces it
    // with the sum of the present bytes.
    if (m_valid) {
      // The session can count a finished last piece at its full length for a moment, so its
      // bytes done may pass the torrent's size: never more than the buckets hold.
      m_done = std::min(m_done, std::max<int64_t>(0, m_size[0] + m_size[1] + m_size[2]));
      // The new bytes fill the buckets in order.
      int64_t delta = m_done - old;
      // Each bucket takes the whole remainder, and what exceeds its size moves on to the next.
      // With sizes 100, 50, 30 and 90 bytes done, a count of 120 gives delta 30: the first bucket
      // reaches 120, is cut to 100 and marked complete, and the second gets 20. Its delta of -30
      // then ends the loop.
      for (size_t i = 0; i < 3 && delta > 0; ++i) {
        m_bucketDone[i] += delta;
        delta = m_bucketDone[i] - m_size[i];
        if (delta >= 0) {
          m_bucketDone[i] = m_size[i];
          m_complete[i] = true;
        }
      }
    }
  }
  // Must stay outside the locked block: it calls OnError or OnImpediment on this object, and both
  // take m_mutex, which is not recursive.
  ReportErrorFlags(status.GetFlags(), this);
  KeepSnapshot(status);
}

void StatusInfo::OnPriorityInfo(const BT::LevelTotals& totals,
                                std::unique_ptr<BT::PieceLevelInfo> table) {
  // This holder keeps totals per bucket only, so the table it owns is freed at once.
  table.reset();
  std::array<int64_t, 3> done{};
  std::array<int64_t, 3> size{};
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_done = 0;
    for (size_t i = 0; i < 3; ++i) {
      m_size[i] = static_cast<int64_t>(totals.bytes[i]);
      // The first three entries of the totals are the bucket sizes and the next three the bytes
      // already present, in the same bucket order.
      m_bucketDone[i] = static_cast<int64_t>(totals.bytes[3 + i]);
      // An empty bucket has 0 of 0 bytes and so counts as complete from the start.
      m_complete[i] = m_bucketDone[i] >= m_size[i];
      m_done += m_bucketDone[i];
    }
    m_valid = true;
    // Copies are taken so that the printing below runs without the lock.
    done = m_bucketDone;
    size = m_size;
  }
  std::printf("POD Thresholds : %f, %f, %f / %f, %f, %f\n", done[0] / 1e6, done[1] / 1e6,
              done[2] / 1e6, size[0] / 1e6, size[1] / 1e6, size[2] / 1e6);
  std::fflush(stdout);
}

// Takes every bucket as full whatever the last status counted, so the finish shows without waiting
// for another update. Negative sizes are raised to 0 first, which keeps the sum from going below
// 0.
void StatusInfo::OnDownloadComplete() {
  std::lock_guard<std::mutex> lock(m_mutex);
  for (size_t i = 0; i < 3; ++i) {
    m_size[i] = std::max<int64_t>(m_size[i], 0);
    m_bucketDone[i] = m_size[i];
    m_complete[i] = true;
  }
  m_done = m_size[0] + m_size[1] + m_size[2];
  m_valid = true;
}

void StatusInfo::OnError(int32_t code) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_error = code;
}

void StatusInfo::OnImpediment(int32_t code) {
  std::lock_guard<std::mutex> lock(m_mutex);
  // Shares the field with OnError, so the last report wins and a clearing 0 brings GetError back
  // to 0.
  m_error = code;
}

void StatusInfo::SetPaused(bool paused) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_paused = paused;
}

void StatusInfo::OnTorrentReady() {
  PrintState(1);
}

double StatusInfo::GetProgress() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  const int64_t total = std::max<int64_t>(0, m_size[0] + m_size[1] + m_size[2]);
  // Also keeps the division below from running with a total of 0. The cap at 1.0 matters when a
  // priority record lists more present bytes than the buckets' sizes.
  if (!m_valid || total == 0) return 0.0;
  return std::min(1.0, static_cast<double>(m_done) / static_cast<double>(total));
}

int64_t StatusInfo::GetDoneBytes() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_done;
}

int64_t StatusInfo::GetTotalBytes() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return std::max<int64_t>(0, m_size[0] + m_size[1] + m_size[2]);
}

int32_t StatusInfo::GetDownloadRate() const {
  // The rate comes from the snapshot, which has its own lock, so m_mutex is not needed here.
  return GetSnapshot().GetDownloadRate();
}

int32_t StatusInfo::GetError() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_error;
}

bool StatusInfo::IsPaused() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_paused;
}

int64_t StatusInfo::GetBucketDone(int32_t bucket) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  // A bucket outside 0 to 2 reads as 0 bytes instead of indexing past the array.
  return bucket >= 0 && bucket < 3 ? m_bucketDone[static_cast<size_t>(bucket)] : 0;
}

bool StatusInfo::IsBucketComplete(int32_t bucket) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return bucket >= 0 && bucket < 3 && m_complete[static_cast<size_t>(bucket)];
}

IDownloader::IDownloader(const std::string& torrentPath, const std::string& saveFolder,
                         Scoped<::Downloader::Configuration> configuration)
    : m_torrentPath(torrentPath),
      m_saveFolder(saveFolder.substr(0, kSaveFolderLimit)),
      m_configuration(std::move(configuration)) {}

IDownloader::~IDownloader() {
  bool held;
  {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // Run clears the pointer once the removal has come, so a pointer still set means that the
    // engine may yet call this object.
    held = m_torrent != nullptr;
  }
  if (!held) return;
  Stop();
  // Waits without m_mutex, since callbacks still under way on the worker thread may need it. If
  // the removal has already been reported, the predicate ends the wait at once.
  std::unique_lock<std::mutex> lock(m_removedMutex);
  m_removedChanged.wait_for(lock, std::chrono::milliseconds(kRemovalWaitMs),
                            [this] { return m_removed; });
}

bool IDownloader::Start() {
  // Held across StartDownload, which calls OnTorrentAdded on this same thread; that callback locks
  // again through GetStatusInfo, so the mutex has to be recursive. m_torrent is not yet set at
  // that point.
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  if (m_stopped) return false;
  Scoped<DownloadEngine> engine = DownloadEngine::Get();
  if (engine != nullptr) {
    m_torrent = engine->StartDownload(this, m_torrentPath, m_saveFolder, m_configuration, true);
  }
  if (m_torrent == nullptr) {
    std::printf("Downloader State change: %d. Torrent: '%s'\n", 4, m_torrentPath.c_str());
    std::fflush(stdout);
    return false;
  }
  // Copied while the torrent exists, because Run needs the number after the removal, when the
  // torrent can no longer be asked.
  m_storageRegistration = m_torrent->StorageRegistration();
  PrintState(0);
  // A Pause made before Start left only the flag, and it is honoured here by leaving out the
  // Resume.
  if (!m_pauseRequested) m_torrent->Resume();
  return true;
}

bool IDownloader::Run() {
  if (!Start()) return false;
  {
    std::unique_lock<std::mutex> lock(m_removedMutex);
    // There is no time limit: only OnTorrentRemoved ends this wait. The predicate covers a removal
    // that came before the wait began.
    m_removedChanged.wait(lock, [this] { return m_removed; });
  }
  uint64_t registration;
  {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // The removed torrent must not be used again. With null here, the owner's later commands do
    // nothing to it and the destructor has nothing to wait for.
    m_torrent = nullptr;
    registration = m_storageRegistration;
  }
  // The session let the torrent go before its storage did: the download ends once the storage
  // has closed the game's files and done its last writes to them, so that whoever hears of the
  // end (an update that then says it is done, a repair after it) finds them as they stay.
  if (Scoped<DownloadEngine> engine = DownloadEngine::Get()) {
    // Called without m_mutex, so the owner's commands are not held up for as long as 20 seconds.
    // Running out of time only prints a line, and Run still returns true.
    if (!engine->AwaitStorageEnd(registration, kStorageEndPatienceMs)) {
      std::printf("Downloader: the storage of the removed torrent still holds its files.\n");
      std::fflush(stdout);
    }
  }
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  PrintState(2);
  return true;
}

void IDownloader::Stop() {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  // The torrent is removed once: after the first removal the engine may free it at any moment
  // (files released, a cancel and the destructor all stop the download).
  if (m_stopped) return;
  // Set even when there is no torrent yet, so that a Stop ahead of Start makes Start return false.
  m_stopped = true;
  if (m_torrent == nullptr) return;
  // m_torrent stays set after the request; the destructor reads it to know that a removal is still
  // to be awaited.
  if (Scoped<DownloadEngine> engine = DownloadEngine::Get()) engine->RemoveTorrent(m_torrent);
}

void IDownloader::Pause() {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  if (m_stopped) return;
  // Records the owner's wish even without a torrent, for Start to read. The holder's paused state
  // is separate and follows the torrent's own callbacks.
  m_pauseRequested = true;
  if (m_torrent != nullptr) m_torrent->Pause();
}

void IDownloader::Resume() {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  if (m_stopped) return;
  m_pauseRequested = false;
  if (m_torrent != nullptr) m_torrent->Resume();
}

void IDownloader::SetThresholds(const std::vector<int32_t>& thresholds) {
  // Stored first and regardless of the torrent, so that values given before Start reach the engine
  // with the configuration.
  m_configuration->SetThresholds(thresholds);
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  if (m_stopped || m_torrent == nullptr) return;
  // Read back from the configuration instead of the argument, which may hold fewer than two
  // entries.
  m_torrent->SetThresholds(m_configuration->GetFirstThreshold(),
                           m_configuration->GetSecondThreshold());
}

void IDownloader::ApplyRateLimits(const ::Downloader::RateLimits& limits) {
  ::Downloader::RateLimits stored = m_configuration->GetRateLimits();
  stored.localDownload = limits.localDownload;
  stored.localUpload = limits.localUpload;
  stored.download = limits.download;
  stored.upload = limits.upload;
  m_configuration->SetRateLimits(stored);
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  if (m_stopped || m_torrent == nullptr) return;
  m_torrent->SetLimits(limits.download, limits.upload, limits.connections);
  if (Scoped<DownloadEngine> engine = DownloadEngine::Get()) engine->SetLimits(limits);
}

void IDownloader::PrioritizeBins(const std::vector<int32_t>& levels) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  if (m_stopped || levels.empty() || m_torrent == nullptr) return;
  m_torrent->ReorderLevels(levels);
}

void IDownloader::PrioritizeFiles(const std::vector<std::string>& names) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  if (m_stopped || names.empty() || m_torrent == nullptr) return;
  m_torrent->PutFilesFirst(names);
}

bool IDownloader::IsPauseRequested() const {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  return m_pauseRequested;
}

void IDownloader::SetStatus(Scoped<IStatusInfo> status) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  m_status = std::move(status);
}

Scoped<IStatusInfo> IDownloader::GetStatusInfo() const {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  return m_status;
}

BT::Torrent* IDownloader::GetTorrentForTesting() const {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  return m_torrent;
}

bool IDownloader::IsStopped() const {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  return m_stopped;
}

void IDownloader::OnTorrentAdded(BT::Torrent* torrent) {
  // One reference serves both calls, so the same holder hears that the torrent is ready and then
  // gets its files, even if SetStatus intervenes. Without an engine the file list is empty.
  Scoped<IStatusInfo> status = GetStatusInfo();
  if (status != nullptr) status->OnTorrentReady();
  std::vector<BT::FileInfo> files;
  if (Scoped<DownloadEngine> engine = DownloadEngine::Get()) engine->PrepareFiles(torrent, &files);
  m_hasBackgroundFiles = torrent->HasNextFiles();
  if (status != nullptr) status->OnFilesReady(files, torrent->GetPieceLength());
}

void IDownloader::OnTorrentRemoved(BT::Torrent*) {
  {
    // The flag changes under the mutex that the waiters test it with, so a wake-up cannot fall
    // between their test and their sleep.
    std::lock_guard<std::mutex> lock(m_removedMutex);
    m_removed = true;
  }
  m_removedChanged.notify_all();
}

void IDownloader::OnTorrentFinished(BT::Torrent*) {
  if (Scoped<IStatusInfo> status = GetStatusInfo()) status->OnDownloadComplete();
}

void IDownloader::OnTorrentPaused(BT::Torrent*) {
  if (Scoped<IStatusInfo> status = GetStatusInfo()) status->SetPaused(true);
}

void IDownloader::OnTorrentResumed(BT::Torrent*) {
  if (Scoped<IStatusInfo> status = GetStatusInfo()) status->SetPaused(false);
}

void IDownloader::OnStatus(BT::Torrent*, BT::TorrentStatus* status) {
  const int32_t state = status->GetUiState();
  // A rate of 0 alone may just mean an idle torrent, so the flag is set only if the network is
  // down too. It must be set before the status is handed on: StatusInfo derives its impediment
  // from these flags, and connection lost becomes 803.
  if ((state == kUiDownloading && status->GetDownloadRate() == 0) ||
      (state == kUiSeeding && status->GetUploadRate() == 0)) {
    if (BT::IsNetworkDown()) status->SetFlags(BT::kFlagConnectionLost);
  }
  if (Scoped<IStatusInfo> holder = GetStatusInfo()) holder->OnStatusUpdate(*status);
}

void IDownloader::OnPriorityInfo(BT::Torrent*, std::unique_ptr<BT::LevelTotals> totals,
                                 std::unique_ptr<BT::PieceLevelInfo> pieces) {
  // Without totals the news is dropped, and the piece table is freed with its parameter.
  if (totals == nullptr) return;
  if (Scoped<IStatusInfo> status = GetStatusInfo()) {
    status->OnPriorityInfo(*totals, std::move(pieces));
  }
}

void IDownloader::OnPieceFinished(BT::Torrent*, int32_t piece) {
  if (Scoped<IStatusInfo> status = GetStatusInfo()) status->OnPieceFinished(piece);
}

void IDownloader::OnBucketComplete(BT::Torrent*, int32_t bucket) {
  const int32_t stopAtBin = m_configuration->GetStopAtBin();
  if (stopAtBin < 0) return;
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  // With a setting of 1, bucket 0 is passed over and bucket 1 or 2 pauses the torrent. A negative
  // setting, handled above, means no stop.
  if (m_stopped || m_torrent == nullptr || stopAtBin > bucket) return;
  // Pauses the torrent directly and leaves m_pauseRequested alone, so IsPauseRequested still tells
  // only what the owner asked for.
  m_torrent->Pause();
  // Cleared so that later buckets do not pause the torrent again once the owner has resumed it.
  m_configuration->SetStopAtBin(-1);
}

void IDownloader::OnFilesReleased(BT::Torrent* torrent) {
  // The status must be read before Stop, after which the engine may free the torrent.
  if (Scoped<IStatusInfo> status = GetStatusInfo()) status->OnStatusUpdate(*torrent->GetStatus());
  Stop();
}

void IDownloader::OnPieceInvalid(BT::Torrent*, int32_t piece) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  if (m_torrent == nullptr) return;
  m_torrent->InvalidatePiece(piece);
  if (m_status != nullptr) m_status->OnPieceInvalid(piece);
}

void IDownloader::OnCheckingStarted(BT::Torrent*) {
  if (Scoped<IStatusInfo> status = GetStatusInfo()) status->OnCheckingStarted();
}

void IDownloader::OnError(int32_t code) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  // Storage errors that arrive after Stop are neither printed nor passed on.
  if (m_stopped) return;
  const std::string text = Quillmar::Util::LocalizedStrings::Instance().Lookup(StorageErrorKey(code));
  std::printf("Downloader exception : %s\n", text.c_str());
  std::fflush(stdout);
  if (m_status == nullptr) return;
  // A full disk goes out as an impediment, the kind of report that can clear again, while the
  // other codes become errors.
  if (code == 2) {
    m_status->OnImpediment(Shared::Codes::kDiskFull);
  } else if (code == 4 || code == 10) {
    m_status->OnError(Shared::Codes::kDownloadFailed);
  } else {
    m_status->OnError(Shared::Codes::kDownloadStorage);
  }
}

void IDownloader::OnErrorFlags(int32_t) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  if (m_stopped || m_torrent == nullptr || m_status == nullptr) return;
  // The argument is ignored and the flags are read from the torrent's present status. The mutex
  // stays held during the report, so a holder must not wait there for a thread that needs this
  // downloader.
  ReportErrorFlags(m_torrent->GetStatus()->GetFlags(), m_status.Get());
}

}  // namespace Vedev
