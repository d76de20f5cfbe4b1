/*
 * Wraps one torrent of the engine: it passes commands to the libtorrent handle, asks the storage
 * about space and pieces, and turns the piece plan into engine priorities. Changes of thresholds,
 * files or levels edit the plan under planMutex and then push the result to the engine; the mutex
 * is recursive because these methods call one another while holding it. Exceptions from the handle
 * end here: the method answers false, does nothing or falls back to the stored status.
 */
#include <libtorrent/address.hpp>

#include <exception>
#include <limits>
#include <utility>

#include "agent/download/internal/DownloaderCore.h"

namespace Shared::BitTorrent {
namespace {

// Calls `action` on the torrent's handle; an invalid handle (or any engine failure) does
// nothing.
template <class Action>
bool WithHandle(const lt::torrent_handle& handle, Action action) {
  try {
    // The torrent can go away between this test and the action, and the handle then throws. An
    // action of several calls may have done some of them by that time.
    if (!handle.is_valid()) return false;
    action(handle);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

// A threshold plus one, held at the largest value (the "no threshold" value is that already).
int32_t Bound(int32_t threshold) {
  // Adding one to 2147483647 would overflow the signed type, so that value passes unchanged; 4
  // gives 5.
  return threshold == std::numeric_limits<int32_t>::max() ? threshold : threshold + 1;
}

}  // namespace

// `info` must not be null, nor `entry` when the handle is valid. An invalid handle still yields a
// Torrent, but its plan is then neither computed nor given thresholds.
std::unique_ptr<Torrent> NewTorrent(TorrentSink* sink, std::shared_ptr<const lt::torrent_info> info,
                                    const lt::torrent_handle& handle,
                                    std::shared_ptr<const StorageEntry> entry,
                                    TorrentStorageBackend* storage, int32_t firstThreshold,
                                    int32_t secondThreshold, const char* priorityFile) {
  auto state = std::make_unique<Torrent::State>();
  state->info = std::move(info);
  state->handle = handle;
  state->sink = sink;
  // Later questions to the storage, about free space and invalid pieces, carry this key, so it has
  // to be the hash the storage knows the torrent by.
  state->key = state->info->info_hashes().get_best();
  state->entry = std::move(entry);
  state->storage = storage;
  state->plan = storage->NewPiecePlan();
  auto torrent = std::make_unique<Torrent>(std::move(state));
  Torrent::State& s = torrent->GetState();
  bool valid = false;
  try {
    valid = handle.is_valid();
  } catch (const std::exception&) {
  }
  if (!valid) return torrent;
  if (priorityFile != nullptr) s.plan->LoadPriorityFile(priorityFile);
  s.plan->Compute(*s.info, s.entry->extras, *s.entry, &s.hasNextFiles);
  s.plan->SetThreshold(kFirstThresholdSlot, firstThreshold);
  s.plan->SetThreshold(kSecondThresholdSlot, secondThreshold);
  // The bounds first: they tell the plan which bucket is open (an empty first bucket is not),
  // so that the first priorities do not hold every piece back for a moment.
  torrent->ApplyBucketBounds();
  // Needed even after the call above, which sends priorities just when the plan reports that its
  // buckets changed.
  torrent->ApplyPiecePriorities();
  return torrent;
}

Torrent::Torrent(std::unique_ptr<State> state) : m_state(std::move(state)) {}

Torrent::~Torrent() = default;

TorrentStatus* Torrent::GetStatus() {
  return &m_state->status;
}

bool Torrent::HasNextFiles() const {
  return m_state->hasNextFiles;
}

int32_t Torrent::GetPieceLength() const {
  return m_state->info != nullptr ? m_state->info->piece_length() : -1;
}

int32_t Torrent::GetAutolaunch() const {
  return m_state->entry->extras.autolaunch;
}

void Torrent::AppendDisplayName(std::string* text) const {
  const std::string& label = m_state->entry->extras.downloadLabel;
  text->append(!label.empty() ? label : m_state->info->name());
}

std::string Torrent::GetLaunchTarget(int32_t kind) const {
  if (kind == 1) return m_state->entry->extras.launchTarget;
  if (kind == 2) return m_state->entry->extras.macLaunchTarget;
  return std::string();
}

bool Torrent::IsSame(const Torrent* other) const {
  if (other == nullptr) return false;
  try {
    // An invalid handle matches nothing, not even itself, because validity is tested before the
    // comparison.
    return m_state->handle.is_valid() && m_state->handle == other->m_state->handle;
  } catch (const std::exception&) {
    return false;
  }
}

int32_t Torrent::QueryUiState() const {
  try {
    // Empty flags leave out the costly fields of the status. The state number goes to UiStateOf as
    // it is, so the constants there must follow libtorrent's numbering.
    const lt::torrent_status status = m_state->handle.status({});
    return TorrentStatus::UiStateOf(static_cast<int32_t>(status.state),
                                    static_cast<bool>(status.flags & lt::torrent_flags::paused));
  } catch (const std::exception&) {
    return m_state->status.GetUiState();
  }
}

bool Torrent::HasSpace() {
  return m_state->storage->HasEnoughDiskSpace(m_state->key);
}

void Torrent::Pause() {
  WithHandle(m_state->handle, [](const lt::torrent_handle& handle) { handle.pause(); });
}

void Torrent::Resume() {
  WithHandle(m_state->handle, [](const lt::torrent_handle& handle) { handle.resume(); });
}

void Torrent::ForceRecheck() {
  WithHandle(m_state->handle, [](const lt::torrent_handle& handle) { handle.force_recheck(); });
}

void Torrent::SetLimits(int32_t downloadLimit, int32_t uploadLimit, int32_t connectionsLimit) {
  WithHandle(m_state->handle, [&](const lt::torrent_handle& handle) {
    handle.set_download_limit(downloadLimit);
    handle.set_upload_limit(uploadLimit);
    handle.set_max_connections(connectionsLimit);
  });
  // Stands outside WithHandle, so the direct seeds get the limit even when the engine call failed.
  if (m_state->directSeeds != nullptr) m_state->directSeeds->SetDownloadLimit(downloadLimit);
}

void Torrent::ConnectPeer(const char* address, int32_t port) {
  // The port is tested before the cast to 16 bits, which would turn 65536 into 0. make_address
  // below reads numeric addresses and looks up no host names.
  if (address == nullptr || port < 0 || port > 65535) return;
  lt::error_code ec;
  const lt::address parsed = lt::make_address(address, ec);
  if (ec) return;
  WithHandle(m_state->handle, [&](const lt::torrent_handle& handle) {
    handle.connect_peer(lt::tcp::endpoint(parsed, static_cast<std::uint16_t>(port)));
  });
}

bool Torrent::InvalidatePiece(int32_t piece) {
  return m_state->storage->InvalidatePiece(m_state->key, piece);
}

bool Torrent::SetThresholds(int32_t first, int32_t second) {
  // Both thresholds change under one lock, so no other thread plans with one new and one old
  // value. A false result means the engine gave no status to report from; the thresholds are set
  // all the same.
  std::lock_guard<std::recursive_mutex> lock(m_state->planMutex);
  m_state->plan->SetThreshold(kFirstThresholdSlot, first);
  m_state->plan->SetThreshold(kSecondThresholdSlot, second);
  ApplyBucketBounds();
  return ReportPriorityInfo();
}

void Torrent::PutFilesFirst(const std::vector<std::string>& names) {
  std::lock_guard<std::recursive_mutex> lock(m_state->planMutex);
  m_state->plan->PutFilesFirst(*m_state->info, names);
  // The new order goes out first; if the bounds then change the plan's buckets, the priorities go
  // out once more.
  ApplyPiecePriorities();
  ApplyBucketBounds();
}

void Torrent::ReorderLevels(const std::vector<int32_t>& levels) {
  std::lock_guard<std::recursive_mutex> lock(m_state->planMutex);
  m_state->plan->ReorderLevels(levels);
  ApplyPiecePriorities();
  ApplyBucketBounds();
}

uint64_t Torrent::StorageRegistration() const {
  return m_state->registration;
}

bool Torrent::ReportPriorityInfo() {
  lt::torrent_status status;
  if (!WithHandle(m_state->handle, [&](const lt::torrent_handle& handle) {
        // Without query_pieces the status would come back with an empty piece bitfield.
        status = handle.status(lt::torrent_handle::query_pieces);
      })) {
    return false;
  }
  auto totals = std::make_unique<LevelTotals>();
  auto pieces = std::make_unique<PieceLevelInfo>();
  {
    std::lock_guard<std::recursive_mutex> lock(m_state->planMutex);
    m_state->plan->ComputeLevelInfo(*m_state->info, status.pieces, totals.get(), pieces.get());
  }
  m_state->priorityInfoReported = true;
  // SetThresholds still holds planMutex during this call, so the sink must not wait for another
  // thread that needs that mutex.
  m_state->sink->OnPriorityInfo(this, std::move(totals), std::move(pieces));
  return true;
}

void Torrent::ApplyPiecePriorities() {
  // The lock covers the sending too: a list made earlier on another thread cannot reach the engine
  // after a newer one.
  std::lock_guard<std::recursive_mutex> lock(m_state->planMutex);
  const std::vector<lt::download_priority_t> priorities = m_state->plan->EnginePriorities();
  WithHandle(m_state->handle,
             [&](const lt::torrent_handle& handle) { handle.prioritize_pieces(priorities); });
}

void Torrent::ApplyBucketBounds() {
  std::lock_guard<std::recursive_mutex> lock(m_state->planMutex);
  SetBucketBounds({Bound(m_state->plan->GetThreshold(kFirstThresholdSlot)),
                   Bound(m_state->plan->GetThreshold(kSecondThresholdSlot))});
}

void Torrent::SetBucketBounds(const std::vector<int32_t>& bounds) {
  std::lock_guard<std::recursive_mutex> lock(m_state->planMutex);
  if (m_state->plan->SetBucketBounds(bounds)) ApplyPiecePriorities();
}

}  // namespace Shared::BitTorrent
