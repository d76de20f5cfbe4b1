// The snapshot refresh of the torrent downloader, on the worker thread.
#include <algorithm>
#include <exception>
#include <map>
#include <string_view>

#include "agent/download/internal/PeerInfo.h"

#include "agent/download/StatusTexts.h"
#include "agent/download/internal/DownloaderCore.h"

namespace Shared::BitTorrent {
namespace {

void CopyEngineStatus(const lt::torrent_status& from, EngineStatus* to) {
  to->state = static_cast<int32_t>(from.state);
  to->paused = static_cast<bool>(from.flags & lt::torrent_flags::paused);
  to->progress = from.progress;
  to->totalPayloadDownload = from.total_payload_download;
  to->totalPayloadUpload = from.total_payload_upload;
  to->downloadPayloadRate = from.download_payload_rate;
  to->uploadPayloadRate = from.upload_payload_rate;
  to->totalWantedDone = from.total_wanted_done;
  to->totalWanted = from.total_wanted;
  const auto bytes = static_cast<size_t>((from.pieces.size() + 7) / 8);
  to->pieces.assign(bytes, 0);
  for (const lt::piece_index_t piece : from.pieces.range()) {
    if (from.pieces.get_bit(piece)) {
      const auto index = static_cast<size_t>(static_cast<int>(piece));
      to->pieces[index / 8] |= static_cast<uint8_t>(0x80u >> (index % 8));
    }
  }
}

std::string HashText(const lt::sha1_hash& hash) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text;
  for (const char byte : hash) {
    text += kDigits[(static_cast<unsigned char>(byte) >> 4) & 0xF];
    text += kDigits[static_cast<unsigned char>(byte) & 0xF];
  }
  return text;
}

bool IsWebSeed(const lt::peer_info& peer) {
  // libtorrent 2.0 gives the connection's kind as bits.
  return static_cast<bool>(peer.connection_type &
                           (lt::peer_info::web_seed | lt::peer_info::http_seed));
}

std::string AddressOf(const lt::peer_info& peer) {
  try {
    return peer.ip.address().to_string();
  } catch (const std::exception&) {
    return std::string();
  }
}

std::string CountText(int value) {
  return value != 0 ? std::to_string(value) : std::string();
}

}  // namespace

void Downloader::Core::BuildPeerList(Torrent* torrent, const std::vector<lt::peer_info>& peers) {
  TorrentStatus& snapshot = torrent->GetState().status;
  const int32_t pieceCount = snapshot.GetPieceCount();
  if (pieceCount == 0) return;
  std::vector<PeerEntry> entries;
  for (const lt::peer_info& peer : peers) {
    if (peer.total_download == 0 && peer.total_upload == 0) continue;
    PeerEntry entry;
    entry[0] = AddressOf(peer);
    entry[1] = static_cast<bool>(peer.connection_type & lt::peer_info::web_seed)
                   ? peer.client
                   : EscapeText(std::string_view(peer.pid.data(), peer.pid.size()), false);
    entry[2] = FormatPeerSource("", PeerOriginOf(peer));
    entry[3] = FormatByteRate(peer.payload_down_speed);
    entry[4] = FormatByteSize(static_cast<uint64_t>(peer.total_download));
    entry[5] = FormatByteRate(peer.payload_up_speed);
    entry[6] = FormatByteSize(static_cast<uint64_t>(peer.total_upload));
    const double share = static_cast<double>(peer.num_pieces) / pieceCount * 100.0;
    entry[7] = std::to_string(static_cast<int64_t>(share));
    entry[9] = CountText(peer.download_queue_length);
    entry[10] = CountText(peer.num_hashfails);
    entries.push_back(std::move(entry));
  }
  snapshot.SwapPeers(&entries);
}

void Downloader::Core::FeedReport(Torrent* torrent, const lt::torrent_status& status,
                                  const std::vector<lt::peer_info>& peers) {
  lt::quillmar_stats_logger::sample sample;
  sample.download_total = status.total_download;
  sample.upload_total = status.total_upload;
  sample.direct_total = torrent->GetState().status.GetDirectDownloaded();
  sample.peers = status.num_peers;
  sample.failed_bytes = status.total_failed_bytes;
  for (const lt::peer_info& peer : peers) {
    if (!IsWebSeed(peer)) continue;
    sample.web_seeds.push_back({AddressOf(peer), peer.payload_down_speed, peer.total_download});
  }
  if (const DirectSeeds* direct = torrent->GetState().directSeeds.get()) {
    for (const DirectSeeds::Figures& seed : direct->ConnectionFigures()) {
      lt::quillmar_stats_logger::sample::web_seed entry;
      entry.address = seed.host;
      entry.rate = seed.rate;
      entry.total = seed.total;
      entry.request_interval_ms = seed.requestIntervalMs;
      entry.exclusions = seed.exclusions;
      sample.web_seeds.push_back(std::move(entry));
    }
  }
  stats->record_sample(std::move(sample));
}

