/*
 * Turns what the torrent session and the storage report into AlertRecord values, one flat record
 * type for both sources. The libtorrent overload of RecordOf switches on the alert's type, lets
 * Make fill the shared fields (kind, message, torrent, handle) and then adds the few fields that
 * kind carries. Alert types without a case give no record at all. The StorageEvent overload gives
 * a record for each event and words the message itself. Tracker errors also pass through
 * TrackerAnswerOf, which reduces an error code and the tracker's own text to one number. Nothing
 * here keeps state between calls.
 */
#include "agent/download/internal/AlertRecord.h"

#include <libtorrent/alert_types.hpp>
#include <libtorrent/error.hpp>

#include <boost/asio/error.hpp>

#include "agent/download/storage/StorageRegistry.h"

namespace Shared::BitTorrent {
namespace {

namespace lt = libtorrent;

// Fills the torrent fields from the alert's handle. The record's hash is written only when the
// handle still yields one, so otherwise the record keeps its initial value, while the handle is
// copied in both cases.
void SetTorrent(const lt::torrent_alert& alert, AlertRecord* record) {
  // An expired or empty handle gives an empty hash: the event names no torrent.
  const lt::sha1_hash key = alert.handle.info_hashes().get_best();
  if (!key.is_all_zeros()) record->torrent = key;
  record->handle = alert.handle;
}

// Builds the part shared by nearly every kind. The cast to torrent_alert is a runtime check that
// also matches types derived further down, such as peer and tracker alerts. Session-wide alerts
// such as the port mapping ones fail it and keep the torrent fields at their initial values.
AlertRecord Make(AlertKind kind, const lt::alert& alert) {
  AlertRecord record;
  record.kind = kind;
  record.message = alert.message();
  if (const auto* torrent = dynamic_cast<const lt::torrent_alert*>(&alert)) {
    SetTorrent(*torrent, &record);
  }
  return record;
}

// An exception while formatting becomes an empty text, so one odd address can't break the handling
// of the alert that carried it.
std::string AddressText(const lt::address& address) {
  try {
    return address.to_string();
  } catch (const std::exception&) {
    return std::string();
  }
}

}  // namespace

// Reduces a tracker error to one number, and the order of the tests decides it. An HTTP error
// gives its own status, so a 404 reply gives 404. A tracker_failure gives 200, because the tracker
// did answer and refused in its reply. Timeouts and system, resolver or socket errors give
// kTrackerNoAnswer.
int32_t TrackerAnswerOf(const lt::error_code& error, const char* failureReason) {
  if (error.category() == lt::http_category()) return error.value();
  if (error == lt::errors::tracker_failure) return 200;
  if (error == lt::errors::timed_out || error == lt::errors::timed_out_inactivity ||
      error == lt::errors::timed_out_no_handshake || error.category() == lt::system_category() ||
      error.category() == lt::generic_category() ||
      error.category() == boost::asio::error::get_netdb_category() ||
      error.category() == boost::asio::error::get_addrinfo_category() ||
      error.category() == boost::asio::error::get_misc_category()) {
    return kTrackerNoAnswer;
  }
  // Reached only by errors of none of the kinds above. A non-empty reason text is taken as proof
  // that the tracker replied, hence 200; a null or empty one gives kTrackerOtherError. Since this
  // comes last, a timeout that carries a text still counts as no answer.
  return failureReason != nullptr && *failureReason != '\0' ? 200 : kTrackerOtherError;
}

// In each case the alert_cast names the same type as the case label, so it can't return null and
// its result is used unchecked. Keep the two in step when adding a kind, since alert_cast returns
// null on a mismatch.
std::optional<AlertRecord> RecordOf(const lt::alert& alert) {
  switch (alert.type()) {
    case lt::add_torrent_alert::alert_type:
      return Make(AlertKind::kTorrentAdded, alert);
    case lt::torrent_removed_alert::alert_type: {
      AlertRecord record = Make(AlertKind::kTorrentRemoved, alert);
      // Overwrites what Make found: the torrent is gone, so its handle may no longer give a hash,
      // while the alert carries the hashes itself.
      record.torrent = lt::alert_cast<lt::torrent_removed_alert>(&alert)->info_hashes.get_best();
      return record;
    }
    case lt::state_changed_alert::alert_type: {
      const auto* changed = lt::alert_cast<lt::state_changed_alert>(&alert);
      AlertRecord record = Make(AlertKind::kStateChanged, alert);
      record.previousState = static_cast<int32_t>(changed->prev_state);
      record.state = static_cast<int32_t>(changed->state);
      return record;
    }
    case lt::hash_failed_alert::alert_type: {
      AlertRecord record = Make(AlertKind::kHashFailed, alert);
      // For this kind and for a finished piece, the value is the piece index, converted explicitly
      // because libtorrent's index is a strong type.
      record.value = static_cast<int32_t>(lt::alert_cast<lt::hash_failed_alert>(&alert)->piece_index);
      return record;
    }
    case lt::torrent_paused_alert::alert_type:
      return Make(AlertKind::kTorrentPaused, alert);
    case lt::torrent_resumed_alert::alert_type:
      return Make(AlertKind::kTorrentResumed, alert);
    case lt::torrent_finished_alert::alert_type:
      return Make(AlertKind::kTorrentFinished, alert);
    case lt::piece_finished_alert::alert_type: {
      AlertRecord record = Make(AlertKind::kPieceFinished, alert);
      record.value =
          static_cast<int32_t>(lt::alert_cast<lt::piece_finished_alert>(&alert)->piece_index);
      return record;
    }
    case lt::state_update_alert::alert_type: {
      // Built without Make because this alert covers many torrents at once. The record names no
      // single torrent and gets no message; the status list is its whole content.
      AlertRecord record;
      record.kind = AlertKind::kStateUpdate;
      record.statuses = lt::alert_cast<lt::state_update_alert>(&alert)->status;
      return record;
    }
    case lt::tracker_reply_alert::alert_type: {
      AlertRecord record = Make(AlertKind::kTrackerReply, alert);
      record.url = lt::alert_cast<lt::tracker_reply_alert>(&alert)->tracker_url();
      return record;
    }
    case lt::tracker_error_alert::alert_type: {
      const auto* failed = lt::alert_cast<lt::tracker_error_alert>(&alert);
      AlertRecord record = Make(AlertKind::kTrackerError, alert);
      record.url = failed->tracker_url();
      record.error = failed->error;
      record.failureReason = failed->failure_reason();
      record.httpStatus = TrackerAnswerOf(failed->error, failed->failure_reason());
      return record;
    }
    case lt::tracker_warning_alert::alert_type:
      return Make(AlertKind::kTrackerWarning, alert);
    case lt::url_seed_alert::alert_type: {
      const auto* failed = lt::alert_cast<lt::url_seed_alert>(&alert);
      AlertRecord record = Make(AlertKind::kUrlSeedError, alert);
      record.url = failed->server_url();
      record.error = failed->error;
      // error_message() is empty when the server sent no text. The error code's own description
      // then stands in.
      record.errorText = *failed->error_message() != '\0' ? std::string(failed->error_message())
                                                          : failed->error.message();
      return record;
    }
    case lt::file_error_alert::alert_type: {
      AlertRecord record = Make(AlertKind::kFileError, alert);
      record.error = lt::alert_cast<lt::file_error_alert>(&alert)->error;
      return record;
    }
    case lt::portmap_error_alert::alert_type: {
      AlertRecord record = Make(AlertKind::kPortmapError, alert);
      record.error = lt::alert_cast<lt::portmap_error_alert>(&alert)->error;
      return record;
    }
    case lt::portmap_alert::alert_type:
      return Make(AlertKind::kPortmap, alert);
    case lt::portmap_log_alert::alert_type:
      return Make(AlertKind::kPortmapLog, alert);
    case lt::listen_failed_alert::alert_type: {
      AlertRecord record = Make(AlertKind::kListenFailed, alert);
      record.error = lt::alert_cast<lt::listen_failed_alert>(&alert)->error;
      return record;
    }
    case lt::external_ip_alert::alert_type: {
      AlertRecord record = Make(AlertKind::kExternalAddress, alert);
      record.address = AddressText(lt::alert_cast<lt::external_ip_alert>(&alert)->external_address);
      return record;
    }
    case lt::performance_alert::alert_type: {
      AlertRecord record = Make(AlertKind::kPerformanceWarning, alert);
      record.value = static_cast<int32_t>(lt::alert_cast<lt::performance_alert>(&alert)->warning_code);
      return record;
    }
    case lt::lsd_peer_alert::alert_type:
      return Make(AlertKind::kLocalPeer, alert);
    case lt::incoming_connection_alert::alert_type:
      return Make(AlertKind::kIncomingConnection, alert);
    case lt::peer_ban_alert::alert_type:
      return Make(AlertKind::kPeerBanned, alert);
    case lt::peer_error_alert::alert_type: {
      AlertRecord record = Make(AlertKind::kPeerError, alert);
      record.error = lt::alert_cast<lt::peer_error_alert>(&alert)->error;
      return record;
    }
    // An empty result tells the caller that this alert type has no record kind, which is different
    // from a failure.
    default:
      return std::nullopt;
  }
}

AlertRecord RecordOf(const StorageEvent& event) {
  AlertRecord record;
  // The same get_best() choice as in SetTorrent, so a storage event and an alert with the same
  // info hashes carry the same key.
  record.torrent = event.infoHash.get_best();
  record.registration = event.registration;
  record.value = event.value;
  // The value is copied before the switch for each kind, but only the first two put it in the
  // message: a kPieceInvalid event with value 7 reads "piece invalid: 7".
  switch (event.kind) {
    case StorageEvent::Kind::kPieceInvalid:
      record.kind = AlertKind::kPieceInvalid;
      record.message = "piece invalid: " + std::to_string(event.value);
      break;
    case StorageEvent::Kind::kBucketComplete:
      record.kind = AlertKind::kBucketComplete;
      record.message = "priority bucket complete: " + std::to_string(event.value);
      break;
    case StorageEvent::Kind::kFilesReleased:
      record.kind = AlertKind::kFilesReleased;
      record.message = "files released";
      break;
  }
  return record;
}

}  // namespace Shared::BitTorrent
