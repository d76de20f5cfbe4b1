// The snapshot refresh of the torrent downloader, on the worker thread.
#include <exception>

#include "agent/download/DownloaderCore.h"
#include "agent/download/StatusTexts.h"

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

}  // namespace

void Downloader::Core::RefreshStatus(Torrent* torrent, const lt::torrent_status& status) {
  Torrent::State& state = torrent->GetState();
  TorrentStatus& snapshot = state.status;
  EngineStatus& engine = *snapshot.MutableEngineStatus();
  CopyEngineStatus(status, &engine);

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
