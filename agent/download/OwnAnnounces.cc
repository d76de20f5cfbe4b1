// Our own announces of the HTTP trackers of a torrent with direct servers: the announcer's hooks
// read the torrent's counts, apply each reply's "direct" dictionary to its direct servers, hand
// its peers to libtorrent and post its news to the worker thread as tracker events.
#include <libtorrent/address.hpp>
#include <libtorrent/socket.hpp>
#include <libtorrent/torrent_status.hpp>

#include <exception>
#include <random>
#include <utility>

#include "agent/download/internal/DownloaderCore.h"

namespace Shared::BitTorrent {
namespace {

// libtorrent's text of a tracker event: the torrent's name and the tracker.
std::string TrackerText(const std::string& name, const std::string& tracker) {
  return name + " (" + tracker + ")";
}

AlertRecord TrackerRecord(AlertKind kind, const lt::sha1_hash& key,
                          const lt::torrent_handle& handle, const std::string& tracker) {
  AlertRecord record;
  record.kind = kind;
  record.torrent = key;
  record.handle = handle;
  record.url = tracker;
  return record;
}

}  // namespace

void Downloader::Core::StartAnnouncer(Torrent* torrent, std::vector<std::string> trackers,
                                      bool paused) {
  // The hooks built below capture the torrent's key and handle, not the Torrent pointer: they run
  // later, when the torrent may be gone, and look it up again under torrentLock.
  Torrent::State& state = torrent->GetState();
  AnnounceRequest base;
  base.infoHash = state.key;
  base.peerId = peerId;
  // An exception from the session does not stop the announcer from being made; whatever was not
  // yet assigned keeps its default.
  try {
    base.port = session->listen_port();
    base.userAgent = session->get_settings().get_str(lt::settings_pack::user_agent);
  } catch (const std::exception&) {
  }
  base.key = std::random_device{}();
  base.numwant = params.announcer.numwant;

  const lt::sha1_hash key = state.key;
  const lt::torrent_handle handle = state.handle;
  const std::string name = state.info->name();
  TrackerAnnouncer::Hooks hooks;
  hooks.counts = [this, key, handle](AnnounceCounts* counts) {
    return AnnounceCountsOf(key, handle, counts);
  };
  hooks.reply = [this, key, handle](const std::string&, const TrackerReply& reply) {
    // Posted without a torrent, since the external address concerns the whole machine. This
    // happens even when ApplyDirectReply then finds the torrent gone.
    if (reply.externalAddress.has_value()) {
      AlertRecord record;
      record.kind = AlertKind::kExternalAddress;
      record.address = *reply.externalAddress;
      record.message = "external address: " + *reply.externalAddress;
      Post(std::move(record));
    }
    return ApplyDirectReply(key, handle, reply.direct);
  };
  hooks.peer = [handle](const ReplyPeer& peer) {
    try {
      handle.connect_peer(lt::tcp::endpoint(lt::make_address(peer.address), peer.port));
    } catch (const std::exception&) {
      // The torrent has left the session, or the address is not one libtorrent takes.
    }
  };
  hooks.replied = [this, key, handle, name](const std::string& tracker,
                                            const TrackerReply& reply,
                                            const std::vector<std::string>& directUrls) {
    AlertRecord record = TrackerRecord(AlertKind::kTrackerReply, key, handle, tracker);
    record.message = TrackerReplyMessage(name, tracker, reply.peers.size(),
                                         reply.direct.threshold, directUrls);
    record.value = static_cast<int32_t>(reply.peers.size());
    Post(std::move(record));
  };
  hooks.failed = [this, key, handle, name](const std::string& tracker, int32_t status,
                                           const std::string& reason) {
    AlertRecord record = TrackerRecord(AlertKind::kTrackerError, key, handle, tracker);
    record.httpStatus = status == TrackerAnnouncer::kUnreadableReply ? kTrackerOtherError : status;
    // With status 200 the HTTP exchange itself worked, so the reason is recorded as a tracker
    // failure. For other statuses it appears only in the message.
    if (status == 200) record.failureReason = reason;
    record.message = TrackerText(name, tracker) + " " + reason;
    Post(std::move(record));
  };

  auto announcer = std::make_shared<TrackerAnnouncer>(std::move(trackers), std::move(base),
                                                      params.announcer, std::move(hooks), paused);
  // Declared before the lock guard, so it is destroyed after the guard: announcers moved in here
  // are released once announcerMutex is free again.
  std::vector<std::shared_ptr<TrackerAnnouncer>> ended;
  std::lock_guard<std::mutex> lock(announcerMutex);
  state.announcer = announcer;
  // Those that have sent their "stopped" go now (joined after the lock: at once).
  for (auto it = announcers.begin(); it != announcers.end();) {
    if ((*it)->Ended()) {
      ended.push_back(std::move(*it));
      it = announcers.erase(it);
    } else {
      ++it;
    }
  }
  announcers.push_back(std::move(announcer));
}

std::shared_ptr<TrackerAnnouncer> Downloader::Core::AnnouncerOf(Torrent* torrent, bool take) {
  std::lock_guard<std::mutex> lock(announcerMutex);
  std::shared_ptr<TrackerAnnouncer>& announcer = torrent->GetState().announcer;
  // Taking moves the pointer out and leaves the torrent without an announcer, so a second take
  // gets null. The result is made before the lock is released.
  return take ? std::move(announcer) : announcer;
}

// Returns false when the torrent is gone, or when the same key now belongs to another handle, as
// after removing and adding it again. `counts` may be partly filled by then. Callers may already
// hold torrentLock, because it is recursive.
bool Downloader::Core::AnnounceCountsOf(const lt::sha1_hash& key,
                                        const lt::torrent_handle& handle,
                                        AnnounceCounts* counts) {
  int64_t direct = 0;
  {
    std::lock_guard<Quillmar::Lock::RecursiveMutex> lock(torrentLock);
    const auto found = torrents.find(key);
    if (found == torrents.end() || found->second == nullptr) return false;
    Torrent::State& state = found->second->GetState();
    if (state.handle != handle) return false;
    if (state.directSeeds != nullptr) direct = state.directSeeds->TotalBytes();
    counts->reportActive = state.reported.load();
  }
  try {
    // This function's own hold on torrentLock has ended: status() waits for libtorrent's network
    // thread, and throws if the torrent has left the session.
    const lt::torrent_status status = handle.status({});
    counts->uploaded = status.total_payload_upload;
    // The direct servers' pieces reach libtorrent through add_piece, which its payload counters
    // do not see.
    counts->downloaded = status.total_payload_download + direct;
    // Kept from going below zero: 1000 bytes wanted and 400 done leave 600.
    counts->left = std::max<int64_t>(status.total_wanted - status.total_wanted_done, 0);
    counts->corrupt = status.total_failed_bytes;
  } catch (const std::exception&) {
    return false;
  }
  counts->direct = direct;
  counts->reportsSucceeded = 0;
  counts->reportsFailed = 0;
  return true;
}

std::vector<std::string> Downloader::Core::ApplyDirectReply(const lt::sha1_hash& key,
                                                            const lt::torrent_handle& handle,
                                                            const DirectReply& reply) {
  // A threshold of 0 or less does not lift an earlier limit. After a reply with 500, one with 0
  // still leaves 500 in force for the servers kept below. The new limit is stored and spread even
  // when this torrent turns out to be gone.
  if (reply.threshold > 0) {
    directDownloadLimit = reply.threshold;
    // Every connection made from now on, of any torrent, starts with the limit.
    std::lock_guard<Quillmar::Lock::RecursiveMutex> lock(torrentLock);
    for (auto& [other, torrent] : torrents) {
      if (torrent != nullptr && torrent->GetState().directSeeds != nullptr) {
        torrent->GetState().directSeeds->SetNewConnectionLimit(ConnectionLimitOf(reply.threshold));
      }
    }
  }
  std::lock_guard<Quillmar::Lock::RecursiveMutex> lock(torrentLock);
  const auto found = torrents.find(key);
  if (found == torrents.end() || found->second == nullptr) return {};
  // From here to the end torrentLock stays held, so the direct servers cannot be taken from the
  // torrent between planning the changes and making them.
  Torrent::State& state = found->second->GetState();
  if (state.handle != handle || state.directSeeds == nullptr) return {};
  DirectSeeds& seeds = *state.directSeeds;
  DirectPlan plan;
  {
    // The random generator is shared by all torrents and changes with each use, so it has a mutex
    // of its own. That mutex is taken after torrentLock; code needing both has to keep this order.
    std::lock_guard<std::mutex> shuffled(shuffleMutex);
    plan = PlanDirectSeeds(seeds.Urls(), reply, state.entry->extras.directDownloadUrls, &shuffle);
  }
  const int32_t limit = directDownloadLimit.load();
  if (limit != 0) {
    // SetNewConnectionLimit reaches only connections made later, so the servers that stay get the
    // limit one by one.
    for (const std::string& url : plan.keep) seeds.SetConnectionLimit(url, ConnectionLimitOf(limit));
  }
  for (const std::string& url : plan.add) seeds.Add(url);
  for (const std::string& url : plan.drop) seeds.Remove(url);
  return plan.reported;
}

void Downloader::Core::Post(AlertRecord record) {
  {
    std::lock_guard<std::mutex> lock(postedMutex);
    posted.push_back(std::move(record));
  }
  // Set after the record is queued. The other way round, the worker could wake, find nothing and
  // sleep again with the record left waiting.
  Quillmar::Lock::EventSet(&wake);
}

void Downloader::Core::EndAnnouncers() {
  std::vector<std::shared_ptr<TrackerAnnouncer>> ending;
  {
    std::lock_guard<std::mutex> lock(announcerMutex);
    // Swapped out in a short block of its own, because AnnouncerOf locks announcerMutex again
    // below and a std::mutex must not be locked twice by one thread.
    ending.swap(announcers);
  }
  {
    // All of them stop at once, each with its torrent's counts; then each is joined, outside
    // the lock, which an announcer's hooks take.
    std::lock_guard<Quillmar::Lock::RecursiveMutex> lock(torrentLock);
    for (auto& [key, torrent] : torrents) {
      // `ending` holds a second reference, so dropping this one at the end of the pass does not
      // destroy the announcer while torrentLock is held.
      const std::shared_ptr<TrackerAnnouncer> announcer = AnnouncerOf(torrent.get(), true);
      if (announcer == nullptr) continue;
      AnnounceCounts counts;
      // The result is not looked at: Stop is called even when the counts could not be read in
      // full.
      AnnounceCountsOf(key, torrent->GetState().handle, &counts);
      announcer->Stop(counts);
    }
  }
  ending.clear();
}

}  // namespace Shared::BitTorrent