void Downloader::Core::RefreshStatus(Torrent* torrent, const lt::torrent_status& status) {
  Torrent::State& state = torrent->GetState();
  TorrentStatus& snapshot = state.status;
  EngineStatus& engine = *snapshot.MutableEngineStatus();
  CopyEngineStatus(status, &engine);
  // Pieces from our direct seeds reach libtorrent as added pieces, outside its payload counts.
  int64_t ownDirectBytes = 0;
  int64_t ownDirectRate = 0;
  if (state.directSeeds != nullptr) {
    ownDirectBytes = state.directSeeds->TotalBytes();
    ownDirectRate = state.directSeeds->Rate();
    engine.totalPayloadDownload += ownDirectBytes;
    engine.downloadPayloadRate = static_cast<int32_t>(
        std::min<int64_t>(INT32_MAX, engine.downloadPayloadRate + ownDirectRate));
  }

  const bool plain = !params.labelledTexts;
  const auto port = static_cast<int32_t>(listenPort.load());
  const int32_t percent =
      engine.totalWanted == 0
          ? 0
          : static_cast<int32_t>(static_cast<float>(engine.totalWantedDone) /
                                 static_cast<float>(engine.totalWanted) * 100.0f);
  snapshot.SetText(kTextCompleted, CompletedInfo(static_cast<uint64_t>(engine.totalWantedDone),
                                                 static_cast<uint64_t>(engine.totalWanted),
                                                 percent)
                                       .c_str());
  snapshot.SetText(kTextDownloaded,
                   DownloadedInfo(static_cast<uint64_t>(engine.totalPayloadDownload)).c_str());
  snapshot.SetText(kTextUploaded,
                   UploadedInfo(static_cast<uint64_t>(engine.totalPayloadUpload)).c_str());
  snapshot.SetText(kTextLocalAddress, LocalAddressInfo(localAddress, port, plain).c_str());
  snapshot.SetText(kTextPublicAddress, PublicAddressInfo(publicAddress, port, plain).c_str());

  const bool active = sink->IsActive();
  const int64_t down = active ? engine.downloadPayloadRate : 0;
  const int64_t up = active ? engine.uploadPayloadRate : 0;
  snapshot.SetText(kTextDownloadRate, DownloadRateInfo(down).c_str());
  snapshot.SetText(kTextUploadRate, UploadRateInfo(up).c_str());
  snapshot.SetText(kTextPeerId, PeerIDInfo(peerId).c_str());
  snapshot.SetText(kTextSavePath, SavePath().c_str());
  snapshot.SetText(kTextHash, DownloadHashInfo(HashText(state.key), params.labelledTexts).c_str());

  std::vector<lt::peer_info> peers;
  if (active) {
    try {
      state.handle.get_peer_info(peers);
    } catch (const std::exception&) {
      // The torrent left the session: no peers.
    }
  }
  BuildPeerList(torrent, peers);
  if (state.webSeeds == nullptr) state.webSeeds = webSeeds->Find(state.key);
  if (state.webSeeds != nullptr) {
    // Web seed connections that fetch the same blocks at the end of a download count them twice;
    // the torrent's payload counts them once. Held to the payload, so that the peer-to-peer share
    // (payload minus web seed bytes) never goes below 0.
    engine.directBytes = std::min<int64_t>(state.webSeeds->bytes, engine.totalPayloadDownload);
    engine.directRate = state.webSeeds->rate;
  }
  engine.directBytes = std::min<int64_t>(engine.directBytes + ownDirectBytes,
                                         engine.totalPayloadDownload);
  engine.directRate += ownDirectRate;
  if (state.reported) FeedReport(torrent, status, peers);

  if ((snapshot.GetFlags() & kFlagInsufficientSpace) != 0 && torrent->HasSpace()) {
    try {
      state.handle.unset_flags(lt::torrent_flags::upload_mode);
    } catch (const std::exception&) {
    }
    snapshot.ClearFlags(kFlagInsufficientSpace);
  }
  snapshot.ClearFlags(kFlagConnectionLost);
  state.sink->OnStatus(torrent, &snapshot);
}

}  // namespace Shared::BitTorrent
