// One engine event as the torrent downloader handles it: a libtorrent alert reduced to what the
// handlers read, or an event of our torrent storage (TorrentStorageRegistry.h).
//
// The pump turns every alert it takes from the session into a record (RecordOf) and hands it to
// the dispatcher; tests hand records straight to the dispatcher for events that a loopback session
// cannot provoke (port mapping, a full disk, a performance warning). A record owns all it holds,
// so it outlives the session's next pop_alerts.
#pragma once

#include <libtorrent/alert.hpp>
#include <libtorrent/error_code.hpp>
#include <libtorrent/sha1_hash.hpp>
#include <libtorrent/torrent_handle.hpp>
#include <libtorrent/torrent_status.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Shared::BitTorrent {

struct StorageEvent;

enum class AlertKind {
  kTorrentAdded,
  kTorrentRemoved,
  kStateChanged,
  kHashFailed,
  kPieceInvalid,     // ours: the storage found a piece invalid
  kTorrentPaused,
  kTorrentResumed,
  kTorrentFinished,
  kFilesReleased,    // ours: the storage released its files
  kPieceFinished,
  kBucketComplete,   // ours: a priority bucket completed
  kStateUpdate,
  kTrackerReply,
  kTrackerError,
  kTrackerWarning,
  kUrlSeedError,
  kFileError,
  kPortmapError,
  kPortmap,
  kPortmapLog,
  kListenFailed,
  kExternalAddress,
  kPerformanceWarning,
  kLocalPeer,
  kIncomingConnection,
  kPeerBanned,
  kPeerError,
};

// What a tracker error's answer was, in the terms of the old engine's HTTP status: 200 with a
// failure reason, the HTTP status of an HTTP error, kTrackerNoAnswer for a time-out or a failed
// connection, kTrackerOtherError for anything else.
inline constexpr int32_t kTrackerNoAnswer = 0;
inline constexpr int32_t kTrackerOtherError = -2;

struct AlertRecord {
  AlertKind kind = AlertKind::kTorrentAdded;
  // The torrent's info-hash (libtorrent's best one) when the event concerns a torrent.
  std::optional<libtorrent::sha1_hash> torrent;
  // Which torrent of that hash it came from, when its source says: libtorrent's handle of it (an
  // alert), the registration of its storage (a storage event, StorageEvent::registration; 0 when
  // not known). A torrent removed and added again under the same hash is another torrent: the
  // dispatcher gives it none of what the one before still posts.
  std::optional<libtorrent::torrent_handle> handle;
  uint64_t registration = 0;
  std::string message;
  // Piece index, bucket number or performance warning code.
  int32_t value = 0;
  // State changes: libtorrent's states (TorrentStatus.h numbers them).
  int32_t previousState = 0;
  int32_t state = 0;
  // Tracker errors: the answer (see above) and the tracker's failure reason.
  int32_t httpStatus = kTrackerOtherError;
  std::string failureReason;
  // The tracker's or web seed's address; the external address as text.
  std::string url;
  std::string address;
  // File, web seed, port mapping and peer errors.
  libtorrent::error_code error;
  std::string errorText;
  // State updates.
  std::vector<libtorrent::torrent_status> statuses;
};

// The record of an alert; nothing for alert types the downloader does not handle.
std::optional<AlertRecord> RecordOf(const libtorrent::alert& alert);
// The record of a storage event.
AlertRecord RecordOf(const StorageEvent& event);
// The answer of a tracker error as the record keeps it.
int32_t TrackerAnswerOf(const libtorrent::error_code& error, const char* failureReason);

}  // namespace Shared::BitTorrent
